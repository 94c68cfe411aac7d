/*
 * Draws a row of text and image items with one selected, and moves a highlight between them on a
 * click or a call. selectedIndex is where a slide starts and targetIndex where it goes;
 * slideProgress runs from 0 to 1 between them, and the timer copies the target into selectedIndex
 * once the slide is over. An index of -1 means no selection. resized() gives the items their
 * bounds, which hit testing, tooltips and painting all read, so items added later need another
 * layout before they can be seen or clicked.
 */
#include "ui/look/KSMultiToggle.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLayout.h"

namespace
{
// Ten steps of 0.1 take about 150 ms; one more tick then ends the slide.
constexpr int slideStepMs = 15;
constexpr float slideStep = 0.1f;

// Each flag rounds both corners of its side, so neighbouring items can meet with square edges.
juce::Path roundedShape (juce::Rectangle<float> r, float corner, bool roundLeft, bool roundRight)
{
    juce::Path p;
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner, roundLeft, roundRight, roundLeft, roundRight);
    return p;
}
} // namespace

//==============================================================================
KSMultiToggle::KSMultiToggle() = default;

KSMultiToggle::~KSMultiToggle()
{
    stopTimer();
}

//==============================================================================
void KSMultiToggle::addTextItem (const juce::String& text, tarn::RelSize fontSize, juce::Colour textColour, juce::Colour selectedTextColour, float weight, float gapWeight, bool notifyOnReclick, const juce::String& tooltip)
{
    items.emplace_back (TextItem { text, fontSize, textColour, selectedTextColour, weight, gapWeight, notifyOnReclick, tooltip, {} });
}

void KSMultiToggle::addImageItem (const juce::Drawable* normalImage, const juce::Drawable* selectedImage, tarn::RelSize margin, float weight, float gapWeight, bool notifyOnReclick, const juce::String& tooltip, juce::Point<float> imageOffset)
{
    // paintImage() draws through these pointers later, so the drawables must stay alive as long as
    // the item; a null one is skipped.
    items.emplace_back (ImageItem { normalImage, selectedImage, margin, weight, gapWeight, notifyOnReclick, tooltip, imageOffset, {} });
}

void KSMultiToggle::setBackground (juce::Colour colour, tarn::RelSize newCornerSize)
{
    backgroundColour = colour;
    cornerSize = newCornerSize;
    repaint();
}

void KSMultiToggle::setSelectionStyle (juce::Colour newHighlightColour, juce::Colour newItemBackgroundColour, tarn::RelSize newRowInset)
{
    // The highlight's alpha also picks the behaviour: with a fully transparent colour,
    // slideToSelectedItem() jumps and starts no timer.
    highlightColour = newHighlightColour;
    itemBackgroundColour = newItemBackgroundColour;
    rowInset = newRowInset;
    repaint();
}

bool KSMultiToggle::jumpTo (int index)
{
    // False tells the caller that nothing changed: the item is selected already, or a running
    // slide is on its way to it.
    if (index == selectedIndex || (isTimerRunning() && index == targetIndex))
        return false;

    targetIndex = index;
    selectedIndex = index;
    // A timer still running from an earlier slide needs no stop here: at full progress its next
    // tick finds both indices equal and stops itself.
    slideProgress = 1.0f;
    repaint();
    return true;
}

void KSMultiToggle::setSelectedItem (int index)
{
    jumpTo (index);
}

void KSMultiToggle::slideToSelectedItem (int index, juce::NotificationType notification)
{
    if (highlightColour.getAlpha() != 0)
    {
        // Compared with the target, not the selection, so asking again for the same item during a
        // slide neither restarts it nor notifies twice.
        if (index == targetIndex)
            return;

        targetIndex = index;
        slideProgress = 0.0f;
        startTimer (slideStepMs);
    }
    else if (! jumpTo (index))
    {
        return;
    }

    // With a visible highlight, listeners hear of the new target as the slide starts, while
    // selectedIndex still holds the old item.
    if (notification == juce::dontSendNotification)
        return;

    // The listeners may change the selection again (both calls get the target as it was) or
    // delete the toggle (then nothing more happens).
    const auto notified = targetIndex;
    const juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this, notified] (Listener& l)
                           { l.multiToggleSelectionChanged (this, notified); });

    if (! checker.shouldBailOut() && onSelectionChange != nullptr)
        onSelectionChange (notified);
}

void KSMultiToggle::timerCallback()
{
    if (slideProgress < 1.0f)
    {
        slideProgress = juce::jmin (1.0f, slideProgress + slideStep);
        repaint();
        return;
    }

    // Reached one tick after progress hit 1, so the highlight has been moved to its final place
    // before the selection is committed.
    stopTimer();
    selectedIndex = targetIndex;
    repaint();
}

//==============================================================================
juce::Rectangle<float> KSMultiToggle::getItemBounds (int index) const
{
    // Each item is followed by its gap in the flex box, so item 2 is entry 4 and its gap entry 5.
    // Before the first layout, or for -1, the result is an empty rectangle.
    const auto flexIndex = 2 * index;

    if (index < 0 || flexIndex >= flexBox.items.size())
        return {};

    return flexBox.items.getReference (flexIndex).currentBounds;
}

juce::Rectangle<float> KSMultiToggle::getHighlightBounds() const
{
    if (items.empty() || (targetIndex == -1 && selectedIndex == -1))
        return {};

    // While a selection fades out, the highlight stays on the old item and only its alpha changes;
    // in the same way a first selection fades in at its target.
    if (targetIndex == -1)
        return getItemBounds (selectedIndex);

    const auto target = getItemBounds (targetIndex);

    if (selectedIndex == -1 || slideProgress >= 1.0f)
        return target;

    const auto from = getItemBounds (selectedIndex).getCentre();
    const auto to = target.getCentre();
    // Takes the target's size from the start and moves only the centre: from x 50 to x 150 at
    // progress 0.3 the centre is at 80.
    return target.withCentre (from + (to - from) * slideProgress);
}

float KSMultiToggle::getHighlightAlpha() const noexcept
{
    if (selectedIndex == -1 && targetIndex != -1)
        return slideProgress;

    if (targetIndex == -1 && selectedIndex != -1)
        return 1.0f - slideProgress;

    return 1.0f;
}

juce::String KSMultiToggle::getTooltipAt (juce::Point<int> position)
{
    for (int i = 0; i < getNumItems(); ++i)
        if (getItemBounds (i).contains (position.toFloat()))
            return std::visit ([] (const auto& item)
                               { return item.tooltip; },
                               items[(size_t) i]);

    // Over a gap or the inset no item matches, and the toggle's own tooltip is used.
    return SettableTooltipClient::getTooltip();
}

juce::String KSMultiToggle::getTooltip()
{
    return getTooltipAt (getMouseXYRelative());
}

//==============================================================================
void KSMultiToggle::resized()
{
    flexBox.items.clearQuick();

    for (const auto& item : items)
    {
        const auto [weight, gapWeight] = std::visit ([] (const auto& i)
                                                     { return std::pair { i.weight, i.gapWeight }; },
                                                     item);
        // With a basis of 0 the weights alone divide the length: items of 2 and 1 with gaps of 0
        // and 1 share 400 px as 200, 0, 100 and 100. The last item's gap takes its share too.
        flexBox.items.add (juce::FlexItem().withFlex (weight, 1.0f, 0.0f));
        flexBox.items.add (juce::FlexItem().withFlex (gapWeight, 1.0f, 0.0f));
    }

    // The inset is cut to whole pixels, and the sizes stop at 0 when the toggle is smaller than
    // two insets.
    const auto m = (int) rowInset.of (getLocalBounds().toFloat());
    flexBox.performLayout (juce::Rectangle<int> (m, m, juce::jmax (0, getWidth() - 2 * m), juce::jmax (0, getHeight() - 2 * m)));
}

void KSMultiToggle::mouseDown (const juce::MouseEvent& e)
{
    if (items.empty())
        return;

    for (int i = 0; i < getNumItems(); ++i)
    {
        if (! getItemBounds (i).contains (e.position))
            continue;

        // Only a click on the selected item gets past this test; deselecting then comes before
        // cycling, and cycling before the plain repeat notification. With three items, cycling
        // from item 2 gives (2 + 1) % 3 = 0.
        if (i != selectedIndex)
            slideToSelectedItem (i, juce::sendNotification);
        else if (deselectOnReclick)
            slideToSelectedItem (-1, juce::sendNotification);
        else if (cycleOnReclick)
            slideToSelectedItem ((i + 1) % getNumItems(), juce::sendNotification);
        else if (std::visit ([] (const auto& item)
                             { return item.notifyOnReclick; },
                             items[(size_t) i]))
            listeners.call ([this, i] (Listener& l)
                            { l.multiToggleSelectionChanged (this, i); });

        return;
    }
}

//==============================================================================
juce::Path KSMultiToggle::itemShape (juce::Rectangle<float> r, bool first, bool last) const
{
    return roundedShape (r, cornerSize.of (r), first, last);
}

void KSMultiToggle::paint (juce::Graphics& g)
{
    const auto local = getLocalBounds().toFloat();
    g.setColour (backgroundColour);
    g.fillPath (roundedShape (local, cornerSize.of (local), true, true));

    const auto h = getHighlightBounds();
    const auto alpha = getHighlightAlpha();
    const auto lastIndex = getNumItems() - 1;

    if (itemBackgroundColour != backgroundColour)
    {
        g.setColour (itemBackgroundColour);

        for (int i = 0; i <= lastIndex; ++i)
            g.fillPath (itemShape (getItemBounds (i), i == 0, i == lastIndex));
    }

    if (highlightColour.getAlpha() != 0)
    {
        const auto lastFlexItem = 2 * lastIndex;
        // The highlight rounds a side only where it touches the row's outer end, so it is square
        // while it passes between items. The half pixel of tolerance absorbs rounding in the
        // layout.
        const auto leftEnd = h.getX() <= (flexBox.items.isEmpty() ? 0.0f : getItemBounds (0).getX()) + 0.5f;
        const auto rightEnd = h.getRight() >= (lastIndex >= 0 && lastFlexItem < flexBox.items.size() ? getItemBounds (lastIndex).getRight() : 0.0f) - 0.5f;

        g.setColour (highlightColour.withAlpha (alpha));
        g.fillPath (roundedShape (h, cornerSize.of (h), leftEnd, rightEnd));
    }

    for (int i = 0; i <= lastIndex; ++i)
    {
        const auto r = getItemBounds (i);
        const auto first = i == 0;
        const auto last = i == lastIndex;

        // The other branch relies on the variant holding nothing but these two types; std::get
        // would throw on a third.
        if (const auto* text = std::get_if<TextItem> (&items[(size_t) i]))
            paintText (g, *text, r, h, alpha, first, last);
        else
            paintImage (g, std::get<ImageItem> (items[(size_t) i]), r, h, alpha, first, last);
    }
}

void KSMultiToggle::paintText (juce::Graphics& g, const TextItem& item, juce::Rectangle<float> r, juce::Rectangle<float> h, float alpha, bool first, bool last) const
{
    // Restores the clip region on return, so one item's clipping does not carry over to the next.
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (itemShape (r, first, last));

    const auto font = KSFonts::nexaBold (item.fontSize.of (r), 0.1f);
    const auto textArea = KSLayout::toPixels (r);

    const auto drawText = [&] (juce::Colour colour)
    {
        g.setColour (colour);
        g.setFont (font);
        g.drawFittedText (item.text, textArea, juce::Justification::centred, 1, 1.0f);
    };

    drawText (item.textColour);

    for (const auto& painter : item.painters)
        painter (g, r, false);

    // Items the highlight does not touch are finished after the normal pass.
    if (r.isEmpty() || h.isEmpty() || ! r.intersects (h))
        return;

    // Narrows the clip to where item and highlight overlap. The selected colour is drawn over the
    // normal one only there, so a word half covered by a passing highlight shows both colours.
    g.reduceClipRegion (roundedShape (h, cornerSize.of (h), first, last));
    drawText (item.selectedTextColour.withAlpha (alpha));

    for (const auto& painter : item.painters)
        painter (g, r, true);
}

void KSMultiToggle::paintImage (juce::Graphics& g, const ImageItem& item, juce::Rectangle<float> r, juce::Rectangle<float> h, float alpha, bool first, bool last) const
{
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (itemShape (r, first, last));

    // Both passes use this one area, so the selected image lies exactly over the normal one. The
    // offset shifts the image after the margin is taken off, while the painters still get the full
    // item bounds.
    const auto area = KSLayout::reduced (r, item.margin.of (r)) + item.imageOffset;

    if (item.normalImage != nullptr)
        item.normalImage->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);

    for (const auto& painter : item.painters)
        painter (g, r, false);

    if (r.isEmpty() || h.isEmpty() || ! r.intersects (h))
        return;

    g.reduceClipRegion (roundedShape (h, cornerSize.of (h), first, last));

    if (item.selectedImage != nullptr)
        item.selectedImage->drawWithin (g, area, juce::RectanglePlacement::centred, alpha);

    // The flag tells a painter that this is its second call, clipped to the highlight; its first
    // call covered the whole item.
    for (const auto& painter : item.painters)
        painter (g, r, true);
}

/*
 * Builds and runs the header of one edit mode: title, bypass toggle, range sliders, an amount
 * slider or full-range button, and two footer buttons. A moved slider updates rangeMin, rangeMax
 * or amount, which then go to the dice of the selected and linked sequences; randomize and reset
 * call the manager's global functions instead. The setters work the other way and change controls
 * without notifying, so a refresh writes nothing back. Volume and bend are tested by name, and
 * other modes take the density path. Collapsing hides the controls but still lays them out at the
 * expanded height.
 */
#include "ui/pianoroll/KSUnitController.h"

#include "model/KSActionManager.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

#include <algorithm>

namespace
{
    constexpr float footerCorner = 6.0f;

    /** A rounded rectangle whose only rounded corner is the bottom-left or bottom-right one. */
    void fillFooterBackground (juce::Graphics& g, juce::Rectangle<float> r, bool roundLeft)
    {
        g.setColour (KSColours::headerBackground);
        // Rounds all four corners; the strips filled below then square the ones that must not be
        // round.
        g.fillRoundedRectangle (r, footerCorner);
        // Covers both top corners, where the button meets the row above it.
        g.fillRect (r.withHeight (std::min (footerCorner, r.getHeight())));

        const auto side = std::min (footerCorner, r.getWidth());
        // Covers the bottom corner opposite the round one: the right strip if roundLeft is set,
        // otherwise the left strip. The strip is limited to the width so that it stays inside a
        // very narrow button.
        g.fillRect (roundLeft ? r.withLeft (r.getRight() - side) : r.withWidth (side));
    }

    // What differs between the headers. lookOf fills it by position, so the order of the fields
    // must match its lists. bypassTooltip is a reference and needs a string that outlives the
    // struct. rangeStart and rangeEnd limit both the MIN and the MAX slider, and the constructor's
    // starting values have to fit them.
    struct ModeLook
    {
        juce::Colour title, titleBackground;
        bool enabledAtStart;
        const juce::String& bypassTooltip;
        const char* minLabel;
        const char* maxLabel;
        int rangeStart, rangeEnd;
        const char* minTooltip;
        const char* maxTooltip;
        juce::Colour valueText;
        juce::Justification justification;
        juce::Point<float> textOffset;
    };

    ModeLook lookOf (KSMode mode)
    {
        switch (mode)
        {
            case KSMode::volume:
                return { KSColours::blueControl, KSColours::volumeControlBackgroundTitle, false, KSTooltips::volumeBypass,
                         "", "", 0, 127, "Set minimun volume range.", "Set maximum volume range.",
                         KSColours::pianoRollInactiveText, juce::Justification::centred, { 3.0f, 0.0f } };

            case KSMode::bend:
                return { KSColours::bendControlTitle, KSColours::bendControlBackgroundTitle, true, KSTooltips::bendBypass,
                         "MIN", "MAX", 0, 12, "Set minimum bend range", "Set maximum bend range",
                         KSColours::bendControlTitle, juce::Justification::left, { 4.0f, 0.5f } };

            // These modes share the density header, in line with the plain else branches of the
            // handlers below, which write density for whatever is neither volume nor bend.
            case KSMode::pitch:
            case KSMode::duration:
            case KSMode::density:
            case KSMode::all:
            default:
                return { KSColours::stutterControlTitle, KSColours::stutterControlBackgroundTitle, true, KSTooltips::densityBypass,
                         "MIN", "MAX", 1, 8, "Set minimum stutter subdivisions", "Set maximum stutter subdivisions",
                         KSColours::stutterControlTitle, juce::Justification::centredLeft, { 4.0f, 0.5f } };
        }
    }

    // These two turn a slider's number into its text: 50 shows as "50" on a range slider and as
    // "50%" on the amount slider.
    juce::String decimalText (int v)  { return juce::String (v); }
    juce::String percentText (int v)  { return juce::String (v) + "%"; }
}

//==============================================================================
void KSUnitController::HeaderLabelLAF::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto bounds = label.getLocalBounds().toFloat();
    g.setColour (label.findColour (juce::Label::backgroundColourId));

    if (collapsed)
    {
        g.fillRect (bounds);
    }
    else
    {
        g.fillRoundedRectangle (bounds, 6.0f);
        // Squares the bottom corners, so that an expanded title joins the controls under it; a
        // collapsed one stands alone and is a plain rectangle.
        g.fillRect (bounds.withTrimmedTop (std::min (6.0f, bounds.getHeight())));
    }

    auto textWidth = label.getWidth();

    // Keeps the text clear of the toggle, which resized places over the title's right end. For a
    // title 20 high this takes 24 px, while the toggle begins 16 px from the edge, which leaves 8
    // px between them. The width stops at 0 for a very narrow header.
    if (reserveToggleSpace)
        textWidth = std::max (0, textWidth - static_cast<int> (static_cast<float> (fontBaseHeight) * 1.2f));

    // The title keeps its share of the bar's height where it has the room to grow with the
    // font size; a title too long for that is drawn smaller, so that it shows whole at every size.
    const auto height = KSFonts::heightFittingEveryFontSize (&KSFonts::nexaBold, label.getText(), static_cast<float> (fontBaseHeight) * 0.46f, 0.1f,
                                                             static_cast<float> (textWidth));
    g.setColour (label.findColour (juce::Label::textColourId));
    g.setFont (KSFonts::nexaBold (height, 0.1f));
    g.drawFittedText (label.getText(), 0, 0, textWidth, label.getHeight(), label.getJustificationType(), 1);
}

void KSUnitController::EnableButtonLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto centre = button.getLocalBounds().toFloat().getCentre();
    // The smaller side sets the radius, so the disc stays round in any bounds: a 20 px button gets
    // a disc 14 px wide and, when on, a dot 7 px wide.
    const auto r = 0.35f * static_cast<float> (std::min (button.getWidth(), button.getHeight()));

    g.setColour (discColour);
    g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);

    if (button.getToggleState())
    {
        g.setColour (onColour);
        g.fillEllipse (centre.x - r * 0.5f, centre.y - r * 0.5f, r, r);
    }
}

void KSUnitController::FooterButtonLeftLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    fillFooterBackground (g, button.getLocalBounds().toFloat(), true);
}

void KSUnitController::FooterButtonLeftLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // As the titles: smaller only where the text would not fit the button at the largest font size.
    const auto height = KSFonts::heightFittingEveryFontSize (&KSFonts::nexaBold, button.getButtonText(), 0.42f * static_cast<float> (button.getHeight()), 0.1f,
                                                             static_cast<float> (button.getWidth()));
    g.setColour (textColour);
    g.setFont (KSFonts::nexaBold (height, 0.1f));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void KSUnitController::FooterButtonRightLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    fillFooterBackground (g, button.getLocalBounds().toFloat(), false);
}

//==============================================================================
KSUnitController::KSUnitController (std::uint8_t lane, KSManager& model, KSMode headerMode, const juce::String& titleText)
    : manager (model)
    , laneIndex (lane)
    , mode (headerMode)
{
    plainButtonLook.backgroundOnColour = KSColours::headerBackground;
    plainButtonLook.backgroundOffColour = KSColours::headerBackground;
    plainButtonLook.textOnColour = KSColours::pianoRollInactiveText;
    plainButtonLook.textOffColour = KSColours::pianoRollInactiveText;
    plainButtonLook.fontHeightPercent = 32;

    const auto look = lookOf (mode);

    title.setText (titleText, juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centred);
    title.setColour (juce::Label::textColourId, look.title);
    title.setColour (juce::Label::backgroundColourId, look.titleBackground);
    // Set for good, because the toggle stays visible over the title in the collapsed state too.
    headerLabelLook.reserveToggleSpace = true;
    title.setLookAndFeel (&headerLabelLook);
    addAndMakeVisible (title);

    enableButtonLook.onColour = look.title;
    enableButton = std::make_unique<juce::ToggleButton>();
    enableButton->setLookAndFeel (&enableButtonLook);
    enableButton->setToggleState (look.enabledAtStart, juce::dontSendNotification);
    enableButton->onClick = [this] { enableClicked(); };
    enableButton->setTooltip (look.bypassTooltip);
    // Added after the title and therefore in front of it, so a click on the toggle goes to the
    // toggle and does not collapse the lane.
    addAndMakeVisible (*enableButton);

    // The volume header has no amount slider, so amountSlider stays null there and other methods
    // have to test it before use.
    if (mode == KSMode::volume)
    {
        fullRangeButtonLook.backgroundOnColour = KSColours::headerBackground;
        fullRangeButtonLook.backgroundOffColour = KSColours::headerBackground;
        fullRangeButtonLook.textOnColour = KSColours::pianoRollInactiveText;
        fullRangeButtonLook.textOffColour = KSColours::pianoRollInactiveText;
        fullRangeButtonLook.fontHeightPercent = 40;
        fullRangeButtonLook.separatorWidthPercent = 0.0f;
        fullRangeButton.setLookAndFeel (&fullRangeButtonLook);
        fullRangeButton.onClick = [this] { fullRangeClicked(); };
        fullRangeButton.setTooltip (KSTooltips::volumeShapeFullRange);
        addAndMakeVisible (fullRangeButton);
    }
    else
    {
        amountSlider = std::make_unique<KSUnitSlider> ("AMT.", percentText);
        amountSlider->valueSlider.setRange (0.0, 100.0, 1.0);
        amountSlider->valueSlider.addListener (this);
        amountSlider->valueSlider.setTooltip (mode == KSMode::bend ? KSTooltips::bendNotes : KSTooltips::densityNotes);
        amountSlider->sliderLook.textColour = look.valueText;
        addAndMakeVisible (*amountSlider);
    }

    // Builds the MIN and the MAX slider alike. It captures the local look by reference, which is
    // fine only because it is called within this constructor. The limits are set before the
    // listener is added, so setting them does not reach sliderValueChanged.
    const auto makeRangeSlider = [&] (const char* label, const char* tooltip)
    {
        auto slider = std::make_unique<KSUnitSlider> (label, decimalText);
        slider->valueSlider.setRange (static_cast<double> (look.rangeStart), static_cast<double> (look.rangeEnd), 1.0);
        slider->valueSlider.setWantsKeyboardFocus (false);
        slider->valueSlider.addListener (this);
        slider->valueSlider.setTooltip (tooltip);
        slider->sliderLook.textColour = look.valueText;
        slider->sliderLook.justification = look.justification;
        slider->sliderLook.textOffset = look.textOffset;
        addAndMakeVisible (*slider);
        return slider;
    };

    minSlider = makeRangeSlider (look.minLabel, look.minTooltip);
    maxSlider = makeRangeSlider (look.maxLabel, look.maxTooltip);

    // The starting values hold until the owner's first refresh. The bend header starts at the
    // end of its MAX control (12), so a MIN drag before that refresh writes 0..12, not 0..127.
    if (mode == KSMode::volume)
    {
        rangeMin = 0;
        rangeMax = 127;
    }
    else if (mode == KSMode::bend)
    {
        rangeMin = 0;
        rangeMax = 12;
        amount = 0;
    }
    else
    {
        rangeMin = 1;
        rangeMax = 8;
        amount = 50;
    }

    // Silent, because a notification would end in propagateRangeToDice, and merely building the
    // header would overwrite the stored ranges.
    minSlider->valueSlider.setValue (rangeMin, juce::dontSendNotification);
    maxSlider->valueSlider.setValue (rangeMax, juce::dontSendNotification);

    if (amountSlider != nullptr)
        amountSlider->valueSlider.setValue (amount, juce::dontSendNotification);

    randomizeButton.setLookAndFeel (&footerButtonLeftLook);
    randomizeButton.onClick = [this] { randomizeClicked(); };
    randomizeButton.setTooltip ("Randomize this lane");
    addAndMakeVisible (randomizeButton);

    resetButton = std::make_unique<KSDrawableButton> ("res", juce::DrawableButton::ImageOnButtonBackground);
    resetButton->setImages (KSImages::images().at ("reset").get(), nullptr, KSImages::images().at ("resetDown").get());
    resetButton->imageMarginPercent = 18;
    resetButton->imageOffset = { 0.0f, -4.0f };
    resetButton->setLookAndFeel (&footerButtonRightLook);
    resetButton->setTooltip ("Reset this lane");
    addAndMakeVisible (*resetButton);
    resetButton->onClick = [this] { resetClicked(); };

    // The title's clicks arrive in this object's own mouseUp, next to clicks on the header itself,
    // which is why mouseUp looks at eventComponent.
    title.addMouseListener (this, false);
    title.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    title.setTooltip ("Collapse lane");
}

KSUnitController::~KSUnitController()
{
    title.removeMouseListener (this);

    for (auto* slider : { amountSlider.get(), minSlider.get(), maxSlider.get() })
        if (slider != nullptr)
            slider->valueSlider.removeListener (this);

    // JUCE components keep only a weak link to their look, and a look must not be destroyed while
    // a component still uses it, so the links are cut before the members go.
    title.setLookAndFeel (nullptr);
    enableButton->setLookAndFeel (nullptr);
    fullRangeButton.setLookAndFeel (nullptr);
    randomizeButton.setLookAndFeel (nullptr);
    resetButton->setLookAndFeel (nullptr);
}

//==============================================================================
void KSUnitController::setRange (int min, int max)
{
    rangeMin = min;
    rangeMax = max;

    if (minSlider != nullptr)
        minSlider->valueSlider.setValue (min, juce::dontSendNotification);

    if (maxSlider != nullptr)
        maxSlider->valueSlider.setValue (max, juce::dontSendNotification);
}

void KSUnitController::setAmount (int value)
{
    // Stored without a clamp; propagateAmountToDice limits it to 0-100 before it reaches the dice.
    amount = value;

    if (amountSlider != nullptr)
        amountSlider->valueSlider.setValue (value, juce::dontSendNotification);
}

void KSUnitController::setEnabledState (bool enabled)
{
    // Silent, so that showing a state does not run enableClicked and write the bypass flag to the
    // selected and linked sequences.
    enableButton->setToggleState (enabled, juce::dontSendNotification);
}

void KSUnitController::setExpandedHeight (int height)
{
    if (height == expandedHeight)
        return;

    expandedHeight = height;

    // Only the collapsed layout reads expandedHeight; an expanded header uses its real height and
    // needs no new layout here.
    if (collapsed)
        resized();
}

void KSUnitController::setCollapsed (bool shouldCollapse)
{
    collapsed = shouldCollapse;
    headerLabelLook.collapsed = shouldCollapse;

    // Goes through all children, so a control added later is hidden and shown along with the rest.
    // The title and the toggle stay, which lets a collapsed lane be expanded or bypassed.
    for (auto* child : getChildren())
        child->setVisible (! collapsed || child == &title || child == enableButton.get());

    title.setTooltip (collapsed ? "Expand lane" : "Collapse lane");
    // Called directly because the layout depends on collapsed, and setting the flag does not
    // change the size by itself.
    resized();
}

//==============================================================================
void KSUnitController::sliderValueChanged (juce::Slider* slider)
{
    if (slider == nullptr)
        return;

    const auto v = juce::roundToInt (slider->getValue());

    if (minSlider != nullptr && slider == &minSlider->valueSlider)
    {
        // MIN pushes MAX ahead of it, so the pair stays ordered: with 2..4, dragging MIN to 6
        // gives 6..6. MAX is moved silently, so the dice get one write with both bounds final.
        if (rangeMax < v)
        {
            rangeMax = v;
            maxSlider->valueSlider.setValue (v, juce::dontSendNotification);
        }

        rangeMin = v;
        propagateRangeToDice();
    }
    else if (maxSlider != nullptr && slider == &maxSlider->valueSlider)
    {
        // The mirror case: with 2..4, dragging MAX to 1 pulls MIN down and gives 1..1.
        if (rangeMin > v)
        {
            rangeMin = v;
            minSlider->valueSlider.setValue (v, juce::dontSendNotification);
        }

        rangeMax = v;
        propagateRangeToDice();
    }
    else if (amountSlider != nullptr && slider == &amountSlider->valueSlider)
    {
        amount = juce::jlimit (0, 100, v);
        // Puts the limited number back on the slider; silent, or it would call this method again.
        amountSlider->valueSlider.setValue (amount, juce::dontSendNotification);
        propagateAmountToDice();
    }
}

void KSUnitController::propagateRangeToDice()
{
    // setRange may have stored a minimum above the maximum; the end is then raised to the start,
    // so 5 and 3 become 5..5.
    const juce::Range<int> range (rangeMin, std::max (rangeMin, rangeMax));

    manager.forEachSelectedAndLinkedSequences ([this, range] (KSSequencer& lane)
    {
        auto& dice = lane.getDice();

        if (mode == KSMode::volume)
            dice.setVolumeRange (range);
        else if (mode == KSMode::bend)
            dice.setBendRange (range);
        else
            dice.setDensityRange (range);
    });
}

// Sends the share of steps for bend or density. Volume has no such share and returns early.
void KSUnitController::propagateAmountToDice()
{
    if (mode == KSMode::volume)
        return;

    // Limited before the cast, since a number outside 0-255 would wrap in the byte.
    const auto percent = static_cast<std::uint8_t> (juce::jlimit (0, 100, amount));

    manager.forEachSelectedAndLinkedSequences ([this, percent] (KSSequencer& lane)
    {
        if (mode == KSMode::bend)
            lane.getDice().setBendStepsPercent (percent);
        else
            lane.getDice().setDensityStepsPercent (percent);
    });
}

void KSUnitController::enableClicked()
{
    manager.forEachSelectedAndLinkedSequences ([this] (KSSequencer& lane)
    {
        // JUCE flips a toggle before it calls onClick, so this is the new state. A lit toggle
        // means the lane plays the mode, hence the negation.
        const auto bypass = ! enableButton->getToggleState();

        if (mode == KSMode::volume)
            lane.setBypassVolume (bypass);
        else if (mode == KSMode::bend)
            lane.setBypassBend (bypass);
        else
            lane.setBypassDensity (bypass);
    });
}

void KSUnitController::fullRangeClicked()
{
    if (mode != KSMode::volume)
        return;

    rangeMin = 0;
    rangeMax = 127;
    // Both sliders change silently and the dice are written once below; with notifications they
    // would first get a range with only one bound updated.
    minSlider->valueSlider.setValue (0, juce::dontSendNotification);
    maxSlider->valueSlider.setValue (127, juce::dontSendNotification);
    propagateRangeToDice();
}

// Asks lane 0 whatever lane this header belongs to, since the volume actions it guards are global.
// If there is no lane 0 it answers false and the actions go ahead.
bool KSUnitController::isFirstLaneVolumeBypassed() const
{
    const auto* first = manager.getSequencer (0);
    return first != nullptr && first->isBypassVolume();
}

void KSUnitController::randomizeClicked()
{
    // Holds one undo step open until the method returns, so all the changes of a click are undone
    // together.
    const KSActionManager::ScopedAction action (manager.getActionManager());

    if (mode == KSMode::bend)
        manager.randomizeGlobalBends();
    else if (mode == KSMode::volume)
    {
        if (! isFirstLaneVolumeBypassed())
            manager.randomizeGlobalVolume();
    }
    else
        manager.randomizeGlobalDensity();
}

void KSUnitController::resetClicked()
{
    const KSActionManager::ScopedAction action (manager.getActionManager());

    if (mode == KSMode::bend)
        manager.clearGlobalBends();
    else if (mode == KSMode::volume)
    {
        // The defaults are volume 100 and density 1. A bypassed volume on lane 0 keeps the volumes
        // from being overwritten.
        if (! isFirstLaneVolumeBypassed())
            manager.setGlobalVolumeAll (100, true);

        // Outside the test above, so manual overrides are cleared even when lane 0 bypasses its
        // volume.
        manager.clearManualGlobalVolumeOverrides (true);
    }
    else
        manager.setGlobalDensityAll (1, true);
}

//==============================================================================
void KSUnitController::mouseUp (const juce::MouseEvent& e)
{
    // A control-click is a popup-menu click on every platform here, not only where the
    // framework says so (macOS).
    if (e.eventComponent != &title || e.mods.isPopupMenu() || e.mods.isCtrlDown() || e.mouseWasDraggedSinceMouseDown())
        return;

    const auto p = e.getEventRelativeTo (&title).getPosition();

    // A release outside the title does not count as a click, so the pointer can be moved off the
    // title to cancel. The left and top edges belong to the title, the right and bottom ones do
    // not.
    if (p.x < 0 || p.y < 0 || p.x >= title.getWidth() || p.y >= title.getHeight())
        return;

    if (onTitleClicked != nullptr)
        onTitleClicked();
}

void KSUnitController::paint (juce::Graphics&)
{
}

// Draws nothing, so a button that uses this object as its look shows just the text, which
// drawButtonText hands to plainButtonLook.
void KSUnitController::drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool)
{
}

void KSUnitController::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    plainButtonLook.drawButtonText (g, button, highlighted, down);
}

void KSUnitController::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // A collapsed header is laid out as if it were open, so that the title's open height is known
    // for the font below.
    const auto layoutHeight = collapsed ? std::max (0, expandedHeight) : h;
    // The margin is 5.88 percent of the width, rounded down: 200 px gives 11.
    const auto m = static_cast<int> (static_cast<double> (static_cast<float> (w) * 5.88f) / 100.0);

    // Four rows and two columns of one fraction each. JUCE 7 places items that are not given
    // an area into the template's columns only, so without template columns it stacked MIN,
    // MAX, RAND. and reset one per row: the tracks are given explicitly.
    juce::Grid grid;
    using Track = juce::Grid::TrackInfo;
    grid.templateRows = { Track (juce::Grid::Fr (1)), Track (juce::Grid::Fr (1)), Track (juce::Grid::Fr (1)), Track (juce::Grid::Fr (1)) };
    grid.templateColumns = { Track (juce::Grid::Fr (1)), Track (juce::Grid::Fr (1)) };
    grid.autoRows = Track (juce::Grid::Fr (1));
    grid.autoColumns = Track (juce::Grid::Fr (1));
    grid.columnGap = juce::Grid::Px (1);
    grid.rowGap = juce::Grid::Px (1);
    grid.justifyItems = juce::Grid::JustifyItems::stretch;
    grid.alignItems = juce::Grid::AlignItems::stretch;
    grid.justifyContent = juce::Grid::JustifyContent::stretch;
    grid.alignContent = juce::Grid::AlignContent::stretch;
    grid.autoFlow = juce::Grid::AutoFlow::row;

    using Item = juce::GridItem;
    // The order is start row, start column, end row, end column, with the ends excluded: the title
    // fills row 1 across both columns, and the next item does the same in row 2.
    grid.items.add (Item (title).withArea (1, 1, 2, 3));

    if (mode == KSMode::volume)
        grid.items.add (Item (fullRangeButton).withArea (2, 1, 3, 3));
    else if (amountSlider != nullptr)
        grid.items.add (Item (*amountSlider).withArea (2, 1, 3, 3));

    // These four have no area and fill the free cells in the order they are added: MIN and MAX in
    // row 3, randomize and reset in row 4. Reordering the calls would swap the controls on screen.
    grid.items.add (Item (*minSlider));
    grid.items.add (Item (*maxSlider));
    grid.items.add (Item (randomizeButton));
    grid.items.add (Item (*resetButton));

    grid.performLayout ({ m, m, std::max (0, w - 2 * m), std::max (0, layoutHeight - 2 * m) });

    // Has to be read between the layout and the collapsed bounds below: it holds the open title's
    // height, so the text keeps its size when the lane collapses.
    headerLabelLook.fontBaseHeight = title.getHeight();

    // Replaces the grid's bounds for the title, which now fills the whole height of the collapsed
    // strip and keeps the side margins.
    if (collapsed)
        title.setBounds (m, 0, std::max (0, w - 2 * m), std::max (0, h));

    // Read last, so the toggle follows whichever title bounds apply. A title 20 high gives a 12 px
    // toggle with gaps of 4 px above, below and to its right.
    const auto t = title.getBounds();
    const auto s = static_cast<int> (static_cast<float> (t.getHeight()) * 0.6f);
    const auto gap = static_cast<int> (static_cast<float> (t.getHeight()) * 0.2f);
    enableButton->setBounds (t.getRight() - s - gap, t.getY() + gap, s, s);
}

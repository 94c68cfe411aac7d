/*
 * Draws and drives the small controls of a preset row: riff buttons that can be dragged away, the
 * tag slots, and the popup grid in which a slot's tag is picked. The slot being edited is held in
 * editingTagSlot: tagSlotClicked() sets it and opens the popup, and tagChosen() reads it, so a
 * choice with no slot open is ignored. tagChosen() writes all three tags through the preset
 * manager and puts the old ones back if that fails. It may end by rebuilding the list, which
 * deletes the row itself.
 */
#include "KSPresetComponent.h"

#include "model/KSManager.h"
#include "model/KSPopupType.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

using Row = KSPresetList::PresetItem::PresetComponent;

//==============================================================================
// Riff buttons

Row::RiffButton::RiffButton (PresetItem& owner, std::uint8_t riff)
    : item (&owner)
    , riffIndex (riff)
{
}

// The name doubles as the button's state: painting tests it for "-" and getDragDescription() reads
// the riff number out of it. Numbers shown count from one, so riffIndex 2 reads "Riff 3".
void Row::RiffButton::setItemName (bool riffIsEmpty)
{
    const auto newName = riffIsEmpty ? juce::String ("-") : "Riff " + juce::String ((int) riffIndex + 1);

    if (newName != name)
    {
        name = newName;
        repaint();
    }
}

juce::String Row::RiffButton::getDragDescription() const
{
    // The number at the end of the name: 1-6, or 0 for an empty (or not yet preloaded) riff.
    const auto digits = name.retainCharacters ("0123456789");
    // For preset id "UDeep", "Riff 3" gives "pR3 UDeep"; "-" holds no digits, which getIntValue()
    // turns into 0, giving "pR0 UDeep".
    return "pR" + juce::String (digits.getIntValue()) + " " + item->presetId;
}

void Row::RiffButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const bool empty = name == "-";

    g.setColour (KSColours::controlBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 0.1f * h);

    // A square of side s at the left holds the picture, and the text takes what follows. At 200 x
    // 40, s is 40 and m 10.8, so the picture is 18.4 wide; wRest is 160 - 40 = 120 and pad 4, so
    // the text starts at 44 and is 116 wide. The last 40 pixels stay free.
    const auto s = std::min (w, h);
    const auto m = 0.27f * h;
    const auto& images = KSImages::images();
    const auto* picture = images.at (empty ? juce::String ("riffEmpty") : "sequencer" + juce::String ((int) riffIndex + 1)).get();

    if (picture != nullptr)
        picture->drawWithin (g, { m, m, std::max (0.0f, s - 2 * m), std::max (0.0f, h - 2 * m) },
                             juce::RectanglePlacement::centred, 1.0f);

    g.setColour (empty ? KSColours::greyTextGenres : KSColours::riffs[riffIndex]);
    g.setFont (KSFonts::bold (0.45f * (float) getHeight(), 0.1f));

    const auto wRest = (w - s) - std::min (h, w - s);
    const auto pad = 0.1f * h;
    g.drawFittedText (name, juce::roundToInt (s + pad), 0, juce::roundToInt (std::max (0.0f, wRest - pad)), juce::roundToInt (h),
                      juce::Justification::centredLeft, 1, 1.0f);
}

void Row::RiffButton::mouseDrag (const juce::MouseEvent& e)
{
    // JUCE calls this for each movement of the mouse, but a press may start one drag only;
    // mouseUp() arms it again.
    if (dragging)
        return;

    const auto w = getWidth(), h = getHeight();
    // A juce::Image must not have a zero side, hence the minimum of one pixel.
    juce::Image picture (juce::Image::ARGB, std::max (1, w), std::max (1, h), true);

    {
        // This Graphics ends with the block, so the picture is finished before it is handed to the
        // drag.
        juce::Graphics g (picture);
        g.setColour (KSColours::riffsHighlight[riffIndex].withAlpha ((juce::uint8) 0x54).interpolatedWith (KSColours::whiteText, 0.1f));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 0.1f * (float) h);

        const auto s = std::min (w, h);
        // Same layout as paintButton(), but in whole pixels: a height of 40 gives a margin of 1080
        // / 100 = 10.
        const auto m = h * 27 / 100;
        const auto& images = KSImages::images();
        const auto* riffImage = images.at (name == "-" ? juce::String ("riffEmpty") : "sequencer" + juce::String ((int) riffIndex + 1)).get();

        if (riffImage != nullptr)
            riffImage->drawWithin (g, juce::Rectangle<int> (m, m, std::max (0, s - 2 * m), std::max (0, h - 2 * m)).toFloat(),
                                   juce::RectanglePlacement::centred, 1.0f);

        const auto p = h * 10 / 100;
        g.setColour (KSColours::riffs[riffIndex]);
        g.setFont (KSFonts::bold (0.45f * (float) h, 0.1f));
        g.drawFittedText (name, s + p, 0, std::max (0, (w - s) - std::min (h, w - s) - p), h, juce::Justification::centredLeft, 1);
    }

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
    {
        // The offset runs from the mouse to the picture's corner. A button grabbed at (30, 10)
        // gives (-30, -10), so the picture lies exactly over the button when the drag begins.
        const auto offset = -e.getPosition();
        container->startDragging (getDragDescription(), this, juce::ScaledImage (picture, 1.0), false, &offset, &e.source);
    }

    // Set even when no drag container was found, so the picture is not drawn again on each
    // movement of the same press.
    dragging = true;
}

void Row::RiffButton::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}

//==============================================================================
// Tag slots

void Row::TagComboBox::mouseDown (const juce::MouseEvent&)
{
    // The base class is not called, as juce::ComboBox would open its own menu from here; the press
    // is only remembered for mouseUp().
    if (isEnabled())
        mouseIsDown = true;
}

void Row::TagComboBox::mouseUp (const juce::MouseEvent&)
{
    if (mouseIsDown && onClick)
    {
        // Must be cleared before the call, because no member may be touched once onClick has run.
        mouseIsDown = false;
        onClick(); // may rebuild the list, which deletes this box
        return;
    }

    mouseIsDown = false;
}

//==============================================================================
// Tag popup

Row::TagPopup::TagPopupButton::TagPopupButton (const juce::String& buttonText, std::uint8_t tagNumber)
    : juce::Button (buttonText)
    , tag (tagNumber)
    , text (buttonText)
{
    // JUCE flips the state on each click. tagSlotClicked() sets every button afresh when the popup
    // opens, so a flip left over from the last choice does not show.
    setClickingTogglesState (true);
}

void Row::TagPopup::TagPopupButton::paintButton (juce::Graphics& g, bool isHighlighted, bool)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const bool on = getToggleState();
    const auto fill = on ? KSPresetListColours::presetDropdownBorderColour
                         : (isHighlighted ? KSPresetListColours::presetDropdownHoverColour : juce::Colours::transparentBlack);

    if (! fill.isTransparent())
    {
        g.setColour (fill);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 0.18f * h);
    }

    g.setColour (on ? KSPresetListColours::presetDropdownActiveTextColour : KSPresetListColours::presetDropdownInactiveTextColour);
    g.setFont (KSFonts::nexaBold (0.33f * h, 0.1f));
    g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 1, 1.0f);
}

Row::TagPopup::TagPopup()
{
    const auto& images = KSImages::images();
    // The null is the mouse-over picture; JUCE then keeps showing the normal one.
    closeButton.setImages (images.at ("close").get(), nullptr, images.at ("closedown").get());
    closeButton.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    // Tag 0 means no tag. The loop below therefore starts at 1, and a button's tag number is its
    // index in KSLook::presetTags.
    addButton ("-", 0);

    for (int i = 1; i < KSLook::presetTags.size(); ++i)
        addButton (KSLook::presetTags[i], (std::uint8_t) i);
}

void Row::TagPopup::addButton (const juce::String& text, std::uint8_t tag)
{
    auto button = std::make_unique<TagPopupButton> (text, tag);
    button->onClick = [this, tag]
    {
        if (onTagSelected)
            onTagSelected (tag);
    };
    addAndMakeVisible (*button);
    buttons.push_back (std::move (button));
}

void Row::TagPopup::resized()
{
    const auto W = getWidth(), H = getHeight();
    const auto t = std::min (H, (int) ((float) H * 9.3f / 100.0f));
    // The close button is a little higher than the title strip. With H at 400, t is 37, b 53 and s
    // 52, so it starts at y = (37 - 52) / 2 = -7 and is centred on the strip.
    const auto b = std::min (W, (int) (1.45f * (float) t));
    const auto s = juce::roundToInt (1.4f * (float) t);
    closeButton.setBounds (W - b + (b - s) / 2, (t - s) / 2, s, s);

    const auto mx = W * 4 / 100, my = H * 3 / 100;

    juce::Grid grid;
    // Rows have a fixed share of the height, so the number of tags does not change the size of a
    // button; the columns share the width equally.
    grid.autoRows = juce::Grid::TrackInfo (juce::Grid::Px ((float) H * 8.0f / 100.0f));
    grid.autoColumns = juce::Grid::TrackInfo (juce::Grid::Fr (1));
    grid.columnGap = juce::Grid::Px ((float) W * 2.0f / 100.0f);
    grid.rowGap = juce::Grid::Px ((float) H * 1.2f / 100.0f);
    grid.justifyItems = juce::Grid::JustifyItems::stretch;
    grid.alignItems = juce::Grid::AlignItems::stretch;
    grid.justifyContent = juce::Grid::JustifyContent::stretch;
    grid.alignContent = juce::Grid::AlignContent::stretch;
    grid.autoFlow = juce::Grid::AutoFlow::row;

    // Grid lines count from one, with eight buttons to a row: i = 0 lands in row 1, column 1 and i
    // = 10 in row 2, column 3.
    for (size_t i = 0; i < buttons.size(); ++i)
        grid.items.add (juce::GridItem (*buttons[i]).withArea ((int) i / 8 + 1, (int) i % 8 + 1));

    grid.performLayout ({ mx, t + my, std::max (0, W - 2 * mx), std::max (0, H - t - 2 * my) });
}

void Row::TagPopup::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto r = H * 1.5f / 100.0f;

    // The border colour fills the whole popup and the inner panel is laid on top, leaving a 4
    // pixel frame and the title strip. With H at 400, t is 28 and gap 4.8, so the panel runs from
    // 36.8 to 396. Its radius is 4 less than the outer one, which keeps the corners parallel.
    g.setColour (KSPresetListColours::presetDropdownBorderColour);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, r);

    const auto w = std::max (0.0f, W - 8.0f), h0 = std::max (0.0f, H - 8.0f);
    const auto t = std::min (h0, H * 7.0f / 100.0f);
    const auto gap = H * 1.2f / 100.0f;

    g.setColour (KSPresetListColours::presetDropdownBackgroundColour);
    g.fillRoundedRectangle (4.0f, 4.0f + t + gap, w, std::max (0.0f, h0 - t - gap), std::max (0.0f, r - 4.0f));

    g.setColour (KSPresetListColours::presetDropdownActiveTextColour);
    g.setFont (KSFonts::nexaBold (0.26f * t, 0.1f));
    g.drawFittedText ("Genre", 4, 4, juce::roundToInt (w), juce::roundToInt (t), juce::Justification::centred, 1, 1.0f);
}

//==============================================================================
// The row's tag actions

void Row::tagSlotClicked (int slot)
{
    // Has to come first, since everything below works on the popup; it may still be null
    // afterwards.
    ensureTagPopupParent();

    if (tagPopup == nullptr)
        return;

    // A second click on the same slot closes the popup. A click on another slot while it is open
    // falls through and points it at that slot.
    if (editingTagSlot == slot && tagPopup->isVisible())
    {
        editingTagSlot = -1;
        tagPopup->setVisible (false);
        return;
    }

    // A slot that shows no item yet (its preset not preloaded) counts as no tag.
    ensureTagItems();
    // The boxes are read by item index, which equals the tag number, but set by id, which is one
    // higher because JUCE keeps id 0 for "nothing selected": tag 4 is index 4 and id 5. The index
    // of an empty selection is -1, which the limit turns into 0.
    for (size_t k = 0; k < 3; ++k)
        tags[k] = (std::uint8_t) juce::jlimit (0, KSLook::presetTags.size() - 1, tagCombos[k]->getSelectedItemIndex());

    editingTagSlot = slot;

    if (auto* parent = tagPopup->getParentComponent())
    {
        const auto pw = (float) parent->getWidth(), ph = (float) parent->getHeight();
        // Centred in the parent: one of 1000 x 500 gives a popup of 820 x 310 at (90, 95).
        tagPopup->setBounds (juce::Rectangle<float> (pw / 2 - 0.82f * pw / 2, ph / 2 - 0.62f * ph / 2, 0.82f * pw, 0.62f * ph)
                                 .toNearestInt());
    }

    // No notification, as JUCE would otherwise run the buttons' onClick and so report a choice the
    // user never made.
    for (auto& button : tagPopup->buttons)
        button->setToggleState (button->tag == tags[(size_t) slot], juce::dontSendNotification);

    tagPopup->repaint();
    tagPopup->setVisible (true);
    tagPopup->toFront (false);
}

void Row::tagChosen (std::uint8_t tag)
{
    if (editingTagSlot < 0 || editingTagSlot > 2)
        return;

    // Kept so that a refused write can be undone both in the array and in the boxes.
    const auto stored = tags;
    tags[(size_t) editingTagSlot] = tag;

    for (size_t k = 0; k < 3; ++k)
        tagCombos[k]->setSelectedId (tags[k] + 1, juce::dontSendNotification);

    if (! presetManager->setTagsForPreset (item->presetId, tags))
    {
        // The library has said so by popup; the file keeps its tags, and so do the slots.
        tags = stored;

        for (size_t k = 0; k < 3; ++k)
            tagCombos[k]->setSelectedId (tags[k] + 1, juce::dontSendNotification);
    }

    editingTagSlot = -1;

    if (tagPopup != nullptr)
        tagPopup->setVisible (false);

    // Changed tags can alter which rows are listed only while some filter is set. Filters of 0, 3,
    // 0 rebuild the list; all zeros leave it, and this row, alone.
    auto* ownerList = item->list;
    const auto& filters = ownerList->tagFilters;

    if (std::any_of (filters.begin(), filters.end(), [] (auto f) { return f != 0; }))
        ownerList->updateContent (true); // deletes this row: the last thing done
}

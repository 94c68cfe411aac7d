/*
 * Draws the tag filter boxes and the scroll bar thumb in the library's colours, with the boxes'
 * corners and text scaled to their height.
 */
#include "KSPresetListLooks.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"

void KSPresetTagComboLAF::drawComboBox (juce::Graphics& g, int, int, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto bounds = box.getLocalBounds().toFloat();
    g.setColour (KSPresetListColours::presetDropdownBorderColour);
    g.fillRoundedRectangle (bounds, 10.0f * bounds.getHeight() / 100.0f);
}

void KSPresetTagComboLAF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setColour (juce::Label::textColourId, KSPresetListColours::presetDropdownActiveTextColour);

    const auto font = KSFonts::nexaBold (40.0f * (float) box.getHeight() / 100.0f, 0.1f);

    // Compared first, so positioning the label again at the same size neither sets the font nor
    // repaints.
    if (label.getFont() != font)
    {
        label.setFont (font);
        label.repaint();
    }

    if (label.getJustificationType() != juce::Justification::centred)
        label.setJustificationType (juce::Justification::centred);

    // The label fills the whole box; no room is kept for an arrow, as drawComboBox() draws none.
    label.setBounds (0, 0, box.getWidth(), box.getHeight());
}

void PresetScrollBarLAF::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                        bool isMouseOver, bool isMouseDown)
{
    g.setColour (isMouseOver || isMouseDown ? KSColours::presetManagerScrollBarHover
                                            : KSColours::presetManagerScrollBarDefault);

    // The thumb is inset by one pixel on each side: a bar 8 pixels wide gives a thumb of 6, and a
    // thumb size of 1 gives 0 instead of -1.
    const auto thumb = isScrollbarVertical
                         ? juce::Rectangle<int> (x + 1, thumbStartPosition + 1, std::max (width - 2, 0), std::max (thumbSize - 2, 0))
                         : juce::Rectangle<int> (thumbStartPosition + 1, y + 1, std::max (thumbSize - 2, 0), std::max (height - 2, 0));

    g.fillRoundedRectangle (thumb.toFloat(), 4.0f);
}

PresetScrollBarLAF& presetScrollBarLAF()
{
    // Created on the first call and shared by its users; a scroll bar set to it does not own it.
    static PresetScrollBarLAF instance;
    return instance;
}

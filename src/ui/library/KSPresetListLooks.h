#pragma once

#include "ui/look/KSScaleComboLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The colours of the preset list, its rows and the rows' tag popup (ARGB, all opaque). */
namespace KSPresetListColours
{
    inline const juce::Colour presetManagerPanelBackgroundColour { 0xff1f222cU };
    inline const juce::Colour presetDropdownBorderColour { 0xff4c526bU };
    inline const juce::Colour presetDropdownBackgroundColour { 0xff292c3aU };
    inline const juce::Colour presetDropdownHoverColour { 0xff373b4eU };
    inline const juce::Colour presetDropdownActiveTextColour { 0xffc9ccdbU };
    inline const juce::Colour presetDropdownInactiveTextColour { 0xffa2a7c5U };
} // namespace KSPresetListColours

/**
    The look of the genre-tag boxes of the preset rows: a plain rounded field in the dropdown
    border colour with the tag name centred on it; no arrow, no outline. The boxes never open
    a menu (a row shows its own tag popup). One instance serves every row of a list.
*/
class KSPresetTagComboLAF : public KSScaleComboLAF
{
public:
    KSPresetTagComboLAF() = default;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
};

/**
    The look of the preset lists' scroll bars: only the thumb, inset by a pixel, rounded, in
    the hover colour while the mouse is over or pressing the bar.
*/
class PresetScrollBarLAF : public juce::LookAndFeel_V4
{
public:
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
};

/** The one scroll-bar look of the process, made on first use. Message thread. */
PresetScrollBarLAF& presetScrollBarLAF();

#pragma once

#include "KSScaleComboLAF.h"

/**
    The look of the piano-roll panel's riff selector: entries coloured by riff, a highlighted
    entry on a rounded box, a closed box that shows the selected entry's text in its riff colour
    (no caption, frame or arrow), and a one-column menu with items 0.9 times the base look's
    height. Message thread only.
*/
class RiffSelectorLAF : public KSScaleComboLAF
{
public:
    RiffSelectorLAF();
    ~RiffSelectorLAF() override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    /** Does nothing: the box draws its text itself. */
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    /** "Default" and "Riff 1" in the active accent, "Riff 2" to "Riff 6" in their lane's colour,
        anything else in the piano roll's inactive text colour.
    */
    static juce::Colour getRiffTextColour (const juce::String& text);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RiffSelectorLAF)
};

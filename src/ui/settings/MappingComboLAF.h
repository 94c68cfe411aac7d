#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The look of the combo boxes on the settings page's rows (output rows, keyboard-mapping rows
    and, as a base, the MIDI mapping rows) and of their popup menus: a flat box filled with the
    box's own background colour, centred texts, and menus that open inside the settings page.

    Message thread.
*/
class MappingComboLAF : public juce::LookAndFeel_V4
{
public:
    MappingComboLAF() = default;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    int getPopupMenuBorderSize() override { return 0; }

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    /** The rounded-rectangle path of a box: the top corners round, the bottom ones round
        unless squareBottom (a pressed box, or one whose menu is open, joins its menu).
    */
    static juce::Path boxPath (float width, float height, float radius, bool roundTop, bool roundBottom);

    /** Whether the box's popup menu is open or the box is held down. */
    static bool isOpenOrPressed (const juce::ComboBox& box, bool isButtonDown);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingComboLAF)
};

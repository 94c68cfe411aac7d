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
    MappingComboLAF();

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

protected:
    /** What a look built on this one draws otherwise: the settings page's own boxes. */
    struct Style
    {
        juce::Colour menuBackground;
        /** A menu item's text height as a percentage of the item's height. */
        float menuTextPercent;
        /** Whether the box's top corners are round (its bottom ones are unless it is open). */
        bool roundTop;
        /** Whether the box's label takes the box's text colour. */
        bool labelTakesTextColour;
    };

    explicit MappingComboLAF (const Style&);

    /** The box's fill: its own background colour. */
    virtual juce::Colour getBoxColour (const juce::ComboBox&) const;
    /** The box's corner radius: a tenth of its height. */
    virtual float getBoxCornerRadius (const juce::ComboBox&) const;
    /** Where the box's menu opens: inside the settings page that holds it. */
    virtual juce::Component* getMenuParent (juce::ComboBox&) const;

private:
    const Style style;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingComboLAF)
};

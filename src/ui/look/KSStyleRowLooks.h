#pragma once

#include "ui/look/KSScaleComboLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The looks of the style panel's row: its preview button, its text buttons and its root
    combo and scale button. Each draws the whole button, text included, in its
    drawButtonBackground (their drawButtonText draws nothing); sizes are fractions of the
    button's own width and height, texts nexaBold with kerning 0.1, icons from the image store.
    Stateless; owned by the panel, declared before the controls that use them.
*/

/** The preview button: a play (or, toggled on, stop) icon on a pill rounded on the left,
    then "PREVIEW".
*/
class PreviewLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
};

/** A text button: a rounded field, brighter while pressed, at half opacity when disabled. */
class ButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}

    /** The field's colour: controlBackground, brightened by 0.1 while pressed. */
    static juce::Colour getFillColour (bool isDown);
};

/** The root combo and the scale button: a capsule with a menu icon on the right whose
    bottom corners turn square while its chooser is open.
*/
class RootScaleLAF : public KSScaleComboLAF
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    /** KSScaleComboLAF's options, in at most 5 columns. */
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    /** The capsule; with openBelow the bottom corners are square. */
    static juce::Path makeCapsule (float width, float height, bool openBelow);
    /** Where the menu icon goes in a w x h control. */
    static juce::Rectangle<float> getIconArea (float width, float height) noexcept;
};

#pragma once

#include "KSLook.h"
#include "TarnRelSize.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The flat, configurable look of the text and drawable buttons in the modulation-lane headers,
    the preset list and the library page: a background whose colour follows the on state (a
    press counts as on), optional bars along the top or bottom edge while toggled on, a
    separator stripe at the right edge, and an optional tab shape rounded only at the top.

    Each owner makes its own instance, sets the public fields and hands the look to its buttons;
    a change of a field shows at the button's next repaint. Message thread only.
*/
class KSPlainButtonLAF : public juce::LookAndFeel_V4
{
public:
    KSPlainButtonLAF();
    ~KSPlainButtonLAF() override;

    juce::Colour backgroundOnColour { 0x00000000u };
    juce::Colour backgroundOffColour { 0x00000000u };
    juce::Colour textOnColour { KSColours::whiteText };
    juce::Colour textOffColour { KSColours::greyText };
    /** Font height as a percentage of the button's height. */
    int fontHeightPercent = 36;
    /** Corner of the plain background (a dimension outside 0-3 gives square corners). */
    tarn::RelSize cornerRadius { tarn::RelSize::height, 5.0f };
    bool topBarWhenOn = false;
    bool bottomBarWhenOn = false;
    juce::Colour barColour { KSColours::whiteText };
    /** Bar thickness as a percentage of the button's height. */
    float barThicknessPercent = 3.0f;
    juce::Colour separatorColour { KSColours::sequencerBackground };
    /** Separator width as a percentage of the button's width; 0 or less draws none. */
    float separatorWidthPercent = 2.0f;
    /** Draws the background as a tab over a sequencerBackground fill, square at the bottom. */
    bool tabShape = false;
    bool roundTopRight = false;
    bool roundTopLeft = false;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    /** nexaBold at fontHeightPercent of the button's own height, kerning 0.1. */
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    /** Fitted and, when too long, compressed horizontally onto one line. */
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    /** The background only: the button's image is a child of its own. */
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;

protected:
    juce::Colour getTextColour (const juce::Button&, bool isDown) const;

private:
    void drawBackground (juce::Graphics&, const juce::Button&, bool isDown) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPlainButtonLAF)
};

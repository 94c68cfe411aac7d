#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The look of the header's own buttons. Drawable buttons named "synth" or "midiInMode" sit on
    a pill of the editor's background; any other drawable button gets no background (its
    images draw themselves). Text buttons given this look are rounded bars, blue while on, in
    the extra-bold face at 55 % of their height; "floatButton" is a faint, nearly square bar.
*/
class KSHeaderButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
};

/*
 * Draws the header's buttons from nothing but their name, toggle state and current size, so the
 * class holds no state of its own. A text button is painted in two passes, its bar first and then
 * its label, and the label's font is worked out from the same height as the bar.
 */
#include "ui/editor/KSHeaderButtonLAF.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"

void KSHeaderButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    const auto isFloat = button.getName() == "floatButton";
    const auto colour = button.getToggleState() ? KSColours::blueButtonsAndSliders
                        : isFloat               ? KSColours::editorBackground.withAlpha ((juce::uint8) 0x33)
                                                : KSColours::controlBackground;

    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    g.setColour (colour);
    // A tenth of the height stays free above and below. At a height of 30 the bar starts at 3 and
    // is 24 tall; its radius is 12, which makes fully round ends, or 1.5 for the float button.
    g.fillRoundedRectangle (0.0f, 0.1f * h, juce::jmax (0.0f, w), juce::jmax (0.0f, h - 0.2f * h), (isFloat ? 0.05f : 0.4f) * h);
}

juce::Font KSHeaderButtonLAF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return KSFonts::extrabold (0.55f * (float) buttonHeight, 0.1f);
}

void KSHeaderButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (button.getToggleState() || shouldDrawButtonAsDown ? KSColours::whiteText : KSColours::greyText);
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

void KSHeaderButtonLAF::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool)
{
    const auto& name = button.getName();

    if (name != "synth" && name != "midiInMode")
        return;

    const auto area = button.getLocalBounds().toFloat();
    g.setColour (KSColours::editorBackground);
    g.fillRoundedRectangle (area, area.getHeight() * 0.5f);
}

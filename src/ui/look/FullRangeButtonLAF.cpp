/*
 * Draws a text button's label on one line across the whole button, taking font and colour from the
 * inherited lookups; hover is ignored.
 */
#include "FullRangeButtonLAF.h"

FullRangeButtonLAF::FullRangeButtonLAF() = default;
FullRangeButtonLAF::~FullRangeButtonLAF() = default;

void FullRangeButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (getTextColour (button, shouldDrawButtonAsDown));
    g.drawText (button.getButtonText(), button.getLocalBounds().toFloat(), juce::Justification::centred, true);
}

#pragma once

#include "KSPlainButtonLAF.h"

/**
    The plain button look of the modulation lane header's full-range button: the same
    background, font and colours, but a text too long for the button is shortened with an
    ellipsis instead of compressed. Message thread only.
*/
class FullRangeButtonLAF : public KSPlainButtonLAF
{
public:
    FullRangeButtonLAF();
    ~FullRangeButtonLAF() override;

    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FullRangeButtonLAF)
};

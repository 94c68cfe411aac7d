#pragma once

#include "ui/look/KSDefaultLAF.h"
#include "ui/look/KSScaleComboLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The looks the sequencer page owns and sets on its controls. Until their own drawing is
    written they draw as the program's base look does (text buttons as pills, sliders and combo
    boxes as KSDefaultLAF and KSScaleComboLAF); what they keep is what the page builds them
    with, so the drawing can be added without touching the page.
    Message thread only.
*/

/** Text buttons of the page: a box whose left and right ends may be rounded, the text at a
    percentage of the button's height.
*/
class SequencerTextButtonLAF : public KSDefaultLAF
{
public:
    SequencerTextButtonLAF (KSFontMetrics& metrics, bool shouldRoundLeft, bool shouldRoundRight, float textPercentOfHeight)
        : KSDefaultLAF (metrics), roundLeft (shouldRoundLeft), roundRight (shouldRoundRight), textHeightPercent (textPercentOfHeight)
    {
    }

    const bool roundLeft;
    const bool roundRight;
    const float textHeightPercent;
};

/** The gategrid division slider. */
class GategridValueSliderLAF : public KSDefaultLAF
{
public:
    explicit GategridValueSliderLAF (KSFontMetrics& metrics) : KSDefaultLAF (metrics) {}

    float scaleFactor = 1.0f;
};

/** The gategrid playback-range slider. */
class GategridRangeSliderLAF : public KSDefaultLAF
{
public:
    explicit GategridRangeSliderLAF (KSFontMetrics& metrics) : KSDefaultLAF (metrics) {}

    float scaleFactor = 1.0f;
};

/** The gategrid dice button. */
class GategridRandomButtonLAF : public juce::LookAndFeel_V4
{
};

/** The rate combo box: the scale combo's menu, its scroll bar transparent. */
class GategridRateComboLAF : public KSScaleComboLAF
{
public:
    explicit GategridRateComboLAF (KSFontMetrics& metrics) : KSScaleComboLAF (metrics)
    {
        setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
        setColour (juce::ScrollBar::thumbColourId, juce::Colours::transparentBlack);
        setColour (juce::ScrollBar::trackColourId, juce::Colours::transparentBlack);
    }
};

/** "RANDOM LINK". */
class LinkRandomizersButtonLAF : public KSDefaultLAF
{
public:
    explicit LinkRandomizersButtonLAF (KSFontMetrics& metrics) : KSDefaultLAF (metrics) {}
};

/** The pitch range's lock button "L". */
class PitchRangeLockButtonLAF : public KSDefaultLAF
{
public:
    explicit PitchRangeLockButtonLAF (KSFontMetrics& metrics) : KSDefaultLAF (metrics) {}
};

/** The export-all image button. */
class ExportAllButtonLAF : public juce::LookAndFeel_V4
{
};

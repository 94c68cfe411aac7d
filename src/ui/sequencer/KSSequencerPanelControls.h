#pragma once

#include "ui/sequencer/KSDualButtonControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/*  The small controls of the sequencer page's gategrid row and octave. Message thread only. */

/** The block counts the division slider's index 0, 1 and 2 stand for. */
inline constexpr std::array<int, 3> gategridDivisionValues { 4, 8, 16 };

/** The division index of a slider value: rounded half away from zero, limited to 0-2. */
int gategridDivisionIndexOf (double value) noexcept;

/** The gategrid division: a slider over 0-2 that names its value by the block count. */
class GategridDivisionSlider : public juce::Slider
{
public:
    /** "4", "8" or "16" for the index of the value. */
    juce::String getTextFromValue (double value) override;
};

/** The gategrid SHIFT control: the dual button control as it is. */
class GategridShiftControl : public KSDualButtonControl
{
public:
    using KSDualButtonControl::KSDualButtonControl;

    void paint (juce::Graphics&) override;
};

/** The gategrid playback range as a two-thumb slider that answers presses only on and just
    beyond its thumbs, so presses elsewhere reach what lies beneath.
*/
class GategridRangeSlider : public juce::Slider
{
public:
    bool hitTest (int x, int y) override;
};

/** The global octave: "-24" .. "+24", and one octave per wheel event whatever its size. */
class OctaveValueSlider : public juce::Slider
{
public:
    juce::String getTextFromValue (double value) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
};

/** A click-through layer over the page that paints through the page's function. */
class GategridSeparatorsOverlay : public juce::Component
{
public:
    GategridSeparatorsOverlay();

    std::function<void (juce::Graphics&)> painter;

    void paint (juce::Graphics&) override;
};

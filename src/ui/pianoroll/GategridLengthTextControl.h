#pragma once

#include "ui/look/KSLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The first and last step of a playback range as two numbers with "<>" between them
    (counted from 1). Each number is dragged up (raises it) or down, or turned with the mouse
    wheel; a double click resets the range to all steps. The piano-roll panel uses it for the
    riffs' playback steps, the sequencer page for the gategrid playback range.

    The range is kept as a first step counted from 0 and an exclusive end, always with
    0 <= rangeStart < rangeEnd <= stepCount. setStepCount and setRange never call back;
    every change the user makes calls onRangeChange (rangeStart, rangeEnd).

    Message thread only.
*/
class GategridLengthTextControl : public juce::Component,
                                  public juce::SettableTooltipClient
{
public:
    GategridLengthTextControl();

    std::function<void (int start, int end)> onRangeChange;

    /** No fill while transparent. */
    juce::Colour backgroundColour { juce::Colours::transparentBlack };
    /** Negative: 15 % of the height. */
    float cornerRadius = -1.0f;
    juce::Colour valueTextColour { KSSequencerPanelColours::thirdRowSelectedText };
    juce::Colour separatorTextColour { KSSequencerPanelColours::thirdRowInactiveText };
    /** Centres "<>" and gives each number half of the rest (the hit areas stay as they are). */
    bool centreSeparator = false;

    void setStepCount (int newStepCount);
    void setRange (int start, int end);

    int getStepCount() const noexcept   { return stepCount; }
    int getRangeStart() const noexcept  { return rangeStart; }
    int getRangeEnd() const noexcept    { return rangeEnd; }

    /** The three areas of the default layout: start number, separator, end number. */
    struct Areas
    {
        juce::Rectangle<float> start, separator, end;
    };
    Areas getAreas() const;

    /** Which number a point hits: 1 the start, 2 the end, 0 neither. */
    int getNumberAt (juce::Point<float> position) const;

    /** Vertical pixels per step of a drag. */
    float getPixelsPerStep() const noexcept;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

private:
    /** Clamps and stores; true when the range changed. */
    bool clampAndStore (int start, int end);
    void changedByUser();

    int stepCount = 8;
    int rangeStart = 0;
    int rangeEnd = 8;

    int draggedNumber = 0;
    float pressY = 0.0f;
    int pressStart = 0;
    int pressEnd = 8;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GategridLengthTextControl)
};

#pragma once

#include "ui/sequencer/KSFormattedValueSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

/**
    The pitch range of generation: a track with a bar from the start note to the end note, the
    start's name below the track and the end's name above it. The scale is stretched in the
    middle: from the lower knee (36) to the upper knee (84) the notes take 74 % of the track, the
    notes below and above 13 % each.

    The two values live in two invisible sliders that take no mouse input. The owner reads them,
    listens to them, puts MIDI-learn boxes over them and writes the model's range into them
    without notification (then repaints this control). A drag here writes the start and then the
    end with synchronous notification, so a listener hears the start change first. The sliders
    never see the mouse, so they send no drag-started or drag-ended.

    Message thread only.
*/
class KSPitchRangeMatrixControl : public juce::Component,
                                  public juce::Slider::Listener
{
public:
    /** A hidden holder of one end of the range. */
    class ValueSlider : public KSFormattedValueSlider
    {
    public:
        ValueSlider (int minValue, int maxValue, std::function<juce::String (int)> textFromValue);
    };

    enum class DragMode
    {
        none = 0,
        start = 1,
        end = 2,
        wholeRange = 3
    };

    /** textFromValue names a value; it must not be empty (both labels call it). */
    KSPitchRangeMatrixControl (int minValue, int maxValue, std::function<juce::String (int)> textFromValue);
    ~KSPitchRangeMatrixControl() override;

    /** The start slider's value rounded, within the range. */
    int getStart() const;
    /** The end slider's value rounded, within start..maximum: an end below the start counts as the start. */
    int getEnd() const;

    /** The value at the horizontal position (the inverse of the stretched scale). */
    int valueFromX (float x) const;
    /** Where on the track (0..1) a value lies, the value first limited to the range. */
    float proportionFromValue (int value) const;
    /** The value at a proportion 0..1 of the track. */
    int valueFromProportion (float proportion) const;
    /** The horizontal position of a value on the track. */
    float xFromValue (int value) const;

    /** The track rectangle (local coordinates). */
    juce::Rectangle<float> getTrackBounds() const;
    /** The boxes inside which a press grabs the start or the end handle. */
    juce::Rectangle<float> getStartHandleBox() const;
    juce::Rectangle<float> getEndHandleBox() const;

    /** The part of a label drawn in the key colour (with a trailing space) and the part drawn in
        the octave colour: the text is split before its first minus sign or digit.
    */
    static std::pair<juce::String, juce::String> splitValueLabel (const juce::String& text);

    DragMode getDragMode() const noexcept { return dragMode; }

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;

private:
    struct Geometry
    {
        float pad = 0, innerWidth = 0, trackX = 0, trackLength = 0, thickness = 0;
        juce::Rectangle<float> track;
    };

    Geometry getGeometry() const;
    int getLowerKnee() const;
    int getUpperKnee() const;
    juce::Rectangle<float> handleBox (float left, const Geometry&) const;
    void drawValueLabel (juce::Graphics&, const juce::String& text, juce::Rectangle<float> box, bool centred) const;

    const int minValue;
    const int maxValue;
    std::function<juce::String (int)> textFromValue;

public:
    ValueSlider startSlider;
    ValueSlider endSlider;

private:
    DragMode dragMode = DragMode::none;
    int startAtMouseDown = 0;
    int endAtMouseDown = 0;
    int valueAtMouseDown = 0;
    float mouseDownX = 0.0f;
    bool handleGrabbed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPitchRangeMatrixControl)
};

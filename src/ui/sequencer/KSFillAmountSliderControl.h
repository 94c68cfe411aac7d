#pragma once

#include "ui/sequencer/KSFormattedValueSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The fill amount: a track with a round thumb, a label under the track, the value as text
    above the track's right end, a "LINK" toggle, and an inline editor that a click on the value
    text opens (when value editing is enabled).

    An invisible slider over the track takes the drags and holds the value; the owner
    configures it (range, interval, double-click value, tooltip), listens to it and to the link
    toggle, and sets both from the model. In the editor Return and focus loss apply the typed
    number (limited to the slider's range), Escape closes it without a change. While the editor
    is open, the control leaves the value text to it.

    Layout and drawing follow a design 254 units wide. The track drawable comes from the image
    store (an open editor holds it).

    Message thread only.
*/
class KSFillAmountSliderControl : public juce::Component,
                                  public juce::Slider::Listener
{
public:
    /** The invisible value holder over the track. */
    class ValueSlider : public KSFormattedValueSlider
    {
    public:
        explicit ValueSlider (std::function<juce::String (int)> formatter);
    };

    /** The LINK toggle: a dark rounded box, its text in the accent while on. */
    class LinkButtonLAF : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
    };

    static const juce::Colour trackBackgroundColour;
    static const juce::Colour pitchRangeCyan;

    /** The geometry of the design, at the control's current size. */
    struct Geometry
    {
        float scale = 0, thickness = 0, trackLength = 0;
        juce::Rectangle<float> track, valueBox, labelBox;
    };

    /** formatter names a value; it must not be empty. */
    KSFillAmountSliderControl (const juce::String& label, std::function<juce::String (int)> formatter);
    ~KSFillAmountSliderControl() override;

    ValueSlider& getSlider() noexcept { return slider; }
    juce::TextButton& getLinkButton() noexcept { return linkButton; }
    juce::TextEditor& getValueEditor() noexcept { return valueEditor; }

    /** Whether a click on the value text opens the editor (off by default). */
    void setValueEditingEnabled (bool enabled) noexcept { valueEditingEnabled = enabled; }
    bool isValueEditingEnabled() const noexcept { return valueEditingEnabled; }

    const juce::String& getLabel() const noexcept { return label; }

    Geometry getGeometry() const;
    /** Where the thumb's centre is for the slider's current value. */
    juce::Point<float> getThumbCentre() const;

    /** Closes the editor; with apply, its number goes into the slider first (synchronous
        notification). Text without a number changes nothing. Nothing happens while the editor
        is closed.
    */
    void finishValueEdit (bool apply);

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;

private:
    juce::String label;
    std::function<juce::String (int)> formatter;
    bool valueEditingEnabled = false;
    ValueSlider slider;
    juce::TextButton linkButton;
    LinkButtonLAF linkButtonLook;
    juce::TextEditor valueEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSFillAmountSliderControl)
};

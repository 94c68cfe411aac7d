#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The look of the header's tempo: no slider track, only the value text in the bold display
    font at fontHeightPercent of the text box's height, in a transparent text box whose
    editor opens a little taller than the box, centred, with a white caret. The text box
    ignores the mouse wheel (the slider keeps its own wheel handling).

    Message thread only.
*/
class KSDiceSliderLAF : public juce::LookAndFeel_V4
{
public:
    /** The text box of the slider: swallows wheel events; its editor is centred and grown. */
    class DiceSliderTextBox : public juce::Label
    {
    public:
        DiceSliderTextBox();

        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void resized() override;

    protected:
        juce::TextEditor* createEditorComponent() override;
    };

    float fontHeightPercent = 40.0f;

    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
};

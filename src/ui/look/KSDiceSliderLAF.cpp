/*
 * Reduces a slider to its value text: the track drawing is left empty and the slider is given a
 * custom label as its text box. That label takes its font from getLabelFont, scaled to its height,
 * and builds and places its own editor when the user starts typing.
 */
#include "ui/look/KSDiceSliderLAF.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"

KSDiceSliderLAF::DiceSliderTextBox::DiceSliderTextBox()
    : juce::Label ({}, {})
{
}

// A component's default handler passes the wheel on to its parent, so this empty body stops that
// forwarding.
void KSDiceSliderLAF::DiceSliderTextBox::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) {}

void KSDiceSliderLAF::DiceSliderTextBox::resized()
{
    // There is an editor only while the text is being edited. The base resized() is not called,
    // because it would fit the editor to the exact box. In a box 40 high, d is 1.2, so the editor
    // starts at -1 and is 42 high.
    if (auto* textEditor = getCurrentTextEditor())
    {
        const auto w = (float) getWidth();
        const auto h = (float) getHeight();
        const auto d = 3.0f * h / 100.0f;
        textEditor->setBounds (0, juce::roundToInt (-d), juce::roundToInt (juce::jmax (w, 0.0f)), juce::roundToInt (juce::jmax (h + 2.0f * d, 0.0f)));
    }
}

juce::TextEditor* KSDiceSliderLAF::DiceSliderTextBox::createEditorComponent()
{
    auto* textEditor = juce::Label::createEditorComponent();
    textEditor->setJustification (juce::Justification::centred);
    // A top indent of 0 keeps the editor's text from being pushed below the centre.
    textEditor->setIndents (textEditor->getLeftIndent(), 0);
    textEditor->setColour (juce::CaretComponent::caretColourId, KSColours::whiteText);
    return textEditor;
}

//==============================================================================
juce::Font KSDiceSliderLAF::getLabelFont (juce::Label& label)
{
    // KSFonts adds the user's extra font percentage on top: a box 50 high asks for 20, which
    // becomes 22 at +10%.
    return KSFonts::nexaBold ((float) label.getHeight() * fontHeightPercent / 100.0f, 0.1f);
}

void KSDiceSliderLAF::drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider::SliderStyle, juce::Slider&)
{
    // The tempo shows its value text only.
}

juce::Label* KSDiceSliderLAF::createSliderTextBox (juce::Slider& slider)
{
    // The slider that asked for the box takes ownership of it.
    auto* box = new DiceSliderTextBox();
    box->setJustificationType (juce::Justification::centred);
    box->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    box->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    box->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    box->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    box->setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    box->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    box->setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    box->setColour (juce::TextEditor::textColourId, KSColours::whiteText);
    box->setColour (juce::TextEditor::highlightedTextColourId, KSColours::whiteText);
    return box;
}

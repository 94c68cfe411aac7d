#pragma once

#include "ui/look/KSDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    A caption between a left and a right arrow button, with an optional value text above the
    caption; or, in compact vertical mode, only the two buttons stacked (left on top). The
    control keeps no value: each button runs the owner's callback, and an unset callback does
    nothing. The owner gives the buttons tooltips and MIDI-learn boxes.

    The arrow drawables come from the image store, which must be loaded (an open editor holds
    it). The button look is not owned; it must outlive the control.

    Message thread only.
*/
class KSDualButtonControl : public juce::Component
{
public:
    KSDualButtonControl (const juce::String& caption, juce::LookAndFeel* buttonLook);
    ~KSDualButtonControl() override;

    /** Buttons stacked and no text drawn when on; lays the buttons out again when the control has a size. */
    void setCompactVerticalMode (bool compact);
    bool isCompactVerticalMode() const noexcept { return compactVertical; }

    /** Drawn above the caption when not empty. */
    void setValueText (const juce::String& text);
    const juce::String& getValueText() const noexcept { return valueText; }

    /** Factor on the caption's text height (1.0). */
    void setFontScale (float scale);
    float getFontScale() const noexcept { return fontScale; }

    /** Colour of the caption and the value text (whiteText). */
    void setTextColour (juce::Colour colour);
    juce::Colour getTextColour() const noexcept { return textColour; }

    const juce::String& getCaption() const noexcept { return caption; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::String caption;
    juce::String valueText;
    juce::LookAndFeel* buttonLook = nullptr;
    float fontScale = 1.0f;
    juce::Colour textColour;
    bool compactVertical = false;

public:
    KSDrawableButton leftButton;
    KSDrawableButton rightButton;

    std::function<void()> onLeft;
    std::function<void()> onRight;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSDualButtonControl)
};

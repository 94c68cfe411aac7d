#pragma once

#include "ui/look/TarnRelSize.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The image button of the editor: a juce::DrawableButton whose image sits in a centred
    square sized by a percentage margin of the button's height (shifted by imageOffset),
    optionally on a rounded square of its own colour, with two extra callbacks run after
    every press and release. Users hand it drawables from the image store with setImages.

    Message thread only.
*/
class KSDrawableButton : public juce::DrawableButton
{
public:
    KSDrawableButton (const juce::String& name, juce::DrawableButton::ButtonStyle buttonStyle);
    ~KSDrawableButton() override;

    /** Margin above and below the image, and beside the image square, in percent of the height. */
    int imageMarginPercent = 38;
    /** Shift of the image: x in percent of the width, y in percent of the height. */
    juce::Point<float> imageOffset;
    /** Fill of the rounded square behind the image; nothing is filled while it is transparent. */
    juce::Colour backgroundColour;
    tarn::RelSize backgroundCornerSize { 1, 7.0f };

    std::function<void()> onMouseDown;
    std::function<void()> onMouseUp;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::Rectangle<float> getImageBounds() const override;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSDrawableButton)
};

/*
 * Draws a rounded plate with a centred message and fades it: showWarning() refills the counter,
 * and the timer turns the counter into an opacity until it runs out.
 */
#include "ui/editor/KSWarningComponent.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"

KSWarningComponent::KSWarningComponent()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

KSWarningComponent::~KSWarningComponent()
{
    stopTimer();
}

void KSWarningComponent::showWarning (const juce::String& text)
{
    message = text;
    setVisible (true);
    fadeCounter = fadeLength;
    startTimer (fadeIntervalMs);
    repaint();
}

void KSWarningComponent::timerCallback()
{
    // From 700, the first tick gives 695 / 700, about 0.99, and the 140th gives 0.
    fadeCounter -= fadeStep;

    // setAlpha rounds to 0..255 and tells the component only when the opacity changed.
    setAlpha ((float) fadeCounter / (float) fadeLength);

    if (fadeCounter <= 0)
    {
        stopTimer();
        setVisible (false);
    }
}

void KSWarningComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (KSColours::sequencerBackground);
    // Corner radius and font size are shares of the height, so the plate scales with its bounds.
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h * 5.0f / 100.0f);

    g.setFont (KSFonts::nexaBold (h * 15.0f / 100.0f, 0.1f));
    g.setColour (KSColours::whiteText);
    g.drawFittedText (message, 0, 0, juce::roundToInt (w), juce::roundToInt (h), juce::Justification::centred, 2, 0.0f);
}

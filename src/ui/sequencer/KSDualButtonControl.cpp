/*
 * Shows a caption between two arrow buttons, with an optional value text above it, and passes
 * clicks on to the callbacks onLeft and onRight. In compact mode the buttons are stacked instead
 * and no text is painted. The text setters only store and repaint, while a change of mode also has
 * to lay out the buttons again.
 */
#include "ui/sequencer/KSDualButtonControl.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"

namespace
{
void setUpArrow (juce::Component& owner, KSDrawableButton& button, juce::LookAndFeel* look, const char* normalImage,
                 const char* downImage, std::function<void()>& callback)
{
    const auto& images = KSImages::images();
    button.setLookAndFeel (look);
    // The missing second image is the one for hovering, where JUCE falls back to the normal image.
    button.setImages (images.at (normalImage).get(), nullptr, images.at (downImage).get());
    // The callback is captured by reference, so the owner may set or replace it after
    // construction, and an empty one makes the click do nothing. It must live as long as the
    // button, as the members passed by the constructor do.
    button.onClick = [&callback]
    {
        if (callback != nullptr)
            callback();
    };
    owner.addAndMakeVisible (button);
}
} // namespace

KSDualButtonControl::KSDualButtonControl (const juce::String& captionText, juce::LookAndFeel* look)
    : caption (captionText),
      buttonLook (look),
      textColour (KSColours::whiteText),
      leftButton ("shiftLeft", juce::DrawableButton::ImageFitted),
      rightButton ("shiftRight", juce::DrawableButton::ImageFitted)
{
    setUpArrow (*this, leftButton, buttonLook, "ArrowLightLeftInactive", "ArrowLightLeftActive", onLeft);
    setUpArrow (*this, rightButton, buttonLook, "ArrowLightRightInactive", "ArrowLightRightActive", onRight);
}

KSDualButtonControl::~KSDualButtonControl()
{
    // The look is only borrowed from the creator, so the buttons let go of it here; it has to
    // outlive this control.
    leftButton.setLookAndFeel (nullptr);
    rightButton.setLookAndFeel (nullptr);
}

void KSDualButtonControl::setCompactVerticalMode (bool compact)
{
    compactVertical = compact;

    for (auto* button : { &leftButton, &rightButton })
    {
        // The colours below are set in both modes; only this margin depends on the flag.
        button->imageMarginPercent = compact ? 34 : 38;
        button->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
        button->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    }

    // Switching the mode leaves the bounds unchanged, so JUCE would not call resized by itself.
    // Without a size yet, the first setBounds does the layout.
    if (getWidth() > 0 && getHeight() > 0)
        resized();

    repaint();
}

void KSDualButtonControl::setValueText (const juce::String& text)
{
    valueText = text;
    repaint();
}

void KSDualButtonControl::setFontScale (float scale)
{
    // Scales the caption only; the value text keeps its share of the height.
    fontScale = scale;
    repaint();
}

void KSDualButtonControl::setTextColour (juce::Colour colour)
{
    textColour = colour;
    repaint();
}

void KSDualButtonControl::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (compactVertical)
    {
        const auto halfHeight = h / 2;
        auto mx = KSLayout::roundHalfEven (w * 0.18);
        auto my = KSLayout::roundHalfEven (h * 0.08);

        if (mx < 2)
            mx = 1;
        if (my < 2)
            my = 1;

        const auto buttonWidth = juce::jmax (0, w - 2 * mx);
        const auto buttonHeight = juce::jmax (0, halfHeight - 2 * my);
        // At 20 by 40, mx is 4 and my is 3, so both buttons are 12 by 14, at y = 5 and y = 21. The
        // 2 pixels move the arrows towards each other.
        leftButton.setBounds (mx - 4, my + 2, buttonWidth, buttonHeight);
        rightButton.setBounds (mx - 4, halfHeight + my - 2, buttonWidth, buttonHeight);
        return;
    }

    // At a width of 100 the buttons are 18 wide and span 12 to 30 and 70 to 88, mirrored about the
    // centre.
    const auto a = KSLayout::roundHalfEven (w * 0.12);
    const auto b = KSLayout::roundHalfEven (w * 0.18);
    const auto innerWidth = juce::jmax (0, w - 2 * a);
    leftButton.setBounds (a, 0, juce::jmax (0, b), juce::jmax (0, h));
    rightButton.setBounds (a + innerWidth - b, 0, juce::jmax (0, b), juce::jmax (0, h));
}

void KSDualButtonControl::paint (juce::Graphics& g)
{
    if (compactVertical)
        return;

    const auto w = getWidth();
    const auto h = (float) getHeight();

    g.setColour (textColour);
    // With a scale of 1 the caption is a quarter of the height, so 10 at a height of 40.
    g.setFont (KSFonts::nexaBold (h * (fontScale * 25.0f) / 100.0f, 0.1f));
    g.drawFittedText (caption, { 1, 0, w, getHeight() }, juce::Justification::centred, 1, 0.0f);

    if (valueText.isNotEmpty())
    {
        g.setFont (KSFonts::nexaBold (h * 38.5f / 100.0f, 0.1f));
        // The box keeps its full height but starts 30 % above the top, which puts the centre of
        // the text at 20 % of the height: at 40 the box starts at -12 and the text is centred at
        // 8.
        g.drawFittedText (valueText, { 0, KSLayout::roundHalfEven (h * -30.0f / 100.0f), w, getHeight() }, juce::Justification::centred, 1, 0.0f);
    }
}

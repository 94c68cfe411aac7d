/*
 * Paints flat text and drawable buttons from the look's public fields, which are read afresh at
 * each paint. Both kinds share one background routine that works from back to front: fill or tab,
 * then bars, then separator, so later parts cover earlier ones. Text buttons add their caption in
 * a separate call, coloured by the same pressed-or-on rule as the fill.
 */
#include "KSPlainButtonLAF.h"

#include "KSFonts.h"

KSPlainButtonLAF::KSPlainButtonLAF() = default;
KSPlainButtonLAF::~KSPlainButtonLAF() = default;

void KSPlainButtonLAF::drawBackground (juce::Graphics& g, const juce::Button& button, bool isDown) const
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto toggledOn = button.getToggleState();
    const auto fill = isDown || toggledOn ? backgroundOnColour : backgroundOffColour;

    if (tabShape)
    {
        // Fills the whole button first, so this colour shows in the tab's cut corners and side
        // margins.
        g.setColour (KSColours::sequencerBackground);
        g.fillRect (0.0f, 0.0f, w, h);

        // Margins are shares of the width: a button 200 wide leaves 1 at the left and 0.6 at the
        // right.
        const auto left = 0.5f * w / 100.0f, right = 0.3f * w / 100.0f;
        const auto corner = 11.0f * h / 100.0f;
        juce::Path tab;
        tab.addRoundedRectangle (left, 0.0f, w - left - right, h, corner, corner, roundTopLeft, roundTopRight, false, false);
        g.setColour (fill);
        g.fillPath (tab);
    }
    else
    {
        g.setColour (fill);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, cornerRadius.of (w, h));
    }

    // The bars follow the toggle state only; a press does not show them.
    if (topBarWhenOn && toggledOn)
    {
        g.setColour (barColour);
        g.fillRect (0.0f, 0.0f, w, juce::jmax (h * barThicknessPercent / 100.0f, 0.0f));
    }
    if (bottomBarWhenOn && toggledOn)
    {
        // Capped at the height so the bar cannot start above the button; 3 percent of 40 is 1.2,
        // drawn from y = 38.8.
        const auto t = juce::jmin (h * barThicknessPercent / 100.0f, h);
        g.setColour (barColour);
        g.fillRect (0.0f, h - t, w, t);
    }

    if (separatorWidthPercent > 0.0f)
    {
        const auto s = juce::jmin (w * separatorWidthPercent / 100.0f, w);
        g.setColour (separatorColour);
        g.fillRect (w - s, 0.0f, s, h);
    }
}

juce::Colour KSPlainButtonLAF::getTextColour (const juce::Button& button, bool isDown) const
{
    return isDown || button.getToggleState() ? textOnColour : textOffColour;
}

void KSPlainButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool,
                                             bool shouldDrawButtonAsDown)
{
    drawBackground (g, button, shouldDrawButtonAsDown);
}

juce::Font KSPlainButtonLAF::getTextButtonFont (juce::TextButton& button, int)
{
    // The height comes from the button, not from the unnamed argument: 36 percent of 50 gives 18.
    return KSFonts::nexaBold ((float) button.getHeight() * (float) fontHeightPercent / 100.0f, 0.1f);
}

void KSPlainButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (getTextColour (button, shouldDrawButtonAsDown));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
}

void KSPlainButtonLAF::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool shouldDrawButtonAsDown)
{
    drawBackground (g, button, shouldDrawButtonAsDown);
}

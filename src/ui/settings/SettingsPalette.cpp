/*
 * Draws the settings page's text in one bold face: free-standing labels in a colour the caller
 * gives, and combo-box menu rows whose colours follow their state.
 */
#include "ui/settings/SettingsPalette.h"

#include "ui/look/KSFonts.h"

void KSSettingsPalette::drawLabel (juce::Graphics& g, const juce::String& labelText, juce::Rectangle<int> area, float fontHeight,
                                   juce::Colour colour, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (KSFonts::nexaBold (fontHeight, 0.1f));
    g.drawFittedText (labelText, area, justification, 1, 1.0f);
}

void KSSettingsPalette::drawMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isActive, bool isHighlighted,
                                      bool isTicked, const juce::String& itemText, float fontPercent)
{
    const auto r = reducedItemArea (area);

    if (isActive && isHighlighted)
    {
        g.setColour (highlightedRow);
        g.fillRect (r);
    }

    g.setColour (isTicked ? current : KSSettingsPalette::text);
    g.setFont (KSFonts::nexaBold ((float) area.getHeight() * fontPercent / 100.0f, 0.1f));

    // An item 60 pixels wide after the reduction gets a margin of 3; from 100 pixels on it stays
    // at 5.
    const auto m = juce::jmin (5.0f, r.getWidth() * 5.0f / 100.0f);
    const auto textArea = juce::Rectangle<float> (r.getX() + m, r.getY(), juce::jmax (0.0f, r.getWidth() - 2.0f * m), r.getHeight());
    // A minimum scale of 0 means JUCE's default limit, so a long item may be squeezed, unlike a
    // label.
    g.drawFittedText (itemText, textArea.toNearestInt(), juce::Justification::centred, 1, 0.0f);
}

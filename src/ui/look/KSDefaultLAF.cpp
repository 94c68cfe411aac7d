/*
 * Paints pill buttons, text editor backgrounds, tooltips and title bars, with shapes scaled from
 * the height of what is drawn. A tooltip takes two steps: getTooltipBounds measures the text and
 * places the box, then drawTooltip lays the text out again and paints it. Both use
 * layoutTooltipText, so a change of font or line width there alters measuring and painting
 * together.
 */
#include "KSDefaultLAF.h"

#include "KSFonts.h"
#include "KSLook.h"

// Points into this same object, so the default record lives exactly as long as the look.
KSDefaultLAF::KSDefaultLAF()
    : fontMetrics (&defaultFontMetrics)
{
}

KSDefaultLAF::KSDefaultLAF (KSFontMetrics& metrics)
    : fontMetrics (&metrics)
{
}

KSDefaultLAF::~KSDefaultLAF() = default;

void KSDefaultLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool, bool shouldDrawButtonAsDown)
{
    const auto bounds = button.getLocalBounds().toFloat();
    g.setColour (shouldDrawButtonAsDown ? KSColours::controlDown : KSColours::controlBackground);
    g.fillRoundedRectangle (bounds, bounds.getHeight() * 50.0f / 100.0f);
}

juce::Font KSDefaultLAF::getTextButtonFont (juce::TextButton& button, int)
{
    // Ignores the height passed in; a button 30 pixels high gets a 12.9 font.
    return KSFonts::extrabold ((float) button.getHeight() * 43.0f / 100.0f, 0.1f);
}

void KSDefaultLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (shouldDrawButtonAsDown || button.getToggleState() ? KSColours::whiteText : KSColours::controlInactive);
    // The jmax calls keep the area from going negative on buttons under 4 pixels wide or high.
    const juce::Rectangle<int> area (2, 2, juce::jmax (0, button.getWidth() - 4), juce::jmax (0, button.getHeight() - 4));
    g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 1, 0.8f);
}

void KSDefaultLAF::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, (float) height * 0.5f);
}

juce::TextLayout KSDefaultLAF::layoutTooltipText (const juce::String& text, juce::Colour colour)
{
    juce::AttributedString string;
    string.setJustification (juce::Justification::centred);
    string.setWordWrap (juce::AttributedString::byWord);
    string.append (text, KSFonts::nexaBold (12.0f, 0.1f), colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (string, maxTooltipLineWidth);
    return layout;
}

juce::Rectangle<int> KSDefaultLAF::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                     juce::Rectangle<int> parentArea)
{
    // The colour does not affect the size; only the layout's width and height are used here.
    const auto layout = layoutTooltipText (tipText, KSColours::tooltipText);
    const auto w = (int) (layout.getWidth() + 20.0f);
    const auto h = (int) (layout.getHeight() + 20.0f);

    // Each axis picks its side on its own. With a parent area from 0 to 1000 and a box 200 wide, a
    // mouse at x 700 puts the box at 488, and one at 300 puts it at 324.
    const auto x = screenPos.x > parentArea.getX() + parentArea.getWidth() / 2 ? screenPos.x - (w + 12) : screenPos.x + 24;
    const auto y = screenPos.y > parentArea.getY() + parentArea.getHeight() / 2 ? screenPos.y - (h + 6) : screenPos.y + 6;

    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void KSDefaultLAF::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> bounds (0.0f, 0.0f, (float) width, (float) height);
    g.setColour (KSColours::tooltipBackground);
    g.fillRoundedRectangle (bounds, 0.2f * (float) height);
    // The centred justification splits the 20 extra pixels from getTooltipBounds into about 10 on
    // each side.
    layoutTooltipText (text, KSColours::tooltipText).draw (g, bounds);
}

void KSDefaultLAF::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                               int, int, const juce::Image*, bool)
{
    // The title space, icon and left-alignment flag are ignored: the title is always centred
    // over the whole bar.
    if (w == 0 || h == 0)
        return;

    g.setColour (KSColours::editorBackground);
    g.fillRect (0, 0, w, h);
    g.setFont (KSFonts::nexaBold ((float) h * 0.7f, 0.1f));
    g.setColour (window.isActiveWindow() ? KSColours::controlPanelGreyText : KSColours::greyText);
    // The minimum scale of 1.0 rules out squeezing, so a title too wide for the bar is shortened
    // instead.
    g.drawFittedText (window.getName(), 0, 0, w, h, juce::Justification::centred, 1, 1.0f);
}

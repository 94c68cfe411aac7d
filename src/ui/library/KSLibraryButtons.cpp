/*
 * Paints two buttons of the library page entirely from their current bounds, so they scale with
 * the page and keep no layout of their own. Each paint pass picks its colours from the pressed
 * state, and RiffLaneButton also from the toggle state, then fills the box and draws a label or a
 * drawable on top. The darker shade of a box that is on comes from KSLibraryColours::scaled, so
 * there is no second colour constant to maintain.
 */
#include "KSLibraryButtons.h"

#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

juce::Colour KSLibraryColours::scaled (juce::Colour colour, float factor)
{
    // The cast cuts the fraction off: 100 at a factor of 5/7 gives 71.4 and becomes 71. The factor
    // has to keep each product within 0 to 255, since a larger value does not fit the byte.
    const auto part = [factor] (juce::uint8 v) { return static_cast<juce::uint8> (static_cast<float> (v) * factor); };
    return juce::Colour (part (colour.getRed()), part (colour.getGreen()), part (colour.getBlue()), colour.getAlpha());
}

//==============================================================================
RiffLaneButton::RiffLaneButton() : juce::Button ({}) {}

void RiffLaneButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto h = bounds.getHeight();
    const bool on = down || getToggleState();

    auto background = KSColours::sequencerModeControlBackground;

    if (on)
        background = KSLibraryColours::scaled (background, 5.0f / 7.0f);

    const auto corner = h * 10.0f / 100.0f;
    juce::Path shape;
    shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), corner, corner,
                               position == 0, position == 4, position == 0, position == 4);
    g.setColour (background);
    g.fillPath (shape);

    // A text takes precedence: when it is set, the images are not looked at.
    if (text.isNotEmpty())
    {
        g.setColour (down ? onColour : (getToggleState() ? onColour : offColour));
        g.setFont (KSFonts::nexaBold (h * 50.0f / 100.0f, 0.1f));
        g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 1, 1.0f);
        return;
    }

    // Both images must be set, even though a single paint draws only one of them.
    if (offImage == nullptr || onImage == nullptr)
        return;

    // A button 100 wide and 40 high with a margin of 20 percent gets an inset of 8 and an image
    // area of 84 by 24. A margin above 50 percent would turn the height negative, which jmax holds
    // at 0.
    const auto inset = h * static_cast<float> (imageMarginPercent) / 100.0f;
    const auto area = juce::Rectangle<float> (bounds.getX() + inset, bounds.getY() + inset,
                                              juce::jmax (0.0f, bounds.getWidth() - 2.0f * inset),
                                              juce::jmax (0.0f, h - 2.0f * inset));
    (on ? onImage : offImage)->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}

//==============================================================================
RemixAllButton::RemixAllButton() : juce::Button ({}) {}

void RemixAllButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    g.setColour (KSColours::editorBackground);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h * 10.0f / 100.0f);

    const auto tw = juce::roundToInt (juce::jmin (w, w * 65.0f / 100.0f));
    g.setColour (down ? KSColours::whiteText : KSColours::greyTextGenres);
    g.setFont (KSFonts::nexaBold (h * 30.0f / 100.0f, 0.1f));
    g.drawFittedText ("Remix All", 0, 0, tw, getHeight(), juce::Justification::centred, 1, 1.0f);

    // At 200 by 40 the label takes 130, the inset is 2, and the dice box is 66 wide and 36 high.
    const auto inset = h * 5.0f / 100.0f;
    const auto box = juce::Rectangle<float> (static_cast<float> (tw) + inset, inset,
                                             juce::jmax (0.0f, w - static_cast<float> (tw) - 2.0f * inset),
                                             juce::jmax (0.0f, h - 2.0f * inset));
    auto boxColour = KSColours::controlPanelTop;

    if (down)
        boxColour = KSLibraryColours::scaled (boxColour, 0.8333333f);

    g.setColour (boxColour);
    g.fillRoundedRectangle (box, box.getHeight() * 5.0f / 100.0f);

    const auto iconInset = box.getHeight() * 30.0f / 100.0f;
    KSImages::images().at ("diceInactive")->drawWithin (g, box.reduced (iconInset), juce::RectanglePlacement::centred, 1.0f);
}

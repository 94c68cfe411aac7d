/*
 * Paints three kinds of piano-roll buttons: side buttons, round buttons and image-only toggles.
 * JUCE calls the draw methods on repaint, and they work from the button's state and, for side
 * buttons, its component id. Text that needs exact centring passes through the ink helpers, which
 * measure glyph outlines. Images follow one path: the button's own image child is hidden, then a
 * recoloured copy is drawn in its place.
 */
#include "ui/pianoroll/KSPianoRollLooks.h"

#include "ui/look/KSDrawableButton.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"

#include <algorithm>

namespace
{
    // The match is exact and case-sensitive. A side button whose id is in none of the lists gets
    // the default drawing: a plain rounded fill, standard text and an outline when on.
    bool isOneOf (const juce::String& id, std::initializer_list<const char*> ids)
    {
        for (auto* candidate : ids)
            if (id == candidate)
                return true;

        return false;
    }

    // pitchRangeLock has a branch of its own below but is absent here, so its text goes through
    // the standard JUCE drawing.
    bool hasInkCentredText (const juce::String& id)
    {
        return isOneOf (id, { "scaleFold", "scaleFit", "autoSelectRiff", "noteDurationLink", "noteLockMode", "noteLockReset" });
    }

    // drawButtonBackground and drawButtonText both ask this, so fill and text switch to their on
    // colours together during a press.
    bool showsOnWhilePressed (const juce::String& id)
    {
        return isOneOf (id, { "scaleFit", "noteLockReset" });
    }

    // The greys in which the embedded icons are drawn.
    constexpr std::initializer_list<juce::uint32> iconGreys { 0xff9397b7U, 0xff9398b7U, 0xff8388a9U };
}

//==============================================================================
KSPianoRollLookHelpers::InkText KSPianoRollLookHelpers::layOutInk (const juce::Font& font, const juce::String& text)
{
    InkText result;
    // With the baseline starting at the origin, the glyphs and their ink bounds share one
    // coordinate system, so a single translation moves both.
    result.glyphs.addLineOfText (font, text, 0.0f, 0.0f);

    // JUCE 7 measures glyphs by the font's ascent and descent; the outlines give the ink.
    juce::Path outlines;
    result.glyphs.createPath (outlines);
    result.ink = outlines.getBounds();
    return result;
}

void KSPianoRollLookHelpers::drawCentredByInk (juce::Graphics& g, const juce::Font& font, const juce::String& text, juce::Point<float> centre)
{
    const auto laidOut = layOutInk (font, text);
    // Ink spanning x 1 to 21 and y -10 to 0 has its centre at (11, -5); to bring that to (40, 15)
    // the glyphs shift by (29, 20).
    const auto shift = centre - laidOut.ink.getCentre();
    laidOut.glyphs.draw (g, juce::AffineTransform::translation (shift));
}

void KSPianoRollLookHelpers::hideImageChild (juce::DrawableButton& button)
{
    // The framework shows the button's current drawable as a child, which would draw the
    // untinted original over the tinted copy; it is made visible again on every state
    // change, so it is hidden each time the look draws.
    if (auto* image = button.getCurrentImage())
        if (image->isVisible())
            image->setVisible (false);
}

void KSPianoRollLookHelpers::drawTinted (juce::Graphics& g, const juce::Drawable& image, std::initializer_list<juce::uint32> colours,
                                         juce::Colour replacement, juce::Rectangle<float> area)
{
    // Recolouring alters the drawable itself. Working on a copy keeps the button's original in its
    // source colours, which the next repaint has to find again, perhaps with another replacement.
    auto copy = image.createCopy();

    if (copy == nullptr)
        return;

    // The button fits its own image child with a transform, which the copy takes over; the
    // copy is fitted into the area afresh.
    copy->setTransform ({});

    for (auto colour : colours)
        copy->replaceColour (juce::Colour (colour), replacement);

    copy->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}

//==============================================================================
void SideButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool, bool down)
{
    const auto id = button.getComponentID();
    const auto on = button.getToggleState();
    const auto w = static_cast<float> (button.getWidth());
    const auto h = static_cast<float> (button.getHeight());

    // For a TextButton, JUCE has already chosen this colour by toggle state, so the branches below
    // only handle the exceptions.
    auto fill = backgroundColour;

    if (on && id == "pitchRangeLock")
        fill = pitchRangeLockOn;
    else if (down && showsOnWhilePressed (id))
        fill = button.findColour (juce::TextButton::buttonOnColourId);

    g.setColour (fill);

    if (id == "noteLockMode" || id == "noteLockReset")
    {
        const auto left = id == "noteLockMode";
        juce::Path pill;
        pill.addRoundedRectangle (0.0f, 0.0f, w, h, 3.0f, 3.0f, left, ! left, left, ! left);
        g.fillPath (pill);

        if (! left)
        {
            g.setColour (lockPillDivider);
            // The divider is 2.5 % of the height but at least one pixel: a height of 120 gives 3,
            // while 16 would round to 0 and is raised to 1.
            g.fillRect (0.0f, 0.0f, static_cast<float> (std::max (1, juce::roundToInt (0.025f * h))), h);
        }
    }
    else
    {
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    }

    if (on && ! isOneOf (id, { "pitchRangeLock", "scaleFold", "scaleFit", "autoSelectRiff", "noteDurationLink", "noteLockMode", "noteLockReset" }))
    {
        // The cast selects the overload that takes alpha as 0 to 255; 0x4c is 76, about 30 %.
        g.setColour (KSColours::whiteText.withAlpha (static_cast<juce::uint8> (0x4c)));
        // A stroke 2 wide is centred on its path, so the inset of 1 keeps the whole outline inside
        // the button.
        g.drawRoundedRectangle (1.0f, 1.0f, std::max (0.0f, w - 2.0f), std::max (0.0f, h - 2.0f), 3.0f, 2.0f);
    }
}

juce::Font SideButtonLAF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return KSFonts::nexaBold (0.35f * static_cast<float> (buttonHeight), 0.1f);
}

void SideButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool over, bool down)
{
    const auto id = button.getComponentID();

    if (! hasInkCentredText (id))
    {
        juce::LookAndFeel_V4::drawButtonText (g, button, over, down);
        return;
    }

    const auto useOn = button.getToggleState() || (down && showsOnWhilePressed (id));
    g.setColour (button.findColour (useOn ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
    KSPianoRollLookHelpers::drawCentredByInk (g, getTextButtonFont (button, button.getHeight()), button.getButtonText(),
                                              { static_cast<float> (button.getWidth()) / 2.0f, static_cast<float> (button.getHeight()) / 2.0f });
}

juce::Rectangle<float> SideButtonLAF::getImageArea (const juce::DrawableButton& button)
{
    const auto w = static_cast<float> (button.getWidth());
    const auto h = static_cast<float> (button.getHeight());

    if (auto* ks = dynamic_cast<const KSDrawableButton*> (&button))
    {
        // The margin is a percentage of the height on all four sides: at 20 %, a 50 x 30 button
        // gives e = 6 and an area of 38 x 18. From 50 % up the area's height is zero.
        const auto e = h * static_cast<float> (ks->imageMarginPercent) / 100.0f;
        return { e, e, std::max (0.0f, w - 2.0f * e), std::max (0.0f, h - 2.0f * e) };
    }

    return { 0.0f, 0.0f, w, h };
}

void SideButtonLAF::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool over, bool down)
{
    KSPianoRollLookHelpers::hideImageChild (button);
    // The same background colour is passed whether the button is on or off; the on state shows in
    // the image tint and in whatever drawButtonBackground adds for the id.
    drawButtonBackground (g, button, button.findColour (juce::DrawableButton::backgroundColourId), over, down);

    if (auto* image = button.getCurrentImage())
        KSPianoRollLookHelpers::drawTinted (g, *image, iconGreys,
                                            button.getToggleState() || down ? KSColours::controlPanelGreyText : KSColours::pianoRollInactiveText,
                                            getImageArea (button));
}

//==============================================================================
void RoundButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool over, bool down)
{
    const auto w = static_cast<float> (button.getWidth());
    const auto h = static_cast<float> (button.getHeight());
    const auto side = std::min (w, h);

    auto colour = backgroundColour;

    if (down || over)
    {
        // Press takes precedence over hover. The cast drops the fraction, so a channel of 200
        // becomes 181 under the mouse and 153 when pressed; alpha stays as it was.
        const auto factor = down ? 1.0f / 1.3f : 1.0f / 1.1f;
        const auto scaled = [factor] (juce::uint8 c) { return static_cast<juce::uint8> (static_cast<float> (c) * factor); };
        colour = juce::Colour (scaled (colour.getRed()), scaled (colour.getGreen()), scaled (colour.getBlue()), colour.getAlpha());
    }

    g.setColour (colour);
    // A 40 x 30 button gets a circle 30 across, starting at x = 5.
    g.fillEllipse ((w - side) / 2.0f, (h - side) / 2.0f, side, side);
}

juce::Font RoundButtonLAF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return KSFonts::nexaBold (0.5f * static_cast<float> (buttonHeight), 0.1f);
}

void RoundButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto w = static_cast<float> (button.getWidth());
    const auto h = static_cast<float> (button.getHeight());
    const auto side = std::min (w, h);

    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
    KSPianoRollLookHelpers::drawCentredByInk (g, getTextButtonFont (button, button.getHeight()), button.getButtonText(),
                                              { (w - side) / 2.0f + side / 2.0f, (h - side) / 2.0f + side / 2.0f });
}

//==============================================================================
InfinityButtonLAF::InfinityButtonLAF (juce::Colour onColour, juce::Colour offColour)
    : on (onColour), off (offColour)
{
}

void InfinityButtonLAF::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool down)
{
    auto* image = button.getCurrentImage();

    // This look paints no background, so a button without an image stays blank.
    if (image == nullptr)
        return;

    KSPianoRollLookHelpers::hideImageChild (button);

    // Two blues join the three greys here, so artwork drawn in either set ends up in the single
    // state colour.
    KSPianoRollLookHelpers::drawTinted (g, *image, { 0xff62d9ffU, 0xff59edfdU, 0xff9397b7U, 0xff9398b7U, 0xff8388a9U },
                                        down || button.getToggleState() ? on : off, button.getLocalBounds().toFloat());
}

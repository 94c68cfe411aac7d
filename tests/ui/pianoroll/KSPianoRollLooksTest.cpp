/*
 * These tests paint buttons with the side, round and infinity looks into images and check single
 * pixels, ink bounds and alpha. The side look chooses its drawing by component id, toggle state
 * and pressed state, so most cases differ only in those. Background colours are either plain known
 * greys, to make a fill recognisable, or transparent, so that only text or icon leaves ink. A look
 * must outlive its use by a button, so each button drops its look before either goes away. The
 * final test collects samples of the three looks on one contact sheet.
 */
#include "PianoRollControlsTestSupport.h"

#include "ui/look/KSDrawableButton.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"
#include "ui/pianoroll/KSPianoRollControls.h"
#include "ui/pianoroll/KSPianoRollLooks.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

// The side, round and infinity button looks of the piano-roll panel.

namespace
{
    /** A square in one of the icon greys, as the embedded icons are drawn. */
    std::unique_ptr<juce::Drawable> greySquare (juce::uint32 colour = 0xff9397b7U)
    {
        // A solid square has no holes, so its centre pixel shows the tint and its painted bounds
        // show exactly where the image was placed.
        auto square = std::make_unique<juce::DrawableRectangle>();
        square->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f)));
        square->setFill (juce::Colour (colour));
        return square;
    }

    // Finds the smallest rectangle around the pixels close to the colour, leaving out those at
    // half alpha or less, such as faint anti-aliased edges. The maxima start at -1, so no match
    // gives an empty rectangle. Both ends are inclusive, hence the + 1: columns 10 to 29 give a
    // width of 20 and a right edge of 30.
    juce::Rectangle<int> boundsOf (const juce::Image& image, juce::Colour colour, int tolerance = 60)
    {
        int minX = image.getWidth(), minY = image.getHeight(), maxX = -1, maxY = -1;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (kstest::near (kstest::pixel (image, x, y), colour, tolerance) && image.getPixelAt (x, y).getAlpha() > 0x80)
                {
                    minX = std::min (minX, x);
                    minY = std::min (minY, y);
                    maxX = std::max (maxX, x);
                    maxY = std::max (maxY, y);
                }

        return maxX < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (minX, minY, maxX - minX + 1, maxY - minY + 1);
    }

    // A text button already wired to its own side look, with distinct colours for off and on so
    // that a pixel tells which one was used. Tests vary only the id, size and state.
    struct SideButton
    {
        SideButton (const juce::String& id, int w = 60, int h = 20)
        {
            button.setComponentID (id);
            button.setLookAndFeel (&look);
            button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff202020U));
            button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff404040U));
            button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
            button.setColour (juce::TextButton::textColourOnId, juce::Colours::yellow);
            button.setBounds (0, 0, w, h);
        }

        // Detaches the look before the members are destroyed, as JUCE expects no component to be
        // using a look when it is deleted.
        ~SideButton()  { button.setLookAndFeel (nullptr); }

        SideButtonLAF look;
        juce::TextButton button;
    };
}

//==============================================================================
TEST (SideButtonLAF, thePitchLockFillsPurpleWithoutOutlineAndOtherButtonsOnGetTheOutline)
{
    // At the default 60 x 20, row 10 is the middle row and the low columns lie left of the centred
    // text; this button has no text at all.
    SideButton lock ("pitchRangeLock");
    lock.button.setToggleState (true, juce::dontSendNotification);
    auto image = rolltest::paint (lock.button);
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 3, 10), SideButtonLAF::pitchRangeLockOn, 0));
    // Column 1 is where the outline of other buttons shows, so an exact match here means that none
    // was drawn.
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 1, 10), SideButtonLAF::pitchRangeLockOn, 0));

    // An id outside the special ones, to get the ordinary treatment with an outline when on.
    SideButton dice ("dice");
    dice.button.setToggleState (true, juce::dontSendNotification);
    image = rolltest::paint (dice.button);
    // A button that is on is given its on colour as background.
    const auto outline = juce::Colour (0xff404040U).overlaidWith (KSColours::whiteText.withAlpha (static_cast<juce::uint8> (0x4c)));
    // The expected edge is the on colour with whiteText over it at alpha 0x4c, 76 of 255 or about
    // 30 %. Column 5 is already past the outline and shows the plain on colour.
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 1, 10), outline, 6));
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 5, 10), juce::Colour (0xff404040U), 2));

    // The named ids never get the outline.
    for (const auto* id : { "scaleFold", "scaleFit", "autoSelectRiff", "noteDurationLink", "noteLockMode", "noteLockReset" })
    {
        SideButton named (id);
        named.button.setToggleState (true, juce::dontSendNotification);
        image = rolltest::paint (named.button);
        // The same column that held the outline for "dice" must now hold the bare fill. The id is
        // added to the message because the loop hides which button failed.
        EXPECT_TRUE (kstest::near (kstest::pixel (image, 1, 10), juce::Colour (0xff404040U), 2)) << id;
    }

    // "scaleFit" shows its on colour while pressed.
    SideButton fit ("scaleFit");
    // The toggle stays off and only the pressed state is set, so the on colour can come only from
    // the press.
    fit.button.setState (juce::Button::buttonDown);
    image = rolltest::paint (fit.button);
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 30, 2), juce::Colour (0xff404040U), 2));
}

TEST (SideButtonLAF, theLockModeAndResetButtonsFormOnePillWithADivider)
{
    SideButton mode ("noteLockMode", 40, 20);
    SideButton reset ("noteLockReset", 40, 20);
    // Each half is painted into its own image, so the corner pixels are read in that button's own
    // coordinates, from 0 to 39 and 0 to 19.
    const auto left = rolltest::paint (mode.button);
    const auto right = rolltest::paint (reset.button);

    // The fill is opaque, so a corner pixel below full alpha has been cut by the rounding. The
    // inner corner at x = 39 must stay nearly solid, or a notch would show where the halves meet.
    EXPECT_LT (left.getPixelAt (0, 0).getAlpha(), 0xff);
    EXPECT_GE (left.getPixelAt (39, 0).getAlpha(), 0xf0);
    EXPECT_LT (right.getPixelAt (39, 19).getAlpha(), 0xff);
    // The divider belongs to the reset half and takes its first column right up to the top corner;
    // column 1 must already differ, which makes it 1 px wide.
    EXPECT_TRUE (kstest::near (kstest::pixel (right, 0, 0), SideButtonLAF::lockPillDivider, 0));
    EXPECT_FALSE (kstest::near (kstest::pixel (right, 1, 10), SideButtonLAF::lockPillDivider, 2));
}

TEST (SideButtonLAF, centresTheInkOfNamedButtonsTextsWithinAPixel)
{
    // The texts differ in shape on purpose: "g" reaches below the baseline and "+" is shorter than
    // a capital, so centring by font height alone would tend to move their ink off the middle.
    for (const auto* text : { "FOLD", "FIT", "+", "g" })
    {
        SideButton fold ("scaleFold", 80, 30);
        fold.button.setButtonText (text);
        // With a transparent background the painted bounds cover the glyphs alone.
        fold.button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        const auto ink = kstest::paintedBounds (rolltest::paint (fold.button));
        // Converted to float first, because an integer rectangle would round its centre: columns
        // 35 to 45 have their centre at 40.5. The targets are half of 80 and half of 30.
        EXPECT_NEAR (ink.toFloat().getCentreX(), 40.0f, 1.0f) << text;
        EXPECT_NEAR (ink.toFloat().getCentreY(), 15.0f, 1.0f) << text;
    }
}

TEST (SideButtonLAF, insetsAKSDrawableButtonsImageByItsMarginAndTintsTheIconGreys)
{
    KSDrawableButton button ("dice", juce::DrawableButton::ImageFitted);
    button.imageMarginPercent = 33;
    button.setBounds (0, 0, 30, 30);
    const auto area = SideButtonLAF::getImageArea (button);
    // 33 % of 30 px is 9.9 px on each side, which leaves 30 - 19.8 = 10.2 px for the image.
    EXPECT_FLOAT_EQ (area.getX(), 9.9f);
    EXPECT_FLOAT_EQ (area.getWidth(), 30.0f - 19.8f);

    juce::DrawableButton plain ("plain", juce::DrawableButton::ImageFitted);
    plain.setBounds (0, 0, 30, 30);
    // A plain DrawableButton has no margin setting, so its image area is the full bounds.
    EXPECT_EQ (SideButtonLAF::getImageArea (plain), juce::Rectangle<float> (0.0f, 0.0f, 30.0f, 30.0f));

    SideButtonLAF look;
    // A different grey from the helper's default, so more than one of the icon greys is seen to be
    // tinted.
    const auto icon = greySquare (0xff8388a9U);
    button.setImages (icon.get());
    // The look is declared after the button and is destroyed first, so it must be removed from the
    // button before the test ends.
    button.setLookAndFeel (&look);
    button.setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);

    auto image = rolltest::paint (button);
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 15, 15), KSColours::pianoRollInactiveText, 2));
    EXPECT_EQ (kstest::paintedBounds (image), juce::Rectangle<int> (9, 9, 12, 12));   // 9.9 to 20.1, edges anti-aliased
    // Column 5 lies in the margin left of 9.9, and the background is transparent, so nothing may
    // be painted there.
    EXPECT_EQ (image.getPixelAt (5, 15).getAlpha(), 0);

    // Only the toggle state changes, yet the same image must come out in another colour, so the
    // tint has to be chosen at paint time.
    button.setToggleState (true, juce::dontSendNotification);
    image = rolltest::paint (button);
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 15, 15), KSColours::controlPanelGreyText, 2));
    button.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (RoundButtonLAF, drawsACentredCircleDarkerOnHoverAndPressAndCentresTheTextOnIt)
{
    RoundButtonLAF look;
    RepeatTextButton button ("+");
    button.setLookAndFeel (&look);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff6e6e6eU));
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    // Twice as wide as high, to show that the circle takes its diameter from the shorter side: 20
    // px centred at x = 20 runs from 10 to 30.
    button.setBounds (0, 0, 40, 20);

    auto image = rolltest::paint (button);
    // The narrow tolerance of 4 keeps the white text and the blended edge pixels out of the
    // measured circle.
    const auto circle = boundsOf (image, juce::Colour (0xff6e6e6eU), 4);
    EXPECT_NEAR (circle.getX(), 10, 1);
    EXPECT_NEAR (circle.getRight(), 30, 1);
    EXPECT_NEAR (circle.getHeight(), 20, 2);   // the top and bottom rows are anti-aliased
    // The text is found by its own colour, so its centre is measured separately from the circle's,
    // against the button's middle at (20, 10).
    const auto text = boundsOf (image, juce::Colours::white, 30).toFloat();
    EXPECT_NEAR (text.getCentreX(), 20.0f, 1.0f);
    EXPECT_NEAR (text.getCentreY(), 10.0f, 1.0f);

    // 0x6e = 110: / 1.1 -> 100, / 1.3 -> 84.
    button.setState (juce::Button::buttonOver);
    image = rolltest::paint (button);
    // x = 14 is inside the circle, 4 px from its left edge, and left of the "+", so it shows the
    // plain fill. 100 is 0x64.
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 14, 10), juce::Colour (0xff646464U), 0));
    button.setState (juce::Button::buttonDown);
    image = rolltest::paint (button);
    // 110 / 1.3 is 84.6, cut down to 84 or 0x54; with a tolerance of 0, rounding up to 85 would
    // fail.
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 14, 10), juce::Colour (0xff545454U), 0));
    button.setState (juce::Button::buttonNormal);
    button.setLookAndFeel (nullptr);
}

TEST (InfinityButtonLAF, tintsTheImageByStateAndDrawsNothingWithoutOne)
{
    // The first colour is used when the button is on and the second when it is off, as the two
    // pixel checks below show.
    InfinityButtonLAF look (KSColours::activeAccent, KSColours::pianoRollInactiveText);
    juce::DrawableButton button ("inf", juce::DrawableButton::ImageFitted);
    button.setLookAndFeel (&look);
    button.setBounds (0, 0, 30, 30);
    // The button has no image yet, and the look must cope with that by leaving every pixel
    // unpainted.
    EXPECT_EQ (kstest::countPainted (rolltest::paint (button)), 0);

    // A bright blue instead of a grey, so this look is seen to tint an image that is not in the
    // icon greys.
    const auto icon = greySquare (0xff62d9ffU);
    button.setImages (icon.get());
    auto image = rolltest::paint (button);
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 15, 15), KSColours::pianoRollInactiveText, 2));
    // The 10 x 10 square is scaled up to the full 30 x 30, so unlike the side look with a margin
    // there is no inset.
    EXPECT_EQ (kstest::paintedBounds (image), juce::Rectangle<int> (0, 0, 30, 30));

    button.setToggleState (true, juce::dontSendNotification);
    image = rolltest::paint (button);
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 15, 15), KSColours::activeAccent, 2));
    button.setLookAndFeel (nullptr);
}

//==============================================================================
TEST (PianoRollLooksContactSheet, writesTheSideRoundAndInfinityLooks)
{
    // Created before KSImages::images() is read below and kept until the test ends.
    kstest::ScopedImageStore store;
    kstest::ContactSheet sheet ("PianoRollLooks");
    SideButtonLAF side;
    RoundButtonLAF round;
    InfinityButtonLAF pitchInfinity (KSColours::activeAccent, KSColours::pianoRollInactiveText);
    InfinityButtonLAF bendInfinity (KSColours::bendControlTitle, KSColours::pianoRollInactiveText);

    // Builds, adds and discards one side-look button per call. The button is local, so the sheet
    // has to take what it needs during add, and the look is cleared straight afterwards.
    const auto addText = [&] (const juce::String& caption, const juce::String& id, const juce::String& text, bool on, int w, int h)
    {
        juce::TextButton b (text);
        b.setComponentID (id);
        b.setLookAndFeel (&side);
        b.setColour (juce::TextButton::buttonColourId, KSSequencerPanelColours::thirdRowButtonBackground);
        b.setColour (juce::TextButton::buttonOnColourId, KSColours::controlPanelModeSelectorBackground);
        b.setColour (juce::TextButton::textColourOffId, KSColours::pianoRollInactiveText);
        b.setColour (juce::TextButton::textColourOnId, KSColours::activeAccent);
        b.setToggleState (on, juce::dontSendNotification);
        b.setBounds (0, 0, w, h);
        sheet.add (caption, b);
        b.setLookAndFeel (nullptr);
    };

    addText ("pitchRangeLock on", "pitchRangeLock", "LOCK", true, 70, 24);
    addText ("scaleFold on", "scaleFold", "FOLD", true, 70, 24);
    addText ("scaleFit off", "scaleFit", "FIT", false, 70, 24);
    addText ("noteLockMode", "noteLockMode", "LOCK MODE", true, 80, 24);
    addText ("noteLockReset", "noteLockReset", "RESET", false, 60, 24);
    // This id is not one of the special ones, so the sample shows the outline next to buttons that
    // are on without it.
    addText ("other id on (outline)", "other", "OTHER", true, 70, 24);

    // The lock pill as the panel places it: mode and reset side by side.
    sheet.add ("noteLockMode (on) and noteLockReset side by side", 140, 24, [&] (juce::Graphics& g, int w, int h)
    {
        juce::TextButton mode ("LOCK MODE"), reset ("RESET");
        // Multiplying first keeps the whole-number division exact: 140 x 8 / 14 = 80, leaving 60
        // for the reset button, the same widths as the separate samples above.
        const auto modeWidth = w * 8 / 14;

        for (auto* b : { &mode, &reset })
        {
            // The id is what makes the look draw the left or the right half of the pill.
            b->setComponentID (b == &mode ? "noteLockMode" : "noteLockReset");
            b->setLookAndFeel (&side);
            b->setColour (juce::TextButton::buttonColourId, KSSequencerPanelColours::thirdRowButtonBackground);
            b->setColour (juce::TextButton::buttonOnColourId, KSColours::controlPanelModeSelectorBackground);
            b->setColour (juce::TextButton::textColourOffId, KSColours::pianoRollInactiveText);
            b->setColour (juce::TextButton::textColourOnId, KSColours::activeAccent);
        }

        mode.setToggleState (true, juce::dontSendNotification);
        mode.setBounds (0, 0, modeWidth, h);
        reset.setBounds (modeWidth, 0, w - modeWidth, h);
        mode.paintEntireComponent (g, false);
        // paintEntireComponent draws at the current origin and ignores the component's position in
        // a parent, so the origin is moved 80 px right before the second half is painted.
        g.setOrigin (modeWidth, 0);
        reset.paintEntireComponent (g, false);
        mode.setLookAndFeel (nullptr);
        reset.setLookAndFeel (nullptr);
    });

    KSDrawableButton dice ("dice", juce::DrawableButton::ImageFitted);
    dice.imageMarginPercent = 22;
    dice.setImages (KSImages::images().at ("randomPianoOff").get());
    dice.setLookAndFeel (&side);
    dice.setColour (juce::DrawableButton::backgroundColourId, KSSequencerPanelColours::thirdRowButtonBackground);
    dice.setBounds (0, 0, 40, 30);
    sheet.add ("dice image button", dice);
    dice.setLookAndFeel (nullptr);

    for (const auto* text : { "+", "-" })
    {
        RepeatTextButton zoom (text);
        zoom.setLookAndFeel (&round);
        zoom.setColour (juce::TextButton::buttonColourId, KSColours::headerBackground);
        zoom.setColour (juce::TextButton::textColourOffId, KSColours::pianoRollInactiveText);
        zoom.setBounds (0, 0, 28, 28);
        sheet.add (juce::String ("zoom ") + text, zoom);
        zoom.setLookAndFeel (nullptr);
    }

    for (auto on : { false, true })
    {
        juce::DrawableButton infinity ("inf", juce::DrawableButton::ImageFitted);
        infinity.setImages (KSImages::images().at ("infinityInactive").get());
        // The off pass uses the bend look and the on pass the pitch look, so the sheet gets one
        // sample of each.
        infinity.setLookAndFeel (on ? &pitchInfinity : &bendInfinity);
        infinity.setToggleState (on, juce::dontSendNotification);
        infinity.setBounds (0, 0, 40, 24);
        sheet.add (on ? "pitch infinity on" : "bend infinity off", infinity);
        infinity.setLookAndFeel (nullptr);
    }

    EXPECT_TRUE (sheet.write().existsAsFile());
}

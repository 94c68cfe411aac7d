/*
 * Paints buttons through KSPlainButtonLAF and FullRangeButtonLAF into off-screen images and checks
 * single pixels, pixel counts and painted bounds. The look's settings are plain fields, set
 * directly before painting, while the toggle state comes from the button and the pressed state
 * from the draw call. Sizes are percentages of the button, so the button sizes are picked to make
 * the expected edges fall on whole pixels. The last test attaches the looks to real buttons and
 * writes a contact sheet.
 */
#include "ui/look/FullRangeButtonLAF.h"
#include "ui/look/KSPlainButtonLAF.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

namespace
{
// Three clearly different colours, so a near match tells which part of the look painted a pixel.
const juce::Colour on (0xff3060c0), off (0xff602030), bar (0xff20e040);

// Calls the look's draw methods directly, background first so that the text lands on top. The red
// argument is a colour no test expects: the look must use its own fields instead. Text is left out
// by default so that it cannot disturb the pixel checks.
juce::Image paint (KSPlainButtonLAF& look, juce::TextButton& button, bool down, bool withText = false)
{
    return kstest::paintToImage (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g)
                                 {
                                     look.drawButtonBackground (g, button, juce::Colours::red, false, down);
                                     if (withText)
                                         look.drawButtonText (g, button, false, down);
                                 });
}
} // namespace

TEST (KSPlainButtonLAF, defaultsShowOnlyGreyTextAndTheSeparator)
{
    KSPlainButtonLAF look;
    juce::TextButton button ("ALL");
    button.setSize (100, 30);
    const auto image = paint (look, button, false, true);

    EXPECT_EQ (image.getPixelAt (5, 15).getAlpha(), 0); // transparent background
    // The separator is 2 % of the 100 pixel width, so it fills columns 98 and 99 at the right edge
    // and column 97 stays transparent.
    EXPECT_TRUE (kstest::near (image.getPixelAt (99, 15), KSColours::sequencerBackground));
    EXPECT_TRUE (kstest::near (image.getPixelAt (98, 15), KSColours::sequencerBackground));
    EXPECT_EQ (image.getPixelAt (97, 15).getAlpha(), 0); // 2 % of 100
    EXPECT_GT (kstest::countPixels (image, KSColours::greyText, {}, 6), 0);
    EXPECT_EQ (kstest::countPixels (image, KSColours::whiteText, {}, 6), 0);
}

TEST (KSPlainButtonLAF, aPressCountsAsOnButOnlyTheToggleShowsTheBars)
{
    KSPlainButtonLAF look;
    look.backgroundOnColour = on;
    look.backgroundOffColour = off;
    look.topBarWhenOn = look.bottomBarWhenOn = true;
    look.barColour = bar;
    look.barThicknessPercent = 10.0f;
    // Without the separator, the right edge cannot affect the samples.
    look.separatorWidthPercent = 0.0f;
    look.cornerRadius = { 9, 0.0f }; // no such dimension: square corners
    juce::TextButton button ("X");
    button.setSize (100, 40);

    // Pressed but not toggled: the on colour and the white text appear, while row 1, where a top
    // bar would be, keeps the on colour.
    const auto pressed = paint (look, button, true, true);
    EXPECT_TRUE (kstest::near (pressed.getPixelAt (10, 20), on));
    EXPECT_TRUE (kstest::near (pressed.getPixelAt (10, 1), on)); // no top bar
    EXPECT_TRUE (kstest::near (pressed.getPixelAt (0, 0), on));  // square corner
    EXPECT_GT (kstest::countPixels (pressed, KSColours::whiteText, {}, 6), 0);

    const auto offImage = paint (look, button, false);
    EXPECT_TRUE (kstest::near (offImage.getPixelAt (10, 20), off));

    // The toggle state is read from the button, so this paint needs no press to show the on
    // colour.
    button.setToggleState (true, juce::dontSendNotification);
    const auto toggled = paint (look, button, false);
    // Bars of 10 % of 40 are 4 rows thick, rows 0 to 3 and 36 to 39. Rows 1, 3 and 38 therefore
    // show the bar, and rows 5 and 20 the background.
    EXPECT_TRUE (kstest::near (toggled.getPixelAt (10, 1), bar));
    EXPECT_TRUE (kstest::near (toggled.getPixelAt (10, 3), bar));
    EXPECT_TRUE (kstest::near (toggled.getPixelAt (10, 38), bar));
    EXPECT_TRUE (kstest::near (toggled.getPixelAt (10, 20), on));
    EXPECT_TRUE (kstest::near (toggled.getPixelAt (10, 5), on)); // 10 % of 40 = 4 rows
}

TEST (KSPlainButtonLAF, fontAndCornerFollowTheButtonHeight)
{
    KSPlainButtonLAF look;
    juce::TextButton button;
    button.setSize (80, 25);
    // The font is 36 % of the button's own height, 9 for a height of 25. The 1000 passed as button
    // height must be ignored; it would give 360.
    EXPECT_NEAR (look.getTextButtonFont (button, 1000).getHeight(), 9.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (look.getTextButtonFont (button, 1000).getExtraKerningFactor(), 0.1f);
    // A corner of 2 for a height of 40 is 5 % of the height; 5 % of the width of 80 would be 4.
    EXPECT_FLOAT_EQ (look.cornerRadius.of (juce::Rectangle<int> (0, 0, 80, 40)), 2.0f);
}

TEST (KSPlainButtonLAF, separatorWidthIsClampedToTheButton)
{
    KSPlainButtonLAF look;
    juce::TextButton button;
    button.setSize (100, 20);

    // The default background is transparent, so with no separator the image must stay completely
    // empty.
    look.separatorWidthPercent = 0.0f;
    EXPECT_EQ (kstest::countPainted (paint (look, button, false)), 0);

    // 150 % is treated as the full width, so the separator colour covers 100 x 20 = 2000 pixels.
    look.separatorWidthPercent = 150.0f;
    EXPECT_EQ (kstest::countPixels (paint (look, button, false), KSColours::sequencerBackground), 100 * 20);
}

TEST (KSPlainButtonLAF, tabWithoutRoundingIsAnInsetRectangleOverTheSequencerBackground)
{
    KSPlainButtonLAF look;
    look.tabShape = true;
    look.separatorWidthPercent = 0.0f;
    look.backgroundOffColour = off;
    juce::TextButton button;
    // At a width of 1000 the small insets become whole pixels: 5 columns on the left (0 to 4) and
    // 3 on the right (997 to 999). Each edge is checked from both sides.
    button.setSize (1000, 40);
    const auto image = paint (look, button, false);

    // 0.5 % of 1000 on the left, 0.3 % on the right.
    EXPECT_TRUE (kstest::near (image.getPixelAt (4, 20), KSColours::sequencerBackground));
    EXPECT_TRUE (kstest::near (image.getPixelAt (5, 20), off));
    EXPECT_TRUE (kstest::near (image.getPixelAt (5, 0), off)); // square top corner
    EXPECT_TRUE (kstest::near (image.getPixelAt (996, 20), off));
    EXPECT_TRUE (kstest::near (image.getPixelAt (997, 20), KSColours::sequencerBackground));

    // The same look is painted again after changing one field, so the setting has to be read at
    // drawing time. Only the top-left corner may change.
    look.roundTopLeft = true;
    const auto rounded = paint (look, button, false);
    // The larger tolerance allows for a pixel on the curve being a blend of the tab and the colour
    // behind it.
    EXPECT_TRUE (kstest::near (rounded.getPixelAt (5, 0), KSColours::sequencerBackground, 40)); // rounded top-left
    EXPECT_TRUE (kstest::near (rounded.getPixelAt (996, 0), off));                             // square top-right
    EXPECT_TRUE (kstest::near (rounded.getPixelAt (5, 39), off));                              // square bottom
}

TEST (KSPlainButtonLAF, drawableButtonGetsTheBackgroundOnly)
{
    KSPlainButtonLAF look;
    look.backgroundOffColour = off;
    // No image is given to the button, so the samples come from the background drawing: the off
    // colour, and the separator in column 99.
    juce::DrawableButton button ("icon", juce::DrawableButton::ImageOnButtonBackground);
    button.setSize (100, 40);
    const auto image = kstest::paintToImage (100, 40, [&] (juce::Graphics& g) { look.drawDrawableButton (g, button, false, false); });
    EXPECT_TRUE (kstest::near (image.getPixelAt (20, 20), off));
    EXPECT_TRUE (kstest::near (image.getPixelAt (99, 20), KSColours::sequencerBackground));
}

TEST (FullRangeButtonLAF, aTooLongTextIsShortenedNotCompressed)
{
    KSPlainButtonLAF plain;
    FullRangeButtonLAF fullRange;
    juce::TextButton button ("FULL RANGE VOLUME SHAPE");
    button.setSize (60, 20);

    // The text is drawn on an empty image without a background, so every painted pixel belongs to
    // it and paintedBounds measures the text itself.
    const auto compressed = kstest::paintToImage (60, 20, [&] (juce::Graphics& g) { plain.drawButtonText (g, button, false, false); });
    const auto shortened = kstest::paintToImage (60, 20, [&] (juce::Graphics& g) { fullRange.drawButtonText (g, button, false, false); });
    EXPECT_GT (kstest::countPainted (compressed), 0);
    EXPECT_GT (kstest::countPainted (shortened), 0);
    // Squeezing the whole text and cutting it off leave different painted areas, which is how the
    // test tells the two looks apart.
    EXPECT_NE (kstest::paintedBounds (compressed), kstest::paintedBounds (shortened));

    // A text that fits is drawn at the same place and size by both.
    button.setButtonText ("ON");
    const auto a = kstest::paintToImage (60, 20, [&] (juce::Graphics& g) { plain.drawButtonText (g, button, false, false); });
    const auto b = kstest::paintToImage (60, 20, [&] (juce::Graphics& g) { fullRange.drawButtonText (g, button, false, false); });
    // The widths may differ by one column.
    EXPECT_LE (std::abs (kstest::paintedBounds (a).getWidth() - kstest::paintedBounds (b).getWidth()), 1);
}

TEST (KSPlainButtonLAF, contactSheet)
{
    kstest::ContactSheet sheet ("KSPlainButtonLAF");

    KSPlainButtonLAF defaults;
    // Shared by the buttons b, c and f. That works because the toggle state is kept in each button
    // and not in the look.
    KSPlainButtonLAF coloured;
    coloured.backgroundOnColour = KSColours::controlMid;
    coloured.backgroundOffColour = KSColours::controlBackground;
    coloured.bottomBarWhenOn = true;
    coloured.barColour = KSColours::blueControl;
    KSPlainButtonLAF tab;
    tab.tabShape = tab.roundTopLeft = tab.roundTopRight = true;
    tab.backgroundOnColour = KSColours::controlMid;
    tab.backgroundOffColour = KSColours::controlBackground;
    tab.separatorWidthPercent = 0.0f;
    FullRangeButtonLAF fullRange;
    fullRange.backgroundOffColour = KSColours::controlBackground;

    // Declared after the looks, so the buttons are destroyed before the looks they point to.
    juce::TextButton a ("VOLUME"), b ("BEND"), c ("STUTTER"), d ("FAVORITES"), e ("FULL RANGE VOLUME SHAPE");
    b.setToggleState (true, juce::dontSendNotification);
    c.setToggleState (false, juce::dontSendNotification);
    const std::initializer_list<std::tuple<const char*, juce::TextButton*, juce::LookAndFeel*>> cases {
        { "defaults", &a, &defaults }, { "colours and bottom bar, toggled on", &b, &coloured },
        { "colours, off", &c, &coloured }, { "tab, top corners rounded", &d, &tab }, { "full range, too long: ellipsis", &e, &fullRange }
    };
    for (const auto& [caption, button, look] : cases)
    {
        button->setLookAndFeel (look);
        button->setSize (120, 30);
        sheet.add (caption, *button);
    }
    // Same text and size as e, so the sheet shows compression and ellipsis for equal input.
    juce::TextButton f ("FULL RANGE VOLUME SHAPE");
    coloured.backgroundOffColour = KSColours::controlBackground;
    f.setLookAndFeel (&coloured);
    f.setSize (120, 30);
    sheet.add ("plain, too long: compressed", f);

    EXPECT_TRUE (sheet.write().existsAsFile());
    // setLookAndFeel does not take ownership, so each button is detached before the looks go out
    // of scope. This comes after write, so the buttons keep their looks until the sheet is
    // finished. A button added to this test belongs in this list too.
    for (auto* button : { &a, &b, &c, &d, &e, &f })
        button->setLookAndFeel (nullptr);
}

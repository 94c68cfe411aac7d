/*
 * Calls the drawing and measuring methods of KSDefaultLAF directly, paints into off-screen images
 * and then checks single pixels, counts of a colour and painted bounds. The components only supply
 * size, text, colours and toggle state, so no window has to be on screen. Box positions are
 * compared exactly, while the position of text gets a tolerance. The last test puts the widgets on
 * a contact sheet for viewing and asserts only that its file exists.
 */
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSScopedExtraFontHeight.h"
#include "ui/look/KSDefaultLAF.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"

#include <gtest/gtest.h>

namespace
{
// Paints the background and then the text into one image of the button's size, so the button needs
// its size before the call. The pressed state is passed as a flag while the button itself stays
// up. Red is the colour argument the framework would supply; the tests expect KSColours values, so
// a look that filled with it would fail them.
juce::Image paintButton (KSDefaultLAF& look, juce::TextButton& button, bool down)
{
    return kstest::paintToImage (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g)
                                 {
                                     look.drawButtonBackground (g, button, juce::Colours::red, false, down);
                                     look.drawButtonText (g, button, false, down);
                                 });
}
} // namespace

TEST (KSDefaultLAF, metricsAreItsOwnUnlessGiven)
{
    KSDefaultLAF own;
    EXPECT_FLOAT_EQ (own.getFontMetrics().fontHeight, 1.0f);

    // Addresses are compared, so a copy with equal values would fail: the look must refer to the
    // caller's object. It is declared before the look and therefore outlives it.
    KSFontMetrics editorMetrics { 6.0f };
    KSDefaultLAF shared (editorMetrics);
    EXPECT_EQ (&shared.getFontMetrics(), &editorMetrics);

    KSFontMetrics later { 3.0f };
    own.setFontMetrics (later);
    EXPECT_EQ (&own.getFontMetrics(), &later);
}

TEST (KSDefaultLAF, textButtonFontIs43PercentOfItsHeightScaledByTheSetting)
{
    KSDefaultLAF look;
    juce::TextButton button ("PLAY");
    button.setSize (120, 40);

    // 40 * 0.43 = 17.2, and an extra of 20 is a percentage: 17.2 * 1.2 = 20.64. One look serves
    // both passes, so the height has to follow the setting at each call and can't be fixed at
    // construction.
    for (const auto& [extra, height] : { std::pair { 0, 17.2f }, std::pair { 20, 17.2f * 1.2f } })
    {
        kstest::ScopedExtraFontHeight setting (extra);
        const auto font = look.getTextButtonFont (button, 999); // the framework's height is not used
        EXPECT_NEAR (font.getHeight(), height, 1.0e-4f) << "extra " << extra;
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.1f);
    }
}

TEST (KSDefaultLAF, textButtonIsAFullPill)
{
    KSDefaultLAF look;
    juce::TextButton button;
    button.setSize (200, 40);
    const auto image = paintButton (look, button, false);

    // Corner 20: the pixels near the bounding box's corners stay clear, the middle of the left
    // end is filled.
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (197, 37).getAlpha(), 0);
    EXPECT_TRUE (kstest::near (image.getPixelAt (1, 20), KSColours::controlBackground, 60)); // antialiased edge
    EXPECT_TRUE (kstest::near (image.getPixelAt (20, 20), KSColours::controlBackground));
    EXPECT_TRUE (kstest::near (image.getPixelAt (100, 1), KSColours::controlBackground));
}

TEST (KSDefaultLAF, toggledTextIsWhiteOnTheUnpressedBackground)
{
    KSDefaultLAF look;
    juce::TextButton button ("CREATE");
    button.setSize (200, 40);

    const auto off = paintButton (look, button, false);
    EXPECT_EQ (kstest::countPixels (off, KSColours::whiteText), 0);
    EXPECT_GT (kstest::countPixels (off, KSColours::controlInactive, {}, 4), 0);

    // From here on the button stays toggled: that changes its text colour, while the background
    // waits for the pressed flag below.
    button.setToggleState (true, juce::dontSendNotification);
    const auto on = paintButton (look, button, false);
    EXPECT_GT (kstest::countPixels (on, KSColours::whiteText, {}, 4), 0);
    EXPECT_TRUE (kstest::near (on.getPixelAt (20, 20), KSColours::controlBackground));

    const auto down = paintButton (look, button, true);
    EXPECT_TRUE (kstest::near (down.getPixelAt (20, 20), KSColours::controlDown));
}

TEST (KSDefaultLAF, aButtonFourPixelsHighDrawsNoText)
{
    KSDefaultLAF look;
    juce::TextButton button ("WWWWWWWW");
    button.setSize (200, 4);
    // Calls drawButtonText alone, without a background, so a single painted pixel would have to
    // come from the text. The font would be about 4 * 0.43 = 1.72 high.
    const auto image = kstest::paintToImage (200, 4, [&] (juce::Graphics& g) { look.drawButtonText (g, button, false, true); });
    EXPECT_EQ (kstest::countPainted (image), 0);
}

TEST (KSDefaultLAF, textEditorIsAPillInItsOwnBackgroundColour)
{
    KSDefaultLAF look;
    juce::TextEditor editor;
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff336699));
    // The editor is never given a size, so the fill has to follow the 100 x 30 passed in.
    const auto image = kstest::paintToImage (100, 30, [&] (juce::Graphics& g) { look.fillTextEditorBackground (g, 100, 30, editor); });
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_TRUE (kstest::near (image.getPixelAt (50, 15), juce::Colour (0xff336699)));
}

TEST (KSDefaultLAF, tooltipBoxIsItsLayoutPlusTwentyAndOpensAwayFromTheCentre)
{
    KSDefaultLAF look;
    const juce::String tip = KSTooltips::undo;
    const auto layout = KSDefaultLAF::layoutTooltipText (tip, KSColours::tooltipText);
    // The box is the laid-out text plus 20 in each direction, and the cast drops the fraction: a
    // layout 85.6 wide gives a box 105 wide.
    const auto w = (int) (layout.getWidth() + 20.0f), h = (int) (layout.getHeight() + 20.0f);
    const juce::Rectangle<int> parent (0, 0, 1000, 800);

    // Right of and below the centre: up and to the left, right edge 12 and bottom 6 short of the point.
    const auto upLeft = look.getTooltipBounds (tip, { 700, 600 }, parent);
    EXPECT_EQ (upLeft, juce::Rectangle<int> (700 - 12 - w, 600 - 6 - h, w, h));

    // Left of and above it (the centre itself counts as not past it): right of and below the point.
    const auto downRight = look.getTooltipBounds (tip, { 500, 400 }, parent);
    // 500 + 24 and 400 + 6: the gap to the right is twice the 12 used to the left, while the
    // vertical gap is 6 both ways.
    EXPECT_EQ (downRight, juce::Rectangle<int> (524, 406, w, h));

    // Kept within the parent area.
    const auto clamped = look.getTooltipBounds (tip, { 990, 10 }, parent);
    EXPECT_TRUE (parent.contains (clamped));
    EXPECT_EQ (clamped.getWidth(), w);
}

TEST (KSDefaultLAF, tooltipIsARoundedBoxWithItsTextAndNoOutline)
{
    KSDefaultLAF look;
    const auto bounds = look.getTooltipBounds (KSTooltips::play, { 0, 0 }, { 0, 0, 1000, 800 });
    const auto image = kstest::paintToImage (bounds.getWidth(), bounds.getHeight(), [&] (juce::Graphics& g)
                                             { look.drawTooltip (g, KSTooltips::play, bounds.getWidth(), bounds.getHeight()); });
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 255);                    // rounded corner
    EXPECT_TRUE (kstest::near (image.getPixelAt (3, bounds.getHeight() / 2), KSColours::tooltipBackground)); // no outline
    EXPECT_GT (kstest::countPixels (image, KSColours::tooltipText, {}, 8), 0);
    // Draws the text layout alone on an empty image, because in the image above the box would
    // count as painted too. The box's own position is removed first, as the image starts at 0, 0.
    const auto text = kstest::paintedBounds (kstest::paintToImage (bounds.getWidth(), bounds.getHeight(), [&] (juce::Graphics& g)
                                                                   { KSDefaultLAF::layoutTooltipText (KSTooltips::play, KSColours::tooltipText).draw (g, bounds.withZeroOrigin().toFloat()); }));
    EXPECT_NEAR (text.getCentreX(), bounds.getWidth() / 2, 2); // centred
}

TEST (KSDefaultLAF, tooltipBoxLargerThanTheParentIsShrunkToIt)
{
    KSDefaultLAF look;
    // Starting at 100, 100 rather than at the origin makes the equality check the position as well
    // as the size.
    const juce::Rectangle<int> small (100, 100, 60, 30);
    EXPECT_EQ (look.getTooltipBounds (KSTooltips::remixesQuantize, { 120, 120 }, small), small);
}

TEST (KSDefaultLAF, longTooltipWrapsIntoBalancedLinesNoWiderThan800)
{
    juce::String text;
    for (int i = 0; i < 12; ++i)
        text << KSTooltips::remixesQuantize << " ";
    const auto layout = KSDefaultLAF::layoutTooltipText (text.trim(), KSColours::tooltipText);

    // Has to stop the test when it fails: with one line the loop below would measure nothing, and
    // longest - shortest would be 0 - 1e9, which passes the last check.
    ASSERT_GE (layout.getNumLines(), 2);
    EXPECT_LE (layout.getWidth(), 800.0f);
    float shortest = 1.0e9f, longest = 0.0f;
    for (int i = 0; i < layout.getNumLines() - 1; ++i) // the last line may be the short one
    {
        const auto width = layout.getLine (i).getLineBoundsX().getLength();
        shortest = juce::jmin (shortest, width);
        longest = juce::jmax (longest, width);
        EXPECT_LE (width, 800.0f);
    }
    // Balanced means within 200 of each other: full lines of 780 and 600 pass, 780 and 500 do not.
    EXPECT_LT (longest - shortest, 200.0f);
}

TEST (KSDefaultLAF, titleBarIsCentredAndGreyWhileInactive)
{
    KSDefaultLAF look;
    // Not added to the desktop, so the window can't be the active one; the colour checks below
    // depend on that.
    juce::DocumentWindow window ("Ostrel", KSColours::editorBackground, 0, false);
    ASSERT_FALSE (window.isActiveWindow());

    // The title space from 50 to 150 and the left flag are there to be ignored: text placed by
    // them would be centred near x = 100 or further left, far from the expected 200.
    const auto image = kstest::paintToImage (400, 30, [&] (juce::Graphics& g)
                                             { look.drawDocumentWindowTitleBar (window, g, 400, 30, 50, 100, nullptr, true); });
    EXPECT_TRUE (kstest::near (image.getPixelAt (2, 2), KSColours::editorBackground));
    EXPECT_GT (kstest::countPixels (image, KSColours::greyText, {}, 4), 0);
    EXPECT_EQ (kstest::countPixels (image, KSColours::controlPanelGreyText, {}, 4), 0);

    // Centred over the whole bar although the title space starts at 50 and the left flag is set.
    juce::Rectangle<int> text;
    // The background fills the whole bar, so painted bounds can't locate the title. Instead the
    // rectangle grows around each pixel that differs from the background by more than a tolerance
    // of 8.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 400; ++x)
            if (! kstest::near (image.getPixelAt (x, y), KSColours::editorBackground, 8))
                text = text.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : text.getUnion ({ x, y, 1, 1 });
    ASSERT_FALSE (text.isEmpty());
    EXPECT_NEAR (text.getCentreX(), 200, 3);

    for (const auto& size : { std::pair { 0, 30 }, std::pair { 400, 0 } })
    {
        const auto w = size.first, h = size.second;
        // The image keeps its 400 x 30 while the bar's width or height is 0, so stray drawing
        // would be seen.
        const auto nothing = kstest::paintToImage (400, 30, [&] (juce::Graphics& g)
                                                   { look.drawDocumentWindowTitleBar (window, g, w, h, 0, 0, nullptr, false); });
        EXPECT_EQ (kstest::countPainted (nothing), 0);
    }
}

TEST (KSDefaultLAF, contactSheet)
{
    KSDefaultLAF look;
    kstest::ContactSheet sheet ("KSDefaultLAF");

    juce::TextButton off ("CREATE"), toggled ("REMIX"), pressed ("INSTANT");
    toggled.setClickingTogglesState (true);
    toggled.setToggleState (true, juce::dontSendNotification);
    for (auto* button : { &off, &toggled, &pressed })
    {
        button->setLookAndFeel (&look);
        button->setSize (120, 40);
    }
    pressed.setState (juce::Button::buttonDown);
    sheet.add ("text button, off", off);
    sheet.add ("text button, toggled on", toggled);
    sheet.add ("text button, pressed", pressed);

    juce::TextEditor editor;
    editor.setLookAndFeel (&look);
    editor.setColour (juce::TextEditor::backgroundColourId, KSColours::controlBackground);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setText ("New Preset 1");
    editor.setSize (200, 30);
    sheet.add ("text editor", editor);

    for (const auto& tip : { KSTooltips::undo, KSTooltips::remixesQuantize })
    {
        const auto bounds = look.getTooltipBounds (tip, { 0, 0 }, { 0, 0, 1200, 800 });
        sheet.add ("tooltip", bounds.getWidth(), bounds.getHeight(),
                   [&look, tip] (juce::Graphics& g, int w, int h) { look.drawTooltip (g, tip, w, h); });
    }

    juce::DocumentWindow window ("Ostrel 4", KSColours::editorBackground, 0, false);
    sheet.add ("title bar, inactive window", 400, 24, [&] (juce::Graphics& g, int w, int h)
               { look.drawDocumentWindowTitleBar (window, g, w, h, 0, w, nullptr, false); });

    // The look is detached only after the sheet is written, so it is in place whenever the sheet
    // paints the components. JUCE expects no component to use a look that is being destroyed.
    const auto file = sheet.write();
    for (auto* c : std::initializer_list<juce::Component*> { &off, &toggled, &pressed, &editor })
        c->setLookAndFeel (nullptr);
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
}

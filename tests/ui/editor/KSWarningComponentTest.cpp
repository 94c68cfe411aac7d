/*
 * Checks the fading report plate and the backdrop behind an overlay panel, by state and by painted
 * pixels. The fade tests call the timer callback by hand, so they count ticks without waiting for
 * real time. showWarning restarts the counter and the timer, and each tick lowers the counter
 * until the plate hides and the timer stops. The backdrop tests probe its hit area and paint it
 * with different panel areas. Contact sheets collect pictures of both components.
 */
#include "ui/editor/KSWarningComponent.h"
#include "ui/look/OverlayBackdrop.h"
#include "ui/look/KSLook.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

namespace
{
/** Ticks the fade until the plate hides (or the limit), returning how many ticks ran. */
int ticksUntilHidden (KSWarningComponent& warning, int limit = 1000)
{
    int ticks = 0;

    // A plate that is already hidden gives 0 ticks, and the limit ends the loop if the fade never
    // hides it.
    while (warning.isVisible() && ticks < limit)
    {
        warning.timerCallback();
        ++ticks;
    }

    return ticks;
}
} // namespace

TEST (KSWarningComponent, aReportFadesFrom695Over140TicksOf30MsAndThenHides)
{
    KSWarningComponent warning;
    EXPECT_FALSE (warning.isVisible());
    bool self = true, children = true;
    warning.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    warning.showWarning ("This pattern could not be generated: out of memory");
    EXPECT_TRUE (warning.isVisible());
    EXPECT_EQ (warning.fadeCounter, 700);
    EXPECT_TRUE (warning.isTimerRunning());
    EXPECT_EQ (warning.getTimerInterval(), 30);

    warning.timerCallback();
    EXPECT_EQ (warning.fadeCounter, 695);
    // The tolerance is one step of 8-bit alpha, the precision in which a component keeps its
    // transparency.
    EXPECT_NEAR (warning.getAlpha(), 695.0f / 700.0f, 1.0f / 255.0f);

    // The added 1 is the tick made by hand above. Each tick takes 5 off the counter, so 700 / 5
    // gives 140.
    const auto ticks = 1 + ticksUntilHidden (warning);
    EXPECT_EQ (ticks, 140); // 140 x 30 ms = 4.2 s
    EXPECT_FALSE (warning.isTimerRunning());
    EXPECT_EQ (warning.getAlpha(), 0.0f);
}

TEST (KSWarningComponent, aSecondReportDuringTheFadeReplacesTheTextAndRestartsIt)
{
    KSWarningComponent warning;
    warning.showWarning ("first");

    // These ticks bring the counter down to 700 - 33 x 5 = 535. Without a restart the tick after
    // the second report would give 530 instead of 695.
    for (int i = 0; i < 33; ++i) // about 1 s
        warning.timerCallback();

    warning.showWarning ("second");
    EXPECT_EQ (warning.message, "second");
    warning.timerCallback();
    EXPECT_EQ (warning.fadeCounter, 695);
    EXPECT_EQ (1 + ticksUntilHidden (warning), 140);

    // Hidden by a click meanwhile: the timer runs out by itself and hides it again.
    warning.showWarning ({});
    warning.setVisible (false);
    EXPECT_TRUE (warning.isTimerRunning());

    // ticksUntilHidden would return 0 here because the plate is already invisible, so the full 140
    // ticks are run by count.
    for (int i = 0; i < 140; ++i)
        warning.timerCallback();

    EXPECT_FALSE (warning.isTimerRunning());
    EXPECT_FALSE (warning.isVisible());
}

TEST (KSWarningComponent, paintsARoundedPlateWithTheCentredText)
{
    KSWarningComponent warning;
    warning.setSize (584, 84); // at 1024 x 768
    warning.showWarning ("This pattern could not be generated: the lane is locked");

    const auto image = kstest::paintToImage (584, 84, [&] (juce::Graphics& g)
                                             { warning.paint (g); });
    EXPECT_TRUE (kstest::near (image.getPixelAt (10, 42), KSColours::sequencerBackground));
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // rounded corner
    // A minimum count proves that text was drawn without tying the test to exact glyph shapes.
    EXPECT_GT (kstest::countPixels (image, KSColours::whiteText, {}, 8), 50);

    // The empty text: an empty plate.
    KSWarningComponent empty;
    empty.setSize (584, 84);
    empty.showWarning ({});
    const auto plate = kstest::paintToImage (584, 84, [&] (juce::Graphics& g)
                                             { empty.paint (g); });
    EXPECT_EQ (kstest::countPixels (plate, KSColours::whiteText, {}, 8), 0);

    kstest::ContactSheet sheet ("KSWarningComponent");
    sheet.add ("report at 1024 x 768", warning);
    sheet.add ("empty text", empty);
    warning.showWarning ("A much longer status text that has to be broken onto two lines inside the plate to fit at all");
    sheet.add ("long text, two lines", warning);
    sheet.write();
}

//==============================================================================
TEST (OverlayBackdrop, takesEveryClickButTheResizerCorner)
{
    struct Case
    {
        int w, h, corner;
    };

    // The expected corners equal the height / 24, as in 144 / 24 = 6. The last case doubles only
    // the width of the first, and the corner stays at 32.
    for (const auto& c : { Case { 1024, 768, 32 }, Case { 2048, 1536, 64 }, Case { 256, 144, 6 }, Case { 2048, 768, 32 } })
    {
        OverlayBackdrop backdrop;
        backdrop.setSize (c.w, c.h);
        EXPECT_EQ (OverlayBackdrop::getResizerCornerSize (c.w, c.h), c.corner) << c.w;

        EXPECT_TRUE (backdrop.hitTest (0, 0));
        EXPECT_TRUE (backdrop.hitTest (c.w / 2, c.h / 2));
        // At 1024 x 768 with a corner of 32, the points (991, 767) and (1023, 735) still hit,
        // while (992, 736) is the first pixel of the corner and misses.
        EXPECT_TRUE (backdrop.hitTest (c.w - c.corner - 1, c.h - 1));  // left of the corner
        EXPECT_TRUE (backdrop.hitTest (c.w - 1, c.h - c.corner - 1));  // above it
        EXPECT_FALSE (backdrop.hitTest (c.w - c.corner, c.h - c.corner));
        EXPECT_FALSE (backdrop.hitTest (c.w - 1, c.h - 1));
    }
}

TEST (OverlayBackdrop, paintsOnlyAShadowAroundThePanelAndNothingWithoutOne)
{
    OverlayBackdrop backdrop;
    EXPECT_FALSE (backdrop.isVisible());
    backdrop.setSize (1024, 768);

    const auto paint = [&backdrop]
    {
        return kstest::paintToImage (1024, 768, [&] (juce::Graphics& g)
                                     { backdrop.paint (g); });
    };

    EXPECT_EQ (kstest::countPainted (paint()), 0);

    // An area with a position and a height but no width counts as no panel.
    backdrop.overlayArea = { 100, 0, 0, 400 }; // no width
    EXPECT_EQ (kstest::countPainted (paint()), 0);

    backdrop.overlayArea = { 20, 80, 984, 600 };
    const auto image = paint();
    EXPECT_GT (kstest::countPainted (image), 0);
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);          // far from the panel
    EXPECT_GT (image.getPixelAt (512, 80 + 6).getAlpha(), 0);   // the shadow's edge near the top
    // This is the centre of the panel area: 20 + 984 / 2 and 80 + 600 / 2.
    EXPECT_EQ (image.getPixelAt (512, 380).getRed(), 0);         // black: only a shadow

    kstest::ContactSheet sheet ("OverlayBackdrop");
    sheet.add ("panel area at 1024 x 768", 1024, 768, [&backdrop] (juce::Graphics& g, int w, int h)
               {
                   g.fillAll (KSColours::editorBackground);
                   const auto saved = backdrop.overlayArea;
                   backdrop.setSize (w, h);
                   // Any width other than 1024 is drawn with the area doubled, so { 20, 80, 984,
                   // 600 } becomes { 40, 160, 1968, 1200 }. The saved area and size are put back
                   // at the end, so the next call starts from unscaled values.
                   backdrop.overlayArea = w == 1024 ? saved : saved * 2;
                   backdrop.paint (g);
                   g.setColour (KSColours::sequencerBackground);
                   g.fillRect (backdrop.overlayArea.reduced (backdrop.overlayArea.getWidth() / 100, backdrop.overlayArea.getHeight() / 50));
                   backdrop.overlayArea = saved;
                   backdrop.setSize (1024, 768); });
    sheet.write();
}

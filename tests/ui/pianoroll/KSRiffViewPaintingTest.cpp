/*
 * Checks the riff view's picture pixel by pixel: keys, cells, scale tint, notes, the drag preview
 * and the cached image. A test sets up the lanes, renders the view off screen with paintAt and
 * compares the colour at a point given by step and pitch with one worked out from the palette.
 * Translucent layers are rebuilt with over, from the bottom up, and compared with a small
 * tolerance, while plain cells are compared exactly. Notes are sampled at faceOf, because their
 * upper part is a gradient. The last test makes a contact sheet for the eye and checks just that
 * its file exists.
 */
#include "RiffViewTestSupport.h"

#include "audio/KSPlayhead.h"
#include "ui/look/KSLook.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

using riffviewtest::LaneInternals;
using riffviewtest::note;
using riffviewtest::RiffViewRig;
using riffviewtest::setNotes;

namespace
{
/** The view's own picture (without its children) at a pixel scale. */
juce::Image paintAt (KSRiffView& view, float scale)
{
    // The image has the view's size in real pixels while the transform lets the view go on drawing
    // in its own coordinates. At scale 2 a view of 1022 x 370 fills 2044 x 740.
    juce::Image image (juce::Image::ARGB, juce::roundToInt (view.getWidth() * scale), juce::roundToInt (view.getHeight() * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    view.paint (g);
    return image;
}

/** A pixel given in view coordinates. */
juce::Colour pixelAt (const juce::Image& image, float scale, juce::Point<float> p)
{
    // The cast cuts the fraction off, so a point anywhere within a pixel finds that pixel;
    // rounding could pick its neighbour.
    return image.getPixelAt (static_cast<int> (p.x * scale), static_cast<int> (p.y * scale));
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    // The default of 3 per comparison leaves room for the rounding in blended colours. Larger
    // values are passed where several layers or soft edges add up.
    return kstest::near (a, b, tolerance);
}

juce::Colour over (juce::Colour below, juce::Colour above)
{
    // The order counts: the lower colour comes first, and swapping the two gives another result
    // once the upper one is translucent.
    return below.overlaidWith (above);
}

/** Where a note's flat face shows its own colour: its step's centre, at the row where the
    upper gradient ends (60 % down the body).
*/
juce::Point<float> faceOf (const RiffViewRig& r, double step, int pitch)
{
    // The row is looked up by the pitch's place in the visible list, so this also works when
    // folding leaves pitches out. The pitch must be visible, or there is no row to find.
    const auto pitches = r.view->getVisiblePitches();
    const auto rows = r.view->getRowBounds (static_cast<int> (pitches.size()));
    const auto row = rows[static_cast<std::size_t> (std::find (pitches.begin(), pitches.end(), pitch) - pitches.begin())];
    // The body leaves a tenth of the row free at the top and at the bottom. In a row 74 px high it
    // starts at 7.4 and is 59.2 high, so the point lies 7.4 + 35.5 + 0.5 = 43.4 px below the row's
    // top, just past the end of the gradient.
    const float bodyTop = row.getY() + 0.1f * row.getHeight();
    return { r.xAt (step), bodyTop + 0.6f * 0.8f * row.getHeight() + 0.5f };
}

/** A view 1022 x 370 (columns 31 px apart) over rows 58-62, 74 px high. */
struct PaintRig : RiffViewRig
{
    PaintRig() : RiffViewRig (1022, 370, { 58, 62 }) {}
};
} // namespace

TEST (KSRiffViewPainting, theCKeysCarryTheirNoteName)
{
    // The octave is the pitch divided by 12, less 2: 60 gives 3, 0 gives -2 and 120 gives 8.
    // Pitches other than C have an empty label.
    EXPECT_EQ (KSRiffView::getKeyLabel (60), "C3");
    EXPECT_EQ (KSRiffView::getKeyLabel (0), "C-2");
    EXPECT_EQ (KSRiffView::getKeyLabel (120), "C8");
    EXPECT_EQ (KSRiffView::getKeyLabel (61), "");
    EXPECT_EQ (KSRiffView::getKeyLabel (71), "");

    const juce::Colour ink (0xff1a1a1a);

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        PaintRig r;
        const auto image = paintAt (*r.view, scale);
        // The key column is 2.95 % of the view's width, about 30 px here at scale 1.
        const auto keyWidth = 0.0295f * 1022.0f * scale;
        const auto inkIn = [&] (int pitch)
        {
            const auto y = r.yOf (pitch) * scale;
            // The band reaches 0.4 of a row up and down, 29.6 px of 74, so it stays within its own
            // row and no neighbour's label or edge line is counted.
            const auto half = 0.4f * (370.0f / 5.0f) * scale;
            return kstest::countPixels (image, ink, juce::Rectangle<float> (0.0f, y - half, keyWidth, 2.0f * half).toNearestInt(), 40);
        };

        // The threshold grows with the area of a pixel: 10 pixels at scale 1 and 40 at scale 2. A
        // wide colour tolerance lets the soft edges of the letters count as ink.
        EXPECT_GT (inkIn (60), 10 * scale * scale);
        EXPECT_EQ (inkIn (59), 0);
        EXPECT_EQ (inkIn (62), 0);

        // White keys white, black keys dark, in the key column only.
        EXPECT_TRUE (near (pixelAt (image, scale, { 5.0f, r.yOf (62) }), KSColours::whiteText));
        EXPECT_TRUE (near (pixelAt (image, scale, { 5.0f, r.yOf (61) }), KSColours::sequencerBackground));
    }

    // The lowest pitch has the longest label, with a minus sign, and sits in the bottom row, so it
    // is checked in a view of its own.
    RiffViewRig low (1022, 370, { 0, 4 });
    const auto image = paintAt (*low.view, 1.0f);
    const auto y = juce::roundToInt (low.yOf (0));
    EXPECT_GT (kstest::countPixels (image, ink, { 0, y - 20, 30, 40 }, 40), 10);
}

TEST (KSRiffViewPainting, cellsGroupByTheQuantisationAndDimOutsideThePlaybackRange)
{
    struct Case
    {
        KSNoteLength quantization;
        std::vector<int> pairSteps;   // steps 0-7 drawn in the pair colour
    };

    // The first case groups the steps by four, the second by three. With threes, 0-2 are plain,
    // 3-5 have the pair colour and 6-7 are plain again.
    for (const auto& c : { Case { 9, { 4, 5, 6, 7 } }, Case { 8, { 3, 4, 5 } } })
    {
        SCOPED_TRACE (KSLook::quantizationStrings[c.quantization]);
        PaintRig r;
        r.lane (0).setQuantization (c.quantization, true);
        const auto image = paintAt (*r.view, 1.0f);

        for (int s = 0; s < 8; ++s)
        {
            const bool pair = std::find (c.pairSteps.begin(), c.pairSteps.end(), s) != c.pairSteps.end();
            // Adding 0.5 samples the middle of a column, clear of the lines between the cells. The
            // colours of white and black rows alternate in the same rhythm.
            EXPECT_EQ (pixelAt (image, 1.0f, r.at (s + 0.5, 60)), pair ? KSColours::whiteStepPair : KSColours::whiteStep) << s;
            EXPECT_EQ (pixelAt (image, 1.0f, r.at (s + 0.5, 61)), pair ? KSColours::blackStepPair : KSColours::blackStep) << s;
        }
    }

    PaintRig r;
    r.lane (0).setRange ({ 4, 27 });
    const auto image = paintAt (*r.view, 2.0f);
    // A cell outside the range is drawn at alpha 128, about half, over the control background.
    const auto dim = [] (juce::Colour c) { return over (KSColours::controlBackground, c.withAlpha ((juce::uint8) 128)); };

    // The range includes its last step: 27 keeps its full colour and 28 is the first dimmed one.
    // The groups of four go on underneath: 27 / 4 is 6, an even group and plain, while 28 / 4 is
    // 7, an odd one in the pair colour.
    EXPECT_TRUE (near (pixelAt (image, 2.0f, r.at (3.5, 60)), dim (KSColours::whiteStep)));
    EXPECT_EQ (pixelAt (image, 2.0f, r.at (4.5, 60)), KSColours::whiteStepPair);
    EXPECT_EQ (pixelAt (image, 2.0f, r.at (27.5, 60)), KSColours::whiteStep);
    EXPECT_TRUE (near (pixelAt (image, 2.0f, r.at (28.5, 60)), dim (KSColours::whiteStepPair)));
}

TEST (KSRiffViewPainting, theScaleTintsTheRowsOfItsPitches)
{
    PaintRig r;
    r.lane (0).setScaleType (3, true);   // C major
    r.lane (0).setShowScaleActive (true);
    const auto image = paintAt (*r.view, 1.0f);
    // Alpha 38 of 255 is about 15 %, laid over the cell's own colour.
    const auto tint = KSColours::riffs[0].withAlpha ((juce::uint8) 38);

    EXPECT_TRUE (near (pixelAt (image, 1.0f, r.at (0.5, 60)), over (KSColours::whiteStep, tint)));
    EXPECT_TRUE (near (pixelAt (image, 1.0f, r.at (0.5, 62)), over (KSColours::whiteStep, tint)));
    // C sharp is not in C major, so its row must have exactly the untinted colour; a tolerance
    // could hide a faint tint.
    EXPECT_EQ (pixelAt (image, 1.0f, r.at (0.5, 61)), KSColours::blackStep);
}

TEST (KSRiffViewPainting, notesAreDimmedForOtherRiffsAndOutsideThePlaybackRange)
{
    PaintRig r;
    r.lane (0).setRange ({ 4, 27 });
    // Starts and lengths are in hundredths of a step: 800 with length 100 fills step 8 alone. The
    // three notes lie within the range, before it and on its last step.
    setNotes (r.lane (0), { note (800, 100, 60), note (100, 100, 62), note (2700, 100, 62) });
    setNotes (r.lane (1), { note (1600, 100, 60) });
    const auto accent = KSColours::activeAccent;

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto image = paintAt (*r.view, scale);
        // The cell under a dimmed note may be dimmed itself, so the expected colour has to start
        // from the right background.
        const auto cell = [] (juce::Colour c, bool inRange) { return inRange ? c : over (KSColours::controlBackground, c.withAlpha ((juce::uint8) 128)); };
        const auto face = [&] (juce::Colour below, juce::Colour colour, float factor)
        {
            // The factor becomes the note's alpha, 0.8 giving 204. As two such layers lie on top
            // of each other, a note at 0.5 lets about a quarter of the cell through, not half.
            const auto shaded = colour.withAlpha ((juce::uint8) juce::roundToInt (255.0f * factor));
            return over (over (below, shaded), shaded);   // the gradient body, then the flat face
        };

        // At full strength the layers are opaque, so the accent is expected whatever the cell
        // below.
        EXPECT_TRUE (near (pixelAt (image, scale, faceOf (r, 8.5, 60)), accent));
        // Step 1 lies before the range: 0.8.
        EXPECT_TRUE (near (pixelAt (image, scale, faceOf (r, 1.5, 62)), face (cell (KSColours::whiteStep, false), accent, 0.8f), 4));
        // The range's last step is played: the note on it is not dimmed.
        EXPECT_TRUE (near (pixelAt (image, scale, faceOf (r, 27.5, 62)), accent));
        // Lane 1 is not the edited riff: half.
        EXPECT_TRUE (near (pixelAt (image, scale, faceOf (r, 16.5, 60)), face (KSColours::whiteStep, KSColours::riffs[1], 0.5f), 4));
    }
}

TEST (KSRiffViewPainting, notesStopAtInactiveBlocksAndAreNeverNarrowerThanTheMinimum)
{
    PaintRig r;
    // 8 blocks of 4 steps: block 1 (steps 4-7) off.
    r.lane (0).setGategridBlockActive (1, false, true, false, false);
    // The first note runs over steps 2 to 9 and so across the whole inactive block. It must be
    // seen on both sides of the block, at steps 3 and 8, with the bare cell at step 5 between
    // them.
    setNotes (r.lane (0), { note (200, 800, 60), note (2000, 1, 62) });
    const auto image = paintAt (*r.view, 1.0f);
    const auto accent = KSColours::activeAccent;

    EXPECT_TRUE (near (pixelAt (image, 1.0f, faceOf (r, 3.0, 60)), accent));
    EXPECT_EQ (pixelAt (image, 1.0f, faceOf (r, 5.5, 60)), KSColours::whiteStepPair);
    EXPECT_TRUE (near (pixelAt (image, 1.0f, faceOf (r, 8.5, 60)), accent));
    // The first run ends at the right edge of step 3's column.
    EXPECT_FALSE (near (pixelAt (image, 1.0f, { r.view->stepColumns.items[3].currentBounds.getRight() + 1.0f, faceOf (r, 3.0, 60).y }), accent, 40));

    // A note of one hundredth is a quarter of a column wide: 7.65 px here.
    const auto painted = [accent] (const juce::Image& picture, juce::Point<float> around)
    {
        int count = 0;
        for (int x = juce::roundToInt (around.x) - 30; x < juce::roundToInt (around.x) + 30; ++x)
            if (near (picture.getPixelAt (x, juce::roundToInt (around.y)), accent, 60))
                ++count;
        return count;
    };

    const auto shortNote = faceOf (r, 20.0, 62);
    EXPECT_GE (painted (image, shortNote), 7);
    EXPECT_LE (painted (image, shortNote), 9);

    // In a narrow view the minimum is 4 px.
    RiffViewRig narrow (300, 370, { 58, 62 });
    // A quarter of a column would be little more than 2 px in this view, too thin to see or grab,
    // so the fixed minimum takes over.
    setNotes (narrow.lane (0), { note (2000, 1, 62) });
    const auto small = paintAt (*narrow.view, 1.0f);
    const auto at = faceOf (narrow, 20.0, 62);
    EXPECT_GE (painted (small, at), 4);
    EXPECT_LE (painted (small, at), 6);
}

TEST (KSRiffViewPainting, aDragShowsWhatItsReleaseWouldRemove)
{
    PaintRig r;
    // Dragged: 4-6 on 60. Under it: 5-9 on 60 (same pitch: hidden), 4 on 62 (same start
    // step: 40 %), 10 on 62 (untouched).
    setNotes (r.lane (0), { note (400, 200, 60), note (500, 400, 60), note (400, 100, 62), note (1000, 100, 62) });
    const auto accent = KSColours::activeAccent;

    auto image = paintAt (*r.view, 1.0f);
    EXPECT_TRUE (near (pixelAt (image, 1.0f, faceOf (r, 7.5, 60)), accent));
    EXPECT_TRUE (near (pixelAt (image, 1.0f, faceOf (r, 4.5, 62)), accent));

    // The press alone starts the move, without any dragging. Step 5 lies inside the first note
    // only on its own pitch, where the second one begins; the assertion below makes sure that a
    // move was started before the picture is judged.
    r.press (r.at (5.0, 60));
    ASSERT_EQ (r.view->getCurrentAction(), KSRiffView::moveAction);
    image = paintAt (*r.view, 1.0f);

    // Alpha 102 is 40 % of 255. As for other dimmed notes, the body and the face are two layers,
    // so the colour is laid on twice.
    const auto dimmed = accent.withAlpha ((juce::uint8) 102);
    // Step 7 is covered by the hidden note alone, not by the dragged one, so the plain cell must
    // show through.
    EXPECT_EQ (pixelAt (image, 1.0f, faceOf (r, 7.5, 60)), KSColours::whiteStepPair);
    EXPECT_TRUE (near (pixelAt (image, 1.0f, faceOf (r, 4.5, 62)), over (over (KSColours::whiteStepPair, dimmed), dimmed), 4));
    // The note at step 10 shares neither pitch nor start step with the dragged one, so it keeps
    // its full colour.
    EXPECT_TRUE (near (pixelAt (image, 1.0f, faceOf (r, 10.5, 62)), accent));

    // A release that moved nothing brings the picture back.
    r.release (r.at (5.0, 60));
    // The preview must be gone from the picture after the release, and the lane must still have
    // the hidden note, as the drag ended where it began.
    image = paintAt (*r.view, 1.0f);
    EXPECT_TRUE (near (pixelAt (image, 1.0f, faceOf (r, 7.5, 60)), accent));
}

TEST (KSRiffViewPainting, aPlainRepaintOnlyCopiesThePicture)
{
    PaintRig r;
    setNotes (r.lane (0), { note (400, 100, 60) });

    const auto first = paintAt (*r.view, 1.0f);
    // The address of the pixel data tells whether the view still uses the same image. Equal
    // colours alone would not show it, because a fresh rendering looks the same.
    const auto* picture = r.view->getCachedImage().getPixelData();
    EXPECT_FALSE (r.view->isRedrawNeeded());

    // Nothing has changed since the first paint, so the same image must be kept and the accent
    // must cover as many pixels as before.
    const auto second = paintAt (*r.view, 1.0f);
    EXPECT_EQ (r.view->getCachedImage().getPixelData(), picture);
    EXPECT_EQ (kstest::countPixels (second, KSColours::activeAccent), kstest::countPixels (first, KSColours::activeAccent));

    // Another pixel scale renders anew, at that scale.
    paintAt (*r.view, 2.0f);
    EXPECT_NE (r.view->getCachedImage().getPixelData(), picture);
    EXPECT_EQ (r.view->getCachedImage().getWidth(), 2044);
    EXPECT_EQ (r.view->getCachedImage().getHeight(), 740);
    picture = r.view->getCachedImage().getPixelData();

    // A change in the lane has to make the stored image stale by itself; the test does not ask the
    // view for a redraw.
    r.lane (0).insertNote (9, 61, false);
    paintAt (*r.view, 2.0f);
    EXPECT_NE (r.view->getCachedImage().getPixelData(), picture);
}

//==============================================================================
TEST (KSRiffViewPainting, contactSheet)
{
    RiffViewRig r (800, 260, { 48, 71 });
    auto& view = *r.view;
    kstest::ContactSheet sheet ("KSRiffView");

    // Adds one picture of the view's present state under a caption. The sheet may ask for another
    // size, so the view takes the size it is given and goes back to 800 x 260 afterwards; the step
    // and pitch positions used later depend on that.
    const auto add = [&] (const juce::String& caption)
    {
        sheet.add (caption, 800, 260, [&view] (juce::Graphics& g, int w, int h)
        {
            view.setSize (w, h);
            // The playhead is moved by its display callback. It is called by hand here, so that
            // the picture shows the position set just before.
            view.getPlayhead().vblankCallback();
            view.paintEntireComponent (g, false);
        });
        view.setSize (800, 260);
    };

    add ("empty");

    // Six riffs: the edited lane 0 over five others, its scale shown, a playback range of
    // 2-29 and block 5 of the second lane switched off.
    r.lane (0).setShowScaleActive (true);
    r.lane (0).setScaleType (4, true);
    // Steps count from 0 in the code and from 1 in the captions, so the range 2 to 29 is called
    // steps 3-30 there.
    r.lane (0).setRange ({ 2, 29 });
    setNotes (r.lane (0), { note (0, 150, 60), note (200, 100, 63), note (400, 300, 65), note (800, 50, 67),
                            note (1000, 200, 70), note (1400, 100, 72), note (1600, 400, 60), note (2200, 100, 63),
                            note (2600, 200, 58), note (3000, 200, 55) });
    setNotes (r.lane (1), { note (0, 100, 52), note (400, 200, 53), note (1200, 1600, 55) });
    // With four steps to a block, block 5 covers steps 20 to 23, which cuts a gap into the long
    // note from step 12 to 28.
    r.lane (1).setGategridBlockActive (5, false, true, false, false);
    setNotes (r.lane (2), { note (300, 100, 67), note (900, 200, 68), note (2400, 300, 69) });
    setNotes (r.lane (3), { note (500, 300, 49), note (1800, 100, 50) });
    setNotes (r.lane (4), { note (100, 100, 71), note (2900, 300, 48) });
    setNotes (r.lane (5), { note (1100, 100, 57), note (2000, 200, 56) });
    add ("busy: six riffs, the scale shown, playback steps 3-30, riff 2 cut by its block at steps 21-24");

    view.setScaleFoldEnabled (true);
    add ("folded to C minor");
    view.setScaleFoldEnabled (false);

    // The other riffs are emptied so that the pictures from here on show the edited riff alone.
    for (int i = 1; i < 6; ++i)
        r.lane (i).clearNotes();

    // The fourth argument marks a note as locked, so the picture has locked and free notes side by
    // side.
    setNotes (r.lane (0), { note (0, 200, 60, true), note (400, 100, 63), note (600, 400, 65, true), note (1200, 100, 67),
                            note (1600, 800, 62, true), note (2600, 25, 60) });
    // Lane 0, note index 3: the fourth note in the list, which starts at 1200 and so at step 13 in
    // the caption's counting.
    view.setSelectedNote (0, 3);
    add ("locked notes, the selected note at step 13");

    view.clearSelectedNote();
    // The press falls on the first note, steps 4 to 6. The second overlaps it on the same pitch,
    // the third shares its start step, and the last is there as an unaffected one to compare with.
    setNotes (r.lane (0), { note (400, 300, 60), note (600, 400, 60), note (400, 100, 63), note (1200, 100, 63) });
    r.press (r.at (5.5, 60));
    add ("a drag of the note at step 5: the note of its pitch under it hidden, the one it would remove at 40 %");
    // Releasing at the point of the press ends the drag without moving the note, so the next
    // pictures start without a drag preview.
    r.release (r.at (5.5, 60));

    r.rig.playhead().playing = true;
    r.rig.playhead().position = 44100;
    // No audio runs in this test, so the lane's play position is set directly, along with a host
    // playhead that reports playing.
    LaneInternals::setPlayPosition (r.lane (0), 9.3);
    add ("the playhead at step 9.3");
    r.rig.playhead().playing = false;

    view.getImportOverlay().setVisible (true);
    // The alpha is set along with the visibility, so that the overlay is drawn at full strength
    // whatever value it had.
    view.getImportOverlay().setAlpha (1.0f);
    add ("the import overlay");
    view.getImportOverlay().setVisible (false);

    const auto file = sheet.write();
    ASSERT_TRUE (file.existsAsFile());
}

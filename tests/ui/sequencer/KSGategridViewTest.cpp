/*
 * Checks the gategrid row view against the real lane model by painting it to images and probing
 * pixels, and by feeding it mouse, drag and file events directly. A rig holds six views, one per
 * lane, on a shared page. Tests change a lane, the playhead or the view, then read the picture,
 * the view's state, the lane's notes or the number of undo steps. Playback does not move by itself
 * here: a test stores a sample position and then calls updatePlayProgress, in that order, before
 * it looks at the result. The last test writes pictures of typical states for viewing by eye.
 */
#include "LaneRowTestSupport.h"

#include "audio/KSPerformanceManager.h"
#include "audio/KSPlayhead.h"
#include "model/KSPopupType.h"
#include "ui/look/KSLook.h"
#include "ui/sequencer/KSGategridView.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

namespace
{
using rowtest::Rig;
using widgettest::mouseAt;

// Colours are compared with a small tolerance per channel, so these are the flat fill values
// expected in the middle of an area and not at antialiased edges.
const juce::Colour activeLane0 { 0xff94cdfaU };
const juce::Colour inactiveLane0 { 0xff383c4fU };
const juce::Colour track { 0xff4d4f6bU };
const juce::Colour noteOnActiveLane0 { 0xff4c627aU };

/** Six views on the page, 640 x 40 each, gap 4 px unless a test changes it. */
struct ViewRig : Rig
{
    ViewRig()
    {
        // Known lanes: no notes, every block on.
        for (int i = 0; i < 6; ++i)
        {
            lane (i).clearNotes();
            for (std::uint8_t b = 0; b < 8; ++b)
                lane (i).setGategridBlockActive (b, true, true, false, true);
        }

        // Rows start at (10, 10) in the page and lie 50 px apart. The repaint test depends on that
        // origin, because the page records areas in its own coordinates.
        for (int i = 0; i < 6; ++i)
        {
            views[(std::size_t) i] = std::make_unique<KSGategridView> ((std::uint8_t) i, model);
            views[(std::size_t) i]->blockGap = 4.0f;
            views[(std::size_t) i]->setBounds (10, 10 + 50 * i, 640, 40);
            page.addAndMakeVisible (*views[(std::size_t) i]);
        }
    }

    KSGategridView& view (int i) { return *views[(std::size_t) i]; }

    juce::Image paint (int i) { return kstest::ContactSheet::snapshot (view (i)); }

    // The layout is fetched afresh on each call, so the point stays right after a test resizes the
    // view or changes the gap.
    juce::Point<int> centreOf (int i, int block) { return view (i).getLayout().blockBounds (block).getCentre(); }

    juce::DragAndDropTarget::SourceDetails details (const juce::String& description, int i, juce::Point<int> at)
    {
        // The source component is null, so the view has to work from the description string and
        // the position alone.
        return { description, nullptr, at };
        (void) i;
    }

    void click (int i, juce::Point<int> at)
    {
        // A release without a press before it is enough, because the view acts on mouseUp. The
        // modifiers are empty since no button is down any more at that moment.
        view (i).mouseUp (mouseAt (view (i), at.toFloat(), juce::ModifierKeys()));
    }

    std::size_t undoSteps() { return model.getActionManager().getNumUndoSteps(); }

    // Members of the derived struct are destroyed before its base, so the views go while the page
    // and the model they refer to still exist.
    std::array<std::unique_ptr<KSGategridView>, 6> views;
};

/** Playback with the transport running, lane 0 inactive so the view derives the position
    from the playhead (samples per double note D).
*/
double startPlayback (Rig& rig)
{
    rig.lane (0).setActive (false);
    rig.processor.playhead().setPlaying (true, false);
    rig.model.getPerformanceManager().updatePlayingState (true);
    // The result is the unit for playhead positions: n double notes are n times this value in
    // samples, and one double note spans two steps.
    return rig.lane (0).getSamplesPerDoubleNote();
}
} // namespace

//==============================================================================
TEST (KSGategridView, BlockShapesJoinActiveNeighboursAndKeepHalfAGapBesideInactiveOnes)
{
    ViewRig rig;
    auto& view = rig.view (0);
    const auto layout = view.getLayout();
    // The block indices used below assume eight blocks, so the test stops here if the default
    // differs.
    ASSERT_EQ (layout.numBlocks, 8);

    // Block 1 off: half a gap of track colour stays on each side of the gap next to it.
    rig.lane (0).setGategridBlockActive (1, false, true, false, true);
    const auto thin = rig.paint (0);
    const auto midY = juce::roundToInt (layout.inset + layout.blockHeight / 2);
    // Rounding the block's right edge down gives the first pixel column of the gap after it. With
    // a 4 px gap, offsets 0 to 3 cover the whole gap.
    const auto gapBetween = [&] (int left) { return (int) std::floor (layout.blockX (left) + layout.blockWidth); };

    // Between blocks 2 and 3 (both active): one bar, no track showing.
    for (int x = gapBetween (2); x < gapBetween (2) + 4; ++x)
        EXPECT_TRUE (kstest::near (thin.getPixelAt (x, midY), activeLane0, 3)) << x;

    // Between block 0 (active) and block 1 (inactive): the active half, then track.
    EXPECT_TRUE (kstest::near (thin.getPixelAt (gapBetween (0), midY), activeLane0, 3));
    // Offset 3 is the last gap pixel, the one touching the inactive block. The active block's
    // colour may fill its own half of the gap but must not reach this far.
    EXPECT_TRUE (kstest::near (thin.getPixelAt (gapBetween (0) + 3, midY), track, 3));
    EXPECT_TRUE (kstest::near (thin.getPixelAt (rig.centreOf (0, 1).x, midY), inactiveLane0, 3));

    // Several blocks: only the ends are rounded, so the inner corners are filled (a taller
    // row, for a radius of several pixels).
    view.setSize (640, 200);
    // The first layout is a copy taken at 40 px height, so it has to be fetched again after the
    // resize.
    const auto tall = view.getLayout();
    const auto image = rig.paint (0);
    const auto top = juce::roundToInt (tall.inset);
    const auto x0 = juce::roundToInt (tall.blockX (0));
    // A corner pixel cut off by the rounding is more than half transparent, hence the limit of
    // 0x80. The exact alpha depends on antialiasing and is not tested.
    EXPECT_LT (image.getPixelAt (x0, top).getAlpha(), 0x80) << "the row's left end is rounded";
    EXPECT_TRUE (kstest::near (image.getPixelAt (juce::roundToInt (tall.blockX (3)), top + 2), activeLane0, 3)) << "inner corners are square";

    // One block: all four corners rounded.
    rig.model.setNumGategridBlocks (1);
    rig.lane (0).setGategridBlockActive (0, true, true, false, true);
    const auto one = rig.paint (0);
    const auto single = view.getLayout();
    // The right and bottom edges are exclusive, so the last pixel inside the block is one less.
    const auto right = juce::roundToInt (single.blockX (0) + single.blockWidth) - 1;
    const auto bottom = juce::roundToInt (single.inset + single.blockHeight) - 1;
    // The values x0 and top come from the eight-block layout, so this also relies on the first
    // block starting at the same place whatever the number of blocks.
    for (auto corner : { juce::Point<int> (x0, top), juce::Point<int> (right, top), juce::Point<int> (x0, bottom), juce::Point<int> (right, bottom) })
        EXPECT_LT (one.getPixelAt (corner.x, corner.y).getAlpha(), 0x80) << corner.toString();
    EXPECT_TRUE (kstest::near (one.getPixelAt (320, 100), activeLane0, 3));
}

TEST (KSGategridView, GapsStayWholeDevicePixelsAtTwiceTheScale)
{
    ViewRig rig;
    rig.lane (0).setGategridBlockActive (1, false, true, false, true);
    auto& view = rig.view (0);
    // One logical pixel of gap becomes two device pixels at scale 2, which is the count expected
    // at the end.
    view.blockGap = 1.0f;
    const auto layout = view.getLayout();

    // The image is the 640 x 40 view at twice its size.
    juce::Image image (juce::Image::ARGB, 1280, 80, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        view.paintEntireComponent (g, false);
    }

    // Between inactive blocks 1 and 2 the gap is exactly two device pixels of track colour.
    rig.lane (0).setGategridBlockActive (2, false, true, false, true);
    juce::Image both (juce::Image::ARGB, 1280, 80, true);
    {
        // The inner scope ends the Graphics object before the pixels of its image are read.
        juce::Graphics g (both);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        view.paintEntireComponent (g, false);
    }
    const auto y = juce::roundToInt ((layout.inset + layout.blockHeight / 2) * 2);
    // The scan runs from the left edge of block 1 to the right edge of block 2 in device pixels,
    // so the gap between them is the one place where track colour can show.
    const auto from = juce::roundToInt (layout.blockX (1) * 2);
    const auto to = juce::roundToInt ((layout.blockX (2) + layout.blockWidth) * 2);
    int trackPixels = 0;
    for (int x = from; x < to; ++x)
        trackPixels += kstest::near (both.getPixelAt (x, y), track, 3) ? 1 : 0;
    // A gap off the pixel grid would fail. Shifted by half a device pixel it would give one full
    // pixel and two blended ones, about 10 levels away from the track colour and so outside the
    // tolerance of 3, and the count would be 1.
    EXPECT_EQ (trackPixels, 2);
}

TEST (KSGategridView, JoinedBlocksLeaveNoSeamInAOnePixelGap)
{
    ViewRig rig;
    auto& view = rig.view (0);
    view.blockGap = 1.0f;
    const auto layout = view.getLayout();
    const auto image = rig.paint (0);
    const auto y = juce::roundToInt (layout.inset + layout.blockHeight / 2);

    // Starting and ending two pixels inside the row keeps the scan off its outer edges. The
    // assertion stops at the first bad pixel, so a seam is reported once with its x.
    for (int x = juce::roundToInt (layout.blockX (0)) + 2; x < juce::roundToInt (layout.blockX (7) + layout.blockWidth) - 2; ++x)
        ASSERT_TRUE (kstest::near (image.getPixelAt (x, y), activeLane0, 3)) << x;
}

TEST (KSGategridView, PlayRevealFollowsShuffleBackwardAndPingPong)
{
    ViewRig rig;
    const auto d = startPlayback (rig);
    // With a zero length the positions below would all be sample 0 and the cases would mean
    // nothing.
    ASSERT_GT (d, 0.0);
    auto& view = rig.view (0);
    auto& playhead = rig.processor.playhead();

    // The expected progress is counted in blocks: the whole part is the block index and the
    // fraction is how far the reveal has moved into it. Backward at 4.5 steps is 32 - 4.5 = 27.5
    // steps, or 6.875 blocks. Ping-pong at 18.25 double notes is 36.5 steps, which is 4.5 steps
    // into the second pass and gives the same 27.5.
    struct Case { const char* name; KSMotion motion; std::uint8_t shuffle; double doubleNotes; float expected; };
    const Case cases[] {
        // 2.25 double notes: step 4 of a 32-step range, halfway through it; 4 steps a block.
        { "forward", KSMotion::forward, 0, 2.25, 4.5f / 4.0f },
        { "backward", KSMotion::backwards, 0, 2.25, 27.5f / 4.0f },
        { "ping-pong, forward pass", KSMotion::pingPong, 0, 2.25, 4.5f / 4.0f },
        { "ping-pong, backward pass", KSMotion::pingPong, 0, 18.25, 27.5f / 4.0f },
        // Full shuffle: the first step takes 0.75 of the double note.
        { "shuffle", KSMotion::forward, 100, 2.25, (4.0f + 1.0f / 3.0f) / 4.0f },
    };

    for (const auto& c : cases)
    {
        rig.lane (0).setMotion (c.motion, false);
        rig.lane (0).setShuffle (c.shuffle, false);
        // The position is absolute, so the cases do not depend on each other. Rounding to whole
        // samples moves the progress slightly, which the tolerance of 0.001 blocks absorbs. In the
        // shuffle case the 0.25 left over is a third of a first step lasting 0.75.
        playhead.position.store ((std::int64_t) std::llround (c.doubleNotes * rig.lane (0).getSamplesPerDoubleNote()));
        view.updatePlayProgress();
        EXPECT_NEAR (view.getPlayProgress(), c.expected, 1.0e-3) << c.name << " d " << rig.lane (0).getSamplesPerDoubleNote()
            << " playing " << rig.lane (0).isPlayheadPlaying() << " kb " << rig.lane (0).isMidiKeyboardNoteActive() << " pos " << rig.lane (0).getPlayheadSample (0);
    }

    // Forward at 1.125: block 0 revealed, block 1 from its left edge only.
    rig.lane (0).setMotion (KSMotion::forward, false);
    // The last case left full shuffle on the lane. Without this reset the progress would be about
    // 1.083 and not 1.125.
    rig.lane (0).setShuffle (0, false);
    playhead.position.store ((std::int64_t) std::llround (2.25 * d));
    view.updatePlayProgress();
    const auto image = rig.paint (0);
    const auto layout = view.getLayout();
    const auto y = juce::roundToInt (layout.inset + 3);
    const auto revealed = KSColours::gategridTimelineActive[0];
    EXPECT_TRUE (kstest::near (image.getPixelAt (rig.centreOf (0, 0).x, y), revealed, 3));
    // At 1.125 the reveal covers the first 12.5 % of block 1, so a probe at 5 % is revealed while
    // one at 50 % still has the normal colour.
    EXPECT_TRUE (kstest::near (image.getPixelAt (juce::roundToInt (layout.blockX (1) + 0.05f * layout.blockWidth), y), revealed, 3));
    EXPECT_TRUE (kstest::near (image.getPixelAt (juce::roundToInt (layout.blockX (1) + 0.5f * layout.blockWidth), y), activeLane0, 3));

    // Transport stopped, no preview: nothing revealed.
    playhead.setPlaying (false, false);
    view.updatePlayProgress();
    // The value -1 stands for no reveal, which keeps it apart from 0, the very start of the first
    // block.
    EXPECT_EQ (view.getPlayProgress(), -1.0f);
}

TEST (KSGategridView, HeldKeyLightsTheRowUntilTheTransportStarts)
{
    ViewRig rig;
    auto& view = rig.view (0);
    // An active block already has the lit colour, so one block is switched off to make the
    // highlight visible in the picture.
    rig.lane (0).setGategridBlockActive (3, false, true, false, true);
    auto& performance = rig.model.getPerformanceManager();

    // Find the riffs feature's key for lane 0 (or all lanes) on the keyboard.
    int key = -1;
    // Keys are tried one at a time and each miss is released before the next. The key that matches
    // is left down on purpose, since the checks below need it held.
    for (int note = 0; note < 128 && key < 0; ++note)
    {
        performance.handleMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100));
        if (performance.getRiffLaneKeys()[0] || performance.isRiffAllKeyDown())
            key = note;
        else
            performance.handleMidiMessage (juce::MidiMessage::noteOff (1, note));
    }
    // No key found leaves -1, and the highlight checks would then fail for an unrelated reason.
    ASSERT_GE (key, 0);

    view.updatePlayProgress();
    EXPECT_TRUE (view.isHeldKeyHighlighted());
    const auto lit = rig.paint (0);
    EXPECT_TRUE (kstest::near (lit.getPixelAt (rig.centreOf (0, 3).x, 20), activeLane0, 3)) << "an inactive block shows lit";

    // The key is still down here, so the highlight has to go out because the transport runs and
    // not because of a release.
    rig.processor.playhead().setPlaying (true, false);
    view.updatePlayProgress();
    EXPECT_FALSE (view.isHeldKeyHighlighted());
    performance.handleMidiMessage (juce::MidiMessage::noteOff (1, key));
}

TEST (KSGategridView, NotePreviewPlacesShortNotesByTheirMiddleAndFadesLongOnes)
{
    ViewRig rig;
    auto& lane = rig.lane (0);
    auto& view = rig.view (0);
    view.setSize (800, 100);
    const auto layout = view.getLayout();

    // One 30-engine-step note at step 1 of block 0 (400 engine steps, 50 a column): its
    // middle (114) lies in column 2; one pitch: row 2.
    lane.appendNoteEngineSteps (100, 30, 60, false, false);
    // This repeats the view's own geometry: a margin of 4.5 % of the block's shorter side, at
    // least 1 px, around a grid of 8 columns and 5 rows. If the painting changes its margins or
    // grid, these lines must follow.
    const auto pad = std::max (1.0f, 0.045f * std::min (layout.blockWidth, layout.blockHeight));
    const auto innerW = layout.blockWidth - 2 * pad, innerH = layout.blockHeight - 2 * pad;
    // Cells are square, so the tighter of the two directions sets their size and the grid is
    // centred in the other. That is why cellCentre goes back 4 cells and 2.5 cells from the
    // middle.
    const auto u = std::min (innerW / 8, innerH / 5);
    const auto cellCentre = [&] (int block, int column, int row)
    {
        const auto ax = layout.blockX (block) + pad + innerW / 2 - 4 * u;
        const auto ay = layout.inset + pad + innerH / 2 - 2.5f * u;
        return juce::Point<int> (juce::roundToInt (ax + (column + 0.5f) * u), juce::roundToInt (ay + (row + 0.5f) * u));
    };

    auto image = rig.paint (0);
    // The count covers 3 x 3 pixels around the cell's centre, so 9 means the cell is filled there
    // and 0 means that colour is absent.
    const auto count = [&] (const juce::Image& im, int block, int column, int row, juce::Colour colour)
    {
        const auto c = cellCentre (block, column, row);
        return kstest::countPixels (im, colour, juce::Rectangle<int> (c.x - 1, c.y - 1, 3, 3), 4);
    };
    EXPECT_EQ (count (image, 0, 2, 2, noteOnActiveLane0), 9);
    // The neighbouring columns must stay empty: a short note fills one cell and does not spread.
    EXPECT_EQ (count (image, 0, 1, 2, noteOnActiveLane0), 0);
    EXPECT_EQ (count (image, 0, 3, 2, noteOnActiveLane0), 0);

    // A 4-column note from step 2 of block 1 (engine 600-800) with a higher pitch (row 0):
    // full, full, 50 %, 25 %; the first note moves to row 4.
    lane.appendNoteEngineSteps (600, 200, 72, false, false);
    image = rig.paint (0);
    // Faded cells are the note colour laid over the block colour, so the expected value is
    // computed by the same blend. Engine step 600 is 200 into block 1, which at 50 a column gives
    // columns 4 to 7.
    const auto blend = [&] (juce::uint8 alpha) { return activeLane0.overlaidWith (noteOnActiveLane0.withAlpha (alpha)); };
    // With two pitches the rows spread out: the lower one drops from the middle row to the bottom,
    // and the higher one takes the top.
    EXPECT_EQ (count (image, 0, 2, 4, noteOnActiveLane0), 9);
    EXPECT_EQ (count (image, 1, 4, 0, noteOnActiveLane0), 9);
    EXPECT_EQ (count (image, 1, 5, 0, noteOnActiveLane0), 9);
    EXPECT_EQ (count (image, 1, 6, 0, blend (0x80)), 9);
    EXPECT_EQ (count (image, 1, 7, 0, blend (0x40)), 9);

    // Dots instead of squares: the cell's corner stays clear.
    ASSERT_TRUE (KSGlobalSettingsManager::getInstance().setGategridPreviewNotesAsDots (true).wasOk());
    image = rig.paint (0);
    // The settings manager is one shared instance, so the option is put back right after the
    // painting and before the checks. Left on, it would turn the squares into dots in later tests.
    ASSERT_TRUE (KSGlobalSettingsManager::getInstance().setGategridPreviewNotesAsDots (false).wasOk());
    const auto c = cellCentre (1, 4, 0);
    // A point 0.33 of a cell away in both directions is inside a square that fills the cell, but
    // about 0.47 cells from the centre. A dot with a smaller radius leaves it in the block's
    // colour.
    const auto corner = juce::roundToInt (u * 0.33f);
    EXPECT_TRUE (kstest::near (image.getPixelAt (c.x, c.y), noteOnActiveLane0, 4));
    EXPECT_TRUE (kstest::near (image.getPixelAt (c.x - corner, c.y - corner), activeLane0, 4));
}

TEST (KSGategridView, DimsWhatLiesOutsideThePlaybackRange)
{
    ViewRig rig;
    // Steps 6-25 of 32: blocks 0 and 7 wholly outside, blocks 1 and 6 half.
    rig.lane (0).setRange ({ 6, 25 });
    const auto image = rig.paint (0);
    const auto layout = rig.view (0).getLayout();
    const auto y = 20;
    // The background colour is laid over the block at alpha 0x66, which is 102 of 255 or 40 %.
    const auto dimmed = activeLane0.overlaidWith (KSColours::editorBackground.withAlpha ((juce::uint8) 0x66));
    const auto at = [&] (int block, float fraction) { return image.getPixelAt (juce::roundToInt (layout.blockX (block) + fraction * layout.blockWidth), y); };

    EXPECT_TRUE (kstest::near (at (0, 0.5f), dimmed, 3));
    EXPECT_TRUE (kstest::near (at (7, 0.5f), dimmed, 3));
    // Block 1 holds steps 4 to 7, of which 4 and 5 lie before the range. Block 6 holds 24 to 27,
    // of which 26 and 27 lie after it. Probes at a quarter and three quarters stay clear of the
    // boundary in the middle.
    EXPECT_TRUE (kstest::near (at (1, 0.25f), dimmed, 3));
    EXPECT_TRUE (kstest::near (at (1, 0.75f), activeLane0, 3));
    EXPECT_TRUE (kstest::near (at (6, 0.25f), activeLane0, 3));
    EXPECT_TRUE (kstest::near (at (6, 0.75f), dimmed, 3));
    EXPECT_TRUE (kstest::near (at (3, 0.5f), activeLane0, 3));
}

TEST (KSGategridView, RepaintsOnlyTheStripAroundTheMovingPlayheadAndIsRightAfterResuming)
{
    ViewRig rig;
    const auto d = startPlayback (rig);
    auto& view = rig.view (0);
    auto& playhead = rig.processor.playhead();
    const auto layout = view.getLayout();

    playhead.position.store ((std::int64_t) std::llround (2.25 * d));
    view.updatePlayProgress();
    // The first update draws the reveal from nothing and records its own areas. Clearing them
    // leaves the small move from 1.125 to 1.25 blocks as the one thing measured.
    rig.page.clearRepaintedAreas();

    playhead.position.store ((std::int64_t) std::llround (2.5 * d));
    view.updatePlayProgress();
    ASSERT_EQ (rig.page.getRepaintedAreas().size(), 1u);
    const auto oldX = juce::roundToInt (layout.playheadX (1.125f)), newX = juce::roundToInt (layout.playheadX (1.25f));
    // The strip runs from the old to the new playhead with 8 px added on each side, over the full
    // row height. The added 10s are the view's position in the page.
    EXPECT_EQ (rig.page.getRepaintedAreas()[0], juce::Rectangle<int> (10 + oldX - 8, 10, newX - oldX + 16, 40));

    // Unchanged: nothing.
    rig.page.clearRepaintedAreas();
    view.updatePlayProgress();
    EXPECT_TRUE (rig.page.getRepaintedAreas().empty());

    // Suspended, the playhead moves on; resuming shows the right place at once.
    view.setPlaybackPaintingSuspended (true);
    playhead.position.store ((std::int64_t) std::llround (10.25 * d));
    // No updatePlayProgress call follows, so resuming must itself read the playhead. A position of
    // 10.25 double notes is 20.5 steps, or 5.125 blocks.
    view.setPlaybackPaintingSuspended (false);
    EXPECT_NEAR (view.getPlayProgress(), 20.5f / 4.0f, 1.0e-3);
}

//==============================================================================
TEST (KSGategridView, ClicksSwitchOrLockBlocksAndShortDragsAreClicks)
{
    ViewRig rig;
    auto& view = rig.view (0);
    auto& lane = rig.lane (0);
    const auto at = rig.centreOf (0, 2);

    rig.click (0, at);
    EXPECT_FALSE (lane.getGategridBlockActive (2));
    rig.click (0, at);
    EXPECT_TRUE (lane.getGategridBlockActive (2));

    // In lock mode the same click changes the lock and leaves the on/off state to the other mode.
    view.blockLockMode = true;
    rig.click (0, at);
    EXPECT_TRUE (lane.isGategridBlockLocked (2));
    const auto lockedImage = rig.paint (0);
    // The tab is small, so a handful of pixels in its colour is enough. The searched area is one
    // pixel larger than the block on each side.
    EXPECT_GT (kstest::countPixels (lockedImage, juce::Colour (0xff515771U), view.getLayout().blockBounds (2).expanded (1)), 4) << "lock tab";
    rig.click (0, at);
    EXPECT_FALSE (lane.isGategridBlockLocked (2));

    // A locked block refuses a switch with lock mode off.
    lane.setGategridBlockLocked (2, true);
    view.blockLockMode = false;
    rig.click (0, at);
    EXPECT_TRUE (lane.getGategridBlockActive (2));
    lane.setGategridBlockLocked (2, false);

    // A drag shorter than 4 % of the height (40 px: 1 px) is a click where it ends.
    const auto from = at.toFloat();
    // Four percent of 40 px is 1.6 px, so a move of 1 px stays below the limit and must not start
    // a drag. The block was on before, and the click at the end therefore switches it off.
    view.mouseDrag (mouseAt (view, from + juce::Point<float> (1.0f, 0.0f), juce::ModifierKeys::leftButtonModifier, 1, true, from));
    view.mouseUp (mouseAt (view, from + juce::Point<float> (1.0f, 0.0f), juce::ModifierKeys(), 1, true, from));
    EXPECT_FALSE (lane.getGategridBlockActive (2));
    EXPECT_EQ (rig.undoSteps(), 0u) << "clicks open no undo step";
}

TEST (KSGategridView, BlockDropsCopyOntoAnotherBlockAndIgnoreThemselvesAndMalformedDescriptions)
{
    ViewRig rig;
    auto& lane0 = rig.lane (0);
    auto& lane1 = rig.lane (1);
    lane0.appendNoteEngineSteps (0, 100, 64, false, false);   // block 0 of lane 0 holds a note
    // The source block is active, so an inactive target makes a copied on/off state visible.
    lane1.setGategridBlockActive (3, false, true, false, true);

    // Onto itself: nothing.
    rig.view (0).itemDropped (rig.details ("gategrid:0:0", 0, rig.centreOf (0, 0)));
    EXPECT_EQ (rig.undoSteps(), 0u);

    // The form is the prefix, then lane and block, both counted from 0. The bad ones lack a part,
    // name lane 7 of six, use block -1 or 8 where 0 to 7 exist, or hold no number.
    for (const auto* malformed : { "gategrid:", "gategrid:0", "gategrid:7:0", "gategrid:0:-1", "gategrid:0:8", "gategrid:x" })
        rig.view (1).itemDropped (rig.details (malformed, 1, rig.centreOf (1, 3)));
    EXPECT_EQ (rig.undoSteps(), 0u);
    EXPECT_FALSE (lane1.getGategridBlockActive (3));

    // A locked target refuses.
    lane1.setGategridBlockLocked (3, true);
    rig.view (1).itemDropped (rig.details ("gategrid:0:0", 1, rig.centreOf (1, 3)));
    EXPECT_EQ (rig.undoSteps(), 0u);
    lane1.setGategridBlockLocked (3, false);

    // Hover marks the target; the drop copies block 0 of lane 0 onto block 3 of lane 1.
    rig.view (1).itemDragEnter (rig.details ("gategrid:0:0", 1, rig.centreOf (1, 3)));
    EXPECT_EQ (rig.view (1).getDropTargetBlock(), std::optional<std::uint8_t> (3));
    // The drop point lies over block 5, yet the copy must land on block 3. The block marked while
    // hovering decides, so what the user saw marked is what changes.
    rig.view (1).itemDropped (rig.details ("gategrid:0:0", 1, rig.centreOf (1, 5)));
    EXPECT_FALSE (rig.view (1).getDropTargetBlock().has_value());
    EXPECT_EQ (rig.undoSteps(), 1u);
    EXPECT_TRUE (lane1.getGategridBlockActive (3));
    ASSERT_EQ (lane1.getNotes().size(), 1u);
    // Block 3 starts at engine step 3 x 400 = 1200, and the note keeps its offset of 0 within the
    // block.
    EXPECT_EQ (lane1.getNotes()[0].step, 1200);
    EXPECT_EQ (lane0.getNotes().size(), 1u) << "a copy keeps the source";
}

TEST (KSGategridView, LaneDragsTintOtherLanesAndSwapOrCopyInOneUndoStep)
{
    ViewRig rig;
    auto& lane1 = rig.lane (1);   // "lane 2"
    auto& lane2 = rig.lane (2);   // "lane 3"
    // Different pitches, 70 and 50, tell the two lanes' notes apart after a swap or a copy.
    lane2.appendNoteEngineSteps (0, 100, 70, false, false);
    lane1.appendNoteEngineSteps (800, 200, 50, false, false);

    // Lane 3's selector over lane 3's view: refused, no tint.
    EXPECT_FALSE (rig.view (2).isInterestedInDragSource (rig.details ("rs2", 2, {})));
    EXPECT_TRUE (rig.view (1).isInterestedInDragSource (rig.details ("rs2", 1, {})));
    rig.view (1).itemDragEnter (rig.details ("rs2", 1, {}));
    EXPECT_TRUE (rig.view (1).isLaneDropHighlighted());
    const auto tinted = rig.paint (1);
    // The colour compared here is the lane's normal active one. The check asks for a visible
    // change and does not fix the exact tint.
    EXPECT_FALSE (kstest::near (tinted.getPixelAt (rig.centreOf (1, 4).x, 20), juce::Colour (0xff84f5b3U), 3)) << "tinted blue";
    rig.view (1).itemDragExit (rig.details ("rs2", 1, {}));
    EXPECT_FALSE (rig.view (1).isLaneDropHighlighted());

    // These have no number, a letter instead of one, or a lane outside 0 to 5. None may change a
    // lane or open an undo step.
    for (const auto* malformed : { "rs", "rsx", "rs7", "rs-1", "rd6" })
        rig.view (1).itemDropped (rig.details (malformed, 1, {}));
    EXPECT_EQ (rig.undoSteps(), 0u);

    rig.view (1).itemDropped (rig.details ("rs2", 1, {}));
    EXPECT_EQ (rig.undoSteps(), 1u);
    ASSERT_EQ (lane1.getNotes().size(), 1u);
    EXPECT_EQ (lane1.getNotes()[0].pitch, 70);
    ASSERT_EQ (lane2.getNotes().size(), 1u);
    EXPECT_EQ (lane2.getNotes()[0].pitch, 50);

    // The prefix rd copies where rs swaps. After the swap the lanes hold pitches 70 and 50, so
    // copying lane index 2 onto index 1 leaves 50 in both.
    rig.view (1).itemDropped (rig.details ("rd2", 1, {}));
    EXPECT_EQ (rig.undoSteps(), 2u);
    ASSERT_EQ (lane1.getNotes().size(), 1u);
    EXPECT_EQ (lane1.getNotes()[0].pitch, 50);
    EXPECT_EQ (lane2.getNotes()[0].pitch, 50);
}

TEST (KSGategridView, MidiFileDropsAskFirstAndImportInsideOneUndoStep)
{
    ViewRig rig;
    auto& view = rig.view (0);

    // A single file ending in .mid or .midi is accepted, whatever the case of the letters. The
    // decision rests on the names, as the test creates none of these files.
    EXPECT_TRUE (view.isInterestedInFileDrag ({ "/tmp/riff.MID" }));
    EXPECT_TRUE (view.isInterestedInFileDrag ({ "/tmp/riff.midi" }));
    EXPECT_FALSE (view.isInterestedInFileDrag ({ "/tmp/a.mid", "/tmp/b.mid" }));
    EXPECT_FALSE (view.isInterestedInFileDrag ({ "/tmp/riff.wav" }));

    view.fileDragEnter ({ "/tmp/riff.mid" }, 10, 10);
    EXPECT_TRUE (view.getMidiDropOverlay().isVisible());
    // Both flags start as true, so a false result shows that the overlay really turned them off.
    // An overlay that took the mouse would sit between the pointer and the view.
    bool self = true, children = true;
    view.getMidiDropOverlay().getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
    view.fileDragExit ({ "/tmp/riff.mid" });
    EXPECT_FALSE (view.getMidiDropOverlay().isVisible());

    // A one-note file.
    juce::MidiMessageSequence oneNote;
    oneNote.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 0);
    // At 960 ticks a quarter note, 240 ticks make this a sixteenth note.
    oneNote.addEvent (juce::MidiMessage::noteOff (1, 67), 240);
    oneNote.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (oneNote);
    const auto midi = juce::File::createTempFile (".mid");
    {
        // Leaving this scope closes the stream, so the file is complete on disk before the view is
        // asked to read it.
        juce::FileOutputStream out (midi);
        ASSERT_TRUE (file.writeTo (out));
    }

    view.fileDragEnter ({ midi.getFullPathName() }, 10, 10);
    view.filesDropped ({ midi.getFullPathName() }, 10, 10);
    EXPECT_FALSE (view.getMidiDropOverlay().isVisible());
    EXPECT_EQ (rig.undoSteps(), 0u) << "nothing changes before the answer";

    auto& queue = rig.model.getPopupController().messages;
    ASSERT_FALSE (queue.empty());
    EXPECT_EQ (queue.back().type, KSPopupType::midiImportChoice);
    // The callback is copied first, because clearing the queue destroys the message that owns it.
    const auto answer = queue.back().resultCallback;
    queue.clear();

    answer (-1);   // closed: no import, no step
    EXPECT_EQ (rig.undoSteps(), 0u);
    answer (0);
    EXPECT_EQ (rig.undoSteps(), 1u);
    EXPECT_FALSE (rig.lane (0).getNotes().empty());
    // If the import had happened outside the undo step, the note would still be there after
    // undoing.
    rig.model.getActionManager().undo();
    EXPECT_TRUE (rig.lane (0).getNotes().empty()) << "the step holds the import";
    midi.deleteFile();
}

//==============================================================================
TEST (KSGategridView, ContactSheet)
{
    ViewRig rig;
    kstest::ContactSheet sheet ("KSGategridView");
    auto& lane = rig.lane (0);
    auto& view = rig.view (0);
    view.blockGap = 1.0f;
    view.setSize (640, 48);

    // The last note starts at 23 x 130 = 2990, inside the 3200 engine steps of eight blocks. Every
    // third note is 260 long and overlaps the next, so the sheet shows fading and crowding
    // together.
    for (int i = 0; i < 24; ++i)
        lane.appendNoteEngineSteps ((std::uint16_t) (i * 130), (std::uint16_t) (i % 3 == 0 ? 260 : 60), (std::uint8_t) (48 + (i * 5) % 17), false, false);
    lane.setGategridBlockActive (2, false, true, false, true);
    lane.setGategridBlockActive (5, false, true, false, true);
    sheet.add ("notes, blocks 3 and 6 off", view);

    lane.setGategridBlockLocked (1, true);
    lane.setGategridBlockLocked (5, true);
    sheet.add ("locked blocks 2 and 6", view);

    const auto d = startPlayback (rig);
    // A position of 7.5 double notes is 15 steps, or 3.75 blocks, which is inside block index 3.
    // The captions count from 1.
    rig.processor.playhead().position.store ((std::int64_t) std::llround (7.5 * d));
    view.updatePlayProgress();
    sheet.add ("playing at block 4", view);
    // Playback is stopped so that the pictures after this one show no reveal.
    rig.processor.playhead().setPlaying (false, false);
    view.updatePlayProgress();

    ASSERT_TRUE (KSGlobalSettingsManager::getInstance().setGategridPreviewNotesAsDots (true).wasOk());
    lane.setRange ({ 4, 27 });
    sheet.add ("dots, range steps 5-28", view);
    ASSERT_TRUE (KSGlobalSettingsManager::getInstance().setGategridPreviewNotesAsDots (false).wasOk());

    view.itemDragEnter ({ "rs3", nullptr, {} });
    sheet.add ("riff drop hover", view);
    // Each hover is ended before the next picture, or its marking would carry over into it.
    view.itemDragExit ({ "rs3", nullptr, {} });

    view.itemDragEnter ({ "gategrid:1:2", nullptr, view.getLayout().blockBounds (3).getCentre() });
    sheet.add ("block drop hover on block 4", view);
    view.itemDragExit ({ "gategrid:1:2", nullptr, {} });

    // The overlay is shown directly and fully opaque, so the picture needs no file drag.
    view.getMidiDropOverlay().setAlpha (1.0f);
    view.getMidiDropOverlay().setVisible (true);
    sheet.add ("MIDI file drop", view);
    view.getMidiDropOverlay().setVisible (false);

    // The other lanes keep the 4 px gap and the 640 x 40 size. The highest block switched off is 5
    // + 2 = 7, the last one there is, so adding lanes to this loop would run past the row.
    for (int i = 1; i < 6; ++i)
    {
        for (int k = 0; k < 10; ++k)
            rig.lane (i).appendNoteEngineSteps ((std::uint16_t) (k * 310 + i * 40), (std::uint16_t) (k % 2 == 0 ? 150 : 50), (std::uint8_t) (50 + (k * 7 + i) % 13), false, false);
        rig.lane (i).setGategridBlockActive ((std::uint8_t) i, false, true, false, true);
        rig.lane (i).setGategridBlockActive ((std::uint8_t) (i + 2), false, true, false, true);
        sheet.add ("lane " + juce::String (i + 1), rig.view (i));
    }

    EXPECT_TRUE (sheet.write().existsAsFile());
}

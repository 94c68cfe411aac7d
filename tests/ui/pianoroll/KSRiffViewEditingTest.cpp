#include "RiffViewTestSupport.h"

#include "model/KSActionManager.h"

#include <gtest/gtest.h>

#include <algorithm>

// The note gestures, driven by the framework's mouse events. The rig's columns are 100 px
// apart (one pixel is one hundredth of a step), the rows 60-71 20 px high.

using riffviewtest::note;
using riffviewtest::notesOf;
using riffviewtest::RiffViewRig;
using riffviewtest::setNotes;

namespace
{
const auto right = juce::ModifierKeys::rightButtonModifier;
}

TEST (KSRiffViewDrawing, aClickDrawsItsCellAndADragEachNewCellOnce)
{
    RiffViewRig r;
    auto& lane = r.lane (0);

    EXPECT_EQ (r.view->getProposedAction ((int) r.xAt (3.5), (int) r.yOf (64), true), KSRiffView::drawAction);
    r.click (r.at (3.5, 64));
    EXPECT_EQ (notesOf (lane), (std::vector<KSNote> { note (300, 100, 64) }));

    // Across the row and back: one note per new cell, the visited cells are left alone.
    r.press (r.at (10.5, 62));
    r.drag (r.at (11.5, 62));
    r.drag (r.at (12.5, 62));
    r.drag (r.at (10.2, 62));
    r.release (r.at (10.2, 62));

    // Going back redraws a cell in place (the new note replaces the one there).
    auto notes = notesOf (lane);
    std::sort (notes.begin(), notes.end(), [] (const KSNote& a, const KSNote& b) { return a.step < b.step; });
    EXPECT_EQ (notes, (std::vector<KSNote> { note (300, 100, 64), note (1000, 100, 62), note (1100, 100, 62), note (1200, 100, 62) }));
    EXPECT_EQ (r.view->getCurrentAction(), KSRiffView::noAction);
}

TEST (KSRiffViewDrawing, everyGestureIsOneUndoStep)
{
    RiffViewRig r;
    auto& lane = r.lane (0);
    const auto stepsBefore = r.history().getNumUndoSteps();

    r.press (r.at (1.5, 60));
    for (int s = 2; s < 8; ++s)
        r.drag (r.at (s + 0.5, 60 + s % 3));
    EXPECT_EQ (r.history().getDepth(), 1);
    r.release (r.at (7.5, 61));

    EXPECT_EQ (notesOf (lane).size(), 7u);
    EXPECT_EQ (r.history().getDepth(), 0);
    EXPECT_EQ (r.history().getNumUndoSteps(), stepsBefore + 1);

    r.history().undo();
    EXPECT_TRUE (notesOf (lane).empty());
}

TEST (KSRiffViewErasing, pressingBesideANotesBodyErasesTheRowInTheCellsPassed)
{
    RiffViewRig r;
    auto& lane = r.lane (0);
    // Covers steps 1 and 2, drawn from 1.5 to 3.5; a one-step note at 5; another row at 4.
    setNotes (lane, { note (150, 200, 60), note (500, 100, 60), note (400, 100, 62) });

    EXPECT_EQ (r.view->getProposedAction ((int) r.xAt (1.2), (int) r.yOf (60), true), KSRiffView::eraseAction);
    EXPECT_EQ (r.view->getProposedAction ((int) r.xAt (1.2), (int) r.yOf (60), false), KSRiffView::noAction);

    r.press (r.at (1.2, 60));
    EXPECT_EQ (notesOf (lane), (std::vector<KSNote> { note (500, 100, 60), note (400, 100, 62) }));
    r.drag (r.at (5.5, 60));
    r.release (r.at (5.5, 60));
    EXPECT_EQ (notesOf (lane), (std::vector<KSNote> { note (400, 100, 62) }));
}

TEST (KSRiffViewErasing, aClickErasesTheCellInTheShownRiffsOnly)
{
    RiffViewRig r;
    const auto rowNote = note (150, 200, 60);
    for (int i = 0; i < 6; ++i)
        setNotes (r.lane (i), { rowNote });

    // Lane 3 muted, lane 4 not in the riff selection: the roll shows neither.
    r.lane (3).setMute (true, false);
    r.lane (4).setSelected (false);

    r.click (r.at (1.2, 60));

    for (int i : { 0, 1, 2, 5 })
        EXPECT_TRUE (notesOf (r.lane (i)).empty()) << "lane " << i;

    EXPECT_EQ (notesOf (r.lane (3)).size(), 1u);
    EXPECT_EQ (notesOf (r.lane (4)).size(), 1u);
}

//==============================================================================
TEST (KSRiffViewMoving, aMoveSnapsToQuarterStepsOnlyWhenClose)
{
    struct Case
    {
        float dragTo;   // pixels right of the grab point at 4.50
        int start;
    };

    // Start 400 + hundredths dragged; the nearest quarter within 8 hundredths wins.
    const std::vector<Case> cases {
        { 29.0f, 425 },   // 429: 4 from 425
        { 32.0f, 425 },   // 432: 7 from 425
        { 33.0f, 433 },   // 433: 8 from 425 is not within
        { 42.0f, 442 },   // 442: 8 from 450 neither
        { 44.0f, 450 },   // 444: 6 from 450
        { -2000.0f, 0 },  // never before 0
        { 5000.0f, 3100 } // never past the end
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dragTo);
        RiffViewRig r;
        auto& lane = r.lane (0);
        setNotes (lane, { note (400, 100, 60) });

        const auto grab = r.at (4.5, 60);
        r.press (grab);
        ASSERT_EQ (r.view->getCurrentAction(), KSRiffView::moveAction);
        r.drag (grab.translated (c.dragTo, 0.0f));
        r.release (grab.translated (c.dragTo, 0.0f));

        EXPECT_EQ (notesOf (lane)[0].step, c.start);
        EXPECT_EQ (notesOf (lane)[0].length, 100);
    }
}

TEST (KSRiffViewMoving, aMoveChangesPitchRemovesWhatItCoversAndSwitchesItsBlockOn)
{
    RiffViewRig r;
    auto& lane = r.lane (0);
    // 8 blocks of 4 steps; block 2 (steps 8-11) is off.
    lane.setGategridBlockActive (2, false, true, false, false);
    setNotes (lane, { note (400, 100, 60), note (850, 100, 63), note (950, 200, 65), note (1500, 100, 63) });

    r.press (r.at (4.5, 60));
    r.drag (r.at (9.5, 63));

    // While dragging the note keeps its index and stays selected; nothing is removed yet.
    EXPECT_EQ (notesOf (lane)[0], note (900, 100, 63));
    EXPECT_TRUE (lane.getGategridBlockActive (2));
    std::uint8_t l = 0, n = 9;
    ASSERT_TRUE (r.view->getSelectedNote (l, n));
    EXPECT_EQ (n, 0);
    EXPECT_EQ (notesOf (lane).size(), 4u);

    // The release removes the same-pitch note under it and the one it mostly covers.
    r.release (r.at (9.5, 63));
    EXPECT_EQ (notesOf (lane), (std::vector<KSNote> { note (900, 100, 63), note (1500, 100, 63) }));
}

TEST (KSRiffViewMoving, aClickOnTheSelectedNoteDeselectsIt)
{
    RiffViewRig r;
    setNotes (r.lane (0), { note (400, 100, 60) });
    std::uint8_t l = 0, n = 0;

    r.click (r.at (4.5, 60));
    EXPECT_TRUE (r.view->getSelectedNote (l, n));
    r.click (r.at (4.5, 60));
    EXPECT_FALSE (r.view->getSelectedNote (l, n));
    EXPECT_EQ (notesOf (r.lane (0)), (std::vector<KSNote> { note (400, 100, 60) }));
}

//==============================================================================
TEST (KSRiffViewResizing, theEndOverlapsTheNextSameNoteByOneStepAtMostAndRemovesItOnRelease)
{
    RiffViewRig r;
    auto& lane = r.lane (0);
    setNotes (lane, { note (400, 100, 60), note (700, 100, 60), note (600, 100, 62) });

    // The end handle sits on the note's end.
    const auto handle = r.at (5.0, 60);
    EXPECT_EQ (r.view->getProposedAction ((int) handle.x, (int) handle.y, false), KSRiffView::resizeEndAction);

    r.press (handle);
    r.drag (r.at (14.0, 60));
    EXPECT_EQ (notesOf (lane)[0], note (400, 400, 60));   // up to the end of the next note's step
    r.release (r.at (14.0, 60));

    // The next same-pitch note went; the note of another row it covers by a step went too.
    EXPECT_EQ (notesOf (lane), (std::vector<KSNote> { note (400, 400, 60) }));
}

TEST (KSRiffViewResizing, aNoteNeverGetsShorterThanAQuarterStep)
{
    RiffViewRig r;
    auto& lane = r.lane (0);
    setNotes (lane, { note (400, 200, 60) });

    r.press (r.at (6.0, 60));
    r.drag (r.at (0.0, 60));
    EXPECT_EQ (notesOf (lane)[0], note (400, 25, 60));

    // A quarter-step note can be made longer again from its end.
    r.drag (r.at (5.5, 60));
    r.release (r.at (5.5, 60));
    EXPECT_EQ (notesOf (lane)[0], note (400, 150, 60));
}

TEST (KSRiffViewResizing, theStartStopsAtThePreviousSameNotesEndAndKeepsTheEnd)
{
    RiffViewRig r;
    auto& lane = r.lane (0);
    setNotes (lane, { note (200, 100, 60), note (500, 200, 60) });

    const auto handle = r.at (5.01, 60);
    EXPECT_EQ (r.view->getProposedAction ((int) handle.x, (int) handle.y, false), KSRiffView::resizeStartAction);

    r.press (handle);
    r.drag (r.at (0.0, 60));
    EXPECT_EQ (notesOf (lane)[1], note (300, 400, 60));

    // Towards the end it stops a quarter step before it.
    r.drag (r.at (20.0, 60));
    EXPECT_EQ (notesOf (lane)[1], note (675, 25, 60));
    r.release (r.at (20.0, 60));
    EXPECT_EQ (notesOf (lane).size(), 2u);
}

TEST (KSRiffViewResizing, aResizedEndSwitchesOnTheBlocksFromTheFirstActiveOne)
{
    RiffViewRig r;
    auto& lane = r.lane (0);
    for (std::uint8_t b : { 0, 2 })
        lane.setGategridBlockActive (b, false, true, false, false);

    // Steps 2-10 lie in blocks 0 (off), 1 (on) and 2 (off): from block 1 on.
    KSRiffView::activateBlocksCoveredByNote (lane, note (200, 900, 60), true);
    EXPECT_FALSE (lane.getGategridBlockActive (0));
    EXPECT_TRUE (lane.getGategridBlockActive (2));

    // Without the flag every one it overlaps.
    KSRiffView::activateBlocksCoveredByNote (lane, note (200, 900, 60), false);
    EXPECT_TRUE (lane.getGategridBlockActive (0));

    // With none of its blocks on, every block it overlaps goes on.
    for (std::uint8_t b : { 5, 6 })
        lane.setGategridBlockActive (b, false, true, false, false);
    KSRiffView::activateBlocksCoveredByNote (lane, note (2100, 450, 60), true);
    EXPECT_TRUE (lane.getGategridBlockActive (5));
    EXPECT_TRUE (lane.getGategridBlockActive (6));
}

TEST (KSRiffViewResizing, theOverlapRule)
{
    struct Case
    {
        KSNote a, b;
        bool removes;
    };

    const std::vector<Case> cases {
        { note (400, 200, 60), note (600, 100, 60), false },   // touching only
        { note (400, 200, 60), note (550, 300, 60), true },    // same pitch
        { note (400, 200, 60), note (420, 50, 62), true },     // same start step
        { note (400, 300, 60), note (500, 100, 62), true },    // inside a
        { note (410, 20, 60), note (300, 300, 62), true },     // a short inside b
        { note (400, 200, 60), note (570, 200, 62), true },    // overlap 30
        { note (400, 200, 60), note (580, 200, 62), false },   // overlap 20
        { note (400, 200, 60), note (300, 125, 62), false },   // overlap 25
    };

    for (const auto& c : cases)
        EXPECT_EQ (KSRiffView::overlapShouldRemove (c.a, c.b), c.removes) << c.a.step << " " << c.b.step;
}

//==============================================================================
TEST (KSRiffViewDeleting, aRightClickOrADoubleClickDeletesTheNoteAsOneStep)
{
    RiffViewRig r;
    auto& lane = r.lane (0);
    setNotes (lane, { note (400, 100, 60), note (800, 100, 62) });
    const auto before = r.history().getNumUndoSteps();

    r.click (r.at (4.5, 60), right);
    EXPECT_EQ (notesOf (lane), (std::vector<KSNote> { note (800, 100, 62) }));
    EXPECT_EQ (r.history().getNumUndoSteps(), before + 1);
    EXPECT_EQ (r.history().getDepth(), 0);

    // The framework's double click: down, up, down, double click, up.
    const auto p = r.at (8.5, 62);
    r.click (p);
    r.press (p);
    r.view->mouseDoubleClick (widgettest::mouseAt (*r.view, p, juce::ModifierKeys::leftButtonModifier, 2));
    r.release (p);
    EXPECT_TRUE (notesOf (lane).empty());
    EXPECT_EQ (r.history().getDepth(), 0);

    r.history().undo();
    EXPECT_EQ (notesOf (lane), (std::vector<KSNote> { note (800, 100, 62) }));
}

TEST (KSRiffViewDeleting, inNoteLockModeAClickTogglesTheLockAndADoubleClickDoesNothing)
{
    RiffViewRig r;
    auto& lane = r.lane (0);
    setNotes (lane, { note (400, 100, 60) });
    r.view->noteLockMode = true;

    EXPECT_EQ (r.view->getProposedAction ((int) r.xAt (4.5), (int) r.yOf (60), true), KSRiffView::noAction);
    r.click (r.at (4.5, 60));
    EXPECT_TRUE (notesOf (lane)[0].locked);

    r.view->mouseDoubleClick (widgettest::mouseAt (*r.view, r.at (4.5, 60), juce::ModifierKeys::leftButtonModifier, 2));
    ASSERT_EQ (notesOf (lane).size(), 1u);

    r.click (r.at (4.5, 60));
    EXPECT_FALSE (notesOf (lane)[0].locked);

    // Empty cells stay empty.
    r.click (r.at (9.5, 60));
    EXPECT_EQ (notesOf (lane).size(), 1u);
}

TEST (KSRiffViewDeleting, lockEditingAddsAndRemovesALockedRestOrTogglesANotesLock)
{
    RiffViewRig r;
    auto& lane = r.lane (0);
    setNotes (lane, { note (400, 100, 60) });
    r.model().setLockMode (KSLockMode::lockEditing);

    EXPECT_EQ (r.view->getProposedAction ((int) r.xAt (7.5), (int) r.yOf (65), true), KSRiffView::stepLockAction);

    // The release point counts.
    r.press (r.at (3.5, 65));
    r.drag (r.at (7.5, 65));
    r.release (r.at (7.5, 65));
    ASSERT_EQ (notesOf (lane).size(), 2u);
    EXPECT_EQ (notesOf (lane)[1], note (700, 100, 0, true, true));

    r.click (r.at (7.5, 62));
    EXPECT_EQ (notesOf (lane), (std::vector<KSNote> { note (400, 100, 60) }));

    r.click (r.at (4.5, 70));
    EXPECT_EQ (notesOf (lane), (std::vector<KSNote> { note (400, 100, 60, true) }));
    r.model().setLockMode (KSLockMode::normalEditing);
}

//==============================================================================
TEST (KSRiffViewKeys, theArrowsMoveTheSelectedNoteBySemitonesOrByFoldedRows)
{
    RiffViewRig r;
    auto& lane = r.lane (0);
    lane.setScaleType (3, true);   // C major
    setNotes (lane, { note (400, 100, 64) });
    const juce::KeyPress up (juce::KeyPress::upKey), down (juce::KeyPress::downKey);

    EXPECT_FALSE (r.view->keyPressed (up));   // nothing selected
    r.view->setSelectedNote (0, 0);

    EXPECT_TRUE (r.view->keyPressed (up));
    EXPECT_EQ (notesOf (lane)[0].pitch, 65);
    EXPECT_FALSE (r.view->keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (notesOf (lane)[0].pitch, 65);

    // Folded: the next scale row (65 F -> 67 G), and at the top row (71 B) it stays.
    r.view->setScaleFoldEnabled (true);
    EXPECT_TRUE (r.view->keyPressed (up));
    EXPECT_EQ (notesOf (lane)[0].pitch, 67);
    EXPECT_TRUE (r.view->keyPressed (up));
    EXPECT_TRUE (r.view->keyPressed (up));
    EXPECT_EQ (notesOf (lane)[0].pitch, 71);
    const auto steps = r.history().getNumUndoSteps();
    EXPECT_TRUE (r.view->keyPressed (up));
    EXPECT_EQ (notesOf (lane)[0].pitch, 71);
    EXPECT_EQ (r.history().getNumUndoSteps(), steps);

    EXPECT_TRUE (r.view->keyPressed (down));
    EXPECT_EQ (notesOf (lane)[0].pitch, 69);
    EXPECT_FALSE (r.view->moveSelectedNotePitch (0));
    EXPECT_EQ (r.history().getDepth(), 0);
}

//==============================================================================
TEST (KSRiffViewGestureEnd, aGestureThatLosesItsMouseUpIsEnded)
{
    // Hidden in the middle of a drag, by the view itself or by a panel it sits in.
    for (const bool hideParent : { false, true })
    {
        SCOPED_TRACE (hideParent);
        RiffViewRig r;
        juce::Component panel;
        r.window.addAndMakeVisible (panel);
        panel.setBounds (r.window.getLocalBounds());
        panel.addAndMakeVisible (*r.view);
        setNotes (r.lane (0), { note (400, 100, 60) });

        r.press (r.at (4.5, 60));
        r.drag (r.at (6.5, 60));
        ASSERT_EQ (r.view->getCurrentAction(), KSRiffView::moveAction);
        ASSERT_EQ (r.history().getDepth(), 1);

        (hideParent ? static_cast<juce::Component&> (panel) : *r.view).setVisible (false);
        EXPECT_EQ (r.view->getCurrentAction(), KSRiffView::noAction);
        EXPECT_EQ (r.history().getDepth(), 0);

        // A late mouse-up does nothing more; the next gesture is a step of its own.
        r.release (r.at (6.5, 60));
        EXPECT_EQ (r.history().getDepth(), 0);
        r.view.reset();
    }
}

TEST (KSRiffViewGestureEnd, aViewDestroyedMidDragClosesItsStepAndAStaleGestureEndsAtTheNextPress)
{
    RiffViewRig r;
    setNotes (r.lane (0), { note (400, 100, 60) });

    r.press (r.at (4.5, 60));
    r.drag (r.at (6.5, 60));
    r.view.reset();
    EXPECT_EQ (r.history().getDepth(), 0);

    RiffViewRig s;
    s.press (s.at (2.5, 60));
    s.press (s.at (3.5, 61));   // the first press never saw its release
    EXPECT_EQ (s.history().getDepth(), 1);
    s.release (s.at (3.5, 61));
    EXPECT_EQ (s.history().getDepth(), 0);
}

TEST (KSRiffViewGestureEnd, aClickOnAnotherRiffsNoteSwitchesRiffsAndKeepsTheFoldedRowsForTheGesture)
{
    RiffViewRig r;
    r.view->autoSelectRiff = true;
    r.view->setScaleFoldEnabled (true);
    r.lane (0).setScaleType (3, true);   // C major: 60 62 64 65 67 69 71
    r.lane (2).setScaleType (13, true);  // C pentatonic minor: 60 63 65 67 70
    setNotes (r.lane (2), { note (400, 100, 65) });

    std::vector<std::uint8_t> requests;
    r.view->onRequestRiff = [&] (std::uint8_t riff)
    {
        requests.push_back (riff);
        r.view->setSelectedSequencerIndex (riff);
    };

    const auto rowsBefore = r.view->getVisiblePitches();
    r.press (r.at (4.5, 65));
    EXPECT_EQ (requests, (std::vector<std::uint8_t> { 2 }));
    EXPECT_EQ (r.view->getSelectedSequencerIndex(), 2);
    EXPECT_EQ (r.view->getVisiblePitches(), rowsBefore);
    ASSERT_EQ (r.view->getCurrentAction(), KSRiffView::moveAction);

    // Up two frozen rows lands on 69, which lane 2's scale lacks: the pitch stays.
    r.drag (r.at (4.5, 69));
    EXPECT_EQ (riffviewtest::notesOf (r.lane (2))[0].pitch, 65);
    r.drag (r.at (4.5, 67));
    EXPECT_EQ (riffviewtest::notesOf (r.lane (2))[0].pitch, 67);

    r.release (r.at (4.5, 67));
    EXPECT_TRUE (r.view->getFrozenPitches().empty());
    EXPECT_EQ (r.view->getVisiblePitches(), (std::vector<int> { 60, 63, 65, 67, 70 }));
}

/*
 * Drives the pitch-bend lane editor by calling its drag-and-drop and mouse handlers directly, then
 * reads the outcome from the model's global bends, the undo history and the bounds of the child
 * editors. A shared rig fixes the geometry and the bend range that the expected numbers rest on,
 * and its helpers replay a drop or a drag as a sequence of events. A running drag holds its bend
 * outside the list and keeps an undo step open, so tests that stop halfway look at both. The
 * closing test paints pictures from one shared rig, so each picture's preview or drag is ended
 * before the next is set up.
 */
#include "RiffViewTestSupport.h"

#include "model/KSActionManager.h"
#include "ui/look/KSLook.h"
#include "ui/pianoroll/KSSequencerPitchBendOverlay.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

// The global pitch-bend lane: pairs over the bends, drops of shapes, drags of bends, and the
// undo steps they make.

using riffviewtest::note;
using riffviewtest::RiffViewRig;
using riffviewtest::setNotes;
using widgettest::mouseAt;

namespace
{
/** A riff view whose columns are 100 px apart and the lane editor under it, 3200 x 100:
    step s spans x 100 s to 100 (s + 1).
*/
struct LaneRig : RiffViewRig
{
    // The base rig is complete before this body runs, so the view, the model and the window
    // already exist when the overlay is built on them. The bend list is emptied because the tests
    // count bends and editor pairs from zero.
    LaneRig()
    {
        model().clearGlobalBends();
        // With a range of 3 to 7 a dropped bend gets the amount 3 + 1 = 4, which is the 4 in the
        // drop tests' expected bends.
        lane (0).getDice().setBendRange ({ 3, 7 });
        overlay = std::make_unique<KSSequencerPitchBendOverlay> (*view, model(), 0);
        window.addAndMakeVisible (*overlay);
        // The lane starts at step 0 with no keyboard column in front, so an x in the overlay
        // divided by 100 is a step: 3200 px hold steps 0 to 31, and x 3200 is already outside.
        overlay->setBounds (0, 140, 3200, 100);
    }

    // Reads from the model and not from the overlay, so it still works after a test has destroyed
    // the overlay.
    KSBendList bends()  { return model().getGlobalBends(); }

    // Builds what a drag source would hand over: the shape is identified by the text "bend shape
    // N" alone, as the source component is null. The index is not checked here, so tests can also
    // build descriptions the overlay must refuse.
    static juce::DragAndDropTarget::SourceDetails shape (int index, juce::Point<int> at)
    {
        return { juce::var (juce::String ("bend shape ") + juce::String (index)), nullptr, at };
    }

    void drop (int shapeIndex, int step)
    {
        // The middle of the column: step 4 gives x 450, well away from both of its borders.
        const juce::Point<int> at (100 * step + 50, 50);
        // Enter comes before the drop, as in a real gesture, so a preview is showing when the bend
        // is written.
        overlay->itemDragEnter (shape (shapeIndex, at));
        overlay->itemDropped (shape (shapeIndex, at));
    }

    /** Drags the shape editor of pair from x (in the editor) by dx pixels per step of moves. */
    void dragPair (std::size_t pair, float x, std::initializer_list<float> moves, bool release = true)
    {
        // The events name the pair's shape editor as their component, but the handler called is
        // the overlay's own. Which bend is dragged follows from that component, so positions are
        // relative to the editor and not to the lane.
        auto& editor = overlay->getShapeEditor (pair);
        const juce::Point<float> pressAt (x, 10.0f);

        // Each dx is counted from the press point, not from the move before it: { 2500, 2400 }
        // ends 2400 px from the press. No mouseDown is sent, so the first mouseDrag has to start
        // the gesture from the press position it carries.
        for (auto dx : moves)
            overlay->mouseDrag (mouseAt (editor, pressAt.translated (dx, 0.0f), juce::ModifierKeys::leftButtonModifier, 1, true, pressAt));

        // The release reports the press point again and not the last position, so the result has
        // to come from the last accepted move. With release false the drag stays open, and a
        // second call continues it.
        if (release)
            overlay->mouseUp (mouseAt (editor, pressAt, juce::ModifierKeys(), 1, true, pressAt));
    }

    // A member of the derived struct is destroyed before its base, so the overlay goes while the
    // view and the model it was given are still alive.
    std::unique_ptr<KSSequencerPitchBendOverlay> overlay;
};

// The casts are needed because braces refuse to narrow an int. Values must fit 0 to 255, since
// larger ones would wrap without notice.
KSBend bend (int start, int length, int shape = 0, int amount = 1)
{
    return { static_cast<std::uint8_t> (start), static_cast<std::uint8_t> (length), static_cast<std::uint8_t> (shape), static_cast<std::uint8_t> (amount) };
}
} // namespace

//==============================================================================
TEST (KSSequencerPitchBendOverlay, showsEachBendAsAPairOverItsStepsAndMakesPairsOnlyForTheBendsShown)
{
    LaneRig r;
    // One pair exists even without bends; it is the spare that a drop preview uses. The number of
    // pairs is therefore the number of bends plus one.
    EXPECT_EQ (r.overlay->getNumEditorPairs(), 1u);

    r.model().appendGlobalBend (bend (4, 4, 2, 5));
    ASSERT_EQ (r.overlay->getNumEditorPairs(), 2u);

    auto& range = r.overlay->getRangeEditor (0);
    auto& shape = r.overlay->getShapeEditor (0);
    EXPECT_TRUE (range.isVisible());
    EXPECT_FALSE (r.overlay->getRangeEditor (1).isVisible());
    // Steps 4-7 (400.2 to 799.8, from y 0.2) inside the upper zone (40 px) and the lower one
    // (from 38), each the whole pixels inside.
    EXPECT_EQ (range.getBounds(), juce::Rectangle<int> (401, 1, 398, 39));
    // The lower zone starts at y 38, above the upper zone's end at 40, so the two editors overlap
    // by 2 px.
    EXPECT_EQ (shape.getBounds(), juce::Rectangle<int> (401, 38, 398, 62));
    EXPECT_EQ (range.slider.getValue(), 5.0);
    EXPECT_EQ (shape.shapeIndex, 2);
    EXPECT_EQ (shape.numSteps, 4);

    // Many bends (the model sets no limit): one pair each, bends past the steps hidden.
    for (int i = 0; i < 140; ++i)
        r.model().appendGlobalBend (bend (i < 20 ? 8 + i : 40, 1));

    // One bend from before, 20 at steps 8 to 27 and 120 at step 40 make 141, plus the spare pair.
    // The 120 sharing step 40 also show that appending does not reject an overlap.
    EXPECT_EQ (r.overlay->getNumEditorPairs(), 142u);
    // Pair 20 belongs to i = 19, the bend at step 27, the last one inside the 32 steps. Pair 140
    // is the last bend at step 40, and pair 141 is the spare.
    EXPECT_TRUE (r.overlay->getShapeEditor (20).isVisible());
    EXPECT_FALSE (r.overlay->getShapeEditor (140).isVisible());
}

TEST (KSSequencerPitchBendOverlay, aDropOnABendReplacesItsShapeAndAmountAndAddsNone)
{
    LaneRig r;
    r.model().appendGlobalBend (bend (4, 4, 0, 1));
    const auto steps = r.history().getNumUndoSteps();

    // Steps 4 and 7 are the first and last of the same bend, so both ends of its span count as a
    // hit.
    for (int step : { 4, 7 })
    {
        r.drop (step == 4 ? 3 : 9, step);
        ASSERT_EQ (r.bends().size(), 1u);
        // Start and length stay 4 and 4 while the amount goes from 1 to the drop amount 4, so a
        // replacement does not keep the old amount.
        EXPECT_EQ (r.bends()[0], bend (4, 4, step == 4 ? 3 : 9, 4));
    }

    // One undo step per drop, and closed.
    EXPECT_EQ (r.history().getNumUndoSteps(), steps + 2);
    EXPECT_EQ (r.history().getDepth(), 0);
    // Undoing the second drop brings back shape 3 from the first, not the original shape 0, so the
    // two drops were separate steps.
    r.history().undo();
    EXPECT_EQ (r.bends()[0].shapeIndex, 3);
}

TEST (KSSequencerPitchBendOverlay, aDropOnANoteCoversTheNoteWhenItsStepsAreFreeElseTheStep)
{
    LaneRig r;
    // A step is 100 units of note time. The first note runs from 1000 to 1350 and touches steps 10
    // to 13, the last one just in part; the second covers steps 20 to 22.
    setNotes (r.lane (0), { note (1000, 350, 60), note (2000, 300, 62) });

    // The drop is on step 11, inside the note, but the bend starts at the note's first step 10.
    // The half-used step 13 counts in full, giving length 4.
    r.drop (5, 11);
    ASSERT_EQ (r.bends().size(), 1u);
    EXPECT_EQ (r.bends()[0], bend (10, 4, 5, 4));

    // This takes step 22, the last step of the second note, so the whole note is no longer free
    // and the drop on 20 falls back to that one step.
    r.model().appendGlobalBend (bend (22, 1));
    r.drop (6, 20);
    EXPECT_EQ (r.bends().size(), 3u);
    // The dropped bend sits at index 1, before the one at step 22 that was added earlier: the list
    // is kept in order of start step.
    EXPECT_EQ (r.bends()[1], bend (20, 1, 6, 4));

    // No note: the step alone.
    r.drop (1, 30);
    EXPECT_EQ (r.bends().back(), bend (30, 1, 1, 4));
}

TEST (KSSequencerPitchBendOverlay, theDropAmountIsTheLowestPlusOneAtMostTheHighest)
{
    LaneRig r;
    EXPECT_EQ (r.overlay->getDropAmount(), 4);
    // With equal limits, 5 + 1 = 6 would pass the highest amount, so the result is held at 5.
    r.lane (0).getDice().setBendRange ({ 5, 5 });
    EXPECT_EQ (r.overlay->getDropAmount(), 5);
}

TEST (KSSequencerPitchBendOverlay, refusesDropsOutsideTheEditorOrOfShapesOutsideTheTable)
{
    LaneRig r;
    const auto steps = r.history().getNumUndoSteps();

    // Valid shapes are 0 to 12, so 13 is the first one past the table. Both -1 and 255 are tried
    // because -1 becomes 255 when stored in a byte.
    for (int shape : { 13, -1, 255 })
    {
        EXPECT_FALSE (r.overlay->isInterestedInDragSource (LaneRig::shape (shape, { 50, 50 }))) << shape;
        // Called without asking isInterestedInDragSource first, so the drop handler has to refuse
        // the shape by itself.
        r.overlay->itemDropped (LaneRig::shape (shape, { 50, 50 }));
    }

    EXPECT_TRUE (r.overlay->isInterestedInDragSource (LaneRig::shape (12, { 50, 50 })));
    // A description that is a bare number, without the text in front, is not a bend shape even
    // though 3 would be a valid index.
    EXPECT_FALSE (r.overlay->isInterestedInDragSource ({ juce::var (3), nullptr, {} }));

    // x 3200 is the first pixel past the right edge and y -1 the last one above the top. The shape
    // is valid in both calls, so the position alone causes the refusal.
    r.overlay->itemDropped (LaneRig::shape (2, { 3200, 50 }));
    r.overlay->itemDropped (LaneRig::shape (2, { 50, -1 }));

    EXPECT_TRUE (r.bends().empty());
    EXPECT_EQ (r.history().getNumUndoSteps(), steps);
}

TEST (KSSequencerPitchBendOverlay, previewsADropOverTheHoveredNoteOrStepKeptInsideTheLane)
{
    LaneRig r;
    setNotes (r.lane (0), { note (0, 300, 60) });

    // x -250 is left of the lane and is held at step 0. The note there runs from 0 to 300, so the
    // preview covers 3 steps.
    r.overlay->itemDragEnter (LaneRig::shape (7, { -250, 50 }));
    // There are no bends, so the spare pair is pair 0 and shows the preview. The references stay
    // good for the whole test because the list never grows.
    auto& range = r.overlay->getRangeEditor (0);
    auto& shape = r.overlay->getShapeEditor (0);
    EXPECT_TRUE (shape.isVisible());
    EXPECT_NEAR (shape.getAlpha(), 84.0f / 255.0f, 0.01f);
    EXPECT_EQ (shape.startStep, 0);
    EXPECT_EQ (shape.numSteps, 3);
    EXPECT_EQ (shape.shapeIndex, 7);
    EXPECT_EQ (range.slider.getValue(), 4.0);
    EXPECT_EQ (shape.getY(), 40);

    // x 5000 would be step 50; it is held at step 31, where no note lies, so the preview shrinks
    // to one step.
    r.overlay->itemDragMove (LaneRig::shape (7, { 5000, 50 }));
    EXPECT_EQ (shape.startStep, 31);
    EXPECT_EQ (shape.numSteps, 1);

    r.overlay->itemDragExit (LaneRig::shape (7, { 5000, 50 }));
    EXPECT_FALSE (shape.isVisible());
    EXPECT_TRUE (r.bends().empty());
}

//==============================================================================
TEST (KSSequencerPitchBendOverlay, draggingTheLeftEdgeShrinksTheBendUntilOneStepIsLeft)
{
    LaneRig r;
    r.model().appendGlobalBend (bend (4, 4, 2, 6));
    const auto steps = r.history().getNumUndoSteps();

    // Pressed 2 px into the left end: 200 px is two steps, then three, then four (refused).
    r.dragPair (0, 2.0f, { 200.0f }, false);
    // Mode 1 is the drag of the left edge; the last drag test expects 0 when nothing is being
    // dragged.
    EXPECT_EQ (r.overlay->getDragMode(), 1);
    EXPECT_TRUE (r.bends().empty());   // out of the list during the drag
    EXPECT_EQ (r.history().getDepth(), 1);
    // Carries on the open drag from the same press, so the total is still two steps: start 4 + 2 =
    // 6, length 4 - 2 = 2. That is why one undo step is added and not two.
    r.dragPair (0, 2.0f, { 200.0f });
    ASSERT_EQ (r.bends().size(), 1u);
    EXPECT_EQ (r.bends()[0], bend (6, 2, 2, 6));
    EXPECT_EQ (r.history().getNumUndoSteps(), steps + 1);
    EXPECT_EQ (r.history().getDepth(), 0);

    r.dragPair (0, 2.0f, { 100.0f });
    EXPECT_EQ (r.bends()[0], bend (7, 1, 2, 6));
    // One more step would leave length 0, so the move is refused and the bend stays as it is.
    r.dragPair (0, 2.0f, { 100.0f });
    EXPECT_EQ (r.bends()[0], bend (7, 1, 2, 6));

    // The right edge past the lane's end is refused.
    const auto w = static_cast<float> (r.overlay->getShapeEditor (0).getWidth());
    // Pressed 1 px inside the right end of the bend at step 7, whose end is step 8. Moving 25
    // steps would end it at 33, past 32, and is refused; 24 steps end it exactly at 32, which
    // gives length 25.
    r.dragPair (0, w - 1.0f, { 2500.0f, 2400.0f });
    EXPECT_EQ (r.bends()[0], bend (7, 25, 2, 6));
}

TEST (KSSequencerPitchBendOverlay, aMoveOntoANeighbourIsRefusedButOneOverItIsAccepted)
{
    LaneRig r;
    r.model().appendGlobalBend (bend (4, 2));
    r.model().appendGlobalBend (bend (6, 2, 1));

    // The editor is about 200 px wide, so x 100 is its middle and moves the whole bend. One step
    // right would cover steps 5 and 6, and 6 belongs to the neighbour.
    r.dragPair (0, 100.0f, { 100.0f });
    EXPECT_EQ (r.bends()[0], bend (4, 2));

    // The first move is refused as before, but the second is judged from the press: 4 + 4 = 8 is
    // free. The bend lands behind its neighbour, so the two swap places in the list.
    r.dragPair (0, 100.0f, { 100.0f, 400.0f });
    EXPECT_EQ (r.bends(), (KSBendList { bend (6, 2, 1), bend (8, 2) }));

    // A drag that never moves far enough leaves the bend where it was.
    const auto before = r.bends();
    // Pair 0 is now the bend at step 6. Rounding -0.4 steps down would move it to step 5, which is
    // free, so the leftward move would show such a mistake.
    r.dragPair (0, 100.0f, { 30.0f, -40.0f });
    EXPECT_EQ (r.bends(), before);

    // A drag on the delete band's button or on the lane itself does nothing.
    auto& del = r.overlay->getShapeEditor (0).deleteButton;
    r.overlay->mouseDrag (mouseAt (del, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, 1, true, { 1.0f, 1.0f }));
    r.overlay->mouseDrag (mouseAt (*r.overlay, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, 1, true, { 1.0f, 1.0f }));
    EXPECT_EQ (r.overlay->getDragMode(), 0);
    EXPECT_EQ (r.bends(), before);
}

TEST (KSSequencerPitchBendOverlay, aDragThatLosesItsMouseUpPutsTheBendBackAndClosesItsStep)
{
    // A fresh rig for each way, because the last one destroys the overlay.
    for (int way = 0; way < 3; ++way)
    {
        LaneRig r;
        r.model().appendGlobalBend (bend (4, 2, 3, 5));
        r.dragPair (0, 100.0f, { 300.0f }, false);
        ASSERT_EQ (r.history().getDepth(), 1);

        if (way == 0)
            r.overlay->setVisible (false);      // the panel hidden
        else if (way == 1)
            r.overlay->setSize (3200, 0);       // the lane collapsed
        else
            r.overlay.reset();                  // the editor gone

        // The bend comes back at its last accepted place, step 4 + 3 = 7, and not where the drag
        // began, with its shape and amount intact.
        EXPECT_EQ (r.bends(), (KSBendList { bend (7, 2, 3, 5) })) << way;
        EXPECT_EQ (r.history().getDepth(), 0) << way;
    }
}

TEST (KSSequencerPitchBendOverlay, amountAndDeleteChangeTheBendWithoutAnUndoStep)
{
    LaneRig r;
    r.model().appendGlobalBend (bend (2, 2, 1, 3));
    r.model().appendGlobalBend (bend (8, 1, 1, 3));
    const auto steps = r.history().getNumUndoSteps();

    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // model can be checked on the next line.
    r.overlay->getRangeEditor (1).slider.setValue (9.0, juce::sendNotificationSync);
    EXPECT_EQ (r.bends()[1].amount, 9);
    EXPECT_EQ (r.bends()[0].amount, 3);

    r.overlay->getShapeEditor (0).deleteButton.triggerClick();
    // triggerClick posts its click as a message, so the deletion happens once the message loop has
    // run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (r.bends(), (KSBendList { bend (8, 1, 1, 9) }));
    EXPECT_EQ (r.history().getNumUndoSteps(), steps);
}

TEST (KSSequencerPitchBendOverlay, followsTheLanesStepCountAndDrawsTheReadoutRotatedInNarrowColumns)
{
    LaneRig r;
    r.model().appendGlobalBend (bend (20, 2));
    riffviewtest::LaneInternals::setStepsCount (r.lane (0), 16);
    // The overlay is told of the new count by a direct call. Step 20 is then past the 16 steps, so
    // the bend's editor is hidden though the bend was not removed.
    r.overlay->stepsCountChanged (0, 16);
    EXPECT_FALSE (r.overlay->getShapeEditor (0).isVisible());

    EXPECT_TRUE (BendRangeEditor::isReadoutRotated (5, 30));
    EXPECT_FALSE (BendRangeEditor::isReadoutRotated (6, 30));

    kstest::ScopedImageStore store;
    BendRangeEditor tall;
    tall.slider.setValue (12.0);
    // 12 by 80 is narrower in proportion than 5 by 30 (0.15 against 0.167), so it falls on the
    // rotated side.
    tall.setBounds (0, 0, 12, 80);
    // The readout's white ink is taller than wide when rotated.
    const auto image = kstest::paintToImage (12, 80, [&] (juce::Graphics& g) { tall.paint (g); });
    // Start values that no pixel has set: if no white ink is found the difference is -81 and the
    // check fails.
    int minY = 80, maxY = -1;

    for (int y = 0; y < 80; ++y)
        for (int x = 2; x < 10; ++x)
            if (kstest::near (kstest::pixel (image, x, y), KSColours::whiteText, 60))
            {
                minY = std::min (minY, y);
                maxY = std::max (maxY, y);
            }

    EXPECT_GT (maxY - minY, 8);
}

//==============================================================================
TEST (KSSequencerPitchBendOverlayContactSheet, writesTheLaneWithBendsADropPreviewAndADrag)
{
    kstest::ContactSheet sheet ("KSSequencerPitchBendOverlay");
    LaneRig r;
    riffviewtest::LaneInternals::setStepsCount (r.lane (0), 16);
    setNotes (r.lane (0), { note (900, 300, 60) });
    r.model().appendGlobalBend (bend (0, 4, 0, 2));
    r.model().appendGlobalBend (bend (4, 1, 6, 12));
    r.model().appendGlobalBend (bend (6, 2, 9, 5));

    // Each picture lays the view out so that its columns span the lane's width, as the
    // panel does, and places the pointer at a fraction of the width.
    const auto addCase = [&] (const juce::String& caption, std::function<void (int w, int h)> setUp, std::function<void()> tearDown = {})
    {
        sheet.add (caption, 800, 90, [&, setUp, tearDown] (juce::Graphics& g, int w, int h)
        {
            auto viewWidth = w;

            // The view is wider than its columns by 3 % of its own width, so the width is found by
            // repetition. For w = 800 it goes to 824 and stays there, as 3 % of 824 rounds down to
            // 24 again.
            for (int i = 0; i < 4; ++i)
                viewWidth = w + static_cast<int> (0.03 * viewWidth);

            r.view->setBounds (0, 0, viewWidth, 4 * h);
            r.overlay->setBounds (0, 0, w, h);
            setUp (w, h);
            r.overlay->paintEntireComponent (g, false);

            if (tearDown)
                tearDown();
        });
    };

    // The centre of a step counted from 0, with 16 steps across the width: step 10 at w = 800
    // gives x 525. The captions count from 1, so their note at 10-12 lies on steps 9 to 11 here.
    const auto at = [] (double step, int w) { return juce::Point<int> (static_cast<int> ((step + 0.5) * w / 16.0), 10); };

    addCase ("bends 1-4 (shape 0), 5 (shape 6, one step), 7-8 (shape 9); a note at 10-12", [] (int, int) {});
    addCase ("drop preview of shape 3 over the note at 10-12",
             [&] (int w, int) { r.overlay->itemDragEnter (LaneRig::shape (3, at (10, w))); },
             [&] { r.overlay->itemDragExit (LaneRig::shape (3, {})); });
    addCase ("drop preview of shape 3 on the bend at 7-8",
             [&] (int w, int) { r.overlay->itemDragEnter (LaneRig::shape (3, at (7, w))); },
             [&] { r.overlay->itemDragExit (LaneRig::shape (3, {})); });
    // Pair 2 is the bend on steps 6 and 7, and one step's width into it is its middle. The drag
    // stays open for the picture; endDrag then returns the bend to the list, without which the
    // final count would be 2.
    addCase ("moving the bend at 7-8 five steps right",
             [&] (int w, int) { const auto step = static_cast<float> (w) / 16.0f; r.dragPair (2, step, { 5.0f * step }, false); },
             [&] { r.overlay->endDrag(); });

    EXPECT_TRUE (sheet.write().existsAsFile());
    EXPECT_EQ (r.bends().size(), 3u);
}

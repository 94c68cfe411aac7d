/*
 * Turns mouse and key input on the note grid into edits of the sequencers. mouseDown ends any
 * leftover gesture, opens an undo step, runs the hit test and stores in currentAction what
 * getProposedAction chose; mouseDrag and mouseUp act on that choice, and endGesture resets it and
 * closes the step. Between events a move or resize lives in dragLane and dragNote, and the note is
 * read again by index each time. The dragged note is written straight away, while the notes it
 * overlaps are cleared at release.
 */
#include "ui/pianoroll/KSRiffView.h"

#include "model/KSActionManager.h"
#include "model/sequencer/KSGategridLockUtils.h"

#include <algorithm>
#include <cmath>

// The note gestures of the piano roll: the hit test, the action a press proposes, drawing and
// erasing cell by cell, moving and resizing a note, deleting, lock editing and the arrow keys.
// Notes keep start and length in engine steps (100 per step); a note covers the whole steps
// from start / 100 to start / 100 + length / 100 - 1.

namespace
{
    constexpr int numLanes = 6;
    // The snapping and overlap code below writes a step as 100 and a quarter step as 25 in plain
    // numbers, so another value here would have to be carried into it.
    constexpr int stepUnits = KSSequencerBase::engineStepsPerStep;

    int endOf (const KSNote& note) noexcept
    {
        return static_cast<int> (note.step) + static_cast<int> (note.length);
    }

    bool coversStep (const KSNote& note, int step) noexcept
    {
        // Both divisions round down, so a part step at the end does not count: start 250 and
        // length 200 cover steps 2 and 3, though the note ends at 450. Below a length of 100 no
        // step is covered.
        const int first = note.step / stepUnits;
        return first <= step && step < first + note.length / stepUnits;
    }

    // Returns a copy, or nothing when no note has that index; a change takes effect only once the
    // caller passes it to setNote.
    std::optional<KSNote> noteAt (KSSequencer& lane, int index)
    {
        std::optional<KSNote> found;
        lane.forEachNote ([&found, index] (std::uint8_t i, const KSNote& note)
        {
            if (i == index)
                found = note;
        });
        return found;
    }

    /** Snaps an engine position to a whole step within 13 hundredths, else to a quarter
        step within 6.
    */
    int snapToStepOrQuarter (int position) noexcept
    {
        // The whole step is tried first and wins: 212 becomes 200. 213 is too far from it and, 12
        // away from 225, from the quarter as well, so it stays; 230 becomes 225.
        if (const int whole = (position + 50) / 100 * 100; std::abs (position - whole) < 13)
            return whole;

        if (const int quarter = (position + 12) / 25 * 25; std::abs (position - quarter) < 6)
            return quarter;

        return position;
    }
}

//==============================================================================
bool KSRiffView::overlapShouldRemove (const KSNote& a, const KSNote& b) noexcept
{
    // a is the edited note and b the candidate for removal; the tests below are not symmetric.
    const int aStart = a.step, aEnd = endOf (a);
    const int bStart = b.step, bEnd = endOf (b);

    // Notes that merely touch, one ending where the other starts, do not overlap.
    if (aStart >= bEnd || bStart >= aEnd)
        return false;

    if (a.pitch == b.pitch || aStart / stepUnits == bStart / stepUnits)
        return true;

    if (bStart >= aStart && bEnd < aEnd)
        return true;

    // An edited note of a quarter step or less removes a longer note around it: 150 to 175 inside
    // 0 to 300 gives true although only 25 units are shared.
    if (a.length < 26 && aStart >= bStart && aEnd < bEnd)
        return true;

    // Otherwise up to a quarter step of overlap is tolerated: 0 to 150 against 125 to 300 shares
    // 25 and both stay; against 120 to 300 it shares 30 and b goes.
    return std::min (aEnd, bEnd) - std::max (aStart, bStart) > 25;
}

void KSRiffView::activateBlocksCoveredByNote (KSSequencer& lane, const KSNote& note, bool fromFirstActive)
{
    const int steps = lane.getStepsCount();
    const int blocks = std::max<int> (lane.getNumGategridBlocks(), 1);
    std::vector<std::uint8_t> overlapped;

    for (int b = 0; b < blocks; ++b)
    {
        const auto range = KSGategridLockUtils::getBlockStepRange (b, steps, blocks);

        // Both ranges are compared half-open in engine units: a note from 350 to 450 reaches a
        // block from step 4 to 8 (400 to 800), one that ends at 400 does not.
        if (range.getStart() * stepUnits < endOf (note) && range.getEnd() * stepUnits > note.step)
            overlapped.push_back (static_cast<std::uint8_t> (b));
    }

    auto first = overlapped.begin();

    // With blocks 1, 2 and 3 overlapped and only 2 active, this starts at 2, so 3 is switched on
    // and 1 stays off; without the flag both are switched on. If none is active, all overlapped
    // blocks are.
    if (fromFirstActive)
    {
        const auto firstActive = std::find_if (overlapped.begin(), overlapped.end(),
                                               [&lane] (std::uint8_t b) { return lane.getGategridBlockActive (b); });

        if (firstActive != overlapped.end())
            first = firstActive;
    }

    for (auto b = first; b != overlapped.end(); ++b)
        if (! lane.getGategridBlockActive (*b))
            lane.setGategridBlockActive (*b, true, false, true, true);
}

//==============================================================================
bool KSRiffView::hitTestNoteAtPosition (juce::Point<int> point, std::uint8_t& lane, std::uint8_t& note,
                                        juce::Rectangle<float>& rectangle, float& endX)
{
    // The lanes are searched in this order and the first hit wins, so with autoSelectRiff the
    // selected riff takes precedence and the others follow from the highest index down.
    std::vector<std::uint8_t> order;

    if (autoSelectRiff)
    {
        order.push_back (selectedIndex);

        for (int i = numLanes - 1; i >= 0; --i)
            if (i != selectedIndex)
                order.push_back (static_cast<std::uint8_t> (i));
    }
    else if (multiRiffEditing)
    {
        for (std::uint8_t i = 0; i < numLanes; ++i)
            order.push_back (i);
    }
    else
    {
        order.push_back (selectedIndex);
    }

    const auto pitches = getVisiblePitches();
    const auto rows = getRowBounds (static_cast<int> (pitches.size()));

    if (stepColumns.items.isEmpty())
        return false;

    // Very short notes get a body of at least 4 pixels or a quarter column, so that they can still
    // be hit.
    const float minWidth = std::max (4.0f, 0.25f * stepColumns.items.getReference (0).currentBounds.getWidth());
    const float lastRight = stepColumns.items.getLast().currentBounds.getRight();
    const auto p = point.toFloat();

    for (const auto l : order)
    {
        auto* sequencer = manager.getSequencer (l);

        if (sequencer == nullptr || ! isShown (*sequencer))
            continue;

        const int steps = sequencer->getStepsCount();

        if (autoSelectRiff)
        {
            // In this mode a lane can be hit only where its gate block under the pointer is
            // active, so a press on an inactive stretch falls through to the next lane.
            const int step = getStepIndex (p.x);

            if (step >= steps || ! sequencer->getGategridBlockActive (sequencer->getGategridBlockOfStep (static_cast<std::uint8_t> (step))))
                continue;
        }

        const auto notes = copyNotes (*sequencer);

        // The index in the copy is handed out as the note's index, so copyNotes has to keep the
        // sequencer's numbering, empty notes included.
        for (std::size_t i = 0; i < notes.size(); ++i)
        {
            const auto& n = notes[i];
            const auto row = std::find (pitches.begin(), pitches.end(), static_cast<int> (n.pitch));

            if (n.empty || row == pitches.end() || n.step / stepUnits >= steps)
                continue;

            const float x = getTimelineXForStepPosition (static_cast<float> (n.step) / stepUnits, 0);
            const float end = std::min (getTimelineXForStepPosition (static_cast<float> (endOf (n)) / stepUnits, 0), lastRight);

            if (end - x <= 0.0f)
                continue;

            const auto rowBounds = rows[static_cast<std::size_t> (std::distance (pitches.begin(), row))];
            // The body fills the middle 80 % of the row: a row 20 high leaves 2 above and below.
            const juce::Rectangle<float> body (x, rowBounds.getY() + 0.1f * rowBounds.getHeight(),
                                               std::max (end - x, minWidth), 0.8f * rowBounds.getHeight());

            if (body.contains (p))
            {
                lane = l;
                note = static_cast<std::uint8_t> (i);
                rectangle = body;
                // endX is the note's end clipped to the last column but not widened to minWidth;
                // getProposedAction measures the end grip from it.
                endX = end;
                return true;
            }
        }
    }

    return false;
}

// The order of the checks ranks the modes: note lock mode allows no action, lock editing overrides
// whatever is under the pointer, and only then does the hit decide. A miss outside autoSelectRiff
// dereferences selectedLane, so a lane must be selected by then.
int KSRiffView::getProposedAction (int x, int y, bool forMouseDown)
{
    if (getVisiblePitches().empty() || getHeight() <= 0)
        return noAction;

    const auto pitch = getPitchAt (static_cast<float> (y));

    if (! pitch.has_value() || noteLockMode)
        return noAction;

    if (manager.getLockMode() == KSLockMode::lockEditing)
        return stepLockAction;

    std::uint8_t lane = 0, note = 0;
    juce::Rectangle<float> body;
    float endX = 0.0f;

    if (hitTestNoteAtPosition ({ x, y }, lane, note, body, endX))
    {
        // The grips are a fifth of the body's height, at least 4 pixels: 16 high gives 4, 30 high
        // gives 6. The start is tested first, so it wins on a note too short for both grips.
        const float edge = std::max (4.0f, 0.2f * body.getHeight());
        const auto fx = static_cast<float> (x);

        if (std::abs (body.getX() - fx) <= edge)
            return resizeStartAction;

        if (std::abs (endX - fx) <= edge)
            return resizeEndAction;

        return moveAction;
    }

    if (autoSelectRiff)
        return drawAction;

    const int step = getStepIndex (static_cast<float> (x));
    const auto notes = copyNotes (*selectedLane);
    const auto covering = std::find_if (notes.begin(), notes.end(), [step] (const KSNote& n) { return coversStep (n, step); });

    // The hit test can miss in the gaps above and below a body while the cell still belongs to a
    // note. Only the first note covering the step is considered; if its pitch differs, the press
    // draws.
    if (covering == notes.end() || covering->empty || covering->pitch != *pitch)
        return drawAction;

    const double f = getStep (static_cast<float> (x));
    const double e = covering->step / stepUnits + covering->length / stepUnits;

    // For a note over steps 2 and 3, e is 4 and the last quarter step, above 3.75, counts as its
    // end grip.
    if (e - 0.25 < f && f <= e + 0.01)
        return resizeEndAction;

    return forMouseDown ? eraseAction : noAction;
}

//==============================================================================
void KSRiffView::mouseMove (const juce::MouseEvent& e)
{
    switch (getProposedAction (e.x, e.y, false))
    {
        case moveAction:        setMouseCursor (juce::MouseCursor::DraggingHandCursor); break;
        case resizeStartAction: setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor); break;
        case resizeEndAction:   setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor); break;
        default:                setMouseCursor (juce::MouseCursor::NormalCursor); break;
    }
}

void KSRiffView::mouseDown (const juce::MouseEvent& e)
{
    // A gesture still open here lost its mouse-up (the view was hidden or the window lost
    // the mouse): it ends first, so that its undo step does not swallow this one.
    endGesture();

    // Opened before the first edit so that the changes of the gesture form one undo step. It stays
    // open on the early returns below, until mouseUp or the next press ends it.
    gestureStep.open();
    gestureDownPosition = e.getPosition();
    gestureMoved = false;
    frozenPitches.clear();
    currentAction = noAction;

    const auto position = e.getPosition();

    if (! getPitchAt (static_cast<float> (position.y)).has_value())
        return;

    grabKeyboardFocus();

    std::uint8_t hitLane = 0, hitNote = 0;
    juce::Rectangle<float> body;
    float endX = 0.0f;
    const bool hit = hitTestNoteAtPosition (position, hitLane, hitNote, body, endX);
    auto* hitSequencer = hit ? manager.getSequencer (hitLane) : nullptr;

    if (noteLockMode)
    {
        // A press here only flips the lock of the note it hits; currentAction stays noAction, so a
        // drag that follows changes no note.
        if (e.mods.isLeftButtonDown() && hitSequencer != nullptr)
            if (const auto note = noteAt (*hitSequencer, hitNote))
                hitSequencer->setNoteLocked (hitNote, ! note->locked);

        return;
    }

    if (autoSelectRiff && manager.getLockMode() != KSLockMode::lockEditing
        && hitSequencer != nullptr && hitLane != selectedIndex && onRequestRiff)
    {
        // The rows stay as they were while the gesture runs on the other riff.
        if (scaleFoldEnabled)
            frozenPitches = getVisiblePitches();

        onRequestRiff (hitLane);
    }

    if (e.mods.isRightButtonDown())
    {
        if (hitSequencer != nullptr)
        {
            // The selection names a note by its index, so it is dropped before that note goes.
            clearSelectedNote();
            const KSActionManager::ScopedAction step (manager.getActionManager());
            hitSequencer->removeNote (hitNote);
            redraw();
        }

        return;
    }

    lastMousePosition = position;
    clickedSelectedNote = false;
    currentAction = getProposedAction (position.x, position.y, true);

    // The riff may have changed above: the hit is taken again as the proposal saw it.
    const bool hitNow = hitTestNoteAtPosition (position, hitLane, hitNote, body, endX);

    switch (currentAction)
    {
        case drawAction:
        case eraseAction:
            // 255 marks that there is no cell yet, so the pressed cell is not taken for one
            // already handled. lastMousePosition equals position at this point, which makes
            // dragCells treat just this one cell.
            lastStep = lastPitch = 255;
            dragCells (position);
            break;

        case moveAction:
        {
            moveDownPosition = position;
            auto* sequencer = hitNow ? manager.getSequencer (hitLane) : nullptr;
            const auto note = sequencer != nullptr ? noteAt (*sequencer, hitNote) : std::nullopt;

            if (! note.has_value())
            {
                currentAction = noAction;
                break;
            }

            std::uint8_t selectedLaneIndex = 0, selectedNote = 0;
            // Asked before setSelectedNote, which would make it true for each press; noteMouseUp
            // uses it to deselect when a selected note is clicked again.
            clickedSelectedNote = getSelectedNote (selectedLaneIndex, selectedNote) && selectedLaneIndex == hitLane && selectedNote == hitNote;
            setSelectedNote (hitLane, hitNote);
            dragLane = hitLane;
            dragNote = hitNote;
            dragOriginStart = note->step;
            dragOriginPitch = note->pitch;
            // The grab point in engine units: a press at step 3.4 is stored as 340. dragMove
            // shifts the note by the distance from here.
            dragGrabPosition = static_cast<std::uint16_t> (getStep (static_cast<float> (position.x)) * stepUnits);
            break;
        }

        case stepLockAction:
            lastStep = static_cast<std::uint8_t> (getStepIndex (static_cast<float> (position.x)));
            // Nothing changes yet. dragCells updates lastStep during a drag, and noteMouseUp
            // toggles the lock at the step it then holds.
            break;

        default:
        {
            lastStep = static_cast<std::uint8_t> (getStepIndex (static_cast<float> (position.x)));

            if (hitNow)
            {
                setSelectedNote (hitLane, hitNote);
                dragLane = hitLane;
                dragNote = hitNote;
                break;
            }

            clearSelectedNote();
            dragLane = selectedIndex;

            // The note that starts or ends in the pressed step, so that a press just past a
            // note's end grabs that end.
            const auto notes = copyNotes (*selectedLane);
            const auto found = std::find_if (notes.begin(), notes.end(), [this] (const KSNote& n)
            {
                const int first = n.step / stepUnits;
                return first == lastStep || first + n.length / stepUnits - 1 == lastStep;
            });
            // When nothing matches, this is one past the last index, for which noteAt finds no
            // note, so getResizeFrame returns nothing and the drag has no effect.
            dragNote = static_cast<std::uint8_t> (std::distance (notes.begin(), found));
            break;
        }
    }
}

void KSRiffView::mouseDrag (const juce::MouseEvent& e)
{
    const auto position = e.getPosition();

    // Stays set once the mouse has left the press position, so returning there does not turn the
    // drag back into a click.
    if (position != gestureDownPosition)
        gestureMoved = true;

    if (! getPitchAt (static_cast<float> (position.y)).has_value())
        return;

    switch (currentAction)
    {
        case moveAction:        dragMove (e); break;
        case resizeEndAction:   dragResizeEnd (e); break;
        case resizeStartAction: dragResizeStart (e); break;
        // Also reached by stepLockAction and noAction, for which dragCells only keeps track of the
        // cell.
        default:                dragCells (position); break;
    }
}

void KSRiffView::dragMove (const juce::MouseEvent& e)
{
    auto* lane = manager.getSequencer (dragLane);
    const auto note = lane != nullptr ? noteAt (*lane, dragNote) : std::nullopt;

    if (! note.has_value() || note->empty)
        return;

    const int steps = lane->getStepsCount();
    const int grabbed = static_cast<int> (juce::jlimit (0.0, static_cast<double> (steps), getStep (static_cast<float> (e.x))) * stepUnits);
    // Computed from the press rather than the previous event, so rounding does not add up. With an
    // origin of 200 and a grab at 240, a pointer at 370 gives 330, which then snaps to 325.
    int start = static_cast<int> (dragOriginStart) + grabbed - static_cast<int> (dragGrabPosition);

    if (const int quarter = (start + 12) / 25 * 25; std::abs (start - quarter) < 8)
        start = quarter;

    const int riffEnd = steps * stepUnits;
    // The note has to end within the riff: with 16 steps (1600) a length of 400 allows starts up
    // to 1200. A note longer than the riff may start no later than its last step, 1500.
    const int maxStart = std::max (0, riffEnd >= note->length ? riffEnd - note->length : riffEnd - stepUnits);
    start = std::max (0, std::min (start, maxStart));

    const auto range = getUnifiedPitchRange();
    int pitch = juce::jlimit (range.getStart(), range.getEnd(), getPitchAt (static_cast<float> (e.y)).value_or (note->pitch));

    // Rows frozen from another riff may hold pitches outside this note's scale.
    if (! frozenPitches.empty() && ! lane->getScale().isInScale (pitch))
        pitch = note->pitch;

    if (start == note->step && pitch == note->pitch)
        return;

    auto moved = *note;
    moved.step = static_cast<std::uint16_t> (start);
    moved.pitch = static_cast<std::uint8_t> (pitch);
    moved.empty = false;
    lane->setNote (dragNote, moved, false);
    setSelectedNote (dragLane, dragNote);
    activateBlocksCoveredByNote (*lane, moved, false);
    redraw (true);
}

std::optional<KSRiffView::ResizeFrame> KSRiffView::getResizeFrame (const juce::MouseEvent& e)
{
    auto* lane = manager.getSequencer (dragLane);
    const auto note = lane != nullptr ? noteAt (*lane, dragNote) : std::nullopt;

    if (! note.has_value() || note->empty)
        return std::nullopt;

    lastMousePosition = e.getPosition();
    const int steps = lane->getStepsCount();
    const int first = note->step / stepUnits;

    if (first >= steps || first >= stepColumns.items.size())
        return std::nullopt;

    // A note shorter than a step covers no step: its own column stands in for the last one.
    const int last = std::max (first, std::min (steps - 1, first + note->length / stepUnits - 1));
    const float x0 = stepColumns.items.getReference (first).currentBounds.getX();
    const float cw = last < stepColumns.items.size() ? stepColumns.items.getReference (last).currentBounds.getWidth() : 0.0f;

    // Both resize methods divide by this width.
    if (cw <= 0.0f)
        return std::nullopt;

    return ResizeFrame { lane, *note, steps, first, x0, cw };
}

void KSRiffView::dragResizeEnd (const juce::MouseEvent& e)
{
    const auto frame = getResizeFrame (e);

    if (! frame.has_value())
        return;

    const auto& [lane, note, steps, first, x0, cw] = *frame;

    // The note may grow to the end of the step in which the next note of its pitch starts: with
    // first 2 and that note in step 6 the limit is 5 steps. If the two overlap at release, the
    // other one is removed.
    int maxSteps = steps - first;
    const auto notes = copyNotes (*lane);

    for (std::size_t i = 0; i < notes.size(); ++i)
        if (const auto& other = notes[i]; i != dragNote && ! other.empty && other.pitch == note.pitch && other.step / stepUnits > first)
            maxSteps = std::min (maxSteps, other.step / stepUnits - first + 1);

    const float x = juce::jlimit (x0, x0 + static_cast<float> (maxSteps) * cw, static_cast<float> (e.x));
    // With cw 16, a pointer 33 pixels past x0 gives 206; for a note starting at 200 the end 406
    // snaps to 400 and the length becomes 200. The drag is held to at least a quarter step.
    const int dragged = std::max (25, static_cast<int> ((x - x0) / cw * stepUnits));
    const int end = snapToStepOrQuarter (note.step + dragged);
    const int length = std::min (end - note.step >= 26 ? end - note.step : 25, maxSteps * stepUnits);

    if (length == note.length)
        return;

    auto changed = note;
    changed.length = static_cast<std::uint16_t> (length);
    lane->setNote (dragNote, changed, false);
    setSelectedNote (dragLane, dragNote);
    // Inactive blocks ahead of the first active one stay off here; moving and resizing the start
    // switch on every block the note overlaps.
    activateBlocksCoveredByNote (*lane, changed, true);
}

void KSRiffView::dragResizeStart (const juce::MouseEvent& e)
{
    const auto frame = getResizeFrame (e);

    if (! frame.has_value())
        return;

    const auto& [lane, note, steps, first, x0, cw] = *frame;

    const int end = endOf (note);
    const float endX = getTimelineXForStepPosition (static_cast<float> (end) / stepUnits, 0);
    int limit = 0;
    const auto notes = copyNotes (*lane);

    // The start can go back as far as the nearest earlier end of a note of the same pitch, or to 0
    // without one.
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (const auto& other = notes[i]; i != dragNote && ! other.empty && other.pitch == note.pitch && endOf (other) <= note.step)
            limit = std::max (limit, endOf (other));

    const float limitX = getTimelineXForStepPosition (static_cast<float> (limit) / stepUnits, 0);
    const auto mouseX = static_cast<float> (e.x);
    const float x = mouseX < limitX ? limitX : std::min (endX - 0.25f * cw, mouseX);

    // The lower limit is applied last and wins. With end 400 and limit 150, 390 becomes 375 and
    // 120 becomes 150.
    const auto keepInside = [end, limit] (int start) { return std::max (std::min (start, end - 25), limit); };
    int start = keepInside (first * stepUnits + static_cast<int> ((x - x0) / cw * stepUnits));
    // Clamped again because snapping can cross the limit: with limit 110, 112 snaps to 100 and is
    // brought back to 110.
    start = keepInside (snapToStepOrQuarter (start));
    const int length = end - start;

    if (start == note.step && length == note.length)
        return;

    auto changed = note;
    changed.step = static_cast<std::uint16_t> (start);
    changed.length = static_cast<std::uint16_t> (length);
    lane->setNote (dragNote, changed, false);
    setSelectedNote (dragLane, dragNote);
    activateBlocksCoveredByNote (*lane, changed, false);
}

void KSRiffView::dragCells (juce::Point<int> position)
{
    const auto from = lastMousePosition.toFloat();
    const auto to = position.toFloat();
    const float length = from.getDistanceFrom (to);
    lastMousePosition = position;

    // The path since the last event is walked pixel by pixel, so a fast stroke does not leave out
    // the cells between two events. The new position itself is left to the next call, which starts
    // there.
    std::vector<juce::Point<float>> samples { from };

    for (float d = 1.0f; d < length; d += 1.0f)
        samples.push_back (from + (to - from) * (d / length));

    for (const auto& sample : samples)
    {
        const auto step = static_cast<std::uint8_t> (getStepIndex (sample.x));
        const auto pitch = static_cast<std::uint8_t> (getPitchAt (sample.y).value_or (255));

        if (step == lastStep && pitch == lastPitch)
            continue;

        lastStep = step;
        lastPitch = pitch;

        if (pitch == 255 || step >= selectedLane->getStepsCount())
            continue;

        if (currentAction == eraseAction)
        {
            selectedLane->removeNotesIf ([step, pitch] (const KSNote& n) { return n.pitch == pitch && coversStep (n, step); });
        }
        else if (currentAction == drawAction)
        {
            // The lane drawn into is looked up for each step; without a target the cell is
            // skipped.
            if (auto* target = getTargetSequencerForStep (step))
                target->insertNote (step, pitch, true);
        }
    }
}

void KSRiffView::mouseUp (const juce::MouseEvent& e)
{
    if (e.getPosition() != gestureDownPosition)
        gestureMoved = true;

    // A gesture ended early (endGesture) has nothing left to do.
    if (! gestureStep.isOpen())
        return;

    // endGesture clears currentAction and closes the undo step, so the final edits have to run
    // before it.
    noteMouseUp (e);
    endGesture();
}

void KSRiffView::noteMouseUp (const juce::MouseEvent&)
{
    switch (currentAction)
    {
        case stepLockAction:
        {
            auto* target = getTargetSequencerForStep (lastStep);

            if (target == nullptr || lastStep >= target->getStepsCount())
                break;

            if (const auto index = target->getNoteIndexAtStep (lastStep))
            {
                if (auto note = noteAt (*target, *index))
                {
                    // An empty note is a rest: it is removed, whereas any other note just has its
                    // lock flipped.
                    if (note->empty)
                    {
                        target->removeNote (*index);
                    }
                    else
                    {
                        note->locked = ! note->locked;
                        note->empty = false;
                        target->setNote (*index, *note, false);
                    }
                }
            }
            else
            {
                // A locked one-step rest, which generation keeps.
                target->appendNote (lastStep, 1, 0, true, true, true);
            }
            break;
        }

        case moveAction:
            if (gestureMoved)
            {
                if (auto* lane = manager.getSequencer (dragLane))
                {
                    // Copied before the removal, so the block activation does not depend on
                    // dragNote still naming this note afterwards.
                    const auto moved = noteAt (*lane, dragNote);
                    removeNotesOverlapping (*lane, dragNote);

                    if (moved.has_value())
                        activateBlocksCoveredByNote (*lane, *moved, false);
                }
            }
            else if (clickedSelectedNote)
            {
                clearSelectedNote();
            }
            break;

        case resizeStartAction:
        case resizeEndAction:
            if (gestureMoved)
                if (auto* lane = manager.getSequencer (dragLane))
                    removeNotesOverlapping (*lane, dragNote);
            break;

        case eraseAction:
            // A click erases this pitch and step in all shown lanes, whereas a drag has already
            // erased cell by cell in the selected lane alone.
            if (! gestureMoved)
            {
                clearSelectedNote();
                const auto step = lastStep;
                const auto pitch = lastPitch;

                // Only from the riffs the roll shows: a click never erases what it cannot see.
                for (std::uint8_t i = 0; i < numLanes; ++i)
                    if (auto* lane = manager.getSequencer (i); lane != nullptr && isShown (*lane))
                        lane->removeNotesIf ([step, pitch] (const KSNote& n) { return n.pitch == pitch && coversStep (n, step); });
            }
            break;

        default:
            break;
    }
}

void KSRiffView::removeNotesOverlapping (KSSequencer& lane, std::uint8_t noteIndex)
{
    const auto edited = noteAt (lane, noteIndex);

    if (! edited.has_value())
        return;

    lane.removeNotesIf ([&edited] (const KSNote& other)
    {
        // The predicate receives no index, so the edited note is recognised by equality. Rests are
        // kept.
        return ! (other == *edited) && ! other.empty && overlapShouldRemove (*edited, other);
    });
}

void KSRiffView::endGesture()
{
    // The picture of a move or resize shows its preview (notes dimmed or hidden under the
    // dragged one), also after a press that changed nothing.
    const bool showedPreview = currentAction == moveAction || currentAction == resizeStartAction
                               || currentAction == resizeEndAction;
    currentAction = noAction;

    if (! frozenPitches.empty() || showedPreview)
    {
        frozenPitches.clear();
        redraw();
    }

    gestureStep.close();
}

//==============================================================================
void KSRiffView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (noteLockMode)
        return;

    std::uint8_t lane = 0, note = 0;
    juce::Rectangle<float> body;
    float endX = 0.0f;

    if (! hitTestNoteAtPosition (e.getPosition(), lane, note, body, endX))
        return;

    if (auto* sequencer = manager.getSequencer (lane))
    {
        clearSelectedNote();
        const KSActionManager::ScopedAction step (manager.getActionManager());
        sequencer->removeNote (note);
        redraw();
    }
}

void KSRiffView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The event is handed on unconverted, with its position relative to this view.
    if (wheelListener != nullptr)
        wheelListener->mouseWheelMove (e, wheel);
}

bool KSRiffView::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Returning false lets JUCE offer the key to the parent components, so arrow keys with a
    // modifier stay free for them.
    if (mods.isShiftDown() || mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    if (key.getKeyCode() == juce::KeyPress::upKey)
        return moveSelectedNotePitch (1);

    if (key.getKeyCode() == juce::KeyPress::downKey)
        return moveSelectedNotePitch (-1);

    return false;
}

// The result says whether the key was used. It is true even when a selected note cannot move, at
// the edge of the range for instance, so the arrow key then goes no further.
bool KSRiffView::moveSelectedNotePitch (int delta)
{
    std::uint8_t laneIndex = 0, noteIndex = 0;
    KSNote note;

    if (delta == 0 || ! getSelectedNote (laneIndex, noteIndex, &note))
        return false;

    int target = juce::jlimit (0, 127, note.pitch + delta);

    if (scaleFoldEnabled)
    {
        const auto rows = getVisiblePitches();
        const auto row = std::find (rows.begin(), rows.end(), static_cast<int> (note.pitch));

        if (row == rows.end())
            return true;

        // Folded, the note moves by rows instead of semitones: with rows 60, 62 and 64, up takes
        // 62 to 64, and 64 stays. getVisiblePitches has to return ascending pitches for up to mean
        // higher.
        const int index = juce::jlimit (0, static_cast<int> (rows.size()) - 1,
                                        static_cast<int> (std::distance (rows.begin(), row)) + delta);
        target = rows[static_cast<std::size_t> (index)];
    }

    // Left before the undo step opens, so a key press without effect adds none.
    if (target == note.pitch)
        return true;

    auto* lane = manager.getSequencer (laneIndex);

    if (lane == nullptr)
        return false;

    const KSActionManager::ScopedAction step (manager.getActionManager());
    note.pitch = static_cast<std::uint8_t> (target);
    lane->setNote (noteIndex, note, false);
    setSelectedNote (laneIndex, noteIndex);
    redraw();
    return true;
}

#pragma once

#include "model/sequencer/KSStep.h"
#include "model/sequencer/Ostrel4RenderedEvent.h"

#include <array>
#include <cstdint>
#include <span>
#include "KSScratchArena.h"

#include <vector>

class KSSequencer;

/** Reading a lane's notes together with their per-note details, and rebuilding the details
    after the notes were replaced. Both take the lane lock (it is recursive, so callers that
    hold it may call them); any thread.
*/

/** One event per lane note, in note order: the note with entry i of the lane's detail list,
    or, where the list is shorter, the defaults: the velocity lane's value at the note's step
    (80 from step 128 on), tag 0, generated 1, detailA 0, detailB start / 100, "Normal".
*/
KSScratchVector<Ostrel4RenderedEvent> collectOstrel4EventsFromCurrentNotes (KSSequencer& lane);

/** The same events from a lane's notes, detail list and velocity lane as they were kept
    elsewhere (a generation's copy of the lane from before it started).
*/
KSScratchVector<Ostrel4RenderedEvent> collectOstrel4Events (const KSNoteList& notes,
                                                            std::span<const Ostrel4DebugRenderedNote> details,
                                                            const std::array<std::uint8_t, numLaneSteps>& velocities);

/** Rebuilds the lane's detail list, one entry per note in note order, after a generation:
    a note that is locked or overlaps a locked gategrid block takes the details of the first
    identical note (all note fields equal) among earlierEvents, every other note those of the
    first identical note among newEvents; a note found in neither gets the defaults of
    collectOstrel4EventsFromCurrentNotes(). A locked, non-empty note that was found also puts
    its velocity (1-127) back into the velocity lane at its step, and into the step's volume
    when that is 0.
*/
void rebuildOstrel4DebugNotes (KSSequencer& lane,
                               const KSScratchVector<Ostrel4RenderedEvent>& earlierEvents,
                               const KSScratchVector<Ostrel4RenderedEvent>& newEvents,
                               const std::array<bool, 16>& lockedBlocks,
                               std::uint8_t stepsCount,
                               std::uint8_t blockCount);

/** What rebuildOstrel4DebugNotes (lane, {}, collectOstrel4EventsFromCurrentNotes (lane), ...)
    gives when no note is locked and no gategrid block is: each note takes the details of the
    first note equal to it (its own entry, or the defaults where the list is shorter), and the
    list gets one entry per note. Without collecting the events first. Takes the lane lock.
*/
void rebuildOstrel4DebugNotesFromOwnNotes (KSSequencer& lane);

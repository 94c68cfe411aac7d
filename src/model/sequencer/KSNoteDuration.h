#pragma once

#include "model/sequencer/KSNote.h"

#include <array>
#include <cstdint>

/** The note-duration stretch of a lane, as pure functions over note lists.

    A note is free when it is neither empty nor locked, starts inside the riff (below 3200)
    and does not overlap a locked gategrid block. The stretch lengthens each free note by a
    percentage of the gap to its boundary: the next note start (of a note that is not empty),
    the next locked block's start or the riff end, whichever comes first. Taking the stretch
    back looks each note up in the list made right after the last stretch.

    The gategrid arguments are the lane's 16 lock flags, its steps count and the model's
    block count; a block's range is its step range times 100 with the count limited to 1-16.
    Any thread; nothing allocates.
*/
class KSNoteDuration
{
public:
    using BlockLocks = std::array<bool, 16>;

    /** The riff length the stretch works against, in engine steps. */
    static constexpr int riffLength = 3200;

    /** Whether the stretch may lengthen the note: not empty, not locked, inside the riff and
        touching no locked gategrid block. blocksLocked is KSGategridLockUtils::anyBlockLocked
        (locks, blockCount), asked once by a loop over the notes; when it is false no block
        is tested.
    */
    static bool isFree (const KSNote& note, const BlockLocks& locks, int stepsCount, int blockCount, bool blocksLocked) noexcept;

    /** Stretches the free notes of the list by percent (0-100) of their gaps; the boundaries
        are taken from the list as it was before the call. The added length is rounded to
        the nearest integer (halves to even) from a single-precision product, so a note never
        grows past its boundary and is never shortened.
    */
    static void stretch (KSNoteList& notes, int percent, const BlockLocks& locks, int stepsCount, int blockCount) noexcept;

    /** The current notes with the stretch taken back: a note that is not locked and lies
        outside the locked blocks, and equals (in start, pitch, length, empty and split flags)
        the after-list's note at some index k below both lists' counts, gets the before-list's
        length at the first such k. Every other note keeps its length.
    */
    static KSNoteList unstretch (const KSNoteList& current, const KSNoteList& before, const KSNoteList& after,
                                 const BlockLocks& locks, int stepsCount, int blockCount) noexcept;
};

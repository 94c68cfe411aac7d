#pragma once

#include "model/sequencer/KSNote.h"
#include "model/sequencer/Ostrel4DebugRenderedNote.h"

#include <cstring>

/** One generated note as an engine hands it to a lane, or as it is read back from a lane:
    the lane note together with its details. Events and lane notes are matched by comparing
    the whole note.
*/
struct Ostrel4RenderedEvent
{
    KSNote note;
    std::int32_t velocity = 80;
    std::uint8_t tag = 0;
    std::uint8_t generated = 1;
    std::int32_t detailA = 0;
    std::int32_t detailB = 0;
    const char* articulation = "Normal";   ///< see Ostrel4DebugRenderedNote::articulation

    /** The event of a note with its details. */
    static Ostrel4RenderedEvent of (const KSNote& n, const Ostrel4DebugRenderedNote& d) noexcept
    {
        return { n, d.velocity, d.tag, d.generated, d.detailA, d.detailB, d.articulation };
    }

    /** The details without the note. */
    Ostrel4DebugRenderedNote details() const noexcept
    {
        return { velocity, tag, generated, detailA, detailB, articulation };
    }

    /** Whether the articulation is the given name (compared as text). */
    bool hasArticulation (const char* name) const noexcept
    {
        return articulation != nullptr && std::strcmp (articulation, name) == 0;
    }
};

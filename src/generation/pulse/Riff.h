#pragma once

#include "KSScratchArena.h"
#include "generation/pulse/MidiNoteEvent.h"

#include <cstdint>
#include <vector>

namespace MidiRiffEngine
{

/** The result of one generation: its notes, the riff length and the seed it came from. */
struct Riff
{
    KSScratchVector<MidiNoteEvent> notes;
    double lengthBeats = 4.0;
    int32_t reserved = 0;           // always 0
    uint32_t seed = 0;

    /** Orders the notes stably by startBeats, then by subStep. */
    void sortByTime();

    bool operator== (const Riff&) const = default;
};

} // namespace MidiRiffEngine

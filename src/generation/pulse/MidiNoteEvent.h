#pragma once

#include <cstdint>

namespace MidiRiffEngine
{

/** One note of a generated riff, in beats from the riff start. */
struct MidiNoteEvent
{
    enum Kind : int32_t
    {
        kindNormal  = 0,
        kindTie     = 1,
        kindSlide   = 2,
        kindRatchet = 3
    };

    int32_t pitch = 60;             // MIDI note
    double startBeats = 0.0;
    double durationBeats = 0.0;
    int32_t velocity = 100;         // 1..127
    int32_t channel = 1;
    int32_t kind = kindNormal;          // a Kind value
    bool accent = false;
    bool slide = false;
    int32_t step = 0;               // engine step that produced the note
    int32_t subStep = 0;            // repeat index 0-2 within a ratchet, else 0

    bool operator== (const MidiNoteEvent&) const = default;
};

} // namespace MidiRiffEngine

#pragma once

#include "KSScratchArena.h"
#include <vector>

namespace MidiRiffEngine
{

/** The tendencies of one engine style: rhythm, pitch and articulation weights and the two
    cycles that give each successive note its scale degree and octave offset.
    A plain value; StepSequencerAlgorithm builds one per generation.
*/
struct StyleProfile
{
    float densityBias = 0.0f;
    float offbeatWeight = 0.0f;
    float chordToneWeight = 0.0f;
    float lengthWeight = 0.0f;
    float slideChance = 0.0f;
    float tieChance = 0.0f;
    float ratchetChance = 0.0f;
    float octaveJumpWeight = 0.0f;
    KSScratchVector<int> degreeCycle;   // scale degrees taken in turn, one per note
    KSScratchVector<int> octaveCycle;   // octave offsets taken in turn, always eight entries

    /** The profile of engine style 1-8; style 0 and every other value get the default
        profile. Any thread may call this.
    */
    static StyleProfile forStyle (int style);

    bool operator== (const StyleProfile&) const = default;
};

} // namespace MidiRiffEngine

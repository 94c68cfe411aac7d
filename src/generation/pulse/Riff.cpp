/*
 * Puts notes into time order; those with equal start and subStep keep the order in which they were
 * added.
 */
#include "KSScratchArena.h"
#include "generation/pulse/Riff.h"

#include <algorithm>

namespace MidiRiffEngine
{

void Riff::sortByTime()
{
    ksStableSort (notes.begin(), notes.end(), [] (const MidiNoteEvent& a, const MidiNoteEvent& b)
    {
        if (a.startBeats != b.startBeats)
            return a.startBeats < b.startBeats;

        return a.subStep < b.subStep;
    });
}

} // namespace MidiRiffEngine

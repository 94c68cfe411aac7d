/*
 * Puts a riff's events in playing order in place; comparing start beats exactly works because
 * multiples of 1/16 are exact in double.
 */
#include "KSScratchArena.h"
#include "generation/bass/PortableRiff.h"

#include <algorithm>

namespace RiffGeneratorCore
{

void PortableRiff::sortByTime()
{
    ksStableSort (events.begin(), events.end(), [] (const RiffEvent& a, const RiffEvent& b)
    {
        if (a.startBeat != b.startBeat)
            return a.startBeat < b.startBeat;

        return a.ratchetRepeat < b.ratchetRepeat;
    });
}

} // namespace RiffGeneratorCore

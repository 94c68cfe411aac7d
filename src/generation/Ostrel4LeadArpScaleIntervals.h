#pragma once

#include "KSScratchArena.h"
#include <cstdint>
#include <vector>

/** The semitones (0-11, ascending) of the factory scale whose id is scaleId, as the Guitar
    and Lead Arps styles read a lane's scale. An id that no factory scale has (0, or a user
    scale id above the factory range) gives natural minor: 0, 2, 3, 5, 7, 8, 10. User scales
    are never consulted, so the result depends on nothing but the id; the lane's snap to its
    own scale after generation moves the notes onto a user scale.

    Reads only the constant factory table, so any thread may call it (not from a static
    initialiser).
*/
KSScratchVector<int> leadArpScaleIntervalsFromScaleId (std::uint16_t scaleId);

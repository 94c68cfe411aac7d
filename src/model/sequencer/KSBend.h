#pragma once

#include <cstdint>
#include <vector>

/** One pitch bend of a lane, counted in whole sequencer steps. A plain 4-byte value; the
    defaults are those a bend dictionary entry gets for a field it lacks (a bend without a
    start begins at step 128, outside every riff).
*/
struct KSBend
{
    std::uint8_t step = 128;        ///< first sequencer step of the bend
    std::uint8_t length = 1;        ///< length in sequencer steps
    std::uint8_t shapeIndex = 0;    ///< index into KSGlobal::bendShapes (0 to 12)
    std::uint8_t amount = 1;        ///< strength of the bend

    bool operator== (const KSBend&) const noexcept = default;
};

static_assert (sizeof (KSBend) == 4, "KSBend is a 4-byte record");

/** A lane's bends, in insertion order; unbounded. */
using KSBendList = std::vector<KSBend>;

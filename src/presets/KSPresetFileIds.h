#pragma once

#include "serialization/tarn/TarnFormat.h"

#include <array>
#include <cstdint>

/** The element ids of a preset file's header, which precedes the model's preset-mode state
    in the root object ("ksst" stream). Stored files depend on these values.
*/
namespace KSPresetFileIds
{
    /** Three unsigned bytes: the preset's genre tags (0 and 255: none). */
    inline constexpr auto genreTags = tarn::idOf ("genreTags");
    /** Six bools, lane 1 first: the lane has no note in its first 32 steps. */
    inline constexpr auto riffIsEmpty = tarn::idOf ("riffIsEmpty");
    /** Unsigned byte: the complexity class 0-3. */
    inline constexpr auto presetComplexity = tarn::idOf ("presetComplexity");

    /** The lane objects of the state, by lane index. */
    inline constexpr std::array<std::uint32_t, 6> laneObjects {
        tarn::idOf ("sequencer-0"), tarn::idOf ("sequencer-1"), tarn::idOf ("sequencer-2"),
        tarn::idOf ("sequencer-3"), tarn::idOf ("sequencer-4"), tarn::idOf ("sequencer-5")
    };

    static_assert (genreTags == 0x0630d5c9 && riffIsEmpty == 0x89dfe979 && presetComplexity == 0xa8a10b6e);
    static_assert (laneObjects[0] == 0xb3075f6b && laneObjects[5] == 0xb6076424);
}

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/** A lane's quantisation: the note length of one step, an index into KSGlobal::noteFactors
    and the playhead's note-length tables. 0 "4/1", 1 "2/1", 2 "1/1", 3 "1/2", 4 "1/2T",
    5 "1/4", 6 "1/4T", 7 "1/8", 8 "1/8T", 9 "1/16", 10 "1/16T", 11 "1/32", 12 "1/32T",
    13 "1/64".
*/
using KSNoteLength = std::uint8_t;

namespace KSNoteLengths
{
    inline constexpr KSNoteLength sixteenth = 9;      ///< "1/16", a new lane's quantisation
    inline constexpr KSNoteLength highest = 13;       ///< "1/64"; larger values are not note lengths
    inline constexpr std::size_t count = 14;

    /** The labels the program shows, by value. */
    inline constexpr std::array<const char*, count> names {
        "4/1", "2/1", "1/1", "1/2", "1/2T", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/16T", "1/32", "1/32T", "1/64"
    };

    /** True for the triplet values "1/2T", "1/4T", "1/8T", "1/16T" and "1/32T". */
    constexpr bool isTriplet (KSNoteLength q) noexcept
    {
        return q >= 4 && q <= 12 && q % 2 == 0;
    }

    /** The step group of a quantisation: 3 for a triplet value, 4 otherwise. */
    constexpr int getStepGroup (KSNoteLength q) noexcept
    {
        return isTriplet (q) ? 3 : 4;
    }

    /** q when it names a note length, otherwise the shortest one: what table lookups use so
        that no stored value can index past the 14 entries.
    */
    constexpr std::size_t toTableIndex (KSNoteLength q) noexcept
    {
        return q <= highest ? q : highest;
    }
}

/** The playback direction of a lane. A value above 2 (from a damaged file) keeps stepping
    in the lane's last direction, stops at the edge of the range and raises no riff boundary.
*/
enum class KSMotion : std::uint8_t
{
    forward = 0,     ///< "Forward"
    backwards = 1,   ///< "Backwards"
    pingPong = 2     ///< "Ping Pong"
};

/** The labels of the three motions, by value. */
inline constexpr std::array<const char*, 3> motionNames { "Forward", "Backwards", "Ping Pong" };

/** The riff-infinity mode of a lane. */
enum class KSInfinityMode : std::uint8_t
{
    infinity = 0,         ///< "Infinity"
    disintegration = 1,   ///< "Disintegration"
    grow = 2              ///< "Grow"
};

/** The labels of the three infinity modes, by value. */
inline constexpr std::array<const char*, 3> infinityModeNames { "Infinity", "Disintegration", "Grow" };

/** What a generation or a reset changes, and what the lane's views edit. */
enum class KSMode : std::uint8_t
{
    pitch = 0,
    duration = 1,
    volume = 2,
    density = 3,   ///< shown as stutter
    bend = 4,
    all = 5
};

/** What the main dice does to the selected lanes: generate them anew, remix what they hold,
    or rebuild them from the presets marked SMART. The central model keeps one per plug-in
    instance (KSManager::setDiceMode, which stores a request for smart as random) and pattern
    generation reads it. Stored as one byte in the state; never renumber.
*/
enum class KSDiceMode : std::uint8_t
{
    random = 0, ///< "Random"
    remix = 1,  ///< "Remix"
    smart = 2   ///< "Smart"
};

#pragma once

#include <boost/container/static_vector.hpp>

#include <cstddef>
#include <cstdint>

/** One note of a lane. Start and length count engine steps (100 per sequencer step, so a
    32-step riff spans 0 to 3200). A plain 8-byte value; the defaults are those a note
    dictionary entry gets for a field it lacks.
*/
struct KSNote
{
    std::uint16_t step = 3200;      ///< start in engine steps
    std::uint16_t length = 100;     ///< length in engine steps
    std::uint8_t pitch = 0;         ///< MIDI note number
    bool empty = false;             ///< placeholder: keeps its place but is never rendered and cannot be locked
    bool locked = false;            ///< locked by the user; a rotation does not move it
    bool splitByRotation = false;   ///< one half of a note that a rotation cut at the riff end

    bool operator== (const KSNote&) const noexcept = default;
};

static_assert (sizeof (KSNote) == 8, "KSNote is an 8-byte record");

/** The most notes a lane holds. */
inline constexpr std::size_t maxLaneNotes = 128;

/** A lane's notes, in list order (not sorted by start). Fixed capacity, so adding and editing
    notes never allocates and the audio thread renders from the same storage. Every operation
    that adds notes must check the capacity first: pushing a 129th note is undefined behaviour.
*/
using KSNoteList = boost::container::static_vector<KSNote, maxLaneNotes>;

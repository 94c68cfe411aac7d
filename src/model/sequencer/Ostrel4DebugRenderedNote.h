#pragma once

#include <cstdint>

/** What the generators keep about one note of a lane beside the note itself: its velocity,
    the engine's own fields and its articulation. Each lane keeps a list of these
    (KSSequencer::getOstrel4DebugRenderedNotes()) in which entry i belongs to the lane's note
    i; a list may be shorter than the notes, and a note without an entry takes the defaults
    below.
*/
struct Ostrel4DebugRenderedNote
{
    std::int32_t velocity = 80;         ///< the note's velocity as the engine gave it
    std::uint8_t tag = 0;               ///< engine field; the engines store their accent here
    std::uint8_t generated = 1;         ///< 1 for every entry the generators write
    std::int32_t detailA = 0;           ///< engine field (sub-step, hit index)
    std::int32_t detailB = 0;           ///< the lane step the note belongs to
    /** The articulation name, a string constant that lives as long as the program ("Normal",
        "Tie", "Slide", "RootFill", ...); never a pointer into a temporary.
    */
    const char* articulation = "Normal";
};

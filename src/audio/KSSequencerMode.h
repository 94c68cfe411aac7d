#pragma once

#include <cstdint>

/** The lanes' trigger mode, the performance manager's and the host parameter "Trigger Mode"'s.
    Stored as one byte in states and presets; never renumber.
*/
enum class KSSequencerMode : std::uint8_t
{
    /** "Playback": the lanes play with the transport; held lane keys narrow playback to their lanes. */
    playback = 0,
    /** "Keyboard": keys start and stop playback and choose the lanes that sound. */
    keyboard = 1
};

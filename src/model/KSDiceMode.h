#pragma once

#include <cstdint>

/**
    What the main dice does to the selected lanes: generate them anew, remix what they hold,
    or rebuild them from the presets marked SMART. The model keeps one per plug-in instance
    (KSManager::setDiceMode, which stores a request for smart as random). Stored as one byte in
    the state; never renumber.
*/
enum class KSDiceMode : std::uint8_t
{
    random = 0, ///< "Random"
    remix = 1,  ///< "Remix"
    smart = 2   ///< "Smart"
};

#pragma once

#include <cstdint>
#include <string_view>

/** The 32-bit id of a mappable command: the FNV-1a 32-bit hash of the command's identifier
    string (such as "riff-1-solo"). It keys the MIDI mapping, the stored mappings and the host
    automation parameters.
*/
using KSMidiCommandId = std::uint32_t;

/** The id of a command identifier; usable at compile time. */
constexpr KSMidiCommandId makeMidiCommandId (std::string_view identifier) noexcept
{
    std::uint32_t hash = 2166136261u;

    for (const auto c : identifier)
    {
        hash ^= static_cast<std::uint8_t> (c);
        hash *= 16777619u;
    }

    return hash;
}

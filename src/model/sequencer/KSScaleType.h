#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <set>

/** A named set of semitones above a key. Ids 1-67 are the factory scales
    (KSGlobal::factoryScales); higher ids are user scales.
*/
struct KSScaleType
{
    juce::String name;
    std::set<std::uint8_t> notes;   ///< semitones above the key, 0-11
    std::uint16_t id = 0;

    bool operator== (const KSScaleType&) const = default;
};

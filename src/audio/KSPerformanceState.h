#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

/** The performance manager's stored object, read and checked but not applied yet
    (KSPerformanceManager::readState, applyState). The model keeps one in its staged state,
    so a state that fails anywhere leaves the manager untouched.
*/
struct KSPerformanceState
{
    /** One entry of the "remixes" dictionary, in stored order. */
    struct Entry
    {
        std::uint8_t slot = 0;
        bool active = false;
        bool locked = false;
        bool user = false;
        bool fullState = false;
        /** The byte blocks' contents (each a stream of its own); empty when not stored. */
        juce::MemoryBlock fullStateBlock;
        juce::MemoryBlock patternBlock;
        /** The lane of a pattern block in the single-lane form; 255 when not stored. */
        std::uint8_t laneIndex = 255;
    };

    /** One row of the features element: root note, channel, key count. */
    using FeatureRow = std::array<std::uint8_t, 3>;

    std::uint8_t sequencerMode = 0;
    bool triggerHold = false;
    bool riffsHold = false;
    bool sequencerHold = false;
    bool remixesHold = false;
    std::vector<Entry> entries;
    bool quantizeRemixes = false;
    /** The stored activeRemix; none keeps the value before the load. */
    std::optional<std::int32_t> activeRemix;
    /** The older per-lane activeRemix array: present at all, and its six values when it has
        the fixed-array form.
    */
    bool hasLaneActiveRemixes = false;
    std::optional<std::array<std::int32_t, 6>> laneActiveRemixes;
    /** At most three rows, key counts already limited. */
    std::vector<FeatureRow> features;
};

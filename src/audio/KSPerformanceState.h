#pragma once

#include "model/sequencer/KSSequencerSnapshot.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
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
        /** The full-state block's contents (a stream of its own), kept only when a lane
            of it is read again when the state is applied (LaneRead::partial); else empty.
            The pattern block is read once, while the state is checked, and not kept.
        */
        juce::MemoryBlock fullStateBlock;
        /** The lane of a pattern block in the single-lane form; 255 when not stored. */
        std::uint8_t laneIndex = 255;

        /** What the blocks gave, read while the state is checked, so that applying it is
            a matter of copies. Per lane: how the full-state block gave it (none: the lane
            keeps the loaded lane; whole: a complete lane object, so its snapshot does not
            depend on what it was read over; partial: a lane object that lacks elements,
            read again over the loaded lane when the state is applied) and whether the
            pattern block gave its steps and its notes.

            The lanes of the last entry of a slot are read straight into the state's
            composed table (inTable), which is what applying swaps in; the lanes of an
            earlier entry of the same slot, and the steps and notes a pattern block gave,
            are kept in own, made only for them.
        */
        enum class LaneRead : std::uint8_t { none, whole, partial };

        struct Read
        {
            std::array<LaneRead, 6> full {};
            std::array<bool, 6> steps {};
            std::array<bool, 6> notes {};
            /** The full-state block was read to its end (the slot becomes full-state), or
                else the pattern block was (the slot becomes pattern-only).
            */
            bool fullStateRead = false;
            bool patternRead = false;
            /** The lanes were read into the composed table's row of the slot. */
            bool inTable = false;
            /** The lanes read here (an entry that is not its slot's last), and the steps
                and notes of a pattern block; null when there are none.
            */
            std::unique_ptr<std::array<KSSequencerSnapshot, 6>> own;
        };

        /** Null for an inactive entry. */
        std::shared_ptr<const Read> read;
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

    /** The slot table that readState() read the last entry of each slot into: its lanes
        that entry gives whole (composedLanes) are complete, so that applying copies less
        inside the callback lock; null when no entry is active. applyState() takes the
        table when nothing else shares it: a state is applied once, or copied before it is
        applied (a copy shares the table, and applying it composes from the table instead).
    */
    using SlotTable = std::array<std::array<KSSequencerSnapshot, 6>, 24>;
    mutable std::shared_ptr<SlotTable> composedTable;
    std::array<std::array<bool, 6>, 24> composedLanes {};
};

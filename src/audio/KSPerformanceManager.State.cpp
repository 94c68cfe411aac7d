#include "audio/KSPerformanceManager.h"

#include "model/KSManager.h"
#include "model/sequencer/KSMidiCommandList.h"
#include "model/sequencer/KSNotePattern.h"
#include "model/sequencer/KSStepPattern.h"
#include "serialization/tarn/Tarn.h"

#include <algorithm>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

//== Stored form
//
// The object "performanceManager", in the order written:
//
//   sequencerMode (enum), triggerHold, riffsHold, sequencerHold, remixesHold (bools)
//   remixes           dictionary, 24 entries: slot index (u8), active, locked, user,
//                     fullState (bools), a full-state or a pattern byte block (tag 129)
//                     when active; each block is a whole stream of its own
//   quantizeRemixes   bool
//   0xa7732571        activeRemix (signed, smallest width)
//   0x212f4472        features: structured data, rows root note, channel, key count
//
// See docs/formats.md.

namespace
{
    using Reader = tarn::Reader;
    using Writer = KSPerformanceManager::StateWriter;
    using Row = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;

    constexpr auto sequencerModeId = tarn::idOf ("sequencerMode");
    constexpr auto triggerHoldId = tarn::idOf ("triggerHold");
    constexpr auto riffsHoldId = tarn::idOf ("riffsHold");
    constexpr auto sequencerHoldId = tarn::idOf ("sequencerHold");
    constexpr auto remixesHoldId = tarn::idOf ("remixesHold");
    constexpr auto remixesId = tarn::idOf ("remixes");
    constexpr auto quantizeRemixesId = tarn::idOf ("quantizeRemixes");
    constexpr std::uint32_t activeRemixId = 0xa7732571;
    constexpr std::uint32_t featuresId = 0x212f4472;
    constexpr std::uint32_t laneActiveRemixesId = 0x630d119d;

    constexpr std::uint32_t slotIndexId = 0x797f689a;
    constexpr auto activeId = tarn::idOf ("active");
    constexpr auto lockedId = tarn::idOf ("locked");
    constexpr auto userId = tarn::idOf ("user");
    constexpr auto fullStateId = tarn::idOf ("fullState");
    constexpr std::uint32_t fullStateBlockId = 0x7e81f74d;
    constexpr std::uint32_t patternBlockId = 0x3da24fd9;
    constexpr std::uint32_t laneIndexId = 0x853eb832;

    constexpr auto stepPatternId = tarn::idOf ("stepPattern");
    constexpr auto notePatternId = tarn::idOf ("notePattern");

    constexpr std::array<std::uint32_t, KSPerformanceManager::numLanes> laneIds {
        tarn::idOf ("sequencer-0"), tarn::idOf ("sequencer-1"), tarn::idOf ("sequencer-2"),
        tarn::idOf ("sequencer-3"), tarn::idOf ("sequencer-4"), tarn::idOf ("sequencer-5")
    };

    constexpr auto triggerHoldCommand = midiCommandIdOf ("trigger-hold");

    // Stored files and host chunks depend on these values.
    static_assert (sequencerModeId == 0xee987115 && triggerHoldId == 0xbd7a8992 && riffsHoldId == 0x49300fd4
                   && sequencerHoldId == 0x9c9e250f && remixesHoldId == 0xf660586f && remixesId == 0x3364c60e
                   && quantizeRemixesId == 0x7f5b6323);
    static_assert (activeId == 0xd975992f && lockedId == 0xce164093 && userId == 0x60785ef2 && fullStateId == 0x13a69d01);
    static_assert (stepPatternId == 0x5f0051ef && notePatternId == 0xf9b89dc1);
    static_assert (laneIds == std::array<std::uint32_t, 6> { 0xb3075f6b, 0xb2075dd8, 0xb5076291, 0xb40760fe, 0xb70765b7, 0xb6076424 });

    /** One slot's block: a whole stream holding the six lane objects. */
    juce::MemoryBlock writeBlock (const KSPerformanceManager::LaneSnapshots& snapshots, bool fullState)
    {
        juce::MemoryBlock block;

        {
            juce::MemoryOutputStream stream (block, false);
            auto root = tarn::createRootWriter (stream);

            for (std::size_t k = 0; k < laneIds.size(); ++k)
            {
                auto lane = root.addObject (laneIds[k]);

                if (fullState)
                {
                    serializeSequencerSnapshot_V2 (snapshots[k], lane);
                    continue;
                }

                {
                    auto steps = lane.addObject (stepPatternId);
                    KSStepPattern::serializePattern_V2 (snapshots[k].steps, steps);
                }

                auto notes = lane.addObject (notePatternId);
                KSNotePattern::serializePattern_V2 (snapshots[k].notes, notes);
            }

            root.close();
            stream.flush();
        }

        return block;
    }

    using Entry = KSPerformanceState::Entry;
    using LaneRead = Entry::LaneRead;

    /** A block's bytes where they lie in the state being read. */
    using BlockBytes = std::span<const std::uint8_t>;

    using LaneSnapshots = KSPerformanceManager::LaneSnapshots;
    using SlotTable = KSPerformanceState::SlotTable;

    /** The entry's own lanes, made when first asked for. */
    LaneSnapshots& ownLanes (Entry::Read& read)
    {
        if (read.own == nullptr)
            read.own = std::make_unique_for_overwrite<LaneSnapshots>(); // each snapshot by its initialisers

        return *read.own;
    }

    /** The lane as a new snapshot, keeping the room its bend list has: assigned from one
        made once, which copies its arrays in wide moves (a snapshot made in place sets its
        128 steps' defaults a field at a time). */
    void resetLane (KSSequencerSnapshot& snapshot)
    {
        static const KSSequencerSnapshot fresh;
        snapshot = fresh;
    }

    /** A full-state block: each lane object it holds, read into lanes (new snapshots).
        Raises what the reader raises; the lanes read before stay.
    */
    void readFullStateBlock (BlockBytes block, Entry::Read& read, LaneSnapshots& lanes)
    {
        juce::MemoryInputStream stream (block.data(), block.size(), false);
        const Reader root (stream);

        for (std::size_t k = 0; k < laneIds.size(); ++k)
        {
            const auto item = root.getItemDescriptor (laneIds[k]);

            if (! item.isObject())
                continue;

            // A fault anywhere in the lane object leaves its snapshot untouched, for the
            // pattern block to read over.
            const auto whole = deserializeWholeSequencerSnapshotOverDefault_V2 (lanes[k], root.getObjectOf (item));
            read.full[k] = whole ? LaneRead::whole : LaneRead::partial;
        }
    }

    /** Steps, then notes, of one pattern pair, each read over the lane as the full-state
        block gave it and kept in the entry's own lanes; each is taken only once read whole. */
    void readPatterns (const Reader& reader, std::size_t lane, Entry::Read& read, const LaneSnapshots& lanes)
    {
        auto steps = lanes[lane].steps;
        KSStepPattern::deserializePattern_V2 (steps, reader.getObject (stepPatternId));
        ownLanes (read)[lane].steps = steps;
        read.steps[lane] = true;

        auto notes = lanes[lane].notes;
        KSNotePattern::deserializePattern_V2 (notes, reader.getObject (notePatternId));
        ownLanes (read)[lane].notes = notes;
        read.notes[lane] = true;
    }

    /** A pattern block: the steps and notes of each lane object, or, in the single-lane
        form (a lane index 0-5 and no lane object in the root), of that one lane.
    */
    void readPatternBlock (BlockBytes block, std::uint8_t laneIndex, Entry::Read& read, const LaneSnapshots& lanes)
    {
        juce::MemoryInputStream stream (block.data(), block.size(), false);
        const Reader root (stream);
        const auto anyLane = std::any_of (laneIds.begin(), laneIds.end(), [&root] (auto id) { return root.getItemDescriptor (id).isObject(); });

        if (! anyLane && laneIndex < laneIds.size())
        {
            readPatterns (root, laneIndex, read, lanes);
            return;
        }

        for (std::size_t k = 0; k < laneIds.size(); ++k)
            if (root.getItemDescriptor (laneIds[k]).isObject())
                readPatterns (root.getObject (laneIds[k]), k, read, lanes);
    }

    /** Everything an active entry's blocks give; a damaged block fails only itself. The
        lanes are read into tableRow, the composed table's row of the slot, when the entry
        is its slot's last (every lane of the row is written), else into the entry's own.
    */
    std::shared_ptr<const Entry::Read> readBlocks (const Entry& entry, BlockBytes fullStateBlock, BlockBytes patternBlock, LaneSnapshots* tableRow)
    {
        auto read = std::make_shared<Entry::Read>();
        read->inTable = tableRow != nullptr;

        if (tableRow != nullptr)
            for (auto& lane : *tableRow)
                resetLane (lane);

        auto& lanes = tableRow != nullptr ? *tableRow : ownLanes (*read);

        if (! fullStateBlock.empty())
        {
            try
            {
                readFullStateBlock (fullStateBlock, *read, lanes);
                read->fullStateRead = true;
                return read;
            }
            catch (const std::exception&)
            {
                // What was read before the fault stays; the pattern block is tried next.
            }
        }

        if (! patternBlock.empty())
        {
            try
            {
                readPatternBlock (patternBlock, entry.laneIndex, *read, lanes);
                read->patternRead = true;
            }
            catch (const std::exception&)
            {
            }
        }

        return read;
    }

    /** A slot's lane k from what its entry gave, over the lane as just loaded. table is
        the composed table the state was read into, where the lanes of its slots' last
        entries lie (null once an apply has taken it).
    */
    void composeLane (const Entry& entry, std::size_t k, KSSequencerSnapshot& snapshot, const SlotTable* table)
    {
        const auto& read = *entry.read;

        {
            if (read.full[k] == LaneRead::whole)
            {
                if (! read.inTable)
                    snapshot = (*read.own)[k];
                else if (table != nullptr)
                    snapshot = (*table)[entry.slot][k];
                else
                    jassertfalse; // a state applied a second time: the first apply took its lanes
            }
            else if (read.full[k] == LaneRead::partial)
            {
                // An older lane object without every element: read again over the lane, so
                // that what it lacks is the lane's (it was read once already, so this holds).
                try
                {
                    juce::MemoryInputStream stream (entry.fullStateBlock, false);
                    const Reader root (stream);
                    deserializeSequencerSnapshot_V2 (snapshot, root.getObject (laneIds[k]));
                }
                catch (const std::exception&)
                {
                }
            }

            if (read.steps[k])
                snapshot.steps = (*read.own)[k].steps;

            if (read.notes[k])
                snapshot.notes = (*read.own)[k].notes;
        }
    }

    /** The lanes of the slots whose last entry gives them whole: what that entry gives
        does not depend on the lanes as loaded, nor on the entries before it.
    */
    std::array<std::array<bool, KSPerformanceManager::numLanes>, KSPerformanceManager::numRemixSlots>
        lanesGivenWhole (const std::vector<Entry>& entries)
    {
        std::array<std::array<bool, KSPerformanceManager::numLanes>, KSPerformanceManager::numRemixSlots> whole {};

        for (const auto& entry : entries)
            for (std::size_t k = 0; k < KSPerformanceManager::numLanes; ++k)
                whole[entry.slot][k] = entry.active && entry.read != nullptr && entry.read->full[k] == LaneRead::whole;

        return whole;
    }

    /** Room for a lane's bends, so that the audio thread can copy into the snapshot
        without allocating.
    */
    void reserveBends (KSSequencerSnapshot& snapshot)
    {
        if (snapshot.bends.capacity() < numLaneSteps)
            snapshot.bends.reserve (numLaneSteps);
    }

    std::int32_t loadLE32 (const std::uint8_t* bytes) noexcept
    {
        return (std::int32_t) ((std::uint32_t) bytes[0] | ((std::uint32_t) bytes[1] << 8) | ((std::uint32_t) bytes[2] << 16) | ((std::uint32_t) bytes[3] << 24));
    }
}

//==============================================================================
void KSPerformanceManager::serialize_V2 (StateWriter& writer) const
{
    // The slots are copied under the callback lock; the blocks are written from the copy.
    auto flags = std::array<std::uint8_t, numRemixSlots> {};
    auto snapshots = std::make_unique<std::array<LaneSnapshots, numRemixSlots>>();

    {
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());

        // Only occupied slots have snapshots to store, so only they are copied.
        for (int i = 0; i < numRemixSlots; ++i)
        {
            flags[(std::size_t) i] = getFlags (i);

            if ((flags[(std::size_t) i] & activeFlag) != 0)
                (*snapshots)[(std::size_t) i] = (*slotSnapshots)[(std::size_t) i];
        }
    }

    writer.addProperty (sequencerModeId, sequencerMode.load());
    writer.addProperty (triggerHoldId, triggerHold.load());
    writer.addProperty (riffsHoldId, riffsHold.load());
    writer.addProperty (sequencerHoldId, sequencerHold.load());
    writer.addProperty (remixesHoldId, remixesHold.load());

    writer.addDictionary (remixesId, [&] (std::size_t index, tarn::SerializationV2Detail::FieldWriter& fields)
    {
        const auto stored = flags[index];
        const auto active = (stored & activeFlag) != 0;
        const auto fullState = (stored & fullStateFlag) != 0;

        fields.addField (slotIndexId, (std::uint8_t) index);
        fields.addField (activeId, active);
        fields.addField (lockedId, (stored & lockedFlag) != 0);
        fields.addField (userId, (stored & userFlag) != 0);
        fields.addField (fullStateId, fullState);

        if (active)
            fields.addField (fullState ? fullStateBlockId : patternBlockId, writeBlock ((*snapshots)[index], fullState));
    }, numRemixSlots);

    writer.addProperty (quantizeRemixesId, quantizeRemixes.load());
    writer.addProperty (activeRemixId, (std::int32_t) activeRemix.load());

    const auto features = getFeatures();
    writer.addStructuredData (featuresId, [&features] (std::size_t row)
    {
        return Row { features[row].rootNote, features[row].channel, features[row].numKeys };
    }, features.size());
}

//==============================================================================
KSPerformanceState KSPerformanceManager::readState (const tarn::Reader& reader) const
{
    KSPerformanceState state;

    // Only an enumeration counts; anything else is mode 0.
    state.sequencerMode = static_cast<std::uint8_t> (reader.getProperty (sequencerModeId, KSSequencerMode::playback));
    state.triggerHold = reader.getProperty (triggerHoldId, false);
    state.riffsHold = reader.getProperty (riffsHoldId, false);
    state.sequencerHold = reader.getProperty (sequencerHoldId, false);
    state.remixesHold = reader.getProperty (remixesHoldId, false);

    // Required. A block whose length its field cannot hold raises from the field read.
    // The blocks are read where they lie in the state, once every entry is known: the
    // last entry of each slot is read straight into the composed table.
    struct Blocks
    {
        BlockBytes fullState, pattern;
    };

    std::vector<Blocks> blocks;
    blocks.reserve (numRemixSlots);

    reader.getDictionary (remixesId, [&state, &blocks] (const tarn::SerializationV2Detail::FieldGetter& fields)
    {
        KSPerformanceState::Entry entry;
        entry.slot = fields.getProperty (slotIndexId, std::uint8_t { 0 });

        // The slot table has 24 slots: an entry past it is damaged data.
        if (entry.slot >= numRemixSlots)
            throw tarn::SerializationFormatError();

        entry.active = fields.getProperty (activeId, false);
        entry.locked = fields.getProperty (lockedId, false);
        entry.user = fields.getProperty (userId, false);
        entry.fullState = fields.getProperty (fullStateId, false);
        entry.laneIndex = fields.getProperty (laneIndexId, std::uint8_t { 255 });

        // An inactive slot keeps the lanes whatever blocks it carries: they are not kept.
        Blocks found;

        if (entry.active)
            found = { fields.getByteBlockInPlace (fullStateBlockId).value_or (BlockBytes()),
                      fields.getByteBlockInPlace (patternBlockId).value_or (BlockBytes()) };

        state.entries.push_back (std::move (entry));
        blocks.push_back (found);
    });

    state.quantizeRemixes = reader.getProperty (quantizeRemixesId, false);

    if (const auto item = reader.getItemDescriptor (activeRemixId);
        item.header.type == tarn::SerializationV2Detail::ElementType::smallProperty && item.getTag() == 1)
        state.activeRemix = reader.getProperty (activeRemixId, std::int32_t { -1 });

    if (const auto item = reader.getItemDescriptor (laneActiveRemixesId); item.isProperty())
    {
        state.hasLaneActiveRemixes = true;

        if (item.getTag() == 19)
        {
            const auto payload = reader.readPayload (item);

            if (payload.getSize() >= 24)
            {
                std::array<std::int32_t, numLanes> values {};
                const auto* bytes = static_cast<const std::uint8_t*> (payload.getData());

                for (std::size_t k = 0; k < values.size(); ++k)
                    values[k] = loadLE32 (bytes + 4 * k);

                state.laneActiveRemixes = values;
            }
        }
    }

    std::array<std::size_t, numRemixSlots> lastEntry {};
    lastEntry.fill (state.entries.size());

    for (std::size_t i = 0; i < state.entries.size(); ++i)
        lastEntry[state.entries[i].slot] = i;

    for (std::size_t i = 0; i < state.entries.size(); ++i)
    {
        auto& entry = state.entries[i];

        if (! entry.active)
            continue;

        LaneSnapshots* tableRow = nullptr;

        if (lastEntry[entry.slot] == i)
        {
            if (state.composedTable == nullptr)
            {
                // The table the last load replaced, whose memory is warm and whose bend
                // lists have room already; every lane of it is written before it is used.
                {
                    const KSManager::ScopedCallbackLock cl (manager.getProcessor());
                    state.composedTable = std::exchange (spareTable, nullptr);
                }

                if (state.composedTable == nullptr)
                    state.composedTable = std::make_shared<KSPerformanceState::SlotTable>();
            }

            tableRow = &(*state.composedTable)[entry.slot];
        }

        entry.read = readBlocks (entry, blocks[i].fullState, blocks[i].pattern, tableRow);

        // Only a full-state block that applying reads again (a lane object without every
        // element) is copied.
        if (std::find (entry.read->full.begin(), entry.read->full.end(), LaneRead::partial) != entry.read->full.end())
            entry.fullStateBlock = juce::MemoryBlock (blocks[i].fullState.data(), blocks[i].fullState.size());

        if (tableRow == nullptr)
            continue;

        // The lanes the entry gives whole are complete in the table: with the steps and
        // notes of a pattern block read after a damaged full-state block, as applying
        // composes them.
        for (std::size_t k = 0; k < numLanes; ++k)
        {
            if (entry.read->full[k] != LaneRead::whole)
                continue;

            state.composedLanes[entry.slot][k] = true;
            auto& lane = (*tableRow)[k];

            if (entry.read->steps[k])
                lane.steps = (*entry.read->own)[k].steps;

            if (entry.read->notes[k])
                lane.notes = (*entry.read->own)[k].notes;

            reserveBends (lane);
        }
    }

    // Required; three rows at most, and no key count above what the feature can hold.
    reader.getStructuredData (featuresId, [&state] (const Row& row)
    {
        if (state.features.size() >= numFeatures)
            throw tarn::SerializationFormatError();

        const auto limit = state.features.size() == static_cast<std::size_t> (PerformanceFeature::remixes) ? maxRemixFeatureKeys
                                                                                                           : maxLaneFeatureKeys;
        state.features.push_back ({ std::min<std::uint8_t> (std::get<0> (row), 127),
                                    std::min<std::uint8_t> (std::get<1> (row), 16),
                                    std::min (std::get<2> (row), limit) });
    });

    return state;
}

//==============================================================================
void KSPerformanceManager::applyState (const KSPerformanceState& state)
{
    setSequencerMode (static_cast<KSSequencerMode> (state.sequencerMode));

    if (state.triggerHold != triggerHold.load())
    {
        {
            const KSRecursiveLock::ScopedLockType sl (lock);
            triggerHold.store (state.triggerHold);
            listeners.call (&Listener::triggerHoldChanged, state.triggerHold);
            manager.updateParameterValue (triggerHoldCommand);
        }

        clearKeyboardTriggers (true);
    }

    setRiffsHold (state.riffsHold);
    setSequencerHold (state.sequencerHold);
    setRemixesHold (state.remixesHold);

    // The new slot table is built aside and swapped in whole: unlocked slots empty, every
    // slot's lanes the lanes as just loaded, then the stored entries over them.
    std::array<std::uint8_t, numRemixSlots> flags {};
    std::shared_ptr<std::array<LaneSnapshots, numRemixSlots>> table;

    // The table readState() read the slots' last entries into holds the lanes given whole
    // already; it is taken when nothing else shares it (a copy of the state that shares it
    // composes from it instead).
    const SlotTable* readTable = state.composedTable.get();
    const auto composed = state.composedTable != nullptr && state.composedTable.use_count() == 1;

    if (composed)
    {
        table = std::exchange (state.composedTable, nullptr);
    }
    else
    {
        // The table the last load replaced is used again (every snapshot of it is written
        // below): a new one of this size would be fresh memory, touched page by page.
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());
        table = std::exchange (spareTable, nullptr);
    }

    if (table == nullptr)
        table = std::make_shared<std::array<LaneSnapshots, numRemixSlots>>();

    LaneSnapshots current;
    captureLanes (current);

    // The lanes a stored entry replaces whole are not filled from the current lanes first
    // (the last entry of a slot decides, as it is composed last).
    const auto replacedWhole = lanesGivenWhole (state.entries);

    for (int slot = 0; slot < numRemixSlots; ++slot)
    {
        const auto old = getFlags (slot);
        const auto locked = (old & lockedFlag) != 0;
        flags[(std::size_t) slot] = locked ? old : 0;

        if (! locked && (old & activeFlag) != 0)
            listeners.call (&Listener::remixRemoved, selectedRiff(), slot);

        // A state applied a second time lost the lanes it read whole to the first apply:
        // its slots then keep the lanes as loaded.
        for (std::size_t k = 0; k < numLanes; ++k)
            if (! replacedWhole[(std::size_t) slot][k] || (! composed && readTable == nullptr))
                (*table)[(std::size_t) slot][k] = current[k];
    }

    for (const auto& entry : state.entries)
    {
        auto& slotFlag = flags[entry.slot];
        auto& snapshots = (*table)[entry.slot];
        slotFlag = (std::uint8_t) ((entry.active ? activeFlag : 0) | (entry.locked ? lockedFlag : 0)
                                   | (entry.user ? userFlag : 0) | (entry.fullState ? fullStateFlag : 0));

        if (! entry.active || entry.read == nullptr)
            continue;

        for (std::size_t k = 0; k < numLanes; ++k)
            if (! (composed && state.composedLanes[entry.slot][k]))
                composeLane (entry, k, snapshots[k], readTable);

        if (entry.read->fullStateRead)
            slotFlag |= fullStateFlag;
        else if (entry.read->patternRead)
            slotFlag &= (std::uint8_t) ~fullStateFlag;
    }

    // Read snapshots hold just their bends: room for a lane's, so that the audio thread can
    // copy into them without allocating.
    for (auto& slot : *table)
        for (auto& snapshot : slot)
            reserveBends (snapshot);

    std::shared_ptr<std::array<LaneSnapshots, numRemixSlots>> dropped;

    {
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());
        slotSnapshots.swap (table);

        for (int slot = 0; slot < numRemixSlots; ++slot)
            setFlags (slot, flags[(std::size_t) slot]);

        // The old table waits for the next load; a spare it replaces goes after the lock.
        dropped = std::exchange (spareTable, std::move (table));
    }

    dropped.reset();

    listeners.call (&Listener::remixesChanged, selectedRiff());

    setQuantizeRemixes (state.quantizeRemixes);

    auto active = state.activeRemix.value_or (activeRemix.load());

    if (active < 0 && state.hasLaneActiveRemixes)
        active = state.laneActiveRemixes.has_value() ? (*state.laneActiveRemixes)[std::min<std::size_t> (selectedRiff(), numLanes - 1)] : 0;

    activeRemix.store (active);

    auto features = getFeatures();

    for (std::size_t row = 0; row < state.features.size(); ++row)
        features[row] = { state.features[row][0], state.features[row][1], state.features[row][2] };

    featureWord.store (packFeatures (features));
}

void KSPerformanceManager::deserialize_V2 (const tarn::Reader& reader)
{
    applyState (readState (reader));
}

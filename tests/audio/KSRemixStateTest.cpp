/*
 * Checks how the 24 remix slots and the performance settings are stored in tarn streams and read
 * back. Streams come either from the manager itself or from helpers that lay out entries by hand,
 * which allows partial, damaged and older forms. They are then fed to a manager whose lanes carry
 * known shuffles. Because a slot's snapshots show those shuffles, a check can tell whether a part
 * came from the stored block, from an earlier entry or from the lanes at load time. Lanes are
 * therefore marked before a read, and often marked again between storing and reading.
 */
#include "PerformanceTestSupport.h"

#include "model/sequencer/KSNotePattern.h"
#include "model/sequencer/KSSequencerSnapshot.h"
#include "model/sequencer/KSStepPattern.h"
#include "serialization/tarn/Tarn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

using namespace performancetest;

namespace
{
    using Writer = KSPerformanceManager::StateWriter;
    using Snapshots = KSPerformanceManager::LaneSnapshots;
    using FieldWriter = tarn::SerializationV2Detail::FieldWriter;
    using FieldGetter = tarn::SerializationV2Detail::FieldGetter;
    using Row = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;

    std::uint32_t id (const std::string& name)  { return tarn::idOf (name); }
    std::uint32_t laneId (int k)                { return id ("sequencer-" + std::to_string (k)); }

    // Hand-made objects are written with these ids, and the manager's own output is compared with
    // several of them, so they have to equal the ids the manager uses. A changed value would turn
    // a crafted field into one the reader does not look up.
    constexpr std::uint32_t slotIndexId = 0x797f689a, fullBlockId = 0x7e81f74d, patternBlockId = 0x3da24fd9;
    constexpr std::uint32_t laneIndexId = 0x853eb832, activeRemixId = 0xa7732571, featuresId = 0x212f4472;

    juce::MemoryBlock streamOf (const std::function<void (Writer&)>& write)
    {
        // The callback runs to its end before this function returns, so callers can capture their
        // locals by reference.
        juce::MemoryBlock block;

        {
            // The inner scope ends the stream before the block is returned: a JUCE memory stream
            // grows its block ahead of need and trims it to the written size when destroyed. The
            // root is closed first, while the stream still exists.
            juce::MemoryOutputStream out (block, false);
            auto root = tarn::createRootWriter (out);
            write (root);
            root.close();
        }

        return block;
    }

    juce::MemoryBlock objectOf (KSPerformanceManager& pm)
    {
        return streamOf ([&pm] (Writer& w) { pm.serialize_V2 (w); });
    }

    void read (KSPerformanceManager& pm, const juce::MemoryBlock& block)
    {
        // The stream reads from the caller's bytes without copying them, so the block has to
        // outlive the read. Whatever the manager throws passes through to the caller, which the
        // tests of refused objects rely on.
        juce::MemoryInputStream in (block, false);
        const tarn::Reader reader (in);
        pm.deserialize_V2 (reader);
    }

    /** Gives the lanes recognisable shuffles: lane i gets value + i. */
    void mark (Rig& rig, int value)
    {
        for (int i = 0; i < 6; ++i)
            rig.lane (i).setShuffle ((std::uint8_t) (value + i), false);
    }

    /** The shuffles of a slot's six snapshots, as the first lane's mark (-1 when they are not
        one mark). */
    int markOf (KSPerformanceManager& pm, int slot)
    {
        const auto remix = pm.getRemixSlot (slot);
        const int base = remix.snapshots[0].shuffle;

        // With shuffles 10, 11, 12, 13, 14, 15 the mark is 10. If lane 3 held 53 instead of 13 the
        // result would be -1, so a slot mixed from two sources cannot pass for one of them.
        for (int i = 0; i < 6; ++i)
            if (remix.snapshots[(std::size_t) i].shuffle != base + i)
                return -1;

        return base;
    }

    Snapshots lanesOf (Rig& rig)
    {
        Snapshots s;

        for (std::uint8_t i = 0; i < 6; ++i)
            s[i] = captureSequencerSnapshot (rig.lane (i));

        return s;
    }

    /** A full-state block of the snapshots, leaving out the lanes in skip. */
    juce::MemoryBlock fullBlock (const Snapshots& s, std::set<int> skip = {})
    {
        return streamOf ([&] (Writer& w)
        {
            for (int k = 0; k < 6; ++k)
            {
                if (skip.count (k) == 0)
                {
                    // The lane's writer ends with each pass, so the next lane object is added
                    // beside this one and not while it is still open.
                    auto lane = w.addObject (laneId (k));
                    serializeSequencerSnapshot_V2 (s[(std::size_t) k], lane);
                }
            }
        });
    }

    // Writes the two pattern objects straight into w. Callers pass a lane object for the six-lane
    // form, or the stream's root for the single-lane form.
    void writePatterns (Writer& w, const KSSequencerSnapshot& s)
    {
        {
            // The braces end the step object before the note object is begun. The order, steps and
            // then notes, is the one the manager is expected to write as well.
            auto steps = w.addObject (id ("stepPattern"));
            KSStepPattern::serializePattern_V2 (s.steps, steps);
        }

        auto notes = w.addObject (id ("notePattern"));
        KSNotePattern::serializePattern_V2 (s.notes, notes);
    }

    // One stored remix entry. The tests fill it by position: slot, active, locked, user,
    // fullState, full block, pattern block, lane. A new member in the middle would shift the
    // values of the entries below.
    struct Entry
    {
        // Without a value no slot index is written at all, which is a different stream from one
        // that stores index 0.
        std::optional<int> slot;
        bool active = true, locked = false, user = true, fullState = true;
        // An empty block leaves its field out, so an entry can carry a full block, a pattern
        // block, both or neither, whatever its fullState flag says.
        juce::MemoryBlock full, pattern;
        std::optional<int> lane;
    };

    // A whole performance object for craft. Braces around nothing give an object without entries
    // or switches but with valid feature rows, which is enough for a read to succeed.
    struct Object
    {
        std::vector<Entry> entries;
        std::function<void (Writer&)> extra;
        // Each row is root note, channel and number of keys, for riffs, sequencer and remixes in
        // that order. The remixes start at 60 with 24 keys, so after such an object is read, note
        // 60 + n presses slot n; note 64 is slot 4.
        std::vector<Row> features { { 36, 0, 12 }, { 48, 0, 12 }, { 60, 0, 24 } };
        bool withFeatures = true;
    };

    juce::MemoryBlock craft (const Object& o)
    {
        return streamOf ([&o] (Writer& w)
        {
            // The dictionary asks for its entries by index, and each callback writes just the
            // fields that entry has. Entries keep the order of the vector, which matters when
            // several name the same slot.
            w.addDictionary (id ("remixes"), [&o] (std::size_t i, FieldWriter& f)
            {
                const auto& e = o.entries[i];

                if (e.slot)
                    f.addField (slotIndexId, (std::uint8_t) *e.slot);

                f.addField (id ("active"), e.active);
                f.addField (id ("locked"), e.locked);
                f.addField (id ("user"), e.user);
                f.addField (id ("fullState"), e.fullState);

                if (e.full.getSize() > 0)
                    f.addField (fullBlockId, e.full);

                if (e.pattern.getSize() > 0)
                    f.addField (patternBlockId, e.pattern);

                if (e.lane)
                    f.addField (laneIndexId, (std::uint8_t) *e.lane);
            }, o.entries.size());

            // The extra properties go between the remixes and the features, at the top level of
            // the object.
            if (o.extra)
                o.extra (w);

            if (o.withFeatures)
                w.addStructuredData (featuresId, [&o] (std::size_t r) { return o.features[r]; }, o.features.size());
        });
    }

    /** The stored entries' fields by id, per entry. */
    std::vector<std::vector<std::uint32_t>> entryFields (const juce::MemoryBlock& object)
    {
        juce::MemoryInputStream in (object, false);
        const tarn::Reader reader (in);
        std::vector<std::vector<std::uint32_t>> result;

        reader.getDictionary (id ("remixes"), [&result] (const FieldGetter& f)
        {
            std::vector<std::uint32_t> ids;

            // The ids are kept in stored order, so a comparison also covers the order of the
            // fields, and back() is the field written last.
            for (const auto& field : f.getFields())
                ids.push_back (field.id);

            result.push_back (ids);
        });

        return result;
    }
}

//==============================================================================
TEST (KSRemixState, aManagerWithoutRemixesWrites24EntriesWithoutBlocks)
{
    Rig rig;
    auto& pm = rig.performance();
    const auto object = objectOf (pm);

    const auto entries = entryFields (object);
    ASSERT_EQ (entries.size(), 24u);

    // The comparison is exact: a block field on an inactive slot would make the list longer and
    // fail.
    for (const auto& fields : entries)
        EXPECT_EQ (fields, (std::vector<std::uint32_t> { slotIndexId, id ("active"), id ("locked"), id ("user"), id ("fullState") }));

    {
        juce::MemoryInputStream in (object, false);
        const tarn::Reader reader (in);
        std::vector<std::uint32_t> order;
        reader.forEachItem ([&order] (const tarn::Reader::ItemDescriptor& item) { order.push_back (item.header.id); });
        EXPECT_EQ (order, (std::vector<std::uint32_t> { id ("sequencerMode"), id ("triggerHold"), id ("riffsHold"), id ("sequencerHold"),
                                                         id ("remixesHold"), id ("remixes"), id ("quantizeRemixes"), activeRemixId, featuresId }));
        EXPECT_EQ (reader.getItemDescriptor (activeRemixId).getPayloadSize(), 1u) << "-1 in one byte";
        // Three features of three one-byte values each: 3 * 3 = 9.
        EXPECT_EQ (reader.getItemDescriptor (featuresId).getPayloadSize(), 9u);
    }

    // Slot 5 is made active first, so the read has something to clear. A manager that merely
    // skipped inactive entries would still report it as active.
    Rig other;
    other.performance().storeCurrentStateAsRemix (5);
    read (other.performance(), object);

    for (int slot = 0; slot < 24; ++slot)
        EXPECT_FALSE (other.performance().isRemixActive (slot)) << slot;
}

TEST (KSRemixState, everySlotAndSettingSurvivesTheModelsStateChunk)
{
    Rig rig;
    auto& pm = rig.performance();

    for (int slot = 0; slot < 24; ++slot)
    {
        // Slot 0 gets shuffles 0 to 5, slot 1 gets 2 to 7, and slot 23 gets 46 to 51. Neighbours
        // overlap, but their first lanes differ, so markOf still tells the slots apart.
        mark (rig, 2 * slot);
        pm.storeCurrentStateAsRemix (slot);
    }

    pm.toggleRemixLock (6);
    pm.toggleRemixLock (13);
    // Note 67 presses slot 7 while the remixes still start at 60. It has to come before the root
    // note moves to 36, because the 24 keys then cover 36 to 59 and 67 lies outside them.
    pm.handleMidiMessage (on (60 + 7));
    pm.setSequencerMode (KSSequencerMode::keyboard);
    pm.setRemixesHold (true);
    pm.setQuantizeRemixes (true);
    pm.setPerformanceFeatureRootNote (Feature::remixes, 36);
    pm.setPerfoamanceFeatureChannel (Feature::sequencer, 5);

    juce::MemoryBlock chunk;
    rig.model->saveStateChunk (chunk);

    Rig other;
    ASSERT_TRUE (other.model->loadStateChunk (chunk.getData(), (int) chunk.getSize()));
    auto& loaded = other.performance();

    for (int slot = 0; slot < 24; ++slot)
    {
        EXPECT_EQ (markOf (loaded, slot), 2 * slot) << slot;
        EXPECT_TRUE (loaded.isRemixActive (slot) && loaded.isRemixUser (slot) && loaded.isRemixFullState (slot)) << slot;
        EXPECT_EQ (loaded.isRemixLocked (slot), slot == 6 || slot == 13) << slot;

        const auto a = pm.getRemixSlot (slot), b = loaded.getRemixSlot (slot);

        // markOf looks at the shuffles alone, so the patterns, bends and gategrid blocks are
        // compared with the original slot here.
        for (std::size_t k = 0; k < 6; ++k)
        {
            EXPECT_EQ (a.snapshots[k].steps, b.snapshots[k].steps);
            EXPECT_EQ (a.snapshots[k].notes, b.snapshots[k].notes);
            EXPECT_EQ (a.snapshots[k].bends, b.snapshots[k].bends);
            EXPECT_EQ (a.snapshots[k].gategridBlocks, b.snapshots[k].gategridBlocks);
        }
    }

    EXPECT_EQ (loaded.getActiveRemix(), 7);
    EXPECT_EQ (loaded.getSequencerMode(), KSSequencerMode::keyboard);
    EXPECT_TRUE (loaded.isRemixesHold());
    EXPECT_TRUE (loaded.isQuantizeRemixes());
    // With 24 keys from 36 the remixes take notes 36 to 59. The sequencer is then expected at 60
    // to 71 and the riffs from 72, although only the remixes' root note was set above.
    EXPECT_EQ (loaded.getPerformanceFeature (Feature::remixes), (KSPerformanceManager::FeatureSettings { 36, 0, 24 }));
    EXPECT_EQ (loaded.getPerformanceFeature (Feature::sequencer), (KSPerformanceManager::FeatureSettings { 60, 5, 12 }));
    EXPECT_EQ (loaded.getPerformanceFeature (Feature::riffs), (KSPerformanceManager::FeatureSettings { 72, 0, 12 }));
}

TEST (KSRemixState, aPatternOnlySlotKeepsItsStepsAndNotesAndTakesTheRestFromTheLanes)
{
    Rig rig;
    auto& pm = rig.performance();
    mark (rig, 10);
    auto stored = lanesOf (rig);

    // Each lane gets its own step volume and note, for example volume 22 and a note at 200 with
    // pitch 62 for lane 2, so patterns that land in the wrong lane show up. The edits are made to
    // the copies and leave the rig's lanes alone.
    for (std::size_t k = 0; k < 6; ++k)
    {
        stored[k].steps[3].volume = (std::uint8_t) (20 + k);
        stored[k].notes.clear();
        stored[k].notes.push_back ({ (std::uint16_t) (100 * k), 100, (std::uint8_t) (60 + k) });
    }

    const auto block = streamOf ([&stored] (Writer& w)
    {
        for (int k = 0; k < 6; ++k)
        {
            auto lane = w.addObject (laneId (k));
            writePatterns (lane, stored[(std::size_t) k]);
        }
    });

    // The lanes move from 10 to 40 before the read. A shuffle of 40 + k in the slot can then come
    // only from the lanes at load time, not from the state the patterns were taken from.
    mark (rig, 40);
    read (pm, craft ({ { { 2, true, false, false, false, {}, block, {} } } }));

    const auto remix = pm.getRemixSlot (2);
    EXPECT_TRUE (remix.active);
    EXPECT_FALSE (remix.fullState);

    for (std::size_t k = 0; k < 6; ++k)
    {
        EXPECT_EQ (remix.snapshots[k].steps, stored[k].steps) << k;
        EXPECT_EQ (remix.snapshots[k].notes, stored[k].notes) << k;
        EXPECT_EQ (remix.snapshots[k].shuffle, 40 + k) << "the rest is the lane at load time";
    }

    // Written back as a pattern block whose lane objects hold stepPattern, then notePattern.
    const auto object = objectOf (pm);
    // The manager writes its entries in slot order, so index 2 is slot 2. Its last field being the
    // pattern block also shows that no lane index follows it.
    EXPECT_EQ (entryFields (object)[2].back(), patternBlockId);

    juce::MemoryBlock written;
    {
        juce::MemoryInputStream in (object, false);
        const tarn::Reader reader (in);
        reader.getDictionary (id ("remixes"), [&written] (std::size_t i, const FieldGetter& f)
        {
            if (i == 2)
                written = f.getProperty (patternBlockId, juce::MemoryBlock());
        });
    }

    {
        juce::MemoryInputStream in (written, false);
        const tarn::Reader block2 (in);
        std::vector<std::uint32_t> children;
        block2.getObject (laneId (4)).forEachItem ([&children] (const tarn::Reader::ItemDescriptor& item) { children.push_back (item.header.id); });
        EXPECT_EQ (children, (std::vector<std::uint32_t> { id ("stepPattern"), id ("notePattern") }));
    }

    Rig other;
    // A second manager reads what the first one wrote, which shows that the patterns and the
    // cleared full-state flag survive another round.
    read (other.performance(), object);
    EXPECT_EQ (other.performance().getRemixSlot (2).snapshots[5].notes, stored[5].notes);
    EXPECT_FALSE (other.performance().isRemixFullState (2));

    // The single-lane form: the lane index, and the patterns straight in the root.
    const auto single = streamOf ([&stored] (Writer& w) { writePatterns (w, stored[1]); });
    // The patterns of lane 1 are sent to lane 3 of slot 4. Using different lanes shows that the
    // stored lane index decides the target.
    read (other.performance(), craft ({ { { 4, true, false, false, true, {}, single, 3 } } }));
    const auto one = other.performance().getRemixSlot (4);
    EXPECT_EQ (one.snapshots[3].notes, stored[1].notes);
    // Lane 1 of the slot must not receive the patterns that were taken from lane 1 of the source.
    EXPECT_TRUE (one.snapshots[1].notes.empty() || one.snapshots[1].notes != stored[1].notes);
    // The entry stores fullState as true, yet only patterns were read from it, so the slot counts
    // as pattern-only.
    EXPECT_FALSE (one.fullState);
}

TEST (KSRemixState, aPatternOnlySlotReadBackAndPressedShowsItsKeyDown)
{
    // The stored records past the lane's 32 steps differ from the lane's: the load writes
    // only the records the lane plays, and only those count for the key.
    Rig rig;
    auto stored = lanesOf (rig);

    for (std::size_t k = 0; k < 6; ++k)
    {
        stored[k].steps[3].volume = (std::uint8_t) (20 + k);
        // Step 40 is 3 in the stored patterns and is set to 4 in the lanes further down. Comparing
        // records beyond the played 32 would then find a difference and show the key as up.
        stored[k].steps[40].volume = 3;
    }

    const auto block = streamOf ([&stored] (Writer& w)
    {
        for (int k = 0; k < 6; ++k)
        {
            auto lane = w.addObject (laneId (k));
            writePatterns (lane, stored[(std::size_t) k]);
        }
    });

    read (rig.performance(), craft ({ { { 6, true, false, false, false, {}, block, {} } } }));
    const auto written = objectOf (rig.performance());

    Rig other;
    auto& pm = other.performance();
    read (pm, written);
    ASSERT_TRUE (pm.isRemixActive (6));
    ASSERT_FALSE (pm.isRemixFullState (6));

    for (int k = 0; k < 6; ++k)
    {
        // The step is written straight into the lane's array, so the lane's lock is held around
        // the write.
        const KSRecursiveLock::ScopedLockType sl (other.lane (k).getLock());
        other.lane (k).getSteps()[40].volume = 4;
    }

    // The key is pressed and released again, so the key shown as down below comes from the lanes
    // matching the slot and not from a held note.
    pm.handleMidiMessage (on (60 + 6));
    pm.handleMidiMessage (off (60 + 6));
    ASSERT_EQ (pm.getActiveRemix(), 6);
    // Lane 2's stored step volume is 20 + 2 = 22, which shows that the press applied the slot's
    // patterns to the lanes.
    EXPECT_EQ (other.lane (2).getSteps()[3].volume, 22);
    EXPECT_TRUE (pm.isRemixKeyDown (6));

    other.lane (2).setShuffle ((std::uint8_t) (other.lane (2).getShuffle() + 1), false);
    EXPECT_TRUE (pm.isRemixKeyDown (6)) << "a pattern-only slot compares the patterns only";

    auto step = other.lane (2).getSteps()[3];
    step.volume = 90;
    other.lane (2).setStep (3, step, false, false);
    EXPECT_FALSE (pm.isRemixKeyDown (6)) << "a played step changed";
}

TEST (KSRemixState, aDamagedOrPartialEntryFailsOnlyItself)
{
    Rig rig;
    auto& pm = rig.performance();
    mark (rig, 10);
    const auto stored = lanesOf (rig);
    // This is a complete full-state block apart from its first byte, so the failure can only come
    // from the start of the stream.
    auto badMagic = fullBlock (stored);
    static_cast<char*> (badMagic.getData())[0] = 'x';

    // Slot 9 is stored with mark 10 and locked before the lanes move to 50. The object read next
    // has no entry for it, so its flags and its snapshots can be followed separately.
    pm.storeCurrentStateAsRemix (9);
    pm.toggleRemixLock (9);
    mark (rig, 50);

    read (pm, craft ({ {
        { 1, true, false, true, true, badMagic, {}, {} },
        { 2, true, false, true, true, fullBlock (stored, { 3 }), {}, {} },
        { std::nullopt, true, false, false, true, fullBlock (stored), {}, {} },
        { 3, false, true, false, true, fullBlock (stored), {}, {} },
    } }));

    EXPECT_TRUE (pm.isRemixActive (1) && pm.isRemixFullState (1) && pm.isRemixUser (1)) << "stored flags stay";
    EXPECT_EQ (markOf (pm, 1), 50) << "a wrong magic: the lanes at load time";

    const auto two = pm.getRemixSlot (2);
    EXPECT_EQ (two.snapshots[3].shuffle, 53) << "a lane missing from the block";

    for (std::size_t k : { 0u, 1u, 2u, 4u, 5u })
        EXPECT_EQ (two.snapshots[k].shuffle, 10 + k);

    EXPECT_EQ (markOf (pm, 0), 10) << "no slot index: slot 0";
    EXPECT_FALSE (pm.isRemixUser (0));
    EXPECT_EQ (markOf (pm, 3), 50) << "inactive: the block is not read";
    EXPECT_FALSE (pm.isRemixActive (3));
    EXPECT_TRUE (pm.isRemixLocked (3));

    EXPECT_TRUE (pm.isRemixActive (9) && pm.isRemixLocked (9)) << "a locked slot without an entry keeps its flags";
    EXPECT_EQ (markOf (pm, 9), 50) << "but takes the lanes";

    // An older lane object that stores only some elements: the rest is the loaded lane's.
    const auto sparse = streamOf ([] (Writer& w)
    {
        auto lane = w.addObject (laneId (0));
        lane.addProperty (id ("shuffle"), std::uint8_t { 77 });
    });
    read (pm, craft ({ { { 6, true, false, true, true, sparse, {}, {} } } }));
    const auto six = pm.getRemixSlot (6);
    EXPECT_EQ (six.snapshots[0].shuffle, 77);
    EXPECT_EQ (six.snapshots[0].notes, rig.lane (0).getNotes());
    // Without this the comparison above could pass with two empty note lists and prove nothing.
    EXPECT_FALSE (six.snapshots[0].notes.empty());
}

TEST (KSRemixState, entriesOfOneSlotAndABlockDamagedPartWayComposeInStoredOrder)
{
    // Lanes a (shuffles 10 + k) and b (30 + k) differ in their steps and notes too; the
    // lanes at load time are marked 50.
    Rig rig;
    auto& pm = rig.performance();
    // Marks the rig's lanes as a side effect, but edits steps and notes only in the returned
    // copies. The rig is left marked 30 after both calls, so each pass below marks it 50 again.
    const auto lanesMarked = [&rig] (int value, std::uint8_t volume)
    {
        mark (rig, value);
        auto lanes = lanesOf (rig);

        for (std::size_t k = 0; k < 6; ++k)
        {
            // Step 5 gets 11 to 16 in a and 33 to 38 in b. The note pitches are 40 + 11 / 10 = 41
            // and 40 + 33 / 10 = 43 by integer division, so the two sets of patterns share no
            // value here.
            lanes[k].steps[5].volume = (std::uint8_t) (volume + k);
            lanes[k].notes.clear();
            lanes[k].notes.push_back ({ (std::uint16_t) (value + k), 50, (std::uint8_t) (40 + volume / 10) });
        }

        return lanes;
    };

    const auto a = lanesMarked (10, 11), b = lanesMarked (30, 33);
    const auto patternsOfB = streamOf ([&b] (Writer& w)
    {
        for (int k = 0; k < 6; ++k)
        {
            auto lane = w.addObject (laneId (k));
            writePatterns (lane, b[(std::size_t) k]);
        }
    });

    // Lanes 0-2 of a, then a lane object whose gategrid string claims more bytes than it
    // holds, which raises part way through the block.
    const auto damagedA = streamOf ([&a] (Writer& w)
    {
        for (int k = 0; k < 3; ++k)
        {
            auto lane = w.addObject (laneId (k));
            serializeSequencerSnapshot_V2 (a[(std::size_t) k], lane);
        }

        auto lane = w.addObject (laneId (3));
        // The shuffle 99 comes before the broken string. If a lane that failed half way were kept,
        // 99 would appear in the slot where lane 3 is expected to show 53 or 33.
        lane.addProperty (id ("shuffle"), std::uint8_t { 99 });
        lane.addProperty (id ("gategridBlocks"), juce::String ("1111"));
    });

    // The string's sized length (its second byte) is raised past its payload.
    auto damaged = damagedA;
    {
        const auto* bytes = static_cast<const std::uint8_t*> (damaged.getData());
        // The length 4 is searched together with the four characters, so the match is the string's
        // own header. The assertion stops the test if the stream no longer holds this byte
        // sequence, since the block would otherwise go on undamaged.
        const std::uint8_t text[] = { 4, '1', '1', '1', '1' };
        auto* at = std::search (bytes, bytes + damaged.getSize(), std::begin (text), std::end (text));
        ASSERT_NE (at, bytes + damaged.getSize());
        static_cast<std::uint8_t*> (damaged.getData())[at - bytes] = 20;
    }

    // The shuffle is the mark of the first lane, to which the lane number is added when checking.
    // The patterns point at a or b, which have to live as long as the cases.
    struct Expected { int shuffle; const Snapshots* patterns; };
    struct Case { const char* what; std::vector<Entry> entries; std::array<Expected, 6> lanes; bool fullState; };
    const auto same = [] (Expected e) { return std::array<Expected, 6> { e, e, e, e, e, e }; };

    // Each entry builds on what earlier entries left in the slot, and on the lanes at load time
    // where there were none. In the last case b gives shuffles 30 to 35, the damaged block
    // replaces lanes 0 to 2 with 10 to 12 and stops, and lanes 3 to 5 stay 33 to 35. The patterns
    // of b then cover the six lanes and make the slot pattern-only.
    const Case cases[] = {
        { "full, then full: the last", { { 4, true, false, true, true, fullBlock (a), {}, {} }, { 4, true, false, true, true, fullBlock (b), {}, {} } },
          same ({ 30, &b }), true },
        { "full, then patterns: the first's lanes with the last's patterns",
          { { 4, true, false, true, true, fullBlock (a), {}, {} }, { 4, true, false, true, false, {}, patternsOfB, {} } },
          same ({ 10, &b }), false },
        { "patterns, then full: the last", { { 4, true, false, true, false, {}, patternsOfB, {} }, { 4, true, false, true, true, fullBlock (a), {}, {} } },
          same ({ 10, &a }), true },
        { "a full block damaged at lane 3, then its patterns", { { 4, true, false, true, true, damaged, patternsOfB, {} } },
          { { { 10, &b }, { 10, &b }, { 10, &b }, { 50, &b }, { 50, &b }, { 50, &b } } }, false },
        { "that entry, then a full one", { { 4, true, false, true, true, damaged, patternsOfB, {} }, { 4, true, false, true, true, fullBlock (b), {}, {} } },
          same ({ 30, &b }), true },
        { "a full one, then that entry", { { 4, true, false, true, true, fullBlock (b), {}, {} }, { 4, true, false, true, true, damaged, patternsOfB, {} } },
          { { { 10, &b }, { 10, &b }, { 10, &b }, { 30, &b }, { 30, &b }, { 30, &b } } }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto object = craft ({ c.entries });

        // Applied as a load applies it, and through a copy of the state (which composes
        // from the table the state was read into instead of taking it).
        for (const bool throughACopy : { false, true })
        {
            SCOPED_TRACE (throughACopy ? "through a copy" : "as read");
            // The lanes are marked again for each pass, as they supply the parts that no entry
            // stores and the two passes must start from the same state.
            mark (rig, 50);
            juce::MemoryInputStream in (object, false);
            const tarn::Reader reader (in);
            // Reading and applying are separate calls here, so the state can be copied in between;
            // read() goes through deserialize_V2 in one go.
            const auto state = pm.readState (reader);

            if (throughACopy)
            {
                const auto copy = state;
                pm.applyState (copy);
            }
            else
            {
                pm.applyState (state);
            }

            const auto remix = pm.getRemixSlot (4);
            EXPECT_TRUE (remix.active);
            EXPECT_EQ (remix.fullState, c.fullState);

            for (std::size_t k = 0; k < 6; ++k)
            {
                EXPECT_EQ (remix.snapshots[k].shuffle, c.lanes[k].shuffle + (int) k) << "lane " << k;
                EXPECT_EQ (remix.snapshots[k].steps, (*c.lanes[k].patterns)[k].steps) << "lane " << k;
                EXPECT_EQ (remix.snapshots[k].notes, (*c.lanes[k].patterns)[k].notes) << "lane " << k;
            }
        }
    }
}

TEST (KSRemixState, switchesModeAndActiveRemixReadByTheirRules)
{
    Rig rig;
    auto& pm = rig.performance();
    // Note 38 is one of the riff keys, so lane 0 shows a key held that a change of the trigger
    // hold would clear.
    pm.handleMidiMessage (on (38));
    modeltest::pumpPendingMessages();
    // The messages caused by the key are delivered and thrown away, so the next take() lists just
    // what the read itself reports.
    rig.recorder.take();

    read (pm, craft ({}));
    EXPECT_TRUE (pm.getRiffLaneKeys()[0]) << "an unchanged trigger hold clears nothing";
    EXPECT_EQ (rig.recorder.take(), std::vector<std::string> { "remixesChanged" });

    read (pm, craft ({ {}, [] (Writer& w) { w.addProperty (id ("triggerHold"), true); } }));
    EXPECT_TRUE (pm.isTriggerHold());
    EXPECT_FALSE (pm.getRiffLaneKeys()[0]);
    EXPECT_EQ (rig.recorder.take(), (std::vector<std::string> { "triggerHoldChanged(true)", "keyboardTriggerStateChanged", "remixesChanged" }));

    // The mode is moved away from playback first. Otherwise the bool could be ignored and the
    // check below would still pass.
    pm.setSequencerMode (KSSequencerMode::keyboard);
    read (pm, craft ({ {}, [] (Writer& w) { w.addProperty (id ("sequencerMode"), true); } }));
    EXPECT_EQ (pm.getSequencerMode(), KSSequencerMode::playback) << "not an enumeration: mode 0";

    pm.storeCurrentStateAsRemix (4);
    // The remixes start at 60 after the objects read above, so note 64 makes slot 4 the active
    // one.
    pm.handleMidiMessage (on (64));
    read (pm, craft ({}));
    EXPECT_EQ (pm.getActiveRemix(), 4) << "none stored: kept";

    rig.model->setSelectedRiff (2);
    read (pm, craft ({ {}, [] (Writer& w)
    {
        w.addProperty (activeRemixId, std::int32_t { -1 });
        // The older per-lane array: six signed 32-bit values, lane 2's is 11.
        const std::array<std::uint8_t, 24> values { 1, 0, 0, 0, 2, 0, 0, 0, 11, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0 };
        // Lane 2's value starts at byte 2 * 4 = 8, lowest byte first. The six values all differ,
        // so picking another lane would give 1, 2, 3, 4 or 5 in place of 11.
        w.addProperty (0x630d119d, values);
    } }));
    EXPECT_EQ (pm.getActiveRemix(), 11) << "a stored -1 takes the selected riff's older value";
}

TEST (KSRemixState, damagedObjectsAreRefusedAndLeaveEverySlotAsItWas)
{
    Rig rig;
    auto& pm = rig.performance();
    mark (rig, 10);
    pm.storeCurrentStateAsRemix (5);
    // None of the crafted objects stores this switch. It has to stay on through each failed read,
    // together with slot 5 and its mark.
    pm.setRiffsHold (true);
    const auto good = fullBlock (lanesOf (rig));

    auto overlong = craft ({ { { 1, true, false, true, true, juce::MemoryBlock ("ABCD", 4), {}, {} } } });
    {
        // The block's length byte (1 byte wide, 4) now claims 5 bytes.
        auto* bytes = static_cast<std::uint8_t*> (overlong.getData());

        // The bound i + 2 < size keeps the three-byte comparison inside the block. The letter A is
        // part of the match so that another 1, 4 pair is not changed.
        for (std::size_t i = 0; i + 2 < overlong.getSize(); ++i)
            if (bytes[i] == 1 && bytes[i + 1] == 4 && bytes[i + 2] == 'A')
                bytes[i + 1] = 5;
    }

    Object fourRows;
    fourRows.features.push_back ({ 90, 0, 12 });
    Object noFeatures;
    noFeatures.withFeatures = false;

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "slot index 24", craft ({ { { 24, true, false, true, true, good, {}, {} } } }) },
        { "four feature rows", craft (fourRows) },
        { "a block longer than its field", overlong },
        { "no features", craft (noFeatures) },
        { "no remixes", streamOf ([] (Writer& w) { w.addStructuredData (featuresId, [] (std::size_t) { return Row {}; }, 3); }) },
    };

    for (const auto& [name, object] : cases)
    {
        // The slot is checked after each failure and not once at the end. A read therefore has to
        // refuse the object before it applies any part of it.
        EXPECT_ANY_THROW (read (pm, object)) << name;
        EXPECT_EQ (markOf (pm, 5), 10) << name;
        EXPECT_TRUE (pm.isRemixActive (5)) << name;
        EXPECT_TRUE (pm.isRiffsHold()) << name;
    }

    // Key counts from a file are limited to what each feature holds.
    Object wide;
    wide.features = { { 36, 0, 40 }, { 200, 40, 12 }, { 60, 0, 40 } };
    read (pm, craft (wide));
    EXPECT_EQ (pm.getPerformanceFeature (Feature::riffs).numKeys, 12);
    EXPECT_EQ (pm.getPerformanceFeature (Feature::remixes).numKeys, 24);
    // Root note and channel are limited too: 200 becomes 127 and 40 becomes 16, while the 12 keys
    // already fit.
    EXPECT_EQ (pm.getPerformanceFeature (Feature::sequencer), (KSPerformanceManager::FeatureSettings { 127, 16, 12 }));
}

TEST (KSRemixState, aModelStateWithoutThePerformanceObjectFailsAndChangesNothing)
{
    Rig rig;
    auto& pm = rig.performance();
    mark (rig, 10);
    pm.storeCurrentStateAsRemix (5);

    Rig source;
    source.performance().storeCurrentStateAsRemix (7);

    // The source's lanes and the full-mode tags, but no "performanceManager".
    const auto stripped = streamOf ([&] (Writer& w)
    {
        for (int i = 0; i < 6; ++i)
        {
            auto lane = w.addObject (laneId (i));
            source.lane (i).serialize_V2 (lane);
        }

        // The tag list is written with no rows, so its item is present but empty and the load
        // cannot fail for want of it.
        w.addStructuredData (id ("selectedGenreRandomTags"), [] (std::size_t) { return std::tuple<std::uint8_t> {}; }, 0);
    });

    // At this level a failed load is reported as false and does not throw.
    EXPECT_FALSE (rig.model->loadStateChunk (stripped.getData(), (int) stripped.getSize()));
    EXPECT_EQ (markOf (pm, 5), 10);
    EXPECT_FALSE (pm.isRemixActive (7));
    // The chunk does hold lane objects from the source, so an unchanged shuffle shows that the
    // lanes were not overwritten before the load failed.
    EXPECT_EQ (rig.lane (0).getShuffle(), 10);
}

namespace
{
    /** Lanes set by hand (no generation, so nothing random) with values away from the
        defaults in the settings the undo history keeps beside the lane snapshots, two remix
        slots stored from them, then edits as undo steps.
    */
    /** The size and 64-bit FNV-1a hash of a stream, as text. */
    std::string digestOf (const juce::MemoryBlock& block)
    {
        std::uint64_t hash = 0xcbf29ce484222325ull;

        for (size_t i = 0; i < block.getSize(); ++i)
            hash = (hash ^ (std::uint8_t) block[i]) * 0x100000001b3ull;

        // The hexadecimal text has no leading zeros, so a digest can have fewer than 16 digits
        // after the colon.
        return std::to_string (block.getSize()) + ":" + juce::String::toHexString ((juce::int64) hash).toStdString();
    }

    // The stored digests depend on each value set here and on the order of the calls. Changing any
    // of them changes the bytes, and the expected digests with them.
    void buildStateWithRemixes (Rig& rig)
    {
        auto& pm = rig.performance();
        auto& history = rig.model->getActionManager();
        pm.clearRemixes();

        for (int i = 0; i < 6; ++i)
        {
            auto& lane = rig.lane (i);
            // A new lane starts with a generated riff: every part of it is overwritten.
            lane.erase();
            applySequencerSnapshot (lane, KSSequencerSnapshot {}, KSSequencerSnapshotApplyMode::Full);
            lane.getSteps().fill (KSStep {});
            lane.getGeneratedVolumes().fill ((std::uint8_t) (90 + i));

            lane.setShuffle ((std::uint8_t) (5 + 7 * i), false);
            lane.appendNote ((std::uint8_t) i, 2, (std::uint8_t) (60 + i), false, false, true);
            lane.appendNote ((std::uint8_t) (8 + i), 3, (std::uint8_t) (64 + i), false, false, true);
            lane.appendNote (20, 4, (std::uint8_t) (48 + i), false, false, true);
            lane.setTuneOffset (i - 2, true);
            lane.getDice().setNoteLengthPercent ((std::uint8_t) (10 * i));
        }

        // Mute, solo, note lengths and the articulation bypass are each set on a different lane,
        // before the first slot is stored.
        rig.lane (1).setMute (true, true);
        rig.lane (2).setSolo (true, true);
        rig.lane (3).scaleNoteLengths (0.5);
        rig.lane (4).getDice().setBypassArticulation (true);

        // Slot 2 is stored with lane 0's shuffle at 5 and slot 9 with it at 50, so the two slots
        // do not hold the same data.
        pm.storeCurrentStateAsRemix (2);
        rig.lane (0).setShuffle (50, false);
        pm.storeCurrentStateAsRemix (9);

        {
            // Each scope groups its edits into one undo step, giving two steps in all. They come
            // after the slots are stored, so the lanes end up different from both slots.
            const KSActionManager::ScopedAction step (history);
            rig.lane (0).setTuneOffset (7, true);
            rig.lane (5).setMute (true, true);
            rig.lane (0).scaleNoteLengths (2.0);
        }
        {
            const KSActionManager::ScopedAction step (history);
            rig.lane (2).setShuffle (77, true);
        }
    }
}

TEST (KSRemixState, aStateWithRemixesIsStoredByteForByteAsBefore)
{
    // The digests of what this program wrote for the state before the undo history kept
    // more of the lanes than their snapshots: the history is never stored, so neither the
    // remix slots nor the rest of the state may change by a byte.
    Rig rig;
    buildStateWithRemixes (rig);

    juce::MemoryBlock chunk;
    rig.model->saveStateChunk (chunk);

    // The first digest covers the performance object alone and the second the whole chunk. If only
    // the second differs, the change lies outside that object; a different number before the colon
    // means that the size changed too.
    EXPECT_EQ (digestOf (objectOf (rig.performance())), "86993:6690f2bcdf0bc542");
    EXPECT_EQ (digestOf (chunk), "132881:8d3b3b9e73a6cb4");
}

// Writes and reads a tree the size of a whole state (six lanes, each with 128 notes,
// 128 steps, 16 bends and 41 properties of mixed kinds) with the object format and, for
// comparison, the same content with juce::ValueTree::writeToStream / readFromStream.
// Both round trips end with the values back in plain structs. BM_TarnRoundTripVsValueTree
// runs both in one benchmark and reports their ratio as the counter "ratio".

#include "serialization/tarn/Tarn.h"

#include <juce_data_structures/juce_data_structures.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace
{
namespace detail = tarn::SerializationV2Detail;

// The defaulted comparison covers every member, so a field added here is checked by the round-trip
// test in sampleState at once. It must then also be written and read in both formats, or that test
// aborts as soon as the sample holds a value other than the default.
struct Note
{
    std::uint16_t start = 0, length = 100;
    std::uint8_t pitch = 60;
    bool empty = false, locked = false, split = false;
    bool operator== (const Note&) const = default;
};

struct Step
{
    std::uint8_t volume = 80, density = 1;
    bool lockVolume = false, lockDensity = false;
    bool operator== (const Step&) const = default;
};

struct Bend
{
    std::uint8_t step = 0, length = 1, shape = 0, amount = 1;
    bool operator== (const Bend&) const = default;
};

// These 20 bytes and 12 flags, with the nine single properties that writeTarn adds per lane, make
// up the 41 properties. The ValueTree version stores 43, because it splits each of the two ranges
// into a start and an end.
constexpr int numBytes = 20, numFlags = 12;

struct Lane
{
    std::array<Note, 128> notes;
    std::array<Step, 128> steps;
    std::array<Bend, 16> bends;
    std::array<std::uint8_t, numBytes> bytes {};
    std::array<bool, numFlags> flags {};
    int tuneOffset = 0, seed = 0;
    // Compared with plain equality, so both formats have to return this double exactly, not just
    // closely.
    double playbackSpeed = 1.0;
    juce::String gategridBlocks, gategridLocks;
    std::array<std::uint8_t, 128> generatedVolumes {};
    std::array<bool, 128> manualOverrides {};
    juce::Range<int> pitchRange, volumeRange;

    bool operator== (const Lane&) const = default;
};

using State = std::array<Lane, 6>;

// Builds the test content from a fixed seed, so each run measures the same data. Adding, removing
// or reordering a random draw changes all values drawn after it, and with them possibly the byte
// counts.
State makeState()
{
    State state;
    juce::Random random (42);

    for (auto& lane : state)
    {
        for (std::size_t i = 0; i < lane.notes.size(); ++i)
            lane.notes[i] = { (std::uint16_t) (i * 25), (std::uint16_t) (50 + random.nextInt (400)), (std::uint8_t) random.nextInt (128),
                              random.nextBool(), random.nextBool(), false };

        for (auto& step : lane.steps)
            step = { (std::uint8_t) random.nextInt (128), (std::uint8_t) (1 + random.nextInt (4)), random.nextBool(), random.nextBool() };

        for (auto& bend : lane.bends)
            bend = { (std::uint8_t) random.nextInt (32), (std::uint8_t) (1 + random.nextInt (4)), (std::uint8_t) random.nextInt (13), (std::uint8_t) random.nextInt (4) };

        for (auto& b : lane.bytes)
            b = (std::uint8_t) random.nextInt (256);

        for (auto& f : lane.flags)
            f = random.nextBool();

        // nextInt (49) gives 0 to 48, so the offset covers -24 to 24 and negative numbers get
        // tested. The seed on the next line may be any int.
        lane.tuneOffset = random.nextInt (49) - 24;
        lane.seed = random.nextInt();
        lane.playbackSpeed = 0.5 + random.nextDouble();
        lane.gategridBlocks = "11011011";
        lane.gategridLocks = "00100000";

        for (std::size_t i = 0; i < 128; ++i)
        {
            lane.generatedVolumes[i] = (std::uint8_t) random.nextInt (128);
            // True for about one step in eight, so around 16 of the 128.
            lane.manualOverrides[i] = random.nextInt (8) == 0;
        }

        lane.pitchRange = { 48, 84 };
        lane.volumeRange = { 60, 127 };
    }

    return state;
}

//==============================================================================
// Ids of the object format: FNV-1a of key names, computed once.

struct Ids
{
    // The ids of numbered keys are filled in by the constructor; the others are set by their
    // initialisers. The writer and the reader use this same table, so a changed key name stays
    // consistent between them.
    std::array<std::uint32_t, 6> lanes {};
    std::array<std::uint32_t, numBytes> bytes {};
    std::array<std::uint32_t, numFlags> flags {};
    std::uint32_t tuneOffset = tarn::idOf ("tuneOffset"), seed = tarn::idOf ("seed"), speed = tarn::idOf ("gategridPlaybackSpeed");
    std::uint32_t blocks = tarn::idOf ("gategridBlocks"), locks = tarn::idOf ("gategridLocks");
    std::uint32_t volumes = tarn::idOf ("generatedVolumes"), overrides = tarn::idOf ("manualVolumeOverrides");
    std::uint32_t pitchRange = tarn::idOf ("pitchRange"), volumeRange = tarn::idOf ("volumeRange");
    // One pattern id serves notes, steps and bends. The three dictionaries do not collide, because
    // each lies in an object of its own.
    std::uint32_t notes = tarn::idOf ("notes"), steps = tarn::idOf ("steps"), bends = tarn::idOf ("bends"), pattern = tarn::idOf ("pattern");
    // The start id is made from the key "step". Notes store their start under it and bends their
    // step.
    std::uint32_t start = tarn::idOf ("step"), length = tarn::idOf ("length"), pitch = tarn::idOf ("pitch");
    std::uint32_t empty = tarn::idOf ("empty"), locked = tarn::idOf ("locked"), split = tarn::idOf ("splitByRotation");
    std::uint32_t volume = tarn::idOf ("volume"), density = tarn::idOf ("density");
    std::uint32_t lockVolume = tarn::idOf ("lockVolume"), lockDensity = tarn::idOf ("lockDensity");
    std::uint32_t shape = tarn::idOf ("shapeIndex"), amount = tarn::idOf ("amount");

    Ids()
    {
        // The temporary string lives until the end of the full expression, so the pointer from
        // c_str() is valid during the call.
        for (std::size_t i = 0; i < lanes.size(); ++i)
            lanes[i] = tarn::idOf (("sequencer-" + std::to_string (i)).c_str());

        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = tarn::idOf (("byte" + std::to_string (i)).c_str());

        for (std::size_t i = 0; i < flags.size(); ++i)
            flags[i] = tarn::idOf (("flag" + std::to_string (i)).c_str());
    }
};

const Ids& ids()
{
    // Built on the first call and shared afterwards. sampleState makes that first call through
    // writeTarn, so hashing the key names does not fall into a timed loop.
    static const Ids instance;
    return instance;
}

// Writes one object per lane, holding the plain properties and three dictionaries. The output is
// appended to the stream, so a caller that reuses a stream must reset it first.
void writeTarn (const State& state, juce::MemoryOutputStream& out)
{
    const auto& id = ids();
    auto root = tarn::createRootWriter (out);

    for (std::size_t l = 0; l < state.size(); ++l)
    {
        const auto& lane = state[l];
        auto w = root.addObject (id.lanes[l]);

        // The type of the value passed in decides how a property is stored, so readTarn has to ask
        // for the same type under the same id.
        for (std::size_t i = 0; i < lane.bytes.size(); ++i)
            w.addProperty (id.bytes[i], lane.bytes[i]);

        for (std::size_t i = 0; i < lane.flags.size(); ++i)
            w.addProperty (id.flags[i], lane.flags[i]);

        w.addProperty (id.tuneOffset, lane.tuneOffset);
        w.addProperty (id.seed, lane.seed);
        w.addProperty (id.speed, lane.playbackSpeed);
        w.addProperty (id.blocks, lane.gategridBlocks);
        w.addProperty (id.locks, lane.gategridLocks);
        w.addProperty (id.volumes, lane.generatedVolumes);
        w.addProperty (id.overrides, lane.manualOverrides);
        w.addProperty (id.pitchRange, lane.pitchRange);
        w.addProperty (id.volumeRange, lane.volumeRange);

        // The callback is handed an entry's index and writes that entry's fields straight from the
        // lane, so the notes need no intermediate copy. It captures by reference and relies on the
        // lane outliving the call.
        w.addObject (id.notes).addDictionary (id.pattern, [&] (std::size_t i, detail::FieldWriter& f)
        {
            const auto& n = lane.notes[i];
            f.addField (id.start, n.start);
            f.addField (id.length, n.length);
            f.addField (id.pitch, n.pitch);
            f.addField (id.empty, n.empty);
            f.addField (id.locked, n.locked);
            f.addField (id.split, n.split);
        }, lane.notes.size(), 8);

        w.addObject (id.steps).addDictionary (id.pattern, [&] (std::size_t i, detail::FieldWriter& f)
        {
            const auto& s = lane.steps[i];
            f.addField (id.volume, s.volume);
            f.addField (id.density, s.density);
            f.addField (id.lockVolume, s.lockVolume);
            f.addField (id.lockDensity, s.lockDensity);
        }, lane.steps.size(), 4);

        w.addObject (id.bends).addDictionary (id.pattern, [&] (std::size_t i, detail::FieldWriter& f)
        {
            const auto& b = lane.bends[i];
            f.addField (id.start, b.step);
            f.addField (id.length, b.length);
            f.addField (id.shape, b.shape);
            f.addField (id.amount, b.amount);
        }, lane.bends.size(), 4);
    }

    // Finishes the root explicitly, so the stream is complete when the function returns and the
    // callers take its data and size.
    root.close();
}

// Rebuilds the structs from the bytes that writeTarn made. Lanes, properties and fields are looked
// up by id, and each lookup names a fallback for a value that is not there.
State readTarn (const void* data, std::size_t size)
{
    const auto& id = ids();
    // With false the stream refers to the caller's memory instead of copying it. The memory must
    // stay valid during the call, but the returned State holds its own values.
    juce::MemoryInputStream in (data, size, false);
    tarn::Reader root (in);
    State state;

    for (std::size_t l = 0; l < state.size(); ++l)
    {
        auto& lane = state[l];
        const auto r = root.getObject (id.lanes[l]);

        for (std::size_t i = 0; i < lane.bytes.size(); ++i)
            lane.bytes[i] = r.getProperty<std::uint8_t> (id.bytes[i], 0);

        for (std::size_t i = 0; i < lane.flags.size(); ++i)
            lane.flags[i] = r.getProperty (id.flags[i], false);

        lane.tuneOffset = r.getProperty (id.tuneOffset, 0);
        lane.seed = r.getProperty (id.seed, 0);
        lane.playbackSpeed = r.getProperty (id.speed, 1.0);
        lane.gategridBlocks = r.getProperty (id.blocks, "");
        lane.gategridLocks = r.getProperty (id.locks, "");
        // The fallback is the array as it stands, still all zero at this point, so a missing
        // property changes nothing.
        lane.generatedVolumes = r.getProperty (id.volumes, lane.generatedVolumes);
        lane.manualOverrides = r.getProperty (id.overrides, lane.manualOverrides);
        lane.pitchRange = r.getProperty (id.pitchRange, juce::Range<int>());
        lane.volumeRange = r.getProperty (id.volumeRange, juce::Range<int>());

        r.getObject (id.notes).getDictionary (id.pattern, [&] (std::size_t i, const detail::FieldGetter& f)
        {
            // The modulo keeps the index inside the array when there are more entries than slots:
            // entry 130 would overwrite slot 2.
            auto& n = lane.notes[i % 128];
            // The fallbacks differ from the struct's initial values. An entry without a start gets
            // 3200, just past the 3175 that makeState reaches, and one without a pitch gets 0. A
            // slot that receives no entry keeps the struct's start 0 and pitch 60.
            f.getField (id.start, n.start, 3200);
            f.getField (id.length, n.length, 100);
            f.getField (id.pitch, n.pitch, 0);
            f.getField (id.empty, n.empty, false);
            f.getField (id.locked, n.locked, false);
            f.getField (id.split, n.split, false);
        });

        r.getObject (id.steps).getDictionary (id.pattern, [&] (std::size_t i, const detail::FieldGetter& f)
        {
            auto& s = lane.steps[i % 128];
            f.getField (id.volume, s.volume, 80);
            f.getField (id.density, s.density, 1);
            f.getField (id.lockVolume, s.lockVolume, false);
            f.getField (id.lockDensity, s.lockDensity, false);
        });

        r.getObject (id.bends).getDictionary (id.pattern, [&] (std::size_t i, const detail::FieldGetter& f)
        {
            auto& b = lane.bends[i % 16];
            // The fallback 128 lies outside the steps 0 to 31 that makeState gives to bends.
            // readValueTree uses the same fallbacks, so both readers treat an absent field alike.
            f.getField (id.start, b.step, 128);
            f.getField (id.length, b.length, 1);
            f.getField (id.shape, b.shape, 0);
            f.getField (id.amount, b.amount, 1);
        });
    }

    return state;
}

//==============================================================================
// The same content as a juce::ValueTree. Identifiers are created once, as a program
// using ValueTree would keep them.

struct Names
{
    // The text "step" occurs twice in this struct: as the type of a step's child tree here, and as
    // the property name held in start below. A type and a property with equal names do not
    // conflict in a ValueTree.
    juce::Identifier state { "state" }, lane { "lane" }, notes { "notes" }, steps { "steps" }, bends { "bends" };
    juce::Identifier note { "note" }, step { "step" }, bend { "bend" };
    std::vector<juce::Identifier> bytes, flags;
    juce::Identifier tuneOffset { "tuneOffset" }, seed { "seed" }, speed { "gategridPlaybackSpeed" };
    juce::Identifier blocks { "gategridBlocks" }, locks { "gategridLocks" };
    juce::Identifier volumes { "generatedVolumes" }, overrides { "manualVolumeOverrides" };
    // A var has no range type, so each range is kept as two int properties.
    juce::Identifier pitchStart { "pitchRangeStart" }, pitchEnd { "pitchRangeEnd" }, volumeStart { "volumeRangeStart" }, volumeEnd { "volumeRangeEnd" };
    juce::Identifier start { "step" }, length { "length" }, pitch { "pitch" }, empty { "empty" }, locked { "locked" }, split { "splitByRotation" };
    juce::Identifier volume { "volume" }, density { "density" }, lockVolume { "lockVolume" }, lockDensity { "lockDensity" };
    juce::Identifier shape { "shapeIndex" }, amount { "amount" };

    Names()
    {
        // Appended in index order, so that bytes[i] and flags[i] name the property for the same
        // index in a Lane.
        for (int i = 0; i < numBytes; ++i)
            bytes.emplace_back ("byte" + juce::String (i));

        for (int i = 0; i < numFlags; ++i)
            flags.emplace_back ("flag" + juce::String (i));
    }
};

const Names& names()
{
    // Creating a juce::Identifier looks its text up in a shared string pool. Keeping one set for
    // the whole run leaves that cost out of the timed loops.
    static const Names instance;
    return instance;
}

// Builds the complete tree in memory first and streams it in one go at the end, so its measured
// time covers both the building and the writing. Each change passes nullptr for the undo manager,
// so no undo steps are recorded.
void writeValueTree (const State& state, juce::MemoryOutputStream& out)
{
    const auto& n = names();
    juce::ValueTree root (n.state);

    for (const auto& lane : state)
    {
        juce::ValueTree t (n.lane);

        for (std::size_t i = 0; i < lane.bytes.size(); ++i)
            t.setProperty (n.bytes[i], (int) lane.bytes[i], nullptr);

        for (std::size_t i = 0; i < lane.flags.size(); ++i)
            t.setProperty (n.flags[i], lane.flags[i], nullptr);

        t.setProperty (n.tuneOffset, lane.tuneOffset, nullptr);
        t.setProperty (n.seed, lane.seed, nullptr);
        t.setProperty (n.speed, lane.playbackSpeed, nullptr);
        t.setProperty (n.blocks, lane.gategridBlocks, nullptr);
        t.setProperty (n.locks, lane.gategridLocks, nullptr);
        // The MemoryBlock copies the 128 bytes, and the var keeps them as binary data instead of
        // as 128 separate values.
        t.setProperty (n.volumes, juce::MemoryBlock (lane.generatedVolumes.data(), 128), nullptr);
        std::array<std::uint8_t, 128> overrideBytes {};

        // Each bool is turned into a byte of 0 or 1, so the stored data does not depend on how a
        // bool looks in memory.
        for (std::size_t i = 0; i < 128; ++i)
            overrideBytes[i] = lane.manualOverrides[i] ? 1 : 0;

        t.setProperty (n.overrides, juce::MemoryBlock (overrideBytes.data(), 128), nullptr);
        t.setProperty (n.pitchStart, lane.pitchRange.getStart(), nullptr);
        t.setProperty (n.pitchEnd, lane.pitchRange.getEnd(), nullptr);
        t.setProperty (n.volumeStart, lane.volumeRange.getStart(), nullptr);
        t.setProperty (n.volumeEnd, lane.volumeRange.getEnd(), nullptr);

        juce::ValueTree notes (n.notes), steps (n.steps), bends (n.bends);

        for (const auto& note : lane.notes)
        {
            juce::ValueTree c (n.note);
            c.setProperty (n.start, (int) note.start, nullptr);
            c.setProperty (n.length, (int) note.length, nullptr);
            c.setProperty (n.pitch, (int) note.pitch, nullptr);
            c.setProperty (n.empty, note.empty, nullptr);
            c.setProperty (n.locked, note.locked, nullptr);
            c.setProperty (n.split, note.split, nullptr);
            notes.appendChild (c, nullptr);
        }

        for (const auto& step : lane.steps)
        {
            juce::ValueTree c (n.step);
            c.setProperty (n.volume, (int) step.volume, nullptr);
            c.setProperty (n.density, (int) step.density, nullptr);
            c.setProperty (n.lockVolume, step.lockVolume, nullptr);
            c.setProperty (n.lockDensity, step.lockDensity, nullptr);
            steps.appendChild (c, nullptr);
        }

        for (const auto& bend : lane.bends)
        {
            juce::ValueTree c (n.bend);
            c.setProperty (n.start, (int) bend.step, nullptr);
            c.setProperty (n.length, (int) bend.length, nullptr);
            c.setProperty (n.shape, (int) bend.shape, nullptr);
            c.setProperty (n.amount, (int) bend.amount, nullptr);
            bends.appendChild (c, nullptr);
        }

        t.appendChild (notes, nullptr);
        t.appendChild (steps, nullptr);
        t.appendChild (bends, nullptr);
        // The lanes carry no number, so their order among the root's children is what identifies
        // them. readValueTree relies on it.
        root.appendChild (t, nullptr);
    }

    root.writeToStream (out);
}

// Parses the bytes into a full ValueTree and then copies its values into the structs. Both parts
// belong to the measured time, just as readTarn is timed up to the filled structs.
State readValueTree (const void* data, std::size_t size)
{
    const auto& n = names();
    juce::MemoryInputStream in (data, size, false);
    const auto root = juce::ValueTree::readFromStream (in);
    State state;

    for (std::size_t l = 0; l < state.size(); ++l)
    {
        auto& lane = state[l];
        // Lanes are found by position. An index with no child gives an invalid tree, whose
        // properties read as void: numbers become 0 and flags false, so playbackSpeed would be 0
        // and not the struct's 1.0.
        const auto t = root.getChild ((int) l);

        for (std::size_t i = 0; i < lane.bytes.size(); ++i)
            lane.bytes[i] = (std::uint8_t) (int) t.getProperty (n.bytes[i]);

        for (std::size_t i = 0; i < lane.flags.size(); ++i)
            lane.flags[i] = t.getProperty (n.flags[i]);

        lane.tuneOffset = t.getProperty (n.tuneOffset);
        lane.seed = t.getProperty (n.seed);
        lane.playbackSpeed = t.getProperty (n.speed);
        lane.gategridBlocks = t.getProperty (n.blocks).toString();
        lane.gategridLocks = t.getProperty (n.locks).toString();

        // getBinaryData returns null when the property is absent or not binary. The size check
        // makes sure that memcpy has 128 bytes to read; otherwise the array stays zero.
        if (auto* block = t.getProperty (n.volumes).getBinaryData(); block != nullptr && block->getSize() == 128)
            std::memcpy (lane.generatedVolumes.data(), block->getData(), 128);

        if (auto* block = t.getProperty (n.overrides).getBinaryData(); block != nullptr && block->getSize() == 128)
            for (std::size_t i = 0; i < 128; ++i)
                lane.manualOverrides[i] = static_cast<const std::uint8_t*> (block->getData())[i] != 0;

        lane.pitchRange = { (int) t.getProperty (n.pitchStart), (int) t.getProperty (n.pitchEnd) };
        lane.volumeRange = { (int) t.getProperty (n.volumeStart), (int) t.getProperty (n.volumeEnd) };

        const auto notes = t.getChildWithName (n.notes);

        // Stops at whichever ends first, the children or the array. Surplus children are ignored
        // here, whereas the modulo in readTarn would wrap them round onto earlier slots.
        for (int i = 0; i < notes.getNumChildren() && i < 128; ++i)
        {
            const auto c = notes.getChild (i);
            auto& note = lane.notes[(std::size_t) i];
            note.start = (std::uint16_t) (int) c.getProperty (n.start, 3200);
            note.length = (std::uint16_t) (int) c.getProperty (n.length, 100);
            note.pitch = (std::uint8_t) (int) c.getProperty (n.pitch, 0);
            note.empty = c.getProperty (n.empty, false);
            note.locked = c.getProperty (n.locked, false);
            note.split = c.getProperty (n.split, false);
        }

        const auto steps = t.getChildWithName (n.steps);

        for (int i = 0; i < steps.getNumChildren() && i < 128; ++i)
        {
            const auto c = steps.getChild (i);
            auto& step = lane.steps[(std::size_t) i];
            step.volume = (std::uint8_t) (int) c.getProperty (n.volume, 80);
            step.density = (std::uint8_t) (int) c.getProperty (n.density, 1);
            step.lockVolume = c.getProperty (n.lockVolume, false);
            step.lockDensity = c.getProperty (n.lockDensity, false);
        }

        const auto bends = t.getChildWithName (n.bends);

        for (int i = 0; i < bends.getNumChildren() && i < 16; ++i)
        {
            const auto c = bends.getChild (i);
            auto& bend = lane.bends[(std::size_t) i];
            bend.step = (std::uint8_t) (int) c.getProperty (n.start, 128);
            bend.length = (std::uint8_t) (int) c.getProperty (n.length, 1);
            bend.shape = (std::uint8_t) (int) c.getProperty (n.shape, 0);
            bend.amount = (std::uint8_t) (int) c.getProperty (n.amount, 1);
        }
    }

    return state;
}

const State& sampleState()
{
    // The lambda runs once, at the first call. Each benchmark calls sampleState before its timed
    // loop, so neither the building nor the check of the state is measured.
    static const State state = []
    {
        auto s = makeState();

        // Both round trips must give back exactly what was written.
        juce::MemoryOutputStream tarnOut, treeOut;
        writeTarn (s, tarnOut);
        writeValueTree (s, treeOut);

        // A mismatch in either format ends the process, so no times are reported for a format that
        // loses data. The != is derived from the defaulted comparisons and covers all six lanes
        // down to the last field.
        if (readTarn (tarnOut.getData(), tarnOut.getDataSize()) != s
            || readValueTree (treeOut.getData(), treeOut.getDataSize()) != s)
            std::abort();

        return s;
    }();

    return state;
}

//==============================================================================
void BM_TarnWrite (benchmark::State& bm)
{
    const auto& state = sampleState();
    juce::MemoryOutputStream out;

    for (auto _ : bm)
    {
        // Without the reset each pass would append another copy, the stream would keep growing,
        // and the byte count below would cover all passes instead of one state.
        out.reset();
        writeTarn (state, out);
        benchmark::DoNotOptimize (out.getData());
    }

    bm.counters["bytes"] = (double) out.getDataSize();
}

void BM_TarnRead (benchmark::State& bm)
{
    juce::MemoryOutputStream out;
    // Written once before the loop, so only reading is timed. Each iteration parses the same bytes
    // from the start, through a new input stream.
    writeTarn (sampleState(), out);

    for (auto _ : bm)
        benchmark::DoNotOptimize (readTarn (out.getData(), out.getDataSize()));
}

void BM_ValueTreeWrite (benchmark::State& bm)
{
    const auto& state = sampleState();
    juce::MemoryOutputStream out;

    for (auto _ : bm)
    {
        out.reset();
        writeValueTree (state, out);
        benchmark::DoNotOptimize (out.getData());
    }

    bm.counters["bytes"] = (double) out.getDataSize();
}

void BM_ValueTreeRead (benchmark::State& bm)
{
    juce::MemoryOutputStream out;
    writeValueTree (sampleState(), out);

    for (auto _ : bm)
        benchmark::DoNotOptimize (readValueTree (out.getData(), out.getDataSize()));
}

/** Both round trips (write, then read back into the structs) in each iteration; the
    counters give each one's mean time in microseconds and ValueTree time / tarn time. */
void BM_TarnRoundTripVsValueTree (benchmark::State& bm)
{
    using Clock = std::chrono::steady_clock;
    const auto& state = sampleState();
    juce::MemoryOutputStream tarnOut, treeOut;
    Clock::duration tarnTime {}, treeTime {};

    for (auto _ : bm)
    {
        // Both formats take turns within one iteration, so a slow phase of the machine tends to
        // affect both and distorts the ratio less than two separate runs would. The time point t1
        // ends the first measurement and starts the second.
        const auto t0 = Clock::now();
        tarnOut.reset();
        writeTarn (state, tarnOut);
        // The State returned here is a temporary, destroyed at the end of this statement. Its
        // destruction therefore counts towards this format's time, as it does for the ValueTree
        // below.
        benchmark::DoNotOptimize (readTarn (tarnOut.getData(), tarnOut.getDataSize()));
        const auto t1 = Clock::now();
        treeOut.reset();
        writeValueTree (state, treeOut);
        benchmark::DoNotOptimize (readValueTree (treeOut.getData(), treeOut.getDataSize()));
        const auto t2 = Clock::now();

        tarnTime += t1 - t0;
        treeTime += t2 - t1;
    }

    const auto iterations = (double) bm.iterations();
    // The total is divided by the number of iterations: 50 ms over 1000 iterations is 50
    // microseconds for one round trip.
    const auto tarnMicros = std::chrono::duration<double, std::micro> (tarnTime).count() / iterations;
    const auto treeMicros = std::chrono::duration<double, std::micro> (treeTime).count() / iterations;
    bm.counters["tarn_us"] = tarnMicros;
    bm.counters["valuetree_us"] = treeMicros;
    // Above 1 means that the ValueTree is slower: 400 against 50 microseconds gives 8.
    bm.counters["ratio"] = treeMicros / tarnMicros;
    bm.counters["tarn_bytes"] = (double) tarnOut.getDataSize();
    bm.counters["valuetree_bytes"] = (double) treeOut.getDataSize();
}
} // namespace

BENCHMARK (BM_TarnWrite)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TarnRead)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ValueTreeWrite)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ValueTreeRead)->Unit (benchmark::kMicrosecond);
// The unit applies to the time the library reports for a whole iteration, which is both round
// trips together. The separate times come from the counters, which are converted to microseconds
// by hand.
BENCHMARK (BM_TarnRoundTripVsValueTree)->Unit (benchmark::kMicrosecond);

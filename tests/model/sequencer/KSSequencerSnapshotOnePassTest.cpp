/*
 * Writes one filled snapshot to bytes, derives damaged, rearranged and shortened streams from it,
 * and reads each by lookups, in one pass and over a new snapshot. The lookup result is checked
 * against the error the table expects and is then the reference for the other two ways. Two
 * further questions, whether an object is read in one pass and whether it has the written shape,
 * are asked of the same streams, so a case cannot quietly take another path than the one it is
 * meant to test. The last test holds the stored id list to the order in which the writer puts its
 * elements.
 */
#include "KSStateTestSupport.h"

#include "model/sequencer/KSSequencerSnapshot.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// A lane object as this program writes it is read in one pass (its headers checked against
// the written shape at once, or one by one), any other element by element through lookups.
// The two must give the same snapshot, the same completeness and the same fault for every
// object, so each case is read both ways and compared.

using namespace KSStateTest;

namespace
{
    // These ids are worked out from the element names at compile time. They pick the element that
    // a case replaces, removes or repeats, so each must match the name the writer uses.
    constexpr auto shuffleId = tarn::idOf ("shuffle");
    constexpr auto stepsCountId = tarn::idOf ("stepsCount");
    constexpr auto motionId = tarn::idOf ("motion");
    constexpr auto bypassVolumeId = tarn::idOf ("bypassVolume");
    constexpr auto stepsId = tarn::idOf ("steps");
    constexpr auto generatedVolumesId = tarn::idOf ("generatedVolumes");
    constexpr auto manualVolumeOverridesId = tarn::idOf ("manualVolumeOverrides");
    constexpr auto gategridBlocksId = tarn::idOf ("gategridBlocks");
    constexpr auto gategridLocksId = tarn::idOf ("gategridLocks");
    constexpr auto dicePitchRangeId = tarn::idOf ("dicePitchRange");
    constexpr auto bendShapesId = tarn::idOf ("diceSelectedBendShapes");

    /** A snapshot away from a default one in every group of fields. */
    KSSequencerSnapshot storedSnapshot()
    {
        KSSequencerSnapshot s;
        s.quantization = 5;
        s.stepsCount = 24;
        s.range = { 3, 20 };
        s.shuffle = 30;
        s.motion = KSMotion::pingPong;
        s.infinityMode = KSInfinityMode::grow;
        s.infinitySteps = 4;
        s.infinityActive = true;
        s.scaleType = 300;
        s.scaleKey = 7;
        s.octave = 2;
        s.isActive = true;
        s.bypassVolume = false;
        s.bypassDensity = true;
        s.foldActive = true;

        // Different divisors (5, 7, 9, 11) keep the per-step fields from repeating together, so
        // swapped or shifted fields show. Volumes are 0 or from 20 to 109, and generated volumes
        // run from 127 down to 28. Step 10, for example, has volume 0, generated volume 117 and no
        // override.
        for (std::size_t i = 0; i < numLaneSteps; ++i)
        {
            s.steps[i] = { static_cast<std::uint8_t> (i % 5 == 0 ? 0 : 20 + i % 90), static_cast<std::uint8_t> (1 + i % 4), i % 7 == 0, i % 9 == 0 };
            s.generatedVolumes[i] = static_cast<std::uint8_t> (127 - i % 100);
            s.manualVolumeOverrides[i] = i % 11 == 0;
        }

        // The two notes have opposite values in all three flags, so a flag read from the wrong
        // place makes a difference.
        s.notes = { { 100, 300, 60, false, true, false }, { 900, 100, 64, true, false, true } };
        s.bends = { { 2, 3, 5, 2 }, { 40, 1, 0, 7 } };
        s.gategridBlocks[2] = s.gategridBlocks[15] = true;
        s.gategridLocks[4] = true;
        s.gategridPlaybackSpeed = 0.5;
        s.diceLockVolume = s.dicePitchRangeLocked = s.diceRepeatNotes = true;
        s.dicePitchRange = { 10, 50 };
        s.diceVolumeRange = { 20, 90 };
        s.diceDensityRange = { 1, 3 };
        s.diceBendRange = { 2, 9 };
        s.diceRootNotesPercent = 40;
        s.diceComplexity = 60;
        s.diceLegatoStepsPercent = 15;
        s.diceSelectedBendShapes = KSBendShapeSet (0x0421);
        return s;
    }

    /** What a lane object is read over: away from the stored one, so that an element not
        taken shows. */
    KSSequencerSnapshot baseSnapshot()
    {
        // Where a case removes or spoils an element, the outcome depends on what was here before.
        // For instance, a shuffle of 99 cannot be confused with the stored 30 or with the 5 of the
        // duplicate cases.
        KSSequencerSnapshot s;
        s.shuffle = 99;
        s.stepsCount = 3;
        s.motion = KSMotion::backwards;
        s.bypassVolume = false;
        s.steps[1].volume = 0;
        s.generatedVolumes.fill (9);
        s.manualVolumeOverrides.fill (true);
        s.notes = { { 5, 5, 5, false, false, false } };
        s.gategridBlocks.fill (true);
        s.dicePitchRange = { 1, 2 };
        s.diceSelectedBendShapes = KSBendShapeSet (0x0f0f);
        // No read is expected to keep this: the comparison at the end of the first test wants a
        // fresh noteDurationState.
        s.noteDurationState.percent = 30;
        return s;
    }

    // What one read leaves behind. An empty error means that nothing was thrown; after a fault,
    // whole keeps its false, because the throw comes before the assignment.
    struct Outcome
    {
        KSSequencerSnapshot snapshot;
        bool whole = false;
        std::string error;
    };

    // The reader to use: element lookups, the one-pass entry point, or the variant that may only
    // start from a new snapshot.
    enum class Way { lookups, onePass, overDefault };

    /** The stream read one way, over the base snapshot (a new one for overDefault, which
        reads only over a new one). */
    Outcome read (const Bytes& stream, Way way, bool overBase = true)
    {
        Outcome outcome;

        // overDefault ignores overBase and always starts from a new snapshot. Passing false gives
        // the lookups the same start, so that the two can be compared.
        if (overBase && way != Way::overDefault)
            outcome.snapshot = baseSnapshot();

        // Just the serialization error is turned into text. The snapshot is returned as the reader
        // left it, which lets the caller check that a fault changed nothing. Another kind of
        // exception would leave this function and fail the test.
        try
        {
            readStream (stream, [&] (const tarn::Reader& root)
            {
                switch (way)
                {
                    case Way::lookups:     outcome.whole = deserializeWholeSequencerSnapshotByLookups_V2 (outcome.snapshot, root); break;
                    case Way::onePass:     outcome.whole = deserializeWholeSequencerSnapshot_V2 (outcome.snapshot, root); break;
                    case Way::overDefault: outcome.whole = deserializeWholeSequencerSnapshotOverDefault_V2 (outcome.snapshot, root); break;
                }
            });
        }
        catch (const tarn::SerializationError& e)
        {
            outcome.error = e.what();
        }

        return outcome;
    }

    // Asks the question alone, without filling a snapshot. The answer leaves through the captured
    // variable, since the stream is open just for the length of the callback.
    bool readsInOnePass (const Bytes& stream)
    {
        bool onePass = false;
        readStream (stream, [&onePass] (const tarn::Reader& root) { onePass = readsSequencerSnapshotInOnePass (root); });
        return onePass;
    }

    // The narrower question of the two: in the cases below, each object in the written shape is
    // also read in one pass, but not the reverse.
    bool readsInWrittenShape (const Bytes& stream)
    {
        bool inShape = false;
        readStream (stream, [&inShape] (const tarn::Reader& root) { inShape = readsSequencerSnapshotInWrittenShape (root); });
        return inShape;
    }

    // The id has to be present. EXPECT_NE records a failure but does not stop, and the caller goes
    // on to add 1 to the iterator to insert behind the element.
    std::vector<Element>::iterator at (std::vector<Element>& elements, std::uint32_t id)
    {
        const auto it = find (elements, id);
        EXPECT_NE (it, elements.end()) << std::hex << id;
        return it;
    }
}

TEST (KSSequencerSnapshotOnePass, everyLaneObjectReadsAsTheLookupsReadIt)
{
    // The one stream from which all cases are made, so each differs from the written form just by
    // its own edit.
    const auto stored = writeStream ([] (Writer& root) { serializeSequencerSnapshot_V2 (storedSnapshot(), root); });

    // onePass is the expected answer of readsInOnePass, and error the exact text of the expected
    // fault. Cases that give no error are expected to read without one.
    struct Case
    {
        const char* name;
        Bytes stream;
        bool onePass;
        const char* error = "";
    };

    // edit hands the root's elements to a function as a list that can be changed, for cases that
    // alter order, number or framing. replacedBy swaps the bytes of a single element and leaves
    // its place alone.
    const auto edit = [&stored] (const std::function<void (std::vector<Element>&)>& fn) { return editRoot (stored, fn); };
    const auto replacedBy = [&stored] (std::uint32_t id, const Bytes& element) { return replaced (stored, id, element); };

    // The cases down to the damaged dictionary keep each element in its place, and are read in one
    // pass even where a type, tag, size or value is wrong. From "reordered" on, the sequence or
    // its framing differs, and the lookups take over. The path does not decide the outcome: both
    // groups hold cases with and without a fault. In the gategrid block strings the second byte
    // equals the number of bytes that follow (4 or 5), except in the "too long" case, where it is
    // 20 and just two follow.
    const std::vector<Case> cases {
        { "as written", stored, true },
        { "a value that names no motion", replacedBy (motionId, smallProperty (motionId, 4, { 9 })), true },
        { "a shuffle of another type", replacedBy (shuffleId, property (shuffleId, 2, { 7 })), true },
        { "a shuffle of another tag", replacedBy (shuffleId, smallProperty (shuffleId, 1, { 7 })), true },
        { "an empty steps count", replacedBy (stepsCountId, smallProperty (stepsCountId, 2, {})), true },
        { "a steps count too wide", replacedBy (stepsCountId, smallProperty (stepsCountId, 2, { 7, 0 })), true, "wrong property size" },
        { "a pitch range too short", replacedBy (dicePitchRangeId, property (dicePitchRangeId, 17, { 1, 2, 3 })), true, "wrong property size" },
        { "bend shapes of 9 bytes", replacedBy (bendShapesId, smallProperty (bendShapesId, 2, Bytes (9, 1))), true, "wrong property size" },
        { "gategrid blocks with a zero", replacedBy (gategridBlocksId, property (gategridBlocksId, 16, { 1, 4, '1', '1', 0, '1' })), true },
        { "gategrid blocks not ASCII", replacedBy (gategridBlocksId, property (gategridBlocksId, 16, { 1, 5, '1', 0xc3, 0xa9, '1', '1' })), true },
        { "gategrid blocks of bad UTF-8", replacedBy (gategridBlocksId, property (gategridBlocksId, 16, { 1, 4, '1', 0xff, '1', '1' })), true },
        { "gategrid blocks too long", replacedBy (gategridBlocksId, property (gategridBlocksId, 16, { 1, 20, '1', '1' })), true, "wrong format structure" },
        { "gategrid locks of another tag", replacedBy (gategridLocksId, property (gategridLocksId, 19, { '1', '1' })), true },
        { "a steps element of another type", replacedBy (stepsId, property (stepsId, 2, { 1 })), true },
        { "steps of a damaged dictionary",
          editChild (stored, stepsId, [] (std::vector<Element>& e) { e.front().bytes = property (e.front().id, 19, {}); }), true, "element type error" },
        { "reordered", edit ([] (std::vector<Element>& e) { std::swap (e[3], e[4]); }), false },
        { "an extra element at the end", edit ([] (std::vector<Element>& e) { e.push_back ({ 0x1234, 16, 7, smallProperty (0x1234, 2, { 1 }) }); }), false },
        { "an extra element inside", edit ([] (std::vector<Element>& e) { e.insert (e.begin() + 5, { 0x1234, 16, 7, smallProperty (0x1234, 2, { 1 }) }); }), false },
        { "a duplicate shuffle after the first",
          edit ([] (std::vector<Element>& e) { e.insert (at (e, shuffleId) + 1, { shuffleId, 16, 7, smallProperty (shuffleId, 2, { 5 }) }); }), false },
        { "a duplicate shuffle at the end", edit ([] (std::vector<Element>& e) { e.push_back ({ shuffleId, 16, 7, smallProperty (shuffleId, 2, { 5 }) }); }), false },
        { "without bypassVolume", without (stored, bypassVolumeId), false },
        { "without generated volumes", without (stored, generatedVolumesId), false },
        { "without manual overrides", without (stored, manualVolumeOverridesId), false },
        { "without steps", without (stored, stepsId), false },
        { "an older form", without (without (without (stored, generatedVolumesId), manualVolumeOverridesId), bypassVolumeId), false },
        { "without the last element", without (stored, bendShapesId), false },
        { "a last element cut short", edit ([] (std::vector<Element>& e) { e.back().bytes.pop_back(); }), false, "wrong format structure" },
        { "three stray bytes at the end", edit ([] (std::vector<Element>& e) { e.push_back ({ 0, 0, 0, { 1, 2, 3 } }); }), false, "wrong format structure" },
        { "an unknown element type at the end", edit ([] (std::vector<Element>& e) { e.push_back ({ 0x99, 0, 0, { 0x99, 0, 0, 0, 77, 0 } }); }), false, "element type error" },
        { "an unknown element type inside", edit ([] (std::vector<Element>& e) { e.insert (e.begin() + 2, { 0x99, 0, 0, { 0x99, 0, 0, 0, 77, 0 } }); }), false, "element type error" },
    };

    // The objects whose headers are the writer's but for the sizes of the elements that may
    // vary (the scale type and bend shapes of a width their values give, notes and bends): as
    // written (a 2-byte scale type, where a new lane's is 1), with a value out of range, and
    // with bend shapes too wide to read.
    const std::set<std::string> inWrittenShape { "as written", "a value that names no motion", "bend shapes of 9 bytes" };

    for (const auto& c : cases)
    {
        // Adds the case name to each failure in this pass of the loop, since the checks are the
        // same for all cases.
        SCOPED_TRACE (c.name);
        EXPECT_EQ (readsInOnePass (c.stream), c.onePass);
        EXPECT_EQ (readsInWrittenShape (c.stream), inWrittenShape.count (c.name) > 0);

        const auto lookups = read (c.stream, Way::lookups);
        const auto onePass = read (c.stream, Way::onePass);
        // Just this check uses the table's error text. The one-pass result is compared with the
        // lookups, so a difference between the two readers shows apart from a wrong expectation.
        EXPECT_EQ (lookups.error, c.error);
        EXPECT_EQ (onePass.error, lookups.error);
        EXPECT_EQ (onePass.whole, lookups.whole);
        EXPECT_TRUE (onePass.snapshot == lookups.snapshot);

        // A second lookup read is needed because the start shows through in elements that are not
        // taken. The results over the base and over a new snapshot can therefore differ, and
        // overDefault is fairly compared just with the latter.
        const auto lookupsOverNew = read (c.stream, Way::lookups, false);
        const auto overDefault = read (c.stream, Way::overDefault);
        EXPECT_EQ (overDefault.error, lookups.error);
        EXPECT_EQ (overDefault.whole, lookups.whole);
        EXPECT_TRUE (overDefault.snapshot == lookupsOverNew.snapshot);

        // A fault must be all or nothing. With the last element cut short, for example, the
        // elements before it are intact, yet none of their values may reach the snapshot.
        if (! lookups.error.empty())
        {
            EXPECT_TRUE (onePass.snapshot == baseSnapshot()) << "a fault leaves the snapshot as it was";
            EXPECT_TRUE (overDefault.snapshot == KSSequencerSnapshot());
        }
    }

    // The case as written reads back what was stored.
    auto expected = storedSnapshot();
    // The base used for the one-pass read has percent 30 here; the expected snapshot has a fresh
    // state instead.
    expected.noteDurationState = {};
    EXPECT_TRUE (read (stored, Way::onePass).snapshot == expected);
    // All elements are present in the written stream, so the read must also report itself
    // complete.
    EXPECT_TRUE (read (stored, Way::onePass).whole);
    EXPECT_TRUE (read (stored, Way::overDefault).snapshot == expected);
}

// Compares ids and order together: an element added to the writer, dropped from it or moved fails
// here until the id list follows.
TEST (KSSequencerSnapshotOnePass, theStoredIdsAreTheWrittenElementsInOrder)
{
    // A default snapshot is enough, and shows that elements are written even when they hold
    // default values.
    const auto stored = writeStream ([] (Writer& root) { serializeSequencerSnapshot_V2 (KSSequencerSnapshot(), root); });
    std::vector<std::uint32_t> written;

    for (const auto& e : elementsOf (rootPayloadOf (stored)))
        written.push_back (e.id);

    const auto ids = sequencerSnapshotElementIds();
    EXPECT_EQ (written, std::vector<std::uint32_t> (ids.begin(), ids.end()));
}

/*
 * Checks how a dice's settings are stored and restored, in the binary stream of version 2 and in
 * the XML element of version 1. The version-2 tests mostly save a dice, exchange or remove single
 * elements in the bytes, load the result and compare the stored settings as a whole. This shows
 * what missing, mistyped, out-of-range or damaged data does to a dice that already holds other
 * values. The version-1 tests feed attributes or a base64 record and look at which settings are
 * read, kept or reset. A recording listener shows which notifications a load sends.
 */
#include "KSDiceTestSupport.h"
#include "KSStateTestSupport.h"

#include "model/sequencer/KSGlobal.h"

#include <gtest/gtest.h>

using namespace KSStateTest;

namespace
{
    // Element ids as they stand in the stream, four bytes with the lowest first. The last two name
    // the fields inside an envelope entry.
    constexpr std::uint32_t pitchRangeId = 0x12d4639e;
    constexpr std::uint32_t volumeRangeId = 0x6b1fd684;
    constexpr std::uint32_t lockPitchId = 0x15e06e80;
    constexpr std::uint32_t velocityEnvelopesId = 0x7b679ce6;
    constexpr std::uint32_t densityEnvelopesId = 0xd01fe8c7;
    constexpr std::uint32_t selectedBendShapesId = 0x24c9d5d1;
    constexpr std::uint32_t indexId = 0x090aa9ab;
    constexpr std::uint32_t valuesId = 0x34474c3b;

    // The offset makes the slots tell apart, and the remainder keeps values within 0 to 127: ramp
    // (5) starts at 5 and wraps to 0 at index 123.
    std::array<std::uint8_t, 128> ramp (int offset)
    {
        std::array<std::uint8_t, 128> values {};

        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<std::uint8_t> ((static_cast<int> (i) + offset) % 128);

        return values;
    }

    /** Every stored setting away from a new dice's value. */
    void setEverything (KSDice& dice)
    {
        // A setting left at its default would hide a writer or reader that forgets it, so a new
        // setting needs a line here too.
        dice.setLockPitch (true);
        dice.setLockVolume (true);
        dice.setLockDensity (true);
        dice.setLockBend (true);
        dice.setPitchRangeLocked (true);
        dice.setPitchRange (30, 90);
        dice.setVolumeRange ({ 20, 100 });
        dice.setDensityRange ({ 2, 6 });
        dice.setBendRange ({ 2, 9 });
        dice.setVolumeRangeUseFull (true, false);
        dice.setRiffComplexity (77);
        dice.setRootNotesPercent (12);
        dice.setRootGhostFillPercent (33);
        dice.setNoteLengthPercent (81);
        dice.setRepeatNotes (false);
        dice.setStaccatoStepsPercent (14);
        dice.setLegatoStepsPercent (15);
        dice.setDensityStepsPercent (16);
        dice.setBendStepsPercent (17);
        // Bits 0, 11 and 12, so both the lowest bit and bits beyond the first byte are stored.
        dice.setSelectedBendShapes (KSBendShapeSet (0x1801));
        // Two velocity slots and one density slot are filled; the size check in the round-trip
        // test counts on three.
        dice.getVelocityEnvelopes()[0] = ramp (0);
        dice.getVelocityEnvelopes()[5] = ramp (5);
        dice.getDensityEnvelopes()[7] = ramp (7);
    }

    Bytes saveDice (const KSDice& dice)
    {
        return writeStream ([&dice] (Writer& root) { dice.serialize_V2 (root); });
    }

    // An exception from the reader passes through to the caller, which the test with damaged
    // objects depends on.
    void loadDice (KSDice& dice, const Bytes& stream)
    {
        readStream (stream, [&dice] (const tarn::Reader& root) { dice.deserialize_V2 (root); });
    }

    /** An envelope dictionary entry from raw fields. */
    Bytes envelopeDictionary (std::uint32_t id, const std::vector<Bytes>& entries)
    {
        // The entries are collected first because their total size is written ahead of them. Each
        // entry is preceded by its own size in 8 bytes, and the dictionary's header is id, tag and
        // an 8-byte size, 13 bytes in all.
        Bytes payload;

        for (const auto& fields : entries)
        {
            appendLE (payload, fields.size(), 8);
            payload.insert (payload.end(), fields.begin(), fields.end());
        }

        Bytes bytes;
        appendLE (bytes, id, 4);
        bytes.push_back (24);
        appendLE (bytes, payload.size(), 8);
        bytes.insert (bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

    // Unlike in a dictionary header, the size has 4 bytes and stands before the tag. A one-byte
    // index therefore takes 4 + 4 + 1 + 1 = 10 bytes.
    Bytes field (std::uint32_t id, std::uint8_t tag, const Bytes& payload)
    {
        Bytes bytes;
        appendLE (bytes, id, 4);
        appendLE (bytes, payload.size(), 4);
        bytes.push_back (tag);
        bytes.insert (bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

    Bytes concat (std::initializer_list<Bytes> parts)
    {
        Bytes bytes;

        for (const auto& p : parts)
            bytes.insert (bytes.end(), p.begin(), p.end());

        return bytes;
    }

    // Gives 8 bytes. Negative numbers go through the unsigned conversion in two's complement: -5
    // is stored as fb ff ff ff.
    Bytes range (int start, int end)
    {
        Bytes bytes;
        appendLE (bytes, static_cast<std::uint32_t> (start), 4);
        appendLE (bytes, static_cast<std::uint32_t> (end), 4);
        return bytes;
    }
}

//==============================================================================
TEST (KSDiceState, aNewDiceWritesTheHandWrittenDefaultObjectByteForByte)
{
    KSSequencerTest::Rig rig;
    // Comparing with fixed bytes matters because a round trip alone would still pass if writer and
    // reader changed in the same way.
    EXPECT_EQ (saveDice (rig.lane().getDice()), loadHexFixture ("lane-state/dice-default.hex"));
}

TEST (KSDiceState, theWrittenElementsAreThoseReadInOnePassInTheirOrder)
{
    KSSequencerTest::Rig rig;
    setEverything (rig.lane().getDice());
    std::vector<std::uint32_t> written;

    for (const auto& e : elementsOf (rootPayloadOf (saveDice (rig.lane().getDice()))))
        written.push_back (e.id);

    const auto ids = KSDice::storedElementIds();
    // The ids are compared as a sequence, so a missing, additional or swapped element fails.
    EXPECT_EQ (written, std::vector<std::uint32_t> (ids.begin(), ids.end()));
}

TEST (KSDiceState, eachFilledEnvelopeSlotAdds155BytesAndEverySettingRoundTripsThroughAFreshDice)
{
    KSSequencerTest::Rig rig (2);
    auto& source = rig.lane (0).getDice();
    auto& target = rig.lane (1).getDice();
    setEverything (source);

    const auto stored = saveDice (source);
    // An entry has 8 bytes of size, 10 for the index field and 4 + 4 + 1 + 128 = 137 for the
    // values, which makes 155.
    EXPECT_EQ (stored.size(), loadHexFixture ("lane-state/dice-default.hex").size() + 3 * 155);

    const auto stepsBefore = rig.lane (1).getSteps();
    loadDice (target, stored);

    EXPECT_EQ (target.getStoredSettings(), source.getStoredSettings());
    EXPECT_EQ (target.getInfinityPitchRange(), juce::Range<int> (30, 90));
    EXPECT_EQ (rig.lane (1).getSteps(), stepsBefore) << "the full-range flag is taken without rescaling the steps";
    // Saving the loaded dice again must reproduce the same bytes.
    EXPECT_EQ (saveDice (target), stored);
}

TEST (KSDiceState, aDiceObjectHoldingOnlyItsDictionariesGivesEverySettingItsDefault)
{
    KSSequencerTest::Rig rig;
    auto& dice = rig.lane().getDice();
    // Starts from changed settings, so that falling back to the default can be told from keeping
    // the old value.
    setEverything (dice);
    const auto slotsBefore = dice.getStoredSettings();

    const auto stream = writeStream ([] (Writer& root)
    {
        // The two dictionaries have to be present even without entries; an object lacking one is
        // rejected, as the test with damaged objects shows.
        root.addDictionary (velocityEnvelopesId, [] (std::size_t, tarn::SerializationV2Detail::FieldWriter&) {}, 0);
        root.addDictionary (densityEnvelopesId, [] (std::size_t, tarn::SerializationV2Detail::FieldWriter&) {}, 0);
        root.addProperty (lockPitchId, std::uint8_t { 1 });           // another tag than bool
        root.addProperty (selectedBendShapesId, std::uint8_t { 6 });  // a small property, not a bit set
    });

    loadDice (dice, stream);

    KSSequencerTest::Rig fresh;
    // A property that is absent or has another tag gives the default, whereas the envelope slots
    // keep what they held.
    auto expected = fresh.lane().getDice().getStoredSettings();
    expected.velocityEnvelopes = slotsBefore.velocityEnvelopes;   // unnamed slots keep their content
    expected.densityEnvelopes = slotsBefore.densityEnvelopes;
    EXPECT_EQ (dice.getStoredSettings(), expected);
    // Neither the stored 6 nor the earlier 0x1801 remains.
    EXPECT_EQ (dice.getSelectedBendShapes(), KSBendShapeSet (1));
}

TEST (KSDiceState, storedRangesAreOrderedAndKeptWithinMidiValues)
{
    // The getter is a member pointer, so one table can cover both the pitch and the volume range.
    struct Case { std::uint32_t id; int start, end; juce::Range<int> (KSDice::*getter)() const noexcept; juce::Range<int> expected; };

    // An end below the start is raised to it, so 90 to 20 becomes 90 to 90. In the third case the
    // distance between the ends is 4000000000, more than a 32-bit int can hold, so the limits must
    // be applied before any length is computed.
    const Case cases[] = {
        { pitchRangeId, 90, 20, &KSDice::getPitchRange, { 90, 90 } },
        { pitchRangeId, -5, 400, &KSDice::getPitchRange, { 0, 127 } },
        { volumeRangeId, -2000000000, 2000000000, &KSDice::getVolumeRange, { 0, 127 } },
        { volumeRangeId, 70, 50, &KSDice::getVolumeRange, { 70, 70 } },
    };

    for (const auto& c : cases)
    {
        KSSequencerTest::Rig rig;
        auto& dice = rig.lane().getDice();
        auto stream = saveDice (dice);
        stream = replaced (stream, c.id, property (c.id, 128, range (c.start, c.end)));

        loadDice (dice, stream);
        EXPECT_EQ ((dice.*c.getter)(), c.expected) << c.start << " " << c.end;
    }
}

TEST (KSDiceState, aDamagedObjectRaisesAndLeavesTheDiceAsItWas)
{
    // The damage function receives an intact stream and returns it with one element spoiled; the
    // message must match the exception text exactly.
    struct Case { const char* what; std::function<Bytes (const Bytes&)> damage; const char* message; };

    const Case cases[] = {
        { "density envelopes missing", [] (const Bytes& s) { return without (s, densityEnvelopesId); }, "element not found" },
        { "velocity envelopes as a property", [] (const Bytes& s) { return replaced (s, velocityEnvelopesId, property (velocityEnvelopesId, 19, { 1, 2 })); }, "element type error" },
        { "a range of 6 bytes", [] (const Bytes& s) { return replaced (s, volumeRangeId, property (volumeRangeId, 128, { 1, 0, 0, 0, 2, 0 })); }, "wrong property size" },
        { "an index of 2 bytes", [] (const Bytes& s) { return replaced (s, densityEnvelopesId, envelopeDictionary (densityEnvelopesId, { field (indexId, 2, { 1, 0 }) })); }, "wrong property size" },
    };

    for (const auto& c : cases)
    {
        KSSequencerTest::Rig rig (2);
        setEverything (rig.lane (0).getDice());
        const auto stream = c.damage (saveDice (rig.lane (0).getDice()));

        auto& dice = rig.lane (1).getDice();
        // Gives the target values that differ from those in the stream, so a load that stopped
        // halfway would show in the comparison.
        dice.setRiffComplexity (3);
        dice.getDensityEnvelopes()[1] = ramp (1);
        const auto before = dice.getStoredSettings();
        KSDiceTest::RecordingDiceListener listener;
        // Added after the preparation, so the list holds only calls made by the load.
        dice.addListener (&listener);

        try
        {
            loadDice (dice, stream);
            ADD_FAILURE() << c.what << ": no error";
        }
        catch (const tarn::SerializationError& e)
        {
            EXPECT_STREQ (e.what(), c.message) << c.what;
        }

        // A failed load may neither change a setting nor notify anyone, so the whole object has to
        // be read before the first setting is applied.
        EXPECT_EQ (dice.getStoredSettings(), before) << c.what;
        EXPECT_TRUE (listener.calls.empty()) << c.what;
        dice.removeListener (&listener);
    }
}

TEST (KSDiceState, envelopeEntriesThatNameNoSlotAreSkippedAndShortValuesEndInZeros)
{
    KSSequencerTest::Rig rig;
    auto& dice = rig.lane().getDice();
    // No entry below names slot 4, so its content has to outlast the load.
    dice.getVelocityEnvelopes()[4] = ramp (4);

    const auto values = ramp (10);
    const Bytes full (values.begin(), values.end());

    // The last entry has its values ahead of its index, so the fields of an entry may come in
    // either order.
    const auto velocity = envelopeDictionary (velocityEnvelopesId, {
        concat ({ field (indexId, 2, { 255 }), field (valuesId, 19, full) }),   // marked as skipped
        concat ({ field (indexId, 2, { 6 }), field (valuesId, 19, full) }),     // no such velocity slot
        field (valuesId, 19, full),                                             // no index
        field (indexId, 2, { 3 }),                                              // no values
        concat ({ field (valuesId, 19, { 9, 8, 7 }), field (indexId, 2, { 1 }) }),
    });
    // Index 7 is valid here although 6 was already too high for the velocity envelopes: the two
    // tables differ in size.
    const auto density = envelopeDictionary (densityEnvelopesId, { concat ({ field (indexId, 2, { 7 }), field (valuesId, 19, full) }) });

    auto stream = saveDice (dice);
    stream = replaced (stream, velocityEnvelopesId, velocity);
    stream = replaced (stream, densityEnvelopesId, density);
    loadDice (dice, stream);

    const auto& slots = dice.getVelocityEnvelopes();
    // The three stored bytes are followed by 125 zeros.
    std::array<std::uint8_t, 128> shortValues {};
    shortValues[0] = 9;
    shortValues[1] = 8;
    shortValues[2] = 7;

    // The entry without an index must not be taken for slot 0.
    EXPECT_FALSE (slots[0].has_value());
    ASSERT_TRUE (slots[1].has_value());
    EXPECT_EQ (*slots[1], shortValues);
    EXPECT_FALSE (slots[3].has_value());
    ASSERT_TRUE (slots[4].has_value());
    EXPECT_EQ (*slots[4], ramp (4)) << "a slot that no entry names keeps its content";
    ASSERT_TRUE (dice.getDensityEnvelopes()[7].has_value());
    EXPECT_EQ (*dice.getDensityEnvelopes()[7], values);
}

//==============================================================================
TEST (KSDiceState, version1AttributesReadAsIntegersWithTheirDefaults)
{
    KSSequencerTest::Rig rig;
    auto& dice = rig.lane().getDice();
    setEverything (dice);

    // Only the start of the pitch range is given; the default end is lower and is raised to 90.
    // The text " +2" reads as 2 despite the space and sign, and the missing density end becomes 4.
    // The volume end "-3x" reads as -3 and ends up at 0.
    const auto xml = juce::parseXML (R"(<Dice lock-pitch="yes" lock-volume="0" pitch-start="90" density-start=" +2" volume-start="abc" volume-end="-3x"/>)");
    ASSERT_NE (xml, nullptr);
    dice.deserialize_V1 (xml.get());

    EXPECT_TRUE (dice.isLockPitch());
    EXPECT_FALSE (dice.isLockVolume());
    // The attribute is missing, so the lock is cleared although it was set before.
    EXPECT_FALSE (dice.isLockDensity());
    EXPECT_EQ (dice.getPitchRange(), juce::Range<int> (90, 90));
    EXPECT_EQ (dice.getInfinityPitchRange(), juce::Range<int> (90, 90));
    EXPECT_EQ (dice.getDensityRange(), juce::Range<int> (2, 4));
    EXPECT_EQ (dice.getVolumeRange(), juce::Range<int> (0, 0)) << "no digits read as 0; the end is raised to the start";

    // Everything the version-1 element does not hold is reset.
    KSSequencerTest::Rig fresh;
    auto expected = fresh.lane().getDice().getStoredSettings();
    auto actual = dice.getStoredSettings();
    // The ranges and the pitch lock were checked above and are taken from the result, which leaves
    // the comparison to cover all the other settings.
    expected.lockPitch = actual.lockPitch;
    expected.pitchRange = actual.pitchRange;
    expected.volumeRange = actual.volumeRange;
    expected.densityRange = actual.densityRange;
    EXPECT_EQ (actual, expected);
}

TEST (KSDiceState, version1DataBlockReadsItsRecordAndAShortBlockOnlyTheFieldsItHolds)
{
    // Four lock bytes and eight 32-bit numbers make 4 + 8 * 4 = 36 bytes.
    std::array<std::uint8_t, 36> record {};
    record[0] = 1;   // lockPitch
    record[1] = 1;   // not read
    record[2] = 0;   // lockVolume
    // Any value other than 0 counts as locked.
    record[3] = 7;   // lockDensity
    const std::int32_t values[] = { 40, 30, 0, 0, 10, 120, 3, 2 };   // pitch, unused pair, volume, density

    // Number i starts at byte 4 + 4 * i: the pitch range at 4, the unused pair at 12, the volume
    // range at 20 and the density range at 28.
    for (std::size_t i = 0; i < 8; ++i)
        tarn::SerializationV2Detail::storeLE (record.data() + 4 + 4 * i, static_cast<std::uint32_t> (values[i]));

    // JUCE's own base64 text begins with the byte count and a dot, the form that the malformed
    // texts in the next test break.
    const auto element = [] (const std::uint8_t* data, std::size_t size)
    {
        auto xml = std::make_unique<juce::XmlElement> ("DICE");
        xml->addTextElement (juce::MemoryBlock (data, size).toBase64Encoding());
        return xml;
    };

    KSSequencerTest::Rig rig;
    auto& dice = rig.lane().getDice();
    // The temporary element lives until the end of the statement, so the raw pointer stays valid
    // during the call.
    dice.deserialize_V1 (element (record.data(), record.size()).get());

    EXPECT_TRUE (dice.isLockPitch());
    EXPECT_FALSE (dice.isLockVolume());
    EXPECT_TRUE (dice.isLockDensity());
    // The record holds 40 and 30; the end is raised to the start here too, as it is for the
    // density pair 3 and 2.
    EXPECT_EQ (dice.getPitchRange(), juce::Range<int> (40, 40));
    EXPECT_EQ (dice.getVolumeRange(), juce::Range<int> (10, 120));
    EXPECT_EQ (dice.getDensityRange(), juce::Range<int> (3, 3));

    // 24 bytes: the locks, the pitch range and the unused pair; no volume or density range.
    dice.setVolumeRange ({ 61, 62 });
    dice.setDensityRange ({ 2, 5 });
    record[0] = 0;
    tarn::SerializationV2Detail::storeLE (record.data() + 4, std::uint32_t { 50 });
    tarn::SerializationV2Detail::storeLE (record.data() + 8, std::uint32_t { 60 });
    // The cut at 24 bytes leaves the volume start, bytes 20 to 23, but not its end. A range is
    // only taken when both numbers are there, so 61 to 62 stays.
    dice.deserialize_V1 (element (record.data(), 24).get());

    EXPECT_FALSE (dice.isLockPitch());
    EXPECT_EQ (dice.getPitchRange(), juce::Range<int> (50, 60));
    EXPECT_EQ (dice.getVolumeRange(), juce::Range<int> (61, 62));
    EXPECT_EQ (dice.getDensityRange(), juce::Range<int> (2, 5));
}

TEST (KSDiceState, version1ElementWithoutAttributesOrDecodableTextKeepsLocksAndRangesAndStillNotifiesAll19)
{
    KSSequencerTest::Rig rig;
    auto& dice = rig.lane().getDice();
    setEverything (dice);
    KSDiceTest::RecordingDiceListener listener;
    dice.addListener (&listener);

    // The texts have no byte count, a negative one and one larger than a 32-bit int can hold. None
    // may yield a record.
    for (const auto* text : { "not base64 at all", "-5.AAAA", "99999999999.AAAA" })
    {
        // From the second text on the dice is already reset, so the full list of calls shows that
        // notifications are sent even when no value changes.
        listener.calls.clear();
        juce::XmlElement element ("Dice");
        element.addTextElement (text);
        dice.deserialize_V1 (&element);

        EXPECT_TRUE (dice.isLockPitch() && dice.isLockVolume() && dice.isLockDensity()) << text;
        EXPECT_EQ (dice.getPitchRange(), juce::Range<int> (30, 90)) << text;
        EXPECT_EQ (dice.getVolumeRange(), juce::Range<int> (20, 100)) << text;
        EXPECT_EQ (dice.getDensityRange(), juce::Range<int> (2, 6)) << text;
        // Settings that version 1 does not know are reset even though nothing could be decoded.
        // The envelope slots are emptied as well, whereas a version-2 load keeps those that no
        // entry names.
        EXPECT_FALSE (dice.isLockBend());
        EXPECT_EQ (dice.getBendRange(), juce::Range<int> (1, 3));
        EXPECT_EQ (dice.getRiffComplexity(), 40);
        EXPECT_FALSE (dice.getVelocityEnvelopes()[0].has_value());
        EXPECT_EQ (dice.getSelectedBendShapes(), KSBendShapeSet (1));

        // The order is part of the check, and the kept values are announced along with the reset
        // ones.
        const std::vector<std::string> expected {
            "lockPitch 0 1", "lockVolume 0 1", "lockDensity 0 1", "lockBend 0 0", "pitchRangeLock 0 0",
            "pitchRange 0 30 90", "volumeRange 0 20 100", "densityRange 0 2 6", "bendRange 0 1 3", "useFull 0 0",
            "rootNotes 0 35", "rootGhostFill 0 0", "complexity 0 40", "repeatNotes 0 1", "staccato 0 50",
            "legato 0 50", "densitySteps 0 0", "bendSteps 0 0", "bendShapes 0 1"
        };
        EXPECT_EQ (listener.calls, expected) << text;
    }

    listener.calls.clear();
    // Without an element the load sends no notifications at all.
    dice.deserialize_V1 (nullptr);
    EXPECT_TRUE (listener.calls.empty());
    dice.removeListener (&listener);
}

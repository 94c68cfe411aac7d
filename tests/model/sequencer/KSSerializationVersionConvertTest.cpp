/*
 * Checks the conversion of version-1 XML states into the binary version-2 stream. In-memory tests
 * send XML text through convert, open the resulting bytes with readStream, and either compare
 * stored properties or load the objects into real lanes with deserialize_V2. File tests run
 * convertToCurrentVersion inside a temporary folder and compare whole file contents before and
 * after. The expected numbers depend on the fixture preset-v1.xml, so editing that file means
 * revisiting several tests at once.
 */
#include "KSStateTestSupport.h"

#include "model/sequencer/KSSerializationVersionConvert.h"
#include "model/sequencer/KSStepPattern.h"

#include <gtest/gtest.h>

using namespace KSStateTest;

namespace
{
    // Ids in lane order: the object stored under laneIds[i] is the one loaded into lane i of the
    // rig.
    constexpr std::array<std::uint32_t, 6> laneIds { 0xb3075f6b, 0xb2075dd8, 0xb5076291, 0xb40760fe, 0xb70765b7, 0xb6076424 };
    // The dice and steps ids name children of a lane object, so they are looked up on a lane and
    // not on the root.
    constexpr std::uint32_t diceId = 0x5b37c0d6;
    constexpr std::uint32_t stepsId = 0x2c35b134;

    // The input stream refers to the text without copying it, so xmlText has to outlive the call.
    // An exception from the converter passes straight through, which the last test relies on.
    Bytes convert (const juce::String& xmlText)
    {
        juce::MemoryInputStream in (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8(), false);
        juce::MemoryOutputStream out;
        KSSerializationVersionConvert::convertV1ToV2 (in, out);
        return bytesOf (out);
    }

    // Reads and converts the fixture anew on every call, so comparing with a second call also
    // requires the conversion to give the same bytes each time.
    Bytes convertFixture()
    {
        return convert (dataFile ("state-v1/preset-v1.xml").loadFileAsString());
    }

    // Uses a fresh stream for each query, so the version is always read from the first byte.
    std::uint8_t versionOf (const Bytes& bytes)
    {
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        return KSSerializationVersionConvert::getCurrentVersion (in);
    }

    Bytes bytesOfFile (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        const auto* data = static_cast<const std::uint8_t*> (block.getData());
        return Bytes (data, data + block.getSize());
    }

    // strlen leaves out the terminating zero, so the bytes match what a text file would hold.
    Bytes textBytes (const char* text)
    {
        return Bytes (text, text + std::strlen (text));
    }

    /** A folder of its own for each test, removed afterwards. */
    struct TemporaryFolder
    {
        // The folder member is initialised before this body runs. createTempFile only picks an
        // unused name, so the directory still has to be created here.
        TemporaryFolder()  { folder.createDirectory(); }
        ~TemporaryFolder() { folder.deleteRecursively(); }

        juce::File folder { juce::File::createTempFile ("convert-test") };
    };
}

//==============================================================================
TEST (KSSerializationVersionConvert, theVersion1FixtureConvertsToTheStoredFiguresOfItsLanes)
{
    readStream (convertFixture(), [] (const tarn::Reader& root)
    {
        // Each fallback passed to getProperty in this test differs from the expected value, so a
        // property that was not written fails the check instead of passing by accident.
        EXPECT_EQ (root.getProperty (0x13ba397a, juce::String()), "Ostrel 4");
        EXPECT_EQ (root.getProperty (0x76d28a1a, std::uint8_t { 0 }), 2);
        EXPECT_EQ (root.getProperty (0xf4c12f06, 0), 0x040100);
        EXPECT_EQ (root.getProperty (0x0630d5c9, std::array<std::uint8_t, 3> {}), (std::array<std::uint8_t, 3> { 3, 12, 44 }));
        EXPECT_EQ (root.getProperty (0x89dfe979, std::array<bool, 6> {}), (std::array<bool, 6> { false, true, false, true, true, true }));
        EXPECT_TRUE (root.getProperty (0x31087567, false));
        EXPECT_EQ (root.getProperty (0xdf4d52d9, std::uint8_t { 0 }), 2);

        // An enum without enumerators can still hold any 8-bit value, so enum properties are
        // compared by number without naming the real enum types.
        enum class Enum8 : std::uint8_t {};
        const auto lane = root.getObject (laneIds[0]);
        EXPECT_EQ (lane.getProperty (0xec6ee012, Enum8 { 99 }), Enum8 { 2 });           // mode
        EXPECT_EQ (lane.getProperty (0xdf2a7b4b, std::uint8_t { 0 }), 16);              // stepsCount
        EXPECT_EQ (lane.getProperty (0xfb8bc804, Enum8 { 99 }), Enum8 { 5 }) << "quantization 3 counted from 1/1";
        EXPECT_EQ (lane.getProperty (0x790c294e, std::uint8_t { 0 }), 12) << "shuffle 12.9 truncated";
        EXPECT_EQ (lane.getProperty (0xbd73a627, Enum8 { 99 }), Enum8 { 1 });           // motion
        EXPECT_EQ (lane.getProperty (0xab321fb6, Enum8 { 99 }), Enum8 { 0 });           // infinityMode
        EXPECT_EQ (lane.getProperty (0xe9de5c10, std::uint8_t { 0 }), 3);               // infinitySteps
        EXPECT_TRUE (lane.getProperty (0x30a8f91b, false));                              // infinityActive
        EXPECT_EQ (lane.getProperty (0x34a4b37e, std::uint8_t { 0 }), 1);               // octaveState
        EXPECT_FALSE (lane.getProperty (0xd975992f, true));                              // active
        EXPECT_TRUE (lane.getProperty (0xd6069f54, false));                              // mute
        EXPECT_EQ (lane.getProperty (0xfadc0cd2, std::pair<std::uint8_t, std::uint8_t> {}), (std::pair<std::uint8_t, std::uint8_t> { 2, 13 }));
        EXPECT_EQ (lane.getProperty (0x6815c86c, std::uint8_t { 0 }), 3);               // key
        EXPECT_EQ (lane.getProperty (0xf7c7eb39, std::uint16_t { 0 }), 5) << "type counted from 0";

        KSStepArray steps {};
        KSStepPattern::deserializePattern_V2 (steps, lane.getObject (stepsId));
        EXPECT_EQ (steps[0], (KSStep { 100, 2, true, false }));
        EXPECT_EQ (steps[2], (KSStep { 64, 3, false, true }));
        EXPECT_EQ (steps[3], KSStep());

        const auto dice = lane.getObject (diceId);
        EXPECT_TRUE (dice.getProperty (0x15e06e80, false));
        EXPECT_TRUE (dice.getProperty (0x06004226, false));
        // A reversed pair collapses to an empty range at its start; the ends are not swapped to
        // give 60 to 70.
        EXPECT_EQ (dice.getProperty (0x12d4639e, juce::Range<int>()), juce::Range<int> (70, 70)) << "pitch 70 to 60";
        EXPECT_EQ (dice.getProperty (0x6b1fd684, juce::Range<int>()), juce::Range<int> (50, 100));
        // The counts become percentages of the lane's 16 steps: 4 / 16 is 25, 20 / 16 is 125 and
        // 40 / 16 would be 250. Only the density is limited to 100.
        EXPECT_EQ (dice.getProperty (0x71d6239b, std::uint8_t { 0 }), 25) << "4 root notes of 16 steps";
        EXPECT_EQ (dice.getProperty (0xc58772b8, std::uint8_t { 0 }), 125) << "20 active notes of 16 steps, not clamped";
        EXPECT_EQ (dice.getProperty (0x719f8917, std::uint8_t { 0 }), 100) << "40 density steps of 16, clamped";
        EXPECT_FALSE (dice.getProperty (0x77a4897f, true)) << "DontRepeatNotesActive inverted";

        // A lane element without attributes: the version-1 defaults are written.
        const auto bare = root.getObject (laneIds[1]);
        EXPECT_EQ (bare.getProperty (0xdf2a7b4b, std::uint8_t { 0 }), 32);
        EXPECT_EQ (bare.getProperty (0xfb8bc804, Enum8 { 99 }), Enum8 { 11 });
        EXPECT_TRUE (bare.getProperty (0xd975992f, false));
        EXPECT_FALSE (bare.hasProperty (0xfadc0cd2)) << "no Range child, no range";

        // A step count of 0 gives percentages of 0 rather than a division by zero.
        const auto zero = root.getObject (laneIds[2]).getObject (diceId);
        // The fallback 99 tells a stored 0 from a property that is absent.
        EXPECT_EQ (zero.getProperty (0x71d6239b, std::uint8_t { 99 }), 0);
        EXPECT_EQ (zero.getProperty (0xc58772b8, std::uint8_t { 99 }), 0);
        EXPECT_EQ (zero.getProperty (0x719f8917, std::uint8_t { 99 }), 0);

        // Missing lanes still get the children every lane object must hold, and no settings.
        for (const auto id : { laneIds[4], laneIds[5] })
        {
            const auto missing = root.getObject (id);
            // The mode is looked up as a sample of the settings: it must be absent, not written
            // with a default value.
            EXPECT_FALSE (missing.hasProperty (0xec6ee012));
            EXPECT_TRUE (missing.hasObject (stepsId));
            EXPECT_TRUE (missing.hasObject (diceId));
        }
    });
}

// Complements the property checks above: the converted ids and types must also be accepted by the
// lane's own reader and end up behind the right getters.
TEST (KSSerializationVersionConvert, everyConvertedLaneLoadsThroughTheLaneReader)
{
    const auto converted = convertFixture();
    KSSequencerTest::Rig rig (6);

    readStream (converted, [&rig] (const tarn::Reader& root)
    {
        for (int i = 0; i < 6; ++i)
            EXPECT_NO_THROW (rig.lane (i).deserialize_V2 (root.getObject (laneIds[(std::size_t) i]))) << "lane " << i;
    });

    EXPECT_EQ (rig.lane (0).getQuantization(), 5);
    EXPECT_EQ (rig.lane (0).getShuffle(), 12);
    EXPECT_EQ (rig.lane (0).getDice().getRootNotesPercent(), 25);
    // The value above 100 survives loading too, so neither the converter nor the reader clamps it.
    EXPECT_EQ (rig.lane (0).getDice().getRiffComplexity(), 125);
    EXPECT_EQ (rig.lane (0).getDice().getPitchRange(), juce::Range<int> (70, 70));
    EXPECT_EQ (rig.lane (0).getSteps()[0], (KSStep { 100, 2, true, false }));
    EXPECT_EQ (rig.lane (3).getQuantization(), 9) << "14 names no note length";
    EXPECT_EQ (rig.lane (3).getSteps()[1], (KSStep { 70, 4, false, true }));
    // The converted object for this lane stores no mode, so the value comes from the loading side.
    EXPECT_EQ (rig.lane (4).getMode(), KSMode::bend) << "a missing lane loads with the defaults";
}

TEST (KSSerializationVersionConvert, aVersion1FileIsConvertedOnceInPlaceThroughACompleteCopy)
{
    TemporaryFolder temp;
    const auto file = temp.folder.getChildFile ("preset.ksp");
    // Works on a copy because the conversion rewrites the file it is given.
    ASSERT_TRUE (dataFile ("state-v1/preset-v1.xml").copyFileTo (file));

    {
        // The inner block closes this stream before the conversion replaces the file; an open
        // handle can prevent that on Windows.
        juce::FileInputStream in (file);
        EXPECT_EQ (KSSerializationVersionConvert::getCurrentVersion (in), 1);
    }

    EXPECT_TRUE (KSSerializationVersionConvert::convertToCurrentVersion (file));

    const auto converted = bytesOfFile (file);
    EXPECT_EQ (converted, convertFixture());
    // A binary stream reports 0 and not 2, because the version is read from an XML attribute.
    EXPECT_EQ (versionOf (converted), 0);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1)
        << "no temporary file is left behind";
    // Counts again with hidden files included, so a hidden leftover would show as well.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // The second call finds no version 1, reports that nothing was converted and must leave the
    // bytes alone.
    EXPECT_FALSE (KSSerializationVersionConvert::convertToCurrentVersion (file));
    EXPECT_EQ (bytesOfFile (file), converted);
}

TEST (KSSerializationVersionConvert, everyOtherFileIsLeftByteForByte)
{
    KSSequencerTest::Rig rig;
    struct Case { const char* what; Bytes content; std::uint8_t version; };
    // None of these contents reports version 1, the only version that is converted here. The plain
    // text "v=1" gives 0 because it is not an XML element.
    const Case cases[] = {
        { "a version-2 lane state", saveLane (rig.lane()), 0 },
        { "XML of version 2", textBytes (R"(<OSTREL v="2"><Sequencer0 mode="1"/></OSTREL>)"), 2 },
        { "XML without a version", textBytes ("<OSTREL><Sequencer0/></OSTREL>"), 0 },
        { "plain text", textBytes ("v=1"), 0 },
        { "a damaged binary stream", Bytes { 'k', 's', 's', 't', 1, 2, 3 }, 0 },
        { "an empty file", Bytes {}, 0 },
    };

    TemporaryFolder temp;

    for (const auto& [what, content, version] : cases)
    {
        const auto file = temp.folder.getChildFile ("preset.ksp");
        // Every case reuses the same name, so the previous file is removed first and create()
        // starts from an empty one.
        file.deleteFile();
        ASSERT_TRUE (file.create()) << what;
        // replaceWithData deletes the file when it is given no bytes, so the empty case keeps the
        // file made by create().
        ASSERT_TRUE (content.empty() || file.replaceWithData (content.data(), content.size())) << what;
        EXPECT_EQ (versionOf (content), version) << what;
        EXPECT_FALSE (KSSerializationVersionConvert::convertToCurrentVersion (file)) << what;
        EXPECT_EQ (bytesOfFile (file), content) << what;
    }

    // A missing file is reported as not converted, and the attempt must not create it.
    EXPECT_FALSE (KSSerializationVersionConvert::convertToCurrentVersion (temp.folder.getChildFile ("missing.ksp")));
    EXPECT_FALSE (temp.folder.getChildFile ("missing.ksp").exists());
}

// The element's name plays no part. 257 is 0x101, whose low 8 bits are 1; the leading space is
// skipped and 3.9 loses its fraction.
TEST (KSSerializationVersionConvert, theVersionIsTheRootsAttributeCutTo8Bits)
{
    EXPECT_EQ (versionOf (textBytes (R"(<X v="1"/>)")), 1);
    EXPECT_EQ (versionOf (textBytes (R"(<X v=" 257"/>)")), 1);
    EXPECT_EQ (versionOf (textBytes (R"(<X v="3.9"/>)")), 3);
}

// Called directly, the converter throws on such text, whereas convertToCurrentVersion returns
// false for it because the version is checked as 0.
TEST (KSSerializationVersionConvert, aStreamWithoutAnXmlDocumentCannotBeConverted)
{
    EXPECT_THROW (convert ("no xml here"), tarn::SerializationFormatError);
}

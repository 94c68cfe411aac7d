/*
 * Checks that a sequencer pattern of 128 steps survives its two stored forms. The version-2 tests
 * write a root object through the pattern writer or by hand with FieldWriter, then compare raw
 * payload bytes or read the stream back into a prefilled step array. The version-1 tests hand an
 * XML element to the older reader, holding either one child per step or a single base64 text
 * block. Prefilled values matter throughout, since they show whether a field was read, reset to
 * its default or left alone.
 */
#include "model/sequencer/KSStepPattern.h"

#include "PatternTestSupport.h"

#include <gtest/gtest.h>

using namespace PatternTestSupport;

namespace
{
    // The ids are spelled out here instead of being taken from the codec, so an id that changes
    // there breaks these tests and not just stored patterns.
    constexpr std::uint32_t pattern = 0x873d0129;
    constexpr std::uint32_t volume = 0x2ee0698f, density = 0x72b9059b;
    constexpr std::uint32_t lockVolume = 0xc1c42804, lockDensity = 0x06004226;
    // These two ids do not occur in the four-field entries the writer produces; they serve to
    // build older entries for the reading test.
    constexpr std::uint32_t duration = 0x2fa0fd0d, lockDuration = 0xbf8ee79e;

    using tarn::SerializationV2Detail::FieldWriter;

    KSStepArray distinctSteps()
    {
        KSStepArray steps;

        // Volumes run from 1 to 128, so no two steps are equal, and none equals the default step
        // (volume 80 goes with density 7 here). A skipped, shifted or unread step therefore shows
        // up in a comparison.
        for (std::size_t i = 0; i < steps.size(); ++i)
            steps[i] = { (std::uint8_t) (i + 1), (std::uint8_t) (i % 9), i % 2 == 0, i % 3 == 0 };

        return steps;
    }

    KSStepArray stepsFilledWith (KSStep step)
    {
        KSStepArray steps;
        steps.fill (step);
        return steps;
    }

    void readSteps (KSStepArray& steps, const juce::MemoryBlock& stream)
    {
        readStream (stream, [&] (const tarn::Reader& r) { KSStepPattern::deserializePattern_V2 (steps, r); });
    }

    std::unique_ptr<juce::XmlElement> parse (const juce::String& xml)
    {
        // Malformed text gives a null pointer, which the version-1 reader accepts without touching
        // the steps, so a typo in a test's XML appears as unchanged steps rather than as a parse
        // error.
        return juce::parseXML (xml);
    }

    /** A version-1 "Steps" element whose one text child is the JUCE base64 form of bytes. */
    std::unique_ptr<juce::XmlElement> byteBlockElement (const std::vector<std::uint8_t>& bytes)
    {
        const juce::MemoryBlock block (bytes.data(), bytes.size());
        auto element = std::make_unique<juce::XmlElement> ("Steps");
        element->addTextElement (block.toBase64Encoding());
        return element;
    }
}

TEST (KSStepPattern, allOneHundredAndTwentyEightStepsAreWrittenAsFortyByteEntries)
{
    auto steps = stepsFilledWith ({});
    steps[0] = { 100, 3, true, false };

    const auto payload = rootPayload (writeStream ([&] (RootWriter& w) { KSStepPattern::serializePattern_V2 (steps, w); }));

    Bytes expected;
    // Each entry is an 8-byte length followed by 40 bytes of fields. A field takes 4 bytes of id,
    // 4 of size, 1 of tag and 1 of value, so four fields make 40.
    appendDictionaryHeader (expected, pattern, 128 * (8 + 40));
    appendLE (expected, 40, 8);
    appendField (expected, volume, 2, { 100 });
    appendField (expected, density, 2, { 3 });
    appendField (expected, lockVolume, 0, { 1 });
    appendField (expected, lockDensity, 0, { 0 });
    appendLE (expected, 40, 8);
    // The second entry comes from a default step: volume 80, density 1 and both locks off. Default
    // values are written out, not omitted.
    appendField (expected, volume, 2, { 80 });
    appendField (expected, density, 2, { 1 });

    // The 13 bytes are the dictionary header: id 4, type 1, size 8. This has to be an ASSERT,
    // because the next line slices the payload by iterator and a shorter payload would be read
    // past its end.
    ASSERT_EQ (payload.size(), 13u + 128 * 48);
    EXPECT_EQ (Bytes (payload.begin(), payload.begin() + (long) expected.size()), expected);
}

TEST (KSStepPattern, writingThenReadingRestoresEveryStepLocksIncluded)
{
    const auto steps = distinctSteps();
    auto read = stepsFilledWith ({});
    readSteps (read, writeStream ([&] (RootWriter& w) { KSStepPattern::serializePattern_V2 (steps, w); }));
    EXPECT_EQ (read, steps);
}

TEST (KSStepPattern, entriesOverwriteStepsInOrderWithDefaultsForMissingFields)
{
    const auto stream = writeStream ([] (RootWriter& w)
    {
        w.addDictionary (pattern, [] (std::size_t i, FieldWriter& f)
        {
            if (i == 0)
            {
                // An older entry: duration fields of either width are accepted and dropped.
                f.addField (volume, (std::uint8_t) 90);
                f.addField (duration, (std::uint16_t) 300);
                f.addField (lockDuration, true);
            }
            else
            {
                // Step 1 starts as volume 2, density 1, no locks. With volume absent from its
                // entry it must end at the default 80, not keep 2.
                f.addField (lockDensity, true);
                f.addField (duration, (std::uint8_t) 100);
            }
        }, 2);
    });

    auto steps = distinctSteps();
    const auto before = steps;
    readSteps (steps, stream);

    EXPECT_EQ (steps[0], (KSStep { 90, 1, false, false }));
    EXPECT_EQ (steps[1], (KSStep { 80, 1, false, true }));

    // Two entries were written, so the steps after them keep their earlier values; reading does
    // not reset the rest of the array.
    for (std::size_t i = 2; i < steps.size(); ++i)
        EXPECT_EQ (steps[i], before[i]) << i;
}

TEST (KSStepPattern, entriesBeyondTheLastStepAreIgnored)
{
    // Entries of one field, and whole entries as the steps are written (with lock bytes of
    // 2, which read as set).
    for (const bool whole : { false, true })
    {
        const auto stream = writeStream ([whole] (RootWriter& w)
        {
            w.addDictionary (pattern, [whole] (std::size_t i, FieldWriter& f)
            {
                // If surplus entries wrapped round, entry 128 would land on step 0 and entry 255
                // would put 55 into step 127. The expected 0 and 127 rule that out.
                f.addField (volume, (std::uint8_t) (i % 200));

                if (whole)
                {
                    f.addField (density, (std::uint8_t) (i % 7));
                    f.addField (lockVolume, (std::uint8_t) (i % 2 == 0 ? 2 : 0));
                    f.addField (lockDensity, i % 3 == 0);
                }
            }, 300);
        });

        auto steps = stepsFilledWith ({});
        readSteps (steps, stream);

        EXPECT_EQ (steps[0], whole ? (KSStep { 0, 0, true, true }) : (KSStep { 0, 1, false, false }));
        // Step 127 is the same in both forms: 127 % 7 is 1, which is also the default density, and
        // 127 is neither even nor a multiple of 3, so both locks stay off.
        EXPECT_EQ (steps[127], (KSStep { 127, 1, false, false }));
        EXPECT_EQ (steps[126], whole ? (KSStep { 126, 0, true, true }) : (KSStep { 126, 1, false, false }));
    }
}

TEST (KSStepPattern, aMissingDictionaryIsNotFound)
{
    auto steps = stepsFilledWith ({});
    EXPECT_THROW (readSteps (steps, writeStream ([] (RootWriter&) {})), tarn::SerializationElementNotFoundError);
}

//==============================================================================
TEST (KSStepPattern, versionOneChildElementsAreStepsWhateverTheirTag)
{
    const auto xml = parse ("<Steps>"
                            "<S/>"
                            "<Step volume=\"100\" density=\"4\" lock-volume=\"1\" lock-density=\"true\"/>"
                            "<X volume=\" 12abc\" density=\"-1\" lock-volume=\"0\"/>"
                            "<Y volume=\"300\" density=\"x\" Volume=\"5\"/>"
                            "</Steps>");

    // The prefill differs from the defaults, so step 0 shows that an absent attribute resets its
    // field, while step 4, which has no child element, keeps its 7s.
    auto steps = stepsFilledWith ({ 7, 7, true, true });
    KSStepPattern::deserializePattern_V1 (steps, xml.get(), 128);

    EXPECT_EQ (steps[0], (KSStep { 80, 1, false, false }));
    EXPECT_EQ (steps[1], (KSStep { 100, 4, true, true }));
    // Leading space and trailing letters are tolerated around the number, and -1 cut to 8 bits
    // becomes 255.
    EXPECT_EQ (steps[2], (KSStep { 12, 255, false, false }));
    EXPECT_EQ (steps[3], (KSStep { 44, 0, false, false }));   // 300 cut to 8 bits; names are exact
    EXPECT_EQ (steps[4], (KSStep { 7, 7, true, true }));
}

TEST (KSStepPattern, versionOneReadsNoMoreStepsThanTheCount)
{
    const auto xml = parse ("<Steps><S volume=\"1\"/><S volume=\"2\"/><S volume=\"3\"/></Steps>");
    auto steps = stepsFilledWith ({});

    KSStepPattern::deserializePattern_V1 (steps, xml.get(), 2);
    EXPECT_EQ (steps[1].volume, 2);
    EXPECT_EQ (steps[2].volume, 80);

    // A count of zero and a null element are both valid calls that leave the third step at its
    // default.
    KSStepPattern::deserializePattern_V1 (steps, xml.get(), 0);
    KSStepPattern::deserializePattern_V1 (steps, nullptr, 128);
    EXPECT_EQ (steps[2].volume, 80);
}

TEST (KSStepPattern, aVersionOneByteBlockSetsTheFieldsItHolds)
{
    // 25 bytes: steps 0 and 1 whole, then volume and density of step 2 (bytes 23 and 24).
    const std::vector<std::uint8_t> bytes {
        9, 9, 9, 101, 2, 9, 9, 9, 1, 0,
        9, 9, 9, 102, 3, 9, 9, 9, 0, 5,
        9, 9, 9, 103, 4
    };

    auto steps = stepsFilledWith ({ 50, 6, true, true });
    const auto element = byteBlockElement (bytes);
    KSStepPattern::deserializePattern_V1 (steps, element.get(), 128);

    EXPECT_EQ (steps[0], (KSStep { 101, 2, true, false }));
    EXPECT_EQ (steps[1], (KSStep { 102, 3, false, true }));
    // A record is 10 bytes, with volume at offset 3, density at 4 and the locks at 8 and 9. Step
    // 2's locks would be bytes 28 and 29, past the end of the block, so they keep the prefilled
    // true instead of falling back to defaults as child elements do.
    EXPECT_EQ (steps[2], (KSStep { 103, 4, true, true }));
    EXPECT_EQ (steps[3], (KSStep { 50, 6, true, true }));
}

TEST (KSStepPattern, aVersionOneByteBlockStopsAtTheCount)
{
    // One record more than there are steps; the extra one carries volume 129.
    std::vector<std::uint8_t> bytes (128 * 10 + 10, 0);

    for (std::size_t i = 0; i < 129; ++i)
        bytes[i * 10 + 3] = (std::uint8_t) (i + 1);

    auto steps = stepsFilledWith ({});
    const auto element = byteBlockElement (bytes);

    KSStepPattern::deserializePattern_V1 (steps, element.get(), 3);
    EXPECT_EQ (steps[2].volume, 3);
    EXPECT_EQ (steps[3].volume, 80);

    // More records than steps: the block is read up to the last step and no further.
    KSStepPattern::deserializePattern_V1 (steps, element.get(), 255);
    EXPECT_EQ (steps[127].volume, 128);
}

TEST (KSStepPattern, damagedVersionOneTextLeavesTheStepsUnchanged)
{
    const auto original = distinctSteps();

    // JUCE's text form is a decimal byte count, a dot, then the encoded characters. The cases are
    // a missing dot, a negative count, one too large for 32 bits, an empty one, and one that fits
    // but far exceeds the data that follows.
    for (const auto* text : { "no dot here", "-5.abcd", "99999999999999.abcd", ".abcd", "2000000000.x" })
    {
        auto element = std::make_unique<juce::XmlElement> ("Steps");
        element->addTextElement (text);

        auto steps = original;
        KSStepPattern::deserializePattern_V1 (steps, element.get(), 128);
        EXPECT_EQ (steps, original) << text;
    }
}

/*
 * Pins down the version 2 byte form of a bend list and the way back from it. Each test produces a
 * stream through writeStream, then either compares its root payload with bytes assembled by hand
 * or feeds it to readBends and compares the resulting lists.
 */
#include "model/sequencer/KSBendPattern.h"

#include "PatternTestSupport.h"

#include <gtest/gtest.h>

using namespace PatternTestSupport;

namespace
{
    constexpr std::uint32_t pattern = 0x873d0129;
    constexpr std::uint32_t step = 0xc7441a0f, length = 0x83d03615, shapeIndex = 0xc5677e2a, amount = 0xf785ce49;

    using tarn::SerializationV2Detail::FieldWriter;

    // The list is taken by value and the reader appends to it, so a caller can pass existing bends
    // and still compare against its own unchanged copy.
    KSBendList readBends (const juce::MemoryBlock& stream, KSBendList bends = {})
    {
        readStream (stream, [&] (const tarn::Reader& r) { KSBendPattern::deserializeBendPattern_V2 (bends, r); });
        return bends;
    }
}

TEST (KSBendPattern, aBendIsWrittenAsAFortyByteEntry)
{
    const KSBendList bends { { 4, 2, 7, 3 } };
    const auto stream = writeStream ([&] (RootWriter& w) { KSBendPattern::serializeBendPattern_V2 (bends, w); });

    Bytes expected;
    // The payload is 48 bytes: an 8-byte length holding 40, then the entry itself, whose four
    // fields take 10 bytes each.
    appendDictionaryHeader (expected, pattern, 8 + 40);
    appendLE (expected, 40, 8);
    appendField (expected, step, 2, { 4 });
    appendField (expected, length, 2, { 2 });
    appendField (expected, shapeIndex, 2, { 7 });
    appendField (expected, amount, 2, { 3 });

    EXPECT_EQ (rootPayload (stream), expected);
}

TEST (KSBendPattern, bendsRoundTripInOrderAndAreAppended)
{
    KSBendList bends;

    // Going past 255 makes the step wrap, so steps repeat: bend 299 is { 43, 11, 0, 212 }.
    // Equality then requires that repeated steps are neither merged nor sorted.
    for (int i = 0; i < 300; ++i)
        bends.push_back ({ (std::uint8_t) i, (std::uint8_t) (i % 16), (std::uint8_t) (i % 13), (std::uint8_t) (255 - i % 256) });

    const auto stream = writeStream ([&] (RootWriter& w) { KSBendPattern::serializeBendPattern_V2 (bends, w); });
    EXPECT_EQ (readBends (stream), bends);

    const KSBendList existing { { 1, 1, 1, 1 } };
    const auto appended = readBends (stream, existing);
    ASSERT_EQ (appended.size(), 301u);
    EXPECT_EQ (appended.front(), existing.front());
}

TEST (KSBendPattern, anEntryWithOnlyAShapeStartsOutsideEveryRiff)
{
    const auto stream = writeStream ([] (RootWriter& w)
    {
        w.addDictionary (pattern, [] (FieldWriter& f) { f.addField (shapeIndex, (std::uint8_t) 5); }, 1);
    });

    // Fields absent from the entry take the reader's defaults: step 128, length 1 and amount 1.
    EXPECT_EQ (readBends (stream), (KSBendList { { 128, 1, 5, 1 } }));
}

TEST (KSBendPattern, anEmptyListWritesAnEmptyDictionary)
{
    const auto stream = writeStream ([] (RootWriter& w) { KSBendPattern::serializeBendPattern_V2 ({}, w); });

    Bytes expected;
    appendDictionaryHeader (expected, pattern, 0);
    EXPECT_EQ (rootPayload (stream), expected);
    EXPECT_TRUE (readBends (stream).empty());
}

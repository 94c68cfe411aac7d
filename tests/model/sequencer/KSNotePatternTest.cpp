/*
 * Checks the stored form of a note list in both directions: the exact bytes the writer produces,
 * and what the reader makes of streams assembled by hand. A stream holds a format version and a
 * dictionary with one entry per note. Format two stores starts and lengths in 16 bits as
 * hundredths of a step, while a stream without a version is read as format one, with whole steps
 * in 8 bits. The tests cover defaults, order, the limit of 128 notes and the errors raised for
 * malformed elements.
 */
#include "model/sequencer/KSNotePattern.h"

#include "PatternTestSupport.h"

#include <gtest/gtest.h>

using namespace PatternTestSupport;

namespace
{
    // Ids under which the elements and fields are stored. They belong to the stored form: with a
    // changed id, streams already written would no longer be recognised.
    constexpr std::uint32_t pattern = 0x873d0129;
    constexpr std::uint32_t noteFormatVersion = 0xe2dc4db6;
    constexpr std::uint32_t step = 0xc7441a0f, length = 0x83d03615, pitch = 0xbd324ab1;
    constexpr std::uint32_t empty = 0x18a7beee, locked = 0xce164093, splitByRotation = 0x449788a4;

    // An exception from the reader passes through to the caller, and the partly read list is then
    // lost.
    KSNoteList readNotes (const juce::MemoryBlock& stream)
    {
        KSNoteList notes;
        notes.push_back ({});   // the reader empties the list first
        readStream (stream, [&] (const tarn::Reader& r) { KSNotePattern::deserializePattern_V2 (notes, r); });
        return notes;
    }

    juce::MemoryBlock storedNotes (const KSNoteList& notes)
    {
        return writeStream ([&] (RootWriter& w) { KSNotePattern::serializePattern_V2 (notes, w); });
    }

    using tarn::SerializationV2Detail::FieldWriter;
}

TEST (KSNotePattern, anEmptyListWritesTheVersionAndAnEmptyDictionary)
{
    const auto stream = storedNotes ({});

    // Ids are stored with the lowest byte first, so 0xe2dc4db6 begins with b6.
    Bytes expected { 0xb6, 0x4d, 0xdc, 0xe2, 0x10, 0x01, 0x02, 0x02 };   // noteFormatVersion = 2
    appendDictionaryHeader (expected, pattern, 0);
    EXPECT_EQ (rootPayload (stream), expected);

    EXPECT_TRUE (readNotes (stream).empty());
}

TEST (KSNotePattern, aNoteIsWrittenAsASixtyTwoByteFormatTwoEntry)
{
    KSNoteList notes;
    // The flags stand in the order empty, locked, splitByRotation, and the two notes have opposite
    // values in each.
    notes.push_back ({ 400, 250, 60, false, true, true });
    notes.push_back ({ 3100, 100, 72, true, false, false });
    const auto stream = storedNotes (notes);

    Bytes entry;
    // 400 is 0x0190, so 0x90 comes first; 250 is 0x00fa.
    appendField (entry, step, 2, { 0x90, 0x01 });
    appendField (entry, length, 2, { 0xfa, 0x00 });
    appendField (entry, pitch, 2, { 0x3c });
    appendField (entry, empty, 0, { 0x00 });
    appendField (entry, locked, 0, { 0x01 });
    appendField (entry, splitByRotation, 0, { 0x01 });
    ASSERT_EQ (entry.size(), 62u);

    Bytes expected { 0xb6, 0x4d, 0xdc, 0xe2, 0x10, 0x01, 0x02, 0x02 };
    // Each entry has 8 bytes for its size and 62 for its fields, which makes 140 for the two.
    appendDictionaryHeader (expected, pattern, 2 * (8 + 62));
    appendLE (expected, 62, 8);
    expected.insert (expected.end(), entry.begin(), entry.end());

    const auto payload = rootPayload (stream);
    // The first entry is compared byte by byte. The second is covered by the total size and by
    // reading the stream back.
    ASSERT_EQ (payload.size(), expected.size() + 8 + 62);
    EXPECT_EQ (Bytes (payload.begin(), payload.begin() + (long) expected.size()), expected);

    EXPECT_EQ (readNotes (stream), notes);
}

TEST (KSNotePattern, aFullListRoundTripsInListOrder)
{
    KSNoteList notes;

    // Starts fall from 12700 to 0, so sorting by start on either side would be noticed. The flags
    // repeat every 3, 5 and 7 notes and so appear in varying combinations.
    for (int i = 0; i < 128; ++i)
        notes.push_back ({ (std::uint16_t) ((127 - i) * 100), (std::uint16_t) (50 + i), (std::uint8_t) i,
                           i % 3 == 0, i % 5 == 0, i % 7 == 0 });

    EXPECT_EQ (readNotes (storedNotes (notes)), notes);
}

TEST (KSNotePattern, entriesBeyondOneHundredAndTwentyEightNotesAreDropped)
{
    const auto stream = writeStream ([] (RootWriter& w)
    {
        w.addProperty (noteFormatVersion, (std::uint8_t) 2);
        w.addDictionary (pattern, [] (std::size_t i, FieldWriter& f)
        {
            // The start equals the index, which lets the check below show that the first 128 of
            // the 200 entries are the ones kept.
            f.addField (step, (std::uint16_t) i);
            f.addField (pitch, (std::uint8_t) (i % 128));
        }, 200);
    });

    const auto notes = readNotes (stream);
    ASSERT_EQ (notes.size(), 128u);

    for (std::size_t i = 0; i < notes.size(); ++i)
        EXPECT_EQ (notes[i].step, i);
}

TEST (KSNotePattern, withoutAVersionTheEntriesAreReadAsFormatOneInWholeSteps)
{
    const auto stream = writeStream ([] (RootWriter& w)
    {
        w.addDictionary (pattern, [] (std::size_t i, FieldWriter& f)
        {
            if (i == 0)
            {
                // Whole steps in one byte: 4 is read as 400, and the length of 2 as 200.
                f.addField (step, (std::uint8_t) 4);
                f.addField (length, (std::uint8_t) 2);
                f.addField (pitch, (std::uint8_t) 64);
                f.addField (locked, true);
            }
            // entry 1 has no fields at all
        }, 2);
    });

    const auto notes = readNotes (stream);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0], (KSNote { 400, 200, 64, false, true, false }));
    // An entry without fields still gives a note, with a start of 128 whole steps, a length of one
    // step and pitch 0.
    EXPECT_EQ (notes[1], (KSNote { 12800, 100, 0, false, false, false }));
}

TEST (KSNotePattern, missingFormatTwoFieldsTakeTheirDefaultsAndUnknownOnesAreIgnored)
{
    const auto stream = writeStream ([] (RootWriter& w)
    {
        // A version above 2 is read by the format two rules: the missing start becomes 3200, not
        // the 12800 of format one.
        w.addProperty (noteFormatVersion, (std::uint8_t) 3);
        w.addDictionary (pattern, [] (FieldWriter& f)
        {
            f.addField (0x12345678u, (std::uint8_t) 9);   // a field this reader does not know
            f.addField (splitByRotation, true);
            f.addField (pitch, (std::uint8_t) 50);        // field order does not matter
        }, 1);
    });

    const auto notes = readNotes (stream);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0], (KSNote { 3200, 100, 50, false, false, true }));
}

TEST (KSNotePattern, theVersionAndDictionaryAreFoundWhereverTheyStand)
{
    // As written (the version, then the dictionary) both are taken in one pass; the same
    // elements in another order, or with another element among them, are looked up and
    // give the same notes.
    const auto version = [] (RootWriter& w) { w.addProperty (noteFormatVersion, (std::uint8_t) 2); };
    const auto dictionary = [] (RootWriter& w)
    {
        w.addDictionary (pattern, [] (std::size_t i, FieldWriter& f)
        {
            f.addField (step, (std::uint16_t) (100 * i + 50));
            f.addField (pitch, (std::uint8_t) (60 + i));
        }, 2);
    };
    const auto extra = [] (RootWriter& w) { w.addProperty (0x12345678u, (std::uint8_t) 1); };
    // Starts of 50 and 150 lie inside a step, which format one cannot express, so an overlooked
    // version would show. The length is not stored and takes its default of 100.
    const KSNoteList expected { { 50, 100, 60, false, false, false }, { 150, 100, 61, false, false, false } };

    const std::vector<std::pair<const char*, std::function<void (RootWriter&)>>> orders {
        { "as written", [&] (RootWriter& w) { version (w); dictionary (w); } },
        { "the dictionary first", [&] (RootWriter& w) { dictionary (w); version (w); } },
        { "another element between", [&] (RootWriter& w) { version (w); extra (w); dictionary (w); } },
        { "another element after", [&] (RootWriter& w) { version (w); dictionary (w); extra (w); } },
    };

    for (const auto& [name, write] : orders)
        EXPECT_EQ (readNotes (writeStream (write)), expected) << name;

    // Of the right ids in the right order, but the dictionary a property: still its fault.
    const auto mistyped = writeStream ([] (RootWriter& w)
    {
        w.addProperty (noteFormatVersion, (std::uint8_t) 2);
        w.addProperty (pattern, (std::uint8_t) 2);
    });
    EXPECT_THROW (readNotes (mistyped), tarn::SerializationElementTypeError);
}

TEST (KSNotePattern, aMissingOrMistypedDictionaryIsAStructuralError)
{
    const auto missing = writeStream ([] (RootWriter& w) { w.addProperty (noteFormatVersion, (std::uint8_t) 2); });
    EXPECT_THROW (readNotes (missing), tarn::SerializationElementNotFoundError);

    const auto property = writeStream ([] (RootWriter& w) { w.addProperty (pattern, (std::uint8_t) 2); });
    EXPECT_THROW (readNotes (property), tarn::SerializationElementTypeError);
}

TEST (KSNotePattern, aFieldStoredAtAnotherWidthFailsAndKeepsTheNotesReadBefore)
{
    const auto stream = writeStream ([] (RootWriter& w)
    {
        w.addProperty (noteFormatVersion, (std::uint8_t) 2);
        w.addDictionary (pattern, [] (std::size_t i, FieldWriter& f)
        {
            // The first entry is valid, so there is a note to keep when the second fails.
            if (i == 0)
                f.addField (step, (std::uint16_t) 700);
            else
                f.addField (step, (std::uint8_t) 7);   // format 2 needs 16 bits
        }, 2);
    });

    // Declared outside the try block and passed to the reader directly, because readNotes would
    // lose the list when the exception passes through it.
    KSNoteList notes;

    try
    {
        readStream (stream, [&] (const tarn::Reader& r) { KSNotePattern::deserializePattern_V2 (notes, r); });
        FAIL() << "a one-byte start in format 2 must be rejected";
    }
    catch (const tarn::SerializationElementTypeError& e)
    {
        EXPECT_STREQ (e.what(), "wrong property size");
    }

    // The size is left open: the test does not fix whether the failing entry leaves a note of its
    // own.
    ASSERT_FALSE (notes.empty());
    EXPECT_EQ (notes[0].step, 700);
}

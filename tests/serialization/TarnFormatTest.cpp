/*
 * Fixes the stored format byte by byte, so that a change to the writer which would alter existing
 * streams shows up as a failing comparison. Small streams are written through writeStream and
 * compared with hex texts, first whole streams with their headers, then single elements cut out by
 * rootPayload. The remaining tests pin what the layout rests on: the hash behind element ids, the
 * checksum table and the limits of an id path.
 */
#include "TarnTestSupport.h"

#include <bitset>
#include <numeric>

using namespace tarntest;
namespace detail = tarn::SerializationV2Detail;

namespace
{
enum class SmallEnum : std::uint8_t { a = 0, b = 7 };
}

TEST (TarnFormat, aRootWithOneUnsigned8BitPropertyIsTheDocumented26Bytes)
{
    // The header takes 18 bytes: the mark "ksst", a root id of 0, type 00, an 8-byte length and
    // one checksum byte. The property adds 8: id, type 10, size, tag and value. Numbers are stored
    // with the lowest byte first, so the id 76d28a1a appears as 1a 8a d2 76.
    const auto stream = writeStream ([] (auto& w) { w.addProperty (0x76d28a1a, (std::uint8_t) 2); });

    EXPECT_EQ (stream, hex ("6b 73 73 74 | 00 00 00 00 | 00 | 08 00 00 00 00 00 00 00 | 96 | 1a 8a d2 76 | 10 | 01 | 02 | 02"));
}

TEST (TarnFormat, aChildObjectWithABoolIsTheDocumented40Bytes)
{
    // The child repeats the object header without the mark, 14 bytes, and holds an 8-byte
    // property. That makes the root's length 22, or 0x16, and the whole stream 18 + 22 = 40.
    const auto stream = writeStream ([] (auto& w)
    {
        auto child = w.addObject (0x5b37c0d6);
        child.addProperty (0x15e06e80, true);
    });

    EXPECT_EQ (stream, hex ("6b 73 73 74 | 00 00 00 00 | 00 | 16 00 00 00 00 00 00 00 | 1f | d6 c0 37 5b | 00 "
                            "| 08 00 00 00 00 00 00 00 | 51 | 80 6e e0 15 | 10 | 01 | 00 | 01"));
}

TEST (TarnFormat, aDictionaryWithOneFieldIsTheDocumented31Bytes)
{
    // A field's size takes four bytes even for a single byte of data, unlike the one-byte size of
    // a small property. The entry is 4 + 4 + 1 + 1 = 10 bytes long, and the dictionary's 0x12 = 18
    // adds the entry's 8-byte length.
    const auto stream = writeStream ([] (auto& w)
    {
        w.addDictionary (0x873d0129, [] (std::size_t, detail::FieldWriter& fields)
                         { fields.addField (0x2ee0698f, (std::uint8_t) 80); }, 1, 4);
    });

    EXPECT_EQ (rootPayload (stream), hex ("29 01 3d 87 | 18 | 12 00 00 00 00 00 00 00 | 0a 00 00 00 00 00 00 00 "
                                          "| 8f 69 e0 2e | 01 00 00 00 | 02 | 50"));
}

TEST (TarnFormat, anEmptyRootIs18BytesEndingInChecksum47)
{
    EXPECT_EQ (writeStream ([] (auto&) {}), hex ("6b 73 73 74 00 00 00 00 00 00 00 00 00 00 00 00 00 2f"));

    // A zero-filled region never passes as an object header.
    EXPECT_EQ (detail::Hash::headerChecksum (0, 0, 0), 47);
}

TEST (TarnFormat, integersTakeTheSmallestWidthThatHoldsThem)
{
    struct Case
    {
        const char* what;
        std::function<void (tarn::Writer<>&)> write;
        std::string expectedElement; // id 01 00 00 00, then type, size, tag, payload
    };

    // The value decides the width, not the C++ type: the std::uint16_t 255 takes one byte and 256
    // takes two. Signed values must fit with their sign, so 127 takes one byte, 128 needs two and
    // 40000 needs four. Widths go 1, 2, 4, 8, so 2^32 takes eight. The tag keeps the signedness,
    // 01 for signed and 02 for unsigned, which a reader needs to tell ff as -1 from 255.
    const Case cases[] = {
        { "int -1",      [] (auto& w) { w.addProperty (1, -1); },                     "01 00 00 00 10 01 01 ff" },
        { "int 127",     [] (auto& w) { w.addProperty (1, 127); },                    "01 00 00 00 10 01 01 7f" },
        { "int 128",     [] (auto& w) { w.addProperty (1, 128); },                    "01 00 00 00 10 02 01 80 00" },
        { "int -129",    [] (auto& w) { w.addProperty (1, -129); },                   "01 00 00 00 10 02 01 7f ff" },
        { "int 40000",   [] (auto& w) { w.addProperty (1, 40000); },                  "01 00 00 00 10 04 01 40 9c 00 00" },
        { "u16 255",     [] (auto& w) { w.addProperty (1, (std::uint16_t) 255); },    "01 00 00 00 10 01 02 ff" },
        { "u16 256",     [] (auto& w) { w.addProperty (1, (std::uint16_t) 256); },    "01 00 00 00 10 02 02 00 01" },
        { "u8 0",        [] (auto& w) { w.addProperty (1, (std::uint8_t) 0); },       "01 00 00 00 10 01 02 00" },
        { "u64 2^32",    [] (auto& w) { w.addProperty (1, (std::uint64_t) 1 << 32); }, "01 00 00 00 10 08 02 00 00 00 00 01 00 00 00" },
        { "i64 -2^40",   [] (auto& w) { w.addProperty (1, -((std::int64_t) 1 << 40)); }, "01 00 00 00 10 08 01 00 00 00 00 00 ff ff ff" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (rootPayload (writeStream (c.write)), hex (c.expectedElement)) << c.what;
}

TEST (TarnFormat, eachPropertyKindHasItsElementTypeTagAndPayload)
{
    struct Case
    {
        const char* what;
        std::function<void (tarn::Writer<>&)> write;
        std::string expectedElement;
    };

    // Type 10 has a one-byte size and holds booleans, enumerations and integers; the other kinds
    // use type 11 with a four-byte size. Numbers inside a pair or range are not narrowed, so -1
    // stays four bytes. String lengths count UTF-8 bytes, so one accented letter gives 2. The C
    // string has its own case because a character pointer also converts to bool, which would store
    // one byte. The 13 bits fill two bytes, with 0x1003 stored as 03 10.
    const Case cases[] = {
        { "bool",        [] (auto& w) { w.addProperty (1, false); },                        "01 00 00 00 10 01 00 00" },
        { "enumeration", [] (auto& w) { w.addProperty (1, SmallEnum::b); },                 "01 00 00 00 10 01 04 07" },
        { "double",      [] (auto& w) { w.addProperty (1, 1.0); },                          "01 00 00 00 11 08 00 00 00 03 00 00 00 00 00 00 f0 3f" },
        { "empty string", [] (auto& w) { w.addProperty (1, juce::String()); },              "01 00 00 00 11 02 00 00 00 10 01 00" },
        { "C string",    [] (auto& w) { w.addProperty (1, "ab"); },                         "01 00 00 00 11 04 00 00 00 10 01 02 61 62" },
        { "UTF-8 string", [] (auto& w) { w.addProperty (1, juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"))); },
                                                                                             "01 00 00 00 11 04 00 00 00 10 01 02 c3 a9" },
        { "pair of u8",  [] (auto& w) { w.addProperty (1, std::pair<std::uint8_t, std::uint8_t> { 3, 31 }); },
                                                                                             "01 00 00 00 11 02 00 00 00 11 03 1f" },
        { "pair of int", [] (auto& w) { w.addProperty (1, std::pair<int, int> { -1, 2 }); }, "01 00 00 00 11 08 00 00 00 11 ff ff ff ff 02 00 00 00" },
        { "range",       [] (auto& w) { w.addProperty (1, juce::Range<int> (48, 84)); },    "01 00 00 00 11 08 00 00 00 80 30 00 00 00 54 00 00 00" },
        { "fixed array", [] (auto& w) { w.addProperty (1, std::array<std::uint8_t, 3> { 1, 2, 250 }); },
                                                                                             "01 00 00 00 11 03 00 00 00 13 01 02 fa" },
        { "bool array",  [] (auto& w) { w.addProperty (1, std::array<bool, 6> { true, false, true, false, false, true }); },
                                                                                             "01 00 00 00 11 06 00 00 00 13 01 00 01 00 00 01" },
        { "bit set",     [] (auto& w) { w.addProperty (1, std::bitset<13> (0x1003)); },     "01 00 00 00 11 02 00 00 00 14 03 10" },
        { "byte block",  [] (auto& w) { w.addProperty (1, juce::MemoryBlock ("\x01\x02", 2)); }, "01 00 00 00 11 04 00 00 00 81 01 02 01 02" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (rootPayload (writeStream (c.write)), hex (c.expectedElement)) << c.what;
}

TEST (TarnFormat, aStringOf300BytesHasATwoByteSizedLength)
{
    const juce::String text = juce::String::repeatedString ("x", 300);
    const auto payload = rootPayload (writeStream ([&] (auto& w) { w.addProperty (1, text); }));

    // The payload is the width byte, two length bytes and 300 characters, together 303 = 0x012f.
    // The thirteen bytes compared below end just before the first character.
    ASSERT_EQ (payload.size(), 10u + 303u);
    EXPECT_EQ (Bytes (payload.begin(), payload.begin() + 13), hex ("01 00 00 00 11 2f 01 00 00 10 02 2c 01"));
}

TEST (TarnFormat, elementIdsAreFnv1aOfTheKeyName)
{
    // Streams store only these numbers and not the names, so renaming a key or changing the hash
    // would make existing data unreadable under it. This first id and that of "pattern" are the
    // ones written in the stream tests above.
    EXPECT_EQ (tarn::idOf ("stateVersion"), 0x76d28a1au);
    EXPECT_EQ (tarn::idOf ("allMode"), 0x31087567u);
    EXPECT_EQ (tarn::idOf ("selectedRiff"), 0xdf4d52d9u);
    EXPECT_EQ (tarn::idOf ("mode"), 0xec6ee012u);
    EXPECT_EQ (tarn::idOf ("pattern"), 0x873d0129u);
    EXPECT_EQ (tarn::idOf ("sequencer-0"), 0xb3075f6bu);
    // Also requires that the hash can be computed at compile time.
    static_assert (tarn::idOf ("steps") == 0x2c35b134u);
}

TEST (TarnFormat, theChecksumTableIsAPermutation)
{
    std::array<int, 256> seen {};

    // Counts how often each byte value occurs; a count of one for all 256 means that different
    // indexes give different values.
    for (auto v : detail::Hash::TABLE)
        ++seen[v];

    EXPECT_EQ (std::count (seen.begin(), seen.end(), 1), 256);
    // Two swapped entries would still form a permutation, so the first and last are pinned as
    // well.
    EXPECT_EQ (detail::Hash::TABLE[0], 172);
    EXPECT_EQ (detail::Hash::TABLE[255], 103);
}

TEST (TarnFormat, elementIdPathsHoldOneToSixteenIds)
{
    // Uses the implicit conversion from a plain number, which lets calls pass a single id where a
    // path is expected.
    const tarn::ElementId single = 5u;
    EXPECT_EQ (single.size(), 1);
    EXPECT_EQ (single.last(), 5u);

    const tarn::ElementId path { 1, 2, 3 };
    EXPECT_EQ (path.size(), 3);
    EXPECT_EQ (path[0], 1u);
    EXPECT_EQ (path.last(), 3u);

    // A default path has no ids, so it can be created but has no last element to give.
    EXPECT_EQ (messageOf<tarn::SerializationElementIdError> ([] { (void) tarn::ElementId().last(); }), "wrong element id");
    // Seventeen ids are one too many, and the constructor itself refuses them.
    EXPECT_EQ (messageOf<tarn::SerializationElementIdError> ([] { tarn::ElementId ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17 }); }),
               "wrong element id");
}

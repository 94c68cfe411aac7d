/*
 * Checks what the reader gives back for well-formed streams and how it reports what it cannot
 * give. Streams come from the writer through writeStream, or from hex placed under a root by
 * streamWithRootPayload when exact bytes matter; OpenStream then opens them and the tests query
 * its reader. Three outcomes recur: a property that is absent or of another kind yields the
 * caller's default, a value of the right kind but an unusable width raises an element type error,
 * and a broken structure raises a format error. Objects, dictionaries and structured data have no
 * default, so looking up a missing one raises.
 */
#include "TarnTestSupport.h"

#include <bitset>

using namespace tarntest;
namespace detail = tarn::SerializationV2Detail;

namespace
{
constexpr std::uint32_t A = 0xa1, B = 0xb2, P1 = 0x01, P2 = 0x02, P3 = 0x03;

// The numbers are what a stream holds: a stored byte 02 is read back as pingPong in the widening
// table below, so renumbering changes what existing streams mean.
enum class Motion : std::uint8_t { forward = 0, backwards = 1, pingPong = 2 };

// Gives the message raised by opening alone; nothing is read from the stream, so an error that
// appears only on a lookup would not be seen here.
std::string openingError (const Bytes& bytes)
{
    return messageOf<tarn::SerializationFormatError> ([&] { OpenStream open (bytes); });
}
} // namespace

TEST (TarnReader, streamsNotInTheFormatAreRefusedWhenOpened)
{
    const juce::String xml ("<?xml version=\"1.0\"?><KestrovaOstrel_State v=\"1\"/>");

    EXPECT_EQ (openingError ({}), "wrong format structure");
    // The fourth byte is 75 where a stream has 74; the length, 18 bytes, is that of a full root
    // header.
    EXPECT_EQ (openingError (hex ("6b 73 73 75 00 00 00 00 00 00 00 00 00 00 00 00 00 2f")), "wrong format structure");
    EXPECT_EQ (openingError (Bytes (xml.toRawUTF8(), xml.toRawUTF8() + xml.getNumBytesAsUTF8())), "wrong format structure");
    EXPECT_EQ (openingError (hex ("6b 73 73 74 00 00 00 00 10 00 00 00 00 00 00 00 00 2f")), "wrong format structure"); // root not an object
}

TEST (TarnReader, aDamagedRootHeaderIsRejected)
{
    const auto valid = writeStream ([] (auto& w) { w.addProperty (P1, 5); });
    ASSERT_NO_THROW (OpenStream open (valid));

    // Every byte of id, type, size and the checksum itself is covered.
    for (std::size_t i = 4; i < 18; ++i)
    {
        auto damaged = valid;
        // Flipping a bit guarantees that the byte changes. The offsets are 4 to 7 for the id, 8
        // for the type, 9 to 16 for the size and 17 for the checksum.
        damaged[i] ^= 0x01;
        EXPECT_EQ (openingError (damaged), "wrong format structure") << "byte " << i;
    }
}

TEST (TarnReader, aDamagedChildSizeIsNotCaughtByAChecksumButByTheScan)
{
    auto stream = writeStream ([] (auto& w)
    {
        w.addObject (A).addProperty (P1, 5);
        w.addProperty (P2, 6);
    });

    // The child's size field starts at 18 + 5; shrink it by one byte.
    stream[23] = (std::uint8_t) (stream[23] - 1);
    // The child's payload was 8 bytes, a 7-byte property header and one byte of value. With the
    // size now 7 the header still fits but its value does not. Opening and getObject stand outside
    // the expectation because both must succeed; the damage is met only when the child is scanned.
    OpenStream open (stream);
    const auto child = open.reader.getObject (A);
    EXPECT_THROW ((void) child.getProperty (P1, 0), tarn::SerializationFormatError);
}

TEST (TarnReader, everyPropertyKindSurvivesARoundTrip)
{
    // The products wrap at 256: element 127 is 381, stored as 125.
    const auto bigBytes = [] { std::array<std::uint8_t, 128> a {}; for (int i = 0; i < 128; ++i) a[(std::size_t) i] = (std::uint8_t) (i * 3); return a; }();
    // The UTF-8 wrapper is needed because juce::String expects plain ASCII from a bare char
    // pointer. The text mixes one-, two- and three-byte sequences.
    const juce::String text (juce::CharPointer_UTF8 ("Ostrel \xe2\x99\xab r\xc3\xa9glage"));
    // The length is given explicitly since the data begins with a zero byte.
    const juce::MemoryBlock block ("\x00\x01\x02\x03", 4);

    const auto stream = writeStream ([&] (auto& w)
    {
        w.addProperty (1, true);
        w.addProperty (2, (std::uint8_t) 200);
        // 40000 and 3000000000 do not fit the signed types of their widths, so a reading that
        // confused signed with unsigned would not give them back.
        w.addProperty (3, (std::uint16_t) 40000);
        w.addProperty (4, (std::uint32_t) 3000000000u);
        w.addProperty (5, (std::uint64_t) 1 << 40);
        w.addProperty (6, -70000);
        w.addProperty (7, (std::int64_t) -5000000000);
        w.addProperty (8, (std::int8_t) -3);
        w.addProperty (9, Motion::pingPong);
        // 0.125 and 2.5 are exact in binary, which lets the checks below compare with plain
        // equality.
        w.addProperty (10, 0.125);
        w.addProperty (11, 2.5f);
        w.addProperty (12, text);
        w.addProperty (13, std::pair<std::uint8_t, std::uint8_t> { 0, 31 });
        w.addProperty (14, std::pair<int, int> { -12, 127 });
        w.addProperty (15, juce::Range<int> (-5, 9));
        w.addProperty (16, bigBytes);
        w.addProperty (17, std::array<bool, 6> { true, false, false, true, true, false });
        // 0x1a05 sets bits 0, 2, 9, 11 and 12. Bit 12 is the last of the thirteen, so losing the
        // second byte would show.
        w.addProperty (18, std::bitset<13> (0x1a05));
        w.addProperty (19, block);
        w.addProperty (20, std::vector<std::uint8_t> { 9, 8 });
    });

    OpenStream open (stream);
    const auto& r = open.reader;

    // Each default passed here differs from the stored value, so an element that was not found
    // cannot pass as one that was read.
    EXPECT_EQ (r.getProperty (1, false), true);
    EXPECT_EQ (r.getProperty<std::uint8_t> (2, 0), 200);
    EXPECT_EQ (r.getProperty<std::uint16_t> (3, 0), 40000);
    EXPECT_EQ (r.getProperty<std::uint32_t> (4, 0), 3000000000u);
    EXPECT_EQ (r.getProperty<std::uint64_t> (5, 0), (std::uint64_t) 1 << 40);
    EXPECT_EQ (r.getProperty (6, 0), -70000);
    EXPECT_EQ (r.getProperty<std::int64_t> (7, 0), -5000000000);
    EXPECT_EQ (r.getProperty<std::int8_t> (8, 0), -3);
    EXPECT_EQ (r.getProperty (9, Motion::forward), Motion::pingPong);
    EXPECT_EQ (r.getProperty (10, 0.0), 0.125);
    EXPECT_EQ (r.getProperty (11, 0.0f), 2.5f);
    EXPECT_EQ (r.getProperty (12, ""), text);
    EXPECT_EQ (r.getProperty (13, std::pair<std::uint8_t, std::uint8_t> {}), (std::pair<std::uint8_t, std::uint8_t> { 0, 31 }));
    EXPECT_EQ (r.getProperty (14, std::pair<int, int> {}), (std::pair<int, int> { -12, 127 }));
    EXPECT_EQ (r.getProperty (15, juce::Range<int>()), juce::Range<int> (-5, 9));
    EXPECT_EQ (r.getProperty (16, std::array<std::uint8_t, 128> {}), bigBytes);
    EXPECT_EQ (r.getProperty (17, std::array<bool, 6> {}), (std::array<bool, 6> { true, false, false, true, true, false }));
    EXPECT_EQ (r.getProperty (18, std::bitset<13>()), std::bitset<13> (0x1a05));
    EXPECT_EQ (r.getProperty (19, juce::MemoryBlock()), block);
    EXPECT_EQ (r.getProperty (20, std::vector<std::uint8_t> {}), (std::vector<std::uint8_t> { 9, 8 }));

    // The default is given back for a missing element.
    EXPECT_EQ (r.getProperty (99, juce::String ("none")), "none");
    EXPECT_EQ (r.getProperty (99, Motion::backwards), Motion::backwards);
}

TEST (TarnReader, aPropertyOfAnotherKindGivesTheDefault)
{
    const auto stream = writeStream ([] (auto& w)
    {
        w.addProperty (1, 5);                     // int, tag 1
        w.addProperty (2, (std::uint8_t) 5);      // unsigned, tag 2
        w.addProperty (3, juce::String ("text")); // string
        w.addObject (4);
    });

    OpenStream open (stream);
    const auto& r = open.reader;

    // A different kind is treated like a missing element and gives the default without raising,
    // even where the number 5 would fit the type asked for. Signed and unsigned integers count as
    // different kinds.
    EXPECT_EQ (r.getProperty<std::uint8_t> (1, 77), 77); // int stored, unsigned asked
    EXPECT_EQ (r.getProperty (2, 77), 77);                // unsigned stored, int asked
    EXPECT_EQ (r.getProperty (2, Motion::backwards), Motion::backwards);
    EXPECT_EQ (r.getProperty (2, true), true);
    EXPECT_EQ (r.getProperty (3, 1.5), 1.5);
    EXPECT_EQ (r.getProperty (4, 9), 9);                  // an object is not a property

    std::uint8_t target = 42;
    // On a mismatch the target keeps its old value and the result is false. FieldGetter::getField
    // differs: it writes the default into its target.
    EXPECT_FALSE (r.setFromProperty (1, target));
    EXPECT_EQ (target, 42);
    EXPECT_TRUE (r.setFromProperty (2, target));
    EXPECT_EQ (target, 5);

    // The variable's value serves as default; the variable is not written.
    const std::uint8_t variable = 13;
    EXPECT_EQ (r.getProperty (1, variable), 13);
}

TEST (TarnReader, storedValuesAreWidenedAsDocumented)
{
    // One payload and the expectation on it. The element text may hold more than one element: the
    // int16 case stores ids 1 and 2.
    struct Case
    {
        const char* what;
        std::string element; // one root child with id 01
        std::function<void (const tarn::Reader&)> check;
    };

    // How to read a row: four bytes of id, the type, the size, the tag, then the value. Type 10
    // has a one-byte size and type 11 a four-byte size. In "01 00 00 00 10 01 01 ff" the size is 1
    // and the tag is 1, a signed integer, so ff widens to -1; with tag 2 the same byte widens to
    // 255.
    const Case cases[] = {
        { "int ff is -1", "01 00 00 00 10 01 01 ff", [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty (1, 0), -1); } },
        { "u16 ff is 255", "01 00 00 00 10 01 02 ff", [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty<std::uint16_t> (1, 0), 255); } },
        { "range 10..4 is 10..10", "01 00 00 00 11 08 00 00 00 80 0a 00 00 00 04 00 00 00",
          [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty (1, juce::Range<int> (1, 2)), juce::Range<int> (10, 10)); } },
        { "string stops at a zero byte", "01 00 00 00 11 06 00 00 00 10 01 04 61 62 00 63",
          [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty (1, "x"), "ab"); } },
        { "bool is the first byte, nonzero", "01 00 00 00 10 02 00 00 02",
          [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty (1, true), false); } },
        { "bool of 7 is true", "01 00 00 00 10 01 00 07", [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty (1, false), true); } },
        { "bool without a byte gives the default", "01 00 00 00 10 00 00", [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty (1, true), true); } },
        { "int at its own width", "01 00 00 00 10 04 01 fe ff ff ff", [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty (1, 0), -2); } },
        { "u16 at its own width", "01 00 00 00 10 02 02 34 12", [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty<std::uint16_t> (1, 0), 0x1234); } },
        { "int16 ff ff is -1, at 4 bytes a wrong size", "01 00 00 00 10 02 01 ff ff | 02 00 00 00 10 04 01 00 00 00 00",
          [] (const tarn::Reader& r)
          {
              EXPECT_EQ (r.getProperty<std::int16_t> (1, 0), -1);
              // The stored value is 0 and would fit an int16, but the width of 4 bytes decides,
              // not the value.
              EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { (void) r.getProperty<std::int16_t> (2, 0); }), "wrong property size");
          } },
        { "enumeration at its own width", "01 00 00 00 10 01 04 02", [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty (1, Motion::forward), Motion::pingPong); } },
        { "double at its own width", "01 00 00 00 11 08 00 00 00 03 00 00 00 00 00 00 f8 3f", [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty (1, 0.0), 1.5); } },
        { "a bool array reads nonzero bytes as true", "01 00 00 00 11 03 00 00 00 13 00 05 01",
          [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty (1, std::array<bool, 3> {}), (std::array<bool, 3> { false, true, true })); } },
        { "integer width 3 gives the default", "01 00 00 00 10 03 01 01 02 03", [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty (1, 9), 9); } },
        { "integer width 0 gives the default", "01 00 00 00 10 00 02", [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty<std::uint8_t> (1, 9), 9); } },
        { "u8 of 2 bytes is a wrong size", "01 00 00 00 10 02 02 01 00",
          [] (const tarn::Reader& r) { EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { (void) r.getProperty<std::uint8_t> (1, 0); }), "wrong property size"); } },
        { "int of 8 bytes is a wrong size", "01 00 00 00 10 08 01 01 00 00 00 00 00 00 00",
          [] (const tarn::Reader& r) { EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { (void) r.getProperty (1, 0); }), "wrong property size"); } },
        { "double of 4 bytes is a wrong size", "01 00 00 00 11 04 00 00 00 03 00 00 80 3f",
          [] (const tarn::Reader& r) { EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { (void) r.getProperty (1, 0.0); }), "wrong property size"); } },
        { "range of 6 bytes is a wrong size", "01 00 00 00 11 06 00 00 00 80 01 00 00 02 00 00",
          [] (const tarn::Reader& r) { EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { (void) r.getProperty (1, juce::Range<int>()); }), "wrong property size"); } },
        { "u8 pair read from an int pair takes the first two bytes", "01 00 00 00 11 08 00 00 00 11 05 06 00 00 07 00 00 00",
          [] (const tarn::Reader& r) { EXPECT_EQ (r.getProperty (1, std::pair<std::uint8_t, std::uint8_t> {}), (std::pair<std::uint8_t, std::uint8_t> { 5, 6 })); } },
    };

    // Two kinds of bad width behave differently: an integer stored in 0 or 3 bytes gives the
    // default, while 8 bytes read as an int raise "wrong property size".
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OpenStream open (streamWithRootPayload (hex (c.element)));
        c.check (open.reader);
    }
}

TEST (TarnReader, objectLookupsTellObjectsFromOtherElements)
{
    const auto stream = writeStream ([] (auto& w)
    {
        w.addProperty (P1, 1);
        w.addObject (A).addProperty (P2, 2);
        // Writing through a path creates what is missing on the way, here B. It has to land in the
        // A written just before, since {A, P2} and {A, B, P3} are both read back through A below.
        w.addProperty ({ A, B, P3 }, 3);
    });

    OpenStream open (stream);
    const auto& r = open.reader;

    // The has-queries answer false both for a missing element and for one of the other kind, and
    // do not raise. getObject tells these apart with separate error types, and an empty id is a
    // third error.
    EXPECT_FALSE (r.hasObject (P1));
    EXPECT_TRUE (r.hasProperty (P1));
    EXPECT_TRUE (r.hasObject (A));
    EXPECT_FALSE (r.hasProperty (A));
    EXPECT_FALSE (r.hasObject (99));
    EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { r.getObject (P1); }), "element type error");
    EXPECT_EQ (messageOf<tarn::SerializationElementNotFoundError> ([&] { r.getObject (99); }), "element not found");
    EXPECT_EQ (messageOf<tarn::SerializationElementIdError> ([&] { r.getObject (tarn::ElementId()); }), "wrong element id");
    EXPECT_EQ (messageOf<tarn::SerializationElementIdError> ([&] { (void) r.getProperty (tarn::ElementId(), 0); }), "wrong element id");

    // Paths descend through objects; a missing object on the way is an error.
    EXPECT_EQ (r.getProperty ({ A, P2 }, 0), 2);
    EXPECT_EQ (r.getProperty ({ A, B, P3 }, 0), 3);
    EXPECT_EQ (r.getObject ({ A, B }).getProperty (P3, 0), 3);
    EXPECT_TRUE (r.hasObject ({ A, B }));
    EXPECT_EQ (messageOf<tarn::SerializationElementNotFoundError> ([&] { (void) r.getProperty ({ 99, P3 }, 0); }), "element not found");

    // The descriptor exposes the stored form: the int 2 takes one byte, so it is a small property
    // with tag 1 and a payload of 1. For a missing id it comes back with found false instead of
    // raising.
    const auto item = r.getItemDescriptor ({ A, P2 });
    EXPECT_TRUE (item.found);
    EXPECT_EQ (item.header.type, detail::ElementType::smallProperty);
    EXPECT_EQ (item.getTag(), 1);
    EXPECT_EQ (item.getPayloadSize(), 1u);
    EXPECT_FALSE (r.getItemDescriptor (99).found);
}

TEST (TarnReader, rawByteBlocksAreSteppedOverAndUnknownTypesRaise)
{
    // A raw byte block (type 48, three bytes) before a property.
    OpenStream reserved (streamWithRootPayload (hex ("09 00 00 00 30 03 00 00 00 00 00 00 00 aa bb cc | 01 00 00 00 10 01 02 05")));
    // The scan must step over 13 bytes of header and 3 of data to reach id 1. The block itself is
    // neither a property nor an object, and its descriptor still finds it.
    EXPECT_EQ (reserved.reader.getProperty<std::uint8_t> (1, 0), 5);
    EXPECT_FALSE (reserved.reader.hasProperty (9));
    EXPECT_FALSE (reserved.reader.hasObject (9));
    EXPECT_EQ (reserved.reader.getItemDescriptor (9).header.type, detail::ElementType::byteBlock);

    // An unknown element type byte met on the way makes the element unreadable.
    OpenStream unknown (streamWithRootPayload (hex ("09 00 00 00 07 03 00 00 00 | 01 00 00 00 10 01 02 05")));
    // The type byte tells how wide the size field is, one, four or eight bytes, so an element of
    // unknown type cannot be stepped over and id 1 behind it stays out of reach. The stream still
    // opens; the error comes with the lookup.
    EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { (void) unknown.reader.getProperty (1, 0); }), "element type error");
}

TEST (TarnReader, theFirstOfTwoEqualIdsWins)
{
    OpenStream open (streamWithRootPayload (hex ("01 00 00 00 10 01 02 05 | 01 00 00 00 10 01 02 06")));
    // A later property with the same id does not override the earlier one, so appending a
    // duplicate is no way to change a value.
    EXPECT_EQ (open.reader.getProperty<std::uint8_t> (1, 0), 5);
}

TEST (TarnReader, dictionaryEntriesFindFieldsByIdWithDefaults)
{
    constexpr std::uint32_t pattern = 0x873d0129, volume = 0x2ee0698f, density = 0x72b9059b, lock = 0xc1c42804;

    const auto stream = writeStream ([] (auto& w)
    {
        w.addDictionary (pattern, [] (std::size_t i, detail::FieldWriter& fields)
        {
            fields.addField (volume, (std::uint8_t) (10 + i));

            if (i != 1)
                fields.addField (density, (std::uint8_t) 3); // entry 1 lacks it

            if (i == 2)
                fields.addField (0x12345678, juce::String ("unknown")); // ignored by the reader
        }, 3, 4);
        w.addProperty (P1, 1);
    });

    OpenStream open (stream);
    std::vector<std::tuple<std::size_t, int, int, bool>> entries;

    open.reader.getDictionary (pattern, [&] (std::size_t index, const detail::FieldGetter& fields)
    {
        std::uint8_t v = 0, d = 0;
        bool l = true;
        // getField returns whether the field was stored, and the default lands in the variable
        // when it was not. l starts as true and no entry has the lock field, so the false
        // collected below can only come from the default.
        EXPECT_TRUE (fields.getField (volume, v, 80));
        fields (density, d, 1);
        EXPECT_FALSE (fields.getField (lock, l, false));
        entries.emplace_back (index, v, d, l);
    });

    using E = std::tuple<std::size_t, int, int, bool>;
    // Entry 1 was written without density, hence its 1 where the others have 3. The unknown field
    // in entry 2 leaves no trace.
    EXPECT_EQ (entries, (std::vector<E> { E { 0, 10, 3, false }, E { 1, 11, 1, false }, E { 2, 12, 3, false } }));

    // Unlike a missing property, a missing dictionary raises, so callers have to handle its
    // absence themselves.
    EXPECT_EQ (messageOf<tarn::SerializationElementNotFoundError> ([&] { open.reader.getDictionary (99, [] (const detail::FieldGetter&) {}); }),
               "element not found");
    EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { open.reader.getDictionary (P1, [] (const detail::FieldGetter&) {}); }),
               "element type error");

    // A field is read at its member's width only.
    open.reader.getDictionary (pattern, [] (const detail::FieldGetter& fields)
    {
        std::uint16_t wide = 0;
        // Fields are stricter than properties: a one-byte property can be read as a 16-bit
        // integer, but this one-byte field cannot.
        EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { fields.getField (volume, wide, 0); }), "wrong property size");
        EXPECT_EQ (messageOf<tarn::SerializationElementIdError> ([&] { (void) fields.findField (tarn::ElementId()); }), "wrong element id");
    });
}

TEST (TarnReader, entriesWithManyFieldsAreSearchedInSortedOrder)
{
    // Ten fields written in descending id order, plus a duplicate of id 5 that must lose.
    const auto stream = writeStream ([] (auto& w)
    {
        w.addDictionary (A, [] (detail::FieldWriter& fields)
        {
            // The id is unsigned, so the loop has to stop at 1; a condition that let 0 through
            // would wrap and never end.
            for (std::uint32_t id = 10; id >= 1; --id)
                fields.addField (id, (std::uint8_t) (id * 2));

            fields.addField (5, (std::uint8_t) 99);
        }, 1);
    });

    OpenStream open (stream);
    open.reader.getDictionary (A, [] (const detail::FieldGetter& fields)
    {
        // The count includes the duplicate. Id 5 must still give 10, the value stored first, so
        // any reordering done for the search has to keep equal ids in stored order.
        EXPECT_EQ (fields.getNumFields(), 11u);

        for (std::uint32_t id = 1; id <= 10; ++id)
            EXPECT_EQ (fields.getProperty<std::uint8_t> (id, 0), id * 2) << id;

        // Id 11 lies above all stored ids, so the search runs off the end and must fall back to
        // the default.
        EXPECT_EQ (fields.getProperty<std::uint8_t> (11, 7), 7);
    });
}

TEST (TarnReader, structuredDataIsReadRowByRow)
{
    const auto stream = writeStream ([] (auto& w)
    {
        w.addStructuredData (A, [] (std::size_t i) { return std::tuple<std::uint8_t, std::int32_t, juce::String> { (std::uint8_t) i, -(int) i, juce::String (i) }; }, 3);
        w.addStructuredData (B, [] (std::tuple<bool>&) { return std::pair { false, false }; });
        w.addProperty (P1, 1);
    });

    OpenStream open (stream);
    std::vector<std::tuple<std::size_t, int, int, juce::String>> rows;
    // Rows are stored without ids or tags, so the tuple asked for must list the same types in the
    // same order as the one written; nothing in the data would name a mismatch.
    open.reader.getStructuredData (A, [&] (std::size_t index, const std::tuple<std::uint8_t, std::int32_t, juce::String>& row)
    {
        rows.emplace_back (index, std::get<0> (row), std::get<1> (row), std::get<2> (row));
    });

    using R = std::tuple<std::size_t, int, int, juce::String>;
    EXPECT_EQ (rows, (std::vector<R> { R { 0, 0, 0, "0" }, R { 1, 1, -1, "1" }, R { 2, 2, -2, "2" } }));

    int emptyRows = 0;
    // The element was written with no rows. It is found and calls the function zero times, whereas
    // the absent id 99 raises below.
    open.reader.getStructuredData (B, [&] (const std::tuple<bool>&) { ++emptyRows; });
    EXPECT_EQ (emptyRows, 0);

    EXPECT_THROW (open.reader.getStructuredData (99, [] (const std::tuple<bool>&) {}), tarn::SerializationElementNotFoundError);
    EXPECT_THROW (open.reader.getStructuredData (P1, [] (const std::tuple<bool>&) {}), tarn::SerializationElementTypeError);
}

TEST (TarnReader, aNestedStreamInAByteBlockOpensAsItsOwnReader)
{
    const auto inner = writeStream ([] (auto& w) { w.addObject (0xb3075f6b).addProperty (0xec6ee012, Motion::backwards); });

    const auto outer = writeStream ([&] (auto& w)
    {
        w.addDictionary (0x3364c60e, [&] (detail::FieldWriter& fields)
        {
            fields.addField (0x797f689a, (std::uint8_t) 4);
            // The inner stream is stored whole, with its own root header, which is what lets a
            // second reader open it from the block alone.
            fields.addField (0x7e81f74d, juce::MemoryBlock (inner.data(), inner.size()));
        }, 1);
    });

    OpenStream open (outer);
    open.reader.getDictionary (0x3364c60e, [] (const detail::FieldGetter& fields)
    {
        juce::MemoryBlock block;
        ASSERT_TRUE (fields.getField (0x7e81f74d, block, {}));
        // Passing false makes the stream use the block's memory without copying it, so the block
        // has to outlive the stream and the reader. The order of declaration ensures that.
        juce::MemoryInputStream in (block, false);
        tarn::Reader nested (in);
        EXPECT_EQ (nested.getProperty ({ 0xb3075f6b, 0xec6ee012 }, Motion::forward), Motion::backwards);
    });
}

TEST (TarnReader, readersOverTheSameStreamCanBeInterleaved)
{
    const auto stream = writeStream ([] (auto& w)
    {
        w.addObject (A).addProperty (P1, 1);
        w.addObject (B).addProperty (P1, 2);
    });

    OpenStream open (stream);
    const auto a = open.reader.getObject (A);
    const auto b = open.reader.getObject (B);
    // Both child readers come from one stream and are used in the opposite order to their
    // creation, so neither may rely on where the other left the stream.
    EXPECT_EQ (b.getProperty (P1, 0), 2);
    EXPECT_EQ (a.getProperty (P1, 0), 1);

    // A reader over a backend owned elsewhere.
    open.in.setPosition (0);
    tarn::Reader::Backend backend (open.in);
    // The reader uses the backend without owning it, so the backend is declared first and
    // destroyed last.
    tarn::Reader borrowed (backend);
    EXPECT_EQ (borrowed.getProperty ({ B, P1 }, 0), 2);
}

namespace
{
/** A stream that does not know its length and hands out few bytes per read, like a pipe. */
class TrickleStream final : public juce::InputStream
{
public:
    explicit TrickleStream (Bytes b) : bytes (std::move (b)) {}

    // A total length of -1 is JUCE's way to say that the length is unknown.
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override           { return position >= bytes.size(); }
    juce::int64 getPosition() override    { return (juce::int64) position; }
    // Seeking is refused, so a reader has to take the bytes strictly in order.
    bool setPosition (juce::int64) override { return false; }

    int read (void* dest, int maxBytes) override
    {
        // Gives the least of what was asked for, what is left and 7. A request for 18 bytes
        // therefore needs three reads, of 7, 7 and 4, and a caller that takes one short read for
        // the end would fail. At the end n is 0.
        const auto n = std::min<std::size_t> ({ (std::size_t) maxBytes, bytes.size() - position, 7 });
        std::memcpy (dest, bytes.data() + position, n);
        position += n;
        return (int) n;
    }

private:
    Bytes bytes;
    // Never passes bytes.size(), because read() advances by no more than what is left; the
    // subtraction there therefore cannot wrap.
    std::size_t position = 0;
};
} // namespace

TEST (TarnReader, aStreamThatIsNotInMemoryIsReadLikeOne)
{
    const auto stream = richStream (5);

    TrickleStream trickle (stream);
    const tarn::Reader fromStream (trickle);
    OpenStream fromMemory (stream);

    EXPECT_EQ (fromStream.getProperty (tarn::idOf ("plugin"), ""), "Ostrel 4");
    EXPECT_EQ (fromStream.getProperty ({ 0xb3075f6b, 0xec6ee012 }, std::uint8_t { 0 }), 4);

    int notes = 0;
    fromStream.getObject ({ 0xb3075f6b, 0x83815eca }).getDictionary (0x873d0129, [&] (const detail::FieldGetter& f)
    {
        // EXPECT_EQ evaluates its arguments once, so notes goes up by one per entry and the
        // expected values run from 60 to 64 in stored order.
        EXPECT_EQ (f.getProperty (0xbd324ab1, std::uint8_t { 0 }), 60 + notes++);
    });
    // Needed because the checks inside the function would all pass if it were never called.
    EXPECT_EQ (notes, 5);

    // A stream cut inside the root payload never opens, known length or not.
    Bytes cut (stream.begin(), stream.end() - 3);
    // With no length to compare against, the missing three bytes can be noticed only when the data
    // runs out. The error is expected from the constructor, so such a stream has to be taken in up
    // to the end of the root payload before any lookup.
    TrickleStream truncated (cut);
    EXPECT_EQ (messageOf<tarn::SerializationFormatError> ([&] { tarn::Reader r (truncated); }), "wrong format structure");
}

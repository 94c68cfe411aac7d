/*
 * Feeds the reader streams whose sizes, lengths or bytes are wrong and checks which error comes
 * out, or which value where a short payload is still readable. The table tests wrap a damaged
 * payload in a root that opens normally, then run one read that has to meet the damage;
 * expectFormatError does both and compares the message. Other tests cut a valid stream at every
 * length, or change it one byte at a time and send it through the walks in tarnwalk, where the
 * check is that nothing escapes them.
 */
#include "TarnTestSupport.h"

#include "../../fuzz/TarnReaderWalk.h"

#include <bitset>

using namespace tarntest;
namespace detail = tarn::SerializationV2Detail;

// The reader is fed untrusted bytes (host chunks, presets, packs). Every size it reads is
// checked against its parent's remaining payload and the stream; what does not fit is
// "wrong format structure", never a read past the end or a huge allocation.

namespace
{
using Check = std::function<void (const tarn::Reader&)>;

// One damaged payload with the read that must run into it. The read matters: elements inside the
// root are examined when something is looked up, so the same bytes would open without complaint if
// nothing were read.
struct DamagedCase
{
    const char* what;
    std::string rootPayload;
    Check operation;
};

void expectFormatError (const DamagedCase& c)
{
    SCOPED_TRACE (c.what);
    // Opened outside messageOf on purpose of the check below: the root has to open, and the error
    // has to come from the operation.
    OpenStream open (streamWithRootPayload (hex (c.rootPayload)));
    EXPECT_EQ (messageOf<tarn::SerializationFormatError> ([&] { c.operation (open.reader); }), "wrong format structure");
}

// Asks for id 1. In the rows whose broken element has id 5, the error therefore arises while the
// scan tries to step over that element, not while it reads the value asked for.
const Check readU8 = [] (const tarn::Reader& r) { (void) r.getProperty<std::uint8_t> (0x01, 0); };
const Check readString = [] (const tarn::Reader& r) { (void) r.getProperty (0x01, ""); };
const Check readBlock = [] (const tarn::Reader& r) { (void) r.getProperty (0x01, juce::MemoryBlock()); };
const Check openChild = [] (const tarn::Reader& r) { (void) r.getObject (0xa1).getProperty<std::uint8_t> (0x01, 0); };
// Reads field 1 as a byte and field 2 as a string, so one operation reaches both the rows with a
// bad field 1 and the row with a bad string in field 2.
const Check readDictionary = [] (const tarn::Reader& r)
{
    r.getDictionary (0xd1, [] (const detail::FieldGetter& fields)
    {
        (void) fields.getProperty<std::uint8_t> (0x01, 0);
        (void) fields.getProperty (0x02, juce::String());
    });
};
} // namespace

TEST (TarnReaderHardening, sizesThatDoNotFitTheirParentAreRefused)
{
    // Sizes exclude the header. In the sibling row the object claims 8 bytes: 7 are the property's
    // header and 1 is its payload, yet the property claims 5. The sibling's bytes would cover the
    // other 4, so checking against the stream's end alone would accept it. In the entry rows the
    // dictionary's size counts the 8-byte entry size too: 0x12 is 18, which is 8 plus an entry of
    // 10.
    const DamagedCase cases[] = {
        { "child object larger than the root",
          "a1 00 00 00 00 ff ff 00 00 00 00 00 00 00", openChild },
        { "child object of size 2^64 - 1",
          "a1 00 00 00 00 ff ff ff ff ff ff ff ff 00", openChild },
        { "element header cut by the end of the payload",
          "05 00 00", readU8 },
        { "type header cut by the end of the payload",
          "05 00 00 00 11 05 00", readU8 },
        { "property larger than the root",
          "05 00 00 00 11 ff ff ff ff 10 | 01 00 00 00 10 01 02 05", readU8 },
        { "byte block claiming 2 GiB",
          "01 00 00 00 11 ff ff ff 7f 81 00", readBlock },
        { "property larger than its own object, with bytes of a sibling after it",
          "a1 00 00 00 00 08 00 00 00 00 00 00 00 00 | 01 00 00 00 10 05 02 07 | 02 00 00 00 10 01 02 05 05 05 05", openChild },
        { "sized length longer than the string's payload",
          "01 00 00 00 11 03 00 00 00 10 01 09 61", readString },
        { "sized length with width byte 3",
          "01 00 00 00 11 05 00 00 00 10 03 01 00 00 61", readString },
        { "sized length cut by the payload",
          "01 00 00 00 11 02 00 00 00 10 04 01", readString },
        { "string property without any payload",
          "01 00 00 00 11 00 00 00 00 10", readString },
        { "dictionary entry larger than the dictionary",
          "d1 00 00 00 18 08 00 00 00 00 00 00 00 | ff 00 00 00 00 00 00 00", readDictionary },
        { "dictionary entry of size 2^64 - 1",
          "d1 00 00 00 18 08 00 00 00 00 00 00 00 | ff ff ff ff ff ff ff ff", readDictionary },
        { "dictionary with bytes too few for an entry size",
          "d1 00 00 00 18 03 00 00 00 00 00 00 00 | 01 02 03", readDictionary },
        { "field larger than its entry",
          "d1 00 00 00 18 12 00 00 00 00 00 00 00 | 0a 00 00 00 00 00 00 00 | 01 00 00 00 ff ff ff ff 02 05", readDictionary },
        { "field header cut by the end of the entry",
          "d1 00 00 00 18 0d 00 00 00 00 00 00 00 | 05 00 00 00 00 00 00 00 | 01 00 00 00 01", readDictionary },
        { "string field whose sized length runs past the field",
          "d1 00 00 00 18 13 00 00 00 00 00 00 00 | 0b 00 00 00 00 00 00 00 | 02 00 00 00 02 00 00 00 10 01 08", readDictionary },
    };

    for (const auto& c : cases)
        expectFormatError (c);
}

TEST (TarnReaderHardening, structuredRowsThatDoNotFitAreRefused)
{
    // Rows carry no headers of their own, so the tuple type decides how many bytes are taken. In
    // the first case 6 bytes give one 32-bit row and leave 2, too few for a second. In the second,
    // 07 is the byte member, 01 05 announces a string of 5 bytes, and only one byte is left.
    const DamagedCase cases[] = {
        { "32-bit field cut by the payload end",
          "51 00 00 00 20 06 00 00 00 00 00 00 00 | 01 00 00 00 | 02 00",
          [] (const tarn::Reader& r) { r.getStructuredData (0x51, [] (const std::tuple<std::uint32_t>&) {}); } },
        { "row string longer than the payload",
          "51 00 00 00 20 04 00 00 00 00 00 00 00 | 07 01 05 61",
          [] (const tarn::Reader& r) { r.getStructuredData (0x51, [] (const std::tuple<std::uint8_t, juce::String>&) {}); } },
        { "structured data larger than the root",
          "51 00 00 00 20 00 01 00 00 00 00 00 00 | 07",
          [] (const tarn::Reader& r) { r.getStructuredData (0x51, [] (const std::tuple<std::uint8_t>&) {}); } },
    };

    for (const auto& c : cases)
        expectFormatError (c);
}

TEST (TarnReaderHardening, aRootThatClaimsMoreThanTheStreamHoldsIsRefused)
{
    // Valid checksum over a size of 2^64 - 1, and no payload at all.
    Bytes huge { 'k', 's', 's', 't', 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff };
    // The header must pass its checksum, or the refusal would say nothing about the size.
    huge.push_back (detail::Hash::headerChecksum (0, 0, ~std::uint64_t {}));
    EXPECT_THROW (OpenStream open (huge), tarn::SerializationFormatError);

    // Every truncation of a valid stream is refused when it is opened.
    const auto stream = richStream();

    // Covers the empty stream, cuts inside the 18-byte root header and cuts inside the payload.
    for (std::size_t length = 0; length < stream.size(); ++length)
        EXPECT_THROW (OpenStream open (Bytes (stream.begin(), stream.begin() + (std::ptrdiff_t) length)), tarn::SerializationFormatError)
            << length;

    // Bytes after the root's payload are never read.
    auto withTrailer = stream;
    withTrailer.insert (withTrailer.end(), { 0xde, 0xad });
    EXPECT_TRUE (tarnwalk::walkStream (withTrailer.data(), withTrailer.size()));
}

TEST (TarnReaderHardening, shortFixedWidthPayloadsAreReadWithinTheirBounds)
{
    // A fixed array shorter than asked for fills what it holds and keeps the rest of the
    // default; a pair shorter than its members is a wrong size; a one-byte bit set gives
    // its low bits.
    OpenStream open (streamWithRootPayload (hex ("01 00 00 00 11 02 00 00 00 13 05 06 "
                                                 "| 02 00 00 00 11 01 00 00 00 11 05 "
                                                 "| 03 00 00 00 11 01 00 00 00 14 81")));
    using Tags = std::array<std::uint8_t, 3>;
    EXPECT_EQ (open.reader.getProperty (1, Tags { 1, 2, 3 }), (Tags { 5, 6, 3 }));
    EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { (void) open.reader.getProperty (2, std::pair<std::uint8_t, std::uint8_t> {}); }),
               "wrong property size");
    // 0x81 sets bits 0 and 7; bits 8 to 12 have no stored byte and stay clear.
    EXPECT_EQ (open.reader.getProperty (3, std::bitset<13>()), std::bitset<13> (0x81));
}

TEST (TarnReaderHardening, malformedUtf8IsReplacedNotOverrun)
{
    struct Case
    {
        std::string bytes;
        juce::String expected;
    };

    const juce::String replacement = juce::String::charToString ((juce::juce_wchar) 0xfffd);
    // Each byte that cannot be decoded gives its own replacement character, not one for the whole
    // sequence: e2 82 gives two and f4 90 80 80 gives four. The last row is a valid sequence of
    // three bytes and gives one character.
    const Case cases[] = {
        { "61 e2 82", "a" + replacement + replacement }, // sequence cut by the end
        { "80 61", replacement + "a" },                  // lone continuation byte
        { "c0 af", replacement + replacement },          // overlong form
        { "ed a0 80", replacement + replacement + replacement }, // surrogate
        { "f4 90 80 80", replacement + replacement + replacement + replacement }, // above U+10FFFF
        { "e2 99 ab", juce::String::charToString ((juce::juce_wchar) 0x266b) },
    };

    for (const auto& c : cases)
    {
        const auto text = hex (c.bytes);
        EXPECT_EQ (detail::TypeAdapters::decodeUtf8 (reinterpret_cast<const char*> (text.data()), text.size()), c.expected) << c.bytes;
    }
}

TEST (TarnReaderHardening, anySingleDamagedByteIsReadOrRefusedCleanly)
{
    // Walks every element of the stream as every kind, after damaging each byte in
    // turn; only the library's own errors may come out (the walk swallows them).
    const auto original = richStream (2);

    for (std::size_t i = 0; i < original.size(); ++i)
    {
        for (int variant = 0; variant < 5; ++variant)
        {
            auto damaged = original;
            const std::uint8_t b = damaged[i];
            // Adding 0x10 wraps at 256, so 0xf8 becomes 0x08. Small changes matter most in type
            // bytes: 0x10 with its lowest bit flipped is 0x11, and the one-byte size is then read
            // as a four-byte one.
            damaged[i] = variant == 0 ? 0x00 : variant == 1 ? 0xff : variant == 2 ? (std::uint8_t) (b ^ 0x01)
                       : variant == 3 ? (std::uint8_t) (b ^ 0x80) : (std::uint8_t) (b + 0x10);

            // The result is ignored because a damaged stream may be readable or not; an exception
            // that leaves either call fails the test.
            tarnwalk::walkStream (damaged.data(), damaged.size());
            tarnwalk::updateStream (damaged.data(), damaged.size());
        }
    }

    // Shows that the undamaged stream is accepted, so the loop did not start from one that is
    // refused outright.
    EXPECT_TRUE (tarnwalk::walkStream (original.data(), original.size()));
}

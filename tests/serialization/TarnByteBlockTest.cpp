/*
 * Pins how byte blocks are stored, read, refused and updated. The tests write through writeStream
 * and compare the root's payload with bytes spelled out in hex, or build damaged payloads by hand
 * and expect a certain exception from the reader. messageOf turns the outcome of a call into a
 * text, so that the type and the message of a fault are checked together. The bars in the hex
 * texts only group the fields for the eye.
 */
#include "TarnTestSupport.h"

using namespace tarntest;
namespace detail = tarn::SerializationV2Detail;

// The two byte-block forms: the raw byte block (element type 48: u64 count, bytes, no
// tag), which holds opaque data such as a hosted instrument's state, and the byte-block
// property (tag 129: sized length, then the bytes), which holds nested streams.

namespace
{
juce::MemoryBlock blockOf (const Bytes& bytes) { return juce::MemoryBlock (bytes.data(), bytes.size()); }

Bytes repeated (std::size_t n)
{
    Bytes bytes (n);

    // The values wrap after 255, so byte 256 is 0 again; the rising pattern would reveal a shifted
    // or cut block.
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = (std::uint8_t) i;

    return bytes;
}
} // namespace

TEST (TarnByteBlock, bothFormsAreWrittenByteExact)
{
    struct Case
    {
        const char* what;
        std::function<void (tarn::Writer<>&)> write;
        std::string expectedPayload; // the root's payload
    };

    // Lengths count what follows them. The child's 0e is 14: id 4, type 1, count 8 and one byte.
    // The property's 05 is the sized length 01 03 plus three bytes, without the tag. In the
    // dictionary 0d is 13: field id 4, size 4, tag 1 and payload 4; the outer 15 is 21, those 13
    // and the entry's own 8-byte length.
    const Case cases[] = {
        { "raw block of three bytes", [] (auto& w) { w.addByteBlock (5, "\xaa\xbb\xcc", 3); },
          "05 00 00 00 | 30 | 03 00 00 00 00 00 00 00 | aa bb cc" },
        { "empty raw block",          [] (auto& w) { w.addByteBlock (5, juce::MemoryBlock()); },
          "05 00 00 00 | 30 | 00 00 00 00 00 00 00 00" },
        { "raw block inside a child", [] (auto& w) { w.addByteBlock ({ 0xa1, 5 }, juce::MemoryBlock ("\x07", 1)); },
          "a1 00 00 00 | 00 | 0e 00 00 00 00 00 00 00 | 2a | 05 00 00 00 30 01 00 00 00 00 00 00 00 07" },
        { "empty block property",     [] (auto& w) { w.addProperty (1, juce::MemoryBlock()); },
          "01 00 00 00 | 11 | 02 00 00 00 | 81 | 01 00" },
        { "block property as a vector", [] (auto& w) { w.addProperty (1, std::vector<std::uint8_t> { 9, 8, 7 }); },
          "01 00 00 00 | 11 | 05 00 00 00 | 81 | 01 03 | 09 08 07" },
        { "block field of a dictionary entry", [] (auto& w)
          {
              w.addDictionary (0xd1, [] (detail::FieldWriter& f) { f.addField (0x7e81f74d, juce::MemoryBlock ("\xaa\xbb", 2)); }, 1);
          },
          "d1 00 00 00 | 18 | 15 00 00 00 00 00 00 00 | 0d 00 00 00 00 00 00 00 | 4d f7 81 7e | 04 00 00 00 | 81 | 01 02 aa bb" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (rootPayload (writeStream (c.write)), hex (c.expectedPayload)) << c.what;

    // Lengths from 256 on take a wider length field: 2 bytes below 65,536, else 4.
    const auto long300 = rootPayload (writeStream ([] (auto& w) { w.addProperty (1, blockOf (repeated (300))); }));
    // Ten bytes for id, type, size and tag, then the width byte 02 with its two length bytes, then
    // the data. The size field reads 0x012f = 303 and the block length 0x012c = 300.
    ASSERT_EQ (long300.size(), 10u + 3u + 300u);
    // The fourteenth byte is already the first of the data, which is 0.
    EXPECT_EQ (Bytes (long300.begin(), long300.begin() + 14), hex ("01 00 00 00 11 2f 01 00 00 81 02 2c 01 00"));

    const auto long70000 = rootPayload (writeStream ([] (auto& w) { w.addProperty (1, blockOf (repeated (70000))); }));
    ASSERT_EQ (long70000.size(), 10u + 5u + 70000u);
    // Width 04 makes the sized length five bytes, so the size field is 0x11175 = 70005 for a block
    // of 0x11170 = 70000.
    EXPECT_EQ (Bytes (long70000.begin(), long70000.begin() + 15), hex ("01 00 00 00 11 75 11 01 00 81 04 70 11 01 00"));
}

TEST (TarnByteBlock, bothFormsReadBackAndRefuseOtherElements)
{
    const auto state = repeated (1000);
    // A complete stream with its own header, stored below as the content of a block property; it
    // must come back byte for byte.
    const auto nested = writeStream ([] (auto& w) { w.addProperty (0x76d28a1a, (std::uint8_t) 2); });

    OpenStream open (writeStream ([&] (auto& w)
    {
        w.addByteBlock (0x783132f6, blockOf (state));
        // The path puts an empty block with id 0x02 inside the child object 0xa1, so an empty
        // result must be told apart from a missing element.
        w.addByteBlock ({ 0xa1, 0x02 }, juce::MemoryBlock());
        w.addProperty (0x03, blockOf (nested));
        w.addProperty (0x04, (std::uint8_t) 9);
    }));
    const auto& r = open.reader;

    EXPECT_EQ (bytesOf (r.getByteBlock (0x783132f6)), state);
    EXPECT_EQ (r.getByteBlock ({ 0xa1, 0x02 }).getSize(), 0u);
    EXPECT_EQ (bytesOf (r.getProperty (0x03, juce::MemoryBlock())), nested);
    // The type of the fallback picks the type of the result; the stored bytes are the same for
    // both.
    EXPECT_EQ (r.getProperty (0x03, std::vector<std::uint8_t> {}), nested);

    // Readers looking for other ids step over the raw block; it is not a property.
    EXPECT_EQ (r.getProperty<std::uint8_t> (0x04, 0), 9);
    EXPECT_FALSE (r.hasProperty (0x783132f6));
    // The id exists, but only as a raw block, so the property lookup gives back the caller's
    // fallback instead of the stored state.
    EXPECT_EQ (r.getProperty (0x783132f6, juce::MemoryBlock ("\x01", 1)), juce::MemoryBlock ("\x01", 1));

    EXPECT_EQ (messageOf<tarn::SerializationElementNotFoundError> ([&] { (void) r.getByteBlock (0x99); }), "element not found");
    // 0x03 is a block property, and 0xa1 in the next check is an object. An element that exists in
    // another form is a type error, and only an unknown id counts as not found.
    EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { (void) r.getByteBlock (0x03); }), "element type error");
    EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { (void) r.getByteBlock (0xa1); }), "element type error");
    EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { (void) r.getObject (0x783132f6); }), "element type error");
}

TEST (TarnByteBlock, sizesThatDoNotFitAreRefused)
{
    struct Case
    {
        const char* what;
        std::string rootPayload;
        std::function<void (const tarn::Reader&)> operation;
    };

    // Each reader takes the path that meets the damaged length: the raw block itself, a later
    // element behind it, a property, or a field of a dictionary entry.
    const auto readRaw = [] (const tarn::Reader& r) { (void) r.getByteBlock (0x05); };
    const auto readLater = [] (const tarn::Reader& r) { (void) r.getProperty<std::uint8_t> (0x01, 0); };
    const auto readProperty = [] (const tarn::Reader& r) { (void) r.getProperty (0x01, juce::MemoryBlock()); };
    const auto readField = [] (const tarn::Reader& r)
    {
        r.getDictionary (0xd1, [] (const detail::FieldGetter& f) { (void) f.getProperty (0x02, juce::MemoryBlock()); });
    };

    // Each length claims more than is there. A count of 2^64 - 1 would wrap round if it were
    // simply added to a position, so it has to be compared with the bytes left. The hidden element
    // is 8 bytes long while the raw count says 9, so merely stepping over the block must already
    // fail. In the dictionary case the entry and field sizes are right, and only the inner length
    // of 5 exceeds the single byte that follows.
    const Case cases[] = {
        { "raw count larger than the root", "05 00 00 00 30 04 00 00 00 00 00 00 00 aa bb cc", readRaw },
        { "raw count of 2^64 - 1",          "05 00 00 00 30 ff ff ff ff ff ff ff ff aa", readRaw },
        { "raw count that hides the next element", "05 00 00 00 30 09 00 00 00 00 00 00 00 | 01 00 00 00 10 01 02 05", readLater },
        { "raw header cut by the payload",  "05 00 00 00 30 01 00 00", readRaw },
        { "block length past its payload",  "01 00 00 00 11 04 00 00 00 81 01 03 aa bb", readProperty },
        { "block length of 2^64 - 1",       "01 00 00 00 11 0a 00 00 00 81 08 ff ff ff ff ff ff ff ff aa", readProperty },
        { "block width byte 3",             "01 00 00 00 11 05 00 00 00 81 03 01 00 00 aa", readProperty },
        { "block length field cut",         "01 00 00 00 11 02 00 00 00 81 04 01", readProperty },
        { "block without any payload",      "01 00 00 00 11 00 00 00 00 81", readProperty },
        { "block field length past the field",
          "d1 00 00 00 18 14 00 00 00 00 00 00 00 | 0c 00 00 00 00 00 00 00 | 02 00 00 00 03 00 00 00 81 01 05 aa", readField },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Opening happens outside messageOf, so the stream must open without a fault; the
        // exception has to come from the operation that meets the bad length.
        OpenStream open (streamWithRootPayload (hex (c.rootPayload)));
        EXPECT_EQ (messageOf<tarn::SerializationFormatError> ([&] { c.operation (open.reader); }), "wrong format structure");
    }
}

TEST (TarnByteBlock, theUpdaterKeepsBothFormsAndRewritesABlockProperty)
{
    const auto stream = writeStream ([] (auto& w)
    {
        w.addByteBlock (0x05, "\x01\x02\x03", 3);
        w.addProperty (0x06, juce::MemoryBlock ("\x04", 1));
        w.addProperty (0x07, (std::uint8_t) 1);
    });

    // With no changes given, the result must equal the input in every byte, checksums included.
    EXPECT_EQ (bytesOf (tarn::updateStream (stream.data(), stream.size(), {})), stream);

    // The new block is one byte longer than the old, so the property's size grows from 3 to 4 and
    // what follows it moves. The elements keep their order, and those before and after keep their
    // bytes.
    const auto updated = bytesOf (tarn::updateRootProperty (stream.data(), stream.size(), 0x06, juce::MemoryBlock ("\x0a\x0b", 2)));
    OpenStream open (updated);
    EXPECT_EQ (bytesOf (open.reader.getByteBlock (0x05)), hex ("01 02 03"));
    EXPECT_EQ (bytesOf (open.reader.getProperty (0x06, juce::MemoryBlock())), hex ("0a 0b"));
    EXPECT_EQ (rootPayload (updated), hex ("05 00 00 00 30 03 00 00 00 00 00 00 00 01 02 03 | 06 00 00 00 11 04 00 00 00 81 01 02 0a 0b "
                                           "| 07 00 00 00 10 01 02 01"));
}

/*
 * Encodes type headers as little-endian bytes and wraps JUCE streams so that a short read, a
 * refused write or a failed seek becomes an exception. Input faults raise SerializationFormatError
 * and output faults SerializationIoError; readAtMost alone reports a short read by its count.
 * readRootHeader builds on readExactly and leaves the stream at the first payload byte.
 */
#include "serialization/tarn/TarnFormat.h"

#include <limits>

namespace tarn::SerializationV2Detail
{

// The buffer needs room for the longest case, the 9 bytes of an object header. The count returned
// matches typeHeaderLength for the same element type.
int encodeTypeHeader (const TypeHeader& header, std::uint8_t* bytes) noexcept
{
    struct Encoder
    {
        std::uint8_t* out;

        int operator() (const ObjectTypeHeader& h) const        { storeLE (out, h.size); out[8] = h.checksum; return 9; }
        int operator() (const SmallPropertyTypeHeader& h) const { out[0] = h.size; out[1] = h.tag; return 2; }
        int operator() (const PropertyTypeHeader& h) const      { storeLE (out, h.size); out[4] = h.tag; return 5; }
        int operator() (const DictionaryTypeHeader& h) const    { storeLE (out, h.size); return 8; }
        int operator() (const StructuredDataTypeHeader& h) const { storeLE (out, h.size); return 8; }
        int operator() (const ByteBlockTypeHeader& h) const     { storeLE (out, h.size); return 8; }
    };

    // The alternative held picks the overload, so a type added to TypeHeader without one here does
    // not compile.
    return std::visit (Encoder { bytes }, header);
}

//==============================================================================
void raiseFormatError()
{
    throw SerializationFormatError();
}

std::size_t readAtMost (juce::InputStream& stream, void* dest, std::size_t numBytes)
{
    auto* out = static_cast<char*> (dest);
    std::size_t done = 0;

    while (done < numBytes)
    {
        // InputStream::read takes an int count, so a larger request is split: 3,000,000,000 bytes
        // are asked for as 2,147,483,647 and then the rest.
        const auto chunk = (int) juce::jmin<std::size_t> (numBytes - done, (std::size_t) std::numeric_limits<int>::max());
        const auto got = stream.read (out + done, chunk);

        // A stream may deliver fewer bytes than asked for; only no bytes at all ends it.
        if (got <= 0)
            break;

        done += (std::size_t) got;
    }

    return done;
}

void readExactly (juce::InputStream& stream, void* dest, std::size_t numBytes)
{
    if (readAtMost (stream, dest, numBytes) != numBytes)
        throw SerializationFormatError();
}

void seekInput (juce::InputStream& stream, juce::int64 position)
{
    if (! stream.setPosition (position))
        throw SerializationFormatError();
}

void writeExactly (juce::OutputStream& stream, const void* data, std::size_t numBytes)
{
    if (numBytes > 0 && ! stream.write (data, numBytes))
        throw SerializationIoError ("stream write failed");
}

void seekOutput (juce::OutputStream& stream, juce::int64 position)
{
    if (! stream.setPosition (position))
        throw SerializationIoError ("stream seek failed");
}

void writeFormatHeader (juce::OutputStream& stream)
{
    writeExactly (stream, FORMAT_HEADER.data(), FORMAT_HEADER.size());
}

RootHeader readRootHeader (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    const auto total = stream.getTotalLength();
    // Counted from the magic, not from the stream's beginning: at position 100 of 500 bytes, 400
    // are left. A negative total passes through as unknown.
    return readRootHeader (stream, total >= 0 ? total - start : total);
}

RootHeader readRootHeader (juce::InputStream& stream, juce::int64 wholeLength)
{
    const auto start = stream.getPosition();
    std::uint8_t bytes[4 + objectHeaderLength];

    readExactly (stream, bytes, sizeof (bytes));

    if (std::memcmp (bytes, FORMAT_HEADER.data(), 4) != 0)
        throw SerializationFormatError();

    // From here the id is at 0, the type at 4, the size at 5 and the checksum at 13.
    const auto* h = bytes + 4;

    if (h[4] != (std::uint8_t) ElementType::object)
        throw SerializationFormatError();

    RootHeader root;
    root.header = { (std::uint32_t) loadLE (h, 4), ElementType::object };
    root.size = loadLE (h + 5, 8);
    root.checksum = h[13];

    // The checksum covers the header fields only, so damage inside the payload is not noticed
    // here.
    if (root.checksum != Hash::headerChecksum (root.header.id, 0, root.size))
        throw SerializationFormatError();

    // The 18 header bytes count against wholeLength: of 100 bytes, at most 82 can be payload.
    root.payloadStart = stream.getPosition();

    // A payload that claims more bytes than the stream holds is truncated or damaged.
    if (wholeLength >= 0 && root.size > (std::uint64_t) juce::jmax<juce::int64> (0, wholeLength - (root.payloadStart - start)))
        throw SerializationFormatError();

    return root;
}

} // namespace tarn::SerializationV2Detail

/*
 * Converts strings and byte blocks to and from length-prefixed bytes. Readers check a length
 * against what the cursor has left, then advance its pointer and remaining count together, and
 * throw SerializationFormatError when the length is too large. Strings can also be stored without
 * a prefix, in which case the read context supplies the length. String bytes pass through a UTF-8
 * decoder that repairs malformed text instead of rejecting it.
 */
#include "serialization/tarn/TarnTypeAdapters.h"

#include <string>

namespace tarn::SerializationV2Detail
{

namespace TypeAdapters
{

namespace
{
    /** Length of the well-formed UTF-8 sequence at data[i], or 0 when it is malformed
        (overlong forms, surrogates, values above U+10FFFF and truncated sequences). */
    std::size_t validSequenceLength (const std::uint8_t* data, std::size_t i, std::size_t size) noexcept
    {
        const auto c = data[i];

        if (c < 0x80)
            return 1;

        // Tests the bound before the byte, so a sequence cut off at the end fails without reading
        // past size.
        auto continuation = [&] (std::size_t k, std::uint8_t low, std::uint8_t high)
        {
            return i + k < size && data[i + k] >= low && data[i + k] <= high;
        };

        // Leads 0xc0 and 0xc1 could only start overlong forms, so they fall through to the final
        // 0.
        if (c >= 0xc2 && c <= 0xdf)
            return continuation (1, 0x80, 0xbf) ? 2 : 0;

        // A second byte below 0xa0 would be overlong: e0 9f bf would encode U+07FF, which fits in
        // two bytes.
        if (c == 0xe0)
            return continuation (1, 0xa0, 0xbf) && continuation (2, 0x80, 0xbf) ? 3 : 0;

        if ((c >= 0xe1 && c <= 0xec) || c == 0xee || c == 0xef)
            return continuation (1, 0x80, 0xbf) && continuation (2, 0x80, 0xbf) ? 3 : 0;

        // The second byte stops at 0x9f because ed a0 80 would be U+D800, the first surrogate.
        if (c == 0xed)
            return continuation (1, 0x80, 0x9f) && continuation (2, 0x80, 0xbf) ? 3 : 0;

        if (c == 0xf0)
            return continuation (1, 0x90, 0xbf) && continuation (2, 0x80, 0xbf) && continuation (3, 0x80, 0xbf) ? 4 : 0;

        if (c >= 0xf1 && c <= 0xf3)
            return continuation (1, 0x80, 0xbf) && continuation (2, 0x80, 0xbf) && continuation (3, 0x80, 0xbf) ? 4 : 0;

        // f4 8f bf bf is U+10FFFF, the last code point, so a second byte of 0x90 or more is
        // refused.
        if (c == 0xf4)
            return continuation (1, 0x80, 0x8f) && continuation (2, 0x80, 0xbf) && continuation (3, 0x80, 0xbf) ? 4 : 0;

        return 0;
    }
} // namespace

juce::String decodeUtf8 (const char* text, std::size_t numBytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*> (text);
    // Text ends at the first zero byte, and anything after it is dropped.
    const auto* zero = static_cast<const std::uint8_t*> (std::memchr (data, 0, numBytes));
    const auto size = zero != nullptr ? (std::size_t) (zero - data) : numBytes;

    bool valid = true;

    // This pass only validates, so well-formed text is built straight from the input without an
    // intermediate copy.
    for (std::size_t i = 0; i < size;)
    {
        const auto n = validSequenceLength (data, i, size);

        if (n == 0)
        {
            valid = false;
            break;
        }

        i += n;
    }

    if (valid)
        return size == 0 ? juce::String() : juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + size));

    std::string repaired;
    repaired.reserve (size + 8);

    for (std::size_t i = 0; i < size;)
    {
        if (const auto n = validSequenceLength (data, i, size); n > 0)
        {
            repaired.append (text + i, n);
            i += n;
        }
        else
        {
            // Replaces one bad byte with U+FFFD and resumes at the next. For example, e2 82 41
            // gives two replacement characters and then A, so the valid letter survives.
            repaired.append ("\xef\xbf\xbd");
            ++i;
        }
    }

    return juce::String (juce::CharPointer_UTF8 (repaired.data()), juce::CharPointer_UTF8 (repaired.data() + repaired.size()));
}

void TypeAdapter<juce::String>::write (juce::OutputStream& out, const juce::String& value, const WriteContext& context)
{
    // Counts UTF-8 bytes, not characters, and excludes the terminating zero.
    const auto numBytes = value.getNumBytesAsUTF8();

    if (context.sized)
        IntegralCompressor<std::uint64_t>::writeCompressedWithSize (out, numBytes, { true, true });

    writeExactly (out, value.toRawUTF8(), numBytes);
}

juce::String TypeAdapter<juce::String>::read (ByteCursor& in, const ReadContext& context)
{
    const auto length = context.sized ? IntegralCompressor<std::uint64_t>::readFittingSizedLength (in, { context.size, true, true })
                                      : context.size;

    // Must come before the cursor moves, since subtracting a larger length would wrap the unsigned
    // remaining count.
    if (length > in.remaining)
        throw SerializationFormatError();

    const auto* text = reinterpret_cast<const char*> (in.data);
    in.data += length;
    in.remaining -= (std::size_t) length;
    return length == 0 ? juce::String() : decodeUtf8 (text, (std::size_t) length);
}

void TypeAdapter<std::vector<std::uint8_t>>::write (juce::OutputStream& out, const std::vector<std::uint8_t>& value, const WriteContext& context)
{
    IntegralCompressor<std::uint64_t>::writeCompressedWithSize (out, value.size(), context);
    writeExactly (out, value.data(), value.size());
}

// The returned span points into the cursor's own buffer and is usable only while that buffer
// lives. Both read methods that call this copy the bytes out.
std::span<const std::uint8_t> readByteBlockInPlace (ByteCursor& in, const ReadContext& context)
{
    const auto length = (std::size_t) IntegralCompressor<std::uint64_t>::readFittingSizedLength (in, context);

    if (length > in.remaining)
        throw SerializationFormatError();

    const std::span<const std::uint8_t> bytes (in.data, length);
    in.data += length;
    in.remaining -= length;
    return bytes;
}

std::vector<std::uint8_t> TypeAdapter<std::vector<std::uint8_t>>::read (ByteCursor& in, const ReadContext& context)
{
    const auto bytes = readByteBlockInPlace (in, context);
    return std::vector<std::uint8_t> (bytes.begin(), bytes.end());
}

void TypeAdapter<juce::MemoryBlock>::write (juce::OutputStream& out, const juce::MemoryBlock& value, const WriteContext& context)
{
    IntegralCompressor<std::uint64_t>::writeCompressedWithSize (out, value.getSize(), context);
    writeExactly (out, value.getData(), value.getSize());
}

juce::MemoryBlock TypeAdapter<juce::MemoryBlock>::read (ByteCursor& in, const ReadContext& context)
{
    const auto bytes = readByteBlockInPlace (in, context);
    return bytes.empty() ? juce::MemoryBlock() : juce::MemoryBlock (bytes.data(), bytes.size());
}

} // namespace TypeAdapters

void ValueKind<juce::String>::readRow (ByteCursor& in, juce::String& target)
{
    // The read context is built from all the bytes left in the cursor, so the cursor's extent
    // matters here.
    target = TypeAdapters::TypeAdapter<juce::String>::read (in, propertyReadContext (in.remaining));
}

} // namespace tarn::SerializationV2Detail

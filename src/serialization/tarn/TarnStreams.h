#pragma once

#include <juce_core/juce_core.h>

#include <boost/container/small_vector.hpp>

#include <cstdint>

namespace tarn::SerializationV2Detail
{

/** An output stream that appends to an in-memory buffer with inline room for
    InlineBytes bytes and grows on the heap beyond that. It does not seek
    (setPosition reports failure) and flush does nothing. The writer renders one
    property's payload (or one dictionary entry) into it before writing it out.
*/
template <std::size_t InlineBytes>
class PayloadOutputStream final : public juce::OutputStream
{
public:
    PayloadOutputStream() = default;

    void flush() override {}
    bool setPosition (juce::int64) override       { return false; }
    juce::int64 getPosition() override           { return (juce::int64) bytes.size(); }

    bool write (const void* data, std::size_t numBytes) override
    {
        auto* src = static_cast<const std::uint8_t*> (data);
        bytes.insert (bytes.end(), src, src + numBytes);
        return true;
    }

    const std::uint8_t* getData() const noexcept { return bytes.data(); }
    std::uint8_t* getData() noexcept             { return bytes.data(); }
    std::size_t getSize() const noexcept         { return bytes.size(); }
    void clear() noexcept                        { bytes.clear(); }

private:
    boost::container::small_vector<std::uint8_t, InlineBytes> bytes;

    JUCE_DECLARE_NON_COPYABLE (PayloadOutputStream)
};

/** An input stream over the byte range [start, start + length) of another stream.
    Its position counts from the range start; reads are clamped to the range and seek
    the parent to start + position first, so other users of the parent stream between
    two reads do not disturb it.
*/
class SubregionStream final : public juce::InputStream
{
public:
    SubregionStream (juce::InputStream& parent, juce::int64 start, juce::int64 length) noexcept;

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override           { return position >= length; }
    juce::int64 getPosition() override    { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destBuffer, int maxBytesToRead) override;
    void skipNextBytes (juce::int64 numBytesToSkip) override;

    /** Bytes left before the end of the range. */
    juce::int64 getRemaining() const noexcept { return length - position; }

private:
    juce::InputStream& parent;
    juce::int64 start, length, position = 0;

    JUCE_DECLARE_NON_COPYABLE (SubregionStream)
};

} // namespace tarn::SerializationV2Detail

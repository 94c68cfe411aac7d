#pragma once

#include "serialization/tarn/TarnReader.h"
#include "serialization/tarn/TarnWriter.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

/** Helpers for the pattern codec tests: write a root object through a function and look at
    the bytes of its payload, or read such a stream back.
*/
namespace PatternTestSupport
{
    using Bytes = std::vector<std::uint8_t>;
    using RootWriter = tarn::Writer<tarn::SerializationV2Detail::ImmediateWriterBackend>;

    /** The magic and the 14-byte root header precede the root's children. */
    constexpr std::size_t rootPayloadOffset = 18;

    inline juce::MemoryBlock writeStream (const std::function<void (RootWriter&)>& content)
    {
        juce::MemoryOutputStream out;

        {
            auto root = tarn::createRootWriter (out);
            content (root);
            root.close();
        }

        return out.getMemoryBlock();
    }

    inline Bytes rootPayload (const juce::MemoryBlock& stream)
    {
        const auto* data = static_cast<const std::uint8_t*> (stream.getData());
        return Bytes (data + rootPayloadOffset, data + stream.getSize());
    }

    inline void readStream (const juce::MemoryBlock& stream, const std::function<void (const tarn::Reader&)>& content)
    {
        juce::MemoryInputStream in (stream, false);
        const tarn::Reader reader (in);
        content (reader);
    }

    inline void append (Bytes& bytes, std::initializer_list<std::uint8_t> more)
    {
        bytes.insert (bytes.end(), more);
    }

    /** A little-endian u32 or u64 as bytes. */
    inline void appendLE (Bytes& bytes, std::uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i)
            bytes.push_back ((std::uint8_t) (value >> (8 * i)));
    }

    /** One dictionary field: id, payload size, tag, then the value bytes. */
    inline void appendField (Bytes& bytes, std::uint32_t id, std::uint8_t tag, std::initializer_list<std::uint8_t> value)
    {
        appendLE (bytes, id, 4);
        appendLE (bytes, value.size(), 4);
        bytes.push_back (tag);
        append (bytes, value);
    }

    /** The header of a dictionary element (id, type 24, payload size). */
    inline void appendDictionaryHeader (Bytes& bytes, std::uint32_t id, std::uint64_t payloadSize)
    {
        appendLE (bytes, id, 4);
        bytes.push_back (24);
        appendLE (bytes, payloadSize, 8);
    }
}

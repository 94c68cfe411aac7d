#pragma once

#include "KSSequencerTestSupport.h"

#include "serialization/tarn/Tarn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/** Helpers for the state tests: the hand-written fixtures in tests/data, whole streams
    written through a function, and a small element editor that removes or replaces elements
    of a stored object (recomputing sizes and object checksums) to build damaged input.
*/
namespace KSStateTest
{
    using Bytes = std::vector<std::uint8_t>;
    using Writer = tarn::Writer<tarn::SerializationV2Detail::ImmediateWriterBackend>;

    inline juce::File dataFile (const char* relativePath)
    {
        return juce::File (OSTREL_TEST_DATA_DIR).getChildFile (relativePath);
    }

    /** The bytes of an annotated hex fixture: hex digit pairs, everything after '#' on a
        line is a comment.
    */
    inline Bytes loadHexFixture (const char* relativePath)
    {
        const auto file = dataFile (relativePath);
        EXPECT_TRUE (file.existsAsFile()) << relativePath;

        Bytes bytes;
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());

        for (const auto& line : lines)
        {
            const auto data = line.upToFirstOccurrenceOf ("#", false, false);
            int high = -1;

            for (auto c : data)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue (c);

                if (digit < 0)
                    continue;

                if (high < 0)
                {
                    high = digit;
                }
                else
                {
                    bytes.push_back (static_cast<std::uint8_t> (high * 16 + digit));
                    high = -1;
                }
            }
        }

        return bytes;
    }

    inline Bytes bytesOf (const juce::MemoryOutputStream& out)
    {
        const auto* data = static_cast<const std::uint8_t*> (out.getData());
        return Bytes (data, data + out.getDataSize());
    }

    /** A complete stream whose root object is filled by content. */
    inline Bytes writeStream (const std::function<void (Writer&)>& content)
    {
        juce::MemoryOutputStream out;

        {
            auto root = tarn::createRootWriter (out);
            content (root);
            root.close();
        }

        return bytesOf (out);
    }

    /** Opens a reader on the stream and hands it the root object. */
    inline void readStream (const Bytes& stream, const std::function<void (const tarn::Reader&)>& content)
    {
        juce::MemoryInputStream in (stream.data(), stream.size(), false);
        const tarn::Reader reader (in);
        content (reader);
    }

    /** A lane written into the root object of a stream. */
    inline Bytes saveLane (const KSSequencer& lane)
    {
        return writeStream ([&lane] (Writer& root) { lane.serialize_V2 (root); });
    }

    /** Loads a stream whose root object is a lane object. */
    inline void loadLane (KSSequencer& lane, const Bytes& stream)
    {
        readStream (stream, [&lane] (const tarn::Reader& root) { lane.deserialize_V2 (root); });
    }

    //==============================================================================
    // The element editor.

    constexpr std::size_t rootPayloadOffset = 18;

    /** One element of an object's payload, with its whole bytes (header and payload). */
    struct Element
    {
        std::uint32_t id = 0;
        std::uint8_t type = 0;
        std::size_t headerLength = 0;
        Bytes bytes;

        Bytes payload() const { return Bytes (bytes.begin() + (std::ptrdiff_t) headerLength, bytes.end()); }
    };

    inline std::uint64_t readLE (const std::uint8_t* p, int width)
    {
        return tarn::SerializationV2Detail::loadLE (p, width);
    }

    inline void appendLE (Bytes& bytes, std::uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i)
            bytes.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
    }

    /** The elements of an object payload, in stored order (well-formed input only). */
    inline std::vector<Element> elementsOf (const Bytes& payload)
    {
        std::vector<Element> elements;
        std::size_t position = 0;

        while (position < payload.size())
        {
            Element e;
            const auto* p = payload.data() + position;
            e.id = static_cast<std::uint32_t> (readLE (p, 4));
            e.type = p[4];
            std::uint64_t size = 0;

            switch (e.type)
            {
                case 0:  e.headerLength = 14; size = readLE (p + 5, 8); break;
                case 16: e.headerLength = 7;  size = p[5]; break;
                case 17: e.headerLength = 10; size = readLE (p + 5, 4); break;
                default: e.headerLength = 13; size = readLE (p + 5, 8); break;
            }

            const auto length = e.headerLength + static_cast<std::size_t> (size);
            e.bytes.assign (p, p + length);
            elements.push_back (std::move (e));
            position += length;
        }

        return elements;
    }

    inline Bytes join (const std::vector<Element>& elements)
    {
        Bytes bytes;

        for (const auto& e : elements)
            bytes.insert (bytes.end(), e.bytes.begin(), e.bytes.end());

        return bytes;
    }

    inline Bytes objectElement (std::uint32_t id, const Bytes& payload)
    {
        Bytes bytes;
        appendLE (bytes, id, 4);
        bytes.push_back (0);
        appendLE (bytes, payload.size(), 8);
        bytes.push_back (tarn::SerializationV2Detail::Hash::headerChecksum (id, 0, payload.size()));
        bytes.insert (bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

    inline Bytes smallProperty (std::uint32_t id, std::uint8_t tag, const Bytes& payload)
    {
        Bytes bytes;
        appendLE (bytes, id, 4);
        bytes.push_back (16);
        bytes.push_back (static_cast<std::uint8_t> (payload.size()));
        bytes.push_back (tag);
        bytes.insert (bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

    inline Bytes property (std::uint32_t id, std::uint8_t tag, const Bytes& payload)
    {
        Bytes bytes;
        appendLE (bytes, id, 4);
        bytes.push_back (17);
        appendLE (bytes, payload.size(), 4);
        bytes.push_back (tag);
        bytes.insert (bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

    inline Bytes rootPayloadOf (const Bytes& stream)
    {
        return Bytes (stream.begin() + (std::ptrdiff_t) rootPayloadOffset, stream.end());
    }

    /** A stream ("ksst" and the root object) holding the payload. */
    inline Bytes streamOf (const Bytes& rootPayload)
    {
        Bytes stream { 'k', 's', 's', 't' };
        const auto root = objectElement (0, rootPayload);
        stream.insert (stream.end(), root.begin(), root.end());
        return stream;
    }

    /** Rewrites the root payload of a stream: edit receives its elements. */
    inline Bytes editRoot (const Bytes& stream, const std::function<void (std::vector<Element>&)>& edit)
    {
        auto elements = elementsOf (rootPayloadOf (stream));
        edit (elements);
        return streamOf (join (elements));
    }

    inline std::vector<Element>::iterator find (std::vector<Element>& elements, std::uint32_t id)
    {
        return std::find_if (elements.begin(), elements.end(), [id] (const Element& e) { return e.id == id; });
    }

    /** The root with the element removed. */
    inline Bytes without (const Bytes& stream, std::uint32_t id)
    {
        return editRoot (stream, [id] (std::vector<Element>& elements)
        {
            const auto it = find (elements, id);
            EXPECT_NE (it, elements.end()) << std::hex << id;

            if (it != elements.end())
                elements.erase (it);
        });
    }

    /** The root with the element replaced by other bytes (or appended when it is missing). */
    inline Bytes replaced (const Bytes& stream, std::uint32_t id, const Bytes& element)
    {
        return editRoot (stream, [id, &element] (std::vector<Element>& elements)
        {
            Element e;
            e.id = id;
            e.bytes = element;
            const auto it = find (elements, id);

            if (it == elements.end())
                elements.push_back (e);
            else
                *it = e;
        });
    }

    /** The root with the child object id rewritten: edit receives the child's elements. */
    inline Bytes editChild (const Bytes& stream, std::uint32_t id, const std::function<void (std::vector<Element>&)>& edit)
    {
        return editRoot (stream, [id, &edit] (std::vector<Element>& elements)
        {
            const auto it = find (elements, id);
            EXPECT_NE (it, elements.end()) << std::hex << id;

            if (it == elements.end())
                return;

            auto children = elementsOf (it->payload());
            edit (children);
            it->bytes = objectElement (id, join (children));
        });
    }
}

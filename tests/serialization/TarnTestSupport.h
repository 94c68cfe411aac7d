#pragma once

#include "serialization/tarn/Tarn.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarntest
{

using Bytes = std::vector<std::uint8_t>;

/** Bytes from hex text such as "6b 73 73 74 | 00"; separators are ignored. */
inline Bytes hex (const std::string& text)
{
    Bytes bytes;
    int high = -1;

    for (char c : text)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) c);

        if (digit < 0)
            continue;

        if (high < 0)
            high = digit;
        else
        {
            bytes.push_back ((std::uint8_t) (high * 16 + digit));
            high = -1;
        }
    }

    return bytes;
}

inline Bytes bytesOf (const juce::MemoryOutputStream& out)
{
    auto* data = static_cast<const std::uint8_t*> (out.getData());
    return Bytes (data, data + out.getDataSize());
}

inline Bytes bytesOf (const juce::MemoryBlock& block)
{
    auto* data = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}

/** A complete stream: magic, root object (id 0) filled by fill. */
inline Bytes writeStream (const std::function<void (tarn::Writer<>&)>& fill)
{
    juce::MemoryOutputStream out;
    {
        auto writer = tarn::createRootWriter (out);
        fill (writer);
        writer.close();
    }
    return bytesOf (out);
}

/** Bytes of the root object's payload of a stream (after the 18-byte header). */
inline Bytes rootPayload (const Bytes& stream)
{
    return Bytes (stream.begin() + 18, stream.end());
}

/** A stream with the given root payload, with a correct root header. */
inline Bytes streamWithRootPayload (const Bytes& payload)
{
    Bytes stream { 'k', 's', 's', 't', 0, 0, 0, 0, 0 };
    stream.resize (17);
    tarn::SerializationV2Detail::storeLE (stream.data() + 9, (std::uint64_t) payload.size());
    stream.push_back (tarn::SerializationV2Detail::Hash::headerChecksum (0, 0, payload.size()));
    stream.insert (stream.end(), payload.begin(), payload.end());
    return stream;
}

/** Holds the bytes and the input stream a reader needs. */
struct OpenStream
{
    explicit OpenStream (Bytes b) : bytes (std::move (b)), in (bytes.data(), bytes.size(), false), reader (in) {}

    Bytes bytes;
    juce::MemoryInputStream in;
    tarn::Reader reader;
};

template <typename Error>
std::string messageOf (const std::function<void()>& fn)
{
    try
    {
        fn();
    }
    catch (const Error& e)
    {
        return e.what();
    }
    catch (const std::exception& e)
    {
        return std::string ("other exception: ") + e.what();
    }

    return "no exception";
}

} // namespace tarntest

namespace tarntest
{

/** A stream shaped like a small preset: root properties of several kinds (among them
    the genre tags 0x0630d5c9), a lane object with a note dictionary, a nested object,
    structured data and a byte block holding a nested stream. */
inline Bytes richStream (int numNotes = 3)
{
    namespace detail = tarn::SerializationV2Detail;

    const auto inner = writeStream ([] (auto& w) { w.addObject (0xb3075f6b).addProperty (0xdf2a7b4b, (std::uint8_t) 32); });

    return writeStream ([&] (auto& w)
    {
        w.addProperty (0x0630d5c9, std::array<std::uint8_t, 3> { 1, 2, 3 });
        w.addProperty (0x76d28a1a, (std::uint8_t) 2);
        w.addProperty (tarn::idOf ("plugin"), "Ostrel 4");
        w.addProperty (tarn::idOf ("pluginVersion"), 0x040100);
        {
            auto lane = w.addObject (0xb3075f6b);
            lane.addProperty (0xec6ee012, (std::uint8_t) 4);
            lane.addProperty (0xfadc0cd2, std::pair<std::uint8_t, std::uint8_t> { 0, 31 });
            lane.addProperty (0xdf8b01ba, 1.0);
            lane.addProperty (0x137beba9, juce::Range<int> (48, 84));
            lane.addProperty (0x24c9d5d1, std::bitset<13> (1));
            {
                auto notes = lane.addObject (0x83815eca);
                notes.addProperty (0xe2dc4db6, (std::uint8_t) 2);
                notes.addDictionary (0x873d0129, [] (std::size_t i, detail::FieldWriter& fields)
                {
                    fields.addField (0xc7441a0f, (std::uint16_t) (i * 100));
                    fields.addField (0x83d03615, (std::uint16_t) 100);
                    fields.addField (0xbd324ab1, (std::uint8_t) (60 + i));
                    fields.addField (0x18a7beee, false);
                    fields.addField (0xce164093, i == 1);
                    fields.addField (0x449788a4, false);
                }, (std::size_t) numNotes, 8);
            }
            lane.addProperty (0xf2c1c655, std::array<std::uint8_t, 8> { 80, 80, 80, 80, 0, 1, 2, 3 });
        }
        w.addStructuredData (0x7bc359bd, [] (std::size_t i) { return std::tuple<std::uint8_t> { (std::uint8_t) (i * 4) }; }, 3);
        w.addDictionary (0x3364c60e, [&] (detail::FieldWriter& fields)
        {
            fields.addField (0x797f689a, (std::uint8_t) 0);
            fields.addField (0x7e81f74d, juce::MemoryBlock (inner.data(), inner.size()));
        }, 1);
        w.addStructuredData (0x12121212, [] (std::size_t i) { return std::tuple<bool, std::uint32_t, juce::String, double> { i == 0, (std::uint32_t) i, "row", 0.5 }; }, 2);
    });
}

} // namespace tarntest

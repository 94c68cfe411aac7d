#pragma once

#include "serialization/tarn/Tarn.h"

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <optional>
#include <vector>

/** Walks everything a tarn stream holds through the public reader and updater API:
    every child of every object (to a bounded depth), every property read as every
    kind, every dictionary field, structured data as several row layouts, and nested
    streams held in byte blocks. Errors of the library are expected for damaged input
    and swallowed; anything else (a crash, a sanitizer report, a hang) is a finding.
    Shared by the fuzz target and the unit tests that keep its regression inputs.
*/
namespace tarnwalk
{

enum class Mode : std::uint8_t { zero, one, two };

struct Budget
{
    int lookupsLeft = 4000;

    bool spend() noexcept { return --lookupsLeft > 0; }

    /** The shape of an object walked before, with its ids, tried on the objects after it. */
    std::optional<tarn::Reader::ObjectShape> lastShape;
    std::vector<std::uint32_t> lastShapeIds;
};

/** An object read from a shape must read as in order reads it, item for item; anything
    else is a finding. */
inline void checkShape (const tarn::Reader& reader, const tarn::Reader::ObjectShape& shape, const std::vector<std::uint32_t>& ids)
{
    std::vector<tarn::Reader::ItemDescriptor> fromShape (ids.size()), inOrder (ids.size());

    if (! reader.readInShape (shape, fromShape))
        return;

    if (! reader.readInOrder (ids, inOrder))
        std::abort();

    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        const auto& a = fromShape[i];
        const auto& b = inOrder[i];

        if (a.found != b.found || a.header.id != b.header.id || a.header.type != b.header.type || a.tag != b.tag
            || a.payloadSize != b.payloadSize || a.payloadPosition != b.payloadPosition)
            std::abort();
    }
}

/** Takes the object's shape (every other element, up to what a shape holds, allowed to
    vary in size) when its ids are distinct: the object itself must match it, and it is
    tried on the objects walked after. */
inline void walkShapes (const tarn::Reader& reader, const std::vector<tarn::Reader::ItemDescriptor>& items, Budget& budget)
{
    if (budget.lastShape.has_value())
        checkShape (reader, *budget.lastShape, budget.lastShapeIds);

    std::vector<std::uint32_t> ids, variable;

    for (std::size_t i = 0; i < items.size(); ++i)
    {
        if (std::find (ids.begin(), ids.end(), items[i].header.id) != ids.end())
            return;

        ids.push_back (items[i].header.id);

        if (i % 2 == 1 && variable.size() + 1 < tarn::Reader::ObjectShape::maxRuns)
            variable.push_back (items[i].header.id);
    }

    if (ids.empty() || ids.size() > tarn::Reader::ObjectShape::maxElements)
        return;

    auto shape = reader.shapeOf (ids, variable);
    std::vector<tarn::Reader::ItemDescriptor> matched (ids.size());

    if (shape.isValid() != reader.readInOrder (ids, matched))
        std::abort();

    if (! shape.isValid())
        return;

    if (! reader.readInShape (shape, matched))
        std::abort();

    checkShape (reader, shape, ids);
    budget.lastShape = std::move (shape);
    budget.lastShapeIds = std::move (ids);
}

void walkObject (const tarn::Reader& reader, int depth, Budget& budget);

template <typename Fn>
inline void guarded (Fn&& fn)
{
    try
    {
        fn();
    }
    catch (const tarn::SerializationError&)
    {
    }
}

inline void walkNestedStream (const juce::MemoryBlock& bytes, int depth, Budget& budget)
{
    if (depth > 3 || bytes.getSize() < 18)
        return;

    guarded ([&]
    {
        juce::MemoryInputStream in (bytes, false);
        tarn::Reader nested (in);
        walkObject (nested, depth + 1, budget);
    });
}

inline void walkProperty (const tarn::Reader& reader, std::uint32_t id, int depth, Budget& budget)
{
    guarded ([&] { (void) reader.hasProperty (id); });
    guarded ([&] { (void) reader.getProperty (id, false); });
    guarded ([&] { (void) reader.getProperty<std::uint8_t> (id, 7); });
    guarded ([&] { (void) reader.getProperty<std::uint16_t> (id, 7); });
    guarded ([&] { (void) reader.getProperty<std::uint32_t> (id, 7); });
    guarded ([&] { (void) reader.getProperty<std::uint64_t> (id, 7); });
    guarded ([&] { (void) reader.getProperty<std::int8_t> (id, 7); });
    guarded ([&] { (void) reader.getProperty (id, 7); });
    guarded ([&] { (void) reader.getProperty<std::int64_t> (id, 7); });
    guarded ([&] { (void) reader.getProperty (id, Mode::one); });
    guarded ([&] { (void) reader.getProperty (id, 0.5); });
    guarded ([&] { (void) reader.getProperty (id, 0.5f); });
    guarded ([&] { (void) reader.getProperty (id, "default"); });
    guarded ([&] { (void) reader.getProperty (id, std::pair<std::uint8_t, std::uint8_t> { 1, 2 }); });
    guarded ([&] { (void) reader.getProperty (id, std::pair<int, int> { 1, 2 }); });
    guarded ([&] { (void) reader.getProperty (id, juce::Range<int> (1, 2)); });
    guarded ([&] { (void) reader.getProperty (id, std::array<std::uint8_t, 3> {}); });
    guarded ([&] { (void) reader.getProperty (id, std::array<bool, 6> {}); });
    guarded ([&] { (void) reader.getProperty (id, std::array<std::uint8_t, 128> {}); });
    guarded ([&] { (void) reader.getProperty (id, std::bitset<13> (1)); });
    guarded ([&] { (void) reader.getProperty (id, std::vector<std::uint8_t> {}); });
    guarded ([&]
    {
        juce::MemoryBlock block;

        if (reader.setFromProperty (id, block))
            walkNestedStream (block, depth, budget);
    });
}

inline void walkDictionary (const tarn::Reader& reader, std::uint32_t id, int depth, Budget& budget)
{
    guarded ([&]
    {
        reader.getDictionary (id, [&] (std::size_t, const tarn::Reader::FieldGetter& fields)
        {
            for (const auto& field : fields.getFields())
            {
                if (! budget.spend())
                    return;

                std::uint8_t u8 = 0;
                std::uint16_t u16 = 0;
                bool flag = false;
                juce::String text;
                std::array<std::uint8_t, 128> values {};
                juce::MemoryBlock block;

                guarded ([&] { fields.getField (field.id, u8, 0); });
                guarded ([&] { fields.getField (field.id, u16, 0); });
                guarded ([&] { fields.getField (field.id, flag, false); });
                guarded ([&] { fields.getField (field.id, text, {}); });
                guarded ([&] { fields.getField (field.id, values, {}); });
                guarded ([&] { (void) fields.getPayload (field).size(); });
                guarded ([&]
                {
                    if (fields.getField (field.id, block, {}))
                        walkNestedStream (block, depth, budget);
                });
            }
        });
    });
}

inline void walkStructuredData (const tarn::Reader& reader, std::uint32_t id, Budget& budget)
{
    guarded ([&] { reader.getStructuredData (id, [&] (std::size_t, const std::tuple<std::uint8_t>&) { budget.spend(); }); });
    guarded ([&] { reader.getStructuredData (id, [&] (const std::tuple<std::int32_t, juce::String>&) { budget.spend(); }); });
    guarded ([&] { reader.getStructuredData (id, [&] (std::size_t, const std::tuple<bool, std::uint32_t, juce::String, double>&) { budget.spend(); }); });
}

inline void walkObject (const tarn::Reader& reader, int depth, Budget& budget)
{
    if (depth > 24)
        return;

    std::vector<tarn::Reader::ItemDescriptor> items;

    guarded ([&]
    {
        reader.forEachItem ([&] (const tarn::Reader::ItemDescriptor& item)
        {
            if (items.size() < 256)
                items.push_back (item);
        });
    });

    walkShapes (reader, items, budget);

    for (const auto& item : items)
    {
        if (! budget.spend())
            return;

        const auto id = item.header.id;
        guarded ([&] { (void) reader.getItemDescriptor (id); });
        guarded ([&] { (void) reader.hasObject (id); });

        switch (item.header.type)
        {
            case tarn::SerializationV2Detail::ElementType::object:
                guarded ([&] { walkObject (reader.getObject (id), depth + 1, budget); });
                guarded ([&] { (void) reader.getProperty (tarn::ElementId { id, id }, 1); });
                break;
            case tarn::SerializationV2Detail::ElementType::smallProperty:
            case tarn::SerializationV2Detail::ElementType::property:
                walkProperty (reader, id, depth, budget);
                break;
            case tarn::SerializationV2Detail::ElementType::dictionary:
                walkDictionary (reader, id, depth, budget);
                break;
            case tarn::SerializationV2Detail::ElementType::structuredData:
                walkStructuredData (reader, id, budget);
                break;
            case tarn::SerializationV2Detail::ElementType::byteBlock:
                guarded ([&] { (void) reader.readPayload (item).getSize(); });
                guarded ([&] { walkNestedStream (reader.getByteBlock (id), depth, budget); });
                break;
        }

        // Operations that require another element type must refuse it cleanly.
        guarded ([&] { (void) reader.getObject (id); });
        guarded ([&] { reader.getDictionary (id, [] (const tarn::Reader::FieldGetter&) {}); });
        guarded ([&] { reader.getStructuredData (id, [] (const std::tuple<std::uint8_t>&) {}); });
        guarded ([&] { (void) reader.getByteBlock (id).getSize(); });
    }
}

/** Opens a reader over the bytes and walks it; returns false when the stream was
    refused at opening. */
inline bool walkStream (const void* data, std::size_t size)
{
    juce::MemoryInputStream in (data, size, false);

    try
    {
        tarn::Reader reader (in);
        Budget budget;
        walkObject (reader, 0, budget);
        return true;
    }
    catch (const tarn::SerializationError&)
    {
        return false;
    }
}

/** Runs the updater over the bytes (replacing the first fixed-array property it can)
    and checks that whatever it writes opens again, as a reader and as an updater. */
inline void updateStream (const void* data, std::size_t size)
{
    juce::MemoryBlock rewritten;

    try
    {
        rewritten = tarn::updateStream (data, size, [] (tarn::Updater<>& updater)
        {
            for (const auto& element : updater.getBackend().getElements())
            {
                if (element.header.type == tarn::SerializationV2Detail::ElementType::property)
                {
                    guarded ([&] { updater.updateProperty (element.header.id, std::array<std::uint8_t, 3> { 1, 2, 3 }); });
                    break;
                }
            }
        });
    }
    catch (const tarn::SerializationError&)
    {
        return;
    }

    // What the updater accepted and wrote must be a well-formed stream.
    try
    {
        juce::MemoryInputStream in (rewritten, false);
        tarn::Reader reader (in);
        (void) tarn::updateStream (rewritten.getData(), rewritten.getSize(), {});
    }
    catch (const tarn::SerializationError&)
    {
        std::abort();
    }
}

} // namespace tarnwalk

/*
 * Reads element structures from bytes in memory, with positions counted as offsets from a base
 * pointer. openReaderBytes verifies the root header and supplies that pointer with the payload's
 * start and size. findItem walks sibling elements in such bytes, while makeObjectShape records the
 * headers of an object's children as masked words that can be compared later. readDictionaryEntry
 * splits an entry into the kind of field list that FieldGetter::findField searches.
 */
#include "serialization/tarn/TarnReader.h"

namespace tarn::SerializationV2Detail
{

// Scans linearly and returns the first match when ids repeat, or a default descriptor when none
// matches or the size is 0.
ItemDescriptor findItem (const std::uint8_t* data, juce::int64 start, std::uint64_t size, std::uint32_t id)
{
    auto position = start;
    const auto end = start + (juce::int64) size;

    while (position < end)
    {
        auto item = readItemHeader (data, position, end);

        if (item.header.id == id)
            return item;

        // Jumps over the whole payload, so elements nested inside a sibling are not looked at.
        position = item.payloadPosition + (juce::int64) item.getPayloadSize();
    }

    return {};
}

// Succeeds only if the children are exactly `ids`, in that order; any mismatch gives a default
// shape instead of an error. A run is the stretch of bytes between variable elements, and offsets
// inside it are relative to its start, so they do not depend on the length of a variable element
// before it.
ObjectShape makeObjectShape (const std::uint8_t* data, juce::int64 start, juce::int64 end,
                             std::span<const std::uint32_t> ids, std::span<const std::uint32_t> variableIds)
{
    ObjectShape shape;

    // A start of at least 1 is needed because the last word of a 7-byte header begins one byte
    // before that header.
    if (ids.empty() || ids.size() > ObjectShape::maxElements || start < 1)
        return {};

    auto position = start;
    auto runStart = start;
    ObjectShape::Run run;

    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        ItemDescriptor item;

        if (end - position < 4 || (std::uint32_t) loadLE (data + position, 4) != ids[i]
            || decodeItemHeader (data, position, end, item) != HeaderRead::ok)
            return {};

        const auto next = item.payloadPosition + (juce::int64) item.getPayloadSize();

        if (std::find (variableIds.begin(), variableIds.end(), ids[i]) != variableIds.end())
        {
            // Keeps one slot free for the closing run added after the loop.
            if (shape.numRuns == ObjectShape::maxRuns - 1)
                return {};

            run.length = position - runStart;
            run.variable = (std::int32_t) i;
            run.variableId = ids[i];
            shape.runs[shape.numRuns++] = run;
            // The next run begins after the variable element, whose own header and payload belong
            // to no run.
            run = ObjectShape::Run { (std::uint32_t) i + 1 };
            runStart = next;
        }
        else
        {
            const auto headerAt = position - runStart;
            const auto headerLength = item.payloadPosition - position;
            auto& element = shape.elements[i];

            // Two words cover any header (7 to 14 bytes): the first its first 8 bytes, the
            // last its last 8. Only the header's bytes are compared.
            const auto word = [&] (std::int64_t at, std::uint64_t& bytes, std::uint64_t& mask)
            {
                std::array<std::uint8_t, 8> compared {};

                for (std::int64_t b = 0; b < 8; ++b)
                    compared[(std::size_t) b] = (at + b >= headerAt && at + b < headerAt + headerLength) ? 0xff : 0;

                std::memcpy (&bytes, data + runStart + at, 8);
                std::memcpy (&mask, compared.data(), 8);
                bytes &= mask;
            };

            // The last word ends exactly where the header ends. A 10-byte header at 20 gets words
            // at 20 and 22; a 7-byte header at 0 gets a single word at -1, with its first byte
            // masked out.
            element.lastWordAt = headerAt + headerLength - 8;
            word (element.lastWordAt, element.lastWord, element.lastMask);
            element.firstWordAt = headerLength > 8 ? headerAt : element.lastWordAt;

            if (headerLength > 8)
                word (element.firstWordAt, element.firstWord, element.firstMask);

            element.item = item;
            element.item.payloadPosition -= runStart;
            ++run.count;
        }

        position = next;
    }

    // Bytes left after the last expected id mean extra elements, so the shape does not apply.
    if (position != end)
        return {};

    run.length = position - runStart;
    shape.runs[shape.numRuns++] = run;
    shape.numElements = ids.size();
    return shape;
}

ReaderBytes openReaderBytes (juce::InputStream& input, juce::int64& payloadStart, std::uint64_t& payloadSize)
{
    const auto root = readRootHeader (input);
    payloadSize = root.size;

    // The bytes are borrowed, not copied, so the stream's data must outlive the result. The offset
    // is absolute within that data.
    if (auto* memory = dynamic_cast<juce::MemoryInputStream*> (&input))
    {
        // readRootHeader has checked that the payload fits in the stream's data.
        payloadStart = root.payloadStart;
        return { static_cast<const std::uint8_t*> (memory->getData()), {} };
    }

    // Another stream: its root payload is copied once. The stream's length, when known,
    // bounds it (checked by readRootHeader); otherwise it grows only as bytes arrive.
    auto copy = std::make_shared<std::vector<std::uint8_t>>();
    // Growing by 1 MiB at a time means a false size on a stream of unknown length fails at the
    // first short read, before the full claim is allocated.
    constexpr std::uint64_t chunk = 1 << 20;

    while (copy->size() < payloadSize)
    {
        const auto offset = copy->size();
        const auto n = (std::size_t) std::min<std::uint64_t> (chunk, payloadSize - offset);
        copy->resize (offset + n);
        readExactly (input, copy->data() + offset, n);
    }

    payloadStart = 0;
    // Taken after the last resize, which may move the bytes; moving the shared_ptr leaves the
    // vector in place.
    const auto* data = copy->data();
    return { data, std::move (copy) };
}

//==============================================================================
const FieldGetter::FieldInfo* FieldGetter::findField (const ElementId& path) const
{
    // Fields do not nest, so a path of any length but one raises "wrong element id".
    const auto id = path.single();

    if (sorted)
    {
        // lower_bound lands on the first of equal ids, the same field the linear scan below would
        // find.
        auto it = std::lower_bound (fields.begin(), fields.end(), id,
                                    [] (const FieldInfo& f, std::uint32_t value) { return f.id < value; });
        return it != fields.end() && it->id == id ? &*it : nullptr;
    }

    for (auto& field : fields)
        if (field.id == id)
            return &field;

    return nullptr;
}

bool readDictionaryEntry (const std::uint8_t* bytes,
                          juce::int64& position,
                          juce::int64 end,
                          const std::uint8_t*& entryBytes,
                          boost::container::small_vector<FieldGetter::FieldInfo, 16>& fields)
{
    if (end - position < 8)
        throw SerializationFormatError();

    const auto entrySize = loadLE (bytes + position, 8);

    // Field offsets are stored in 32 bits, hence the upper limit on an entry's size.
    if (entrySize > (std::uint64_t) (end - position - 8) || entrySize > 0xffffffffu)
        throw SerializationFormatError();

    entryBytes = bytes + position + 8;
    // Already moved to the next entry before the fields are parsed.
    position += 8 + (juce::int64) entrySize;

    fields.clear();
    const auto* data = entryBytes;
    std::uint64_t offset = 0;

    while (offset < entrySize)
    {
        if (entrySize - offset < 9)
            throw SerializationFormatError();

        FieldGetter::FieldInfo field;
        field.id = (std::uint32_t) loadLE (data + offset, 4);
        field.size = (std::uint32_t) loadLE (data + offset + 4, 4);
        field.tag = data[offset + 8];
        field.offset = (std::uint32_t) (offset + 9);

        // The check for 9 bytes above keeps this subtraction from wrapping. In a 21-byte entry, a
        // first field of size 3 takes 12 bytes, so a second one must have size 0.
        if (field.size > entrySize - offset - 9)
            throw SerializationFormatError();

        fields.push_back (field);
        offset += 9 + field.size;
    }

    // Up to 7 fields stay in stream order and the result is false; from 8 on they are sorted by
    // id, as a binary search requires, and the result is true.
    if (fields.size() > 7)
    {
        // Insertion sort: stable (the first of equal ids stays first) and without the
        // temporary buffer std::stable_sort allocates; entries hold few fields.
        for (std::size_t i = 1; i < fields.size(); ++i)
        {
            const auto field = fields[i];
            auto j = i;

            for (; j > 0 && fields[j - 1].id > field.id; --j)
                fields[j] = fields[j - 1];

            fields[j] = field;
        }

        return true;
    }

    return false;
}

} // namespace tarn::SerializationV2Detail

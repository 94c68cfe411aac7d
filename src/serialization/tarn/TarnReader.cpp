#include "serialization/tarn/TarnReader.h"

namespace tarn::SerializationV2Detail
{

ItemDescriptor readItemHeader (juce::InputStream& stream, juce::int64 position, juce::int64 end)
{
    const auto available = end - position;

    if (available < commonHeaderLength)
        throw SerializationFormatError();

    // The longest header is 14 bytes; read what the payload holds of it in one go.
    std::uint8_t bytes[objectHeaderLength];
    const auto toRead = (int) juce::jmin<juce::int64> (available, objectHeaderLength);
    seekInput (stream, position);
    readExactly (stream, bytes, (std::size_t) toRead);

    const auto typeByte = bytes[4];

    if (! isKnownElementType (typeByte))
        throw SerializationElementTypeError();

    const auto type = (ElementType) typeByte;
    const auto headerLength = commonHeaderLength + typeHeaderLength (type);

    if (toRead < headerLength)
        throw SerializationFormatError();

    ItemDescriptor item;
    item.found = true;
    item.header = { (std::uint32_t) loadLE (bytes, 4), type };
    item.typeHeader = decodeTypeHeader (type, bytes + commonHeaderLength);
    item.payloadPosition = position + headerLength;

    if (item.getPayloadSize() > (std::uint64_t) (end - item.payloadPosition))
        throw SerializationFormatError();

    return item;
}

ItemDescriptor findItem (juce::InputStream& stream, juce::int64 start, std::uint64_t size, std::uint32_t id)
{
    auto position = start;
    const auto end = start + (juce::int64) size;

    while (position < end)
    {
        auto item = readItemHeader (stream, position, end);

        if (item.header.id == id)
            return item;

        position = item.payloadPosition + (juce::int64) item.getPayloadSize();
    }

    return {};
}

juce::MemoryBlock readPayloadBytes (juce::InputStream& stream, juce::int64 position, std::uint64_t size)
{
    seekInput (stream, position);
    juce::MemoryBlock bytes ((std::size_t) size);
    readExactly (stream, bytes.getData(), bytes.getSize());
    return bytes;
}

//==============================================================================
const FieldGetter::FieldInfo* FieldGetter::findField (const ElementId& path) const
{
    const auto id = path.single();

    if (sorted)
    {
        auto it = std::lower_bound (fields.begin(), fields.end(), id,
                                    [] (const FieldInfo& f, std::uint32_t value) { return f.id < value; });
        return it != fields.end() && it->id == id ? &*it : nullptr;
    }

    for (auto& field : fields)
        if (field.id == id)
            return &field;

    return nullptr;
}

bool readDictionaryEntry (juce::InputStream& stream,
                          juce::int64& position,
                          juce::int64 end,
                          boost::container::small_vector<std::uint8_t, 256>& entryBytes,
                          boost::container::small_vector<FieldGetter::FieldInfo, 16>& fields)
{
    if (end - position < 8)
        throw SerializationFormatError();

    std::uint8_t sizeBytes[8];
    seekInput (stream, position);
    readExactly (stream, sizeBytes, 8);
    const auto entrySize = loadLE (sizeBytes, 8);

    if (entrySize > (std::uint64_t) (end - position - 8) || entrySize > 0xffffffffu)
        throw SerializationFormatError();

    entryBytes.resize ((std::size_t) entrySize);
    readExactly (stream, entryBytes.data(), entryBytes.size());
    position += 8 + (juce::int64) entrySize;

    fields.clear();
    const auto* data = entryBytes.data();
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

        if (field.size > entrySize - offset - 9)
            throw SerializationFormatError();

        fields.push_back (field);
        offset += 9 + field.size;
    }

    if (fields.size() > 7)
    {
        std::stable_sort (fields.begin(), fields.end(),
                          [] (const FieldGetter::FieldInfo& a, const FieldGetter::FieldInfo& b) { return a.id < b.id; });
        return true;
    }

    return false;
}

} // namespace tarn::SerializationV2Detail

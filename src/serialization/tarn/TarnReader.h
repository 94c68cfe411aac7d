#pragma once

#include "serialization/tarn/TarnTypeAdapters.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace tarn
{

namespace SerializationV2Detail
{

/** The result of a lookup: whether the element exists, its common header, what its type
    header says (the payload size, and a property's tag) and where its payload starts in
    the stream. Plain fields rather than the TypeHeader variant: a reader asks every
    element it looks at for its size, and most for their tag. */
struct ItemDescriptor
{
    bool found = false;
    CommonHeader header;
    /** The property's tag, or -1 when the element is not a property. */
    std::int16_t tag = -1;
    std::uint64_t payloadSize = 0;
    juce::int64 payloadPosition = 0;

    std::uint64_t getPayloadSize() const noexcept { return payloadSize; }

    /** The property's tag, or -1 when the element is not a property. */
    int getTag() const noexcept { return tag; }

    bool isObject() const noexcept   { return found && header.type == ElementType::object; }
    bool isProperty() const noexcept
    {
        return found && (header.type == ElementType::smallProperty || header.type == ElementType::property);
    }
};

/** The bytes a reader reads from: the whole stream in memory (the caller's, when the
    input is a juce::MemoryInputStream, else a copy the root reader owns). Offsets are
    counted from `data`. */
struct ReaderBytes
{
    const std::uint8_t* data = nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> owned; // set only for a copy
};

/** What decodeItemHeader found at a position: a header that fits, or the fault that
    readItemHeader raises for it. */
enum class HeaderRead : std::uint8_t { ok, unknownType, doesNotFit };

/** Decodes the element header at `position` (inside [position, end) of the enclosing
    payload) into item, and checks that the header and its declared payload fit before
    `end`; raises nothing. */
inline HeaderRead decodeItemHeader (const std::uint8_t* data, juce::int64 position, juce::int64 end, ItemDescriptor& item) noexcept
{
    const auto available = end - position;

    if (available < commonHeaderLength)
        return HeaderRead::doesNotFit;

    const auto* bytes = data + position;
    const auto typeByte = bytes[4];
    const auto typeLength = typeHeaderLengths[typeByte];

    if (typeLength == 0)
        return HeaderRead::unknownType;

    const auto type = (ElementType) typeByte;
    const auto headerLength = commonHeaderLength + typeLength;

    if (available < headerLength)
        return HeaderRead::doesNotFit;

    item.found = true;
    item.header = { (std::uint32_t) loadLE (bytes, 4), type };
    decodeSizeAndTag (type, bytes + commonHeaderLength, item.payloadSize, item.tag);
    item.payloadPosition = position + headerLength;

    if (item.getPayloadSize() > (std::uint64_t) (end - item.payloadPosition))
        return HeaderRead::doesNotFit;

    return HeaderRead::ok;
}

/** Reads the element header at `position`, which must lie inside [position, end) of
    the enclosing payload. Raises "element type error" for an unknown type byte and
    "wrong format structure" when the header or the declared payload does not fit
    before `end`. */
inline ItemDescriptor readItemHeader (const std::uint8_t* data, juce::int64 position, juce::int64 end)
{
    ItemDescriptor item;

    switch (decodeItemHeader (data, position, end, item))
    {
        case HeaderRead::ok:          return item;
        case HeaderRead::unknownType: throw SerializationElementTypeError();
        case HeaderRead::doesNotFit:  break;
    }

    throw SerializationFormatError();
}

/** Scans the children of the payload [start, start + size) for the first element with
    the id; returns a descriptor with found == false when there is none. */
ItemDescriptor findItem (const std::uint8_t* data, juce::int64 start, std::uint64_t size, std::uint32_t id);

/** Opens the root of the stream standing at the magic (see readRootHeader) and gives the
    bytes of the whole stream in memory, with the root payload's offset and size. */
ReaderBytes openReaderBytes (juce::InputStream& input, juce::int64& payloadStart, std::uint64_t& payloadSize);

//==============================================================================
/** The element headers of an object as this program writes it, taken from one such object
    (makeObjectShape), so that matchObjectShape can check a stored object against them with
    a few word compares instead of decoding its headers one after another.

    Every element keeps its header bytes (id, type, sizes, tag, an object's checksum) and
    its place. Elements named variable may differ in size from object to object: their
    headers are decoded as read in order decodes them, and the elements after one are
    placed from where it ends. Every other element must hold the example's header bytes
    exactly; then it lies where the example's did and its header decodes to the example's,
    moved by the same distance. Payloads are never compared: the values may be anything.
    A default shape (or one made from an object that does not read in order) matches
    nothing. */
struct ObjectShape
{
    static constexpr std::size_t maxElements = 64;
    static constexpr std::size_t maxRuns = 8;

    /** A fixed element: its descriptor with positions counted from its run's start, and
        two 8-byte words of its header as they lie in memory, with the bytes compared. */
    struct Element
    {
        ItemDescriptor item;
        std::int64_t firstWordAt = 0, lastWordAt = 0;
        std::uint64_t firstWord = 0, firstMask = 0, lastWord = 0, lastMask = 0;
    };

    /** Fixed elements [first, first + count), `length` bytes in all, then the variable
        element of index `variable` when it is not -1. */
    struct Run
    {
        std::uint32_t first = 0, count = 0;
        std::int64_t length = 0;
        std::int32_t variable = -1;
        std::uint32_t variableId = 0;
    };

    std::size_t numElements = 0, numRuns = 0;
    std::array<Element, maxElements> elements {};
    std::array<Run, maxRuns> runs {};

    bool isValid() const noexcept { return numElements > 0; }
};

/** The shape of the object whose payload is [start, end) of data, read in the order of
    ids (see readInOrder), the elements of variableIds allowed to vary in size. An
    invalid shape when the object does not read in that order, or when there are more ids
    or variable elements than a shape holds. */
ObjectShape makeObjectShape (const std::uint8_t* data, juce::int64 start, juce::int64 end,
                             std::span<const std::uint32_t> ids, std::span<const std::uint32_t> variableIds);

/** True, with items written (one per element of the shape, in its order) as read in
    order writes them, when the object whose payload is [start, end) of data has the
    shape; false, raising nothing and with items partly written, for any other object,
    which read in order or the lookups then read as before. */
inline bool matchObjectShape (const ObjectShape& shape, const std::uint8_t* data, juce::int64 start, juce::int64 end,
                              std::span<ItemDescriptor> items) noexcept
{
    // A payload never starts at the stream's first byte (its object's header stands
    // before it), so the word that ends a 7-byte header may start one byte early.
    if (! shape.isValid() || items.size() < shape.numElements || start < 1)
        return false;

    auto position = start;

    for (std::size_t r = 0; r < shape.numRuns; ++r)
    {
        const auto& run = shape.runs[r];

        if (end - position < run.length)
            return false;

        const auto* base = data + position;
        std::uint64_t differing = 0;

        // Every difference is gathered and looked at once: nothing branches per element.
        for (std::uint32_t e = run.first; e < run.first + run.count; ++e)
        {
            const auto& element = shape.elements[e];
            std::uint64_t first, last;
            std::memcpy (&first, base + element.firstWordAt, 8);
            std::memcpy (&last, base + element.lastWordAt, 8);
            differing |= ((first ^ element.firstWord) & element.firstMask) | ((last ^ element.lastWord) & element.lastMask);
        }

        if (differing != 0)
            return false;

        for (std::uint32_t e = run.first; e < run.first + run.count; ++e)
        {
            auto& item = items[e];
            item = shape.elements[e].item;
            item.payloadPosition += position;
        }

        position += run.length;

        if (run.variable >= 0)
        {
            auto& item = items[(std::size_t) run.variable];

            if (end - position < 4 || (std::uint32_t) loadLE (data + position, 4) != run.variableId
                || decodeItemHeader (data, position, end, item) != HeaderRead::ok)
                return false;

            position = item.payloadPosition + (juce::int64) item.getPayloadSize();
        }
    }

    return position == end;
}

//==============================================================================
/** The shorthands both entry readers (FieldGetter, RecordFields) give on top of their
    getField (id, target, defaultValue). */
template <typename Fields>
struct FieldShorthands
{
    template <typename T>
    bool operator() (const ElementId& id, T& target, const std::type_identity_t<T>& defaultValue) const
    {
        return static_cast<const Fields&> (*this).getField (id, target, defaultValue);
    }

    /** The field's value, or defaultValue when the entry has no such field. */
    template <typename T>
    std::remove_cvref_t<T> getProperty (const ElementId& id, const T& defaultValue) const
    {
        std::remove_cvref_t<T> value {};
        static_cast<const Fields&> (*this).getField (id, value, defaultValue);
        return value;
    }
};

//==============================================================================
/** Finds the fields of one dictionary entry by id. Handed to the entry reader of
    `Reader::getDictionary`; valid only during that call.

    The entry's bytes are held in memory; each field was checked to lie inside the
    entry. Fields are found by id (the first of equal ids wins); their tags are not
    checked. A field is read at its member's width: a stored size that differs raises
    "wrong property size".
*/
class FieldGetter : public FieldShorthands<FieldGetter>
{
public:
    struct FieldInfo
    {
        std::uint32_t id = 0;
        std::uint32_t offset = 0; // payload offset inside the entry
        std::uint32_t size = 0;
        std::uint8_t tag = 0;
    };

    FieldGetter (const std::uint8_t* entryBytes, std::span<const FieldInfo> fieldList, bool sortedById) noexcept
        : entry (entryBytes), fields (fieldList), sorted (sortedById)
    {
    }

    /** The first field with the id, or nullptr. The id must be a path of exactly one id,
        else "wrong element id". */
    const FieldInfo* findField (const ElementId& id) const;

    bool hasField (const ElementId& id) const { return findField (id) != nullptr; }

    /** A byte-block field's bytes where they lie in the stream, with the checks and
        errors of getField into a juce::MemoryBlock; nothing when the entry has no such
        field. Valid as long as the stream's bytes. */
    std::optional<std::span<const std::uint8_t>> getByteBlockInPlace (const ElementId& id) const
    {
        if (auto* field = findField (id))
        {
            ByteCursor in { entry + field->offset, field->size };
            return TypeAdapters::readByteBlockInPlace (in, propertyReadContext (field->size));
        }

        return std::nullopt;
    }

    /** The raw payload bytes of a field. */
    std::span<const std::uint8_t> getPayload (const FieldInfo& field) const noexcept
    {
        return { entry + field.offset, field.size };
    }

    /** Reads the field into target and returns true; when the entry has no such field
        sets target to defaultValue and returns false. */
    template <typename T>
    bool getField (const ElementId& id, T& target, const std::type_identity_t<T>& defaultValue) const
    {
        using Kind = ValueKind<T>;

        if (auto* field = findField (id))
        {
            ByteCursor in { entry + field->offset, field->size };
            Kind::readField (in, field->size, target);
            return true;
        }

        target = defaultValue;
        return false;
    }

    std::size_t getNumFields() const noexcept { return fields.size(); }
    std::span<const FieldInfo> getFields() const noexcept { return fields; }

private:
    const std::uint8_t* entry;
    std::span<const FieldInfo> fields;
    bool sorted;
};

//==============================================================================
/** A field id known when the code is compiled. Entry readers name their fields with it
    (`constexpr FieldId<0x2ee0698f> volumeId;`): a RecordFields then finds the field's
    place in its layout at compile time, and FieldGetter and FieldWriter take it as the
    ElementId of that id. */
template <std::uint32_t Id>
struct FieldId
{
    static constexpr std::uint32_t id = Id;

    constexpr operator ElementId() const noexcept { return ElementId (Id); } // NOLINT: implicit by design
};

/** The fields of a dictionary entry of fixed records as this program writes them: N fields
    of distinct ids, each of a raw width of 1 to 8 bytes, in this order. A dictionary read
    with a layout is checked a block of entries at a time (everyEntryMatches): while the
    entries have exactly these fields, in this order and at these widths, each is read
    straight from its bytes (RecordFields); from the first block that does not match on,
    an entry that matches is read that way and every other through the general
    FieldGetter. Both answer every lookup the same way, so the layout only decides how fast
    an entry is read, never what it gives.
*/
template <std::size_t N>
struct RecordLayout
{
    static_assert (N > 0);

    /** The widest field a layout holds: its fields are scalars. */
    static constexpr std::size_t maxFieldSize = 8;
    static constexpr std::size_t maxRecordBytes = 8 + N * (9 + maxFieldSize);

    std::array<std::uint32_t, N> ids {};
    std::array<std::uint32_t, N> sizes {};
    /** Each field's payload offset inside the entry (after its 9-byte header). */
    std::array<std::uint32_t, N> offsets {};
    /** What the entry's 8-byte size field holds. */
    std::uint64_t entrySize = 0;

    /** A whole stored entry, size field included: recordBytes bytes. Every entry that
        matches holds the bytes of `pattern` wherever `compared` is 0xff (the size field,
        each field's id and size); the tags and values (0 in both) may be anything. */
    std::size_t recordBytes = 0;
    std::array<std::uint8_t, maxRecordBytes> pattern {};
    std::array<std::uint8_t, maxRecordBytes> compared {};

    consteval RecordLayout (const std::array<std::uint32_t, N>& fieldIds, const std::array<std::uint32_t, N>& fieldSizes)
        : ids (fieldIds), sizes (fieldSizes)
    {
        std::uint64_t offset = 0;

        for (std::size_t i = 0; i < N; ++i)
        {
            // Distinct ids: then the first field of an id is the only one, as it is for
            // the general reader.
            for (std::size_t j = 0; j < i; ++j)
                if (ids[j] == ids[i])
                    throw "a record layout names each field once";

            if (sizes[i] == 0 || sizes[i] > maxFieldSize)
                throw "a record layout's fields are 1 to 8 bytes wide";

            offsets[i] = (std::uint32_t) (offset + 9);
            setCompared (8 + offset, ids[i], 4);
            setCompared (8 + offset + 4, sizes[i], 4);
            offset += 9 + sizes[i];
        }

        entrySize = offset;
        recordBytes = 8 + (std::size_t) offset;
        setCompared (0, entrySize, 8);
    }

    /** The index of the field of the id, or -1. */
    constexpr int indexOf (std::uint32_t id) const noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            if (ids[i] == id)
                return (int) i;

        return -1;
    }

    /** True when the entry (its bytes after the size field, of entrySize bytes) has the
        layout's fields in order, each of its id and size. Tags are not compared: the
        field readers never look at them. */
    bool matches (const std::uint8_t* entry) const noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
        {
            const auto* header = entry + offsets[i] - 9;

            if ((std::uint32_t) loadLE (header, 4) != ids[i] || (std::uint32_t) loadLE (header + 4, 4) != sizes[i])
                return false;
        }

        return true;
    }

private:
    constexpr void setCompared (std::size_t at, std::uint64_t value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
        {
            pattern[at + (std::size_t) i] = (std::uint8_t) (value >> (8 * i));
            compared[at + (std::size_t) i] = 0xff;
        }
    }
};

/** Whether each of the `count` entries stored one after another from `entries` (count *
    Layout.recordBytes bytes, which must lie in memory) holds the layout's size field and
    field headers: what RecordLayout::matches and the entry's size compare say of each
    entry, for all of them at once. The differences of all entries from the pattern are
    gathered in a few words and looked at once, at the end; nothing branches per entry.
    This form works in 64-bit words on any CPU; everyEntryMatches uses SSE2 where there
    is SSE2. */
template <const auto& Layout>
bool everyEntryMatchesPortable (const std::uint8_t* entries, std::size_t count) noexcept
{
    constexpr auto stride = Layout.recordBytes;
    static_assert (stride >= 16);

    // Word k covers bytes [8k, 8k + 8) of an entry; the last one ends at the entry's end
    // (overlapping the one before when the entry is not a whole number of words).
    constexpr auto numWords = (stride + 7) / 8;
    constexpr auto wordAt = [] (std::size_t k) { return std::min (k * 8, stride - 8); };

    // Every word is copied from memory as it lies, so the bytes line up whatever the CPU's
    // byte order.
    std::uint64_t expected[numWords], mask[numWords], differing[numWords];

    for (std::size_t k = 0; k < numWords; ++k)
    {
        std::memcpy (&expected[k], Layout.pattern.data() + wordAt (k), 8);
        std::memcpy (&mask[k], Layout.compared.data() + wordAt (k), 8);
        differing[k] = 0;
    }

    for (std::size_t i = 0; i < count; ++i, entries += stride)
    {
        for (std::size_t k = 0; k < numWords; ++k)
        {
            std::uint64_t word;
            std::memcpy (&word, entries + wordAt (k), 8);
            differing[k] |= word ^ expected[k];
        }
    }

    std::uint64_t any = 0;

    for (std::size_t k = 0; k < numWords; ++k)
        any |= differing[k] & mask[k];

    return any == 0;
}

/** everyEntryMatchesPortable's answer, 16 bytes at a time where the CPU has SSE2 (every
    x86-64 CPU; nothing newer is assumed). */
template <const auto& Layout>
bool everyEntryMatches (const std::uint8_t* entries, std::size_t count) noexcept
{
   #if defined(__SSE2__)
    constexpr auto stride = Layout.recordBytes;
    static_assert (stride >= 16);

    constexpr auto numChunks = (stride + 15) / 16;
    constexpr auto chunkAt = [] (std::size_t k) { return std::min (k * 16, stride - 16); };

    __m128i expected[numChunks], differing[numChunks];

    for (std::size_t k = 0; k < numChunks; ++k)
    {
        expected[k] = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (Layout.pattern.data() + chunkAt (k)));
        differing[k] = _mm_setzero_si128();
    }

    for (std::size_t i = 0; i < count; ++i, entries += stride)
        for (std::size_t k = 0; k < numChunks; ++k)
            differing[k] = _mm_or_si128 (differing[k], _mm_xor_si128 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (entries + chunkAt (k))), expected[k]));

    auto any = _mm_setzero_si128();

    for (std::size_t k = 0; k < numChunks; ++k)
        any = _mm_or_si128 (any, _mm_and_si128 (differing[k], _mm_loadu_si128 (reinterpret_cast<const __m128i*> (Layout.compared.data() + chunkAt (k)))));

    return _mm_movemask_epi8 (_mm_cmpeq_epi8 (any, _mm_setzero_si128())) == 0xffff;
   #else
    return everyEntryMatchesPortable<Layout> (entries, count);
   #endif
}

/** The fields of an entry that matches a RecordLayout: the same lookups as FieldGetter,
    answered from the layout's offsets. A field named by a FieldId is found when the code
    is compiled; one named by an ElementId is looked up in the layout. Valid only during
    the entry reader's call.
*/
template <const auto& Layout>
class RecordFields : public FieldShorthands<RecordFields<Layout>>
{
public:
    explicit RecordFields (const std::uint8_t* entryBytes) noexcept : entry (entryBytes) {}

    template <std::uint32_t Id>
    static constexpr bool hasField (FieldId<Id>) noexcept { return Layout.indexOf (Id) >= 0; }

    bool hasField (const ElementId& id) const { return Layout.indexOf (id.single()) >= 0; }

    /** As FieldGetter::getField: a width other than the stored one raises "wrong property
        size". */
    template <std::uint32_t Id, typename T>
    bool getField (FieldId<Id>, T& target, const std::type_identity_t<T>& defaultValue) const
    {
        constexpr auto index = Layout.indexOf (Id);

        if constexpr (index < 0)
        {
            target = defaultValue;
            return false;
        }
        else
        {
            readAt<Layout.offsets[(std::size_t) index], Layout.sizes[(std::size_t) index]> (target);
            return true;
        }
    }

    template <typename T>
    bool getField (const ElementId& id, T& target, const std::type_identity_t<T>& defaultValue) const
    {
        const auto index = Layout.indexOf (id.single());

        if (index < 0)
        {
            target = defaultValue;
            return false;
        }

        const auto i = (std::size_t) index;
        ByteCursor in { entry + Layout.offsets[i], Layout.sizes[i] };
        ValueKind<T>::readField (in, Layout.sizes[i], target);
        return true;
    }

    std::size_t getNumFields() const noexcept { return Layout.ids.size(); }

private:
    const std::uint8_t* entry;

    template <std::uint32_t offset, std::uint32_t size, typename T>
    void readAt (T& target) const
    {
        // A scalar stored at its own width: what the raw field reader reads (fromBits of
        // the little-endian bytes), without its cursor and checks. Any other width goes
        // through the field reader, and raises there.
        if constexpr (ScalarValue<T> && size == sizeof (T))
        {
            target = TypeAdapters::fromBits<T> (loadLE (entry + offset, (int) size));
        }
        else
        {
            ByteCursor in { entry + offset, size };
            ValueKind<T>::readField (in, size, target);
        }
    }
};

//==============================================================================
/** Reads one dictionary entry whose 8-byte size field starts at `position` (inside
    [position, end)): points entryBytes at the entry's bytes in memory and fills fields
    with its field list (sorted by id when it holds more than 7 fields, which is
    returned). Advances position past the entry. Sizes that do not fit raise "wrong
    format structure". */
bool readDictionaryEntry (const std::uint8_t* data,
                          juce::int64& position,
                          juce::int64 end,
                          const std::uint8_t*& entryBytes,
                          boost::container::small_vector<FieldGetter::FieldInfo, 16>& fields);

/** Reads one field of a structured-data row. */
template <typename T>
void readRowField (ByteCursor& region, T& target)
{
    ValueKind<T>::readRow (region, target);
}

enum class ImmediateReaderCachingPolicy
{
    noCaching // every lookup rescans the object's payload
};

/** One object being read: the stream's bytes in memory and the object's payload region.

    Cheap to copy: every backend made from the same root shares the bytes (no stream
    object, no position), so backends may be used in any order. A lookup scans the element
    headers of the payload, stepping over payloads by their sizes, and finds the first
    element of the id. Every size read is checked against the enclosing payload (and the
    root against the stream), so no input makes a lookup read outside the stream or
    allocate more than it holds.

    The backend remembers how far its lookups have scanned and where the first element of
    each id met on the way lies (up to maxRememberedIds ids), so that reading an object
    element by element scans it once: a lookup answers from what was scanned before, or
    scans on from where the last one stopped. The answers, and the faults raised, are those
    of a scan from the start. Nothing is allocated for this.
*/
template <ImmediateReaderCachingPolicy Policy>
class ImmediateReaderBackendT
{
public:
    /** Opens the root of the stream standing at the magic: checks "ksst", that the
        root is an object, its header checksum and that its payload fits in the stream.
        Raises SerializationFormatError ("wrong format structure") otherwise. A
        juce::MemoryInputStream is read in place (its data must outlive the reader);
        any other stream's root is copied into memory first. */
    explicit ImmediateReaderBackendT (juce::InputStream& input)
    {
        bytes = openReaderBytes (input, payloadStart, payloadSize);
    }

    /** A backend over an object payload that has already been checked. */
    ImmediateReaderBackendT (ReaderBytes source, juce::int64 start, std::uint64_t size) noexcept
        : bytes (std::move (source)), payloadStart (start), payloadSize (size)
    {
    }

    // Copies take only the used slots of the remembered lookups: the others are never
    // read, so a new backend leaves them unwritten and a copy does not carry them.
    ImmediateReaderBackendT (const ImmediateReaderBackendT& other) : bytes (other.bytes) { copyLookupsFrom (other); }
    ImmediateReaderBackendT (ImmediateReaderBackendT&& other) noexcept : bytes (std::move (other.bytes)) { copyLookupsFrom (other); }

    ImmediateReaderBackendT& operator= (const ImmediateReaderBackendT& other)
    {
        if (this != &other)
        {
            bytes = other.bytes;
            copyLookupsFrom (other);
        }

        return *this;
    }

    ImmediateReaderBackendT& operator= (ImmediateReaderBackendT&& other) noexcept
    {
        if (this != &other)
        {
            bytes = std::move (other.bytes);
            copyLookupsFrom (other);
        }

        return *this;
    }

    const std::uint8_t* getData() const noexcept    { return bytes.data; }
    juce::int64 getPayloadStart() const noexcept    { return payloadStart; }
    std::uint64_t getPayloadSize() const noexcept   { return payloadSize; }

    /** The distinct ids a backend remembers; an object with more is scanned from its start
        for every lookup of an id it has not remembered. */
    static constexpr int maxRememberedIds = 48;

    ItemDescriptor getItemDescriptor (std::uint32_t id) const
    {
        const auto end = payloadStart + (juce::int64) payloadSize;

        if (const auto slot = findRemembered (id); slot >= 0)
            return readItemHeader (bytes.data, rememberedPositions[slot], end);

        if (tooManyIds)
            return findItem (bytes.data, payloadStart, payloadSize, id);

        // Every element before scannedTo was read without a fault, and none of them has
        // this id: a scan from the start would go on from there in the same way.
        auto position = scannedTo >= 0 ? scannedTo : payloadStart;

        while (position < end)
        {
            const auto item = readItemHeader (bytes.data, position, end);
            const auto next = item.payloadPosition + (juce::int64) item.getPayloadSize();

            if (! remember (item.header.id, position))
            {
                tooManyIds = true;
                return findItem (bytes.data, payloadStart, payloadSize, id);
            }

            scannedTo = position = next;

            if (item.header.id == id)
                return item;
        }

        return {};
    }

    /** Reads the object's element headers in stored order into items (one per id) when
        the object holds exactly the elements of `ids`, one of each in that order, and
        nothing after them; returns false, raising nothing, for any other object (an
        element of another id, one missing, extra or out of order, a header or payload that
        does not fit). The ids must be distinct: then each item is what a lookup of its id
        gives, and no lookup of them raises, so a caller may read the elements from the
        items instead of looking each one up. Remembers nothing. */
    bool readInOrder (std::span<const std::uint32_t> ids, std::span<ItemDescriptor> items) const noexcept
    {
        if (items.size() < ids.size())
            return false;

        const auto end = payloadStart + (juce::int64) payloadSize;
        auto position = payloadStart;

        for (std::size_t i = 0; i < ids.size(); ++i)
        {
            auto& item = items[i];

            // The id first: a foreign element stops the walk before its header is decoded.
            if (end - position < 4 || (std::uint32_t) loadLE (bytes.data + position, 4) != ids[i]
                || decodeItemHeader (bytes.data, position, end, item) != HeaderRead::ok)
                return false;

            position = item.payloadPosition + (juce::int64) item.getPayloadSize();
        }

        return position == end;
    }

    /** The shape of this object read in the order of ids (see ObjectShape). */
    ObjectShape shapeOf (std::span<const std::uint32_t> ids, std::span<const std::uint32_t> variableIds) const
    {
        return makeObjectShape (bytes.data, payloadStart, payloadStart + (juce::int64) payloadSize, ids, variableIds);
    }

    /** What readInOrder of the shape's ids gives, when the object has the shape (see
        matchObjectShape); false, raising nothing, for any other object. */
    bool readInShape (const ObjectShape& shape, std::span<ItemDescriptor> items) const noexcept
    {
        return matchObjectShape (shape, bytes.data, payloadStart, payloadStart + (juce::int64) payloadSize, items);
    }

    /** Whether the object holds an element of every one of the ids. Every element header
        of the object is read (what the lookups before have not scanned yet), so a fault
        anywhere in it raises, as it would from forEachItem. */
    bool holdsEvery (std::span<const std::uint32_t> ids) const
    {
        const auto end = payloadStart + (juce::int64) payloadSize;
        auto position = scannedTo >= 0 ? scannedTo : payloadStart;

        while (! tooManyIds && position < end)
        {
            const auto item = readItemHeader (bytes.data, position, end);

            if (! remember (item.header.id, position))
                tooManyIds = true;
            else
                scannedTo = position = item.payloadPosition + (juce::int64) item.getPayloadSize();
        }

        if (tooManyIds)
        {
            forEachItem ([] (const ItemDescriptor&) {});
            return std::all_of (ids.begin(), ids.end(), [this] (std::uint32_t id) { return getItemDescriptor (id).found; });
        }

        return std::all_of (ids.begin(), ids.end(), [this] (std::uint32_t id) { return findRemembered (id) >= 0; });
    }

    /** Calls fn (const ItemDescriptor&) for every child element in stored order. */
    template <typename Fn>
    void forEachItem (Fn&& fn) const
    {
        auto position = payloadStart;
        const auto end = payloadStart + (juce::int64) payloadSize;

        while (position < end)
        {
            const auto item = readItemHeader (bytes.data, position, end);
            position = item.payloadPosition + (juce::int64) item.getPayloadSize();
            fn (item);
        }
    }

    /** The child object; "element not found" when missing, "element type error" when
        the element is not an object. The child's checksum is not checked. */
    ImmediateReaderBackendT getObject (std::uint32_t id) const
    {
        return getObjectOf (getItemDescriptor (id));
    }

    /** The child object of an element this backend found (getItemDescriptor,
        readInOrder), as getObject of its id gives it. */
    ImmediateReaderBackendT getObjectOf (const ItemDescriptor& item) const
    {
        if (! item.found)
            throw SerializationElementNotFoundError();

        if (item.header.type != ElementType::object)
            throw SerializationElementTypeError();

        return ImmediateReaderBackendT (bytes, item.payloadPosition, item.getPayloadSize());
    }

    bool hasObject (std::uint32_t id) const   { return getItemDescriptor (id).isObject(); }
    bool hasProperty (std::uint32_t id) const { return getItemDescriptor (id).isProperty(); }

    /** Writes target and returns true only when the property exists with the element
        type and tag of T's kind; otherwise leaves target untouched and returns false. */
    template <typename T>
    bool setFromPropertyImpl (std::uint32_t id, T& target) const
    {
        return setFromItem (getItemDescriptor (id), target);
    }

    /** setFromPropertyImpl of an element this backend found already. */
    template <typename T>
    bool setFromItem (const ItemDescriptor& item, T& target) const
    {
        using Kind = ValueKind<T>;

        if (! item.found || item.header.type != Kind::elementType || item.getTag() != (int) Kind::tag)
            return false;

        // The scalars as the writer writes them, read in place: what readProperty gives for
        // them (a bool from its first byte, an integer or enumeration stored at its own
        // width, a float at its own), without the cursor. Anything else goes through it.
        if constexpr (BooleanValue<T>)
        {
            if (item.payloadSize == 0)
                return false;

            target = bytes.data[item.payloadPosition] != 0;
            return true;
        }
        else if constexpr (IntegerValue<T> || EnumValue<T> || FloatValue<T>)
        {
            if (item.payloadSize == sizeof (T))
            {
                target = TypeAdapters::fromBits<T> (loadLE (bytes.data + item.payloadPosition, (int) sizeof (T)));
                return true;
            }
        }

        ByteCursor in = payloadOf (item);
        T value = target;

        if (! Kind::readProperty (in, item.getPayloadSize(), value))
            return false;

        target = std::move (value);
        return true;
    }

    template <typename T>
    std::remove_cvref_t<T> getProperty (std::uint32_t id, const T& defaultValue) const
    {
        std::remove_cvref_t<T> value = defaultValue;
        setFromPropertyImpl (id, value);
        return value;
    }

    /** Calls entryReader once per stored entry, as (std::size_t index, const
        FieldGetter&) or (const FieldGetter&). "element not found" when missing,
        "element type error" when the element is not a dictionary. */
    template <typename EntryReader>
    void getDictionary (std::uint32_t id, EntryReader&& entryReader) const
    {
        readDictionary<nullptr> (id, entryReader);
    }

    /** As getDictionary, for a dictionary of fixed records (Layout, a RecordLayout with
        static storage): an entry that matches the layout is handed to entryReader as a
        RecordFields<Layout>, any other as a FieldGetter, so entryReader takes either (a
        generic lambda). The answers and the faults are those of the general reader. */
    template <const auto& Layout, typename EntryReader>
    void getDictionary (std::uint32_t id, EntryReader&& entryReader) const
    {
        readDictionary<&Layout> (id, entryReader);
    }

    /** getDictionary of an element this backend found already (getItemDescriptor,
        readInOrder), with or without a RecordLayout: what getDictionary of its id does. */
    template <typename EntryReader>
    void getDictionaryOf (const ItemDescriptor& item, EntryReader&& entryReader) const
    {
        readDictionaryOf<nullptr> (item, entryReader);
    }

    template <const auto& Layout, typename EntryReader>
    void getDictionaryOf (const ItemDescriptor& item, EntryReader&& entryReader) const
    {
        readDictionaryOf<&Layout> (item, entryReader);
    }

    /** Calls rowConsumer for each row, as (std::size_t rowIndex, const Row& row) or
        (const Row& row), where Row is the std::tuple type of its last parameter. "element
        not found" when missing, "element type error" when the element is not structured
        data; a row that does not fit in the payload raises "wrong format structure". */
    template <typename RowConsumer>
    void getStructuredData (std::uint32_t id, RowConsumer&& rowConsumer) const
    {
        using Row = LastParameterOf<RowConsumer>;
        static_assert (IsRowTuple<Row>::value, "a structured-data row is a std::tuple of scalars and strings");

        const auto item = getItemDescriptor (id);

        if (! item.found)
            throw SerializationElementNotFoundError();

        if (item.header.type != ElementType::structuredData)
            throw SerializationElementTypeError();

        ByteCursor region = payloadOf (item);

        for (std::size_t index = 0; region.remaining > 0; ++index)
        {
            Row row {};
            std::apply ([&region] (auto&... rowFields) { (readRowField (region, rowFields), ...); }, row);

            if constexpr (CallableTraits<RowConsumer>::arity == 2)
                rowConsumer (index, row);
            else
                rowConsumer (row);
        }
    }

    /** The bytes of a raw byte block (element type 48). "element not found" when
        missing, "element type error" when the element is of another type. */
    juce::MemoryBlock getByteBlock (std::uint32_t id) const
    {
        const auto item = getItemDescriptor (id);

        if (! item.found)
            throw SerializationElementNotFoundError();

        if (item.header.type != ElementType::byteBlock)
            throw SerializationElementTypeError();

        return readPayload (item);
    }

    /** The payload bytes of an element found by getItemDescriptor. */
    juce::MemoryBlock readPayload (const ItemDescriptor& item) const
    {
        if (! item.found || item.getPayloadSize() == 0)
            return {};

        return juce::MemoryBlock (bytes.data + item.payloadPosition, (std::size_t) item.getPayloadSize());
    }

    /** The payload bytes of an element found by getItemDescriptor, where they lie (valid
        as long as the stream's bytes); empty when the element was not found. */
    std::span<const std::uint8_t> payloadBytes (const ItemDescriptor& item) const noexcept
    {
        if (! item.found)
            return {};

        return { bytes.data + item.payloadPosition, (std::size_t) item.getPayloadSize() };
    }

private:
    ReaderBytes bytes;
    juce::int64 payloadStart = 0;
    std::uint64_t payloadSize = 0;

    /** What the lookups have scanned (see the class notes); -1: nothing yet. */
    mutable juce::int64 scannedTo = -1;
    mutable int numRemembered = 0;
    mutable bool tooManyIds = false;
    /** The remembered ids and positions, an open-addressing table of 64 slots (at most 48
        used) indexed by slotOf (id) and probed forward; a slot is used when its bit in
        usedSlots is set. */
    static constexpr int numSlots = 64;
    mutable std::uint64_t usedSlots = 0;
    mutable std::uint32_t rememberedIds[numSlots];
    mutable juce::int64 rememberedPositions[numSlots];

    /** Everything but the bytes; of the remembered lookups only the used slots. */
    void copyLookupsFrom (const ImmediateReaderBackendT& other) noexcept
    {
        payloadStart = other.payloadStart;
        payloadSize = other.payloadSize;
        scannedTo = other.scannedTo;
        numRemembered = other.numRemembered;
        tooManyIds = other.tooManyIds;
        usedSlots = other.usedSlots;

        for (auto used = usedSlots; used != 0; used &= used - 1)
        {
            const auto slot = std::countr_zero (used);
            rememberedIds[slot] = other.rememberedIds[slot];
            rememberedPositions[slot] = other.rememberedPositions[slot];
        }
    }

    static constexpr int slotOf (std::uint32_t id) noexcept
    {
        return (int) ((id * 0x9e3779b1u) >> 26);
    }

    bool isUsed (int slot) const noexcept { return ((usedSlots >> slot) & 1u) != 0; }

    /** The slot of a remembered id, or -1. */
    int findRemembered (std::uint32_t id) const noexcept
    {
        for (auto slot = slotOf (id); isUsed (slot); slot = (slot + 1) & (numSlots - 1))
            if (rememberedIds[slot] == id)
                return slot;

        return -1;
    }

    /** Layout: nullptr (every entry through FieldGetter) or the address of a RecordLayout. */
    template <auto Layout, typename EntryReader>
    void readDictionary (std::uint32_t id, EntryReader& entryReader) const
    {
        readDictionaryOf<Layout> (getItemDescriptor (id), entryReader);
    }

    template <auto Layout, typename EntryReader>
    void readDictionaryOf (const ItemDescriptor& item, EntryReader& entryReader) const
    {
        if (! item.found)
            throw SerializationElementNotFoundError();

        if (item.header.type != ElementType::dictionary)
            throw SerializationElementTypeError();

        auto position = item.payloadPosition;
        const auto end = item.payloadPosition + (juce::int64) item.getPayloadSize();

        std::size_t index = 0;

        if constexpr (! std::is_null_pointer_v<decltype (Layout)>)
        {
            // The entries as this program writes them, a block at a time: a block whose
            // entries all match the layout (one check for the block) is read from its
            // bytes, and the first block that does not match, and everything after it,
            // goes through the loop below, entry by entry. That loop would have handed
            // every entry of the blocks before it over as a RecordFields too, so the
            // answers and the faults are the same. The decoding of one block overlaps the
            // loads of the next one's check.
            constexpr auto stride = Layout->recordBytes;
            constexpr std::size_t entriesPerBlock = 8;
            const auto fitting = (std::size_t) (item.getPayloadSize() / stride);

            const auto readBlock = [&]<std::size_t... i> (const std::uint8_t* block, std::index_sequence<i...>)
            {
                (callEntryReader (entryReader, index + i, RecordFields<*Layout> (block + i * stride + 8)), ...);
            };

            while (index < fitting)
            {
                const auto count = std::min (entriesPerBlock, fitting - index);
                const auto* block = bytes.data + position;

                // A whole block with its count known when compiled; the last one as it comes.
                if (count == entriesPerBlock)
                {
                    if (! everyEntryMatches<*Layout> (block, entriesPerBlock))
                        break;

                    readBlock (block, std::make_index_sequence<entriesPerBlock>());
                }
                else
                {
                    if (! everyEntryMatches<*Layout> (block, count))
                        break;

                    for (std::size_t i = 0; i < count; ++i)
                        callEntryReader (entryReader, index + i, RecordFields<*Layout> (block + i * stride + 8));
                }

                index += count;
                position += (juce::int64) (count * stride);
            }
        }

        boost::container::small_vector<FieldGetter::FieldInfo, 16> fields;

        for (; position < end; ++index)
        {
            if constexpr (! std::is_null_pointer_v<decltype (Layout)>)
            {
                const auto* entry = bytes.data + position;

                if ((std::uint64_t) (end - position) >= 8 + Layout->entrySize && loadLE (entry, 8) == Layout->entrySize
                    && Layout->matches (entry + 8))
                {
                    position += 8 + (juce::int64) Layout->entrySize;
                    callEntryReader (entryReader, index, RecordFields<*Layout> (entry + 8));
                    continue;
                }
            }

            const std::uint8_t* entryBytes = nullptr;
            const bool sorted = readDictionaryEntry (bytes.data, position, end, entryBytes, fields);
            const FieldGetter getter (entryBytes, std::span<const FieldGetter::FieldInfo> (fields.data(), fields.size()), sorted);
            callEntryReader (entryReader, index, getter);
        }
    }

    /** An entry reader takes (std::size_t index, const Fields&) or (const Fields&). */
    template <typename EntryReader, typename Fields>
    static void callEntryReader (EntryReader& entryReader, std::size_t index, const Fields& fields)
    {
        if constexpr (std::is_invocable_v<EntryReader&, std::size_t, const Fields&>)
            entryReader (index, fields);
        else
            entryReader (fields);
    }

    /** Keeps the position of the first element of an id; false when there is no room. */
    bool remember (std::uint32_t id, juce::int64 position) const noexcept
    {
        auto slot = slotOf (id);

        for (; isUsed (slot); slot = (slot + 1) & (numSlots - 1))
            if (rememberedIds[slot] == id)
                return true;

        if (numRemembered == maxRememberedIds)
            return false;

        rememberedIds[slot] = id;
        rememberedPositions[slot] = position;
        usedSlots |= std::uint64_t { 1 } << slot;
        ++numRemembered;
        return true;
    }

    /** A cursor over an element's payload, whose size readItemHeader has checked. */
    ByteCursor payloadOf (const ItemDescriptor& item) const noexcept
    {
        return { bytes.data + item.payloadPosition, (std::size_t) item.getPayloadSize() };
    }
};

using ImmediateReaderBackend = ImmediateReaderBackendT<ImmediateReaderCachingPolicy::noCaching>;

} // namespace SerializationV2Detail

//==============================================================================
/** Reads one object of a stream: looks elements up by id path, gives properties with
    the caller's default when they are missing or stored in another form, and raises
    for structural faults:
      SerializationFormatError        "wrong format structure" (magic, root header,
                                      sizes that do not fit, truncated data)
      SerializationElementTypeError   "element type error" (wrong element type, unknown
                                      type byte) or an adapter message such as
                                      "wrong property size"
      SerializationElementIdError     "wrong element id" (a path of count 0)
      SerializationElementNotFoundError "element not found"

    A reader owns its backend or refers to one owned elsewhere. Readers are cheap values;
    all readers made from one root share its bytes (the caller's memory stream's data, which
    must outlive them, or the root's own copy of another stream) and are used by one thread.

    Note on defaults: the default's type selects the kind read, so
    `getProperty (id, 9)` reads a signed integer; write `getProperty<std::uint8_t> (id, 9)`
    or pass a std::uint8_t for an unsigned 8-bit property.
*/
class Reader
{
public:
    using Backend = SerializationV2Detail::ImmediateReaderBackend;
    using ItemDescriptor = SerializationV2Detail::ItemDescriptor;
    using ObjectShape = SerializationV2Detail::ObjectShape;
    using FieldGetter = SerializationV2Detail::FieldGetter;

    /** Opens the root of a stream standing at the magic; raises
        SerializationFormatError when the stream is not in the format. */
    explicit Reader (juce::InputStream& stream) : owned (std::in_place, stream) {}

    /** A reader that owns the backend. */
    explicit Reader (Backend&& backend) noexcept : owned (std::move (backend)) {}

    /** A reader over a backend owned elsewhere, which must outlive it. */
    explicit Reader (Backend& backend) noexcept : borrowed (&backend) {}

    const Backend& getBackend() const noexcept { return borrowed != nullptr ? *borrowed : *owned; }

    /** The child object at the path. */
    Reader getObject (const ElementId& path) const
    {
        return Reader (parentOf (path)->getObject (path.last()));
    }

    bool hasObject (const ElementId& path) const   { return parentOf (path)->hasObject (path.last()); }
    bool hasProperty (const ElementId& path) const { return parentOf (path)->hasProperty (path.last()); }

    ItemDescriptor getItemDescriptor (const ElementId& path) const
    {
        return parentOf (path)->getItemDescriptor (path.last());
    }

    /** The stored value when the element exists with the element type and tag of the
        default's kind, else the default. */
    template <typename T>
    std::remove_cvref_t<T> getProperty (const ElementId& path, const T& defaultValue) const
    {
        static_assert (SerializationV2Detail::StorableValue<std::remove_cvref_t<T>>, "this type cannot be read as a property");
        return parentOf (path)->getProperty (path.last(), defaultValue);
    }

    /** A string property with a string-literal default. */
    juce::String getProperty (const ElementId& path, const char* defaultValue) const
    {
        return getProperty (path, juce::String::fromUTF8 (defaultValue));
    }

    /** Writes target and returns true only when the property exists with the right
        element type and tag; otherwise leaves target untouched and returns false. */
    template <typename T>
    bool setFromProperty (const ElementId& path, T& target) const
    {
        static_assert (SerializationV2Detail::StorableValue<T>, "this type cannot be read as a property");
        return parentOf (path)->setFromPropertyImpl (path.last(), target);
    }

    /** See ImmediateReaderBackendT::getDictionary. */
    template <typename EntryReader>
    void getDictionary (const ElementId& path, EntryReader&& entryReader) const
    {
        parentOf (path)->getDictionary (path.last(), entryReader);
    }

    /** See ImmediateReaderBackendT::getDictionary with a RecordLayout:
        `reader.getDictionary<stepLayout> (id, entryReader)`. */
    template <const auto& Layout, typename EntryReader>
    void getDictionary (const ElementId& path, EntryReader&& entryReader) const
    {
        parentOf (path)->template getDictionary<Layout> (path.last(), entryReader);
    }

    /** getDictionary<Layout> of the id, taken from the object's one header without a lookup
        when the dictionary is all the object holds (as the program writes its pattern
        objects); any other object is looked up as getDictionary does. */
    template <const auto& Layout, typename EntryReader>
    void getSoleDictionary (std::uint32_t id, EntryReader&& entryReader) const
    {
        const std::array<std::uint32_t, 1> ids { id };
        std::array<ItemDescriptor, 1> items;

        if (readInOrder (ids, items))
            getDictionaryOf<Layout> (items[0], entryReader);
        else
            getDictionary<Layout> (id, entryReader);
    }

    /** See ImmediateReaderBackendT::getDictionaryOf: the dictionary of an element of this
        object that getItemDescriptor or readInOrder found. */
    template <typename EntryReader>
    void getDictionaryOf (const ItemDescriptor& item, EntryReader&& entryReader) const
    {
        getBackend().getDictionaryOf (item, entryReader);
    }

    template <const auto& Layout, typename EntryReader>
    void getDictionaryOf (const ItemDescriptor& item, EntryReader&& entryReader) const
    {
        getBackend().template getDictionaryOf<Layout> (item, entryReader);
    }

    /** See ImmediateReaderBackendT::getStructuredData. */
    template <typename RowConsumer>
    void getStructuredData (const ElementId& path, RowConsumer&& rowConsumer) const
    {
        parentOf (path)->getStructuredData (path.last(), rowConsumer);
    }

    /** The bytes of the raw byte block (element type 48) at the path: "element not
        found" when missing, "element type error" for any other element type. */
    juce::MemoryBlock getByteBlock (const ElementId& path) const
    {
        return parentOf (path)->getByteBlock (path.last());
    }

    /** See ImmediateReaderBackendT::readInOrder. */
    bool readInOrder (std::span<const std::uint32_t> ids, std::span<ItemDescriptor> items) const noexcept
    {
        return getBackend().readInOrder (ids, items);
    }

    /** See ImmediateReaderBackendT::shapeOf. */
    ObjectShape shapeOf (std::span<const std::uint32_t> ids, std::span<const std::uint32_t> variableIds) const
    {
        return getBackend().shapeOf (ids, variableIds);
    }

    /** See ImmediateReaderBackendT::readInShape. */
    bool readInShape (const ObjectShape& shape, std::span<ItemDescriptor> items) const noexcept
    {
        return getBackend().readInShape (shape, items);
    }

    /** The child object of an element of this object that getItemDescriptor or
        readInOrder found: what getObject of its id gives. */
    Reader getObjectOf (const ItemDescriptor& item) const
    {
        return Reader (getBackend().getObjectOf (item));
    }

    /** What setFromProperty of an element's id does, for an element of this object that
        getItemDescriptor or readInOrder found. */
    template <typename T>
    bool setFromItem (const ItemDescriptor& item, T& target) const
    {
        static_assert (SerializationV2Detail::StorableValue<T>, "this type cannot be read as a property");
        return getBackend().setFromItem (item, target);
    }

    /** See ImmediateReaderBackendT::payloadBytes. */
    std::span<const std::uint8_t> payloadBytes (const ItemDescriptor& item) const noexcept
    {
        return getBackend().payloadBytes (item);
    }

    /** See ImmediateReaderBackendT::holdsEvery. */
    bool holdsEvery (std::span<const std::uint32_t> ids) const { return getBackend().holdsEvery (ids); }

    /** Calls fn (const ItemDescriptor&) for every child element of this object. */
    template <typename Fn>
    void forEachItem (Fn&& fn) const
    {
        getBackend().forEachItem (fn);
    }

    /** The payload bytes of an element found by getItemDescriptor. */
    juce::MemoryBlock readPayload (const ItemDescriptor& item) const
    {
        return getBackend().readPayload (item);
    }

private:
    /** The backend of the object that holds a path's last element: this reader's own for
        a path of one id (so that its lookups remember what they scanned), else a copy. */
    class Parent
    {
    public:
        explicit Parent (const Backend& own) noexcept : direct (&own) {}
        explicit Parent (Backend&& child) noexcept : copy (std::move (child)) {}

        const Backend* operator->() const noexcept  { return copy.has_value() ? &*copy : direct; }

    private:
        std::optional<Backend> copy;
        const Backend* direct = nullptr;
    };

    Parent parentOf (const ElementId& path) const
    {
        path.requireValid();

        if (path.size() == 1)
            return Parent (getBackend());

        Backend current = getBackend().getObject (path[0]);

        for (int i = 1; i < path.size() - 1; ++i)
            current = current.getObject (path[i]);

        return Parent (std::move (current));
    }

    std::optional<Backend> owned;
    const Backend* borrowed = nullptr;
};

//==============================================================================
/** An object's elements by id, for a reader of an object whose stored order is known
    (`Ids`, distinct, in the order the program writes them): the object is read once in
    that order when it holds exactly those elements (readInOrder, whose items are what the
    lookups give), any other object has each element looked up as it is asked for. Either
    way every answer, fault included, is the reader's own. An element is named by its id,
    whose place in Ids is found when the code is compiled.
*/
template <const auto& Ids>
class ElementsInOrder
{
public:
    using ItemDescriptor = Reader::ItemDescriptor;

    /** One of Ids. */
    struct Element
    {
        consteval Element (std::uint32_t elementId) : id (elementId) // NOLINT: implicit by design
        {
            const auto it = std::find (Ids.begin(), Ids.end(), elementId);

            if (it == Ids.end())
                throw "not an element of the stored order";

            index = (std::size_t) (it - Ids.begin());
        }

        std::uint32_t id;
        std::size_t index = 0;
    };

    explicit ElementsInOrder (const Reader& r) : reader (r), inOrder (r.readInOrder (Ids, items)) {}

    /** What reader.getItemDescriptor (id) gives. */
    ItemDescriptor operator() (Element element) const
    {
        return inOrder ? items[element.index] : reader.getItemDescriptor (element.id);
    }

    /** What reader.getProperty (id, defaultValue) gives. */
    template <typename T>
    T property (Element element, const T& defaultValue) const
    {
        auto value = defaultValue;
        reader.setFromItem ((*this) (element), value);
        return value;
    }

    /** What reader.getObject (id) gives, faults included. */
    Reader object (Element element) const { return reader.getObjectOf ((*this) (element)); }

    /** What reader.getDictionary (id, entryReader) does. */
    template <typename EntryReader>
    void dictionary (Element element, EntryReader&& entryReader) const
    {
        reader.getDictionaryOf ((*this) (element), entryReader);
    }

    /** What reader.getDictionary<Layout> (id, entryReader) does. */
    template <const auto& Layout, typename EntryReader>
    void dictionary (Element element, EntryReader&& entryReader) const
    {
        reader.template getDictionaryOf<Layout> ((*this) (element), entryReader);
    }

    /** Whether the object was read in the stored order. */
    bool readInOrder() const noexcept { return inOrder; }

private:
    const Reader& reader;
    std::array<ItemDescriptor, std::size (Ids)> items;
    bool inOrder;
};

} // namespace tarn

#pragma once

#include "serialization/tarn/TarnErrors.h"

#include <juce_core/juce_core.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <variant>

/** The binary object format "ksst": a tree of elements addressed by 32-bit ids.

    Layout (all integers little-endian, no padding):
      "ksst" | root header (14 bytes: id, type 0, u64 size, u8 checksum) | root payload
    Elements: common header (u32 id, u8 type), a type header, then the payload. See
    docs/formats.md for the full description.

    The library has no threads and no locks: a writer, reader or updater and its stream
    are used by one thread from start to end.
*/
namespace tarn
{

namespace SerializationV2Detail
{

/** The four magic bytes that start every stream. */
inline constexpr std::array<char, 4> FORMAT_HEADER { 'k', 's', 's', 't' };

/** Element types; the value is the byte stored after the element id. */
enum class ElementType : std::uint8_t
{
    object         = 0,  // u64 size, u8 header checksum; payload: child elements
    smallProperty  = 16, // u8 size, u8 tag; payload: one value of at most 255 bytes
    property       = 17, // u32 size, u8 tag; payload: one value
    dictionary     = 24, // u64 size; payload: entries
    structuredData = 32, // u64 size; payload: rows of raw fields
    byteBlock      = 48  // u64 byte count, then the bytes; no tag
};

/** Type tags of properties and dictionary fields. */
enum class TypeTag : std::uint8_t
{
    boolean         = 0,
    signedInteger   = 1,
    unsignedInteger = 2,
    floatingPoint   = 3,
    enumeration     = 4,
    string          = 16,
    pair            = 17,
    fixedArray      = 19,
    bitSet          = 20,
    integerRange    = 128,
    byteBlock       = 129
};

/** True for the six element type bytes the format knows. */
constexpr bool isKnownElementType (std::uint8_t type) noexcept
{
    return type == 0 || type == 16 || type == 17 || type == 24 || type == 32 || type == 48;
}

/** Length of the type header that follows the common header (5 bytes) of an element of
    this type: 9, 2, 5 or 8 bytes. Only valid for known types. */
constexpr int typeHeaderLength (ElementType type) noexcept
{
    switch (type)
    {
        case ElementType::object:          return 9;
        case ElementType::smallProperty:   return 2;
        case ElementType::property:        return 5;
        case ElementType::dictionary:
        case ElementType::structuredData:
        case ElementType::byteBlock:       return 8;
    }

    return 0;
}

/** typeHeaderLength of every type byte, 0 for a byte that names no type: one lookup for
    both questions a reader asks of every element header. */
inline constexpr std::array<std::uint8_t, 256> typeHeaderLengths = []
{
    std::array<std::uint8_t, 256> lengths {};

    for (int type = 0; type < 256; ++type)
        if (isKnownElementType ((std::uint8_t) type))
            lengths[(std::size_t) type] = (std::uint8_t) typeHeaderLength ((ElementType) type);

    return lengths;
}();

inline constexpr int commonHeaderLength = 5;
inline constexpr int objectHeaderLength = commonHeaderLength + 9; // 14

//==============================================================================
namespace Hash
{
    /** Permutation of 0..255 used by the Pearson header checksum. */
    inline constexpr std::array<std::uint8_t, 256> TABLE {
        172, 232, 249, 117, 224, 109,   9,  35,  92, 184,  26, 205, 193, 176,  96,  88,
        169,  66, 175,   4, 216, 157,  56, 161, 147, 179, 229, 119,  70, 112, 214, 204,
        125, 209, 245, 159,  90, 100, 196, 116,  78,  12,  27, 235, 104, 111, 226,  54,
        114,  79,  18, 247,  42, 243, 123, 197,  11,  87, 228,  75, 236, 199, 187,   0,
         36, 190, 218,  14, 165, 153,   3, 238, 158,  64,  29, 208,   5, 178, 185,  13,
        202,  93,   6, 181,  77,  52,  49, 200, 101, 210, 221,  99, 230, 174, 137,  34,
          2,  58,  25, 194, 140, 138, 145,  82, 233, 220, 186, 155,  22,  72,  60,  65,
         30, 222,  24,  51,  95, 180,  97,  19, 213, 133, 152,  59,  84,  76,  68, 241,
        253,  63,  32, 255, 237, 135, 223, 231,  16,  81,  85, 167,  45,  41, 102,  53,
        240, 160, 173, 254, 107, 143, 132,  48,  17, 168, 250, 164, 151,  80,  61, 215,
        130, 191,  89, 227, 198, 136,  38, 251,  86, 142, 192, 105,  83,   7,  67, 106,
        108,  20,  57, 189,  10, 122, 244,  21, 154, 203, 212, 139, 127, 120, 177, 225,
        170, 126,  28,  31, 124, 211, 149, 118,  44, 239, 115,  43,  15, 162,  47, 156,
         74, 150, 217, 188, 248,   1, 110,  40, 134, 234, 219, 242, 252, 201, 131, 146,
         73,  69,  91, 121,  62,  33, 144, 163, 113, 246, 206, 166, 195, 148,  23, 207,
        183, 129, 171,  94,  71,  55, 141, 182, 128,   8,  50,  39,  46,  37,  98, 103
    };

    inline constexpr std::uint8_t PEARSON_START = 13;

    /** Pearson hash with start value 13 over the given bytes, in order. */
    constexpr std::uint8_t pearson (const std::uint8_t* data, std::size_t size) noexcept
    {
        std::uint8_t h = PEARSON_START;

        for (std::size_t i = 0; i < size; ++i)
            h = TABLE[(std::uint8_t) (h ^ data[i])];

        return h;
    }

    /** Checksum of an object header: the 13 bytes id (4), type (1), size (8) as they
        stand in the stream. */
    constexpr std::uint8_t headerChecksum (std::uint32_t id, std::uint8_t type, std::uint64_t size) noexcept
    {
        std::uint8_t bytes[13] {};

        for (int i = 0; i < 4; ++i)
            bytes[i] = (std::uint8_t) (id >> (8 * i));

        bytes[4] = type;

        for (int i = 0; i < 8; ++i)
            bytes[5 + i] = (std::uint8_t) (size >> (8 * i));

        return pearson (bytes, 13);
    }

    /** 32-bit FNV-1a of a key name's UTF-8 bytes: the element id of that key. */
    constexpr std::uint32_t fnv1a32 (std::string_view name) noexcept
    {
        std::uint32_t hash = 0x811c9dc5u;

        for (char c : name)
        {
            hash ^= (std::uint8_t) c;
            hash *= 0x01000193u;
        }

        return hash;
    }
} // namespace Hash

//==============================================================================
/** The five bytes every element starts with. */
struct CommonHeader
{
    std::uint32_t id = 0;
    ElementType type = ElementType::object;

    bool operator== (const CommonHeader&) const = default;
};

struct ObjectTypeHeader         { std::uint64_t size = 0; std::uint8_t checksum = 0; };
struct SmallPropertyTypeHeader  { std::uint8_t size = 0;  std::uint8_t tag = 0; };
struct PropertyTypeHeader       { std::uint32_t size = 0; std::uint8_t tag = 0; };
struct DictionaryTypeHeader     { std::uint64_t size = 0; };
struct StructuredDataTypeHeader { std::uint64_t size = 0; };
struct ByteBlockTypeHeader      { std::uint64_t size = 0; };

/** The type-dependent header after the common header, one alternative per element
    type in the order object, small property, property, dictionary, structured data,
    raw byte block. */
using TypeHeader = std::variant<ObjectTypeHeader,
                                SmallPropertyTypeHeader,
                                PropertyTypeHeader,
                                DictionaryTypeHeader,
                                StructuredDataTypeHeader,
                                ByteBlockTypeHeader>;

// The three below are inline: a reader calls them for every element it looks at.

/** Payload size held by a type header. */
inline std::uint64_t payloadSizeOf (const TypeHeader& header) noexcept
{
    // A switch rather than std::visit, which the compiler does not always inline.
    static_assert (std::variant_size_v<TypeHeader> == 6);

    switch (header.index())
    {
        case 0:  return std::get_if<0> (&header)->size;
        case 1:  return std::get_if<1> (&header)->size;
        case 2:  return std::get_if<2> (&header)->size;
        case 3:  return std::get_if<3> (&header)->size;
        case 4:  return std::get_if<4> (&header)->size;
        case 5:  return std::get_if<5> (&header)->size;
        default: return 0;
    }
}

/** The tag of a property type header, or -1 for other element types. */
inline int tagOf (const TypeHeader& header) noexcept
{
    if (auto* small = std::get_if<SmallPropertyTypeHeader> (&header))
        return small->tag;

    if (auto* large = std::get_if<PropertyTypeHeader> (&header))
        return large->tag;

    return -1;
}

/** Decodes a type header of a known element type from `typeHeaderLength (type)` bytes. */
inline TypeHeader decodeTypeHeader (ElementType type, const std::uint8_t* bytes) noexcept;

/** Encodes a type header into `bytes` and returns the number of bytes written. */
int encodeTypeHeader (const TypeHeader& header, std::uint8_t* bytes) noexcept;

//==============================================================================
/** Flags for the value encoders: compressed integers and sized variable-length data. */
struct WriteContext
{
    bool compressed = true;
    bool sized = true;
};

/** What a value decoder may read: the payload size and the encoder's flags. */
struct ReadContext
{
    std::uint64_t size = 0;
    bool compressed = true;
    bool sized = true;
};

//==============================================================================
// Little-endian helpers.

template <typename UInt>
constexpr void storeLE (std::uint8_t* dest, UInt value, int numBytes = (int) sizeof (UInt)) noexcept
{
    for (int i = 0; i < numBytes; ++i)
        dest[i] = (std::uint8_t) ((std::uint64_t) value >> (8 * i));
}

constexpr std::uint64_t loadLE (const std::uint8_t* src, int numBytes) noexcept
{
    // The widths the format uses, as one load each: the compiler does not always merge
    // the byte loop below into one, and a reader loads a width for every header it reads.
    if (! std::is_constant_evaluated() && std::endian::native == std::endian::little)
    {
        switch (numBytes)
        {
            case 1: return *src;
            case 2: { std::uint16_t v; std::memcpy (&v, src, 2); return v; }
            case 4: { std::uint32_t v; std::memcpy (&v, src, 4); return v; }
            case 8: { std::uint64_t v; std::memcpy (&v, src, 8); return v; }
            default: break;
        }
    }

    std::uint64_t value = 0;

    for (int i = 0; i < numBytes; ++i)
        value |= (std::uint64_t) src[i] << (8 * i);

    return value;
}

inline TypeHeader decodeTypeHeader (ElementType type, const std::uint8_t* bytes) noexcept
{
    switch (type)
    {
        case ElementType::object:          return ObjectTypeHeader { loadLE (bytes, 8), bytes[8] };
        case ElementType::smallProperty:   return SmallPropertyTypeHeader { bytes[0], bytes[1] };
        case ElementType::property:        return PropertyTypeHeader { (std::uint32_t) loadLE (bytes, 4), bytes[4] };
        case ElementType::dictionary:      return DictionaryTypeHeader { loadLE (bytes, 8) };
        case ElementType::structuredData:  return StructuredDataTypeHeader { loadLE (bytes, 8) };
        case ElementType::byteBlock:       return ByteBlockTypeHeader { loadLE (bytes, 8) };
    }

    return ByteBlockTypeHeader {};
}

/** What decodeTypeHeader gives, as the two things a reader asks of it: the payload size,
    and the tag of a property (-1 for any other element type). */
inline void decodeSizeAndTag (ElementType type, const std::uint8_t* bytes, std::uint64_t& size, std::int16_t& tag) noexcept
{
    switch (type)
    {
        case ElementType::smallProperty:   size = bytes[0]; tag = bytes[1]; return;
        case ElementType::property:        size = (std::uint32_t) loadLE (bytes, 4); tag = bytes[4]; return;
        case ElementType::object:
        case ElementType::dictionary:
        case ElementType::structuredData:
        case ElementType::byteBlock:       break;
    }

    size = loadLE (bytes, 8);
    tag = -1;
}

//==============================================================================
// Checked stream access. Readers raise "wrong format structure" when the stream cannot
// deliver what the structure promised; writers raise SerializationIoError when the
// stream refuses bytes or a seek.

/** Reads up to numBytes, as many as the stream delivers before it ends; returns how many. */
std::size_t readAtMost (juce::InputStream& stream, void* dest, std::size_t numBytes);

/** Reads exactly numBytes or raises SerializationFormatError. */
void readExactly (juce::InputStream& stream, void* dest, std::size_t numBytes);

/** A read position over bytes held in memory, with the count of bytes that may still be
    read: what the reader's value decoders read from. Plain data; no stream object. */
struct ByteCursor
{
    const std::uint8_t* data = nullptr;
    std::size_t remaining = 0;
};

/** Raises SerializationFormatError; out of line, so that the checks that call it stay
    small enough to be inlined where they are made. */
[[noreturn]] void raiseFormatError();

/** Takes exactly numBytes from the cursor or raises SerializationFormatError. */
inline void readExactly (ByteCursor& in, void* dest, std::size_t numBytes)
{
    if (numBytes > in.remaining)
        raiseFormatError();

    if (numBytes > 0)
        std::memcpy (dest, in.data, numBytes);

    in.data += numBytes;
    in.remaining -= numBytes;
}

/** Seeks an input stream or raises SerializationFormatError. */
void seekInput (juce::InputStream& stream, juce::int64 position);

/** Writes all bytes or raises SerializationIoError. */
void writeExactly (juce::OutputStream& stream, const void* data, std::size_t numBytes);

/** Seeks an output stream or raises SerializationIoError. */
void seekOutput (juce::OutputStream& stream, juce::int64 position);

/** Writes the four magic bytes. */
void writeFormatHeader (juce::OutputStream& stream);

/** The root header as read and verified from a stream standing at the magic. */
struct RootHeader
{
    CommonHeader header;
    std::uint64_t size = 0;
    std::uint8_t checksum = 0;
    juce::int64 payloadStart = 0;
};

/** Reads "ksst" and the root object header at the stream's position and verifies the
    type (0), the checksum and that the declared payload fits in the stream. Any fault
    raises SerializationFormatError. */
RootHeader readRootHeader (juce::InputStream& stream);

/** readRootHeader of a stream that holds only the first bytes of the whole one, whose length
    from where the magic stands is wholeLength (negative: not known): the payload must fit in
    the whole stream. */
RootHeader readRootHeader (juce::InputStream& stream, juce::int64 wholeLength);

} // namespace SerializationV2Detail

//==============================================================================
/** A path of 1 to 16 element ids: each names a child of the object named by the one
    before, the last names the target. Built implicitly from a single id, the common
    case. A default-constructed path has count 0, which every operation rejects with
    SerializationElementIdError ("wrong element id").
*/
class ElementId
{
public:
    static constexpr int maxDepth = 16;

    constexpr ElementId() noexcept = default;

    constexpr ElementId (std::uint32_t id) noexcept // NOLINT: implicit by design
        : ids { id }, count (1)
    {
    }

    /** A path of ids, outermost first. More than 16 ids raise "wrong element id". */
    ElementId (std::initializer_list<std::uint32_t> path)
    {
        if (path.size() > (std::size_t) maxDepth)
            throw SerializationElementIdError();

        for (auto id : path)
            ids[count++] = id;
    }

    constexpr int size() const noexcept                      { return count; }
    constexpr bool isValid() const noexcept                  { return count > 0; }
    constexpr std::uint32_t operator[] (int index) const noexcept { return ids[(std::size_t) index]; }

    /** The target id; raises "wrong element id" for a path of count 0. */
    std::uint32_t last() const
    {
        requireValid();
        return ids[(std::size_t) count - 1];
    }

    /** Raises "wrong element id" for a path of count 0. */
    void requireValid() const
    {
        if (count == 0)
            throw SerializationElementIdError();
    }

    /** Raises "wrong element id" unless the path is exactly one id; returns it. */
    std::uint32_t single() const
    {
        if (count != 1)
            throw SerializationElementIdError();

        return ids[0];
    }

    bool operator== (const ElementId& other) const noexcept
    {
        if (count != other.count)
            return false;

        for (int i = 0; i < count; ++i)
            if (ids[(std::size_t) i] != other.ids[(std::size_t) i])
                return false;

        return true;
    }

private:
    std::array<std::uint32_t, maxDepth> ids {};
    std::uint8_t count = 0;
};

/** The element id of a key name (FNV-1a 32 of its UTF-8 bytes). */
constexpr std::uint32_t idOf (std::string_view keyName) noexcept
{
    return SerializationV2Detail::Hash::fnv1a32 (keyName);
}

} // namespace tarn

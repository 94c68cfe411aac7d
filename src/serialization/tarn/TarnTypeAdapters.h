#pragma once

#include "serialization/tarn/TarnFormat.h"
#include "serialization/tarn/TarnStreams.h"

#include <bitset>
#include <concepts>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

/** Value encoders and decoders of the object format.

    `TypeAdapters` holds the low-level adapters (raw values, compressed integers,
    sized lengths, strings, byte blocks). `ValueKind<T>` maps each storable C++ type to
    its element type and tag and to the three ways a value is stored: as a property
    (integers compressed), as a dictionary field (raw, at the member's own width) and
    as a field of a structured-data row (raw, strings sized).

    Every decoder reads at most the payload size it is given; the callers have checked
    that the payload lies inside its parent and inside the stream.
*/
namespace tarn::SerializationV2Detail
{

//==============================================================================
// Kinds of storable values.

template <typename T>
concept CharacterType = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t>
                     || std::same_as<T, char16_t> || std::same_as<T, char32_t>;

template <typename T>
concept BooleanValue = std::same_as<T, bool>;

template <typename T>
concept IntegerValue = std::integral<T> && ! BooleanValue<T> && ! CharacterType<T>;

template <typename T>
concept EnumValue = std::is_enum_v<T>;

template <typename T>
concept FloatValue = std::same_as<T, float> || std::same_as<T, double>;

/** Values that have a fixed raw width: the members of pairs and rows. */
template <typename T>
concept ScalarValue = BooleanValue<T> || IntegerValue<T> || EnumValue<T> || FloatValue<T>;

template <typename T>
concept OneByteValue = ScalarValue<T> && ! FloatValue<T> && sizeof (T) == 1;

template <typename T> struct IsStdArrayOfBytes : std::false_type {};
template <OneByteValue E, std::size_t N> struct IsStdArrayOfBytes<std::array<E, N>> : std::true_type {};

template <typename T> struct IsScalarPair : std::false_type {};
template <ScalarValue A, ScalarValue B> struct IsScalarPair<std::pair<A, B>> : std::true_type {};

template <typename T> struct IsBitSet : std::false_type {};
template <std::size_t N> struct IsBitSet<std::bitset<N>> : std::true_type {};

template <typename T>
concept ByteBlockValue = std::same_as<T, juce::MemoryBlock> || std::same_as<T, std::vector<std::uint8_t>>;

template <typename T>
inline constexpr bool dependentFalse = false;

//==============================================================================
namespace TypeAdapters
{
    inline constexpr const char* wrongPropertySize = "wrong property size";

    /** Raw bit pattern of a scalar as an unsigned integer of its width. */
    template <ScalarValue T>
    std::uint64_t toBits (T value) noexcept
    {
        if constexpr (BooleanValue<T>)
            return value ? 1u : 0u;
        else if constexpr (FloatValue<T>)
        {
            if constexpr (sizeof (T) == 4)
            {
                std::uint32_t bits;
                std::memcpy (&bits, &value, 4);
                return bits;
            }
            else
            {
                std::uint64_t bits;
                std::memcpy (&bits, &value, 8);
                return bits;
            }
        }
        else if constexpr (EnumValue<T>)
            return (std::uint64_t) (std::make_unsigned_t<std::underlying_type_t<T>>) value;
        else
            return (std::uint64_t) (std::make_unsigned_t<T>) value;
    }

    /** The scalar of the given bit pattern (bools: nonzero is true). */
    template <ScalarValue T>
    T fromBits (std::uint64_t bits) noexcept
    {
        if constexpr (BooleanValue<T>)
            return bits != 0;
        else if constexpr (FloatValue<T>)
        {
            T value;

            if constexpr (sizeof (T) == 4)
            {
                auto b = (std::uint32_t) bits;
                std::memcpy (&value, &b, 4);
            }
            else
            {
                std::memcpy (&value, &bits, 8);
            }

            return value;
        }
        else if constexpr (EnumValue<T>)
            return static_cast<T> ((std::underlying_type_t<T>) bits);
        else
            return (T) (std::make_unsigned_t<T>) bits;
    }

    /** Exactly sizeof (T) raw little-endian bytes. */
    template <ScalarValue T>
    struct NaiveAdapter
    {
        static constexpr int width = (int) sizeof (T);

        static void write (juce::OutputStream& out, T value, const WriteContext&)
        {
            std::uint8_t bytes[8];
            storeLE (bytes, toBits (value), width);
            writeExactly (out, bytes, (std::size_t) width);
        }

        static T read (ByteCursor& in, const ReadContext& context)
        {
            if (context.compressed)
                throw SerializationElementTypeError ("reading uncompressed as compressed");

            if (context.size != (std::uint64_t) width)
                throw SerializationElementTypeError (wrongPropertySize);

            std::uint8_t bytes[8];
            readExactly (in, bytes, (std::size_t) width);
            return fromBits<T> (loadLE (bytes, width));
        }
    };

    /** Smallest width (1, 2, 4, 8) that holds the value, never wider than its type. */
    template <IntegerValue T>
    constexpr int compressedWidth (T value) noexcept
    {
        int width = 8;

        if constexpr (std::is_signed_v<T>)
        {
            auto v = (std::int64_t) value;

            if (v == (std::int8_t) v)        width = 1;
            else if (v == (std::int16_t) v)  width = 2;
            else if (v == (std::int32_t) v)  width = 4;
        }
        else
        {
            auto v = (std::uint64_t) value;

            if (v < 0x100u)                  width = 1;
            else if (v < 0x10000u)           width = 2;
            else if (v < 0x100000000ull)     width = 4;
        }

        return width < (int) sizeof (T) ? width : (int) sizeof (T);
    }

    /** Integers in the smallest width; sized lengths (width byte, then the length). */
    template <IntegerValue T>
    struct IntegralCompressor
    {
        static void writeCompressed (juce::OutputStream& out, T value, const WriteContext& context)
        {
            if (! context.compressed)
                throw SerializationElementTypeError ("writing compressed as uncompressed");

            const int width = compressedWidth (value);
            std::uint8_t bytes[8];
            storeLE (bytes, (std::uint64_t) (std::make_unsigned_t<T>) value, width);
            writeExactly (out, bytes, (std::size_t) width);
        }

        /** The value, or nothing when the stored width is not 1, 2, 4 or 8. */
        static std::optional<T> readCompressed (ByteCursor& in, const ReadContext& context)
        {
            if (! context.compressed)
                throw SerializationElementTypeError ("reading compressed as uncompressed");

            if (context.size > sizeof (T))
                throw SerializationElementTypeError (wrongPropertySize);

            const int width = (int) context.size;

            if (width != 1 && width != 2 && width != 4 && width != 8)
                return std::nullopt;

            std::uint8_t bytes[8];
            readExactly (in, bytes, (std::size_t) width);
            auto bits = loadLE (bytes, width);

            if constexpr (std::is_signed_v<T>)
            {
                if (width < 8 && (bits >> (8 * width - 1)) != 0)
                    bits |= ~std::uint64_t {} << (8 * width); // sign-extend
            }

            return (T) (std::make_unsigned_t<T>) bits;
        }

        /** Writes a sized length: one width byte w (1, 2, 4, 8), then the length in w bytes. */
        static void writeCompressedWithSize (juce::OutputStream& out, std::uint64_t length, const WriteContext& context)
        {
            if (! context.compressed)
                throw SerializationElementTypeError ("writing compressed as uncompressed");

            const int width = compressedWidth (length);
            std::uint8_t bytes[9];
            bytes[0] = (std::uint8_t) width;
            storeLE (bytes + 1, length, width);
            writeExactly (out, bytes, (std::size_t) width + 1);
        }

        /** Reads a sized length. A width byte other than 1, 2, 4 or 8, or a length field
            that does not fit in context.size, raises "wrong format structure".
            bytesConsumed receives 1 + width. */
        static std::uint64_t readCompressedWithSize (ByteCursor& in, const ReadContext& context, int& bytesConsumed)
        {
            if (! context.compressed)
                throw SerializationElementTypeError ("reading compressed as uncompressed");

            if (context.size < 1)
                throw SerializationFormatError();

            std::uint8_t width = 0;
            readExactly (in, &width, 1);

            if ((width != 1 && width != 2 && width != 4 && width != 8) || context.size < 1u + width)
                throw SerializationFormatError();

            std::uint8_t bytes[8];
            readExactly (in, bytes, width);
            bytesConsumed = 1 + width;
            return loadLE (bytes, width);
        }

        /** Reads a sized length that must fit, with its own field, in context.size bytes:
            returns the length of the data that follows. Anything that does not fit raises
            "wrong format structure". */
        static std::uint64_t readFittingSizedLength (ByteCursor& in, const ReadContext& context)
        {
            int consumed = 0;
            const auto length = readCompressedWithSize (in, context, consumed);

            if (length > context.size - (std::uint64_t) consumed)
                throw SerializationFormatError();

            return length;
        }
    };

    template <typename T>
    struct TypeAdapter;

    /** Strings: sized length (when the context is sized, else the context's size is the
        length), then the UTF-8 bytes; reading stops early at a zero byte. Text that is
        not valid UTF-8 has each bad byte replaced by U+FFFD. */
    template <>
    struct TypeAdapter<juce::String>
    {
        static void write (juce::OutputStream& out, const juce::String& value, const WriteContext& context);
        static juce::String read (ByteCursor& in, const ReadContext& context);
    };

    /** Byte blocks (tag 129): a sized length, then the bytes. The length must fit in the
        payload ("wrong format structure" otherwise); bytes after the block are ignored. */
    template <>
    struct TypeAdapter<std::vector<std::uint8_t>>
    {
        static void write (juce::OutputStream& out, const std::vector<std::uint8_t>& value, const WriteContext&);
        static std::vector<std::uint8_t> read (ByteCursor& in, const ReadContext& context);
    };

    template <>
    struct TypeAdapter<juce::MemoryBlock>
    {
        static void write (juce::OutputStream& out, const juce::MemoryBlock& value, const WriteContext&);
        static juce::MemoryBlock read (ByteCursor& in, const ReadContext& context);
    };

    /** A byte block's bytes where they lie, with the checks of reading it into a
        juce::MemoryBlock (the length must fit, else "wrong format structure"); advances
        the cursor past them. */
    std::span<const std::uint8_t> readByteBlockInPlace (ByteCursor& in, const ReadContext& context);

    /** Decodes UTF-8 text of the given length, stopping at a zero byte and replacing
        malformed sequences with U+FFFD; never reads outside [data, data + numBytes). */
    juce::String decodeUtf8 (const char* data, std::size_t numBytes);
} // namespace TypeAdapters

//==============================================================================
inline constexpr WriteContext propertyWriteContext { true, true };
inline constexpr WriteContext rawWriteContext { false, true };

inline ReadContext propertyReadContext (std::uint64_t size) noexcept { return { size, true, true }; }
inline ReadContext rawReadContext (std::uint64_t size) noexcept      { return { size, false, true }; }

/** Reads one raw scalar of its own width from a stream (rows, pair members). */
template <ScalarValue T>
T readRawScalar (ByteCursor& in)
{
    return TypeAdapters::NaiveAdapter<T>::read (in, rawReadContext (sizeof (T)));
}

template <ScalarValue T>
void writeRawScalar (juce::OutputStream& out, T value)
{
    TypeAdapters::NaiveAdapter<T>::write (out, value, rawWriteContext);
}

/** Maps a value type to its element type and tag and to its encodings:
      writeProperty / readProperty: the payload of a property element; readProperty
        returns false when the stored payload cannot give a value (the caller's
        default then applies) and raises the adapters' errors for impossible sizes;
      writeField / readField: a dictionary field, raw at the member's width (readField
        requires the stored size to be that width, else "wrong property size");
      writeRow / readRow: a field of a structured-data row (fixed widths, strings sized).
*/
template <typename T>
struct ValueKind
{
    static_assert (dependentFalse<T>, "this type cannot be stored in the object format");
};

/** Scalars in dictionary fields and structured-data rows: raw, at their own width. */
template <typename T>
struct RawScalarFieldsAndRows
{
    static void writeField (juce::OutputStream& out, T value) { writeRawScalar (out, value); }
    static void readField (ByteCursor& in, std::uint64_t size, T& target)
    {
        target = TypeAdapters::NaiveAdapter<T>::read (in, rawReadContext (size));
    }

    static void writeRow (juce::OutputStream& out, T value) { writeRawScalar (out, value); }
    static void readRow (ByteCursor& in, T& target)  { target = readRawScalar<T> (in); }
};

template <BooleanValue T>
struct ValueKind<T> : RawScalarFieldsAndRows<T>
{
    static constexpr ElementType elementType = ElementType::smallProperty;
    static constexpr TypeTag tag = TypeTag::boolean;

    static void writeProperty (juce::OutputStream& out, T value) { writeRawScalar (out, value); }

    static bool readProperty (ByteCursor& in, std::uint64_t size, T& target)
    {
        if (size == 0)
            return false;

        std::uint8_t byte = 0;
        readExactly (in, &byte, 1);
        target = byte != 0;
        return true;
    }
};

template <IntegerValue T>
struct ValueKind<T> : RawScalarFieldsAndRows<T>
{
    static constexpr ElementType elementType = ElementType::smallProperty;
    static constexpr TypeTag tag = std::is_signed_v<T> ? TypeTag::signedInteger : TypeTag::unsignedInteger;

    static void writeProperty (juce::OutputStream& out, T value)
    {
        TypeAdapters::IntegralCompressor<T>::writeCompressed (out, value, propertyWriteContext);
    }

    static bool readProperty (ByteCursor& in, std::uint64_t size, T& target)
    {
        if (auto value = TypeAdapters::IntegralCompressor<T>::readCompressed (in, propertyReadContext (size)))
        {
            target = *value;
            return true;
        }

        return false;
    }
};

/** Enumerations are stored as their 8-bit numeric value with the enumeration tag. */
template <EnumValue T>
struct ValueKind<T> : RawScalarFieldsAndRows<T>
{
    static_assert (sizeof (T) == 1, "enumerations are stored as 8-bit values: give the enum an 8-bit underlying type");

    static constexpr ElementType elementType = ElementType::smallProperty;
    static constexpr TypeTag tag = TypeTag::enumeration;

    static void writeProperty (juce::OutputStream& out, T value)
    {
        TypeAdapters::IntegralCompressor<std::uint8_t>::writeCompressed (out, (std::uint8_t) value, propertyWriteContext);
    }

    static bool readProperty (ByteCursor& in, std::uint64_t size, T& target)
    {
        if (auto value = TypeAdapters::IntegralCompressor<std::uint8_t>::readCompressed (in, propertyReadContext (size)))
        {
            target = static_cast<T> (*value);
            return true;
        }

        return false;
    }
};

/** double: 8 raw bytes; float: 4 raw bytes; both with the floating-point tag. */
template <FloatValue T>
struct ValueKind<T> : RawScalarFieldsAndRows<T>
{
    static constexpr ElementType elementType = ElementType::property;
    static constexpr TypeTag tag = TypeTag::floatingPoint;

    static void writeProperty (juce::OutputStream& out, T value) { writeRawScalar (out, value); }

    static bool readProperty (ByteCursor& in, std::uint64_t size, T& target)
    {
        target = TypeAdapters::NaiveAdapter<T>::read (in, rawReadContext (size));
        return true;
    }
};

template <>
struct ValueKind<juce::String>
{
    static constexpr ElementType elementType = ElementType::property;
    static constexpr TypeTag tag = TypeTag::string;

    static void writeProperty (juce::OutputStream& out, const juce::String& value)
    {
        TypeAdapters::TypeAdapter<juce::String>::write (out, value, propertyWriteContext);
    }

    static bool readProperty (ByteCursor& in, std::uint64_t size, juce::String& target)
    {
        target = TypeAdapters::TypeAdapter<juce::String>::read (in, propertyReadContext (size));
        return true;
    }

    static void writeField (juce::OutputStream& out, const juce::String& value) { writeProperty (out, value); }
    static void readField (ByteCursor& in, std::uint64_t size, juce::String& target)
    {
        readProperty (in, size, target);
    }

    static void writeRow (juce::OutputStream& out, const juce::String& value) { writeProperty (out, value); }
    static void readRow (ByteCursor& in, juce::String& target);
};

/** Pairs of scalars: the two members one after the other at their own widths. */
template <typename T>
    requires IsScalarPair<T>::value
struct ValueKind<T>
{
    using First = typename T::first_type;
    using Second = typename T::second_type;
    static constexpr std::uint64_t width = sizeof (First) + sizeof (Second);

    static constexpr ElementType elementType = ElementType::property;
    static constexpr TypeTag tag = TypeTag::pair;

    static void writeProperty (juce::OutputStream& out, const T& value)
    {
        writeRawScalar (out, value.first);
        writeRawScalar (out, value.second);
    }

    /** Reads the members from the payload start; a payload shorter than both members
        raises "wrong property size". */
    static bool readProperty (ByteCursor& in, std::uint64_t size, T& target)
    {
        if (size < width)
            throw SerializationElementTypeError (TypeAdapters::wrongPropertySize);

        auto first = readRawScalar<First> (in);
        auto second = readRawScalar<Second> (in);
        target = { first, second };
        return true;
    }

    static void writeField (juce::OutputStream& out, const T& value) { writeProperty (out, value); }
    static void readField (ByteCursor& in, std::uint64_t size, T& target)
    {
        if (size != width)
            throw SerializationElementTypeError (TypeAdapters::wrongPropertySize);

        readProperty (in, size, target);
    }
};

/** juce::Range<int>: start then end, each a signed 32-bit value; read back as
    (start, max (start, end)). */
template <>
struct ValueKind<juce::Range<int>>
{
    static constexpr ElementType elementType = ElementType::property;
    static constexpr TypeTag tag = TypeTag::integerRange;

    static void writeProperty (juce::OutputStream& out, const juce::Range<int>& value)
    {
        writeRawScalar<std::int32_t> (out, value.getStart());
        writeRawScalar<std::int32_t> (out, value.getEnd());
    }

    /** Each half of the payload must be 4 bytes, else "wrong property size". */
    static bool readProperty (ByteCursor& in, std::uint64_t size, juce::Range<int>& target)
    {
        if (size / 2 != 4)
            throw SerializationElementTypeError (TypeAdapters::wrongPropertySize);

        const auto start = readRawScalar<std::int32_t> (in);
        const auto end = readRawScalar<std::int32_t> (in);
        target = juce::Range<int> (start, juce::jmax (start, end));
        return true;
    }

    static void writeField (juce::OutputStream& out, const juce::Range<int>& value) { writeProperty (out, value); }
    static void readField (ByteCursor& in, std::uint64_t size, juce::Range<int>& target)
    {
        if (size != 8)
            throw SerializationElementTypeError (TypeAdapters::wrongPropertySize);

        readProperty (in, size, target);
    }
};

/** Fixed arrays of 8-bit values or bools: N bytes, no count. */
template <typename T>
    requires IsStdArrayOfBytes<T>::value
struct ValueKind<T>
{
    using Element = typename T::value_type;
    static constexpr std::size_t count = std::tuple_size_v<T>;

    static constexpr ElementType elementType = ElementType::property;
    static constexpr TypeTag tag = TypeTag::fixedArray;

    static void writeProperty (juce::OutputStream& out, const T& value)
    {
        std::array<std::uint8_t, count> bytes {};

        for (std::size_t i = 0; i < count; ++i)
            bytes[i] = (std::uint8_t) TypeAdapters::toBits (value[i]);

        writeExactly (out, bytes.data(), count);
    }

    /** Reads min (stored size, N) bytes over the target; entries past a shorter
        payload keep the target's values. */
    static bool readProperty (ByteCursor& in, std::uint64_t size, T& target)
    {
        const auto n = (std::size_t) juce::jmin<std::uint64_t> (size, count);

        // Checked as readExactly checks, then read where the bytes lie: nothing is written
        // before the check.
        if (n > in.remaining)
            raiseFormatError();

        for (std::size_t i = 0; i < n; ++i)
            target[i] = TypeAdapters::fromBits<Element> (in.data[i]);

        in.data += n;
        in.remaining -= n;
        return true;
    }

    static void writeField (juce::OutputStream& out, const T& value) { writeProperty (out, value); }
    static void readField (ByteCursor& in, std::uint64_t size, T& target)
    {
        if (size != count)
            throw SerializationElementTypeError (TypeAdapters::wrongPropertySize);

        readProperty (in, size, target);
    }
};

/** Bit sets: a little-endian unsigned integer of ceil (N / 8) bytes, bit i = member i. */
template <typename T>
    requires IsBitSet<T>::value
struct ValueKind<T>
{
    static constexpr std::size_t numBits = T().size();
    static constexpr std::size_t width = (numBits + 7) / 8;

    static constexpr ElementType elementType = ElementType::property;
    static constexpr TypeTag tag = TypeTag::bitSet;

    static void writeProperty (juce::OutputStream& out, const T& value)
    {
        std::array<std::uint8_t, width> bytes {};

        for (std::size_t i = 0; i < numBits; ++i)
            if (value[i])
                bytes[i / 8] = (std::uint8_t) (bytes[i / 8] | (1u << (i % 8)));

        writeExactly (out, bytes.data(), width);
    }

    /** Reads min (stored size, width) bytes; missing high bytes are zero, bits past N
        are dropped. */
    static bool readProperty (ByteCursor& in, std::uint64_t size, T& target)
    {
        const auto n = (std::size_t) juce::jmin<std::uint64_t> (size, width);
        std::array<std::uint8_t, width> bytes {};
        readExactly (in, bytes.data(), n);

        T result;

        for (std::size_t i = 0; i < numBits; ++i)
            result[i] = ((bytes[i / 8] >> (i % 8)) & 1u) != 0;

        target = result;
        return true;
    }

    static void writeField (juce::OutputStream& out, const T& value) { writeProperty (out, value); }
    static void readField (ByteCursor& in, std::uint64_t size, T& target)
    {
        if (size != width)
            throw SerializationElementTypeError (TypeAdapters::wrongPropertySize);

        readProperty (in, size, target);
    }
};

/** Byte blocks (for example a complete nested stream), tag 129: a sized length (width
    byte 1, 2, 4 or 8, then the length in that many bytes), then the bytes. The same form
    as a property and as a dictionary field. */
template <ByteBlockValue T>
struct ValueKind<T>
{
    static constexpr ElementType elementType = ElementType::property;
    static constexpr TypeTag tag = TypeTag::byteBlock;

    static void writeProperty (juce::OutputStream& out, const T& value)
    {
        TypeAdapters::TypeAdapter<T>::write (out, value, propertyWriteContext);
    }

    static bool readProperty (ByteCursor& in, std::uint64_t size, T& target)
    {
        target = TypeAdapters::TypeAdapter<T>::read (in, propertyReadContext (size));
        return true;
    }

    static void writeField (juce::OutputStream& out, const T& value) { writeProperty (out, value); }
    static void readField (ByteCursor& in, std::uint64_t size, T& target) { readProperty (in, size, target); }
};

/** True for the types a property or field can hold. */
template <typename T>
concept StorableValue = BooleanValue<T> || IntegerValue<T> || EnumValue<T> || FloatValue<T>
                     || std::same_as<T, juce::String> || IsScalarPair<T>::value
                     || std::same_as<T, juce::Range<int>> || IsStdArrayOfBytes<T>::value
                     || IsBitSet<T>::value || ByteBlockValue<T>;

/** True for the types a structured-data row field can hold. */
template <typename T>
concept RowFieldValue = ScalarValue<T> || std::same_as<T, juce::String>;

} // namespace tarn::SerializationV2Detail

namespace tarn::SerializationV2Detail
{

//==============================================================================
/** Parameter and result types of a callable (lambda, std::function, function pointer),
    used to find the row tuple type of structured-data generators and consumers. */
template <typename F>
struct CallableTraitsImpl : CallableTraitsImpl<decltype (&F::operator())> {};

template <typename R, typename... A>
struct CallableTraitsImpl<R (*) (A...)>
{
    using Result = R;
    using Args = std::tuple<A...>;
    static constexpr std::size_t arity = sizeof... (A);
};

template <typename R, typename... A>
struct CallableTraitsImpl<R (A...)> : CallableTraitsImpl<R (*) (A...)> {};

template <typename R, typename... A>
struct CallableTraitsImpl<R (*) (A...) noexcept> : CallableTraitsImpl<R (*) (A...)> {};

template <typename R, typename C, typename... A>
struct CallableTraitsImpl<R (C::*) (A...)> : CallableTraitsImpl<R (*) (A...)> {};

template <typename R, typename C, typename... A>
struct CallableTraitsImpl<R (C::*) (A...) const> : CallableTraitsImpl<R (*) (A...)> {};

template <typename R, typename C, typename... A>
struct CallableTraitsImpl<R (C::*) (A...) noexcept> : CallableTraitsImpl<R (*) (A...)> {};

template <typename R, typename C, typename... A>
struct CallableTraitsImpl<R (C::*) (A...) const noexcept> : CallableTraitsImpl<R (*) (A...)> {};

template <typename F>
using CallableTraits = CallableTraitsImpl<std::remove_cvref_t<F>>;

/** The decayed type of a callable's last parameter. */
template <typename F>
using LastParameterOf = std::remove_cvref_t<std::tuple_element_t<CallableTraits<F>::arity - 1, typename CallableTraits<F>::Args>>;

template <typename T> struct IsRowTuple : std::false_type {};
template <RowFieldValue... Fields>
    requires (sizeof... (Fields) > 0)
struct IsRowTuple<std::tuple<Fields...>> : std::true_type {};

} // namespace tarn::SerializationV2Detail

#pragma once

#include "serialization/tarn/TarnTypeAdapters.h"

#include <exception>
#include <optional>
#include <vector>

namespace tarn
{

namespace SerializationV2Detail
{

/** Writes the fields of one dictionary entry: each field is u32 id, u32 payload size,
    u8 tag, then the raw value at its member's width (bools and 8-bit values 1 byte,
    16-bit values 2 bytes, ...). Handed to the entry writer of `Writer::addDictionary`.
*/
class FieldWriter
{
public:
    using EntryBuffer = PayloadOutputStream<256>;

    explicit FieldWriter (EntryBuffer& entryBuffer) noexcept : entry (entryBuffer) {}

    /** Writes one field. The id must be a path of exactly one id, else
        SerializationElementIdError ("wrong element id"). */
    template <typename T>
    void addField (const ElementId& id, const T& value)
    {
        using Kind = ValueKind<std::remove_cvref_t<T>>;
        const auto start = beginField (id.single(), Kind::tag);
        Kind::writeField (entry, value);
        endField (start);
    }

    /** ASCII or UTF-8 text, written like the juce::String made from it. */
    void addField (const ElementId& id, const char* text) { addField (id, juce::String::fromUTF8 (text)); }

    template <typename T>
    void operator() (const ElementId& id, const T& value) { addField (id, value); }

    template <typename T>
    void addProperty (const ElementId& id, const T& value) { addField (id, value); }

private:
    std::size_t beginField (std::uint32_t id, TypeTag tag);
    void endField (std::size_t start);

    EntryBuffer& entry;
};

//==============================================================================
/** One open object of a stream being written.

    Only the innermost open object holds the stream; while a child is open its parent's
    stream pointer is empty. Closing patches the object's size and header checksum and
    hands the stream back to the parent, which records the closed child (and the chain
    of children that child closed last) so that opening the same id again right away
    reopens it instead of starting a second object.

    Every write and seek is checked: a refused write or seek raises SerializationIoError
    from the operation that met it and marks the backend (and, when a child closes, its
    parent) as failed, so `close()` on the root reports it too.
*/
class ImmediateWriterBackend
{
public:
    /** Starts the root object (id 0) at the stream's position. The caller has written
        the magic (`writeFormatHeader`). The stream must support getPosition and
        setPosition and outlive the backend. Raises SerializationIoError when the
        header cannot be written. */
    explicit ImmediateWriterBackend (juce::OutputStream& stream);

    /** Opens (or reopens, see the class comment) the child object `id` of parent,
        taking the parent's stream until this backend is closed. */
    ImmediateWriterBackend (ImmediateWriterBackend& parent, std::uint32_t id);

    /** Only valid while no child is open. */
    ImmediateWriterBackend (ImmediateWriterBackend&& other) noexcept;

    /** Closes the object if it is still open; a failure is recorded in the parent (see
        hasFailed), never thrown from here. */
    ~ImmediateWriterBackend();

    /** Patches size and checksum now and hands the stream back to the parent. Raises
        SerializationIoError when this object or anything written inside it failed.
        Closing twice does nothing more. */
    void close();

    /** True once any write or seek of this object, or of a child closed inside it,
        failed (or an element was left incomplete by an exception). */
    bool hasFailed() const noexcept { return failure != nullptr; }

    /** True while the object holds the stream (open and no child open). */
    bool holdsStream() const noexcept { return stream != nullptr; }

    std::uint32_t getId() const noexcept { return header.id; }

    //==============================================================================
    template <typename T>
    void writeProperty (std::uint32_t id, const T& value);

    template <typename EntryWriter>
    void writeDictionary (std::uint32_t id, EntryWriter&& entryWriter, std::size_t entryCount);

    template <typename Generator>
    void writeStructuredData (std::uint32_t id, Generator&& generator);

    template <typename RowFunction>
    void writeStructuredRows (std::uint32_t id, RowFunction&& rowFunction, std::size_t rowCount);

    /** Writes a raw byte block: id, type 48, u64 byte count, then the bytes. */
    void writeByteBlock (std::uint32_t id, const void* data, std::size_t numBytes);

private:
    struct ClosedChild
    {
        CommonHeader header;
        juce::int64 sizePosition = 0;
        juce::int64 payloadStart = 0;
    };

    juce::OutputStream* stream = nullptr;
    ImmediateWriterBackend* parent = nullptr;
    CommonHeader header;
    juce::int64 sizePosition = 0;
    juce::int64 payloadStart = 0;
    std::vector<ClosedChild> closedChildren; // grows as needed; keeps its capacity when emptied
    const char* failure = nullptr;
    bool closed = false;

    /** Checks that this backend may write now, empties the closed-children list and
        returns the stream. */
    juce::OutputStream& beginElement();
    juce::OutputStream& beginElementKeepingClosedChildren();
    void write (const void* data, std::size_t numBytes);
    void seek (juce::int64 position);
    juce::int64 position();
    void fail (const char* message) noexcept;
    void closeQuietly() noexcept;

    /** Writes id, type and an 8-byte zero size; returns the size field's position. */
    juce::int64 beginSizedElement (std::uint32_t id, ElementType type);
    void patchSize (juce::int64 sizeFieldPosition, juce::int64 contentStart);

    /** Marks the backend failed if an exception leaves an element half written. */
    struct IncompleteGuard
    {
        ImmediateWriterBackend& owner;
        int exceptionsAtStart = std::uncaught_exceptions();
        ~IncompleteGuard()
        {
            if (std::uncaught_exceptions() > exceptionsAtStart)
                owner.fail ("element left incomplete");
        }
    };

    JUCE_DECLARE_NON_COPYABLE (ImmediateWriterBackend)
};

//==============================================================================
template <typename T>
void ImmediateWriterBackend::writeProperty (std::uint32_t id, const T& value)
{
    using Kind = ValueKind<T>;
    constexpr bool small = Kind::elementType == ElementType::smallProperty;
    constexpr std::size_t headerBytes = small ? 7 : 10;

    // Render header placeholder and payload into one buffer, then write it in one go.
    PayloadOutputStream<small ? 16 : 80> buffer;
    std::uint8_t head[10] {};
    buffer.write (head, headerBytes);
    Kind::writeProperty (buffer, value);

    const auto payloadSize = (std::uint64_t) (buffer.getSize() - headerBytes);
    auto* bytes = buffer.getData();
    storeLE (bytes, id);
    bytes[4] = (std::uint8_t) Kind::elementType;

    if constexpr (small)
    {
        if (payloadSize > 0xffu)
            throw SerializationElementTypeError (TypeAdapters::wrongPropertySize);

        bytes[5] = (std::uint8_t) payloadSize;
        bytes[6] = (std::uint8_t) Kind::tag;
    }
    else
    {
        if (payloadSize > 0xffffffffu)
            throw SerializationElementTypeError (TypeAdapters::wrongPropertySize);

        storeLE (bytes + 5, (std::uint32_t) payloadSize);
        bytes[9] = (std::uint8_t) Kind::tag;
    }

    beginElement();
    write (bytes, buffer.getSize());
}

template <typename EntryWriter>
void ImmediateWriterBackend::writeDictionary (std::uint32_t id, EntryWriter&& entryWriter, std::size_t entryCount)
{
    beginElement();
    IncompleteGuard guard { *this };
    const auto sizeField = beginSizedElement (id, ElementType::dictionary);
    const auto contentStart = sizeField + 8;

    FieldWriter::EntryBuffer entry;

    for (std::size_t i = 0; i < entryCount; ++i)
    {
        entry.clear();
        const std::uint8_t zeroSize[8] {};
        entry.write (zeroSize, 8);

        FieldWriter fields (entry);

        if constexpr (std::is_invocable_v<EntryWriter&, std::size_t, FieldWriter&>)
            entryWriter (i, fields);
        else
            entryWriter (fields);

        storeLE (entry.getData(), (std::uint64_t) (entry.getSize() - 8));
        write (entry.getData(), entry.getSize());
    }

    patchSize (sizeField, contentStart);
}

template <typename Generator>
void ImmediateWriterBackend::writeStructuredData (std::uint32_t id, Generator&& generator)
{
    using Row = LastParameterOf<Generator>;
    static_assert (IsRowTuple<Row>::value, "a structured-data row is a std::tuple of scalars and strings");

    beginElement();
    IncompleteGuard guard { *this };
    const auto sizeField = beginSizedElement (id, ElementType::structuredData);
    const auto contentStart = sizeField + 8;

    PayloadOutputStream<64> rowBytes;

    for (;;)
    {
        Row row {};
        const auto [rowValid, moreRows] = generator (row);

        if (rowValid)
        {
            rowBytes.clear();
            std::apply ([&rowBytes] (const auto&... fields)
                        { (ValueKind<std::remove_cvref_t<decltype (fields)>>::writeRow (rowBytes, fields), ...); },
                        row);
            write (rowBytes.getData(), rowBytes.getSize());
        }

        if (! moreRows)
            break;
    }

    patchSize (sizeField, contentStart);
}

template <typename RowFunction>
void ImmediateWriterBackend::writeStructuredRows (std::uint32_t id, RowFunction&& rowFunction, std::size_t rowCount)
{
    using Row = std::remove_cvref_t<std::invoke_result_t<RowFunction&, std::size_t>>;
    static_assert (IsRowTuple<Row>::value, "a structured-data row is a std::tuple of scalars and strings");

    beginElement();
    IncompleteGuard guard { *this };
    const auto sizeField = beginSizedElement (id, ElementType::structuredData);
    const auto contentStart = sizeField + 8;

    PayloadOutputStream<64> rowBytes;

    for (std::size_t i = 0; i < rowCount; ++i)
    {
        const Row row = rowFunction (i);
        rowBytes.clear();
        std::apply ([&rowBytes] (const auto&... fields)
                    { (ValueKind<std::remove_cvref_t<decltype (fields)>>::writeRow (rowBytes, fields), ...); },
                    row);
        write (rowBytes.getData(), rowBytes.getSize());
    }

    patchSize (sizeField, contentStart);
}

} // namespace SerializationV2Detail

//==============================================================================
/** Writes one object of a stream: properties, child objects, dictionaries and
    structured data, each addressed by an element id path.

    A writer either owns its backend (the writers returned by addObject do, and the root
    writer of `createRootWriter`) or refers to one owned elsewhere. Writers form a strict
    stack over one stream: while a child writer exists the parent must not be written
    to, and the child must be destroyed (or closed) before the parent is used again.
    Destroying a writer that owns its backend closes the object.

    Failures: a path of count 0 raises "wrong element id"; a stream that refuses a
    write or seek raises SerializationIoError from the operation. The root's own close
    happens at destruction, where nothing can be thrown, so an owner that must know the
    stream is complete calls `close()` on the root writer before using the bytes (it
    raises SerializationIoError if anything failed, including a child's close).

    Used by one thread from the first header to the closing of the root.
*/
template <typename Backend = SerializationV2Detail::ImmediateWriterBackend>
class Writer
{
public:
    /** A writer that owns the backend. */
    explicit Writer (Backend&& ownedBackend) : owned (std::move (ownedBackend)), backend (&*owned) {}

    /** A writer over a backend owned elsewhere, which must outlive it. */
    explicit Writer (Backend& borrowedBackend) noexcept : backend (&borrowedBackend) {}

    Writer (Writer&& other) noexcept
    {
        if (other.owned.has_value())
        {
            owned.emplace (std::move (*other.owned));
            backend = &*owned;
        }
        else
        {
            backend = other.backend;
        }
    }

    Writer& operator= (Writer&&) = delete;

    Backend& getBackend() noexcept             { return *backend; }
    const Backend& getBackend() const noexcept { return *backend; }

    /** Opens (or reopens) the child object `path`; it stays open until the returned
        writer is destroyed or closed. Only paths of one id are taken ("wrong element
        id" otherwise). */
    Writer addObject (const ElementId& path)
    {
        return Writer (Backend (*backend, path.single()));
    }

    /** Writes one property. With a path of n > 1 ids the first n - 1 objects are opened
        (or reopened) in turn and closed again afterwards, innermost first. */
    template <typename T>
    void addProperty (const ElementId& path, const T& value)
    {
        static_assert (SerializationV2Detail::StorableValue<T>, "this type cannot be stored as a property");
        withTarget (path, [&value] (Backend& target, std::uint32_t id) { target.writeProperty (id, value); });
    }

    /** ASCII or UTF-8 text, written exactly like the juce::String made from it. */
    void addProperty (const ElementId& path, const char* text)
    {
        addProperty (path, juce::String::fromUTF8 (text));
    }

    /** Writes a dictionary of entryCount entries. entryWriter is called once per entry
        as (std::size_t index, FieldWriter& fields) or (FieldWriter& fields) and writes
        the entry's fields with fields.addField (id, value). recordSize (the byte size of
        one source record) is accepted for the callers' symmetry and not written. */
    template <typename EntryWriter>
    void addDictionary (const ElementId& path, EntryWriter&& entryWriter, std::size_t entryCount, std::size_t recordSize = 0)
    {
        juce::ignoreUnused (recordSize);
        withTarget (path, [&] (Backend& target, std::uint32_t id)
                    { target.writeDictionary (id, entryWriter, entryCount); });
    }

    /** Writes structured data from a generator `flags (std::tuple<...>& row)` that fills
        the row and returns two flags (row valid, more rows), e.g. a std::pair<bool, bool>:
        a valid row is written; the writer stops after the first call whose second flag
        is clear. Row fields: 8-bit values and bools (1 byte), other scalars at their
        width, juce::String (sized length and UTF-8). */
    template <typename Generator>
    void addStructuredData (const ElementId& path, Generator&& generator)
    {
        withTarget (path, [&] (Backend& target, std::uint32_t id)
                    { target.writeStructuredData (id, generator); });
    }

    /** Writes rowCount rows; row i is `rowFunction (i)`, a std::tuple of row fields. */
    template <typename RowFunction>
    void addStructuredData (const ElementId& path, RowFunction&& rowFunction, std::size_t rowCount)
    {
        withTarget (path, [&] (Backend& target, std::uint32_t id)
                    { target.writeStructuredRows (id, rowFunction, rowCount); });
    }

    /** Writes a raw byte block (element type 48: an unsigned 64-bit byte count, then the
        bytes, no tag), for opaque data such as a hosted instrument's state. Readers that
        look for other ids step over it. */
    void addByteBlock (const ElementId& path, const void* data, std::size_t numBytes)
    {
        jassert (data != nullptr || numBytes == 0);
        withTarget (path, [&] (Backend& target, std::uint32_t id) { target.writeByteBlock (id, data, numBytes); });
    }

    void addByteBlock (const ElementId& path, const juce::MemoryBlock& bytes)
    {
        addByteBlock (path, bytes.getData(), bytes.getSize());
    }

    /** Closes the object now (see the class comment); raises SerializationIoError when
        anything written through it failed. */
    void close() { backend->close(); }

    bool hasFailed() const noexcept { return backend->hasFailed(); }

private:
    template <typename Fn>
    void withTarget (const ElementId& path, Fn&& fn)
    {
        path.requireValid();
        descend (*backend, path, 0, fn);
    }

    template <typename Fn>
    static void descend (Backend& current, const ElementId& path, int index, Fn& fn)
    {
        if (index == path.size() - 1)
        {
            fn (current, path[index]);
            return;
        }

        Backend child (current, path[index]);
        descend (child, path, index + 1, fn);
        child.close();
    }

    std::optional<Backend> owned;
    Backend* backend = nullptr;
};

/** Writes the magic "ksst" to the stream and returns the writer of its root object
    (id 0). The stream must support getPosition/setPosition and outlive the writer; read
    its bytes only after the writer has been closed (call close() to learn of failures)
    or destroyed. */
Writer<SerializationV2Detail::ImmediateWriterBackend> createRootWriter (juce::OutputStream& stream);

} // namespace tarn

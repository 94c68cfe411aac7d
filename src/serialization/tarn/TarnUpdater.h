#pragma once

#include "serialization/tarn/TarnTypeAdapters.h"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tarn
{

namespace SerializationV2Detail
{

/** One object held in memory for an in-place property update: its direct children as
    opaque elements (child objects' payloads are kept unparsed), one of which can have
    its payload replaced before the object is written out again with a fresh size and
    header checksum.

    parsePayload verifies every direct child object's header checksum and that every
    element's header and payload fit inside the object and the stream; a truncated or
    damaged object raises "wrong format structure" and nothing is kept. Elements are
    written back in their stored order; an id that occurs twice keeps only its first
    occurrence (the one readers see).
*/
class BufferedUpdaterBackend
{
public:
    struct ObjectPayload         { std::vector<std::uint8_t> bytes; };
    struct SmallPropertyPayload  { std::vector<std::uint8_t> bytes; };
    struct PropertyPayload       { std::vector<std::uint8_t> bytes; };
    struct DictionaryPayload     { std::vector<std::uint8_t> bytes; };
    struct StructuredDataPayload { std::vector<std::uint8_t> bytes; };
    struct ByteBlockPayload      { std::vector<std::uint8_t> bytes; };

    /** Raw child-object payload, nested backend (for descending into a child object; the
        parser never produces one), then the payloads of the other element types. */
    using Payload = std::variant<ObjectPayload,
                                 std::unique_ptr<BufferedUpdaterBackend>,
                                 SmallPropertyPayload,
                                 PropertyPayload,
                                 DictionaryPayload,
                                 StructuredDataPayload,
                                 ByteBlockPayload>;

    struct Element
    {
        CommonHeader header;
        TypeHeader typeHeader;
        Payload payload;
    };

    /** Takes the output stream meant for writeObject and the object's header as read and
        verified by the caller (see readRootHeader). */
    BufferedUpdaterBackend (juce::OutputStream* output, CommonHeader header, std::uint64_t size, std::uint8_t checksum);
    ~BufferedUpdaterBackend();

    BufferedUpdaterBackend (BufferedUpdaterBackend&&) noexcept;

    /** Reads the object's payload (size bytes from the stream's current position) into
        the element list. Raises "wrong format structure" for an unknown element type, a
        child-object checksum mismatch, or any header or payload that does not fit in the
        object or the stream. */
    void parsePayload (juce::InputStream& input);

    /** Replaces the payload of an existing property of this object. "element not
        found" when missing; "element type error" when the element is not stored with the
        element type and tag of T's kind (for a fixed array: a property, type 17, with
        tag 19). The path must be one id ("wrong element id" otherwise). */
    template <typename T>
    void updateProperty (const ElementId& id, const T& value)
    {
        using Kind = ValueKind<T>;
        const auto targetId = id.single();
        PayloadOutputStream<64> payload;
        Kind::writeProperty (payload, value);
        replacePropertyPayload (targetId, Kind::elementType, Kind::tag, payload.getData(), payload.getSize());
    }

    /** Recomputes the object's size and checksum; returns its full length (size + 14). */
    std::uint64_t fillHeadersAndGetTotalSize();

    /** Writes the object's header and all elements. Raises SerializationIoError when the
        stream refuses a write. */
    void writeObject (juce::OutputStream& output) const;

    juce::OutputStream* getOutput() const noexcept      { return output; }
    const CommonHeader& getHeader() const noexcept      { return header; }
    std::uint64_t getSize() const noexcept              { return size; }
    std::uint8_t getChecksum() const noexcept           { return checksum; }
    const std::vector<Element>& getElements() const noexcept { return elements; }
    const Element* findElement (std::uint32_t id) const noexcept;

private:
    juce::OutputStream* output;
    CommonHeader header;
    std::uint64_t size;
    std::uint8_t checksum;
    std::vector<Element> elements;
    std::unordered_map<std::uint32_t, std::size_t> indexById;

    void replacePropertyPayload (std::uint32_t id, ElementType type, TypeTag tag, const std::uint8_t* data, std::size_t numBytes);

    JUCE_DECLARE_NON_COPYABLE (BufferedUpdaterBackend)
};

} // namespace SerializationV2Detail

//==============================================================================
/** Replaces single properties of a stored object without knowing its schema. Owns its
    backend or refers to one owned elsewhere. Calling order: construct over a backend
    made from the verified root header, parsePayload, updateProperty, then
    fillHeadersAndGetTotalSize, write the magic and writeObject. Every error is raised
    before anything is written. Used by one thread from parsing to writing.

    `updateStream` and `updateFileProperty` below perform the whole sequence.
*/
template <typename Backend = SerializationV2Detail::BufferedUpdaterBackend>
class Updater
{
public:
    explicit Updater (Backend&& ownedBackend) : owned (std::move (ownedBackend)), backend (&*owned) {}
    explicit Updater (Backend& borrowedBackend) noexcept : backend (&borrowedBackend) {}

    Backend& getBackend() noexcept             { return *backend; }
    const Backend& getBackend() const noexcept { return *backend; }

    void parsePayload (juce::InputStream& input) { backend->parsePayload (input); }

    template <typename T>
    void updateProperty (const ElementId& id, const T& value) { backend->updateProperty (id, value); }

    std::uint64_t fillHeadersAndGetTotalSize() { return backend->fillHeadersAndGetTotalSize(); }

    void writeObject (juce::OutputStream& output) const { backend->writeObject (output); }

private:
    std::optional<Backend> owned;
    Backend* backend = nullptr;
};

/** Runs the update sequence on a memory image of a stream: verifies "ksst" and the root
    header, parses the root's children, lets `edit` change them (for example with
    updateProperty) and returns the new stream ("ksst" and the rewritten root). Bytes
    after the root's payload are not carried over. Raises the updater's errors; the input
    is never modified. */
juce::MemoryBlock updateStream (const void* data, std::size_t numBytes,
                                const std::function<void (Updater<>&)>& edit);

/** Replaces one property of the root object in a memory image of a stream. */
template <typename T>
juce::MemoryBlock updateRootProperty (const void* data, std::size_t numBytes, const ElementId& id, const T& value)
{
    return updateStream (data, numBytes, [&] (Updater<>& updater) { updater.updateProperty (id, value); });
}

/** Runs the update sequence on a file: the whole file is read and checked, the new
    content is written to a temporary file in the same folder, flushed, and renamed over
    the original. A damaged or truncated file, a missing property, or a failure to read,
    write or rename raises an error and leaves the original file untouched.
    Errors: the updater's (SerializationFormatError, SerializationElementNotFoundError,
    SerializationElementTypeError) and SerializationIoError ("file could not be read",
    "stream write failed", "file could not be replaced"). */
void updateFile (const juce::File& file, const std::function<void (Updater<>&)>& edit);

/** Replaces one property of the root object of a stored file (see updateFile); for
    example a preset's genre tags: updateFileProperty (file, 0x0630d5c9, tags) with a
    std::array<std::uint8_t, 3>. */
template <typename T>
void updateFileProperty (const juce::File& file, const ElementId& id, const T& value)
{
    updateFile (file, [&] (Updater<>& updater) { updater.updateProperty (id, value); });
}

} // namespace tarn

/*
 * Streams a tree of nested elements to one seekable output without knowing sizes in advance:
 * objects, dictionaries and structured data start with a zeroed size, which is patched once their
 * content has been written. The stream pointer passes from parent to child on construction and
 * back in close(), so holding it is what permits writing. The first failure is kept as a message
 * and handed up at each close until it reaches the root. Dictionary fields are patched too, but in
 * a memory buffer before their entry goes to the stream.
 */
#include "serialization/tarn/TarnWriter.h"

namespace tarn
{

namespace SerializationV2Detail
{

// Bytes 4 to 7 of the header stay zero until endField fills them. The result is an offset into the
// entry, not a pointer, so it stays correct if the buffer grows while the value is appended.
std::size_t FieldWriter::beginField (std::uint32_t id, TypeTag tag)
{
    const auto start = entry.getSize();
    std::uint8_t header[9] {};
    storeLE (header, id);
    header[8] = (std::uint8_t) tag;
    entry.write (header, sizeof (header));
    return start;
}

void FieldWriter::endField (std::size_t start)
{
    // For a field starting at offset 8 with a 4-byte value, the entry ends at 21, so 21 - 8 - 9 =
    // 4 is stored at offset 12.
    const auto payloadSize = entry.getSize() - start - 9;

    if (payloadSize > 0xffffffffu)
        throw SerializationElementTypeError (TypeAdapters::wrongPropertySize);

    storeLE (entry.getData() + start + 4, (std::uint32_t) payloadSize);
}

//==============================================================================
ImmediateWriterBackend::ImmediateWriterBackend (juce::OutputStream& output)
    : stream (&output)
{
    header = { 0, ElementType::object };
    const std::uint8_t bytes[objectHeaderLength] {};
    // Taken before the write moves the position. An object starting at offset 4 has its size at 9,
    // its checksum at 17 and its payload from 18.
    sizePosition = position() + commonHeaderLength;
    write (bytes, sizeof (bytes));
    payloadStart = sizePosition + 9;
}

ImmediateWriterBackend::ImmediateWriterBackend (ImmediateWriterBackend& parentBackend, std::uint32_t id)
    : parent (&parentBackend)
{
    // Takes the stream first, so a failure below is recorded here and reaches the
    // parent when this backend closes.
    auto& output = parentBackend.beginElementKeepingClosedChildren();

    // The front record is the direct child closed last; the rest are the children closed last
    // inside it. After writing path 1/2/3 the root's list is [1, 2], so writing 1/2/4 reopens 1,
    // which inherits [2] and can reopen 2 in turn.
    if (! parentBackend.closedChildren.empty() && parentBackend.closedChildren.front().header.id == id)
    {
        // Reopen: nothing was written since this child closed, so its payload ends at the
        // stream's current position and new content simply extends it.
        const auto& record = parentBackend.closedChildren.front();
        header = record.header;
        sizePosition = record.sizePosition;
        payloadStart = record.payloadStart;
        closedChildren.assign (parentBackend.closedChildren.begin() + 1, parentBackend.closedChildren.end());
        parentBackend.closedChildren.clear();
        stream = &output;
        parentBackend.stream = nullptr;
        return;
    }

    // A new header is about to follow the earlier children, so their payloads no longer end at the
    // stream's position and they can't be extended.
    parentBackend.closedChildren.clear();
    stream = &output;
    parentBackend.stream = nullptr;

    header = { id, ElementType::object };
    std::uint8_t bytes[objectHeaderLength] {};
    storeLE (bytes, id);
    bytes[4] = (std::uint8_t) ElementType::object;

    // The destructor doesn't run for an object whose constructor throws, so the stream has to be
    // returned explicitly.
    try
    {
        sizePosition = position() + commonHeaderLength;
        write (bytes, sizeof (bytes));
        payloadStart = sizePosition + 9;
    }
    catch (...)
    {
        // Hand the stream back so the parent stays usable for reporting; it is failed.
        closeQuietly();
        throw;
    }
}

ImmediateWriterBackend::ImmediateWriterBackend (ImmediateWriterBackend&& other) noexcept
    : stream (other.stream),
      parent (other.parent),
      header (other.header),
      sizePosition (other.sizePosition),
      payloadStart (other.payloadStart),
      closedChildren (std::move (other.closedChildren)),
      failure (other.failure),
      closed (other.closed)
{
    jassert (other.stream != nullptr || other.closed); // never move a backend with an open child
    // Leaves the source closed, so its destructor neither patches the header nor hands the stream
    // back a second time.
    other.stream = nullptr;
    other.closed = true;
}

ImmediateWriterBackend::~ImmediateWriterBackend()
{
    closeQuietly();
}

void ImmediateWriterBackend::closeQuietly() noexcept
{
    try
    {
        close();
    }
    catch (const SerializationError&)
    {
        // Recorded in failure (and in the parent); close() on the root reports it.
    }
}

void ImmediateWriterBackend::close()
{
    if (closed)
    {
        if (failure != nullptr)
            throw SerializationIoError (failure);

        return;
    }

    if (stream == nullptr)
        return; // a child is still open: the stack of writers was not respected

    // Set before patching, so a failed attempt is not repeated by a later close() or the
    // destructor.
    closed = true;

    if (failure == nullptr)
    {
        try
        {
            const auto end = position();
            // Nested children wrote to the same stream, so their headers and payloads count too: a
            // payload from 18 to 40 gives 22. A reopened object gets its whole size recomputed
            // from the original start.
            const auto size = (std::uint64_t) (end - payloadStart);
            std::uint8_t bytes[9];
            storeLE (bytes, size);
            bytes[8] = Hash::headerChecksum (header.id, (std::uint8_t) header.type, size);

            seek (sizePosition);
            write (bytes, sizeof (bytes));
            // Without returning to the end, the parent's next element would overwrite this
            // object's payload.
            seek (end);
        }
        catch (const SerializationError&)
        {
            // fail() has recorded it.
        }
    }

    // Runs after a failure as well, and before the throw below, so the parent gets its stream back
    // and learns of the failure in either case.
    if (parent != nullptr)
    {
        parent->stream = stream;
        parent->closedChildren.clear();
        parent->closedChildren.push_back ({ header, sizePosition, payloadStart });
        parent->closedChildren.insert (parent->closedChildren.end(), closedChildren.begin(), closedChildren.end());

        if (failure != nullptr && parent->failure == nullptr)
            parent->failure = failure;
    }

    stream = nullptr;

    if (failure != nullptr)
        throw SerializationIoError (failure);
}

juce::OutputStream& ImmediateWriterBackend::beginElementKeepingClosedChildren()
{
    if (closed || stream == nullptr)
    {
        // Writing to a closed writer, or to a parent while one of its children is open.
        jassertfalse;
        throw SerializationIoError ("writer is not open");
    }

    if (failure != nullptr)
        throw SerializationIoError (failure);

    return *stream;
}

juce::OutputStream& ImmediateWriterBackend::beginElement()
{
    auto& output = beginElementKeepingClosedChildren();
    // Any element written now lands behind the last closed child, which therefore must not be
    // reopened.
    closedChildren.clear();
    return output;
}

void ImmediateWriterBackend::fail (const char* message) noexcept
{
    // Later failures usually follow from the first, so only the first message is kept. Just the
    // pointer is stored, so pass string literals.
    if (failure == nullptr)
        failure = message;
}

void ImmediateWriterBackend::write (const void* data, std::size_t numBytes)
{
    // An empty write is skipped, so a zero-length byte block may come with null data.
    if (numBytes > 0 && ! stream->write (data, numBytes))
    {
        fail ("stream write failed");
        throw SerializationIoError (failure);
    }
}

void ImmediateWriterBackend::seek (juce::int64 newPosition)
{
    // The position is read back as well, since patching at a wrong offset would overwrite other
    // content.
    if (! stream->setPosition (newPosition) || stream->getPosition() != newPosition)
    {
        fail ("stream seek failed");
        throw SerializationIoError (failure);
    }
}

juce::int64 ImmediateWriterBackend::position()
{
    return stream->getPosition();
}

juce::int64 ImmediateWriterBackend::beginSizedElement (std::uint32_t id, ElementType type)
{
    std::uint8_t bytes[13] {};
    storeLE (bytes, id);
    bytes[4] = (std::uint8_t) type;
    const auto sizeField = position() + commonHeaderLength;
    write (bytes, sizeof (bytes));
    return sizeField;
}

void ImmediateWriterBackend::writeByteBlock (std::uint32_t id, const void* data, std::size_t numBytes)
{
    beginElement();
    std::uint8_t bytes[13] {};
    storeLE (bytes, id);
    bytes[4] = (std::uint8_t) ElementType::byteBlock;
    // The length is known up front, so this element needs no seek back to patch it.
    storeLE (bytes + 5, (std::uint64_t) numBytes);
    write (bytes, sizeof (bytes));
    write (data, numBytes);
}

void ImmediateWriterBackend::patchSize (juce::int64 sizeFieldPosition, juce::int64 contentStart)
{
    const auto end = position();
    std::uint8_t bytes[8];
    // With the size field at 105 and content from 113 to 133, 20 is stored. Unlike an object's
    // header, there is no checksum to update.
    storeLE (bytes, (std::uint64_t) (end - contentStart));
    seek (sizeFieldPosition);
    write (bytes, sizeof (bytes));
    seek (end);
}

} // namespace SerializationV2Detail

Writer<SerializationV2Detail::ImmediateWriterBackend> createRootWriter (juce::OutputStream& stream)
{
    // Must come first, because the backend's constructor takes the current stream position as the
    // start of the root header.
    SerializationV2Detail::writeFormatHeader (stream);
    return Writer<SerializationV2Detail::ImmediateWriterBackend> (SerializationV2Detail::ImmediateWriterBackend (stream));
}

} // namespace tarn

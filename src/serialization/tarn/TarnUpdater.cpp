/*
 * Rewrites a stored object by loading its elements into memory, applying an edit callback and
 * serialising the result from scratch. A change of payload length can alter the size and checksum
 * of each enclosing object, so nothing is patched in place. The order is fixed: parsePayload fills
 * the element list, the callback changes it, fillHeadersAndGetTotalSize recomputes the headers,
 * and writeObject emits them as they then stand. The file variant wraps the memory variant and
 * replaces the original through a temporary file.
 */
#include "serialization/tarn/TarnUpdater.h"

namespace tarn
{

namespace SerializationV2Detail
{

namespace
{
    template <typename Bytes>
    Bytes readBytes (juce::InputStream& input, std::uint64_t numBytes)
    {
        // The buffer is allocated before a byte is read, so the caller must first have checked
        // numBytes against what is left in the parent object.
        Bytes bytes;
        bytes.resize ((std::size_t) numBytes);
        readExactly (input, bytes.data(), bytes.size());
        return bytes;
    }

    // Gives a borrowed view of the payload, valid until that payload is changed. A nested backend
    // has no flat bytes and yields null with length 0, so both callers deal with nested objects
    // themselves.
    const std::uint8_t* payloadData (const BufferedUpdaterBackend::Payload& payload, std::size_t& numBytes)
    {
        return std::visit ([&numBytes] (const auto& p) -> const std::uint8_t*
        {
            using P = std::decay_t<decltype (p)>;

            if constexpr (std::is_same_v<P, std::unique_ptr<BufferedUpdaterBackend>>)
            {
                numBytes = 0;
                return nullptr;
            }
            else
            {
                numBytes = p.bytes.size();
                return p.bytes.data();
            }
        }, payload);
    }
} // namespace

BufferedUpdaterBackend::BufferedUpdaterBackend (juce::OutputStream* outputStream, CommonHeader objectHeader,
                                                std::uint64_t objectSize, std::uint8_t objectChecksum)
    : output (outputStream), header (objectHeader), size (objectSize), checksum (objectChecksum)
{
}

BufferedUpdaterBackend::~BufferedUpdaterBackend() = default;

// The index stores positions in the element vector, not pointers, so it still matches after both
// containers have been moved.
BufferedUpdaterBackend::BufferedUpdaterBackend (BufferedUpdaterBackend&& other) noexcept
    : output (other.output),
      header (other.header),
      size (other.size),
      checksum (other.checksum),
      elements (std::move (other.elements)),
      indexById (std::move (other.indexById))
{
}

// Expects the input at the first payload byte and consumes exactly size bytes. Results collect in
// locals, so an exception midway leaves the current elements and index as they were.
void BufferedUpdaterBackend::parsePayload (juce::InputStream& input)
{
    const auto start = input.getPosition();
    const auto total = input.getTotalLength();

    // The whole payload must be in the stream: a truncated file is refused, never
    // rewritten with a gap.
    if (total >= 0 && size > (std::uint64_t) juce::jmax<juce::int64> (0, total - start))
        throw SerializationFormatError();

    const auto end = start + (juce::int64) size;
    std::vector<Element> parsed;
    // Maps each id to its position in parsed. For ids 7, 9, 7 it holds 7 -> 0 and 9 -> 1; the
    // third element is still read to move past it, but it will be absent from the rewritten
    // stream.
    std::unordered_map<std::uint32_t, std::size_t> parsedIndex;
    auto position = start;

    while (position < end)
    {
        if (end - position < commonHeaderLength)
            throw SerializationFormatError();

        // One buffer serves both parts of the header: the id in bytes 0 to 3 and the type in byte
        // 4, then the type-specific part directly behind them.
        std::uint8_t bytes[objectHeaderLength];
        readExactly (input, bytes, commonHeaderLength);

        // Must come before the cast, because the switch below has no default branch.
        if (! isKnownElementType (bytes[4]))
            throw SerializationFormatError();

        const auto type = (ElementType) bytes[4];
        const auto typeLength = typeHeaderLength (type);

        if (end - position - commonHeaderLength < typeLength)
            throw SerializationFormatError();

        readExactly (input, bytes + commonHeaderLength, (std::size_t) typeLength);

        Element element;
        element.header = { (std::uint32_t) loadLE (bytes, 4), type };
        element.typeHeader = decodeTypeHeader (type, bytes + commonHeaderLength);
        const auto payloadSize = payloadSizeOf (element.typeHeader);
        const auto payloadPosition = position + commonHeaderLength + typeLength;

        // Compares against the remaining bytes instead of adding payloadSize to the position,
        // since a huge 64-bit size could wrap the sum. The earlier header checks keep the
        // difference from going negative, and this test also bounds the allocation in readBytes.
        if (payloadSize > (std::uint64_t) (end - payloadPosition))
            throw SerializationFormatError();

        switch (type)
        {
            case ElementType::object:
            {
                const auto& objectHeader = std::get<ObjectTypeHeader> (element.typeHeader);

                // The checksum covers the id, type and size but not the payload, so it confirms
                // the header only.
                if (objectHeader.checksum != Hash::headerChecksum (element.header.id, 0, objectHeader.size))
                    throw SerializationFormatError();

                // A child object stays as undecoded bytes at this point; its own elements are not
                // checked here, and writeObject can copy them back unchanged.
                element.payload = ObjectPayload { readBytes<std::vector<std::uint8_t>> (input, payloadSize) };
                break;
            }
            case ElementType::smallProperty:
                element.payload = SmallPropertyPayload { readBytes<decltype (SmallPropertyPayload::bytes)> (input, payloadSize) };
                break;
            case ElementType::property:
                element.payload = PropertyPayload { readBytes<decltype (PropertyPayload::bytes)> (input, payloadSize) };
                break;
            case ElementType::dictionary:
                element.payload = DictionaryPayload { readBytes<std::vector<std::uint8_t>> (input, payloadSize) };
                break;
            case ElementType::structuredData:
                element.payload = StructuredDataPayload { readBytes<std::vector<std::uint8_t>> (input, payloadSize) };
                break;
            case ElementType::byteBlock:
                element.payload = ByteBlockPayload { readBytes<std::vector<std::uint8_t>> (input, payloadSize) };
                break;
        }

        position = payloadPosition + (juce::int64) payloadSize;

        // The first occurrence of an id is the one readers see; later ones are dropped.
        if (parsedIndex.emplace (element.header.id, parsed.size()).second)
            parsed.push_back (std::move (element));
    }

    elements = std::move (parsed);
    indexById = std::move (parsedIndex);
}

// Returns null for an unknown id. The pointer refers into the element vector, so parsing again
// invalidates it.
const BufferedUpdaterBackend::Element* BufferedUpdaterBackend::findElement (std::uint32_t id) const noexcept
{
    auto it = indexById.find (id);
    return it != indexById.end() ? &elements[it->second] : nullptr;
}

// Replaces the value of an existing element; it neither adds elements nor changes their type or
// tag, though the length may differ. The size and checksum of the enclosing object are stale
// afterwards until fillHeadersAndGetTotalSize runs.
void BufferedUpdaterBackend::replacePropertyPayload (std::uint32_t id, ElementType type, TypeTag tag,
                                                     const std::uint8_t* data, std::size_t numBytes)
{
    auto it = indexById.find (id);

    if (it == indexById.end())
        throw SerializationElementNotFoundError();

    auto& element = elements[it->second];

    if (element.header.type != type || tagOf (element.typeHeader) != (int) tag)
        throw SerializationElementTypeError();

    if (type == ElementType::smallProperty)
    {
        // The small header keeps its length in one byte, so 255 is the limit; without this test
        // the cast below would turn 256 into 0.
        if (numBytes > 0xffu)
            throw SerializationElementTypeError (TypeAdapters::wrongPropertySize);

        element.typeHeader = SmallPropertyTypeHeader { (std::uint8_t) numBytes, (std::uint8_t) tag };
        element.payload = SmallPropertyPayload { { data, data + numBytes } };
    }
    else
    {
        if (numBytes > 0xffffffffu)
            throw SerializationElementTypeError (TypeAdapters::wrongPropertySize);

        element.typeHeader = PropertyTypeHeader { (std::uint32_t) numBytes, (std::uint8_t) tag };
        element.payload = PropertyPayload { { data, data + numBytes } };
    }
}

// Works depth first, because a parent's size depends on the final sizes of its children. The
// stored size excludes this object's own header, while the returned value includes it.
std::uint64_t BufferedUpdaterBackend::fillHeadersAndGetTotalSize()
{
    std::uint64_t total = 0;

    for (auto& element : elements)
    {
        std::uint64_t payloadLength = 0;

        if (auto* nested = std::get_if<std::unique_ptr<BufferedUpdaterBackend>> (&element.payload))
        {
            // The child's header is taken off here because the sum below adds it again for every
            // element. A child with 20 payload bytes returns 34, which gives 20 here and 5 + 9 +
            // 20 = 34 in the total.
            payloadLength = (*nested)->fillHeadersAndGetTotalSize() - objectHeaderLength;
            element.typeHeader = ObjectTypeHeader { (*nested)->size, (*nested)->checksum };
        }
        else
        {
            std::size_t numBytes = 0;
            payloadData (element.payload, numBytes);
            payloadLength = numBytes;
        }

        total += (std::uint64_t) (commonHeaderLength + typeHeaderLength (element.header.type)) + payloadLength;
    }

    size = total;
    // Has to follow the assignment of size, which is one of the checksum's inputs.
    checksum = Hash::headerChecksum (header.id, (std::uint8_t) header.type, size);
    return total + objectHeaderLength;
}

// Trusts the stored sizes and checksums, so fillHeadersAndGetTotalSize must have run after the
// last edit.
void BufferedUpdaterBackend::writeObject (juce::OutputStream& out) const
{
    std::uint8_t bytes[objectHeaderLength];
    storeLE (bytes, header.id);
    bytes[4] = (std::uint8_t) header.type;
    // The size fills bytes 5 to 12 in little-endian order, so 300 starts with 0x2C, 0x01, and the
    // checksum follows in byte 13.
    storeLE (bytes + 5, size);
    bytes[13] = checksum;
    writeExactly (out, bytes, sizeof (bytes));

    for (const auto& element : elements)
    {
        if (auto* nested = std::get_if<std::unique_ptr<BufferedUpdaterBackend>> (&element.payload))
        {
            (*nested)->writeObject (out);
            // The nested call has already written the child's complete header, so falling through
            // would write a second one.
            continue;
        }

        storeLE (bytes, element.header.id);
        bytes[4] = (std::uint8_t) element.header.type;
        const auto typeLength = encodeTypeHeader (element.typeHeader, bytes + commonHeaderLength);
        writeExactly (out, bytes, (std::size_t) (commonHeaderLength + typeLength));

        std::size_t numBytes = 0;
        const auto* data = payloadData (element.payload, numBytes);
        writeExactly (out, data, numBytes);
    }
}

} // namespace SerializationV2Detail

//==============================================================================
juce::MemoryBlock updateStream (const void* data, std::size_t numBytes, const std::function<void (Updater<>&)>& edit)
{
    using namespace SerializationV2Detail;

    // The stream reads the caller's memory without copying it, so data must stay valid during the
    // call; parsePayload copies what it keeps.
    juce::MemoryInputStream input (data, numBytes, false);
    const auto root = readRootHeader (input);

    juce::MemoryOutputStream output;
    Updater<> updater (BufferedUpdaterBackend (&output, root.header, root.size, root.checksum));
    updater.parsePayload (input);

    // An empty callback is skipped, since calling it would throw; the stream is then rewritten
    // without edits.
    if (edit)
        edit (updater);

    const auto totalSize = updater.fillHeadersAndGetTotalSize();
    // The total covers the root object with its header but not the format header, which is added
    // separately. Input bytes behind the root object are not carried over.
    output.preallocate ((std::size_t) totalSize + FORMAT_HEADER.size());
    writeFormatHeader (output);
    updater.writeObject (output);
    return output.getMemoryBlock();
}

void updateFile (const juce::File& file, const std::function<void (Updater<>&)>& edit)
{
    juce::MemoryBlock original;

    if (! file.existsAsFile() || ! file.loadFileAsData (original))
        throw SerializationIoError ("file could not be read");

    // Everything that can be refused is refused here, before any file is touched.
    const auto updated = updateStream (original.getData(), original.getSize(), edit);

    // The new content goes to a temporary file beside the original, which is renamed
    // over it only once it is completely written and flushed.
    juce::TemporaryFile temporary (file);

    {
        // The inner scope closes the stream before the file is measured and renamed. If anything
        // throws, the TemporaryFile destructor deletes the temporary file.
        juce::FileOutputStream out (temporary.getFile());

        // JUCE opens an existing file for appending, so the position is reset and leftover content
        // cut off before writing.
        if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed())
            throw SerializationIoError ("stream write failed");

        if (! out.write (updated.getData(), updated.getSize()))
            throw SerializationIoError ("stream write failed");

        // Writes are buffered, so a disk error may surface only during the flush; the status is
        // therefore read after it.
        out.flush();

        if (out.getStatus().failed())
            throw SerializationIoError ("stream write failed");
    }

    if (temporary.getFile().getSize() != (juce::int64) updated.getSize())
        throw SerializationIoError ("stream write failed");

    if (! temporary.overwriteTargetFileWithTemporary())
        throw SerializationIoError ("file could not be replaced");
}

} // namespace tarn

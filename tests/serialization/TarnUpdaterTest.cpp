/*
 * Checks that one root property of a stored stream can be replaced while the other elements are
 * kept, both in memory and in a file on disk. Streams are built with the shared helpers, passed
 * through the update functions and then compared byte for byte or read back. Offsets in the tests
 * follow the stream layout: 4 magic bytes, a 13-byte root header, its checksum at offset 17 and
 * the first root child from offset 18. The file tests use a scratch folder, so counting its files
 * shows whether a temporary file was left behind.
 */
#include "support/TestFolders.h"
#include "TarnTestSupport.h"

#include <filesystem>
#include <unistd.h>

using namespace tarntest;
namespace detail = tarn::SerializationV2Detail;

namespace
{
constexpr std::uint32_t genreTags = 0x0630d5c9;
using Tags = std::array<std::uint8_t, 3>;

Bytes update (const Bytes& stream, const Tags& tags)
{
    return bytesOf (tarn::updateRootProperty (stream.data(), stream.size(), genreTags, tags));
}

/** A scratch folder with one stored file, removed afterwards. */
struct StoredFile
{
    explicit StoredFile (const Bytes& content)
    {
        folder.createDirectory();

        // JUCE's replaceWithData() deletes the file when it is given zero bytes, so an empty file
        // has to be created explicitly.
        if (content.empty())
            file.create();
        else
            file.replaceWithData (content.data(), content.size());
    }

    ~StoredFile() { folder.deleteRecursively(); }

    // A file that cannot be read also gives an empty result, so a test with empty content needs
    // numFilesInFolder() to tell a kept file from a deleted one.
    Bytes read() const
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return bytesOf (block);
    }

    int numFilesInFolder() const { return folder.getNumberOfChildFiles (juce::File::findFiles); }

    juce::File folder = ostreltest::uniqueTemporaryPath ("tarn-updater-test");
    juce::File file = folder.getChildFile ("preset.ksp");
};
} // namespace

TEST (TarnUpdater, replacingTheGenreTagsKeepsEverythingElse)
{
    const auto original = richStream();
    const auto updated = update (original, { 7, 8, 9 });

    // Elements are written back in stored order, so only the three tag bytes change;
    // the root's size is unchanged and its checksum valid.
    ASSERT_EQ (updated.size(), original.size());
    std::size_t differing = 0;

    // The size check above keeps the index within both streams. All three tag bytes change (1, 2,
    // 3 to 7, 8, 9), so a higher count would mean that a header, a checksum or another element was
    // touched.
    for (std::size_t i = 0; i < original.size(); ++i)
        differing += original[i] != updated[i] ? 1 : 0;

    EXPECT_EQ (differing, 3u);

    OpenStream open (updated);
    // The fallback passed to each read differs from the expected value, so a missing element
    // cannot pass as a found one.
    EXPECT_EQ (open.reader.getProperty (genreTags, Tags {}), (Tags { 7, 8, 9 }));
    EXPECT_EQ (open.reader.getProperty (tarn::idOf ("plugin"), ""), "Ostrel 4");
    EXPECT_EQ (open.reader.getProperty ({ 0xb3075f6b, 0x137beba9 }, juce::Range<int>()), juce::Range<int> (48, 84));

    int notes = 0;
    open.reader.getObject ({ 0xb3075f6b, 0x83815eca }).getDictionary (0x873d0129, [&] (const detail::FieldGetter&) { ++notes; });
    EXPECT_EQ (notes, 3);
}

TEST (TarnUpdater, aMissingOrDifferentlyStoredPropertyIsRefused)
{
    // The first stream lacks the id; the others hold it as a single byte, a string and an object
    // instead of a three-byte array, and a different shape is refused rather than converted.
    const auto missing = writeStream ([] (auto& w) { w.addProperty (1, true); });
    const auto small = writeStream ([] (auto& w) { w.addProperty (genreTags, (std::uint8_t) 3); });
    const auto otherTag = writeStream ([] (auto& w) { w.addProperty (genreTags, juce::String ("abc")); });
    const auto object = writeStream ([] (auto& w) { w.addObject (genreTags); });

    EXPECT_EQ (messageOf<tarn::SerializationElementNotFoundError> ([&] { update (missing, {}); }), "element not found");
    EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { update (small, {}); }), "element type error");
    EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { update (otherTag, {}); }), "element type error");
    EXPECT_EQ (messageOf<tarn::SerializationElementTypeError> ([&] { update (object, {}); }), "element type error");
    // A path of two ids is refused for its form: the stream lacks this id as well, yet the error
    // is not "element not found".
    EXPECT_EQ (messageOf<tarn::SerializationElementIdError> ([&]
               { tarn::updateRootProperty (missing.data(), missing.size(), { genreTags, 1 }, Tags {}); }),
               "wrong element id");
}

TEST (TarnUpdater, aDamagedOrTruncatedStreamIsRefused)
{
    const auto original = richStream();

    // The lane object is the fifth root child; find its checksum byte.
    OpenStream open (original);
    const auto lane = open.reader.getItemDescriptor (0xb3075f6b);
    auto badChildChecksum = original;
    badChildChecksum[(std::size_t) lane.payloadPosition - 1] ^= 0x10;

    auto badRootChecksum = original;
    badRootChecksum[17] ^= 0x01;

    auto unknownType = original;
    // The first child starts at offset 18 with its 4-byte id, so offset 22 is its type byte.
    unknownType[18 + 4] = 0x07;

    // A property whose declared size runs past the root's payload.
    auto oversized = streamWithRootPayload (hex ("01 00 00 00 11 ff 00 00 00 13 01 02 03"));

    const std::pair<const char*, Bytes> cases[] = {
        { "child checksum", badChildChecksum },
        { "root checksum", badRootChecksum },
        { "unknown element type", unknownType },
        { "size past the object", oversized },
        { "not the format", hex ("3c 3f 78 6d 6c") },
    };

    for (const auto& testCase : cases)
        EXPECT_EQ (messageOf<tarn::SerializationFormatError> ([&] { update (testCase.second, {}); }), "wrong format structure") << testCase.first;

    // Every truncation is refused instead of being written back with zero-filled gaps.
    for (std::size_t length = 0; length < original.size(); ++length)
    {
        const Bytes truncated (original.begin(), original.begin() + (std::ptrdiff_t) length);
        EXPECT_THROW (update (truncated, {}), tarn::SerializationFormatError) << length;
    }
}

TEST (TarnUpdater, anIdStoredTwiceIsWrittenBackOnceAndTheSizeShrinks)
{
    // The payload is 13 + 8 + 13 = 34 bytes. The second element with id 1 is dropped and the new
    // value stands in the place of the first, which leaves 21 bytes; the expected stream has a
    // header made for those.
    const auto stream = streamWithRootPayload (hex ("01 00 00 00 11 03 00 00 00 13 01 02 03 | 02 00 00 00 10 01 02 05 | 01 00 00 00 11 03 00 00 00 13 04 05 06"));
    const auto updated = bytesOf (tarn::updateRootProperty (stream.data(), stream.size(), 1, Tags { 9, 9, 9 }));

    EXPECT_EQ (updated, streamWithRootPayload (hex ("01 00 00 00 11 03 00 00 00 13 09 09 09 | 02 00 00 00 10 01 02 05")));
}

TEST (TarnUpdater, rawByteBlocksAndStructuredElementsAreCarriedThroughUnchanged)
{
    const auto payload = hex ("09 00 00 00 30 02 00 00 00 00 00 00 00 aa bb | 0a 00 00 00 20 01 00 00 00 00 00 00 00 07");
    const auto stream = streamWithRootPayload (payload);
    EXPECT_EQ (bytesOf (tarn::updateStream (stream.data(), stream.size(), {})), stream);
}

TEST (TarnUpdater, theStepByStepSequenceMayWriteOverItsOwnInput)
{
    const auto original = richStream();
    juce::MemoryBlock block (original.data(), original.size());

    {
        // The input reads the block's own memory without a copy, and the output below writes to
        // that same block, so the payload has to be parsed before the first byte is written.
        juce::MemoryInputStream in (block, false);
        const auto root = detail::readRootHeader (in);

        juce::MemoryOutputStream out (block, false);
        tarn::Updater<> updater (detail::BufferedUpdaterBackend (&out, root.header, root.size, root.checksum));
        updater.parsePayload (in);
        updater.updateProperty (genreTags, Tags { 4, 5, 6 });
        // The total covers the root header and payload but not the 4 magic bytes, which
        // writeFormatHeader() writes separately.
        EXPECT_EQ (updater.fillHeadersAndGetTotalSize(), original.size() - 4);

        out.setPosition (0);
        detail::writeFormatHeader (out);
        updater.writeObject (out);
    }

    // The output stream has been destroyed by now, which trims the block to the bytes written;
    // until then it may have spare room at its end.
    EXPECT_EQ (bytesOf (block), update (original, { 4, 5, 6 }));
}

TEST (TarnUpdater, aFileIsReplacedThroughARenamedTemporaryFile)
{
    const auto original = richStream();
    StoredFile stored (original);

    // A hard link keeps the original inode visible: an in-place rewrite would change it.
    const auto link = stored.folder.getChildFile ("link.ksp");
    std::error_code linkError;
    std::filesystem::create_hard_link (stored.file.getFullPathName().toStdString(), link.getFullPathName().toStdString(),
                                       linkError);
    ASSERT_FALSE (linkError) << linkError.message();

    tarn::updateFileProperty (stored.file, genreTags, Tags { 7, 8, 9 });

    EXPECT_EQ (stored.read(), update (original, { 7, 8, 9 }));
    juce::MemoryBlock linked;
    link.loadFileAsData (linked);
    EXPECT_EQ (bytesOf (linked), original);
    EXPECT_EQ (stored.numFilesInFolder(), 2); // the file and the link: no temporary left
}

TEST (TarnUpdater, aRefusedFileIsLeftAsItWas)
{
    const auto original = richStream();

    const std::pair<const char*, Bytes> cases[] = {
        { "truncated", Bytes (original.begin(), original.end() - 1) },
        { "without genre tags", writeStream ([] (auto& w) { w.addProperty (1, true); }) },
        { "empty", Bytes {} },
    };

    for (const auto& [what, content] : cases)
    {
        StoredFile stored (content);
        // The cases fail with different error types, such as a format error for the cut stream and
        // a not-found error for the missing tags, so the common base class is expected.
        EXPECT_THROW (tarn::updateFileProperty (stored.file, genreTags, Tags { 7, 8, 9 }), tarn::SerializationError) << what;
        EXPECT_EQ (stored.read(), content) << what;
        EXPECT_EQ (stored.numFilesInFolder(), 1) << what;
    }

    const auto missingFile = ostreltest::uniqueTemporaryPath ("tarn-missing", ".ksp");
    EXPECT_EQ (messageOf<tarn::SerializationIoError> ([&] { tarn::updateFileProperty (missingFile, genreTags, Tags {}); }),
               "file could not be read");
    EXPECT_FALSE (missingFile.exists());
}

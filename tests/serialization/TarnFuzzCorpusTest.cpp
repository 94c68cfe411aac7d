/*
 * Builds a handful of small streams in memory and compares them byte for byte with the files of
 * the fuzz corpus, after writing those files first when the environment asks for it. Both steps
 * take names and bytes from seeds(), so a change to a seed, or to what the writer emits for it,
 * fails the comparison until the files are written again. Each stream must also pass a walk by
 * tarnwalk::walkStream.
 */
#include "TarnTestSupport.h"

#include "../../fuzz/TarnReaderWalk.h"

using namespace tarntest;
namespace detail = tarn::SerializationV2Detail;

// The seed corpus of the reader's fuzz target (fuzz/corpus/tarn_reader) is generated
// here: run this test with OSTREL_WRITE_TARN_CORPUS=1 to rewrite it. Without the variable
// the test checks that every seed is a valid stream the reader walks.

namespace
{
juce::File corpusFolder()
{
    // Climbs two levels from the test data folder: a data folder /r/a/b gives
    // /r/fuzz/corpus/tarn_reader.
    return juce::File (OSTREL_TEST_DATA_DIR).getParentDirectory().getParentDirectory().getChildFile ("fuzz/corpus/tarn_reader");
}

std::vector<std::pair<juce::String, Bytes>> seeds()
{
    return {
        { "empty-root", writeStream ([] (auto&) {}) },
        { "state-version", writeStream ([] (auto& w) { w.addProperty (0x76d28a1a, (std::uint8_t) 2); }) },
        { "child-bool", writeStream ([] (auto& w) { w.addObject (0x5b37c0d6).addProperty (0x15e06e80, true); }) },
        { "dictionary", writeStream ([] (auto& w)
          {
              w.addDictionary (0x873d0129, [] (detail::FieldWriter& f) { f.addField (0x2ee0698f, (std::uint8_t) 80); }, 1);
          }) },
        { "reserved-and-rows", streamWithRootPayload (hex ("09 00 00 00 30 02 00 00 00 00 00 00 00 aa bb "
                                                           "| 0a 00 00 00 20 03 00 00 00 00 00 00 00 07 01 00")) },
        { "preset-like", richStream (2) },
        { "byte-blocks", writeStream ([] (auto& w)
          {
              w.addByteBlock (0x783132f6, "\x6b\x73\x73\x74", 4);
              w.addProperty (0x7e81f74d, juce::MemoryBlock ("\x01\x02\x03", 3));
              w.addProperty (0x01, (std::uint8_t) 5);
          }) },
        { "many-fields", writeStream ([] (auto& w)
          {
              w.addDictionary (0xd1, [] (std::size_t i, detail::FieldWriter& f)
              {
                  // Ids run down from 9 to 1, so the fields lie in descending order; under id 9,
                  // entry 0 holds 9 and entry 1 holds 10.
                  for (std::uint32_t id = 9; id >= 1; --id)
                      f.addField (id, (std::uint8_t) (id + i));
              }, 2);
          }) },
    };
}
} // namespace

TEST (TarnFuzzCorpus, theSeedsAreSmallValidStreams)
{
    const auto folder = corpusFolder();

    if (juce::SystemStats::getEnvironmentVariable ("OSTREL_WRITE_TARN_CORPUS", {}).isNotEmpty())
    {
        folder.createDirectory();

        for (const auto& [name, bytes] : seeds())
            folder.getChildFile (name + ".ksst").replaceWithData (bytes.data(), bytes.size());
    }

    for (const auto& [name, bytes] : seeds())
    {
        const auto file = folder.getChildFile (name + ".ksst");
        juce::MemoryBlock stored;
        // Write results are not checked above, so a seed that could not be written shows up here
        // as a missing or differing file.
        ASSERT_TRUE (file.loadFileAsData (stored)) << name;
        EXPECT_EQ (bytesOf (stored), bytes) << name;
        EXPECT_LT (bytes.size(), 1024u) << name;
        EXPECT_TRUE (tarnwalk::walkStream (bytes.data(), bytes.size())) << name;
    }
}

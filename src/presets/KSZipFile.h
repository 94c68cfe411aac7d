#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/**
    A zip archive read from an input stream that it owns, as pack files are. A stream that is
    null or cannot be read gives an archive without entries.

    A pack is outside input, so the reader adds what is needed to take entries out safely:
    isPlainEntryName() for the names, and uncompressFileEntry(), which copies at most the
    size the entry claims (and never more than maxEntrySize) and reports a short or long
    entry as a failure.

    Not thread-safe: one thread at a time reads one archive.
*/
class KSZipFile : public juce::ZipFile
{
public:
    /** The largest entry that is ever extracted (presets, pictures and manifests are far
        smaller): a larger claim, or an entry that delivers more than it claims, is refused.
    */
    static constexpr juce::int64 maxEntrySize = 64 * 1024 * 1024;

    /** The most entries an archive may hold before a reader treats it as damaged. */
    static constexpr int maxEntries = 4096;

    explicit KSZipFile (std::unique_ptr<juce::InputStream> source);

    /** Extracts entry index to target: an existing target file is deleted first, the folder
        is created (a folder of that name fails), exactly the entry's claimed number of bytes are copied through a
        16,384-byte buffer, and the target takes the entry's time as its modification and
        access time.

        Returns true only when every step worked and the entry held exactly the bytes it
        claims. On failure a target this call created or began to write is deleted: a
        partial file is never left behind. A claim above maxEntrySize fails without writing.
    */
    bool uncompressFileEntry (int index, const juce::File& target);

    /** Whether an entry name may be taken at face value: valid UTF-8, not empty, no backslash, no
        control character, not absolute (no leading "/", no drive letter), and made of at most
        two "/"-separated parts, none empty, "." or "..". Pure.
    */
    static bool isPlainEntryName (const juce::String& name);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSZipFile)
};

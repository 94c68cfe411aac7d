#include "presets/KSZipFile.h"

#include <cstring>

KSZipFile::KSZipFile (std::unique_ptr<juce::InputStream> source)
    : juce::ZipFile (source.release(), true)
{
}

bool KSZipFile::uncompressFileEntry (int index, const juce::File& target)
{
    const auto* entry = getEntry (index);
    std::unique_ptr<juce::InputStream> in (entry != nullptr ? createStreamForEntry (index) : nullptr);

    if (in == nullptr)
        return false;

    const auto claimed = entry->uncompressedSize;

    if (claimed < 0 || claimed > maxEntrySize)
        return false;

    if (target.isDirectory() || (target.existsAsFile() && ! target.deleteFile()))
        return false;

    if (! target.create().wasOk())
        return false;

    bool copied = false;

    {
        juce::FileOutputStream out (target, 16384);

        if (! out.openedOk())
        {
            target.deleteFile();
            return false;
        }

        // One byte past the claim is asked for, so an entry that holds more than it claims
        // (a decompression bomb, or a damaged size field) is noticed without reading it all.
        const auto written = out.writeFromInputStream (*in, claimed + 1);
        out.flush();
        copied = written == claimed && out.getStatus().wasOk();
    }

    if (! copied)
    {
        target.deleteFile();
        return false;
    }

    target.setLastModificationTime (entry->fileTime);
    target.setLastAccessTime (entry->fileTime);
    return true;
}

bool KSZipFile::isPlainEntryName (const juce::String& name)
{
    // JUCE keeps a name's bytes as the archive holds them; any string operation on bytes that
    // are not valid UTF-8 reads past their end, so they are checked first.
    const auto* raw = name.toRawUTF8();

    if (! juce::CharPointer_UTF8::isValidString (raw, (int) std::strlen (raw)))
        return false;

    if (name.isEmpty() || name.containsChar ('\\') || name.startsWithChar ('/')
        || (name.length() >= 2 && name[1] == ':'))
        return false;

    for (const auto c : name)
        if (c < 0x20 || c == 0x7f)
            return false;

    juce::StringArray parts;
    parts.addTokens (name, "/", {});

    if (parts.size() > 2)
        return false;

    for (const auto& part : parts)
        if (part.isEmpty() || part == "." || part == "..")
            return false;

    return true;
}

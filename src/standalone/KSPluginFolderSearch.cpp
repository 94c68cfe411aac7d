/*
 * Walks plug-in folders depth first and gathers the paths that a format accepts as plug-ins, or
 * leaves the search to the format itself when its plug-ins are not found by walking folders. One
 * walk serves a whole request, so its record of real paths spans all the given folders and the
 * levels below them. The scanner built for JUCE receives the finished result, so the walk has
 * ended before the first file is examined.
 */
#include "standalone/KSPluginFolderSearch.h"

#include <filesystem>
#include <set>

#if JUCE_WINDOWS
    #include <windows.h>
#endif

namespace
{
/** The formats whose plug-ins are files or bundles found by walking folders. */
bool searchesFolders (juce::AudioPluginFormat& format)
{
    const auto name = format.getName();
    return name == "VST3" || name == "VST";
}

struct FolderWalk
{
    juce::AudioPluginFormat& format;
    const bool recursive;
    const KSPluginFolderSearch::StopTest& shouldStop;
    std::set<juce::String> seen;
    juce::StringArray found;

    // An empty stop test never stops the walk; calling it unchecked would throw
    // std::bad_function_call.
    bool stopped() const { return shouldStop && shouldStop(); }

    /** Whether the folder (or bundle) is met for the first time, by its real path. */
    bool firstVisit (const juce::File& folder)
    {
        // A folder that cannot be resolved gives an empty key and counts as already visited, so
        // the walk passes over it.
        const auto key = KSPluginFolderSearch::canonicalPath (folder);
        return key.isNotEmpty() && seen.insert (key).second;
    }

    void search (const juce::File& folder)
    {
        if (stopped() || ! firstVisit (folder))
            return;

        // The iterator stays on one level. Descending goes through search(), so each subfolder
        // passes the first-visit check and a link back to a parent ends there.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            if (stopped())
                return;

            const auto file = entry.getFile();

            // Asked before the directory test, so a bundle folder is listed as a plug-in and its
            // contents are not walked.
            if (format.fileMightContainThisPluginType (file.getFullPathName()))
            {
                if (! file.isDirectory() || firstVisit (file))
                    found.add (file.getFullPathName());
            }
            else if (recursive && file.isDirectory())
            {
                search (file);
            }
        }
    }
};
} // namespace

juce::String KSPluginFolderSearch::canonicalPath (const juce::File& folder)
{
#if JUCE_WINDOWS
    // Junctions and symbolic links resolved by the system; the case of a name does not matter.
    const auto handle = ::CreateFileW (folder.getFullPathName().toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return {};

    std::vector<wchar_t> buffer (32768);
    const auto length = ::GetFinalPathNameByHandleW (handle, buffer.data(), static_cast<DWORD> (buffer.size()), FILE_NAME_NORMALIZED);
    ::CloseHandle (handle);

    // On success the length leaves out the terminating zero. For a buffer that is too small it is
    // the size needed, so 32768 or more means that no path was written.
    if (length == 0 || length >= buffer.size())
        return {};

    return juce::String (buffer.data(), static_cast<size_t> (length)).toLowerCase();
#else
    std::error_code error;
    const auto path = std::filesystem::canonical (std::filesystem::path (folder.getFullPathName().toStdString()), error);
    return error ? juce::String() : juce::String (path.string());
#endif
}

juce::StringArray KSPluginFolderSearch::find (juce::AudioPluginFormat& format, const juce::FileSearchPath& folders, bool recursive, const StopTest& shouldStop)
{
    if (! searchesFolders (format))
        return format.searchPathsForPlugins (folders, recursive, true);

    // With the roots /p and /p/sub and a recursive search, /p/sub is listed under the first root
    // and skipped as the second.
    FolderWalk walk { format, recursive, shouldStop, {}, {} };

    for (int i = 0; i < folders.getNumPaths(); ++i)
        walk.search (folders[i]);

    return walk.found;
}

std::unique_ptr<juce::PluginDirectoryScanner> KSPluginFolderSearch::makeScanner (juce::KnownPluginList& list, juce::AudioPluginFormat& format, const juce::FileSearchPath& folders, bool recursive, const juce::File& deadMansPedal, bool allowAsync, const StopTest& shouldStop)
{
    if (! searchesFolders (format))
        return std::make_unique<juce::PluginDirectoryScanner> (list, format, folders, recursive, deadMansPedal, allowAsync);

    // Built on no folders (its own search then finds nothing), then given the files.
    auto scanner = std::make_unique<juce::PluginDirectoryScanner> (list, format, juce::FileSearchPath(), recursive, deadMansPedal, allowAsync);
    scanner->setFilesOrIdentifiersToScan (find (format, folders, recursive, shouldStop));
    return scanner;
}

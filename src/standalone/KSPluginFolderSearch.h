#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/**
    The search for the plug-in files of a directory scan, in place of the one JUCE's
    juce::PluginDirectoryScanner runs in its constructor: JUCE 7.0.5's VST3 search follows
    links to folders without end (a link back to its own folder lists the same plug-in once
    per turn, two such links never finish) and cannot be stopped.

    Here each real folder (by its canonical path, links resolved) is searched once, a bundle
    reached twice is listed once, and the search ends as soon as the stop test says so. What
    it finds is what JUCE's search finds on a tree without links, in the same order. Formats
    whose plug-ins are not files in folders keep their own search.

    Pure file-system reads; any thread.
*/
class KSPluginFolderSearch
{
public:
    using StopTest = std::function<bool()>;

    /** The files or identifiers of the format's plug-ins in the folders (and below them when
        recursive). A stop returns what was found until then.
    */
    static juce::StringArray find (juce::AudioPluginFormat& format, const juce::FileSearchPath& folders, bool recursive, const StopTest& shouldStop = {});

    /** A directory scanner into the list for the files find() gives. */
    static std::unique_ptr<juce::PluginDirectoryScanner> makeScanner (juce::KnownPluginList& list, juce::AudioPluginFormat& format, const juce::FileSearchPath& folders, bool recursive, const juce::File& deadMansPedal, bool allowAsync, const StopTest& shouldStop = {});

    /** The folder's path with every link resolved, or empty when it cannot be read. */
    static juce::String canonicalPath (const juce::File& folder);
};

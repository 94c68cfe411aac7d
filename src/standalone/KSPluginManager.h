#pragma once

#include "standalone/KSOutOfProcessScanner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

/** The process-wide plug-in hosting services: the plug-in formats this build hosts (VST3 on
    Linux and Windows) with the list of known plug-ins, kept in ".kstvostrel.pgl" in the
    storage folder, and the background rescan of all formats. Every file is examined in a
    worker process through the list's custom scanner (KSOutOfProcessScanner).

    Lifetime: every user keeps the manager alive with the shared pointer getInstance()
    returns (each instrument track holds one for its whole life), and the last one to let go
    stops the rescan thread, joins it and deletes the manager; the next getInstance() builds
    a new one, which reads the list file again. So several plug-in instances in one host share
    one manager, and none of them is ever left with a deleted one when another goes away.

    The list file: what juce::KnownPluginList::createXml makes (root "KNOWNPLUGINS", "PLUGIN"
    and "BLACKLISTED" children), written whole through a temporary file beside it after each
    burst of changes. A file that the program's checked XML reader refuses, or whose root is
    another element, is not loaded: the list starts empty and the file stays as it is until
    the list changes.

    The rescan: one thread at a time; each file gets at most fileTimeLimit to answer (a file
    that takes longer is given up and counted as failed, as a crash is); a stop ends the wait
    for the file being examined, the folder search (KSPluginFolderSearch) and a worker's start
    at once. A worker that cannot start ends the rescan at its
    first file, and its start error goes to the scan's error callback.

    Threads: getInstance() may be called on any thread; the format manager, scanAllFormatsAsync,
    suppressSave and the list's change messages belong to the message thread; the known list is
    written by the rescan thread and is itself thread-safe.
*/
class KSPluginManager : private juce::ChangeListener
{
public:
    /** How long a file of the rescan may take before it is given up and counted as failed. */
    static constexpr std::chrono::seconds defaultFileTimeLimit { 60 };

    /** What the process-wide instance takes from the system; tests give their own. */
    struct Options
    {
        juce::File listFile;                                ///< default: storage folder / ".kstvostrel.pgl"
        KSOutOfProcessScanner::WorkerLocator workerLocator; ///< default: the platform's search
        std::optional<juce::FileSearchPath> searchPath;     ///< default: each format's own folders
        std::chrono::milliseconds fileTimeLimit { defaultFileTimeLimit };
    };

    /** The manager of the process, built on first use (and again after the last user let
        the previous one go).
    */
    static std::shared_ptr<KSPluginManager> getInstance();

    /** Adjusts the options the process-wide manager is built from, from the next one built
        on (tests: a list file and worker executable of their own). Message thread.
    */
    static void setDefaultOptionsAdjuster (std::function<void (Options&)> adjust);

    /** A manager of one's own (tests); the process's one is getInstance()'s. Message thread. */
    explicit KSPluginManager (Options options);

    /** Stops and joins the rescan thread. Message thread. */
    ~KSPluginManager() override;

    /** The formats of this build, added by JUCE's addDefaultFormats (VST3 here). */
    juce::AudioPluginFormatManager formatManager;
    /** The known plug-ins and the files that failed to scan; owns the scanner below. */
    juce::KnownPluginList knownPluginList;
    /** The list's custom scanner (owned by knownPluginList). */
    KSOutOfProcessScanner* const outOfProcessScanner;
    /** While true, changes of the list are not saved (a browser folder scan sets it and saves
        once at its end). Message thread.
    */
    bool suppressSave = false;

    /** Writes the list file now (through a temporary file; a failed write keeps the old one). */
    bool savePluginList();

    /** Called with a rescan's error (the worker could not start) on the message thread. */
    using ErrorCallback = std::function<void (const juce::String&)>;

    /** Starts the background rescan of all formats' folders into the known list on the
        manager's own thread; nothing while a rescan runs. Message thread.
    */
    void scanAllFormatsAsync (ErrorCallback onError = {});

    /** Whether a rescan is running. */
    bool isScanning() const noexcept { return scanRunning.load(); }

    /** Asks a running rescan to stop (the file being examined is given up at once) and joins
        its thread.
    */
    void stopScanning();

private:
    static Options defaultOptions();

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void loadPluginList();
    void scanAllFormats (const ErrorCallback& onError);

    const Options options;
    std::atomic<bool> scanRunning { false };
    std::atomic<bool> stopRequested { false };
    std::thread scanThread;
    bool loadingList = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KSPluginManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPluginManager)
};

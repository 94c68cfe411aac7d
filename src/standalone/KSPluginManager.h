#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

/** The process-wide plug-in hosting services: the plug-in formats this build hosts (VST3 on
    Linux) with the list of known instrument plug-ins, and the background rescan of all
    formats.

    Lifetime: every user keeps the manager alive with the shared pointer getInstance()
    returns (each instrument track holds one for its whole life), and the last one to let go
    stops the rescan thread, joins it and deletes the manager; the next getInstance() builds
    a new one. So several plug-in instances in one host share one manager, and none of them
    is ever left with a deleted one when another instance goes away.

    Threads: getInstance() may be called on any thread (it takes the singleton's lock); the
    format manager is used on the message thread (instance creation); the known list is
    written by the rescan thread and is itself thread-safe.
*/
class KSPluginManager
{
public:
    /** The manager of the process, built on first use (and again after the last user let
        the previous one go).
    */
    static std::shared_ptr<KSPluginManager> getInstance();

    /** Stops and joins the rescan thread. */
    ~KSPluginManager();

    juce::AudioPluginFormatManager& getFormatManager() noexcept  { return formatManager; }
    juce::KnownPluginList& getKnownPluginList() noexcept         { return knownPlugins; }

    /** Starts the background rescan of all formats' default folders into the known list on
        the manager's own thread; nothing while a rescan runs. Any thread.
    */
    void scanAllFormatsAsync();

    /** Whether a rescan is running. */
    bool isScanning() const noexcept;

    /** Asks a running rescan to stop after the plug-in file it is scanning, and waits for it. */
    void stopScanning();

private:
    KSPluginManager();

    class ScanThread;

    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    std::atomic<bool> stopRequested { false };
    std::unique_ptr<ScanThread> scanThread;
    juce::CriticalSection scanThreadLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPluginManager)
};

#pragma once

#include <juce_core/juce_core.h>

/**
    The folders in which the program keeps its files, shared by every plug-in instance in
    the process.

    - applicationDataFolder: "settings.ksx", "scales.xml", the known-plug-in list, the plug-in
      browser settings and window positions, the standalone application's state.
    - presetsFolder: the preset library ("Factory", "User", "ImageCache", "library.ksx").
    - userFolder: samples placed and read by pack import and export.

    KSStorage only computes paths: it creates no folder and tests none for existence. Each user
    creates what it writes into.

    When the environment variable named by storageRootVariable is set (and not empty) when the
    process first calls getInstance(), every folder is placed below that root instead of the
    user's real folders (see docs/storage.md). Tests use this so that they never touch the home
    folder; it is inherited by child processes such as the plug-in scan worker.

    Immutable after construction: any thread may read it.
*/
class KSStorage
{
public:
    /** How the folders are laid out below the two base folders. */
    enum class FolderLayout
    {
        macOS,          ///< application data base / "Application Support" / "Kestrova" / "Ostrel 4"
        windowsAndLinux ///< application data base / "Kestrova" / "Ostrel 4"
    };

    /** The layout of the platform the program is built for. */
    static constexpr FolderLayout nativeLayout =
#if JUCE_MAC
        FolderLayout::macOS;
#else
        FolderLayout::windowsAndLinux;
#endif

    /** The environment variable that redirects the storage of the whole process. */
    static constexpr const char* storageRootVariable = "OSTREL_STORAGE_ROOT";

    /** Builds the folders below the given base folders.

        applicationDataBase is the user's application data folder (JUCE's user application data
        location), userBase the user's music folder on macOS and documents folder elsewhere.
        getInstance() passes the real ones; this constructor is public so that the layout can be
        checked on its own.
    */
    KSStorage (const juce::File& applicationDataBase,
               const juce::File& userBase,
               FolderLayout layout = nativeLayout);

    /** The process-wide folders, created on the first call (thread-safe) and kept until the
        process ends. Callers take copies of the folders they need.
    */
    static const KSStorage& getInstance();

    const juce::File applicationDataFolder;
    const juce::File userFolder;
    const juce::File presetsFolder;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSStorage)
};

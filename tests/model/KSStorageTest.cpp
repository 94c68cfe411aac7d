/*
 * Checks the folder paths that KSStorage builds from an application-data base and a user base.
 * Passing the bases and the layout by hand lets each platform's paths be checked on any other; the
 * macOS layout adds its extra level below the application-data base only. The last test compares
 * the process-wide instance with paths below the redirected root.
 */
#include "ModelTestSupport.h"
#include "model/KSStorage.h"

#include <gtest/gtest.h>

namespace
{
const juce::File applicationDataBase { "/base/config" };
const juce::File userBase { "/base/documents" };
} // namespace

TEST (KSStorage, onWindowsAndLinuxTheStorageFolderHasNoApplicationSupportLevel)
{
    const KSStorage storage (applicationDataBase, userBase, KSStorage::FolderLayout::windowsAndLinux);

    EXPECT_EQ (storage.applicationDataFolder.getFullPathName(), "/base/config/Kestrova/Ostrel 4");
    EXPECT_EQ (storage.presetsFolder.getFullPathName(), "/base/config/Kestrova/Ostrel 4/Presets");
    EXPECT_EQ (storage.userFolder.getFullPathName(), "/base/documents/Kestrova/Ostrel 4");
}

TEST (KSStorage, onMacOSTheStorageFolderLivesInApplicationSupport)
{
    const KSStorage storage (applicationDataBase, userBase, KSStorage::FolderLayout::macOS);

    EXPECT_EQ (storage.applicationDataFolder.getFullPathName(), "/base/config/Application Support/Kestrova/Ostrel 4");
    EXPECT_EQ (storage.presetsFolder.getFullPathName(), "/base/config/Application Support/Kestrova/Ostrel 4/Presets");
    EXPECT_EQ (storage.userFolder.getFullPathName(), "/base/documents/Kestrova/Ostrel 4");
}

TEST (KSStorage, onlyComputesPathsAndCreatesNoFolder)
{
    modeltest::ScopedTemporaryFolder temp;
    const KSStorage storage (temp.get().getChildFile ("data"), temp.get().getChildFile ("docs"));

    EXPECT_FALSE (storage.applicationDataFolder.exists());
    EXPECT_FALSE (storage.userFolder.exists());
    // Counts files and folders directly below the root, so it also catches a parent level such as
    // "data" created on its own.
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (KSStorage, theProcessStorageIsRedirectedBelowTheStorageRootVariable)
{
    const auto root = modeltest::storageRootOfThisProcess();
    const auto& storage = KSStorage::getInstance();

    EXPECT_EQ (&storage, &KSStorage::getInstance());
    // Compared with a storage built using the default layout, because this path depends on the
    // layout. The user folder does not, so it is spelled out below.
    EXPECT_EQ (storage.applicationDataFolder, KSStorage (root.getChildFile ("ApplicationData"), root.getChildFile ("Documents")).applicationDataFolder);
    EXPECT_EQ (storage.userFolder, root.getChildFile ("Documents/Kestrova/Ostrel 4"));
    EXPECT_EQ (storage.presetsFolder, storage.applicationDataFolder.getChildFile ("Presets"));
}

#include "model/KSStorage.h"

namespace
{
juce::File productFolderIn (const juce::File& base)
{
    return base.getChildFile ("Kestrova").getChildFile ("Ostrel 4");
}

juce::File storageFolderFor (const juce::File& applicationDataBase, KSStorage::FolderLayout layout)
{
    if (layout == KSStorage::FolderLayout::macOS)
        return productFolderIn (applicationDataBase.getChildFile ("Application Support"));

    return productFolderIn (applicationDataBase);
}

/** The redirected root, or an empty File when the process uses the user's real folders. */
juce::File redirectedRoot()
{
    const auto root = juce::SystemStats::getEnvironmentVariable (KSStorage::storageRootVariable, {});

    if (root.isEmpty())
        return {};

    // A relative root is taken from the working directory, so that the whole process
    // (and its child processes, which inherit the variable) agree on one place.
    return juce::File::getCurrentWorkingDirectory().getChildFile (root);
}

juce::File userBaseFolder()
{
#if JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory);
#else
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
#endif
}

KSStorage createProcessStorage()
{
    if (const auto root = redirectedRoot(); root != juce::File())
        return { root.getChildFile ("ApplicationData"), root.getChildFile ("Documents") };

    return { juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory), userBaseFolder() };
}
} // namespace

KSStorage::KSStorage (const juce::File& applicationDataBase, const juce::File& userBase, FolderLayout layout)
    : applicationDataFolder (storageFolderFor (applicationDataBase, layout))
    , userFolder (productFolderIn (userBase))
    , presetsFolder (applicationDataFolder.getChildFile ("Presets"))
{
}

const KSStorage& KSStorage::getInstance()
{
    static const KSStorage instance { createProcessStorage() };
    return instance;
}

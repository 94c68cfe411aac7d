#include "ModelTestSupport.h"
#include "model/KSStorage.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The test main redirects the process-wide storage into a temporary folder through the
// variable KSStorage honours; this is that folder.
juce::File modeltest::storageRootOfThisProcess()
{
    const char* root = std::getenv (KSStorage::storageRootVariable);
    return root != nullptr ? juce::File (juce::String::fromUTF8 (root)) : juce::File();
}

TEST (KSStorageRedirection, theWholeTestProcessKeepsItsStorageBelowTheTemporaryRoot)
{
    const auto root = modeltest::storageRootOfThisProcess();
    ASSERT_TRUE (root.isDirectory());
    EXPECT_TRUE (KSStorage::getInstance().applicationDataFolder.isAChildOf (root));
    EXPECT_TRUE (KSStorage::getInstance().userFolder.isAChildOf (root));
}

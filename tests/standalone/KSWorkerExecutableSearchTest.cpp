/*
 * Runs the worker executable search against real files in a temporary folder, for Linux and for
 * Windows path layouts. Each case pairs a module path with candidate paths in order of preference,
 * all relative to the temporary root. checkCases() builds a new tree per case and fills in the
 * places, then checkCandidatesInOrder() changes what exists on disk and repeats the search. The
 * last test covers a module that is itself the standalone application.
 */
#include "standalone/KSWorkerExecutableSearch.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

namespace
{
struct TemporaryTree
{
    TemporaryTree()
        : root (ostreltest::uniqueTemporaryPath ("ostrel-worker-search"))
    {
        root.createDirectory();
    }
    ~TemporaryTree() { root.deleteRecursively(); }

    juce::File file (const juce::String& path) const
    {
        auto f = root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("x");
        return f;
    }

    juce::File folder (const juce::String& path) const
    {
        auto f = root.getChildFile (path);
        f.createDirectory();
        return f;
    }

    const juce::File root;
};

using Search = juce::File (*) (const KSWorkerExecutableSearch::Places&);

/** Puts a file at each candidate in turn, from the last to the first, and checks that the
    search takes the first one present; first a folder of the candidate's name at every place,
    which is never taken.
*/
void checkCandidatesInOrder (Search search, const KSWorkerExecutableSearch::Places& places, const juce::StringArray& candidates, const TemporaryTree& tree)
{
    // A search that only asked whether the path exists would accept these folders.
    for (const auto& c : candidates)
        tree.folder (c);

    EXPECT_EQ (search (places), juce::File()) << "a folder with the executable's name is not taken";

    // The folders must go first, because file() cannot write a file where a folder of that name
    // stands.
    for (const auto& c : candidates)
        tree.root.getChildFile (c).deleteRecursively();

    EXPECT_EQ (search (places), juce::File()) << "no candidate: no file";

    // Files made earlier stay, so each step adds a better candidate above worse ones. With three
    // candidates, the first step has only number 3 on disk, the next 2 and 3, the last all three,
    // and the new file must win each time.
    for (int i = candidates.size(); --i >= 0;)
    {
        const auto made = tree.file (candidates[i]);
        EXPECT_EQ (search (places), made) << "candidate " << i + 1 << ": " << candidates[i];
    }
}

struct Case
{
    const char* module;
    juce::StringArray candidates;
};

template <std::size_t n>
void checkCases (Search search, const Case (&cases)[n])
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.module);
        // A new tree for each case keeps the candidates of the previous one from being found.
        TemporaryTree tree;
        KSWorkerExecutableSearch::Places places;
        places.moduleFile = tree.file (c.module);
        places.homeFolder = tree.folder ("home");
        places.applicationsFolder = tree.folder ("apps");
        checkCandidatesInOrder (search, places, c.candidates, tree);
    }
}
} // namespace

TEST (KSWorkerExecutableSearch, linuxTakesTheCandidatesInOrderFromTheBundleFolder)
{
    // Lies inside the folder that checkCases() passes as homeFolder, so it is found through that
    // place and not through the module's path.
    const auto* home = "home/.local/opt/kestrova/ostrel4/Ostrel 4";

    const Case cases[] {
        // A single-file plug-in (the CLAP).
        { "plugins/clap/Ostrel4.clap", { "plugins/Standalone/Ostrel 4", "plugins/clap/Ostrel 4", home } },
        // A module two folders below "Contents": the search starts at the bundle folder.
        { "plugins/vst3/Ostrel 4.vst3/Contents/x86_64-linux/Ostrel 4.so", { "plugins/Standalone/Ostrel 4", "plugins/vst3/Ostrel 4", home } },
        // "contents" is not "Contents".
        { "plugins/X.vst3/contents/x86_64-linux/X.so", { "plugins/X.vst3/contents/Standalone/Ostrel 4", "plugins/X.vst3/contents/x86_64-linux/Ostrel 4", home } },
    };

    checkCases (&KSWorkerExecutableSearch::findForLinux, cases);
}

TEST (KSWorkerExecutableSearch, windowsTakesTheStandaloneFolderThenProgramFiles)
{
    const auto* programFiles = "apps/Kestrova/Ostrel 4/Ostrel 4.exe";

    // Both modules lead to a "Standalone" folder beside the one that holds the plug-in: "Common
    // Files/VST3" gives "Common Files/Standalone", and "CLAP" gives "Standalone" directly in the
    // root.
    const Case cases[] {
        { "Common Files/VST3/Ostrel 4.vst3/Contents/x86_64-win/Ostrel 4.vst3", { "Common Files/Standalone/Ostrel 4.exe", programFiles } },
        { "CLAP/Ostrel 4.clap", { "Standalone/Ostrel 4.exe", programFiles } },
    };

    checkCases (&KSWorkerExecutableSearch::findForWindows, cases);
}

TEST (KSWorkerExecutableSearch, theStandaloneApplicationStartsItself)
{
    TemporaryTree tree;
    KSWorkerExecutableSearch::Places places;
    places.moduleFile = tree.file ("anywhere/at/all/Ostrel 4");
    places.runsAsStandalone = true;
    places.homeFolder = tree.folder ("home");
    // An installed copy exists as well, yet both searches must return the module itself.
    tree.file ("home/.local/opt/kestrova/ostrel4/Ostrel 4");

    EXPECT_EQ (KSWorkerExecutableSearch::findForLinux (places), places.moduleFile);
    EXPECT_EQ (KSWorkerExecutableSearch::findForWindows (places), places.moduleFile);
}

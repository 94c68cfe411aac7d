/*
 * Runs KSPluginFolderSearch::find over temporary plug-in folders whose symbolic links lead back to
 * folders or bundles that are already reachable, and expects one path per real bundle. The first
 * test walks a table of link layouts, each in a fresh folder; the second covers the search path's
 * own entries and the callback that can end a search. Bundles and links are in place before a
 * search starts.
 */
#include "ScanTestSupport.h"

#include "standalone/KSPluginFolderSearch.h"

using namespace scantest;

namespace
{
/** A symbolic link at `link` (a path below the folder) to `target`. */
void makeLink (const juce::File& folder, const juce::String& link, const juce::File& target)
{
    // The parent must exist before the link does: for "x/y/z/up" this creates x, y and z as real
    // folders.
    const auto file = folder.getChildFile (link);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (target.createSymbolicLink (file, false)) << link;
}
} // namespace

TEST (KSPluginFolderSearch, eachRealFolderAndBundleIsSearchedOnceHoweverLinksLoop)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& plugins)> addLinks;
    };

    const Case cases[] {
        { "no link", [] (const juce::File&) {} },
        { "a link back to its own folder", [] (const juce::File& p)
          { makeLink (p, "sub/back", p); } },
        { "two links back", [] (const juce::File& p)
          { makeLink (p, "a", p); makeLink (p, "b", p); } },
        { "a link to a folder above, deeper down", [] (const juce::File& p)
          { makeLink (p, "x/y/z/up", p.getChildFile ("x")); makeLink (p, "x/y/top", p); } },
        { "a link to the bundle", [] (const juce::File& p)
          { makeLink (p, "alias.vst3", p.getChildFile ("KS Two Types.vst3")); } },
    };

    juce::VST3PluginFormat vst3;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FixtureFolder folder;
        const auto plugins = folder.folder.getChildFile ("plugins");
        const auto bundle = folder.add ("KS Two Types", "plugins");
        c.addLinks (plugins);

        const auto start = std::chrono::steady_clock::now();
        const auto found = KSPluginFolderSearch::find (vst3, juce::FileSearchPath (plugins.getFullPathName()), true);
        // Following both links of "two links back" would double the paths at each level, 1024 of
        // them ten levels down.
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));
        // Comparing the whole array also rejects a second entry by way of alias.vst3.
        EXPECT_EQ (found, juce::StringArray (bundle.getFullPathName()));
    }
}

TEST (KSPluginFolderSearch, aFolderGivenTwiceOrUnderALinkIsSearchedOnceAndAStopEndsTheSearch)
{
    FixtureFolder folder;
    const auto plugins = folder.folder.getChildFile ("plugins");
    const auto bundle = folder.add ("KS Two Types", "plugins");
    makeLink (folder.folder, "linked", plugins);
    makeLink (plugins, "a", plugins);
    makeLink (plugins, "b", plugins);
    juce::VST3PluginFormat vst3;

    juce::FileSearchPath path;
    path.add (plugins);
    path.add (folder.folder.getChildFile ("linked"));
    path.add (folder.folder.getChildFile ("missing"));
    EXPECT_EQ (KSPluginFolderSearch::find (vst3, path, true), juce::StringArray (bundle.getFullPathName()));

    int asked = 0;
    // The first call already returns true (1 > 0), so the bundle found above must not show up
    // here.
    EXPECT_TRUE (KSPluginFolderSearch::find (vst3, path, true, [&]
                                             { return ++asked > 0; })
                     .isEmpty());
    EXPECT_LE (asked, 3) << "the search ends at the first question";
}

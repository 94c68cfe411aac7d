/*
 * Checks how the browser's stored settings hold up when one file has several users: two panels on
 * one settings object, separate objects on the same file, and two processes saving at once.
 * Results are mostly judged by opening a fresh object on the file, so they show what was stored
 * and not what a writer remembers. The two-process test runs this executable again, filtered to
 * childWriter; environment variables give each child the file and its key prefix, and a sibling
 * file named "go" releases them.
 */
#include "BrowserTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace browsertest;

namespace
{
// Its presence also marks a process as a child: childWriter skips without it, and the parent test
// skips with it, so a child never starts children of its own.
constexpr const char* childFileVariable = "OSTREL_TEST_SETTINGS_CHILD_FILE";
constexpr const char* childTagVariable = "OSTREL_TEST_SETTINGS_CHILD_TAG";
constexpr int keysPerChild = 40;

// createTempFile only picks an unused name, which becomes a folder here. Each call thus has its
// own folder, and a sibling such as "go" cannot clash with another test's; the caller deletes the
// folder.
juce::File scratchFile (const juce::String& name)
{
    auto folder = juce::File::createTempFile ("settings");
    (void) folder.createDirectory();
    return folder.getChildFile (name);
}

// Null unless the file parses as XML with a PROPERTIES root, so a half-written file gives null
// too.
std::unique_ptr<juce::XmlElement> parse (const juce::File& file)
{
    return juce::parseXMLIfTagMatches (file, "PROPERTIES");
}
} // namespace

//==============================================================================
TEST (KSPluginBrowserSettings, favouritesSurviveAcrossPanelsAndProcesses)
{
    BrowserRig rig;
    rig.addKnownList();
    auto& first = rig.makePanel();
    // The title check pins row 5, because toggleFavourite below takes the same row number.
    const auto zeta = first.getVisibleItems()[5];
    ASSERT_EQ (zeta.title, "Zeta Synth");
    first.toggleFavourite (5);

    // A second panel of the same process sees it at once.
    KSPluginBrowserPanel second (rig.track, rig.settings);
    EXPECT_TRUE (second.isFavouriteIdentifier (zeta.identifier));
    EXPECT_EQ (second.getSectionItems()[2].subtitle, "1 saved");

    // The next process reads it from the file (written at the latest when the settings go).
    ASSERT_TRUE (rig.settings.getProperties().save());
    {
        KSPluginBrowserSettings restarted (rig.settings.getProperties().getFile());
        EXPECT_TRUE (restarted.isFavourite (zeta.identifier));
        EXPECT_EQ (restarted.getFavourites().size(), 1u);

        // Unmarked there, gone for the process after it.
        restarted.setFavourite (zeta.identifier, false);
        // An empty identifier must not be stored: the third object expects no favourites at all.
        // Nothing saves explicitly here, so the change reaches the file when restarted is
        // destroyed at the end of the block.
        restarted.setFavourite ({}, true);
    }
    KSPluginBrowserSettings third (rig.settings.getProperties().getFile());
    EXPECT_TRUE (third.getFavourites().empty());
}

TEST (KSPluginBrowserSettings, aSaveKeepsWhatAnotherWriterStored)
{
    const auto file = scratchFile (KSPluginBrowserSettings::fileName);
    KSSharedPropertiesFile a (file), b (file);

    a.setValue ("lastPluginScanPath_VST3", "/a;/b");
    a.setValue ("shared", "from a");
    ASSERT_TRUE (a.save());

    b.setValue ("favouritePlugins", "x");
    b.setValue ("shared", "from b");
    ASSERT_TRUE (b.save()) << "b never read a's keys, and keeps them";

    KSSharedPropertiesFile reader (file);
    EXPECT_EQ (reader.getValue ("lastPluginScanPath_VST3"), "/a;/b");
    EXPECT_EQ (reader.getValue ("favouritePlugins"), "x");
    EXPECT_EQ (reader.getValue ("shared"), "from b") << "the last writer's value";

    // A removal is a change too; keys the remover did not touch stay.
    a.removeValue ("lastPluginScanPath_VST3");
    // a still holds "from a" for "shared", but set it before its last save. Only changes made
    // since then go over the file's contents, so the removal is written and "from b" stays.
    ASSERT_TRUE (a.saveIfNeeded());
    KSSharedPropertiesFile again (file);
    EXPECT_FALSE (again.containsKey ("lastPluginScanPath_VST3"));
    EXPECT_EQ (again.getValue ("favouritePlugins"), "x");
    EXPECT_EQ (again.getValue ("shared"), "from b") << "a did not change it since it last wrote";
    EXPECT_EQ (a.getValue ("favouritePlugins"), "x") << "a save also brings in the others' keys";

    (void) file.getParentDirectory().deleteRecursively();
}

// Run as a child process by the test below: writes its own keys one save at a time.
TEST (KSPluginBrowserSettings, childWriter)
{
    const auto* path = std::getenv (childFileVariable);
    const auto* tag = std::getenv (childTagVariable);
    if (path == nullptr || tag == nullptr)
        GTEST_SKIP() << "run by twoProcessesWritingAtOnceLoseNothing";

    // Both children read the file before either writes, then write in turns of their own.
    const juce::File file (juce::String::fromUTF8 (path));
    // Must be constructed before the wait, so that this object starts without the other child's
    // keys and each save has to merge them in.
    KSSharedPropertiesFile settings (file);
    const auto go = file.getSiblingFile ("go");
    for (int waited = 0; ! go.exists() && waited < 10000; waited += 5)
        juce::Thread::sleep (5);

    for (int i = 0; i < keysPerChild; ++i)
    {
        // The tag keeps the children's keys apart, "one-0" to "one-39" and "two-0" to "two-39",
        // while both compete for "shared".
        settings.setValue (juce::String (tag) + "-" + juce::String (i), i);
        settings.setValue ("shared", tag);
        ASSERT_TRUE (settings.save());
        juce::Thread::sleep (1);
    }
}

TEST (KSPluginBrowserSettings, twoProcessesWritingAtOnceLoseNothing)
{
    if (std::getenv (childFileVariable) != nullptr)
        GTEST_SKIP();

    const auto file = scratchFile (KSPluginBrowserSettings::fileName);
    {
        KSSharedPropertiesFile before (file);
        // Neither child writes this key, so it must survive all 80 of their saves.
        before.setValue ("lastPluginScanPath_VST3", "/usr/lib/vst3");
        ASSERT_TRUE (before.save());
    }

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ::setenv (childFileVariable, file.getFullPathName().toRawUTF8(), 1);

    juce::ChildProcess children[2];
    const char* tags[] = { "one", "two" };
    for (int i = 0; i < 2; ++i)
    {
        ::setenv (childTagVariable, tags[i], 1);
        // A child inherits the environment as it is at its start, so the tag is set anew before
        // each one.
        ASSERT_TRUE (children[i].start (juce::StringArray { self, "--gtest_filter=KSPluginBrowserSettings.childWriter" }));
    }
    ::unsetenv (childFileVariable);
    ::unsetenv (childTagVariable);
    juce::Thread::sleep (300); // both have read the file
    ASSERT_TRUE (file.getSiblingFile ("go").create().wasOk());

    // Meanwhile a reader always finds a whole file.
    int reads = 0;
    // Reads without pausing while either child runs, to catch the file in the middle of a save.
    while (children[0].isRunning() || children[1].isRunning())
    {
        ASSERT_NE (parse (file), nullptr) << "read " << reads;
        ++reads;
    }

    for (auto& child : children)
    {
        const auto output = child.readAllProcessOutput();
        // A skipped childWriter would also exit with 0; the key checks below catch that.
        EXPECT_EQ (child.getExitCode(), 0u) << output;
    }

    KSSharedPropertiesFile after (file);
    EXPECT_EQ (after.getValue ("lastPluginScanPath_VST3"), "/usr/lib/vst3");
    for (const auto* tag : tags)
        for (int i = 0; i < keysPerChild; ++i)
            EXPECT_TRUE (after.containsKey (juce::String (tag) + "-" + juce::String (i))) << tag << " " << i;
    // Either child may save last, so both values are right.
    EXPECT_TRUE (after.getValue ("shared") == "one" || after.getValue ("shared") == "two");

    (void) file.getParentDirectory().deleteRecursively();
}

TEST (KSPluginBrowserSettings, aDamagedFileReadsAsEmptyAndTheNextSaveReplacesIt)
{
    const juce::String longAttributes = "<P a=\"" + juce::String::repeatedString ("a", 70) + "\" b=\"b\"/>";
    // Each text is well-formed with the right root; the trouble lies in parsing it or writing it
    // back. Each also holds a plain entry "k", whose absence after loading shows that the file was
    // rejected as a whole and not read in part.
    const std::pair<const char*, juce::String> damaged[] {
        // A processing instruction inside the root, on which JUCE 7's parser loops for ever.
        { "a processing instruction", "<PROPERTIES><?a?>x<VALUE name=\"k\" val=\"v\"/></PROPERTIES>" },
        // Text before an element that JUCE 7.0.5 writes with the single-line format's line
        // ends, a null pointer: attributes long enough to wrap, or children of its own.
        { "text before wrapped attributes",
          "<PROPERTIES><VALUE name=\"k\" val=\"v\"/><VALUE name=\"f\"><F>t" + longAttributes + "</F></VALUE></PROPERTIES>" },
        { "text before an element with children",
          "<PROPERTIES><VALUE name=\"k\" val=\"v\"/><VALUE name=\"f\"><F>t<P><Q/></P></F></VALUE></PROPERTIES>" },
        { "nested 20000 deep",
          "<PROPERTIES><VALUE name=\"k\" val=\"v\"/><VALUE name=\"f\">" + juce::String::repeatedString ("<a>", 20000)
              + juce::String::repeatedString ("</a>", 20000) + "</VALUE></PROPERTIES>" },
    };

    for (const auto& [name, text] : damaged)
    {
        SCOPED_TRACE (name);
        const auto file = scratchFile (KSPluginBrowserSettings::fileName);
        ASSERT_TRUE (file.replaceWithText (text));
        {
            KSPluginBrowserSettings settings (file);
            EXPECT_FALSE (settings.getProperties().containsKey ("k"));
            settings.setFavourite ("/usr/lib/vst3/A.vst3", true);
            EXPECT_TRUE (settings.getProperties().save());
        }
        KSPluginBrowserSettings again (file);
        EXPECT_TRUE (again.isFavourite ("/usr/lib/vst3/A.vst3"));
        // The save must have replaced the damaged text, not kept parts of it, for JUCE's own
        // parser to read the file here.
        EXPECT_NE (parse (file), nullptr);
        (void) file.getParentDirectory().deleteRecursively();
    }
}

/*
 * Exercises KSPluginManager from loading its list file through saving, rescanning with a worker
 * process, stopping and destruction. Most tests build a ManagerSetup, whose folder holds both the
 * list file and the bundles to scan and whose locator counts the requests for a worker; the others
 * go through the shared instance or a model. Change messages and callbacks arrive by way of the
 * message loop, so a test has to pump it before it looks at a saved file or a reported error.
 * Bundles, options and the HOME variable are set before the scan that depends on them.
 */
#include "ScanTestSupport.h"

#include "model/KSManagerTestSupport.h"
#include "model/KSStorage.h"
#include "standalone/KSPluginManager.h"

#include <string>
#include <thread>

using namespace scantest;

namespace
{
// The path and the id both derive from the name, so "Alpha" and "Beta" count as two types to the
// list, which compares these fields to spot duplicates. Nothing has to exist at
// /plugins/Alpha.vst3.
juce::PluginDescription someDescription (const juce::String& name)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/plugins/" + name + ".vst3";
    d.uniqueId = name.hashCode();
    d.isInstrument = true;
    return d;
}

// Zero or fewer times gives an empty string.
std::string repeated (const std::string& text, int times)
{
    std::string result;

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

// Sorted, case-sensitively, so that tests can compare names without relying on the order in which
// types were added or scanned. Duplicates stay in and would fail such a comparison.
juce::StringArray typeNames (const juce::KnownPluginList& list)
{
    juce::StringArray names;

    for (const auto& type : list.getTypes())
        names.add (type.name);

    names.sort (false);
    return names;
}

/** A manager of the test's own: its list file, its search folder, the real worker. */
struct ManagerSetup
{
    explicit ManagerSetup (std::chrono::milliseconds fileTimeLimit = KSPluginManager::defaultFileTimeLimit,
                           juce::File worker = workerExecutable())
        : locator (std::move (worker))
    {
        // The "storage" folder is not created here; a test that writes the file by hand creates it
        // first. Bundles added under "plugins" land in the search path below.
        options.listFile = folder.folder.getChildFile ("storage/.kstvostrel.pgl");
        options.workerLocator = locator.get();
        options.searchPath = juce::FileSearchPath (folder.folder.getChildFile ("plugins").getFullPathName());
        options.fileTimeLimit = fileTimeLimit;
    }

    // Each call gives a separate manager on the same list file, so a second call reads back what
    // the first manager saved.
    std::unique_ptr<KSPluginManager> make() const { return std::make_unique<KSPluginManager> (options); }

    /** Runs a rescan to its end (pumping the message loop meanwhile), then delivers its
        final change message.
    */
    static bool scanToTheEnd (KSPluginManager& manager, int timeOutMs = 60000, KSPluginManager::ErrorCallback onError = {})
    {
        // The result tells only whether the scan ended within the time limit, not whether it found
        // anything; callers check the list or the collected errors themselves.
        manager.scanAllFormatsAsync (std::move (onError));
        const auto ended = modeltest::pumpMessagesUntil ([&]
                                                         { return ! manager.isScanning(); },
                                                         timeOutMs);
        // The condition is never true, so this pumps for the full 100 ms. The scan can be over
        // while its last change message is still queued, and the save hangs on that message.
        modeltest::pumpMessagesUntil ([]
                                      { return false; },
                                      100);
        return ended;
    }

    // A test declares its manager after the setup, so the manager is destroyed first, while the
    // folder and the locator still exist.
    FixtureFolder folder;
    CountingLocator locator;
    KSPluginManager::Options options;
};
} // namespace

TEST (KSPluginManager, hostsVst3Only)
{
    const auto manager = KSPluginManager::getInstance();
    ASSERT_EQ (manager->formatManager.getNumFormats(), 1);
    EXPECT_EQ (manager->formatManager.getFormat (0)->getName(), "VST3");
}

TEST (KSPluginManager, theListIsSavedToTheStorageFolderAndLoadedBack)
{
    const auto file = KSStorage::getInstance().applicationDataFolder.getChildFile (".kstvostrel.pgl");
    // A list left in the shared storage folder by an earlier run would be loaded and break the
    // count of zero below.
    file.deleteFile();

    {
        const auto manager = KSPluginManager::getInstance();
        EXPECT_EQ (manager->knownPluginList.getNumTypes(), 0);
        manager->knownPluginList.addType (someDescription ("Alpha"));
        manager->knownPluginList.addType (someDescription ("Beta"));
        manager->knownPluginList.addToBlacklist ("/plugins/Broken.vst3");
        // All three changes are made before the loop is pumped, so the file written on their
        // change message holds both types and the blacklisted path.
        ASSERT_TRUE (modeltest::pumpMessagesUntil ([&]
                                                   { return file.existsAsFile(); }));
    }

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << text;
    const auto root = juce::parseXML (text);
    // An ASSERT, because the lines below dereference the pointer: a failed parse has to end the
    // test here.
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "KNOWNPLUGINS");
    ASSERT_NE (root->getChildByName ("BLACKLISTED"), nullptr);
    EXPECT_EQ (root->getChildByName ("BLACKLISTED")->getStringAttribute ("id"), "/plugins/Broken.vst3");

    // The last user went: the next one gets a new manager, which reads the file.
    const auto again = KSPluginManager::getInstance();
    EXPECT_EQ (typeNames (again->knownPluginList), juce::StringArray ({ "Alpha", "Beta" }));
    EXPECT_EQ (again->knownPluginList.getBlacklistedFiles(), juce::StringArray ("/plugins/Broken.vst3"));
}

TEST (KSPluginManager, aDamagedOrHostileListFileIsRefusedAndLeftAsItIs)
{
    // Also the base of the cut case: without its last 10 bytes the text ends in "</KNO", after a
    // complete PLUGIN element. A reader that kept what it had parsed so far would list one type
    // instead of none.
    const std::string valid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KNOWNPLUGINS><PLUGIN name=\"A\" format=\"VST3\" "
                              "file=\"/a.vst3\" uniqueId=\"1\"/></KNOWNPLUGINS>";
    // Held as std::string because one case contains a zero byte, where a plain literal would end.
    // Its explicit length of 20 reaches past the 14 bytes of the opening tag and the three control
    // bytes.
    const std::string cases[] {
        "not xml at all",
        valid.substr (0, valid.size() - 10), // cut short
        "<OTHERROOT><PLUGIN name=\"A\" format=\"VST3\" file=\"/a.vst3\"/></OTHERROOT>",
        "<KNOWNPLUGINS><?a?>x</KNOWNPLUGINS>",                              // the parser's endless loop
        "<!DOCTYPE x [<!ENTITY e \"e\">]><KNOWNPLUGINS>&e;</KNOWNPLUGINS>", // a document type
        std::string ("<KNOWNPLUGINS>\0\x01\x02</KNOWNPLUGINS>", 20),        // control bytes
        "<KNOWNPLUGINS>\xff\xfe</KNOWNPLUGINS>",                            // not UTF-8
        // Nested 20000 deep: the parser's recursion overflows the stack.
        "<KNOWNPLUGINS>" + repeated ("<a>", 20000) + repeated ("</a>", 20000) + "</KNOWNPLUGINS>",
        // A comment's start inside the declaration, which ends at its first "?>": the loop follows.
        "<?xml version=\"1.0\" <!-- ?><KNOWNPLUGINS><?a?>x</KNOWNPLUGINS>-->\n<KNOWNPLUGINS/>",
    };

    for (const auto& bytes : cases)
    {
        // Shortened because the nested case is 140029 bytes long: 20000 times 7 for its tags, plus
        // 29 for the root element.
        SCOPED_TRACE (bytes.substr (0, 100));
        ManagerSetup setup;
        const auto& file = setup.options.listFile;
        file.getParentDirectory().createDirectory();
        // The file has to be there before make(), since the manager reads it while being
        // constructed; the checks below look at the list without pumping.
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        const auto manager = setup.make();
        EXPECT_EQ (manager->knownPluginList.getNumTypes(), 0);
        EXPECT_TRUE (manager->knownPluginList.getBlacklistedFiles().isEmpty());
        // Gives a save that loading might have queued 50 ms to happen, so that the comparison
        // below would catch an overwritten file.
        modeltest::pumpMessagesUntil ([]
                                      { return false; },
                                      50);

        juce::MemoryBlock after;
        file.loadFileAsData (after);
        // Compared as bytes, because some cases hold a zero byte or invalid UTF-8 that a
        // comparison as text could lose.
        EXPECT_EQ (after, juce::MemoryBlock (bytes.data(), bytes.size()));
    }

    // An empty folder in the file's place: an empty list; the next save writes the file.
    ManagerSetup setup;
    setup.options.listFile.createDirectory();
    const auto manager = setup.make();
    EXPECT_EQ (manager->knownPluginList.getNumTypes(), 0);
    EXPECT_TRUE (manager->savePluginList());
    EXPECT_TRUE (setup.options.listFile.existsAsFile());
}

TEST (KSPluginManager, nothingIsSavedWhileSavingIsSuppressed)
{
    ManagerSetup setup;
    const auto manager = setup.make();

    manager->suppressSave = true;
    manager->knownPluginList.addType (someDescription ("Alpha"));
    // The change message has to be delivered while the flag is still set. Clearing the flag first
    // would let the queued message save the list and prove nothing.
    modeltest::pumpMessagesUntil ([]
                                  { return false; },
                                  150);
    EXPECT_FALSE (setup.options.listFile.exists());

    manager->suppressSave = false;
    ASSERT_TRUE (manager->savePluginList());
    EXPECT_EQ (typeNames (setup.make()->knownPluginList), juce::StringArray ({ "Alpha" }));
}

TEST (KSPluginManager, aRescanListsWhatItFindsAndCountsCrashesAndHangsPastTheLimitAsFailed)
{
    // Two seconds per file keep "KS Hang" from holding the scan for the default limit, and fit
    // well inside the 60 seconds scanToTheEnd waits.
    ManagerSetup setup (std::chrono::seconds (2));
    setup.folder.add ("KS Two Types", "plugins");
    setup.folder.add ("Ostrel Test Sine", "plugins");
    // This bundle turns up neither among the types nor among the failures: a file that yields no
    // type is not a failed file. The five bundles thus give three types, two of them from "KS Two
    // Types", and two failures.
    setup.folder.add ("KS Not A Plugin", "plugins");
    const auto crash = setup.folder.add ("KS Crash", "plugins");
    const auto hang = setup.folder.add ("KS Hang", "plugins");

    const auto manager = setup.make();
    ASSERT_TRUE (ManagerSetup::scanToTheEnd (*manager));

    EXPECT_EQ (typeNames (manager->knownPluginList), juce::StringArray ({ "KS Fixture One", "KS Fixture Two", "Ostrel Test Sine" }));
    auto failed = manager->knownPluginList.getBlacklistedFiles();
    // Sorted because the order of the scan is not part of what is tested; "KS Crash" then comes
    // before "KS Hang", as in the expected array.
    failed.sort (false);
    juce::StringArray expectedFailures;
    expectedFailures.add (crash.getFullPathName());
    expectedFailures.add (hang.getFullPathName());
    EXPECT_EQ (failed, expectedFailures);

    // The final change message saved the list.
    const auto reloaded = setup.make();
    EXPECT_EQ (reloaded->knownPluginList.getNumTypes(), 3);
    EXPECT_EQ (reloaded->knownPluginList.getBlacklistedFiles().size(), 2);
}

TEST (KSPluginManager, aStopEndsTheWaitAtOnceAndASecondRequestStartsNothing)
{
    ManagerSetup setup;
    const auto hang = setup.folder.add ("KS Hang", "plugins");
    const auto manager = setup.make();

    const auto before = std::chrono::steady_clock::now();
    manager->scanAllFormatsAsync();
    EXPECT_LT (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (100)) << "the message thread does not wait";

    // A worker has been asked for once this holds, so the stop further down meets a scan in
    // progress and not one that has yet to begin.
    ASSERT_TRUE (modeltest::pumpMessagesUntil ([&]
                                               { return setup.locator.calls.load() == 1; },
                                               5000));

    // While the scan hangs, the message loop runs freely and further requests do nothing.
    for (int i = 0; i < 20; ++i)
    {
        manager->scanAllFormatsAsync();
        std::atomic<bool> delivered { false };
        const auto posted = std::chrono::steady_clock::now();
        // The posted message measures how soon the loop gets round to new work; a scan that
        // blocked the message thread would hold it up.
        juce::MessageManager::callAsync ([&delivered]
                                         { delivered = true; });
        ASSERT_TRUE (modeltest::pumpMessagesUntil ([&]
                                                   { return delivered.load(); },
                                                   1000));
        EXPECT_LT (std::chrono::steady_clock::now() - posted, std::chrono::milliseconds (500));
        EXPECT_TRUE (manager->isScanning());
    }

    // The first request and the twenty in the loop make 21, yet only one worker was asked for.
    EXPECT_EQ (setup.locator.calls.load(), 1);

    const auto stopAsked = std::chrono::steady_clock::now();
    manager->stopScanning();
    EXPECT_LT (std::chrono::steady_clock::now() - stopAsked, std::chrono::seconds (2));
    EXPECT_FALSE (manager->isScanning());
    EXPECT_TRUE (manager->knownPluginList.getBlacklistedFiles().isEmpty()) << "a stopped file is not a failed file";
}

TEST (KSPluginManager, aRescanSearchesEachRealFolderOnceWithOneOrTwoLinksLoopingBack)
{
    for (const int loops : { 1, 2 })
    {
        SCOPED_TRACE (loops);
        ManagerSetup setup;
        const auto bundle = setup.folder.add ("KS Two Types", "plugins");
        const auto plugins = bundle.getParentDirectory();

        for (int i = 0; i < loops; ++i)
            ASSERT_TRUE (plugins.createSymbolicLink (plugins.getChildFile ("loop " + juce::String (i)), false));

        const auto manager = setup.make();
        // A scan caught in the links is given 20 seconds. Its result is asserted only after the
        // stop below, so even a runaway scan is halted before the test is left.
        const auto ended = ManagerSetup::scanToTheEnd (*manager, 20000);
        const auto asked = std::chrono::steady_clock::now();
        manager->stopScanning();
        EXPECT_LT (std::chrono::steady_clock::now() - asked, std::chrono::seconds (2));
        ASSERT_TRUE (ended);

        ASSERT_EQ (manager->knownPluginList.getNumTypes(), 2);

        // Both types must carry the bundle's real path; one found by way of "loop 0" would have
        // that link in its path.
        for (const auto& type : manager->knownPluginList.getTypes())
            EXPECT_EQ (type.fileOrIdentifier, bundle.getFullPathName());
    }
}

TEST (KSPluginManager, aStopDuringTheStartOfAWorkerThatNeverConnectsReturnsAtOnceAndLeavesNoProcess)
{
    // As an installed worker that cannot run its plug-in code does: it starts, never opens its
    // end of the connection, and does not exit.
    FixtureFolder scripts;
    // Taken before the scan starts, so that children the test process already has do not count as
    // workers.
    const auto processesBefore = childProcessCount();
    // With exec, sleep takes over the shell's own process, so ending that one process leaves no
    // sleep behind. Its 60 seconds outlast every wait in this test, so the worker cannot end by
    // itself and hide a stop that failed.
    ManagerSetup setup (KSPluginManager::defaultFileTimeLimit, scriptWorker (scripts, "Ostrel 4", "exec sleep 60"));
    setup.folder.add ("KS Two Types", "plugins");
    const auto manager = setup.make();

    manager->scanAllFormatsAsync();
    // The locator call alone is not enough: it supplies the file to launch, so the count can reach
    // 1 before the process exists.
    ASSERT_TRUE (modeltest::pumpMessagesUntil ([&]
                                               { return setup.locator.calls.load() == 1 && childProcessCount() > processesBefore; },
                                               5000));
    // Lets the scan get into its wait for the connection, the state in which the stop is to be
    // tested.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    ASSERT_TRUE (manager->isScanning());

    // Bounds that only a wait for the start breaks (it lasts a pipe timeout or more).
    auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE (manager->outOfProcessScanner->getStartError().isEmpty());
    EXPECT_LT (std::chrono::steady_clock::now() - asked, std::chrono::seconds (2));

    asked = std::chrono::steady_clock::now();
    manager->stopScanning();
    EXPECT_LT (std::chrono::steady_clock::now() - asked, std::chrono::seconds (2));
    EXPECT_FALSE (manager->isScanning());
    // Checked without any further wait: the worker has to be gone by the time stopScanning
    // returns.
    EXPECT_EQ (childProcessCount(), processesBefore);
    EXPECT_TRUE (manager->knownPluginList.getBlacklistedFiles().isEmpty());
}

TEST (KSPluginManager, aRescanWhoseWorkerCannotStartReportsWhyAndRecordsNothing)
{
    ManagerSetup setup (KSPluginManager::defaultFileTimeLimit, juce::File ("/nonexistent/Ostrel 4"));
    setup.folder.add ("KS Two Types", "plugins");
    setup.folder.add ("Ostrel Test Sine", "plugins");
    setup.folder.add ("KS Not A Plugin", "plugins");
    const auto manager = setup.make();

    juce::StringArray errors;
    ASSERT_TRUE (ManagerSetup::scanToTheEnd (*manager, 10000, [&] (const juce::String& e)
                                             { errors.add (e); }));

    // Three bundles wait to be scanned, but a worker that cannot start is reported once and not
    // once per bundle.
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].startsWith ("Could not find the Ostrel 4 standalone application")) << errors[0];
    EXPECT_EQ (manager->knownPluginList.getNumTypes(), 0);
    EXPECT_TRUE (manager->knownPluginList.getBlacklistedFiles().isEmpty());
    EXPECT_EQ (setup.locator.calls.load(), 1) << "the scan ends at the first file";
    // The list did not change, so nothing was saved; a list from an earlier scan would likewise
    // not be replaced by an empty one.
    EXPECT_FALSE (setup.options.listFile.exists());
}

TEST (KSPluginManager, theLastUserLettingGoDuringAHangingRescanNeitherHangsNorAborts)
{
    // As a plug-in deliverable runs it: the process's own manager, the VST3 folders of the
    // user's home (this test process's own) and the worker installed where the CLAP looks.
    FixtureFolder home;
    // Set before getInstance() and the scan, which take the user's folders from it. The variable
    // belongs to the whole process, not just to this test.
    ASSERT_EQ (::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1), 0);
    home.add ("KS Hang", ".vst3");
    const auto installed = home.folder.getChildFile (".local/opt/kestrova/ostrel4/Ostrel 4");
    installed.getParentDirectory().createDirectory();
    ASSERT_TRUE (workerExecutable().copyFileTo (installed));
    ASSERT_TRUE (installed.setExecutePermission (true));

    auto manager = KSPluginManager::getInstance();
    // Observes the manager without keeping it alive, so it can show after the reset that the
    // manager was really destroyed.
    std::weak_ptr<KSPluginManager> watch = manager;
    manager->scanAllFormatsAsync();

    // The worker sits in the hanging plug-in: the scan waits for it.
    ASSERT_TRUE (modeltest::pumpMessagesUntil ([&]
                                               { return manager->outOfProcessScanner->getStartError().isEmpty() && manager->isScanning(); }));
    // The condition above says only that the scan runs and no start error is known. The extra time
    // lets the worker load the bundle and hang in it.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    ASSERT_TRUE (manager->isScanning());

    const auto letGo = std::chrono::steady_clock::now();
    // This drops the last owner in the middle of the scan, so the manager has to end the scan and
    // its worker within the bound below. Another owner left anywhere would keep the weak pointer
    // from expiring.
    manager.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - letGo, std::chrono::seconds (2));
    EXPECT_TRUE (watch.expired());
}

TEST (KSPluginManager, aRescanAskedForByAModelWhoseWorkerIsMissingShowsTheStartErrorThere)
{
    // A plug-in build without its worker installed: this test process's own home holds a
    // plug-in folder but no "Ostrel 4".
    FixtureFolder home;
    ASSERT_EQ (::setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1), 0);
    // The scan needs a bundle to work on: the worker is first asked for when there is a file to
    // scan.
    home.add ("KS Two Types", ".vst3");

    managertest::Rig rig;
    auto& popups = rig.model->getPopupController().messages;
    // A reported load failure brings up the popup whose callback can start a rescan, so the test
    // takes the same way in as a user would.
    rig.model->instrumentsFailedToLoad ({ "Instrument: Gone [VST3] (/gone.vst3) (Reason: Plugin not found on this system)" });
    ASSERT_TRUE (modeltest::pumpMessagesUntil ([&]
                                               { return ! popups.empty(); }));
    ASSERT_EQ (popups.back().type, KSPopupType::pluginsLoadFailed);

    // Copied out first, because clearing the list destroys the popup that holds the callback. The
    // clearing in turn makes sure that the next wait sees a new popup and not this one.
    const auto rescan = popups.back().resultCallback;
    popups.clear();
    // Answering with 1 starts the rescan; its start error then has to arrive as a popup of the
    // same model.
    rescan (1);

    ASSERT_TRUE (modeltest::pumpMessagesUntil ([&]
                                               { return ! popups.empty(); },
                                               10000));
    EXPECT_EQ (popups.back().type, KSPopupType::blank);
    EXPECT_TRUE (popups.back().text.startsWith ("Could not find the Ostrel 4 standalone application used for plug-in scanning."))
        << popups.back().text;
}

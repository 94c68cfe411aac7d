// The out-of-process plug-in scan on Windows (under wine here): "Ostrel 4.exe" started as the
// scan worker over JUCE's child-process connection, examining Windows builds of the scanner's
// test bundles, and found by the worker search in Windows' own folders.
#include "ScanTestSupport.h"

#include "standalone/KSWorkerExecutableSearch.h"

using namespace scantest;

namespace
{
/** JUCE 7.0.5 on Windows scans and loads a VST3 through the module file inside the bundle's
    "Contents\x86_64-win", not through the bundle folder. */
juce::File moduleOf (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
}

juce::StringArray namesOf (const ScanResult& result)
{
    juce::StringArray names;

    for (const auto* d : result.found)
        names.add (d->name);

    names.sort (false);
    return names;
}

/** "Ostrel 4.exe" copied to a place the worker search looks at; removed at the end. */
struct InstalledWorker
{
    explicit InstalledWorker (juce::File place)
        : file (std::move (place))
    {
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (workerExecutable().copyFileTo (file)) << file.getFullPathName();
    }

    // A worker that was just told to end may still hold its executable open for a moment.
    ~InstalledWorker()
    {
        for (int i = 0; i < 100 && ! file.deleteFile(); ++i)
            juce::Thread::sleep (100);
    }

    const juce::File file;
};
} // namespace

TEST (KSWindowsScan, theWorkerDescribesBothTypesOfAFileAndServesTheNextFileToo)
{
    ASSERT_TRUE (workerExecutable().existsAsFile()) << workerExecutable().getFullPathName();
    FixtureFolder folder;
    const auto first = moduleOf (folder.add ("KS Two Types", "a"));
    const auto second = moduleOf (folder.add ("KS Two Types", "b"));
    CountingLocator locator;
    KSOutOfProcessScanner scanner (locator.get());
    juce::VST3PluginFormat vst3;

    for (const auto& file : { first, second })
    {
        const auto result = scanOne (scanner, vst3, file);
        ASSERT_TRUE (result.scanned) << file.getFullPathName();
        EXPECT_EQ (namesOf (result), juce::StringArray ({ "KS Fixture One", "KS Fixture Two" }));

        for (const auto* d : result.found)
        {
            EXPECT_EQ (d->fileOrIdentifier, file.getFullPathName());
            EXPECT_EQ (d->pluginFormatName, "VST3");
            EXPECT_TRUE (d->isInstrument);
        }

        ASSERT_EQ (result.found.size(), 2);
        EXPECT_NE (result.found[0]->uniqueId, result.found[1]->uniqueId);
    }

    EXPECT_EQ (locator.calls.load(), 1) << "one worker serves every file of a scan";
    scanner.scanFinished();
    EXPECT_TRUE (scanner.getStartError().isEmpty());
}

TEST (KSWindowsScan, aFileThatCrashesTheWorkerFailsAndTheNextFileGetsANewWorker)
{
    FixtureFolder folder;
    const auto crash = moduleOf (folder.add ("KS Crash"));
    expectACrashToFailAndTheNextFileToGetANewWorker (crash, moduleOf (folder.add ("KS Two Types")));
}

TEST (KSWindowsScan, aSkippedHangIsGivenUpAndTheScanGoesOnWithANewWorker)
{
    FixtureFolder folder;
    const auto hang = moduleOf (folder.add ("KS Hang"));
    expectASkippedHangToBeGivenUpAndTheScanToGoOnWithANewWorker (hang, moduleOf (folder.add ("KS Two Types")));
}

TEST (KSWindowsScan, theWorkerSearchFindsTheApplicationBesideAVst3BundleAndInProgramFiles)
{
    FixtureFolder folder;
    const auto twoTypes = moduleOf (folder.add ("KS Two Types"));
    juce::VST3PluginFormat vst3;

    // A plug-in's own search: its module inside an installed bundle, the application in the
    // folder "Standalone" beside the folder that holds the bundle.
    {
        const auto plugins = folder.folder.getChildFile ("Common Files");
        const auto module = plugins.getChildFile ("VST3/Ostrel 4.vst3/Contents/x86_64-win/Ostrel 4.vst3");
        ASSERT_TRUE (module.getParentDirectory().createDirectory());
        ASSERT_TRUE (module.replaceWithText ("module"));
        const InstalledWorker worker (plugins.getChildFile ("Standalone/Ostrel 4.exe"));

        KSWorkerExecutableSearch::Places places;
        places.moduleFile = module;
        places.applicationsFolder = folder.folder.getChildFile ("no programs");
        const auto found = KSWorkerExecutableSearch::findForWindows (places);
        EXPECT_EQ (found, worker.file);

        KSOutOfProcessScanner scanner ([found]
                                       { return found; });
        EXPECT_EQ (scanOne (scanner, vst3, twoTypes).found.size(), 2);
        scanner.scanFinished();
    }

    // The scanner's own search in this process (no standalone, no bundle): the program-files
    // folder of the system, with nothing there first.
    const auto places = KSWorkerExecutableSearch::currentPlaces();
    EXPECT_FALSE (places.runsAsStandalone);
    EXPECT_EQ (places.applicationsFolder, juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory));
    const auto programFiles = places.applicationsFolder.getChildFile ("Kestrova/Ostrel 4/Ostrel 4.exe");
    ASSERT_FALSE (programFiles.exists()) << "left from another run: " << programFiles.getFullPathName();

    {
        KSOutOfProcessScanner scanner;
        const auto none = scanOne (scanner, vst3, twoTypes);
        EXPECT_TRUE (none.scanned);
        EXPECT_EQ (none.found.size(), 0);
        EXPECT_TRUE (scanner.getStartError().startsWith ("Could not find the Ostrel 4 standalone application")) << scanner.getStartError();
    }

    const InstalledWorker worker (programFiles);
    KSOutOfProcessScanner scanner;
    const auto result = scanOne (scanner, vst3, twoTypes);
    EXPECT_TRUE (result.scanned);
    EXPECT_EQ (namesOf (result), juce::StringArray ({ "KS Fixture One", "KS Fixture Two" }));
    EXPECT_TRUE (scanner.getStartError().isEmpty()) << scanner.getStartError();
    scanner.scanFinished();
    programFiles.getParentDirectory().getParentDirectory().deleteRecursively();
}

/*
 * Tests a plug-in scanner that has files examined by a child process, so that one that crashes or
 * hangs costs a worker and not the host. Most scanner tests put fixtures into a scratch folder and
 * give the scanner a locator that counts its calls, which shows how many workers were started. Two
 * outcomes are kept apart: scanned is false for a file that crashes its workers, while a file
 * given up, or one without types, is scanned with nothing found. The later tests send hand-made
 * messages to the worker, check the request and reply format, and run the standalone executable
 * itself.
 */
#include "ScanTestSupport.h"

#include "standalone/KSPluginScanProtocol.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

using namespace scantest;

namespace
{
/** A folder with a hanging file and a file of two types, and a scanner on the real worker. */
struct HangAndTwoTypes
{
    // The order of the members matters: the fixtures are added through folder, and the scanner is
    // built from locator. Destruction runs the other way round, so the scanner goes first, while
    // its locator and the files still exist.
    FixtureFolder folder;
    const juce::File hang = folder.add ("KS Hang");
    const juce::File twoTypes = folder.add ("KS Two Types");
    CountingLocator locator;
    KSOutOfProcessScanner scanner { locator.get() };
    juce::VST3PluginFormat vst3;

    /** Examines the hanging file and, once the worker sits in it, makes the request (a skip or
        a cancel), which must end the wait at once with the file scanned (not failed) and
        nothing found.
    */
    void interruptTheHang (const std::function<void()>& request)
    {
        expectAnInterruptedHangToEndAtOnce (scanner, vst3, hang, request);
    }
};

juce::StringArray namesOf (const juce::OwnedArray<juce::PluginDescription>& found)
{
    juce::StringArray names;

    for (const auto* d : found)
        names.add (d->name);

    // Sorted because the order in which a module lists its types is not part of the check;
    // expected lists therefore have to be written in the same case-sensitive order.
    names.sort (false);
    return names;
}
} // namespace

// Two files in turn: each one's types, and whether the second needed a new worker.
TEST (KSOutOfProcessScanner, filesGiveTheirTypesInOneWorkerAndAFileThatCrashesItFailsAndGetsTheNextFileANewOne)
{
    struct Step
    {
        juce::String fixture;
        bool scanned;
        juce::StringArray types;
    };

    struct Case
    {
        Step first, second;
        // The locator is asked once for each worker start. In the crash case that is the first
        // worker, the second one that gets the same file again, and a third for the next file.
        int workerStarts;
    };

    const Case cases[] {
        // One worker serves every file of a scan; a file may hold two types.
        { { "KS Two Types", true, { "KS Fixture One", "KS Fixture Two" } }, { "Ostrel Test Sine", true, { "Ostrel Test Sine" } }, 1 },
        // A crash takes the worker with it; the file crashes a second worker too, and fails.
        { { "KS Crash", false, {} }, { "KS Two Types", true, { "KS Fixture One", "KS Fixture Two" } }, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.first.fixture);
        FixtureFolder folder;
        CountingLocator locator;
        KSOutOfProcessScanner scanner (locator.get());
        juce::VST3PluginFormat vst3;

        for (const auto& step : { c.first, c.second })
        {
            SCOPED_TRACE (step.fixture);
            const auto file = folder.add (step.fixture);
            const auto result = scanOne (scanner, vst3, file);
            EXPECT_EQ (result.scanned, step.scanned);
            EXPECT_EQ (namesOf (result.found), step.types);

            for (const auto* d : result.found)
            {
                EXPECT_EQ (d->fileOrIdentifier, file.getFullPathName());
                EXPECT_EQ (d->pluginFormatName, "VST3");
                EXPECT_TRUE (d->isInstrument);
            }

            // Both descriptions name the same file, so their unique ids have to differ for a host
            // to tell the two types apart.
            if (result.found.size() == 2)
            {
                EXPECT_NE (result.found[0]->uniqueId, result.found[1]->uniqueId);
            }
        }

        EXPECT_EQ (locator.calls.load(), c.workerStarts);
        scanner.scanFinished();
        EXPECT_TRUE (scanner.getStartError().isEmpty());
    }
}

TEST (KSOutOfProcessScanner, aSkippedHangIsGivenUpNotFailedAndTheScanGoesOnWithANewWorker)
{
    FixtureFolder folder;
    const auto hang = folder.add ("KS Hang");
    expectASkippedHangToBeGivenUpAndTheScanToGoOnWithANewWorker (hang, folder.add ("KS Two Types"));
}

TEST (KSOutOfProcessScanner, aCancelEndsTheWaitStartsNoFurtherWorkerUntilTheScanHasFinished)
{
    HangAndTwoTypes t;
    t.interruptTheHang ([&] { t.scanner.cancelScan(); });

    // The cancel outlasts the call that it interrupted. Until scanFinished() is called, a further
    // file returns almost at once with nothing found, but as scanned, so that a cancel does not
    // mark the remaining files as failed.
    const auto afterCancel = scanOne (t.scanner, t.vst3, t.twoTypes);
    EXPECT_TRUE (afterCancel.scanned);
    EXPECT_EQ (afterCancel.found.size(), 0);
    EXPECT_LT (afterCancel.seconds, 0.1);
    EXPECT_EQ (t.locator.calls.load(), 1) << "no worker starts after a cancel";

    t.scanner.scanFinished();
    // scanFinished() lifts the cancel: the next file starts a second worker and gives its two
    // types.
    EXPECT_EQ (scanOne (t.scanner, t.vst3, t.twoTypes).found.size(), 2);
    EXPECT_EQ (t.locator.calls.load(), 2);
}

TEST (KSOutOfProcessScanner, theEndOfOneScanNeverWaitsForAnotherScansFile)
{
    HangAndTwoTypes t;
    // The scan runs in the background and stays in the hanging file, so the scanner has a call in
    // progress while this thread ends its own scan.
    BackgroundScan scan (t.scanner, t.vst3, t.hang);
    letTheWorkerHang();

    const auto start = std::chrono::steady_clock::now();
    t.scanner.scanFinished();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (50));
    EXPECT_FALSE (scan.done.load()) << "the other scan keeps its worker";
    EXPECT_TRUE (t.scanner.getStartError().isEmpty());

    // Releases the background scan, which is still held by the hanging file, before the test's
    // objects are destroyed.
    t.scanner.skipCurrentFile();
    EXPECT_TRUE (scan.waitForEnd (2.0));
}

TEST (KSOutOfProcessScanner, aWorkerThatCannotStartMakesEveryFileReturnAtOnceWithTheStartError)
{
    FixtureFolder folder;
    const auto twoTypes = folder.add ("KS Two Types");
    // Written without execute permission, so the file is found but cannot be run; the next script
    // can be run but exits without ever connecting.
    const auto notExecutable = folder.folder.getChildFile ("Ostrel 4 (not executable)");
    notExecutable.replaceWithText ("#!/bin/sh\nexit 0\n");
    const auto endsAtOnce = folder.folder.getChildFile ("Ostrel 4 (ends at once)");
    endsAtOnce.replaceWithText ("#!/bin/sh\nexit 0\n");
    endsAtOnce.setExecutePermission (true);

    struct Case
    {
        juce::File executable;
        juce::String errorStart;
    };

    // The first three name no existing file (a missing path, a folder, an empty path) and lead to
    // the "could not find" text. The last two are found and fail at the start, so their message
    // names the path.
    const Case cases[] {
        { folder.folder.getChildFile ("missing/Ostrel 4"), "Could not find the Ostrel 4 standalone application used for plug-in scanning." },
        { folder.folder, "Could not find the Ostrel 4 standalone application" },
        { juce::File(), "Could not find the Ostrel 4 standalone application" },
        { notExecutable, "Could not start the plug-in scanner: " + notExecutable.getFullPathName() + ". Check" },
        { endsAtOnce, "Could not start the plug-in scanner: " + endsAtOnce.getFullPathName() + ". Check" },
    };

    juce::VST3PluginFormat vst3;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.executable.getFullPathName());
        CountingLocator locator (c.executable);
        KSOutOfProcessScanner scanner (locator.get());

        // A worker that cannot start says nothing about the plug-in, so the file counts as scanned
        // and the reason is kept in the start error.
        const auto first = scanOne (scanner, vst3, twoTypes);
        EXPECT_TRUE (first.scanned) << "not a failed file";
        EXPECT_EQ (first.found.size(), 0);
        EXPECT_TRUE (scanner.getStartError().startsWith (c.errorStart)) << scanner.getStartError();
        EXPECT_TRUE (scanner.getStartError().endsWith (", then try again."));

        // The scanner remembers the failed start: later files neither ask the locator again, whose
        // count stays at 1, nor wait for another attempt.
        for (int i = 0; i < 3; ++i)
        {
            const auto later = scanOne (scanner, vst3, twoTypes);
            EXPECT_TRUE (later.scanned);
            EXPECT_LT (later.seconds, 0.05) << "every further file returns at once";
        }

        EXPECT_EQ (locator.calls.load(), 1);
        scanner.scanFinished();
        EXPECT_TRUE (scanner.getStartError().isEmpty());
    }
}

TEST (KSOutOfProcessScanner, aFormatTheWorkerDoesNotKnowGivesNothingAndIsNotAFailure)
{
    FixtureFolder folder;
    const auto twoTypes = folder.add ("KS Two Types");
    CountingLocator locator;
    KSOutOfProcessScanner scanner (locator.get());
    UnknownFormat unknown;
    juce::VST3PluginFormat vst3;

    // An unknown format differs from a crash: the call ends with an empty list, the file is not
    // failed and the same worker takes the next one.
    const auto result = scanOne (scanner, unknown, twoTypes);
    EXPECT_TRUE (result.scanned);
    EXPECT_EQ (result.found.size(), 0);

    // The worker is still there for the next file.
    EXPECT_EQ (scanOne (scanner, vst3, twoTypes).found.size(), 2);
    EXPECT_EQ (locator.calls.load(), 1);
}

TEST (KSOutOfProcessScanner, theFilesOfAFolderScanEndAsFoundFailedOrEmpty)
{
    FixtureFolder folder;
    folder.add ("KS Two Types");
    folder.add ("Ostrel Test Sine");
    folder.add ("KS Not A Plugin");
    const auto crash = folder.add ("KS Crash");
    // A renamed bundle: JUCE looks for the module by the folder's own name and finds none.
    const auto renamed = folder.folder.getChildFile ("Renamed Two.vst3");
    ASSERT_TRUE (fixtureBundle ("KS Two Types").copyDirectoryTo (renamed));

    juce::KnownPluginList list;
    CountingLocator locator;
    // The list owns the scanner from here on and calls it for the files of the scan, in place of
    // examining them in this process.
    list.setCustomScanner (std::make_unique<KSOutOfProcessScanner> (locator.get()));
    juce::VST3PluginFormat vst3;

    {
        // The inner scope ends the scan before the results are read: the directory scanner's
        // destructor tells the list, and through it the custom scanner, that the scan has
        // finished.
        juce::PluginDirectoryScanner directoryScanner (list, vst3, juce::FileSearchPath (folder.folder.getFullPathName()), true, juce::File(), true);
        juce::String name;

        while (directoryScanner.scanNextFile (true, name))
        {
        }
    }

    juce::StringArray names;

    for (const auto& type : list.getTypes())
        names.add (type.name);

    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "KS Fixture One", "KS Fixture Two", "Ostrel Test Sine" }));
    // KnownPluginList blacklists a file when its custom scanner returns false. Only the crash does
    // that here; the file that is no plug-in and the renamed bundle merely give no types.
    EXPECT_EQ (list.getBlacklistedFiles(), juce::StringArray (crash.getFullPathName()));
}

TEST (KSOutOfProcessScanner, twoScansAtOnceGetEachFileItsOwnResult)
{
    // The plug-in manager's background scan and a browser scan share one scanner.
    FixtureFolder folder;
    // Both threads scan the same three fixtures from separate folders, the first from index 0 and
    // the second from index 3. With equal type counts on both sides, only the file path in a
    // description shows that a reply went to the wrong thread.
    const juce::File files[] { folder.add ("KS Two Types", "a"), folder.add ("Ostrel Test Sine", "a"), folder.add ("KS Not A Plugin", "a"), folder.add ("KS Two Types", "b"), folder.add ("Ostrel Test Sine", "b"), folder.add ("KS Not A Plugin", "b") };
    const int expected[] { 2, 1, 0, 2, 1, 0 };

    CountingLocator locator;
    KSOutOfProcessScanner scanner (locator.get());
    juce::VST3PluginFormat vst3;
    // Counted from both threads and checked after the joins: 2 threads with 4 rounds of 3 files
    // make 24 results.
    std::atomic<int> wrong { 0 };
    std::atomic<int> checked { 0 };

    const auto scanRounds = [&] (int firstFile)
    {
        for (int round = 0; round < 4; ++round)
        {
            for (int i = firstFile; i < firstFile + 3; ++i)
            {
                const auto result = scanOne (scanner, vst3, files[i]);
                bool right = result.scanned && result.found.size() == expected[i];

                for (const auto* d : result.found)
                    right = right && d->fileOrIdentifier == files[i].getFullPathName();

                if (! right)
                    ++wrong;

                ++checked;
            }
        }
    };

    std::thread background (scanRounds, 0);
    std::thread browser (scanRounds, 3);
    background.join();
    browser.join();

    EXPECT_EQ (checked.load(), 24);
    EXPECT_EQ (wrong.load(), 0);
    EXPECT_EQ (locator.calls.load(), 1);
}

TEST (KSOutOfProcessScanner, aWorkerThatNeverConnectsHoldsUpNoCallAndASkipCancelOrWakeEndsItsStart)
{
    FixtureFolder folder;
    const auto twoTypes = folder.add ("KS Two Types");
    // exec replaces the shell by sleep, so ending the one process leaves no child of the script
    // behind.
    const auto silent = scriptWorker (folder, "Ostrel 4 (never connects)", "exec sleep 60");
    const auto processesBefore = childProcessCount();
    juce::VST3PluginFormat vst3;

    const std::pair<const char*, std::function<void (KSOutOfProcessScanner&)>> requests[] {
        { "skip", [] (KSOutOfProcessScanner& s) { s.skipCurrentFile(); } },
        { "cancel", [] (KSOutOfProcessScanner& s) { s.cancelScan(); } },
        { "wake", [] (KSOutOfProcessScanner& s) { s.wakeWaitingCaller(); } },
    };

    // Bounds that only a wait for the worker's start breaks (it lasts a pipe timeout or more).
    const auto bound = std::chrono::seconds (2);

    for (const auto& [name, request] : requests)
    {
        SCOPED_TRACE (name);
        CountingLocator locator (silent);
        KSOutOfProcessScanner scanner (locator.get());
        BackgroundScan scan (scanner, vst3, twoTypes);

        // Waits until the locator was asked and a new child exists, then a little longer, so that
        // the request arrives while the scan is inside the worker's start and not before it.
        ASSERT_TRUE (modeltest::pumpMessagesUntil ([&]
                                                   { return locator.calls.load() == 1 && childProcessCount() > processesBefore; },
                                                   5000));
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        ASSERT_FALSE (scan.done.load()) << "the start waits for the worker";

        // getStartError() is called while another thread is still starting the worker; it has to
        // answer without waiting for that start to end.
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE (scanner.getStartError().isEmpty());
        EXPECT_LT (std::chrono::steady_clock::now() - start, bound);

        start = std::chrono::steady_clock::now();
        request (scanner);
        EXPECT_LT (std::chrono::steady_clock::now() - start, bound);
        ASSERT_TRUE (scan.waitForEnd (2.0)) << "the request ends the start";
        EXPECT_TRUE (scan.result.scanned) << "a file given up is not a failed file";
        EXPECT_EQ (scan.result.found.size(), 0);
        EXPECT_TRUE (scanner.getStartError().isEmpty());
        EXPECT_EQ (childProcessCount(), processesBefore) << "the worker was killed and reaped";
    }
}

TEST (KSOutOfProcessScanner, noWorkerIsLeftRunningOrAZombieAfterAHangAStoppedWorkerACrashOrTheEndOfAScan)
{
    FixtureFolder folder;
    const auto hang = folder.add ("KS Hang");
    const auto crash = folder.add ("KS Crash");
    const auto twoTypes = folder.add ("KS Two Types");
    const auto processesBefore = childProcessCount();
    juce::VST3PluginFormat vst3;

    enum class Worker
    {
        hangs,
        isStopped
    };

    // The worker sits in the hanging plug-in (or is stopped there) until the file is skipped.
    for (const auto worker : { Worker::hangs, Worker::isStopped })
    {
        SCOPED_TRACE (worker == Worker::hangs ? "hangs" : "stopped");
        CountingLocator locator;
        KSOutOfProcessScanner scanner (locator.get());
        BackgroundScan scan (scanner, vst3, hang);
        letTheWorkerHang();
        ASSERT_EQ (childProcessCount(), processesBefore + 1);

        // A stopped process handles neither messages nor an ordinary terminate signal until it is
        // continued. SIGKILL still ends it, so this case shows that the scanner does not depend on
        // the worker's cooperation.
        if (worker == Worker::isStopped)
            for (const auto id : childProcessIds())
                ::kill (id, SIGSTOP);

        scanner.skipCurrentFile();
        ASSERT_TRUE (scan.waitForEnd (2.0));
        EXPECT_EQ (childProcessCount(), processesBefore);
    }

    {
        CountingLocator locator;
        KSOutOfProcessScanner scanner (locator.get());
        EXPECT_FALSE (scanOne (scanner, vst3, crash).scanned);
        // Two starts, as the file was tried once more after the first crash; neither worker may
        // remain as a child of this process.
        EXPECT_EQ (locator.calls.load(), 2);
        EXPECT_EQ (childProcessCount(), processesBefore) << "no zombie of a crashed worker";

        EXPECT_EQ (scanOne (scanner, vst3, twoTypes).found.size(), 2);
        // The worker stays alive between files so that the next one can use it; scanFinished() is
        // what ends it.
        EXPECT_EQ (childProcessCount(), processesBefore + 1);
        scanner.scanFinished();
        EXPECT_EQ (childProcessCount(), processesBefore) << "the worker of a finished scan ended";
    }
}

TEST (KSOutOfProcessScanner, aFileWhoseWorkerDiesIsExaminedOnceMoreInANewWorker)
{
    // The stand-in answers its first file and dies when the next one comes, as a worker does
    // when an earlier plug-in's own thread crashes it.
    FixtureFolder folder;
    CountingLocator locator (standInWorker (folder, "die-after-first"));
    KSOutOfProcessScanner scanner (locator.get());
    juce::VST3PluginFormat vst3;

    // A is answered by the first worker. B ends that worker and is answered by a second one as its
    // first file, and C does the same to the second, which gives 3 starts. The test creates none
    // of these files; only their paths are used.
    for (const auto* name : { "A", "B", "C" })
    {
        SCOPED_TRACE (name);
        const auto file = folder.folder.getChildFile (juce::String (name) + ".vst3");
        const auto result = scanOne (scanner, vst3, file);
        EXPECT_TRUE (result.scanned) << "not failed";
        ASSERT_EQ (result.found.size(), 1);
        EXPECT_EQ (result.found[0]->name, "Stand-in " + juce::String (name));
    }

    EXPECT_EQ (locator.calls.load(), 3);
}

TEST (KSOutOfProcessScanner, eachFileGetsOnlyTheReplyAndTheDescriptionsThatAreItsOwn)
{
    struct Case
    {
        const char* mode;
        bool listsItsOwn; // else nothing
    };

    const Case cases[] {
        { "twice", true },    // a late second reply is not the next file's answer
        { "mixed", true },    // "/etc/passwd" beside the file's own plug-in is dropped
        { "foreign", false }, // a reply of only "/etc/passwd" lists nothing, and ends the wait
    };

    FixtureFolder folder;
    juce::VST3PluginFormat vst3;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        CountingLocator locator (standInWorker (folder, c.mode));
        KSOutOfProcessScanner scanner (locator.get());

        // A reply kept by mistake would surface at the next file, so several are scanned in a row
        // with the same scanner.
        for (const auto* name : { "A", "B", "C", "D" })
        {
            SCOPED_TRACE (name);
            const auto file = folder.folder.getChildFile (juce::String (name) + ".vst3");
            const auto result = scanOne (scanner, vst3, file);
            EXPECT_TRUE (result.scanned);
            EXPECT_LT (result.seconds, 2.0);
            ASSERT_EQ (result.found.size(), c.listsItsOwn ? 1 : 0);

            if (c.listsItsOwn)
            {
                EXPECT_EQ (result.found[0]->name, "Stand-in " + juce::String (name));
                EXPECT_EQ (result.found[0]->fileOrIdentifier, file.getFullPathName());
            }
        }

        // Unusable replies do not count as a lost worker: in each mode the one that answered A
        // also served D.
        EXPECT_EQ (locator.calls.load(), 1);
    }
}

//==============================================================================
namespace
{
/** JUCE's coordinator and nothing else: sends bytes made by hand to the real worker and keeps
    the bytes it answers.
*/
class RawCoordinator : public juce::ChildProcessCoordinator
{
public:
    bool start()
    {
        // A timeout of 0 selects JUCE's default, and no stream flags means that the worker's
        // output is not captured.
        return launchWorkerProcess (workerExecutable(), KSPluginScanProtocol::workerCommandLineId, 0, 0);
    }

    // Sends one request and takes the oldest reply out of the queue, or returns nullopt when
    // sending fails or the time is up. Requests go one at a time: replies are matched by order
    // alone, so one that comes after its timeout would be taken as the answer to the next request.
    std::optional<juce::MemoryBlock> exchange (const juce::MemoryBlock& request, double seconds = 20.0)
    {
        if (! sendMessageToWorker (request))
            return std::nullopt;

        std::unique_lock lock (mutex);

        // The predicate is tested before waiting, so a reply that arrived between the send and the
        // lock is not missed.
        if (! ready.wait_for (lock, std::chrono::duration<double> (seconds), [this]
                              { return ! replies.empty(); }))
            return std::nullopt;

        auto reply = replies.front();
        replies.erase (replies.begin());
        return reply;
    }

    // Runs on the connection's own thread, hence the lock; the message is copied because it is
    // only lent for the call.
    void handleMessageFromWorker (const juce::MemoryBlock& message) override
    {
        const std::scoped_lock sl (mutex);
        replies.push_back (message);
        ready.notify_all();
    }

    void handleConnectionLost() override {}

private:
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<juce::MemoryBlock> replies;
};

/** The workers of this build that this process started and that still run (not zombies). */
int runningWorkers()
{
    int count = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        // The stat line reads "id (name) state parent ...", and the name may itself hold blanks or
        // brackets, so reading starts after the last closing bracket.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false);
        char state = 0;
        int parent = 0;

        // Directories of /proc that belong to no process, and processes that have ended meanwhile,
        // yield fewer than two values and are passed over.
        if (std::sscanf (stat.toRawUTF8(), " %c %d", &state, &parent) != 2 || state == 'Z' || parent != static_cast<int> (::getpid()))
            continue;

        // The exe link names the program that runs, which separates the workers from other
        // children.
        if (entry.getFile().getChildFile ("exe").getLinkedTarget() == workerExecutable())
            ++count;
    }

    return count;
}

juce::String textOf (const juce::MemoryBlock& block)
{
    // Replies have no closing zero byte, so the length has to be passed.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), static_cast<int> (block.getSize()));
}
} // namespace

TEST (KSPluginScanProtocol, requestsAreTheFormatAndTheFileEachEndedByAZeroByte)
{
    const auto request = KSPluginScanProtocol::makeRequest ("VST3", juce::CharPointer_UTF8 ("/p/Gr\xc3\xbcn.vst3"));
    // The terminator of the literal stands for the second zero byte, so sizeof gives the full
    // length: 4 + 1 + 13 + 1 = 19.
    const char expected[] = "VST3\0/p/Gr\xc3\xbcn.vst3";
    ASSERT_EQ (request.getSize(), sizeof (expected));
    EXPECT_EQ (std::memcmp (request.getData(), expected, sizeof (expected)), 0);

    struct Case
    {
        std::string bytes;
        const char* format;
        const char* file;
    };

    // The lengths are explicit because the zero bytes inside would end a plain literal early;
    // "VST3\0/a.vst3\0" is 4 + 1 + 7 + 1 = 13. A part that is missing or not UTF-8 reads as empty
    // without affecting the other part.
    const Case cases[] {
        { std::string ("VST3\0/a.vst3\0", 13), "VST3", "/a.vst3" },
        { std::string ("VST3\0/a.vst3", 12), "VST3", "/a.vst3" }, // no closing zero: up to the end
        { std::string ("VST3\0", 5), "VST3", "" },                // no file
        { std::string ("VST3", 4), "VST3", "" },
        { std::string ("\0/a.vst3\0", 9), "", "/a.vst3" },       // no format
        { std::string ("VST3\0/a\xff.vst3\0", 14), "VST3", "" }, // not UTF-8
        { std::string ("V\xc3\0/a\0", 6), "", "/a" },            // cut UTF-8 sequence
        { std::string ("VST3\0/a\0extra\0", 14), "VST3", "/a" }, // what follows is ignored
        { std::string(), "", "" },
    };

    for (const auto& c : cases)
    {
        const auto read = KSPluginScanProtocol::readRequest (juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (read.formatName, juce::String (c.format)) << c.bytes;
        EXPECT_EQ (read.fileOrIdentifier, juce::String (c.file)) << c.bytes;
    }
}

TEST (KSPluginScanProtocol, messagesHoldEveryByteOfStringsWithOverlongSequences)
{
    // A juce::String made from such bytes keeps them, but getNumBytesAsUTF8() counts the
    // characters they decode to (C0 99 is one character of one byte).
    const auto overlong = juce::String::fromUTF8 ("\xc0\x99", 2);
    ASSERT_EQ (std::string (overlong.toRawUTF8()), "\xc0\x99");

    for (const auto& [format, file] : { std::pair { overlong, juce::String ("/a.vst3") },
                                        std::pair { juce::String ("VST3"), "/p/" + overlong + "x.vst3" },
                                        std::pair { overlong + overlong, overlong } })
    {
        const auto request = KSPluginScanProtocol::makeRequest (format, file);
        // In the first case the raw bytes are 2 + 7 + 2 = 11. Counting by decoded characters would
        // give 10 and cut off the closing zero.
        EXPECT_EQ (request.getSize(), std::strlen (format.toRawUTF8()) + std::strlen (file.toRawUTF8()) + 2);
        const auto read = KSPluginScanProtocol::readRequest (request);
        EXPECT_EQ (std::string (read.formatName.toRawUTF8()), std::string (format.toRawUTF8()));
        EXPECT_EQ (std::string (read.fileOrIdentifier.toRawUTF8()), std::string (file.toRawUTF8()));
    }

    juce::OwnedArray<juce::PluginDescription> descriptions;

    for (const auto* name : { "A", "B" })
    {
        auto* description = descriptions.add (new juce::PluginDescription());
        description->name = name + overlong;
        description->pluginFormatName = "VST3";
        description->fileOrIdentifier = "/p/" + overlong + name + ".vst3";
    }

    const auto text = KSPluginScanProtocol::makeReplyText (descriptions);
    const auto reply = KSPluginScanProtocol::makeReply (descriptions);
    EXPECT_EQ (reply.getSize(), std::strlen (text.toRawUTF8()));
    const auto root = KSPluginScanProtocol::parseReply (reply);
    // A reply cut short by the same miscount would lack the end of its closing tag, so that it
    // parses at all is part of the check.
    ASSERT_NE (root, nullptr);
    juce::OwnedArray<juce::PluginDescription> read;
    KSPluginScanProtocol::appendDescriptions (*root, read);
    EXPECT_EQ (read.size(), 2);
}

TEST (KSPluginScanProtocol, theWorkerAnswersEachRequestWithThePluginsElementAsJuceWritesIt)
{
    FixtureFolder folder;
    const auto twoTypes = folder.add ("KS Two Types");

    // What the worker must list: the same file examined in this process.
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> inProcess;
    vst3.findAllTypesForFile (inProcess, twoTypes.getFullPathName());
    ASSERT_EQ (inProcess.size(), 2);

    RawCoordinator coordinator;
    ASSERT_TRUE (coordinator.start());

    const auto reply = coordinator.exchange (KSPluginScanProtocol::makeRequest ("VST3", twoTypes.getFullPathName()));
    ASSERT_TRUE (reply.has_value());
    const auto text = textOf (*reply);

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PLUGINS>\r\n")) << text;
    EXPECT_NE (static_cast<const char*> (reply->getData())[reply->getSize() - 1], 0) << "no closing zero byte";

    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->toString(), text) << "the text is what XmlElement::toString() writes";
    ASSERT_EQ (root->getNumChildElements(), 2);

    for (int i = 0; i < 2; ++i)
    {
        auto* child = root->getChildElement (i);
        EXPECT_EQ (child->getTagName(), "PLUGIN");

        auto expected = inProcess[i]->createXml();

        // The description's info time is when it was made; everything else is the file's.
        child->removeAttribute ("infoUpdateTime");
        expected->removeAttribute ("infoUpdateTime");
        EXPECT_TRUE (child->isEquivalentTo (expected.get(), false)) << child->toString() << "\n"
                                                                    << expected->toString();
    }

    // A format the worker does not have, and requests made of damaged bytes: an empty
    // "PLUGINS" element each, in request order, and the worker keeps serving.
    const auto empty = juce::XmlElement ("PLUGINS").toString();

    // Each of these still gets its one reply; without it, a caller could not tell a damaged
    // request from a worker that hangs.
    for (const auto& bytes : { std::string ("NoSuchFormat\0/x.vst3\0", 21), std::string ("VST3", 4), std::string ("\xff\xfe\0\0", 4) })
    {
        const auto answer = coordinator.exchange (juce::MemoryBlock (bytes.data(), bytes.size()));
        ASSERT_TRUE (answer.has_value());
        EXPECT_EQ (textOf (*answer), empty);
    }

    const auto again = coordinator.exchange (KSPluginScanProtocol::makeRequest ("VST3", twoTypes.getFullPathName()));
    ASSERT_TRUE (again.has_value());
    EXPECT_EQ (juce::parseXML (textOf (*again))->getNumChildElements(), 2);
}

TEST (KSPluginScanProtocol, repliesThatAreNotDescriptionsAreDroppedElementByElement)
{
    // The name of the root element is not checked, so ANY is accepted. Of its three children only
    // PLUGIN becomes a description; PLUGINX shows that the tag has to match in full.
    const auto* text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ANY><PLUGIN name=\"A\" format=\"VST3\" file=\"/a.vst3\"/>"
                       "<PLUGINX/><OTHER/></ANY>";
    const auto reply = KSPluginScanProtocol::parseReply (juce::MemoryBlock (text, std::strlen (text)));
    ASSERT_NE (reply, nullptr);

    juce::OwnedArray<juce::PluginDescription> found;
    KSPluginScanProtocol::appendDescriptions (*reply, found);
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "A");

    // Text that does not parse gives a null pointer, which differs from a parsed reply that lists
    // nothing.
    for (const auto* notXml : { "not xml", "<F><?a?>x</F>", "" })
        EXPECT_EQ (KSPluginScanProtocol::parseReply (juce::MemoryBlock (notXml, std::strlen (notXml))), nullptr) << notXml;
}

//==============================================================================
TEST (KSStandaloneApplication, answersTheWorkerCommandLineAndOtherwiseOnlyPrintsAUsageNote)
{
    // Two workers of the one executable side by side: nothing stops a second instance.
    FixtureFolder folder;
    const auto twoTypes = folder.add ("KS Two Types");
    RawCoordinator first, second;
    ASSERT_TRUE (first.start());
    ASSERT_TRUE (second.start());

    for (auto* coordinator : { &first, &second })
    {
        const auto reply = coordinator->exchange (KSPluginScanProtocol::makeRequest ("VST3", twoTypes.getFullPathName()));
        ASSERT_TRUE (reply.has_value());
        EXPECT_EQ (juce::parseXML (textOf (*reply))->getNumChildElements(), 2);
    }

    // A worker ends when its coordinator disconnects.
    EXPECT_EQ (runningWorkers(), 2);
    first.killWorkerProcess();
    second.killWorkerProcess();
    // The processes end a little after the calls, so the count is polled for up to 5 seconds.
    EXPECT_TRUE (modeltest::pumpMessagesUntil ([]
                                               { return runningWorkers() == 0; },
                                               5000));

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String output;
    };

    const Case cases[] {
        // Window mode; this test has no display, so the application says so and ends.
        { {}, 1, "Ostrel 4 4.1.0: " },
        { { "--something-else" }, 1, "Ostrel 4 4.1.0: " },
        // A worker command line whose coordinator is not there ends the process at once.
        { { "--ostrelpluginscanner:pnobodylistens" }, 1, "" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray arguments (workerExecutable().getFullPathName());
        arguments.addArray (c.arguments);
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (arguments, juce::ChildProcess::wantStdOut));
        // Reading goes on until the process closes its output, so it comes before the wait: a
        // process blocked on a full pipe would never finish.
        const auto output = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (20000)) << arguments.joinIntoString (" ");
        EXPECT_EQ (static_cast<int> (process.getExitCode()), c.exitCode) << arguments.joinIntoString (" ");
        EXPECT_TRUE (output.startsWith (c.output)) << output;
        // Line ends at the very end are trimmed first, so a line break that is left means a second
        // line.
        EXPECT_EQ (output.containsChar ('\n') ? output.trimEnd().indexOfChar ('\n') : -1, -1) << "one line: " << output;
    }
}

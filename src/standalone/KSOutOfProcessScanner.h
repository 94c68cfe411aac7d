#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

//==============================================================================
/**
    The parent side of one connection to a worker process: finds and starts the worker
    application ("Ostrel 4" with the worker command line), sends requests and collects the
    replies and the connection's loss for the thread that waits.

    JUCE 7.0.5's launchWorkerProcess() reports success as soon as the process is forked, also
    when the executable cannot run or exits at once. The constructor therefore checks the
    connection itself (an empty message, which the worker ignores, can only be written once the
    worker has opened its end) and records the start error when it never comes up.

    Threads: created and destroyed by the scanning thread; replies and losses arrive on the
    connection's thread (or, for a loss found by JUCE's ping, the message thread).
*/
class KSPluginScannerCoordinator : private juce::ChildProcessCoordinator
{
public:
    /** Starts the given executable as the worker; startError tells when it could not. */
    explicit KSPluginScannerCoordinator (const juce::File& workerExecutable);
    ~KSPluginScannerCoordinator() override;

    /** Empty, or why no worker runs: "Could not find the ..." or "Could not start ...". */
    const juce::String& getStartError() const noexcept { return startError; }

    struct Response
    {
        enum class State
        {
            timeout,        ///< the deadline passed, or the waiter was woken, without an event
            gotResult,      ///< a reply arrived (reply is empty when its text was not XML)
            connectionLost, ///< the worker disconnected
            skipped         ///< the user asked to give up the current file
        };

        State state = State::timeout;
        std::unique_ptr<juce::XmlElement> reply;
    };

    /** Sends one request; false when there is no connection or sending fails. */
    bool sendRequest (const juce::String& formatName, const juce::String& fileOrIdentifier);

    /** Waits for the next event until the deadline (at most 30 seconds from now). */
    Response getResponse (std::chrono::steady_clock::time_point deadline);

    /** Gives up the current file: the waiting thread gets skipped. Any thread. */
    void requestSkip();

    /** Wakes the waiting thread without an event (it gets timeout and checks its stop
        conditions again). Any thread.
    */
    void wakeWaiter();

    /** The text of the start errors. */
    static juce::String notFoundError();
    static juce::String cannotStartError (const juce::File& executable);

private:
    void handleMessageFromWorker (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;

    std::mutex responseLock;
    std::condition_variable responseReady;
    std::unique_ptr<juce::XmlElement> reply;
    bool connectionLost = false;
    bool gotResult = false;
    bool skipRequested = false;
    bool wakeRequested = false;
    juce::String startError;

    JUCE_DECLARE_NON_COPYABLE (KSPluginScannerCoordinator)
};

//==============================================================================
/**
    The known-plug-in list's custom scanner: every file JUCE's directory scanner hands it is
    examined in a worker process, so a plug-in that crashes or hangs can only take the worker
    down. One worker serves the files of a scan one after the other until the scan ends, a
    file crashes it, or a file is skipped.

    Callers: the plug-in manager's background scan (its own thread) and the plug-in browser's
    folder scan (a pool job) may run at once. Replies carry no file name, so one exchange runs
    at a time: a scanner-wide lock is held from sending a request until its outcome is taken,
    and a second caller waits for its turn.

    The wait for a reply is bounded only by the caller's own limits: the browser skips or
    cancels, a pool job is asked to exit, and a caller that runs inside a WaitLimit (the
    background scan) gives a file up as failed after its limit and ends the wait at once when
    its stop flag is set.

    Lock order: exchangeLock, then scannerLock, then the coordinator's response lock. The
    message thread (skipCurrentFile, cancelScan, getStartError) takes only the last two, and
    briefly: it never waits on a scan.
*/
class KSOutOfProcessScanner : public juce::KnownPluginList::CustomScanner
{
public:
    /** Finds the worker executable (or gives an empty file when there is none). */
    using WorkerLocator = std::function<juce::File()>;

    /** With no locator, the platform's search (KSWorkerExecutableSearch) is used. */
    explicit KSOutOfProcessScanner (WorkerLocator locator = {});
    ~KSOutOfProcessScanner() override;

    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;

    /** A directory scan ended: clears the cancel request and ends the worker connection,
        unless another caller is in the middle of a file (it keeps the worker). Never waits.
    */
    void scanFinished() override;

    /** Gives up the file being examined, without counting it as failed. */
    void skipCurrentFile();

    /** Gives up the file being examined and makes every later file return at once, until
        scanFinished().
    */
    void cancelScan();

    /** The current worker's start error, or empty when there is no worker connection. Read it
        before the directory scanner goes: scanFinished() ends the connection.
    */
    juce::String getStartError();

    /** Wakes a caller that waits for a reply, so that it checks its stop flag at once. */
    void wakeWaitingCaller();

    /** Limits for the files that the current thread scans while it lives: a file gets at most
        `limit` to answer and is then given up and counted as failed; while `stop` is set the
        wait ends at once and every file returns without being scanned or counted.
    */
    class WaitLimit
    {
    public:
        WaitLimit (std::chrono::milliseconds limit, const std::atomic<bool>& stop);
        ~WaitLimit();

        const std::chrono::milliseconds limit;
        const std::atomic<bool>& stop;

    private:
        WaitLimit* const previous;
        JUCE_DECLARE_NON_COPYABLE (WaitLimit)
    };

private:
    void dropCoordinator();

    const WorkerLocator locateWorker;
    std::mutex exchangeLock;
    std::mutex scannerLock;
    std::unique_ptr<KSPluginScannerCoordinator> coordinator;
    std::atomic<bool> cancelRequested { false };

    JUCE_DECLARE_NON_COPYABLE (KSOutOfProcessScanner)
};

//==============================================================================
/**
    The worker side: runs inside "Ostrel 4" started with the worker command line and answers
    each request with the descriptions of the plug-ins in the file. Requests are scanned on the
    message thread (plug-ins are created there), except for formats that need it free while a
    plug-in is created, which are tried at once on the connection's thread. One file at a time;
    replies leave in request order. When the connection ends the application quits.
*/
class KSPluginScannerWorker : public juce::ChildProcessWorker,
                              private juce::AsyncUpdater
{
public:
    /** onConnectionLost defaults to quitting the application. */
    explicit KSPluginScannerWorker (std::function<void()> onConnectionLost = {});
    ~KSPluginScannerWorker() override;

    /** True when the command line is this program's worker command line and the connection
        to the coordinator is made.
    */
    bool initialiseFromCommandLine (const juce::String& commandLine);

    /** Whether the command line asks for the worker (whether or not it can connect). */
    static bool isWorkerCommandLine (const juce::String& commandLine);

    void handleMessageFromCoordinator (const juce::MemoryBlock& message) override;
    void handleConnectionLost() override;

private:
    void handleAsyncUpdate() override;
    juce::OwnedArray<juce::PluginDescription> doScan (const juce::MemoryBlock& message);
    void sendResults (const juce::OwnedArray<juce::PluginDescription>& descriptions);

    std::mutex requestLock;
    std::deque<juce::MemoryBlock> pendingRequests;
    juce::AudioPluginFormatManager formatManager;
    const std::function<void()> connectionLostAction;

    JUCE_DECLARE_NON_COPYABLE (KSPluginScannerWorker)
};

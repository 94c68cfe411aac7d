#pragma once

#include "standalone/KSWorkerProcess.h"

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
    The parent side of one connection to a worker process: starts the worker application
    ("Ostrel 4" with the worker command line), sends requests and collects the replies and
    the connection's loss for the thread that waits.

    It speaks the wire format of JUCE 7's ChildProcessCoordinator (the worker is a
    juce::ChildProcessWorker) but keeps the process and the connection itself, because JUCE's
    coordinator can neither end a start that waits for a worker which never connects (three
    pipe timeouts of 8 s) nor kill or reap a worker it gives up on.

    - start() returns once the worker has connected, or could not start (getStartError()), or
      abortStart() was called from another thread. A worker that ends before it connects
      fails the start at once.
    - A watchdog thread pings the worker every second (the worker quits after 9 s without a
      message), notices at once when the worker process ends, and ends a start on abortStart().
    - The destructor asks the worker to quit, gives it a short grace period, then kills it and
      reaps it: no worker outlives its coordinator, and none stays a zombie.

    Threads: start(), sendRequest(), getResponse() and the destructor belong to the scanning
    thread; abortStart(), requestSkip() and wakeWaiter() may be called from any thread; replies
    and losses arrive on the connection's and the watchdog's threads.
*/
class KSPluginScannerCoordinator
{
public:
    KSPluginScannerCoordinator();
    ~KSPluginScannerCoordinator();

    /** Starts the given executable as the worker and waits until it has connected; the start
        error tells when it could not (empty when it connected, or when the start was
        aborted).
    */
    void start (const juce::File& workerExecutable);

    /** Ends a start in progress at once, or makes a later start end at once. Any thread. */
    void abortStart();

    /** Whether abortStart() was called. */
    bool wasStartAborted() const noexcept { return startAborted.load(); }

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

    /** Sends one request; false when there is no connection or sending fails. Replies that
        arrived before it are dropped: they cannot answer it.
    */
    bool sendRequest (const juce::String& formatName, const juce::String& fileOrIdentifier);

    /** Whether the description names a file that was asked of this worker before the current
        request (a reply that names only such files is a late reply to an earlier request).
    */
    bool wasAskedBefore (const juce::PluginDescription& description) const;

    /** Waits for the next event until the deadline (at most 30 seconds from now). Replies
        come one by one, in the order they arrived.
    */
    Response getResponse (std::chrono::steady_clock::time_point deadline);

    /** Gives up the current file: the waiting thread gets skipped. Any thread. */
    void requestSkip();

    /** Wakes the waiting thread without an event (it gets timeout and checks its stop
        conditions again). Any thread.
    */
    void wakeWaiter();

    /** How long an ended worker gets to quit before it is killed. */
    static constexpr std::chrono::milliseconds quitGracePeriod { 500 };

    /** The text of the start errors. */
    static juce::String notFoundError();
    static juce::String cannotStartError (const juce::File& executable);

private:
    class Connection;
    class Watchdog;

    void handleMessageFromWorker (const juce::MemoryBlock& message);
    void handleConnectionLost();
    bool isWorkerRunning();
    void endWorkerProcess();

    std::unique_ptr<Connection> connection;
    std::unique_ptr<Watchdog> watchdog;
    std::mutex processLock;
    KSWorkerProcess process;
    bool processStarted = false;
    std::atomic<bool> connected { false };
    std::atomic<bool> startAborted { false };

    mutable std::mutex responseLock;
    std::condition_variable responseReady;
    std::deque<std::unique_ptr<juce::XmlElement>> replies;
    juce::String currentRequest;
    juce::StringArray earlierRequests;
    bool connectionLost = false;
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
    folder scan (a pool job) may run at once. Replies carry no request number, so one exchange
    runs at a time: a scanner-wide lock is held from sending a request until its outcome is
    taken, and a second caller waits for its turn (checking its stop conditions meanwhile).

    A reply is matched to its request: descriptions of another file are dropped, and a reply
    that names only files asked before in the same worker is a late reply to one of them and
    is not taken as the answer. A worker that dies while a file is examined may have been
    brought down by an earlier plug-in's own thread: the file is examined once more in a new
    worker, and only a second death records it as failed.

    The wait for a reply is bounded only by the caller's own limits: the browser skips or
    cancels, a pool job is asked to exit, and a caller that runs inside a WaitLimit (the
    background scan) gives a file up as failed after its limit and ends the wait at once when
    its stop flag is set.

    A worker is started outside scannerLock and installed under it once it has connected, so
    the message thread never waits for a start; a skip, a cancel or a wake ends a start in
    progress (the file is given up, not failed).

    Lock order: exchangeLock, then scannerLock, then the coordinator's response lock. The
    message thread (skipCurrentFile, cancelScan, getStartError, wakeWaitingCaller) takes only
    the last two, and briefly: it never waits on a scan or a worker.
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
    enum class Outcome
    {
        answered,  ///< the worker's reply was taken (true)
        givenUp,   ///< skipped, stopped, or no worker could start (true, not failed)
        failed,    ///< the file took longer than the caller's limit (false)
        workerLost ///< the worker died or could not be reached
    };

    Outcome examine (const juce::String& formatName, const juce::String& fileOrIdentifier, juce::OwnedArray<juce::PluginDescription>& result, const std::function<bool()>& mustStop, const WaitLimit* limits);
    KSPluginScannerCoordinator* startCoordinator();
    void dropCoordinator();

    const WorkerLocator locateWorker;
    std::mutex exchangeLock;
    std::mutex scannerLock;
    std::unique_ptr<KSPluginScannerCoordinator> coordinator;
    KSPluginScannerCoordinator* starting = nullptr;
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

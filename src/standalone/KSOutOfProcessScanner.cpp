#include "standalone/KSOutOfProcessScanner.h"

#include "standalone/KSPluginScanProtocol.h"
#include "standalone/KSWorkerExecutableSearch.h"

#include <thread>

#if ! JUCE_WINDOWS
    #include <unistd.h>
#endif

namespace
{
using Clock = std::chrono::steady_clock;

/** How long one wait lasts at most before the caller checks its stop conditions again. */
constexpr std::chrono::seconds waitSlice { 30 };

thread_local KSOutOfProcessScanner::WaitLimit* currentWaitLimit = nullptr;

bool currentPoolJobShouldExit()
{
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

bool canBeExecuted (const juce::File& file)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (file);
    return true;
#else
    return ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
#endif
}

// JUCE 7's ChildProcessCoordinator wire format, which the worker (a juce::ChildProcessWorker)
// speaks: a header number on every message, and three special messages of 8 bytes.
constexpr juce::uint32 connectionHeader = 0x712baf04;
const juce::MemoryBlock startMessage ("__ipc_st", 8);
const juce::MemoryBlock killMessage ("__ipc_k_", 8);
const juce::MemoryBlock pingMessage ("__ipc_p_", 8);

/** How long a pipe read or write may wait; the worker pings every second, so a worker that
    is silent this long is stopped or gone. Also the longest wait for a worker to connect.
*/
constexpr int pipeTimeoutMs = 8000;
} // namespace

//==============================================================================
class KSPluginScannerCoordinator::Connection : public juce::InterprocessConnection
{
public:
    explicit Connection (KSPluginScannerCoordinator& c)
        : juce::InterprocessConnection (false, connectionHeader)
        , owner (c)
    {
    }

    ~Connection() override { disconnect (4000, Notify::no); }

private:
    void connectionMade() override {}
    void connectionLost() override { owner.handleConnectionLost(); }

    void messageReceived (const juce::MemoryBlock& message) override
    {
        if (message != pingMessage)
            owner.handleMessageFromWorker (message);
    }

    KSPluginScannerCoordinator& owner;
};

class KSPluginScannerCoordinator::Watchdog : public juce::Thread
{
public:
    explicit Watchdog (KSPluginScannerCoordinator& c)
        : juce::Thread ("plug-in scan watchdog")
        , owner (c)
    {
    }

    ~Watchdog() override { stopThread (4000); }

private:
    void run() override
    {
        auto nextPing = juce::Time::getMillisecondCounter();

        while (! threadShouldExit())
        {
            // Disconnecting ends a start that waits for the worker to open its end.
            if (owner.startAborted || ! owner.isWorkerRunning())
            {
                // A reply written just before the worker ended is still read and kept.
                if (owner.connected && ! owner.startAborted)
                    wait (100);

                owner.connection->disconnect (4000, juce::InterprocessConnection::Notify::no);
                owner.handleConnectionLost();
                return;
            }

            if (owner.connected && juce::Time::getMillisecondCounter() >= nextPing)
            {
                if (! owner.connection->sendMessage (pingMessage))
                {
                    owner.connection->disconnect (4000, juce::InterprocessConnection::Notify::no);
                    owner.handleConnectionLost();
                    return;
                }

                nextPing = juce::Time::getMillisecondCounter() + 1000;
            }

            wait (20);
        }
    }

    KSPluginScannerCoordinator& owner;
};

KSPluginScannerCoordinator::KSPluginScannerCoordinator() = default;

void KSPluginScannerCoordinator::start (const juce::File& workerExecutable)
{
    if (workerExecutable.getFullPathName().isEmpty() || ! workerExecutable.existsAsFile())
    {
        startError = notFoundError();
        return;
    }

    if (startAborted)
        return;

    const auto pipeName = "p" + juce::String::toHexString (juce::Random().nextInt64());
    connection = std::make_unique<Connection> (*this);

    {
        const std::scoped_lock sl (processLock);
        processStarted = canBeExecuted (workerExecutable) && connection->createPipe (pipeName, pipeTimeoutMs, true) && process.start (juce::StringArray { workerExecutable.getFullPathName(), "--" + juce::String (KSPluginScanProtocol::workerCommandLineId) + ":" + pipeName });
    }

    if (! processStarted)
    {
        connection->disconnect (4000, juce::InterprocessConnection::Notify::no);
        startError = cannotStartError (workerExecutable);
        return;
    }

    watchdog = std::make_unique<Watchdog> (*this);
    watchdog->startThread();

    // The start message can only be written once the worker has opened its end of the
    // connection; the watchdog ends the wait when the worker ends first or the start is
    // aborted.
    connected = connection->sendMessage (startMessage);

    if (! connected && ! startAborted)
        startError = cannotStartError (workerExecutable);
}

void KSPluginScannerCoordinator::abortStart()
{
    startAborted = true;
}

KSPluginScannerCoordinator::~KSPluginScannerCoordinator()
{
    watchdog.reset();

    if (connection != nullptr)
    {
        bool lost = false;
        {
            const std::scoped_lock sl (responseLock);
            lost = connectionLost;
        }

        if (connected && ! lost)
            connection->sendMessage (killMessage);

        connection->disconnect (4000, juce::InterprocessConnection::Notify::no);
    }

    endWorkerProcess();
}

bool KSPluginScannerCoordinator::isWorkerRunning()
{
    // KSWorkerProcess::isRunning() reaps a worker that has ended.
    const std::scoped_lock sl (processLock);
    return processStarted && process.isRunning();
}

void KSPluginScannerCoordinator::endWorkerProcess()
{
    // A worker asked to quit gets a moment for it; one that hangs in a plug-in, is stopped
    // or ignores the request is killed. Either way it is reaped before this returns.
    const auto giveUpAt = std::chrono::steady_clock::now() + quitGracePeriod;

    while (isWorkerRunning() && std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    if (! isWorkerRunning())
        return;

    {
        const std::scoped_lock sl (processLock);
        process.kill();
    }

    const auto reapBy = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    while (isWorkerRunning() && std::chrono::steady_clock::now() < reapBy)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
}

juce::String KSPluginScannerCoordinator::notFoundError()
{
    return "Could not find the " + juce::String (KSPluginScanProtocol::workerApplicationName) + " standalone application used for plug-in scanning. Install it in its standard location, then try again.";
}

juce::String KSPluginScannerCoordinator::cannotStartError (const juce::File& executable)
{
    return "Could not start the plug-in scanner: " + executable.getFullPathName() + ". Check that the application can run, then try again.";
}

bool KSPluginScannerCoordinator::sendRequest (const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    if (startError.isNotEmpty() || ! connected)
        return false;

    {
        const std::scoped_lock sl (responseLock);
        replies.clear();

        if (currentRequest.isNotEmpty())
            earlierRequests.addIfNotAlreadyThere (currentRequest);

        currentRequest = fileOrIdentifier;
    }

    return connection->sendMessage (KSPluginScanProtocol::makeRequest (formatName, fileOrIdentifier));
}

bool KSPluginScannerCoordinator::wasAskedBefore (const juce::PluginDescription& description) const
{
    const std::scoped_lock sl (responseLock);
    return std::any_of (earlierRequests.begin(), earlierRequests.end(), [&] (const juce::String& file)
                        { return KSPluginScanProtocol::namesFile (description, file); });
}

KSPluginScannerCoordinator::Response KSPluginScannerCoordinator::getResponse (Clock::time_point deadline)
{
    deadline = std::min (deadline, Clock::now() + waitSlice);

    std::unique_lock lock (responseLock);
    responseReady.wait_until (lock, deadline, [this]
                              { return ! replies.empty() || connectionLost || skipRequested || wakeRequested; });

    Response response;

    if (skipRequested)
    {
        skipRequested = false;
        response.state = Response::State::skipped;
    }
    else if (! replies.empty())
    {
        // A reply that came before the worker died still answers.
        response.state = Response::State::gotResult;
        response.reply = std::move (replies.front());
        replies.pop_front();
    }
    else if (connectionLost)
    {
        response.state = Response::State::connectionLost;
    }

    wakeRequested = false;
    return response;
}

void KSPluginScannerCoordinator::requestSkip()
{
    const std::scoped_lock sl (responseLock);
    skipRequested = true;
    responseReady.notify_all();
}

void KSPluginScannerCoordinator::wakeWaiter()
{
    const std::scoped_lock sl (responseLock);
    wakeRequested = true;
    responseReady.notify_all();
}

void KSPluginScannerCoordinator::handleMessageFromWorker (const juce::MemoryBlock& message)
{
    auto parsed = KSPluginScanProtocol::parseReply (message);

    const std::scoped_lock sl (responseLock);
    replies.push_back (std::move (parsed));
    responseReady.notify_all();
}

void KSPluginScannerCoordinator::handleConnectionLost()
{
    const std::scoped_lock sl (responseLock);
    connectionLost = true;
    responseReady.notify_all();
}

//==============================================================================
KSOutOfProcessScanner::WaitLimit::WaitLimit (std::chrono::milliseconds limitToUse, const std::atomic<bool>& stopFlag)
    : limit (limitToUse)
    , stop (stopFlag)
    , previous (currentWaitLimit)
{
    currentWaitLimit = this;
}

KSOutOfProcessScanner::WaitLimit::~WaitLimit()
{
    currentWaitLimit = previous;
}

KSOutOfProcessScanner::KSOutOfProcessScanner (WorkerLocator locator)
    : locateWorker (locator ? std::move (locator)
                            : WorkerLocator ([]
                                             { return KSWorkerExecutableSearch::find (KSWorkerExecutableSearch::currentPlaces()); }))
{
}

KSOutOfProcessScanner::~KSOutOfProcessScanner()
{
    const std::scoped_lock sl (exchangeLock);
    dropCoordinator();
}

void KSOutOfProcessScanner::dropCoordinator()
{
    // Taken out under the lock, destroyed outside it: ending the worker may block for a
    // moment, and the message thread's skip and cancel must not wait for that.
    std::unique_ptr<KSPluginScannerCoordinator> gone;
    {
        const std::scoped_lock sl (scannerLock);
        gone = std::move (coordinator);
    }
}

bool KSOutOfProcessScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                                juce::OwnedArray<juce::PluginDescription>& result,
                                                const juce::String& fileOrIdentifier)
{
    const auto formatName = format.getName();
    const auto* limits = currentWaitLimit;

    const std::function<bool()> mustStop = [this, limits]
    {
        return currentPoolJobShouldExit() || cancelRequested.load() || (limits != nullptr && limits->stop.load());
    };

    if (mustStop())
        return true;

    // One exchange at a time: the reply is matched to the request mostly by order. The turn
    // is polled for (not a timed lock, which ThreadSanitizer cannot follow), so that a stop
    // ends the wait behind another scan's file.
    std::unique_lock exchange (exchangeLock, std::defer_lock);

    while (! exchange.try_lock())
    {
        if (mustStop())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // A worker may die of a plug-in examined before (its own thread crashing after the
    // reply): the file gets a second worker before it counts as failed.
    for (int attempt = 0;; ++attempt)
    {
        if (mustStop())
            return true;

        switch (examine (formatName, fileOrIdentifier, result, mustStop, limits))
        {
            case Outcome::answered:
            case Outcome::givenUp:
                return true;

            case Outcome::failed:
                return false;

            case Outcome::workerLost:
                if (attempt > 0)
                    return false;

                break;
        }
    }
}

KSPluginScannerCoordinator* KSOutOfProcessScanner::startCoordinator()
{
    {
        const std::scoped_lock sl (scannerLock);

        if (coordinator != nullptr)
            return coordinator.get();
    }

    // Started outside scannerLock (a worker that never connects takes a pipe timeout), and
    // reachable through `starting` meanwhile, so that a skip, cancel or wake ends the start.
    auto fresh = std::make_unique<KSPluginScannerCoordinator>();
    {
        const std::scoped_lock sl (scannerLock);
        starting = fresh.get();
    }

    fresh->start (locateWorker());

    const std::scoped_lock sl (scannerLock);
    starting = nullptr;

    // An aborted one is ended after the lock is released (fresh was made before it).
    if (fresh->wasStartAborted())
        return nullptr;

    coordinator = std::move (fresh);
    return coordinator.get();
}

KSOutOfProcessScanner::Outcome KSOutOfProcessScanner::examine (const juce::String& formatName, const juce::String& fileOrIdentifier, juce::OwnedArray<juce::PluginDescription>& result, const std::function<bool()>& mustStop, const WaitLimit* limits)
{
    auto* current = startCoordinator();

    // An aborted start: the file is given up. A start error stays with the coordinator until
    // scanFinished(): every later file of the scan returns at once, and the caller can show
    // why.
    if (current == nullptr || current->getStartError().isNotEmpty())
        return Outcome::givenUp;

    if (! current->sendRequest (formatName, fileOrIdentifier))
    {
        dropCoordinator();
        return Outcome::workerLost;
    }

    const auto started = Clock::now();

    for (;;)
    {
        if (mustStop())
        {
            dropCoordinator();
            return Outcome::givenUp;
        }

        auto deadline = Clock::now() + waitSlice;

        if (limits != nullptr)
        {
            const auto givenUpAt = started + limits->limit;

            if (Clock::now() >= givenUpAt)
            {
                dropCoordinator();
                return Outcome::failed;
            }

            deadline = std::min (deadline, givenUpAt);
        }

        auto response = current->getResponse (deadline);

        switch (response.state)
        {
            case KSPluginScannerCoordinator::Response::State::timeout:
                break;

            case KSPluginScannerCoordinator::Response::State::gotResult:
            {
                juce::OwnedArray<juce::PluginDescription> listed;

                if (response.reply != nullptr)
                    KSPluginScanProtocol::appendDescriptions (*response.reply, listed);

                const auto matches = [&fileOrIdentifier] (const juce::PluginDescription& d)
                {
                    return KSPluginScanProtocol::namesFile (d, fileOrIdentifier);
                };

                const auto anyMatch = std::any_of (listed.begin(), listed.end(), [&] (auto* d)
                                                   { return matches (*d); });
                const auto allEarlier = ! listed.isEmpty() && std::all_of (listed.begin(), listed.end(), [&] (auto* d)
                                                                           { return current->wasAskedBefore (*d); });

                // A late second reply to an earlier file of this worker: not this file's.
                if (! anyMatch && allEarlier)
                    break;

                while (! listed.isEmpty())
                {
                    std::unique_ptr<juce::PluginDescription> d (listed.removeAndReturn (0));

                    if (matches (*d))
                        result.add (d.release());
                }

                return Outcome::answered;
            }

            case KSPluginScannerCoordinator::Response::State::connectionLost:
                dropCoordinator();
                return Outcome::workerLost;

            case KSPluginScannerCoordinator::Response::State::skipped:
                dropCoordinator();
                return Outcome::givenUp;
        }
    }
}

void KSOutOfProcessScanner::scanFinished()
{
    cancelRequested = false;

    // Never waits: while another scan's file is being examined, that scan keeps the worker
    // (and ends it when it finishes).
    const std::unique_lock exchange (exchangeLock, std::try_to_lock);

    if (exchange.owns_lock())
        dropCoordinator();
}

void KSOutOfProcessScanner::skipCurrentFile()
{
    const std::scoped_lock sl (scannerLock);

    if (starting != nullptr)
        starting->abortStart();

    if (coordinator != nullptr)
        coordinator->requestSkip();
}

void KSOutOfProcessScanner::cancelScan()
{
    cancelRequested = true;
    skipCurrentFile();
}

juce::String KSOutOfProcessScanner::getStartError()
{
    const std::scoped_lock sl (scannerLock);
    return coordinator != nullptr ? coordinator->getStartError() : juce::String();
}

void KSOutOfProcessScanner::wakeWaitingCaller()
{
    const std::scoped_lock sl (scannerLock);

    if (starting != nullptr)
        starting->abortStart();

    if (coordinator != nullptr)
        coordinator->wakeWaiter();
}

//==============================================================================
KSPluginScannerWorker::KSPluginScannerWorker (std::function<void()> onConnectionLost)
    : connectionLostAction (onConnectionLost ? std::move (onConnectionLost)
                                             : std::function<void()> ([]
                                                                      { juce::JUCEApplicationBase::quit(); }))
{
    formatManager.addDefaultFormats();
}

KSPluginScannerWorker::~KSPluginScannerWorker()
{
    cancelPendingUpdate();
}

bool KSPluginScannerWorker::isWorkerCommandLine (const juce::String& commandLine)
{
    return commandLine.trim().startsWith ("--" + juce::String (KSPluginScanProtocol::workerCommandLineId) + ":");
}

bool KSPluginScannerWorker::initialiseFromCommandLine (const juce::String& commandLine)
{
    return juce::ChildProcessWorker::initialiseFromCommandLine (commandLine, KSPluginScanProtocol::workerCommandLineId, 0);
}

void KSPluginScannerWorker::handleMessageFromCoordinator (const juce::MemoryBlock& message)
{
    if (message.isEmpty())
        return;

    const std::scoped_lock sl (requestLock);
    auto found = doScan (message);

    if (! found.isEmpty())
    {
        sendResults (found);
        return;
    }

    pendingRequests.push_back (message);
    triggerAsyncUpdate();
}

void KSPluginScannerWorker::handleAsyncUpdate()
{
    for (;;)
    {
        const std::scoped_lock sl (requestLock);

        if (pendingRequests.empty())
            return;

        sendResults (doScan (pendingRequests.front()));
        pendingRequests.pop_front();
    }
}

juce::OwnedArray<juce::PluginDescription> KSPluginScannerWorker::doScan (const juce::MemoryBlock& message)
{
    const auto request = KSPluginScanProtocol::readRequest (message);

    juce::OwnedArray<juce::PluginDescription> found;
    juce::PluginDescription description;
    description.fileOrIdentifier = request.fileOrIdentifier;

    juce::AudioPluginFormat* format = nullptr;

    for (auto* candidate : formatManager.getFormats())
    {
        if (candidate->getName() == request.formatName)
        {
            format = candidate;
            break;
        }
    }

    if (format == nullptr || request.formatName.isEmpty())
        return found;

    if (juce::MessageManager::getInstance()->isThisTheMessageThread() || format->requiresUnblockedMessageThreadDuringCreation (description))
        format->findAllTypesForFile (found, request.fileOrIdentifier);

    return found;
}

void KSPluginScannerWorker::sendResults (const juce::OwnedArray<juce::PluginDescription>& descriptions)
{
    sendMessageToCoordinator (KSPluginScanProtocol::makeReply (descriptions));
}

void KSPluginScannerWorker::handleConnectionLost()
{
    connectionLostAction();
}

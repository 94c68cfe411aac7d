#include "standalone/KSOutOfProcessScanner.h"

#include "standalone/KSPluginScanProtocol.h"
#include "standalone/KSWorkerExecutableSearch.h"

#include <unistd.h>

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
} // namespace

//==============================================================================
KSPluginScannerCoordinator::KSPluginScannerCoordinator (const juce::File& workerExecutable)
{
    if (workerExecutable.getFullPathName().isEmpty() || ! workerExecutable.existsAsFile())
    {
        startError = notFoundError();
        return;
    }

    // launchWorkerProcess() succeeds once the process is forked. The empty message (the
    // worker ignores it) can only be written after the worker has opened its end of the
    // connection: a worker that cannot run or ends at once never does.
    if (! canBeExecuted (workerExecutable) || ! launchWorkerProcess (workerExecutable, KSPluginScanProtocol::workerCommandLineId, 0, 0) || ! sendMessageToWorker (juce::MemoryBlock()))
    {
        killWorkerProcess();
        startError = cannotStartError (workerExecutable);
    }
}

KSPluginScannerCoordinator::~KSPluginScannerCoordinator()
{
    killWorkerProcess();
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
    if (startError.isNotEmpty())
        return false;

    return sendMessageToWorker (KSPluginScanProtocol::makeRequest (formatName, fileOrIdentifier));
}

KSPluginScannerCoordinator::Response KSPluginScannerCoordinator::getResponse (Clock::time_point deadline)
{
    deadline = std::min (deadline, Clock::now() + waitSlice);

    std::unique_lock lock (responseLock);
    responseReady.wait_until (lock, deadline, [this]
                              { return gotResult || connectionLost || skipRequested || wakeRequested; });

    Response response;

    if (skipRequested)
    {
        skipRequested = false;
        response.state = Response::State::skipped;
    }
    else if (connectionLost)
    {
        connectionLost = false;
        response.state = Response::State::connectionLost;
    }
    else if (gotResult)
    {
        gotResult = false;
        response.state = Response::State::gotResult;
        response.reply = std::move (reply);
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
    reply = std::move (parsed);
    gotResult = true;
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

    const auto mustStop = [this, limits]
    {
        return currentPoolJobShouldExit() || cancelRequested.load() || (limits != nullptr && limits->stop.load());
    };

    if (mustStop())
        return true;

    // One exchange at a time: the reply is matched to the request only by order.
    const std::scoped_lock exchange (exchangeLock);

    if (mustStop())
        return true;

    KSPluginScannerCoordinator* current = nullptr;
    {
        const std::scoped_lock sl (scannerLock);

        if (coordinator == nullptr)
            coordinator = std::make_unique<KSPluginScannerCoordinator> (locateWorker());

        current = coordinator.get();
    }

    // The coordinator stays with its error until scanFinished(): every later file of the
    // scan returns at once, and the caller can show why.
    if (current->getStartError().isNotEmpty())
        return true;

    if (! current->sendRequest (formatName, fileOrIdentifier))
    {
        dropCoordinator();
        return false;
    }

    const auto started = Clock::now();

    for (;;)
    {
        if (mustStop())
        {
            dropCoordinator();
            return true;
        }

        auto deadline = Clock::now() + waitSlice;

        if (limits != nullptr)
        {
            const auto givenUpAt = started + limits->limit;

            if (Clock::now() >= givenUpAt)
            {
                dropCoordinator();
                return false;
            }

            deadline = std::min (deadline, givenUpAt);
        }

        auto response = current->getResponse (deadline);

        switch (response.state)
        {
            case KSPluginScannerCoordinator::Response::State::timeout:
                break;

            case KSPluginScannerCoordinator::Response::State::gotResult:
                if (response.reply != nullptr)
                    KSPluginScanProtocol::appendDescriptions (*response.reply, result);

                return true;

            case KSPluginScannerCoordinator::Response::State::connectionLost:
                dropCoordinator();
                return false;

            case KSPluginScannerCoordinator::Response::State::skipped:
                dropCoordinator();
                return true;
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

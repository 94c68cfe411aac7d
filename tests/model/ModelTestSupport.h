#pragma once

#include "audio/KSMessageThreadQueue.h"
#include "support/TestFolders.h"
#include <juce_events/juce_events.h>

#include <functional>

namespace modeltest
{
/** A fresh, empty folder below the system's temporary folder, deleted with its content at
    the end of the scope.
*/
class ScopedTemporaryFolder
{
public:
    ScopedTemporaryFolder()
        : folder (ostreltest::uniqueTemporaryPath ("ostrel-model-test"))
    {
        folder.createDirectory();
    }

    ~ScopedTemporaryFolder() { folder.deleteRecursively(); }

    const juce::File& get() const noexcept { return folder; }

private:
    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScopedTemporaryFolder)
};

/** Runs the message loop of the test thread (the message thread) until condition holds or
    timeOutMs have passed. Returns the final value of condition.
*/
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int timeOutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeOutMs;

    while (! condition() && juce::Time::getMillisecondCounter() < end)
    {
        KSMessageThreadQueue::getInstance().deliverPending();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return condition();
}

/** Runs the message loop until a remix generation's last slot is active (lastSlotActive), then
    for as long again as the whole delivery takes, so that the deliveries still scheduled for
    earlier slots fire too. Each slot's delivery is a timer of its own and hands over every
    earlier slot still waiting, so on a loaded machine the last slot's timer can fire before
    an earlier slot's; a timer still pending when the test process ends is reported as a leak.
*/
inline bool pumpUntilRemixesDelivered (const std::function<bool()>& lastSlotActive, int timeOutMs = 3000)
{
    if (! pumpMessagesUntil (lastSlotActive, timeOutMs))
        return false;

    // 24 slots, 15 ms apart (KSPerformanceManager::makeRemixes), and a margin.
    const auto end = juce::Time::getMillisecondCounter() + 24 * 15 + 200;

    while (juce::Time::getMillisecondCounter() < end)
    {
        KSMessageThreadQueue::getInstance().deliverPending();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** Runs the messages already posted to the message thread. */
inline void pumpPendingMessages()
{
    KSMessageThreadQueue::getInstance().deliverPending();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    KSMessageThreadQueue::getInstance().deliverPending();
}

/** The root below which the whole test process keeps its storage (see
    StorageTestEnvironment.cpp).
*/
juce::File storageRootOfThisProcess();
} // namespace modeltest

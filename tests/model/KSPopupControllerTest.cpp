/*
 * Follows popup messages from the thread that raises them to the host that shows them. On the
 * message thread addPopupMessage() reaches the host before it returns; from another thread the
 * message waits in the process-wide KSMessageThreadQueue and enters the controller's list only
 * when the message thread delivers it. TakingHost empties that list into its own record at each
 * announcement, so an empty list beside a filled record shows a delivery. Further tests cover a
 * missing host, a controller destroyed before delivery and a full ring.
 */
#include "ModelTestSupport.h"
#include "model/KSPopupController.h"
#include "audio/KSMessageThreadQueue.h"
#include "generation/neondrive/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
/** A popup host that takes every message as it is announced, like the editor's. */
class TakingHost final : public KSPopupController::Listener
{
public:
    explicit TakingHost (KSPopupController& c)
        : controller (c)
    {
    }

    // Empties the whole list at each call, so it does not matter whether one announcement stands
    // for one message or for several.
    void messageAdded() override
    {
        // One entry per call, not per message, so its size also tells how many announcements came.
        onMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());

        while (! controller.messages.empty())
        {
            // Moved out before pop_front(), which destroys the element that front() refers to.
            taken.push_back (std::move (controller.messages.front()));
            controller.messages.pop_front();
        }
    }

    KSPopupController& controller;
    std::vector<KSPopupController::Message> taken;
    std::vector<bool> onMessageThread;
};

// Joins the producer before returning, so the arguments it captured by reference outlive it, and
// two calls in a row post in a known order. The caller runs no message loop while it waits, so
// nothing is delivered during the call.
void addFromAnotherThread (KSPopupController& controller, KSPopupType type, const juce::String& text, std::function<void (int)> callback = {})
{
    std::thread producer ([&]
                          { controller.addPopupMessage (type, text, callback); });
    producer.join();
}
} // namespace

TEST (KSPopupController, aMessageAddedOnTheMessageThreadIsTakenByTheHostBeforeTheCallReturns)
{
    KSPopupController controller;
    TakingHost host (controller);
    controller.listeners.add (&host);

    int answer = -1;
    controller.addPopupMessage (KSPopupType::presetLoadFailed, "My Preset", [&answer] (int result)
                                { answer = result; });

    // No message loop has run since the call, so a message found here was delivered directly.
    ASSERT_EQ (host.taken.size(), 1u);
    EXPECT_TRUE (controller.messages.empty());
    EXPECT_EQ (host.taken[0].type, KSPopupType::presetLoadFailed);
    EXPECT_EQ (host.taken[0].text, "My Preset");

    host.taken[0].resultCallback (1);
    EXPECT_EQ (answer, 1);

    controller.listeners.remove (&host);
}

TEST (KSPopupController, messagesRaisedWhileNoHostListensWaitInTheQueueOldestFirst)
{
    KSPopupController controller;

    controller.addPopupMessage (KSPopupType::packImportFailed, {}, {});
    controller.addPopupMessage (KSPopupType::presetDeleteQuestion, "Old Preset", {});

    // With no listener nothing takes the messages out, so both stay and index 0 is the older one.
    ASSERT_EQ (controller.messages.size(), 2u);
    EXPECT_EQ (controller.messages[0].type, KSPopupType::packImportFailed);
    EXPECT_TRUE (controller.messages[0].text.isEmpty());
    // An empty std::function compares equal to nullptr. A host has to test for that, because
    // calling an empty one throws.
    EXPECT_EQ (controller.messages[0].resultCallback, nullptr);
    EXPECT_EQ (controller.messages[1].type, KSPopupType::presetDeleteQuestion);
    EXPECT_EQ (controller.messages[1].text, "Old Preset");
}

TEST (KSPopupController, aMessageFromAnotherThreadArrivesOnlyWhenTheMessageThreadRunsThePost)
{
    KSPopupController controller;
    TakingHost host (controller);
    controller.listeners.add (&host);

    int answer = -1;
    addFromAnotherThread (controller, KSPopupType::pluginsLoadFailed, "Synth A", [&answer] (int result)
                          { answer = result; });
    addFromAnotherThread (controller, KSPopupType::newerVersionState, {});

    // The producers have finished, yet neither place holds a message: the list is left to the
    // message thread.
    EXPECT_TRUE (host.taken.empty());
    EXPECT_TRUE (controller.messages.empty());

    ASSERT_TRUE (modeltest::pumpMessagesUntil ([&host]
                                               { return host.taken.size() == 2; }));
    EXPECT_EQ (host.taken[0].type, KSPopupType::pluginsLoadFailed);
    EXPECT_EQ (host.taken[0].text, "Synth A");
    EXPECT_EQ (host.taken[1].type, KSPopupType::newerVersionState);
    // Two entries for two messages: each had an announcement of its own, on the message thread.
    EXPECT_EQ (host.onMessageThread, (std::vector<bool> { true, true }));

    host.taken[0].resultCallback (1);
    EXPECT_EQ (answer, 1);

    controller.listeners.remove (&host);
}

TEST (KSPopupController, aPostedMessageStillPendingWhenTheControllerIsDestroyedIsDropped)
{
    auto controller = std::make_unique<KSPopupController>();
    TakingHost host (*controller);
    controller->listeners.add (&host);

    addFromAnotherThread (*controller, KSPopupType::packExportFailed, "Pack");
    // The post now outlives its controller, and the host's reference no longer names a live
    // object, so the pump below must not lead to messageAdded().
    controller.reset();

    modeltest::pumpPendingMessages();
    EXPECT_TRUE (host.taken.empty());
    EXPECT_TRUE (host.onMessageThread.empty());
}

TEST (KSPopupController, aMessageQueuedOnAnAudioThreadAllocatesNothingThereAndArrivesThroughTheNotificationRing)
{
    KSPopupController controller;
    TakingHost host (controller);
    controller.listeners.add (&host);

    // Made before the audio thread runs, as the real-time producers' texts are.
    const juce::String presetName ("Factory/Deep Bass");
    // No real count is negative, so the check below also fails if the thread never stored a
    // result.
    int allocations = -1;

    std::thread audio ([&]
                       {
                           // Starts on the audio thread after the text exists, and is read before
                           // the scope ends, so it covers the two calls alone.
                           EngineTestSupport::ScopedAllocationCount count;
                           controller.addPopupMessage (KSPopupType::presetLoadFailed, presetName, {});
                           controller.addPopupMessage (KSPopupType::newerVersionState, {}, {});
                           allocations = count.count(); });
    audio.join();

    EXPECT_EQ (allocations, 0);
    EXPECT_TRUE (host.taken.empty());
    EXPECT_TRUE (KSMessageThreadQueue::getInstance().hasPending());

    KSMessageThreadQueue::getInstance().deliverPending();

    ASSERT_EQ (host.taken.size(), 2u);
    EXPECT_EQ (host.taken[0].type, KSPopupType::presetLoadFailed);
    EXPECT_EQ (host.taken[0].text, presetName);
    EXPECT_EQ (host.taken[1].type, KSPopupType::newerVersionState);

    controller.listeners.remove (&host);
}

TEST (KSPopupController, aMessageFromAnotherThreadIsKeptWhenAStalledMessageThreadHasFilledTheRingWithNotifications)
{
    KSPopupController controller;
    TakingHost host (controller);
    controller.listeners.add (&host);

    auto& queue = KSMessageThreadQueue::getInstance();
    // The queue is shared by the process, so whatever is still pending goes first and the ring
    // starts empty.
    queue.deliverPending();

    addFromAnotherThread (controller, KSPopupType::newerVersionState, {});

    // The notifications of a long stall, until the ring takes no more of them.
    std::thread notifications ([&queue]
    {
        // post() returns false once there is no room, which ends the loop. The message thread is
        // blocked in join() meanwhile and takes nothing out.
        while (queue.post ([] {}))
        {
        }
    });
    notifications.join();

    // The ring is full at this point, so this message must be kept although a plain notification
    // would be turned away. It must also arrive after the one posted before the stall.
    addFromAnotherThread (controller, KSPopupType::presetLoadFailed, "Kept");

    // One pass is not taken to be enough: the loop ends only when nothing is pending.
    while (queue.hasPending())
        queue.deliverPending();

    ASSERT_EQ (host.taken.size(), 2u);
    EXPECT_EQ (host.taken[0].type, KSPopupType::newerVersionState);
    EXPECT_EQ (host.taken[1].text, "Kept");
    controller.listeners.remove (&host);
}

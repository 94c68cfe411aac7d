/*
 * Exercises KSListenerList and the KSMessageThreadQueue that carries its calls between threads. A
 * call on the message thread reaches the listeners before it returns; a call from another thread
 * is stored with copies of its arguments and delivered later on the message thread. The tests run
 * on the message thread, so what another thread posts stays stored until they pump messages or
 * call deliverPending themselves. The queue is one shared instance, which is why the tests that
 * count jobs empty it first.
 */
#include "model/sequencer/KSListenerList.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    struct Observer
    {
        virtual ~Observer() = default;
        virtual void valueChanged (int, const juce::String&) {}
        virtual void pinged() {}
    };

    // Shared by several observers, so the entries show the order across them. onMessageThread is
    // filled by valueChanged but not by pinged.
    struct Log
    {
        std::vector<std::string> entries;
        std::vector<bool> onMessageThread;
    };

    struct RecordingObserver : Observer
    {
        RecordingObserver (Log& l, std::string n) : log (l), name (std::move (n)) {}

        void valueChanged (int value, const juce::String& text) override
        {
            log.entries.push_back (name + ":" + std::to_string (value) + ":" + text.toStdString());
            log.onMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread());

            // onCall runs after the entry is written, so an observer that removes itself or
            // destroys the list in it still appears in the log.
            if (onCall)
                onCall();
        }

        void pinged() override
        {
            log.entries.push_back (name);

            if (onCall)
                onCall();
        }

        Log& log;
        std::string name;
        std::function<void()> onCall;
    };

    // Runs the message loop for 50 ms, enough for stored calls to be delivered. It must be called
    // on the message thread.
    void pumpMessages()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    // The join means that f has finished when this returns, so its captures by reference stay
    // valid and the calls it posts are already stored.
    void callFromAnotherThread (std::function<void()> f)
    {
        std::thread other (std::move (f));
        other.join();
    }
}

TEST (KSListenerList, deliversInRegistrationOrderOnTheMessageThread)
{
    Log log;
    RecordingObserver a (log, "a"), b (log, "b"), c (log, "c");
    KSListenerList<Observer> list;
    list.add (&a);
    list.add (&b);
    list.add (&c);
    list.add (&b);          // already there
    list.add (nullptr);     // ignored

    list.call (&Observer::valueChanged, 7, juce::String ("x"));

    // No messages were pumped, so the delivery happened inside call. The second add of b neither
    // moved it nor made it hear the call twice.
    EXPECT_EQ (log.entries, (std::vector<std::string> { "a:7:x", "b:7:x", "c:7:x" }));
    EXPECT_EQ (list.size(), 3);
}

TEST (KSListenerList, aCallFromAnotherThreadIsPostedWithCopiesOfItsArguments)
{
    Log log;
    RecordingObserver a (log, "a"), b (log, "b");
    KSListenerList<Observer> list;
    list.add (&a);
    list.add (&b);

    callFromAnotherThread ([&]
    {
        juce::String text ("first");
        int value = 1;
        list.call (&Observer::valueChanged, value, text);

        // The member changes again before the first notification is delivered.
        text = "second";
        value = 2;
        list.call (&Observer::valueChanged, value, text);
    });

    // The posting thread has ended, yet nothing is delivered until the message loop runs.
    EXPECT_TRUE (log.entries.empty());

    pumpMessages();

    EXPECT_EQ (log.entries, (std::vector<std::string> { "a:1:first", "b:1:first", "a:2:second", "b:2:second" }));
    EXPECT_EQ (log.onMessageThread, (std::vector<bool> (4, true)));
}

TEST (KSListenerList, aPostedCallGoesToTheListenersRegisteredWhenItArrives)
{
    Log log;
    RecordingObserver a (log, "a"), b (log, "b");
    KSListenerList<Observer> list;
    list.add (&a);

    callFromAnotherThread ([&] { list.call (&Observer::pinged); });

    // Both changes come between the post and its delivery, so the stored call cannot rely on a
    // list of receivers taken when it was posted.
    list.add (&b);
    list.remove (&a);
    pumpMessages();

    EXPECT_EQ (log.entries, (std::vector<std::string> { "b" }));
}

TEST (KSListenerList, aPostedCallThatArrivesAfterTheListIsDestroyedDoesNothing)
{
    Log log;
    RecordingObserver a (log, "a");

    {
        auto list = std::make_unique<KSListenerList<Observer>>();
        list->add (&a);
        // The call is still stored when list goes out of scope, so its later delivery has to
        // notice that the list is gone.
        callFromAnotherThread ([&] { list->call (&Observer::valueChanged, 3, juce::String ("late")); });
    }

    pumpMessages();

    EXPECT_TRUE (log.entries.empty());
}

TEST (KSListenerList, removingListenersDuringADeliveryIsSafe)
{
    Log log;
    RecordingObserver a (log, "a"), b (log, "b"), c (log, "c"), d (log, "d");
    KSListenerList<Observer> list;

    for (auto* o : { &a, &b, &c, &d })
        list.add (o);

    // a removes itself and the not yet called c: b and d still come, c does not.
    a.onCall = [&] { list.remove (&a); list.remove (&c); };
    // After a's callback the list is b, d. A delivery that simply moved on to index 1 would skip
    // b, so removals must adjust its position.
    list.call (&Observer::pinged);
    EXPECT_EQ (log.entries, (std::vector<std::string> { "a", "b", "d" }));

    // b removes itself while it is called: d behind it still comes.
    log.entries.clear();
    a.onCall = nullptr;
    b.onCall = [&] { list.remove (&b); };
    list.call (&Observer::pinged);
    EXPECT_EQ (log.entries, (std::vector<std::string> { "b", "d" }));

    // Clearing the list in a delivery stops it.
    log.entries.clear();
    // a now stands behind d, so its absence from the log shows that clear() ended the delivery.
    list.add (&a);
    d.onCall = [&] { list.clear(); };
    list.call (&Observer::pinged);
    EXPECT_EQ (log.entries, (std::vector<std::string> { "d" }));
    EXPECT_TRUE (list.isEmpty());
}

TEST (KSListenerList, aListenerAddedDuringADeliveryIsCalledFromTheNextOne)
{
    Log log;
    RecordingObserver a (log, "a"), b (log, "b");
    KSListenerList<Observer> list;
    list.add (&a);

    // Runs in the second delivery too, where adding b again changes nothing.
    a.onCall = [&] { list.add (&b); };
    list.call (&Observer::pinged);
    EXPECT_EQ (log.entries, (std::vector<std::string> { "a" }));

    list.call (&Observer::pinged);
    EXPECT_EQ (log.entries, (std::vector<std::string> { "a", "a", "b" }));
}

TEST (KSListenerList, aNestedDeliveryAndARemovalInsideItKeepBothDeliveriesConsistent)
{
    Log log;
    RecordingObserver a (log, "a"), b (log, "b"), c (log, "c");
    KSListenerList<Observer> list;
    list.add (&a);
    list.add (&b);
    list.add (&c);

    bool nested = false;
    // The outer call logs a, whose callback starts the inner call: it logs a and b, and b removes
    // c. Back in the outer call, b is logged once more and c is gone. Without the nested flag, a
    // would start deliveries without end.
    a.onCall = [&]
    {
        if (nested)
            return;

        nested = true;
        b.onCall = [&] { list.remove (&c); };
        list.call (&Observer::pinged);   // a, b (removes c)
    };

    list.call (&Observer::pinged);

    EXPECT_EQ (log.entries, (std::vector<std::string> { "a", "a", "b", "b" }));
}

TEST (KSListenerList, aListenerThatDestroysTheListStopsTheDeliverySafely)
{
    Log log;
    RecordingObserver a (log, "a"), b (log, "b");
    auto list = std::make_unique<KSListenerList<Observer>>();
    list->add (&a);
    list->add (&b);

    // call() is still running on the list when it is destroyed, so it must find that out before it
    // touches a member again or goes on to b.
    a.onCall = [&] { list.reset(); };
    list->call (&Observer::pinged);

    EXPECT_EQ (log.entries, (std::vector<std::string> { "a" }));
    EXPECT_EQ (list, nullptr);
}

TEST (KSListenerList, aMethodInheritedByTheListenerInterfaceCanBeCalled)
{
    struct ExtendedObserver : Observer
    {
        virtual void extra() {}
    };

    struct Recorder : ExtendedObserver
    {
        void pinged() override  { ++pings; }
        int pings = 0;
    };

    Recorder r;
    KSListenerList<ExtendedObserver> list;
    list.add (&r);
    // The method pointer belongs to Observer while the list holds ExtendedObserver, so call must
    // accept a base class's method both directly and when posted.
    list.call (&Observer::pinged);
    callFromAnotherThread ([&] { list.call (&Observer::pinged); });
    pumpMessages();

    EXPECT_EQ (r.pings, 2);
}

//==============================================================================
namespace
{
    // Keeps the values apart by text, which the test below uses as the name of the sending thread,
    // so each sender's order can be checked however the threads interleave.
    struct CountingObserver : Observer
    {
        void valueChanged (int value, const juce::String& text) override
        {
            values[text.toStdString()].push_back (value);
        }

        void pinged() override  { ++pings; }

        std::map<std::string, std::vector<int>> values;
        int pings = 0;
    };
}

TEST (KSListenerList, postsFromSeveralThreadsKeepEachThreadsOrderAcrossLists)
{
    CountingObserver first, second;
    KSListenerList<Observer> listA, listB;
    listA.add (&first);
    listB.add (&second);

    // Each thread sends its even numbers to listA and its odd ones to listB. The test thread waits
    // in join meanwhile, so the queue must have room for all 3000 calls at once.
    constexpr int perThread = 1500;
    const auto producer = [&] (const char* name)
    {
        for (int i = 0; i < perThread; ++i)
            (i % 2 == 0 ? listA : listB).call (&Observer::valueChanged, i, juce::String (name));
    };

    std::thread t1 (producer, "one"), t2 (producer, "two");
    t1.join();
    t2.join();

    // The message thread's timer delivers them without being asked.
    const auto end = juce::Time::getMillisecondCounter() + 5000;

    // The time limit makes a missing delivery fail the comparisons below instead of hanging the
    // test.
    while (first.values["two"].size() + second.values["two"].size() < perThread && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    for (const auto* name : { "one", "two" })
    {
        std::vector<int> evens, odds;

        for (int i = 0; i < perThread; ++i)
            (i % 2 == 0 ? evens : odds).push_back (i);

        EXPECT_EQ (first.values[name], evens) << name;
        EXPECT_EQ (second.values[name], odds) << name;
    }
}

TEST (KSListenerList, aFullQueueDropsAndCountsWithoutBlockingAndRecovers)
{
    auto& queue = KSMessageThreadQueue::getInstance();
    queue.deliverPending();

    CountingObserver observer;
    KSListenerList<Observer> list;
    list.add (&observer);

    constexpr int extra = 25;
    // The drop count goes on from earlier use of the shared queue, so only the difference counts.
    const auto droppedBefore = queue.getNumDropped();

    callFromAnotherThread ([&]
    {
        for (std::size_t i = 0; i < KSMessageThreadQueue::notificationRecords + extra; ++i)
            list.call (&Observer::pinged);
    });

    // A full queue refuses the newest calls: of notificationRecords + 25 posts the last 25 are
    // lost, and the others still arrive.
    EXPECT_EQ (queue.getNumDropped() - droppedBefore, static_cast<std::uint64_t> (extra));
    EXPECT_EQ (queue.deliverPending(), static_cast<int> (KSMessageThreadQueue::notificationRecords));
    EXPECT_EQ (observer.pings, static_cast<int> (KSMessageThreadQueue::notificationRecords));

    callFromAnotherThread ([&] { list.call (&Observer::pinged); });
    EXPECT_EQ (queue.deliverPending(), 1);
    EXPECT_EQ (observer.pings, static_cast<int> (KSMessageThreadQueue::notificationRecords) + 1);
}

TEST (KSListenerList, aSignalIsNeverDroppedRunsOnceForItsRaisesAndIsWithdrawnWhenDestroyed)
{
    auto& queue = KSMessageThreadQueue::getInstance();
    queue.deliverPending();

    // run gets the base Signal and casts it back to Counted, which holds because the constructor
    // registers run for Counted objects alone.
    struct Counted : KSMessageThreadQueue::Signal
    {
        Counted() noexcept : Signal (&Counted::run) {}
        static void run (Signal& s) noexcept  { ++static_cast<Counted&> (s).runs; }
        int runs = 0;
    };

    Counted first, second;
    auto withdrawn = std::make_unique<Counted>();

    // The ring full of notifications: posts are dropped, raises are not.
    callFromAnotherThread ([&]
    {
        // post returns false once there is no room for another notification, which ends the loop.
        while (queue.post ([] {}))
        {
        }

        for (int i = 0; i < 100; ++i)
        {
            queue.raise (first);
            queue.raise (second);
            queue.raise (*withdrawn);
        }
    });

    EXPECT_TRUE (queue.hasPending());
    // Destroyed while still raised, so its destructor must take it back before the queue would run
    // it.
    withdrawn.reset();

    // The 300 raises add just 2 to the count: first and second run once each for their 100 raises,
    // and withdrawn does not run.
    EXPECT_EQ (queue.deliverPending(), static_cast<int> (KSMessageThreadQueue::notificationRecords) + 2);
    EXPECT_EQ (first.runs, 1);
    EXPECT_EQ (second.runs, 1);
    EXPECT_FALSE (queue.hasPending());

    // Raised again once it ran, it runs again.
    callFromAnotherThread ([&] { queue.raise (second); });
    EXPECT_EQ (queue.deliverPending(), 1);
    EXPECT_EQ (first.runs, 1);
    EXPECT_EQ (second.runs, 2);
}

TEST (KSListenerList, afterDropsTheResyncSignalsRunOnceWhenEveryJobStoredBeforeThemHasRun)
{
    auto& queue = KSMessageThreadQueue::getInstance();
    queue.deliverPending();

    struct Resync : KSMessageThreadQueue::Signal
    {
        explicit Resync (const int& j) noexcept : Signal (&Resync::run), jobs (j) {}
        static void run (Signal& s) noexcept
        {
            auto& r = static_cast<Resync&> (s);
            r.jobsRunAtResync.push_back (r.jobs);
        }
        // A reference, so each run records how many jobs had finished by then. The counter must
        // outlive the signal.
        const int& jobs;
        std::vector<int> jobsRunAtResync;
    };

    int jobs = 0;
    Resync resync (jobs);
    queue.addResyncSignal (resync);
    constexpr auto capacity = static_cast<int> (KSMessageThreadQueue::capacity);

    // The whole ring full (notifications dropped), and its second job stores one more while
    // it runs: one ring's worth runs per call, so that job is still stored after the first.
    callFromAnotherThread ([&]
    {
        // post is refused first; postKept then goes on until the ring's whole capacity is used.
        queue.postKept ([&] { ++jobs; });
        queue.postKept ([&] { ++jobs; queue.postKept ([&] { ++jobs; }); });

        while (queue.post ([&] { ++jobs; }))
        {
        }

        while (queue.postKept ([&] { ++jobs; }))
        {
        }
    });

    EXPECT_EQ (queue.deliverPending(), capacity);
    EXPECT_TRUE (resync.jobsRunAtResync.empty()) << "a job stored before the drops still waits";

    // The first call ran capacity jobs and left the one stored by the second job. This call runs
    // it, which brings jobs to capacity + 1, and then the signal, which records that number.
    EXPECT_EQ (queue.deliverPending(), 2) << "the last job, then the resync";
    EXPECT_EQ (resync.jobsRunAtResync, std::vector<int> { capacity + 1 });

    // Without new drops, nothing more is resynced.
    callFromAnotherThread ([&] { queue.post ([&] { ++jobs; }); });
    EXPECT_EQ (queue.deliverPending(), 1);
    EXPECT_EQ (resync.jobsRunAtResync.size(), 1u);

    // The queue outlives this test, so it must let go of the local signal before that is
    // destroyed.
    queue.removeResyncSignal (resync);
}

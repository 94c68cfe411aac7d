#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

/** The one way work gets from any other thread (the audio thread above all) to the message
    thread.

    post() stores a small job (a lambda with its captured copies) into a fixed-size record
    of a ring made once, with the process: it never allocates, never takes a lock and never
    waits. The ring is a bounded multi-producer queue (one sequence number per record), so
    any number of threads may post; the jobs of one thread run in the order it posted them.
    Two kinds of job share the ring. A notification (post()) tells a view what changed;
    it is dropped and counted (getNumDropped()) when the ring holds `notificationRecords`
    jobs or more, which only happens when the message thread has stalled for a while. A
    kept job (postKept()) changes stored data or shows the user a popup; it may also take
    the last `keptReserve` records, which notifications never fill, so a stall that drops
    notifications leaves room for it (it is dropped, and counted apart, only when the whole
    ring is full: more than `keptReserve` kept jobs waiting, which the model's producers do
    not reach in a stall of minutes).

    What must never be lost goes as a Signal instead: an object of the requester's own
    (a host parameter's push, say) that raise() links into a list of waiting signals. It
    takes no room in the ring, so it is never dropped; raising a signal that still waits
    does nothing more (it runs once), so its owner keeps what is to be done in its own state
    and the signal's run reads it then.

    A dropped notification leaves a view showing an old value, so the queue keeps a list of
    resync signals (addResyncSignal(), message thread): when deliverPending() has run every
    job stored before notifications were dropped (the ring is empty again), it raises each
    of them once, and their owners (the editors) show the model's whole state anew. The
    posting side only counts the drop; nothing more happens on the audio thread.

    The message thread runs the stored jobs from a juce::Timer that polls the ring every
    `drainIntervalMs` milliseconds, so a posted job runs between 0 and about 10 ms after it
    was posted (more while the message thread is busy). A timer is used instead of posting a
    wake-up message because juce::MessageManager::callAsync, AsyncUpdater and MessageBase::post
    all take the message queue's lock (and the first two allocate). deliverPending() runs
    the stored jobs at once, for code (and tests) on the message thread that want them now.

    The timer is made on the message thread by ensureDrainRunning(), which every listener
    list calls when it is built, and is deleted with JUCE's other DeletedAtShutdown objects.
*/
class KSMessageThreadQueue
{
public:
    /** Bytes a job may capture; a larger job does not compile. */
    static constexpr std::size_t jobBytes = 64;
    /** Records in the ring (a power of two). */
    static constexpr std::size_t capacity = 8192;
    /** Records only kept jobs may take. */
    static constexpr std::size_t keptReserve = 1024;
    /** How many jobs may wait before a notification is dropped. */
    static constexpr std::size_t notificationRecords = capacity - keptReserve;
    /** How often the message thread looks for stored jobs. */
    static constexpr int drainIntervalMs = 10;

    /** The process-wide queue; its storage is static, so reaching it never allocates. */
    static KSMessageThreadQueue& getInstance() noexcept
    {
        static KSMessageThreadQueue queue;
        return queue;
    }

    /** Stores the notification job () to run on the message thread. Any thread; wait-free
        except for a compare-and-swap retry when other threads post at the same moment.
        Returns false, dropping the job, when `notificationRecords` jobs wait. The job's
        captures are moved into the record and destroyed on the message thread after it ran.
    */
    template <typename Job>
    bool post (Job&& job) noexcept
    {
        return store (std::forward<Job> (job), notificationRecords, dropped);
    }

    /** Stores a job that changes stored data or shows a popup: as post(), but it may take
        the records kept for such jobs, so it is dropped (and counted by getNumKeptDropped())
        only when the whole ring is full.
    */
    template <typename Job>
    bool postKept (Job&& job) noexcept
    {
        return store (std::forward<Job> (job), capacity, droppedKept);
    }

private:
    template <typename Job>
    bool store (Job&& job, std::size_t limit, std::atomic<std::uint64_t>& droppedCount) noexcept
    {
        using Stored = std::decay_t<Job>;
        static_assert (sizeof (Stored) <= jobBytes, "the job captures too much for one record");
        static_assert (alignof (Stored) <= alignof (std::max_align_t), "the job is over-aligned");
        static_assert (std::is_nothrow_constructible_v<Stored, Job&&>, "moving the job must not throw");

        auto position = enqueuePosition.load (std::memory_order_relaxed);
        Cell* cell = nullptr;

        for (;;)
        {
            cell = &cells[position & mask];
            const auto sequence = cell->sequence.load (std::memory_order_acquire);
            const auto difference = static_cast<std::intptr_t> (sequence) - static_cast<std::intptr_t> (position);

            if (difference == 0)
            {
                // The records waiting now (the message thread may have released some more).
                if (position - dequeuePosition.load (std::memory_order_relaxed) >= limit)
                {
                    droppedCount.fetch_add (1, std::memory_order_relaxed);
                    return false;
                }

                if (enqueuePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                    break;
            }
            else if (difference < 0)
            {
                droppedCount.fetch_add (1, std::memory_order_relaxed);
                return false;
            }
            else
            {
                position = enqueuePosition.load (std::memory_order_relaxed);
            }
        }

        new (cell->storage) Stored (std::forward<Job> (job));
        cell->run = [] (void* p) { (*static_cast<Stored*> (p))(); };
        cell->destroy = [] (void* p) noexcept { static_cast<Stored*> (p)->~Stored(); };
        cell->sequence.store (position + 1, std::memory_order_release);
        return true;
    }

public:
    /** A request that is never dropped; see the class comment. Its owner destroys it on the
        message thread once no other thread can raise it any more; a signal still waiting
        then is taken off the list unrun.
    */
    class Signal
    {
    public:
        /** run is called on the message thread, once for any number of raises before it. */
        explicit Signal (void (*runSignal) (Signal&) noexcept) noexcept : run (runSignal) {}
        ~Signal()  { withdraw(); }

        /** Message thread: takes the signal off the waiting list if it waits, unrun. */
        void withdraw() noexcept  { getInstance().withdraw (*this); }

    private:
        friend class KSMessageThreadQueue;

        void (*const run) (Signal&) noexcept;
        std::atomic<bool> raised { false };
        Signal* next = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Signal)
    };

    /** Links signal into the waiting list, unless it waits already. Any thread; lock-free,
        allocation-free, never fails.
    */
    void raise (Signal& signal) noexcept
    {
        if (signal.raised.exchange (true, std::memory_order_acq_rel))
            return;

        auto* head = waitingSignals.load (std::memory_order_relaxed);

        do
            signal.next = head;
        while (! waitingSignals.compare_exchange_weak (head, &signal, std::memory_order_release, std::memory_order_relaxed));
    }

    /** Message thread: runs the jobs stored so far, oldest first, then the signals raised so
        far, and returns how many ran. Does nothing when called from inside a job.
    */
    int deliverPending()
    {
        if (delivering)
            return 0;

        delivering = true;
        int ran = runSignals();

        // Read before the jobs run: every notification dropped so far was posted while the
        // jobs stored before it waited, so once the ring is empty none of those jobs is left.
        const auto droppedSoFar = dropped.load (std::memory_order_acquire);

        // At most one ring's worth per call, so that jobs posted meanwhile wait for the next.
        for (std::size_t n = 0; n < capacity; ++n)
        {
            const auto position = dequeuePosition.load (std::memory_order_relaxed);
            auto& cell = cells[position & mask];

            if (cell.sequence.load (std::memory_order_acquire) != position + 1)
                break;

            struct Release
            {
                Cell& cell;
                std::size_t next;
                ~Release()
                {
                    cell.destroy (cell.storage);
                    cell.sequence.store (next, std::memory_order_release);
                }
            } release { cell, position + capacity };

            dequeuePosition.store (position + 1, std::memory_order_relaxed);
            ++ran;
            cell.run (cell.storage);
        }

        // Notifications were dropped and every job stored before them has run (no record is
        // waiting or being filled): the views are told to show the model's state anew.
        if (droppedSoFar != droppedResynced
            && enqueuePosition.load (std::memory_order_acquire) == dequeuePosition.load (std::memory_order_relaxed))
        {
            droppedResynced = droppedSoFar;

            for (auto* signal : resyncSignals)
                raise (*signal);
        }

        // The signals raised while the jobs ran (a job's push of a parameter) run now too.
        ran += runSignals();
        delivering = false;
        return ran;
    }

    /** Whether a stored job or a raised signal waits. Any thread. */
    bool hasPending() const noexcept
    {
        if (waitingSignals.load (std::memory_order_acquire) != nullptr)
            return true;

        const auto position = dequeuePosition.load (std::memory_order_relaxed);
        return cells[position & mask].sequence.load (std::memory_order_acquire) == position + 1;
    }

    /** Notifications dropped because `notificationRecords` jobs waited. */
    std::uint64_t getNumDropped() const noexcept      { return dropped.load (std::memory_order_relaxed); }
    /** Kept jobs dropped because the whole ring was full. */
    std::uint64_t getNumKeptDropped() const noexcept  { return droppedKept.load (std::memory_order_relaxed); }

    /** Message thread: signal is raised once after each stall that dropped notifications,
        when the jobs stored before the drops have run. Remove it before it is destroyed.
    */
    void addResyncSignal (Signal& signal)     { resyncSignals.addIfNotAlreadyThere (&signal); }
    /** Message thread. */
    void removeResyncSignal (Signal& signal)  { resyncSignals.removeFirstMatchingValue (&signal); }

    /** Starts the message thread's polling timer if it is not running. Does nothing off the
        message thread or without a message manager.
    */
    static void ensureDrainRunning()
    {
        if (drainTimer().load (std::memory_order_acquire) != nullptr || ! juce::MessageManager::existsAndIsCurrentThread())
            return;

        drainTimer().store (new Drain(), std::memory_order_release);
    }

private:
    static constexpr std::size_t mask = capacity - 1;
    static_assert ((capacity & mask) == 0, "the capacity must be a power of two");

    /** One record, two cache lines of its own: the audio thread fills the next record while
        the message thread runs and releases this one, and records that shared a line would
        pass it back and forth between the two threads' caches at every post.
    */
    struct alignas (128) Cell
    {
        std::atomic<std::size_t> sequence { 0 };
        void (*run) (void*) = nullptr;
        void (*destroy) (void*) noexcept = nullptr;
        alignas (std::max_align_t) unsigned char storage[jobBytes];
    };

    /** Polls the ring on the message thread; deleted at JUCE's shutdown. */
    class Drain : private juce::Timer, public juce::DeletedAtShutdown
    {
    public:
        Drain()            { startTimer (drainIntervalMs); }
        ~Drain() override  { stopTimer(); drainTimer().store (nullptr, std::memory_order_release); }

    private:
        void timerCallback() override
        {
            auto& queue = getInstance();

            if (queue.hasPending())
                queue.deliverPending();
        }
    };

    /** Message thread: runs every signal raised so far, in the order raised. */
    int runSignals() noexcept
    {
        auto* signal = reverse (waitingSignals.exchange (nullptr, std::memory_order_acquire));
        int ran = 0;

        while (signal != nullptr)
        {
            // The link is read first: once the flag is down, a raise may link the signal anew.
            auto* const following = signal->next;
            signal->raised.store (false, std::memory_order_release);
            signal->run (*signal);
            signal = following;
            ++ran;
        }

        return ran;
    }

    /** The list in the other order (the waiting list holds the latest raise first). */
    static Signal* reverse (Signal* list) noexcept
    {
        Signal* reversed = nullptr;

        while (list != nullptr)
        {
            auto* const following = list->next;
            list->next = reversed;
            reversed = list;
            list = following;
        }

        return reversed;
    }

    /** Message thread: takes a signal that is about to be destroyed off the waiting list. */
    void withdraw (Signal& signal) noexcept
    {
        if (! signal.raised.load (std::memory_order_acquire))
            return;

        // The others go back, in their order.
        auto* list = reverse (waitingSignals.exchange (nullptr, std::memory_order_acquire));

        while (list != nullptr)
        {
            auto* const following = list->next;

            if (list != &signal)
            {
                list->raised.store (false, std::memory_order_relaxed);
                raise (*list);
            }

            list = following;
        }

        signal.raised.store (false, std::memory_order_release);
    }

    static std::atomic<Drain*>& drainTimer() noexcept
    {
        static std::atomic<Drain*> timer { nullptr };
        return timer;
    }

    KSMessageThreadQueue() noexcept
    {
        for (std::size_t i = 0; i < capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    ~KSMessageThreadQueue()
    {
        // Jobs never run are still destroyed, so that what they captured is released.
        for (auto position = dequeuePosition.load();; ++position)
        {
            auto& cell = cells[position & mask];

            if (cell.sequence.load (std::memory_order_acquire) != position + 1)
                break;

            cell.destroy (cell.storage);
            cell.sequence.store (position + capacity);
        }
    }

    Cell cells[capacity];
    alignas (64) std::atomic<std::size_t> enqueuePosition { 0 };
    alignas (64) std::atomic<std::size_t> dequeuePosition { 0 };   // written on the message thread only
    bool delivering = false;                         // message thread only
    std::uint64_t droppedResynced = 0;               // message thread only: drops already resynced
    juce::Array<Signal*> resyncSignals;              // message thread only
    std::atomic<std::uint64_t> dropped { 0 }, droppedKept { 0 };
    std::atomic<Signal*> waitingSignals { nullptr };

    JUCE_DECLARE_NON_COPYABLE (KSMessageThreadQueue)
};

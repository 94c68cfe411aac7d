#pragma once

#include "audio/KSMessageThreadQueue.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

/** The stand-in audio thread of the benches that measure what a host's audio thread pays. */
namespace benchsupport
{
    /** The budget the real-time benches measure against: a 64-sample block at 48 kHz. */
    constexpr double blockMicroseconds = 64.0 / 48000.0 * 1.0e6;

    /** CPU time of the calling thread: unlike the wall clock it leaves out the time the
        thread was not running (other processes on a loaded machine).
    */
    inline double threadCpuMicroseconds() noexcept
    {
        timespec t {};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1.0e6 + (double) t.tv_nsec / 1.0e3;
    }

    /** A long-lived thread that stands in for the host's audio thread. Like the real one,
        its stack and thread-local state are in use before the first job arrives, so the
        figures hold no new thread's first-touch costs; it is not the message thread, so
        what the model notifies is posted, as from a real block.

        call() runs a job there and waits for its result. With drainWhileWaiting the
        calling thread (the bench's message thread) delivers the posted notifications while
        it waits, as the message thread of a running plug-in does, so that the audio thread
        posts into a queue that is being emptied at the same moment.
    */
    class StandInThread
    {
    public:
        StandInThread() : worker ([this] { loop(); }) {}

        ~StandInThread()
        {
            {
                const std::lock_guard<std::mutex> sl (mutex);
                quit = true;
            }

            wake.notify_all();
            worker.join();
        }

        template <typename Job>
        double call (Job&& job, bool drainWhileWaiting = false)
        {
            {
                const std::lock_guard<std::mutex> sl (mutex);
                pending = std::forward<Job> (job);
                done.store (false);
            }

            wake.notify_all();

            deliveredWhileWaiting = 0;

            if (drainWhileWaiting)
            {
                while (! done.load (std::memory_order_acquire))
                {
                    const auto ran = KSMessageThreadQueue::getInstance().deliverPending();
                    deliveredWhileWaiting += ran;

                    if (ran == 0)
                        std::this_thread::yield();
                }
            }

            std::unique_lock<std::mutex> sl (mutex);
            wake.wait (sl, [this] { return done.load(); });
            return result;
        }

        /** The CPU clock of the thread (clock_gettime), for another thread to read. */
        clockid_t getCpuClock() noexcept
        {
            clockid_t clock {};
            ::pthread_getcpuclockid (worker.native_handle(), &clock);
            return clock;
        }

        /** The posted jobs the calling thread delivered during the last call(). */
        int getDeliveredWhileWaiting() const noexcept  { return deliveredWhileWaiting; }

    private:
        void loop()
        {
            std::unique_lock<std::mutex> sl (mutex);

            for (;;)
            {
                wake.wait (sl, [this] { return quit || pending != nullptr; });

                if (quit)
                    return;

                auto job = std::move (pending);
                pending = nullptr;
                sl.unlock();
                const auto value = job();
                sl.lock();
                result = value;
                done.store (true, std::memory_order_release);
                wake.notify_all();
            }
        }

        std::mutex mutex;
        std::condition_variable wake;
        std::function<double()> pending;
        double result = 0.0;
        int deliveredWhileWaiting = 0;
        std::atomic<bool> done { false };
        bool quit = false;
        std::thread worker;
    };
}

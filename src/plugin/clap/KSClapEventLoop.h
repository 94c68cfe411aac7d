#pragma once

#include "plugin/clap/KSClapAbi.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

//==============================================================================
/** Drives JUCE's message loop from the host's main thread (Linux; on Windows, where the
    host's message loop delivers JUCE's messages, every member does nothing).

    Inside a plug-in nobody runs JUCE's own loop. JUCE's Linux event loop keeps a set of
    file descriptors (its message queue's socket, and the X11 connection once a window
    exists); each one's callback delivers posted messages, timer ticks and window events.
    This object registers every one of them with a host through the posix-fd-support
    extension, calls them back from on_fd, and also runs every one of them from a timer of the
    host's timer-support extension, so that a host without fd support, a host that calls on_fd
    only once or twice, or X events that Xlib has already read into its own queue, still get
    their messages and window events delivered. Posted notifications and JUCE timers
    therefore run on the host's main thread, which is JUCE's message thread.

    One object serves the whole process (every plug-in instance shares JUCE's one loop); it
    attaches to the host of the oldest instance still alive that offers timer or fd support
    (a host's first instance may offer neither), and moves to the next one when that
    instance goes. Every member is called on the host's main thread, except
    fdCallbacksChanged, which JUCE may call on any thread (it only marks the registrations
    stale and asks the host for a main-thread callback).
*/
class KSClapEventLoop
{
public:
    /** The process-wide loop, created with the first instance (JUCE must be initialised). */
    static std::shared_ptr<KSClapEventLoop> getShared();

    ~KSClapEventLoop();

    /** Adds an instance's host; the first one added is the one driving the loop. */
    void attach (const clap_host_t* host);
    /** Removes a host (an instance about to be destroyed). */
    void detach (const clap_host_t* host);

    /** From a plug-in's on_fd: runs the callback of one descriptor. */
    void onFd (int fd);
    /** From a plug-in's on_timer: dispatches every descriptor with pending input. Returns
        false when the timer is not this loop's. */
    bool onTimer (const clap_host_t* host, clap_id timerId);
    /** From a plug-in's on_main_thread: brings the host's registrations up to date. */
    void onMainThread();

    static constexpr uint32_t timerPeriodMs = 20;

private:
    KSClapEventLoop();

    class Listener;

    void syncRegistrations();
    void unregisterAll();
    void dispatchReadyDescriptors();
    static bool offersLoopSupport (const clap_host_t* host);

    std::vector<const clap_host_t*> hosts;
    const clap_host_t* driver = nullptr;                        // main thread
    std::atomic<const clap_host_t*> callbackHost { nullptr };   // the driver, for other threads
    const clap_host_posix_fd_support_t* fdSupport = nullptr;
    const clap_host_timer_support_t* timerSupport = nullptr;
    clap_id timerId = CLAP_INVALID_ID;
    std::vector<int> registeredFds;
    std::atomic<bool> stale { true };
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSClapEventLoop)
};

inline std::shared_ptr<KSClapEventLoop> KSClapEventLoop::getShared()
{
    // Main thread only, like every attach and detach: no lock needed around the weak pointer.
    static std::weak_ptr<KSClapEventLoop> shared;

    if (auto existing = shared.lock())
        return existing;

    std::shared_ptr<KSClapEventLoop> created (new KSClapEventLoop());
    shared = created;
    return created;
}

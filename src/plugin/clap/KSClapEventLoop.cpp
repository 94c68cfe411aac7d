#include "plugin/clap/KSClapEventLoop.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>

//==============================================================================
/** Hears JUCE add or remove a descriptor (on any thread). */
class KSClapEventLoop::Listener final : public juce::LinuxEventLoopInternal::Listener
{
public:
    explicit Listener (KSClapEventLoop& loopToNotify) : loop (loopToNotify)
    {
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
    }

    ~Listener() override
    {
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
    }

    void fdCallbacksChanged() override
    {
        loop.stale.store (true, std::memory_order_release);

        // The registrations are changed from the host's main thread only: ask for it. The
        // request is thread-safe, and on_main_thread then syncs.
        if (auto* host = loop.callbackHost.load (std::memory_order_acquire))
            host->request_callback (host);
    }

private:
    KSClapEventLoop& loop;
};

//==============================================================================
KSClapEventLoop::KSClapEventLoop()
    : listener (std::make_unique<Listener> (*this))
{
}

KSClapEventLoop::~KSClapEventLoop()
{
    listener.reset();
    unregisterAll();
}

void KSClapEventLoop::attach (const clap_host_t* host)
{
    if (host == nullptr || std::find (hosts.begin(), hosts.end(), host) != hosts.end())
        return;

    hosts.push_back (host);

    if (driver == nullptr)
        syncRegistrations();
}

void KSClapEventLoop::detach (const clap_host_t* host)
{
    hosts.erase (std::remove (hosts.begin(), hosts.end(), host), hosts.end());

    if (host == driver)
    {
        unregisterAll();
        syncRegistrations();
    }
}

void KSClapEventLoop::onFd (int fd)
{
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);

    if (stale.load (std::memory_order_acquire))
        syncRegistrations();
}

bool KSClapEventLoop::onTimer (const clap_host_t* host, clap_id id)
{
    if (host != driver || id != timerId)
        return false;

    if (stale.load (std::memory_order_acquire))
        syncRegistrations();

    dispatchReadyDescriptors();
    return true;
}

void KSClapEventLoop::onMainThread()
{
    if (stale.load (std::memory_order_acquire))
        syncRegistrations();
}

//==============================================================================
void KSClapEventLoop::syncRegistrations()
{
    stale.store (false, std::memory_order_release);

    // The oldest host still here that offers timers or descriptors drives the loop. A host
    // may make a first instance that offers neither (one it only scans): the next one then
    // drives, and the loop moves back when an older offering host remains.
    const clap_host_t* wanted = nullptr;

    for (const auto* candidate : hosts)
    {
        if (offersLoopSupport (candidate))
        {
            wanted = candidate;
            break;
        }
    }

    if (wanted != driver)
    {
        unregisterAll();
        driver = wanted;
        callbackHost.store (driver, std::memory_order_release);

        if (driver == nullptr)
            return;

        fdSupport = static_cast<const clap_host_posix_fd_support_t*> (driver->get_extension (driver, CLAP_EXT_POSIX_FD_SUPPORT));
        timerSupport = static_cast<const clap_host_timer_support_t*> (driver->get_extension (driver, CLAP_EXT_TIMER_SUPPORT));

        if (fdSupport != nullptr && (fdSupport->register_fd == nullptr || fdSupport->unregister_fd == nullptr))
            fdSupport = nullptr;

        if (timerSupport != nullptr && (timerSupport->register_timer == nullptr || timerSupport->unregister_timer == nullptr))
            timerSupport = nullptr;

        clap_id id = CLAP_INVALID_ID;

        if (timerSupport != nullptr && timerSupport->register_timer (driver, timerPeriodMs, &id))
            timerId = id;
    }

    if (driver == nullptr || fdSupport == nullptr)
        return;

    auto wantedFds = juce::LinuxEventLoopInternal::getRegisteredFds();
    std::sort (wantedFds.begin(), wantedFds.end());

    for (auto fd : registeredFds)
        if (! std::binary_search (wantedFds.begin(), wantedFds.end(), fd))
            fdSupport->unregister_fd (driver, fd);

    std::vector<int> nowRegistered;

    for (auto fd : wantedFds)
    {
        if (std::binary_search (registeredFds.begin(), registeredFds.end(), fd)
            || fdSupport->register_fd (driver, fd, CLAP_POSIX_FD_READ))
            nowRegistered.push_back (fd);
    }

    registeredFds = std::move (nowRegistered);
}

void KSClapEventLoop::unregisterAll()
{
    callbackHost.store (nullptr, std::memory_order_release);

    if (driver != nullptr)
    {
        if (fdSupport != nullptr)
            for (auto fd : registeredFds)
                fdSupport->unregister_fd (driver, fd);

        if (timerSupport != nullptr && timerId != CLAP_INVALID_ID)
            timerSupport->unregister_timer (driver, timerId);
    }

    registeredFds.clear();
    timerId = CLAP_INVALID_ID;
    fdSupport = nullptr;
    timerSupport = nullptr;
    driver = nullptr;
}

bool KSClapEventLoop::offersLoopSupport (const clap_host_t* host)
{
    if (host == nullptr || host->get_extension == nullptr)
        return false;

    const auto* timers = static_cast<const clap_host_timer_support_t*> (host->get_extension (host, CLAP_EXT_TIMER_SUPPORT));
    const auto* fds = static_cast<const clap_host_posix_fd_support_t*> (host->get_extension (host, CLAP_EXT_POSIX_FD_SUPPORT));

    return (timers != nullptr && timers->register_timer != nullptr && timers->unregister_timer != nullptr)
           || (fds != nullptr && fds->register_fd != nullptr && fds->unregister_fd != nullptr);
}

void KSClapEventLoop::dispatchReadyDescriptors()
{
    // Every descriptor's callback runs on each tick, whether the descriptor shows input or
    // not: Xlib reads the X connection's events into its own queue while it waits for a
    // reply, after which the socket shows nothing although events wait, and a host may call
    // on_fd only once or twice per opening. Both of JUCE's callbacks (its message socket and
    // the X connection) return at once when nothing is waiting.
    for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

#include "plugin/clap/KSClapEventLoop.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>
#include <poll.h>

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
std::shared_ptr<KSClapEventLoop> KSClapEventLoop::getShared()
{
    // Main thread only, like every attach and detach: no lock needed around the weak pointer.
    static std::weak_ptr<KSClapEventLoop> shared;

    if (auto existing = shared.lock())
        return existing;

    std::shared_ptr<KSClapEventLoop> created (new KSClapEventLoop());
    shared = created;
    return created;
}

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

    // The oldest host still here drives the loop.
    const auto* wanted = hosts.empty() ? nullptr : hosts.front();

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

void KSClapEventLoop::dispatchReadyDescriptors()
{
    const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();

    // JUCE watches a handful of descriptors (its message socket, the X11 connection).
    constexpr size_t maximum = 32;
    pollfd polled[maximum];
    const auto count = std::min (fds.size(), maximum);

    for (size_t i = 0; i < count; ++i)
        polled[i] = { fds[i], POLLIN, 0 };

    if (count == 0 || ::poll (polled, (nfds_t) count, 0) <= 0)
        return;

    for (size_t i = 0; i < count; ++i)
        if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (polled[i].fd);
}

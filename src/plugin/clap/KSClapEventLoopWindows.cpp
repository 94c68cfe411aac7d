#include "plugin/clap/KSClapEventLoop.h"

// Windows: JUCE's messages go to a hidden window of the message thread, which is the host's
// main thread, and the host's own message loop delivers them (as it delivers the editor's
// window messages). There is nothing to register with the host: every member does nothing.

class KSClapEventLoop::Listener
{
};

std::shared_ptr<KSClapEventLoop> KSClapEventLoop::getShared()
{
    // Main thread only, like every attach and detach.
    static std::weak_ptr<KSClapEventLoop> shared;

    if (auto existing = shared.lock())
        return existing;

    std::shared_ptr<KSClapEventLoop> created (new KSClapEventLoop());
    shared = created;
    return created;
}

KSClapEventLoop::KSClapEventLoop() = default;
KSClapEventLoop::~KSClapEventLoop() = default;

void KSClapEventLoop::attach (const clap_host_t*) {}
void KSClapEventLoop::detach (const clap_host_t*) {}
void KSClapEventLoop::onFd (int) {}
bool KSClapEventLoop::onTimer (const clap_host_t*, clap_id) { return false; }
void KSClapEventLoop::onMainThread() {}

#include "presets/KSSerialJobQueue.h"

KSSerialJobQueue::KSSerialJobQueue (juce::ThreadPool& poolToUse)
    : pool (poolToUse)
    , state (std::make_shared<State>())
{
}

KSSerialJobQueue::~KSSerialJobQueue()
{
    flush();
}

bool KSSerialJobQueue::State::runPending()
{
    // runLock is taken before the piece leaves pending, so flush() (which takes runLock)
    // cannot miss a piece that is between the queue and its run.
    const juce::ScopedLock rl (runLock);
    std::function<void()> work;

    {
        const juce::ScopedLock sl (lock);
        work = std::move (pending);
        pending = nullptr;
    }

    if (work == nullptr)
        return false;

    work();
    return true;
}

void KSSerialJobQueue::post (std::function<void()> work)
{
    const juce::ScopedLock sl (state->lock);
    state->pending = std::move (work);

    if (state->jobQueued)
        return;

    state->jobQueued = true;

    // The job holds the state, not this queue: it may outlive the queue (it then finds
    // nothing to run).
    pool.addJob ([s = state]
    {
        for (;;)
        {
            {
                const juce::ScopedLock jl (s->lock);

                if (s->pending == nullptr)
                {
                    s->jobQueued = false;
                    return;
                }
            }

            s->runPending();
        }
    });
}

void KSSerialJobQueue::flush()
{
    state->runPending();

    // Waits for a piece that a pool thread runs right now.
    const juce::ScopedLock rl (state->runLock);
}

#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/**
    Runs background work on a thread pool one piece at a time, keeping only the latest piece
    that has not started yet.

    post() replaces the waiting work (if any) and makes sure one pool job is on its way; that
    job runs the waiting work, then any work posted meanwhile, until none is left. So two
    pieces of one queue never run at the same time, and work that a newer piece makes
    pointless (an older snapshot of a file's content) is dropped instead of being written.

    The work must carry everything it needs by value, or the owner must call flush() before
    what it refers to goes away. Any thread may post; flush() from any thread but the pool's.
*/
class KSSerialJobQueue
{
public:
    explicit KSSerialJobQueue (juce::ThreadPool& poolToUse);

    /** Runs what is still waiting (flush()). */
    ~KSSerialJobQueue();

    /** Makes work the next piece to run, in place of one that is still waiting. */
    void post (std::function<void()> work);

    /** Runs the waiting work on the calling thread, if any, and waits until the piece that a
        pool thread is running, if any, has finished. Afterwards nothing of what was posted
        before the call is still to run.
    */
    void flush();

private:
    struct State
    {
        juce::CriticalSection lock;        // guards pending and jobQueued
        juce::CriticalSection runLock;     // held while a piece runs
        std::function<void()> pending;
        bool jobQueued = false;

        /** Takes the waiting piece and runs it under runLock; false when there was none. */
        bool runPending();
    };

    juce::ThreadPool& pool;
    const std::shared_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSSerialJobQueue)
};

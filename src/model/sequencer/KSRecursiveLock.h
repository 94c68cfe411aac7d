#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

#if ! JUCE_WINDOWS
    #include <pthread.h>
#endif

/** A recursive mutex with priority inheritance: while a thread of higher priority (the
    audio thread) waits for it, the holder runs at that priority, so a short edit on the
    message thread cannot be held up by threads of middle priority.

    It fits JUCE's lock concept (enter, exit, tryEnter on a const object), so
    juce::GenericScopedLock, juce::GenericScopedUnlock and juce::GenericScopedTryLock work
    with it, and the standard one (lock, unlock, try_lock) for std::scoped_lock and
    std::unique_lock. The same thread may enter it again while it holds it; every enter
    needs its exit. Taking and releasing it never allocates.

    On Windows, where there is no priority-inheriting mutex, it is a juce::CriticalSection.
*/
class KSRecursiveLock
{
public:
    KSRecursiveLock() noexcept;
    ~KSRecursiveLock() noexcept;

    /** Blocks until this thread holds the lock (at once when it already holds it). */
    void enter() const noexcept;

    /** Takes the lock when no other thread holds it; returns false otherwise. */
    bool tryEnter() const noexcept;

    /** Releases one level of holding. */
    void exit() const noexcept;

    void lock() const noexcept      { enter(); }
    bool try_lock() const noexcept  { return tryEnter(); }
    void unlock() const noexcept    { exit(); }

    /** True while the calling thread holds the lock. Any thread; no lock: only the holder
        ever stores its own id, so the answer for the calling thread is exact.
    */
    bool isHeldByCurrentThread() const noexcept;

    /** True when this lock was built with the priority-inheritance protocol. */
    bool inheritsPriority() const noexcept  { return priorityInheritance; }

    using ScopedLockType = juce::GenericScopedLock<KSRecursiveLock>;
    using ScopedUnlockType = juce::GenericScopedUnlock<KSRecursiveLock>;
    using ScopedTryLockType = juce::GenericScopedTryLock<KSRecursiveLock>;

private:
#if JUCE_WINDOWS
    juce::CriticalSection section;
#else
    mutable pthread_mutex_t mutex;
#endif
    bool priorityInheritance = false;

    /** The holding thread (null while free) and its depth of holding; the depth is only
        touched by the holder.
    */
    mutable std::atomic<juce::Thread::ThreadID> owner { nullptr };
    mutable int depth = 0;

    void entered() const noexcept;

#if ! JUCE_WINDOWS
    /** The calling thread's id, as juce::Thread::getCurrentThreadId() gives it on this
        system, without the call into JUCE: the lanes' operations enter their lock again in
        every helper they call, so the nested enter and exit are inline here and cost a
        comparison and a count.
    */
    static juce::Thread::ThreadID currentThreadId() noexcept  { return (juce::Thread::ThreadID) pthread_self(); }

    void lockMutex() const noexcept;
    void unlockMutex() const noexcept;
#endif

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSRecursiveLock)
};

#if ! JUCE_WINDOWS
inline bool KSRecursiveLock::isHeldByCurrentThread() const noexcept
{
    return owner.load (std::memory_order_relaxed) == currentThreadId();
}

inline void KSRecursiveLock::enter() const noexcept
{
    if (isHeldByCurrentThread())
    {
        ++depth;
        return;
    }

    lockMutex();
}

inline void KSRecursiveLock::exit() const noexcept
{
    jassert (isHeldByCurrentThread() && depth > 0);

    if (--depth > 0)
        return;

    unlockMutex();
}
#endif

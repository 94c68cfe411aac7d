#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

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

    /** True when this lock was built with the priority-inheritance protocol. */
    bool inheritsPriority() const noexcept  { return priorityInheritance; }

    using ScopedLockType = juce::GenericScopedLock<KSRecursiveLock>;
    using ScopedUnlockType = juce::GenericScopedUnlock<KSRecursiveLock>;
    using ScopedTryLockType = juce::GenericScopedTryLock<KSRecursiveLock>;

private:
#if JUCE_WINDOWS
    juce::CriticalSection section;
#else
    /** A token of the calling thread: the address of a thread-local variable. */
    static std::uintptr_t currentThreadToken() noexcept;

    // The holder's recursion is counted here instead of by a recursive mutex, so that the
    // many nested enters of one operation (a generation takes the lane lock in every helper
    // it calls) cost a comparison, not a call into the priority-inheriting mutex.
    mutable pthread_mutex_t mutex;
    mutable std::atomic<std::uintptr_t> owner { 0 };
    mutable int depth = 0;   // written by the holder only
#endif
    bool priorityInheritance = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSRecursiveLock)
};

#include "model/sequencer/KSRecursiveLock.h"

#if JUCE_WINDOWS

void KSRecursiveLock::entered() const noexcept
{
    if (depth++ == 0)
        owner.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
}

bool KSRecursiveLock::isHeldByCurrentThread() const noexcept
{
    return owner.load (std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
}

KSRecursiveLock::KSRecursiveLock() noexcept = default;
KSRecursiveLock::~KSRecursiveLock() noexcept = default;

void KSRecursiveLock::enter() const noexcept     { section.enter(); entered(); }

bool KSRecursiveLock::tryEnter() const noexcept
{
    if (! section.tryEnter())
        return false;

    entered();
    return true;
}

void KSRecursiveLock::exit() const noexcept
{
    if (--depth == 0)
        owner.store (nullptr, std::memory_order_relaxed);

    section.exit();
}

#else

KSRecursiveLock::KSRecursiveLock() noexcept
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init (&attributes);
    // The holder's recursion is counted by the lock itself (owner and depth), so that the many
    // nested enters of one operation (a generation takes the lane lock in every helper it
    // calls) cost a comparison instead of a call into the priority-inheriting mutex.
    pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_NORMAL);

    // Priority inheritance is a property of the mutex; a system without it still gets a
    // working recursive mutex.
    priorityInheritance = pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_INHERIT) == 0;

    if (pthread_mutex_init (&mutex, &attributes) != 0)
    {
        jassert (priorityInheritance);
        pthread_mutexattr_setprotocol (&attributes, PTHREAD_PRIO_NONE);
        priorityInheritance = false;
        [[maybe_unused]] const auto result = pthread_mutex_init (&mutex, &attributes);
        jassert (result == 0);
    }

    pthread_mutexattr_destroy (&attributes);
}

KSRecursiveLock::~KSRecursiveLock() noexcept
{
    pthread_mutex_destroy (&mutex);
}

void KSRecursiveLock::entered() const noexcept
{
    if (depth++ == 0)
        owner.store (currentThreadId(), std::memory_order_relaxed);
}

void KSRecursiveLock::lockMutex() const noexcept
{
    [[maybe_unused]] const auto result = pthread_mutex_lock (&mutex);
    jassert (result == 0);
    entered();
}

bool KSRecursiveLock::tryEnter() const noexcept
{
    if (isHeldByCurrentThread())
    {
        ++depth;
        return true;
    }

    if (pthread_mutex_trylock (&mutex) != 0)
        return false;

    entered();
    return true;
}

void KSRecursiveLock::unlockMutex() const noexcept
{
    owner.store (nullptr, std::memory_order_relaxed);
    [[maybe_unused]] const auto result = pthread_mutex_unlock (&mutex);
    jassert (result == 0);
}

#endif

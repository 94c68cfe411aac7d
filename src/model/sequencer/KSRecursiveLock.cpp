#include "model/sequencer/KSRecursiveLock.h"

#if JUCE_WINDOWS

KSRecursiveLock::KSRecursiveLock() noexcept = default;
KSRecursiveLock::~KSRecursiveLock() noexcept = default;

void KSRecursiveLock::enter() const noexcept     { section.enter(); }
bool KSRecursiveLock::tryEnter() const noexcept  { return section.tryEnter(); }
void KSRecursiveLock::exit() const noexcept      { section.exit(); }

#else

KSRecursiveLock::KSRecursiveLock() noexcept
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init (&attributes);
    pthread_mutexattr_settype (&attributes, PTHREAD_MUTEX_NORMAL);   // recursion is counted by the lock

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

std::uintptr_t KSRecursiveLock::currentThreadToken() noexcept
{
    thread_local char token = 0;
    return reinterpret_cast<std::uintptr_t> (&token);
}

void KSRecursiveLock::enter() const noexcept
{
    const auto self = currentThreadToken();

    // Only this thread ever stores its own token, so seeing it means this thread holds the lock.
    if (owner.load (std::memory_order_relaxed) == self)
    {
        ++depth;
        return;
    }

    [[maybe_unused]] const auto result = pthread_mutex_lock (&mutex);
    jassert (result == 0);
    owner.store (self, std::memory_order_relaxed);
    depth = 1;
}

bool KSRecursiveLock::tryEnter() const noexcept
{
    const auto self = currentThreadToken();

    if (owner.load (std::memory_order_relaxed) == self)
    {
        ++depth;
        return true;
    }

    if (pthread_mutex_trylock (&mutex) != 0)
        return false;

    owner.store (self, std::memory_order_relaxed);
    depth = 1;
    return true;
}

void KSRecursiveLock::exit() const noexcept
{
    jassert (owner.load (std::memory_order_relaxed) == currentThreadToken() && depth > 0);

    if (--depth > 0)
        return;

    owner.store (0, std::memory_order_relaxed);
    [[maybe_unused]] const auto result = pthread_mutex_unlock (&mutex);
    jassert (result == 0);
}

#endif

#pragma once

#include <atomic>

/** A value that one thread writes (under the lock that orders its writers) and any thread
    may read without that lock: a std::atomic used with relaxed ordering, which reads and
    writes like the plain value it replaces. It orders nothing else: a reader that needs
    several values to agree takes the lock, or reads a copy published as a whole.

    T must be trivially copyable and small enough to be lock-free (a flag, a number, an enum,
    a two-byte range), so neither side ever waits or allocates.
*/
template <typename T>
class KSRelaxedAtomic
{
public:
    static_assert (std::atomic<T>::is_always_lock_free, "the audio thread must never wait for a value");

    constexpr KSRelaxedAtomic() noexcept = default;
    constexpr KSRelaxedAtomic (T initial) noexcept : value (initial) {}
    KSRelaxedAtomic (const KSRelaxedAtomic& other) noexcept : value (other.get()) {}

    KSRelaxedAtomic& operator= (const KSRelaxedAtomic& other) noexcept  { set (other.get()); return *this; }
    KSRelaxedAtomic& operator= (T newValue) noexcept                    { set (newValue); return *this; }

    T get() const noexcept          { return value.load (std::memory_order_relaxed); }
    void set (T newValue) noexcept  { value.store (newValue, std::memory_order_relaxed); }

    operator T() const noexcept  { return get(); }

    /** For the writer, which holds the lock: a read and a store, not an atomic increment. */
    T operator++() noexcept  { const auto next = static_cast<T> (get() + 1); set (next); return next; }

private:
    std::atomic<T> value {};
};

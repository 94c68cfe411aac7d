#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

/** Scratch memory for work the audio thread may do (pattern generation): a block reserved
    once, handed out front to back and taken back whole when the work starts again.

    KSScratchArena::Scope makes an arena the calling thread's scratch memory while it lives.
    Containers that use KSScratchAllocator (KSScratchVector) take their memory from the
    current thread's arena inside a scope, and from the heap outside one, so the same code
    (the style engines, the generation frame) runs allocation-free on the audio thread and
    as before everywhere else. Freeing arena memory does nothing; the arena starts empty
    again when the outermost scope of the next piece of work opens.

    When the block is used up, the allocation sets overflowed() and throws std::bad_alloc:
    the work stops there, and the caller restores what it changed and reports the failure.
    It never falls back to the heap inside a scope.

    Header-only and free of any other part of the project, so that every layer, the pure
    style engines included, may use it.
*/
class KSScratchArena
{
public:
    explicit KSScratchArena (std::size_t bytes)
        : block (std::make_unique<std::byte[]> (bytes)), capacity (bytes), limit (bytes)
    {
    }

    /** Lets only the first bytes (at most the capacity) be used, to see how work behaves
        when its scratch memory runs out; the whole block again with getCapacity().
    */
    void setLimit (std::size_t bytes) noexcept  { limit = bytes < capacity ? bytes : capacity; }

    /** The memory of one allocation: aligned to `alignment`, which must not exceed 16. */
    void* allocate (std::size_t bytes, std::size_t alignment = alignof (std::max_align_t))
    {
        const auto start = (used + alignment - 1) & ~(alignment - 1);

        if (start > limit || bytes > limit - start)
        {
            overflow = true;
            throw std::bad_alloc();
        }

        used = start + bytes;
        peak = used > peak ? used : peak;
        return block.get() + start;
    }

    /** Empties the arena. */
    void reset() noexcept
    {
        used = 0;
        overflow = false;
    }

    bool owns (const void* p) const noexcept
    {
        const auto* b = static_cast<const std::byte*> (p);
        return b >= block.get() && b < block.get() + capacity;
    }

    std::size_t getCapacity() const noexcept  { return capacity; }
    std::size_t getUsed() const noexcept      { return used; }
    /** The most any piece of work used since the arena was made. */
    std::size_t getPeak() const noexcept      { return peak; }
    /** An allocation was refused since the last reset. */
    bool overflowed() const noexcept          { return overflow; }

    /** The calling thread's current arena; null outside every scope. */
    static KSScratchArena* current() noexcept  { return currentSlot(); }

    /** Makes arena the calling thread's scratch memory until the scope ends. The outermost
        scope of an arena empties it first; a scope inside another of the same arena only
        continues it. The previous arena (or none) is current again afterwards.
    */
    class Scope
    {
    public:
        explicit Scope (KSScratchArena& arena) noexcept
            : previous (currentSlot())
        {
            if (arena.depth++ == 0)
                arena.reset();

            currentSlot() = &arena;
        }

        ~Scope()
        {
            --currentSlot()->depth;
            currentSlot() = previous;
        }

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        KSScratchArena* previous;
    };

private:
    static KSScratchArena*& currentSlot() noexcept
    {
        thread_local KSScratchArena* slot = nullptr;
        return slot;
    }

    std::unique_ptr<std::byte[]> block;
    std::size_t capacity = 0;
    std::size_t limit = 0;
    std::size_t used = 0;
    std::size_t peak = 0;
    int depth = 0;
    bool overflow = false;

    KSScratchArena (const KSScratchArena&) = delete;
    KSScratchArena& operator= (const KSScratchArena&) = delete;
};

/** A standard allocator over the current thread's scratch arena (the heap outside a
    scope). Each allocation carries a 16-byte header that says where it came from, so a
    container made inside a scope may be destroyed outside it and the other way round.
*/
template <typename T>
class KSScratchAllocator
{
public:
    using value_type = T;

    KSScratchAllocator() noexcept = default;
    template <typename U>
    KSScratchAllocator (const KSScratchAllocator<U>&) noexcept {}

    T* allocate (std::size_t n)
    {
        static_assert (alignof (T) <= header, "over-aligned scratch value");

        if (n > (std::size_t (-1) - header) / sizeof (T))
            throw std::bad_alloc();

        const auto bytes = n * sizeof (T) + header;
        std::byte* base = nullptr;

        if (auto* arena = KSScratchArena::current())
        {
            base = static_cast<std::byte*> (arena->allocate (bytes, header));
            *reinterpret_cast<std::uintptr_t*> (base) = fromArena;
        }
        else
        {
            base = static_cast<std::byte*> (::operator new (bytes));
            *reinterpret_cast<std::uintptr_t*> (base) = fromHeap;
        }

        return reinterpret_cast<T*> (base + header);
    }

    void deallocate (T* p, std::size_t) noexcept
    {
        auto* base = reinterpret_cast<std::byte*> (p) - header;

        if (*reinterpret_cast<std::uintptr_t*> (base) == fromHeap)
            ::operator delete (base);
    }

    template <typename U>
    bool operator== (const KSScratchAllocator<U>&) const noexcept  { return true; }

private:
    static constexpr std::size_t header = 16;
    static constexpr std::uintptr_t fromHeap = 0x4b534850;    // "KSHP"
    static constexpr std::uintptr_t fromArena = 0x4b534152;   // "KSAR"
};

/** A vector in scratch memory (see KSScratchArena). */
template <typename T>
using KSScratchVector = std::vector<T, KSScratchAllocator<T>>;

/** Element-wise equality with a vector of another allocator (found by argument-dependent
    lookup through KSScratchAllocator), so that scratch results compare with plain vectors.
*/
template <typename T, typename OtherAllocator>
    requires (! std::is_same_v<OtherAllocator, KSScratchAllocator<T>>)
bool operator== (const std::vector<T, KSScratchAllocator<T>>& a, const std::vector<T, OtherAllocator>& b)
{
    return a.size() == b.size() && std::equal (a.begin(), a.end(), b.begin());
}

/** A stable sort whose buffer is scratch memory (std::stable_sort takes its buffer from the
    heap): a bottom-up merge sort of runs that insertion sort puts in order, O(n log n)
    comparisons. A stable sort has one result, so how it gets there is free: the generators
    mostly hand over lists that are already in order, or nearly, which this sees at once (a
    list in order is left as it is; two neighbouring runs already in order are copied, not
    merged).
*/
template <typename Iterator, typename Compare>
void ksStableSort (Iterator first, Iterator last, Compare compare)
{
    using Value = typename std::iterator_traits<Iterator>::value_type;
    const auto n = static_cast<std::size_t> (last - first);

    if (n < 2)
        return;

    const auto firstDescent = std::is_sorted_until (first, last, compare);

    if (firstDescent == last)
        return;

    // Two runs in order (a riff and the notes added after it, say): one merge.
    if (std::is_sorted (firstDescent, last, compare))
    {
        KSScratchVector<Value> merged;
        merged.reserve (n);
        std::merge (std::make_move_iterator (first), std::make_move_iterator (firstDescent),
                    std::make_move_iterator (firstDescent), std::make_move_iterator (last),
                    std::back_inserter (merged), compare);
        std::move (merged.begin(), merged.end(), first);
        return;
    }

    KSScratchVector<Value> buffer (first, last);
    KSScratchVector<Value> other (n);
    auto* from = &buffer;
    auto* to = &other;

    // Runs of 16 by insertion sort, which moves an element only past greater ones (stable).
    constexpr std::size_t run = 16;

    for (std::size_t low = 0; low < n; low += run)
    {
        const auto begin = from->begin() + static_cast<std::ptrdiff_t> (low);
        const auto end = from->begin() + static_cast<std::ptrdiff_t> (std::min (low + run, n));

        for (auto i = begin + 1; i < end; ++i)
        {
            if (! compare (*i, *(i - 1)))
                continue;

            auto value = std::move (*i);
            auto j = i;

            do
            {
                *j = std::move (*(j - 1));
                --j;
            }
            while (j != begin && compare (value, *(j - 1)));

            *j = std::move (value);
        }
    }

    for (std::size_t width = run; width < n; width *= 2)
    {
        for (std::size_t low = 0; low < n; low += 2 * width)
        {
            const auto begin = from->begin() + static_cast<std::ptrdiff_t> (low);
            const auto mid = from->begin() + static_cast<std::ptrdiff_t> (std::min (low + width, n));
            const auto high = from->begin() + static_cast<std::ptrdiff_t> (std::min (low + 2 * width, n));
            const auto target = to->begin() + static_cast<std::ptrdiff_t> (low);

            if (mid == high || ! compare (*mid, *(mid - 1)))
                std::copy (begin, high, target);
            else
                std::merge (begin, mid, mid, high, target, compare);
        }

        std::swap (from, to);
    }

    std::copy (from->begin(), from->end(), first);
}

/** ksStableSort with operator<. */
template <typename Iterator>
void ksStableSort (Iterator first, Iterator last)
{
    ksStableSort (first, last, std::less<>());
}

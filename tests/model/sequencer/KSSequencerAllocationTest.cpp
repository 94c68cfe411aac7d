/*
 * Checks that work done during playback makes no allocation through operator new. The replaced
 * operators count calls while an AllocationCounter lives, and the tests place one around
 * rendering, a live bend with a posted notification, and a snapshot capture. Riffs, buffers and
 * storage are set up before the counter starts, and the count is copied out before the checks,
 * which may allocate themselves. One test allocates on purpose, to show that a count of zero means
 * something.
 */
#include "KSSequencerTestSupport.h"
#include "model/sequencer/KSSequencerSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#if defined (_WIN32)
 #include <malloc.h>
#endif
#include <new>
#include <thread>

// This file replaces the global operator new and delete of the whole test executable. They
// only count while a test arms them, so every other test runs as usual.

namespace
{
    // Shared by all threads, so an armed counter also sees allocations made elsewhere. Both are
    // atomic because operator new can run on several threads at once.
    std::atomic<bool> countingAllocations { false };
    std::atomic<long> allocationCount { 0 };
    int* volatile allocationSink = nullptr;   // keeps a test allocation from being optimised away

    // operator new must not return null even for size 0, while malloc (0) may, so at least one
    // byte is requested. A call is counted even if the allocation then fails.
    void* allocate (std::size_t size)
    {
        if (countingAllocations.load (std::memory_order_relaxed))
            allocationCount.fetch_add (1, std::memory_order_relaxed);

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (countingAllocations.load (std::memory_order_relaxed))
            allocationCount.fetch_add (1, std::memory_order_relaxed);

        const auto align = static_cast<std::size_t> (alignment);
        // aligned_alloc expects a size that is a multiple of the alignment: 70 bytes at 32 become
        // (70 + 31) / 32 * 32 = 96. Size 0 stays 0 here, so the calls below then request one full
        // alignment unit.
        const auto rounded = (size + align - 1) / align * align;

#if defined (_WIN32)
        // Windows has no aligned_alloc: its aligned blocks come from _aligned_malloc and go
        // back through _aligned_free (the aligned deletes below).
        if (auto* p = ::_aligned_malloc (rounded == 0 ? align : rounded, align))
            return p;
#else
        if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
            return p;
#endif

        throw std::bad_alloc();
    }

    /** Counts the heap allocations made while it lives. */
    struct AllocationCounter
    {
        // The count is cleared before counting starts. Counters must not be nested: an inner one
        // would clear the shared count and, at its end, stop the counting for the outer one.
        AllocationCounter()
        {
            allocationCount = 0;
            countingAllocations = true;
        }

        ~AllocationCounter()
        {
            countingAllocations = false;
        }

        long count() const  { return allocationCount.load(); }
    };
}

void* operator new (std::size_t size)                                           { return allocate (size); }
void* operator new[] (std::size_t size)                                         { return allocate (size); }
// The nothrow forms report failure as null. The exception has to be caught here, since leaving a
// noexcept function with it would end the program.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t alignment)               { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment)             { return allocateAligned (size, alignment); }
// Must match the malloc in allocate. Releases are not counted.
void operator delete (void* p) noexcept                                         { std::free (p); }
void operator delete[] (void* p) noexcept                                       { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                            { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                          { std::free (p); }
#if defined (_WIN32)
void operator delete (void* p, std::align_val_t) noexcept                       { ::_aligned_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                     { ::_aligned_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept          { ::_aligned_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept        { ::_aligned_free (p); }
#else
void operator delete (void* p, std::align_val_t) noexcept                       { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                     { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept          { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept        { std::free (p); }
#endif

using namespace KSSequencerTest;

namespace
{
    /** A full, busy riff: a note on every step, notes inside steps and overlaps, stutter,
        bends of every kind, a silent gategrid block, and a lane-specific playback style.
    */
    void makeBusy (InspectableLane& lane, int laneIndex)
    {
        // The lists are changed in place, so the lock is held throughout. Notes and bends are
        // appended, so the lane should start empty; one call adds 32 + 11 = 43 notes and 8 bends.
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        auto& notes = lane.getNotes();

        for (int s = 0; s < 32; ++s)
        {
            KSNote note;
            note.step = static_cast<std::uint16_t> (s * 100);
            // Every fifth note reaches over the following steps, and the one at step 30 runs to
            // 3250, past the riff end at 3200. The others end where the next step begins.
            note.length = static_cast<std::uint16_t> (s % 5 == 0 ? 250 : 100);
            note.pitch = static_cast<std::uint8_t> (48 + (s * 7 + laneIndex * 3) % 36);
            notes.push_back (note);

            if (s % 3 == 1)
            {
                KSNote inner = note;
                // Begins halfway through the step and ends at 90, while the outer note is still
                // held.
                inner.step = static_cast<std::uint16_t> (s * 100 + 50);
                inner.length = 40;
                inner.pitch = static_cast<std::uint8_t> (note.pitch + 5);
                notes.push_back (inner);
            }

            lane.getSteps()[static_cast<std::size_t> (s)].density = static_cast<std::uint8_t> (1 + s % 4);
            // Steps 0, 7, 14, 21 and 28 get volume 0, the others 61 to 91.
            lane.getSteps()[static_cast<std::size_t> (s)].volume = static_cast<std::uint8_t> (s % 7 == 0 ? 0 : 60 + s);
        }

        // The third value runs from laneIndex to laneIndex + 7, so lanes 0 to 5 together cover 0
        // to 12.
        for (int b = 0; b < 8; ++b)
            lane.getBends().push_back ({ static_cast<std::uint8_t> (b * 4), 2, static_cast<std::uint8_t> ((b + laneIndex) % 13), 3 });

        lane.gategridBlockActive[static_cast<std::size_t> (1 + laneIndex % 3)] = false;
        // The flags are written directly, without the setters that keep the two styles apart, so
        // they go to different lanes.
        lane.staccatoAll = laneIndex == 1;
        lane.legatoAll = laneIndex == 2;
    }
}

TEST (KSSequencerAllocation, sixLanesRenderBusyRiffsWithoutAHeapAllocation)
{
    Rig rig (6);

    for (int i = 0; i < 6; ++i)
    {
        auto& lane = rig.lane (i);
        makeBusy (lane, i);
        lane.setShuffle (static_cast<std::uint8_t> (i * 15), false);
        lane.setMotion (static_cast<KSMotion> (i % 3), false);
        lane.setBypassVolume (i % 2 == 0);
    }

    rig.lane (4).setRange ({ 3, 13 });
    rig.lane (5).setQuantization (11, false);

    // Each lane renders into its own buffer, sized the way the processor sizes its buffers.
    std::vector<juce::MidiBuffer> buffers (6);

    for (auto& b : buffers)
        b.ensureSize (16384);

    // Renders the blocks lane by lane and adds the number of events to messages. The playhead
    // moves on after the last lane, so the six lanes see the same position within a block.
    const auto renderBlocks = [&] (int count, int blockSize, long& messages)
    {
        for (int block = 0; block < count; ++block)
        {
            for (std::size_t i = 0; i < 6; ++i)
            {
                auto& lane = *rig.lanes[i];
                buffers[i].clear();
                // Held over both calls, so that code taking the same lock cannot change the lane
                // between receiving its buffer and rendering into it.
                const KSRecursiveLock::ScopedLockType sl (lane.getLock());
                lane.setOutputBuffer (&buffers[i]);
                lane.generateMidiMessages (static_cast<std::uint32_t> (blockSize), 0);
                messages += buffers[i].getNumEvents();
            }

            rig.playhead.position = rig.playhead.position + blockSize;

            // A transport jump now and then: every lane flushes and finds its step again.
            if (block % 97 == 96)
            {
                // In the run of 400 blocks this happens after blocks 96, 193, 290 and 387, and in
                // the run of 100 after block 96.
                for (auto& lane : rig.lanes)
                {
                    const KSRecursiveLock::ScopedLockType sl (lane->getLock());
                    lane->requestTransportResync();
                }
            }
        }
    };

    // The storage of each buffer; it moves only when the buffer grows.
    std::vector<const std::uint8_t*> storage;

    // The counter alone would miss a growing buffer: juce arrays take their memory from malloc and
    // realloc, not from operator new.
    for (auto& b : buffers)
        storage.push_back (b.data.begin());

    long messages = 0;
    long allocations = 0;
    {
        const AllocationCounter counter;
        renderBlocks (400, 64, messages);
        renderBlocks (100, 480, messages);
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_GT (messages, 2000);   // the riffs really played

    for (std::size_t i = 0; i < buffers.size(); ++i)
        EXPECT_EQ (buffers[i].data.begin(), storage[i]) << "buffer " << i << " grew";
}

TEST (KSSequencerAllocation, theCounterSeesAnAllocation)
{
    long allocations = 0;
    {
        const AllocationCounter counter;
        // If the replaced operators were not in use or the counter did not arm, the other tests
        // would still get 0 and prove nothing.
        auto p = std::make_unique<int> (3);
        allocationSink = p.get();
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 1);
}

TEST (KSSequencerAllocation, aLiveBendAndItsPostedNotificationAllocateNothing)
{
    Rig rig (1);
    auto& lane = rig.lane (0);
    KSBendShapeSet shapes;
    shapes.set (3);
    shapes.set (7);
    lane.getDice().setSelectedBendShapes (shapes);

    long allocations = 0;
    int drawn = 0;

    std::thread audio ([&]
    {
        // Created inside the thread, so what std::thread itself allocates to start is not counted.
        const AllocationCounter counter;

        for (int i = 0; i < 100; ++i)
            drawn += lane.getBendMessageForCurrentEffect().has_value() ? 1 : 0;

        lane.blinkDiceButton();   // a notification posted from this thread
        // Covers posting the notification but not its delivery, which follows on the main thread.
        // The join below orders the writes to allocations and drawn before they are read.
        allocations = counter.count();
    });

    audio.join();
    deliverPostedNotifications();

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (drawn, 100);
}

TEST (KSSequencerAllocation, aSnapshotCapturedIntoExistingStorageAllocatesNothingAndEqualsACopy)
{
    Rig rig (1);
    auto& lane = rig.lane (0);
    makeBusy (lane, 2);

    auto storage = makeSequencerSnapshotStorage();
    // These three must be replaced by the lane's eight bends, not added to, or the comparison
    // below fails.
    storage.bends.assign (3, KSBend {});   // left over from an earlier capture

    long allocations = 0;
    {
        const AllocationCounter counter;
        captureSequencerSnapshotInto (lane, storage);
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0);
    // The second capture returns a new snapshot and may allocate, so it is taken after the counter
    // has ended.
    EXPECT_EQ (storage, captureSequencerSnapshot (lane));
}

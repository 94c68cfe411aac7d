#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <thread>

// This file replaces the global operator new and delete of the whole test executable and,
// outside the address-sanitizer build, the C allocation functions too (JUCE's containers
// allocate with malloc and realloc, not with operator new). They only count while a test
// arms them, on the thread that armed them, so every other test runs as usual.

#if defined (__SANITIZE_ADDRESS__)
 #define OSTREL_COUNT_MALLOC 0
#else
 #define OSTREL_COUNT_MALLOC 1
#endif

namespace
{
    std::atomic<bool> countingAllocations { false };
    std::atomic<long> allocationCount { 0 };
    std::atomic<std::thread::id> countedThread;

    void countOne() noexcept
    {
        if (countingAllocations.load (std::memory_order_relaxed) && countedThread.load() == std::this_thread::get_id())
        {
            // OSTREL_ABORT_ON_ALLOCATION=<n>: stops at the n-th counted allocation, for a debugger.
            const auto count = allocationCount.fetch_add (1, std::memory_order_relaxed) + 1;

            if (const auto* stopAt = std::getenv ("OSTREL_ABORT_ON_ALLOCATION"); stopAt != nullptr && std::atol (stopAt) == count)
                std::abort();
        }
    }

    void* allocate (std::size_t size)
    {
        if (! OSTREL_COUNT_MALLOC)
            countOne();

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        if (! OSTREL_COUNT_MALLOC)
            countOne();

        const auto align = static_cast<std::size_t> (alignment);
        const auto rounded = (size + align - 1) / align * align;

        if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
            return p;

        throw std::bad_alloc();
    }

}

audiotest::AllocationCounter::AllocationCounter()
{
    allocationCount = 0;
    countedThread = std::this_thread::get_id();
    countingAllocations = true;
}

audiotest::AllocationCounter::~AllocationCounter()  { countingAllocations = false; }
void audiotest::AllocationCounter::pause()          { countingAllocations = false; }
void audiotest::AllocationCounter::resume()         { countingAllocations = true; }
long audiotest::AllocationCounter::count() const    { return allocationCount.load(); }

#if OSTREL_COUNT_MALLOC
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)                       { countOne(); return __libc_malloc (size); }
    void* calloc (std::size_t count, std::size_t size)    { countOne(); return __libc_calloc (count, size); }
    void* realloc (void* p, std::size_t size)             { countOne(); return __libc_realloc (p, size); }
    void* aligned_alloc (std::size_t align, std::size_t size)  { countOne(); return __libc_memalign (align, size); }
    int posix_memalign (void** p, std::size_t align, std::size_t size)
    {
        countOne();
        *p = __libc_memalign (align, size);
        return *p != nullptr ? 0 : ENOMEM;
    }
}
#endif

void* operator new (std::size_t size)                                           { return allocate (size); }
void* operator new[] (std::size_t size)                                         { return allocate (size); }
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
void operator delete (void* p) noexcept                                         { std::free (p); }
void operator delete[] (void* p) noexcept                                       { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                            { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                          { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                       { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                     { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept          { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept        { std::free (p); }

using namespace audiotest;

namespace
{
    constexpr int numBlocks = 6000;

    /** Six busy lanes: a note on every step (some inside steps and overlapping), bends,
        stutter, different note lengths and directions; riff and gategrid boundaries every
        few thousand blocks, quarter points more often.
    */
    void makeLanesBusy (ProcessorRig& rig)
    {
        for (int laneIndex = 0; laneIndex < 6; ++laneIndex)
        {
            auto& lane = rig.lane (laneIndex);

            {
                const KSRecursiveLock::ScopedLockType sl (lane.getLock());
                auto& notes = lane.getNotes();

                for (int s = 0; s < 32; ++s)
                {
                    KSNote note;
                    note.step = (std::uint16_t) (s * 100);
                    note.length = (std::uint16_t) (s % 5 == 0 ? 250 : 90);
                    note.pitch = (std::uint8_t) (40 + (s * 7 + laneIndex * 5) % 48);
                    notes.push_back (note);

                    if (s % 4 == 1)
                    {
                        note.step = (std::uint16_t) (s * 100 + 50);
                        note.length = 30;
                        notes.push_back (note);
                    }

                    lane.getSteps()[(std::size_t) s].density = (std::uint8_t) (1 + s % 4);
                }

                for (int b = 0; b < 6; ++b)
                    lane.getBends().push_back ({ (std::uint8_t) (b * 5), 2, (std::uint8_t) ((b + laneIndex) % 13), 3 });
            }

            // Faster lanes pass their riff ends and quarter points more often.
            lane.setQuantization ((KSNoteLength) (laneIndex % 2 == 0 ? KSNoteLengths::sixteenth : 11), false);
            lane.setMotion (laneIndex == 3 ? KSMotion::pingPong : KSMotion::forward, false);
        }

        rig.model().setGategridInfinitySubdivision (4);
    }

    /** The incoming MIDI and transport changes of block b. */
    juce::MidiBuffer scenarioBlock (ProcessorRig& rig, int b, juce::int64& hostPosition, bool& hostPlaying, double& tempo)
    {
        juce::MidiBuffer midi;

        if (b % 7 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1 + b % 3, 48 + b % 24, (juce::uint8) 100), b % 64);

        if (b % 7 == 3)
            midi.addEvent (juce::MidiMessage::noteOff (1 + (b - 3) % 3, 48 + (b - 3) % 24), (b * 5) % 64);

        if (b % 5 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1 + b % 100, b % 128), 10);

        if (b % 13 == 0)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, (b * 37) % 16384), 20);

        // Starts, stops, jumps and a tempo change.
        if (b == 900)         hostPlaying = false;
        if (b == 1000)        hostPlaying = true;
        if (b == 1800)        hostPosition += 48000;
        if (b == 2500)        tempo = 132.0;
        if (b == 3200)        hostPosition -= 10000;
        if (b == 4100)        { hostPlaying = false; }
        if (b == 4105)        { hostPlaying = true; hostPosition = 0; }
        if (b == 5000)        tempo = 120.0;

        rig.host.set (hostPlaying, hostPosition, tempo);

        if (hostPlaying)
            hostPosition += ProcessorRig::blockSize;

        return midi;
    }

    struct Scenario
    {
        Scenario()
        {
            makeLanesBusy (rig);
            rig.audio.setSize (2, ProcessorRig::blockSize);

            // The MIDI of every block and the host transport are made before counting.
            juce::int64 position = 0;
            bool playing = true;
            double tempo = 120.0;

            for (int b = 0; b < numBlocks; ++b)
            {
                inputs.push_back (scenarioBlock (rig, b, position, playing, tempo));
                inputs.back().ensureSize (4096);
                transport.push_back (rig.host.position);
            }
        }

        ProcessorRig rig;
        std::vector<juce::MidiBuffer> inputs;
        std::vector<juce::Optional<juce::AudioPlayHead::PositionInfo>> transport;
    };

    /** Runs all blocks the way a plug-in wrapper does: one MIDI buffer of the host's,
        refilled before each block (not counted). Returns the allocations processBlock made;
        boundaries counts the blocks in which the gategrid infinity loop moved.
    */
    long countAllocations (Scenario& s, int& boundaries)
    {
        juce::MidiBuffer hostBuffer;
        hostBuffer.ensureSize (4096);
        boundaries = 0;
        AllocationCounter counter;

        for (int b = 0; b < numBlocks; ++b)
        {
            counter.pause();
            hostBuffer.clear();
            hostBuffer.addEvents (s.inputs[(std::size_t) b], 0, -1, 0);
            s.rig.host.position = s.transport[(std::size_t) b];
            const auto loopBefore = s.rig.model().getGategridInfinityLoop();
            counter.resume();

            s.rig.processor.processBlock (s.rig.audio, hostBuffer);

            boundaries += s.rig.model().getGategridInfinityLoop() != loopBefore ? 1 : 0;
        }

        return counter.count();
    }
}

TEST (KSProcessorAllocation, processBlockAllocatesNothingWithBusyLanesMidiTransportChangesAndBoundaries)
{
    // On the message thread, so the notifications the blocks raise are delivered at once;
    // the riff and grid boundaries reach the model's handlers, which have nothing to do
    // while infinity is off.
    Scenario scenario;

    int boundaries = 0;
    countAllocations (scenario, boundaries); // once through, to let every buffer reach its size
    EXPECT_EQ (countAllocations (scenario, boundaries), 0);
}

TEST (KSProcessorAllocation, processBlockOnAnAudioThreadWithGategridInfinityAllocatesNothing)
{
    // The same from a thread that is not the message thread, with gategrid infinity counting
    // the grid boundaries (and re-randomising the blocks every third): notifications that
    // blocks raise (transport, tempo, gategrid, infinity loop) are posted to the message
    // thread from here.
    Scenario scenario;
    scenario.rig.model().setGategridInfinityState (KSInfinityMode::infinity, 3, true);

    long allocations = -1;
    int boundaries = 0;

    std::thread audioThread ([&]
    {
        int warm = 0;
        countAllocations (scenario, warm);
        allocations = countAllocations (scenario, boundaries);
    });
    audioThread.join();

    EXPECT_EQ (allocations, 0) << "allocations while posting notifications from the audio thread";
    EXPECT_GT (boundaries, 10);
}

TEST (KSProcessorAllocation, systemExclusiveInputOfAnyLengthPassesThroughWithoutAllocating)
{
    // A host sends system-exclusive messages between the notes; each goes out unchanged.
    // 65529 bytes is the longest a juce::MidiBuffer walks correctly: a longer one is dropped
    // and counted (JUCE's buffer would step over it by a size that wraps, for ever at 65530).
    ProcessorRig rig;
    rig.audio.setSize (2, ProcessorRig::blockSize);

    for (const int length : { 9, 200, 5000, 65529, 65530, 65535 })
    {
        SCOPED_TRACE (length);
        const bool passes = length <= KSProcessor::longestEventDataBytes;

        juce::HeapBlock<juce::uint8> bytes ((std::size_t) length);

        for (int i = 0; i < length; ++i)
            bytes[i] = (juce::uint8) (i % 128);

        bytes[0] = 0xf0;
        bytes[length - 1] = 0xf7;

        juce::MidiBuffer hostBuffer;
        hostBuffer.ensureSize ((std::size_t) length + 4096);
        long allocations = 0;
        int passedThrough = 0;
        const auto droppedBefore = rig.processor.getNumDroppedEvents();

        for (int b = 0; b < 40; ++b)
        {
            // The long message is added last: JUCE's buffer cannot add an event after one
            // longer than 65529 bytes.
            hostBuffer.clear();
            hostBuffer.addEvent (juce::MidiMessage::noteOn (1, 86, (juce::uint8) 90), 3);
            hostBuffer.addEvent (juce::MidiMessage::noteOff (1, 86), 40);
            hostBuffer.addEvent (bytes.get(), length, 17);

            AllocationCounter counter;
            rig.processor.processBlock (rig.audio, hostBuffer);
            allocations += counter.count();

            for (const auto event : hostBuffer)
                if (event.numBytes == length && std::memcmp (event.data, bytes.get(), (std::size_t) length) == 0)
                    ++passedThrough;
        }

        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (passedThrough, passes ? 40 : 0);
        EXPECT_EQ (rig.processor.getNumDroppedEvents() - droppedBefore, passes ? 0u : 40u);
    }
}

TEST (KSProcessorAllocation, theFirstGridBoundariesOfANewAudioThreadAllocateNothing)
{
    // A host may move its audio callback to a new thread at any time. Disintegration draws
    // from the thread's own generator at each grid boundary, so each new thread makes its
    // first draw inside a block.
    Scenario scenario;
    auto& model = scenario.rig.model();
    model.setNumGategridBlocks (4);
    model.setGategridInfinityState (KSInfinityMode::disintegration, 16, true);

    // Every buffer reaches its size on a thread of its own first.
    int boundaries = 0;
    std::thread ([&] { countAllocations (scenario, boundaries); }).join();

    for (int thread = 0; thread < 3; ++thread)
    {
        // The grid starts whole again, and the loop from 0.
        model.setGategridInfinityState (KSInfinityMode::disintegration, 16, false);

        for (int laneIndex = 0; laneIndex < 6; ++laneIndex)
            for (std::uint8_t block = 0; block < 4; ++block)
                scenario.rig.lane (laneIndex).setGategridBlockActive (block, true, true, false, false);

        model.setGategridInfinityState (KSInfinityMode::disintegration, 16, true);
        long allocations = -1;
        std::thread ([&] { allocations = countAllocations (scenario, boundaries); }).join();

        EXPECT_EQ (allocations, 0) << "audio thread " << thread;
        EXPECT_GT (boundaries, 10);
    }
}

// Cost of rendering the six lanes, per 64-sample and per 16-sample block at 48 kHz and
// 120 BPM (the argument is the block size). The goal: under 0.15 % of a 64-sample block.
//
// Each lane holds a full 32-step riff: a note on every step, notes inside steps, stutter
// densities 1-4, bends over every step, a silent gategrid block, shuffle and the three
// motions. One iteration renders one block of all six lanes the way the processor does
// (lane lock, output buffer, generateMidiMessages). The counter "realTimePercent" is the
// cost of one block as a percentage of the block's own duration (64 / 48000 s = 1.33 ms).

#include "audio/KSPlayhead.h"
#include "model/sequencer/KSSequencer.h"
#include "model/sequencer/KSSequencerHost.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int numLanes = 6;

    // Stands in for the real host with fixed answers: the setters do nothing and getSequencer
    // returns null, so no lane can reach another through it.
    class BenchHost : public KSSequencerHost
    {
    public:
        BenchHost()  { triggers.freePlay = true; }

        KeyboardTriggers getKeyboardTriggers() const noexcept override   { return triggers; }
        std::uint8_t getNumGategridBlocks() const noexcept override       { return 8; }
        double getGlobalPlaybackSpeedMultiplier() const noexcept override { return 1.0; }
        std::uint8_t getGlobalOctaveState() const noexcept override       { return 2; }
        // Lanes 0-5 map to channels 1-6.
        int getOutputChannel (std::uint8_t lane) const noexcept override  { return lane + 1; }
        void setAllMode (bool, bool) override {}
        void updateParameterValue (KSMidiCommandId) override {}
        void updateRiffParameterValue (KSMidiCommandId, std::uint8_t) override {}
        bool isGategridMonoMode() const noexcept override { return false; }
        void setGategridMonoMode (bool) override {}
        void enforceMonoForBlock (std::uint8_t, std::optional<std::uint8_t>) override {}
        KSSequencer* getSequencer (std::uint8_t) const noexcept override { return nullptr; }

        KeyboardTriggers triggers;
    };

    // Declared before the playhead in the benchmark, because the playhead is built on a reference
    // to it.
    class BenchPlayheadOwner : public KSPlayhead::Owner
    {
    public:
        const juce::CriticalSection& getPlayheadLock() const noexcept override  { return callbackLock; }
        std::uint8_t getSequencerMode() const noexcept override                 { return 0; }

        juce::CriticalSection callbackLock;
    };

    // Appends to whatever the lane holds, so it expects a new lane. It adds 48 notes in ascending
    // start order: 32 on the steps and 16 halfway through the odd ones.
    void fillRiff (KSSequencer& lane, int laneIndex)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());

        for (int s = 0; s < 32; ++s)
        {
            KSNote note;
            note.step = static_cast<std::uint16_t> (s * 100);
            // A step is 100 units here, so every fourth note lasts two steps: the one at 400 still
            // sounds when step 5 starts at 500.
            note.length = static_cast<std::uint16_t> (s % 4 == 0 ? 200 : 100);
            // Stays within 48-83. The lane offset gives the lanes different pitches on the same
            // step.
            note.pitch = static_cast<std::uint8_t> (48 + (s * 5 + laneIndex * 7) % 36);
            lane.getNotes().push_back (note);

            // The second note overlaps the first: step 1 of lane 0 has pitch 53 over 100-199 and
            // pitch 56 over 150-199.
            if (s % 2 == 1)
            {
                note.step = static_cast<std::uint16_t> (s * 100 + 50);
                note.length = 50;
                note.pitch = static_cast<std::uint8_t> (note.pitch + 3);
                lane.getNotes().push_back (note);
            }

            lane.getSteps()[static_cast<std::size_t> (s)].density = static_cast<std::uint8_t> (1 + (s + laneIndex) % 4);
        }

        // Starts at 0, 2, ... 30 with a width of 2 cover all 32 steps without a gap.
        for (int b = 0; b < 16; ++b)
            lane.getBends().push_back ({ static_cast<std::uint8_t> (b * 2), 2, static_cast<std::uint8_t> ((b + laneIndex) % 13), 2 });
    }

    void BM_SixLanesRenderFullRiffs (benchmark::State& state)
    {
        const auto blockSize = static_cast<int> (state.range (0));
        BenchPlayheadOwner owner;
        KSPlayhead playhead (owner, false);
        playhead.sampleRate = sampleRate;
        playhead.recomputeNoteLengths();
        playhead.setPlaying (true, false);

        // The lanes refer to the host and the playhead, so both are declared first and destroyed
        // after them.
        BenchHost host;
        std::vector<std::unique_ptr<KSSequencer>> lanes;
        std::array<juce::MidiBuffer, numLanes> buffers;

        for (int i = 0; i < numLanes; ++i)
        {
            auto lane = std::make_unique<KSSequencer> (host, playhead, static_cast<std::uint8_t> (i));
            fillRiff (*lane, i);
            lane->setShuffle (static_cast<std::uint8_t> (i * 20), false);
            lane->setMotion (static_cast<KSMotion> (i % 3), false);
            lanes.push_back (std::move (lane));
            // Reserved up front so that the timed loop need not allocate while a block's messages
            // fit.
            buffers[static_cast<std::size_t> (i)].ensureSize (8192);
        }

        std::int64_t messages = 0;
        const auto started = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            for (std::size_t i = 0; i < lanes.size(); ++i)
            {
                auto& buffer = buffers[i];
                // Keeps the reserved storage. Without it, events would pile up and be counted
                // again in every later block.
                buffer.clear();

                const KSRecursiveLock::ScopedLockType sl (lanes[i]->getLock());
                lanes[i]->setOutputBuffer (&buffer);
                lanes[i]->generateMidiMessages (static_cast<std::uint32_t> (blockSize), 0);
                messages += buffer.getNumEvents();
            }

            // Moves on only after all six lanes have rendered, so they share one block position;
            // without it each iteration would render the same block.
            playhead.position = playhead.position + blockSize;
            benchmark::ClobberMemory();
        }

        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        const auto blockSeconds = blockSize / sampleRate;
        const auto iterations = static_cast<double> (state.iterations());

        // For example, 1,000,000 blocks of 64 samples in 2 s are 2 us each, or 0.15 % of 1333 us.
        state.counters["realTimePercent"] = 100.0 * elapsed.count() / (iterations * blockSeconds);
        // An average, so it can be fractional.
        state.counters["messagesPerBlock"] = benchmark::Counter (static_cast<double> (messages) / static_cast<double> (state.iterations()));
    }
}

// The smaller block spreads the fixed cost per call over a quarter of the samples, so that
// overhead weighs more in its percentage.
BENCHMARK (BM_SixLanesRenderFullRiffs)->Arg (64)->Arg (16);

// Cost of the central model's whole state: saving it as the host's chunk, loading such a
// chunk (read and check everything, then apply it), and opening an undo action (a snapshot
// of all six lanes, as a performance action on the audio thread does).
//
// The state is a busy one: six lanes with 128 notes, 16 bends and 32 non-default steps
// each. The goals: a load under 400 us, of which the part that holds the processor's
// callback lock (BM_LoadStateLockHeld) under 100 us; saving well under 1 ms; BM_StartAction also
// reports "blockPercent", its share of a 64-sample block at 48 kHz (1.33 ms).

#include "BenchModelSupport.h"
#include "audio/KSPlayhead.h"
#include "model/KSManager.h"
#include "model/KSStorage.h"
#include "serialization/tarn/Tarn.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{
    constexpr double blockSeconds = 64.0 / 48000.0;

    using benchsupport::ProcessorSide;

    /** One busy model; the benchmark thread is its message thread and its storage lives in
        a temporary folder.
    */
    struct BusyModel
    {
        BusyModel()
        {
            benchsupport::prepareModelProcess ("ostrel-model-state-bench");

            model = std::make_unique<KSManager> (&side, playhead, createEmptyMidiDevices());

            for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
            {
                auto& lane = *model->getSequencer (i);
                lane.clearNotes();

                for (int n = 0; n < 128; ++n)
                    lane.appendNoteEngineSteps (static_cast<std::uint16_t> (n * 25), 20,
                                                static_cast<std::uint8_t> (36 + (n * 7 + i) % 60), false, n % 9 == 0);

                lane.clearBends();

                for (std::uint8_t b = 0; b < 16; ++b)
                    lane.appendBend ({ static_cast<std::uint8_t> (b * 2), 2, static_cast<std::uint8_t> (b % 13), 3 });

                for (std::uint8_t s = 0; s < 32; ++s)
                {
                    auto step = lane.getSteps()[s];
                    step.volume = static_cast<std::uint8_t> (40 + s * 2);
                    step.density = static_cast<std::uint8_t> (1 + s % 4);
                    step.lockVolume = s % 5 == 0;
                    lane.setStep (s, step, false, false);
                }
            }

            model->saveStateChunk (chunk);
        }

        ProcessorSide side;
        KSPlayhead playhead { side, false };
        std::unique_ptr<KSManager> model;
        juce::MemoryBlock chunk;
    };

    BusyModel& busyModel()
    {
        static BusyModel instance;
        return instance;
    }

    void BM_SaveState (benchmark::State& state)
    {
        auto& busy = busyModel();
        juce::MemoryBlock chunk;

        for (auto _ : state)
        {
            busy.model->saveStateChunk (chunk);
            benchmark::DoNotOptimize (chunk.getData());
        }

        state.counters["bytes"] = static_cast<double> (chunk.getSize());
    }

    void BM_LoadState (benchmark::State& state)
    {
        auto& busy = busyModel();

        for (auto _ : state)
            if (! busy.model->loadStateChunk (busy.chunk.getData(), static_cast<int> (busy.chunk.getSize())))
                state.SkipWithError ("the busy state did not load");
    }

    /** The first half of a load alone: reading and checking everything, applying nothing. */
    void BM_ReadState (benchmark::State& state)
    {
        auto& busy = busyModel();

        for (auto _ : state)
        {
            juce::MemoryInputStream in (busy.chunk, false);
            const tarn::Reader reader (in);
            benchmark::DoNotOptimize (busy.model->readState (reader, false));
        }
    }

    /** The second half of a load alone, the part that holds the processor's callback
        lock: timed by hand around applyLoadedState, after readState has read and staged
        the busy state outside the timing.
    */
    void BM_LoadStateLockHeld (benchmark::State& state)
    {
        auto& busy = busyModel();

        for (auto _ : state)
        {
            juce::MemoryInputStream in (busy.chunk, false);
            const tarn::Reader reader (in);
            const auto content = busy.model->readState (reader, false);

            const auto start = std::chrono::steady_clock::now();
            busy.model->applyLoadedState (reader, content, false);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            state.SetIterationTime (elapsed.count());
        }
    }

    /** Timed by hand around the action alone: each iteration first changes lane 0, so
        every action stores its snapshot (equal ones would be dropped after the compare).
    */
    void BM_StartAction (benchmark::State& state)
    {
        auto& busy = busyModel();
        auto& history = busy.model->getActionManager();
        std::uint8_t shuffle = 0;
        double total = 0.0;

        for (auto _ : state)
        {
            busy.model->getSequencer (0)->setShuffle (static_cast<std::uint8_t> (++shuffle % 100), false);

            const auto start = std::chrono::steady_clock::now();
            history.startAction();
            history.endAction();
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

            state.SetIterationTime (elapsed.count());
            total += elapsed.count();
        }

        state.counters["blockPercent"] = 100.0 * total / (static_cast<double> (state.iterations()) * blockSeconds);
    }
}

BENCHMARK (BM_SaveState)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_LoadState)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_ReadState)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_LoadStateLockHeld)->UseManualTime()->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_StartAction)->UseManualTime()->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);

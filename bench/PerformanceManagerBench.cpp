// Cost of the performance manager's remix work:
//
// - BM_RemixKeyLoad: a remix key that loads a full remix (six lanes with 128 notes and 16
//   bends each) at once, as the audio thread does inside a block (callback lock held): the
//   undo step, the six snapshots applied, the key flags. It reports "blockPercent", its
//   share of a 64-sample block at 48 kHz (1.33 ms); the goal is under 2 %. The two remixes
//   it alternates between differ in every note, step and bend.
// - BM_LoadStateWith24Remixes: loading a state chunk whose 24 slots are all occupied.
// - BM_ApplyRemixState: the share of such a load that holds the callback lock.
// - BM_GenerateRemixes: one generateRemixes on the message thread (23 x 6 lanes remixed, the
//   gategrid randomised, 24 deliveries scheduled).

#include "BenchModelSupport.h"
#include "audio/KSPerformanceManager.h"
#include "audio/KSPlayhead.h"
#include "model/KSManager.h"
#include "midi/KSMidiDevices.h"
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
    constexpr int remixRoot = 60;

    using benchsupport::ProcessorSide;

    /** A model whose slots 0 and 1 hold two different busy remixes. */
    struct RemixRig
    {
        RemixRig()
        {
            benchsupport::prepareModelProcess ("ostrel-performance-bench");
            model = std::make_unique<KSManager> (&host, playhead, createEmptyMidiDevices());

            for (int slot = 0; slot < 2; ++slot)
            {
                for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
                {
                    auto& lane = *model->getSequencer (i);
                    lane.clearNotes();
                    lane.clearBends();
                    lane.setShuffle (static_cast<std::uint8_t> (slot * 20 + i), false);

                    for (int n = 0; n < 128; ++n)
                        lane.appendNoteEngineSteps (static_cast<std::uint16_t> (n * 25), 20,
                                                    static_cast<std::uint8_t> (40 + (n * 5 + i + slot) % 50), false, false);

                    // Every step differs between the two remixes.
                    for (std::uint8_t st = 0; st < 32; ++st)
                    {
                        auto step = lane.getSteps()[st];
                        step.volume = static_cast<std::uint8_t> (30 + st * 2 + slot * 5);
                        step.density = static_cast<std::uint8_t> (1 + (st + slot) % 4);
                        lane.setStep (st, step, false, false);
                    }

                    for (std::uint8_t b = 0; b < 16; ++b)
                        lane.appendBend ({ static_cast<std::uint8_t> (b * 2), 2, static_cast<std::uint8_t> ((b + slot) % 13), 2 });
                }

                model->getPerformanceManager().storeCurrentStateAsRemix (slot);
            }
        }

        ProcessorSide host;
        KSPlayhead playhead { host, false };
        std::unique_ptr<KSManager> model;
    };

    RemixRig& remixRig()
    {
        static RemixRig instance;
        return instance;
    }

    void BM_RemixKeyLoad (benchmark::State& state)
    {
        auto& rig = remixRig();
        auto& pm = rig.model->getPerformanceManager();
        int slot = 0;
        double total = 0.0;

        for (auto _ : state)
        {
            slot = 1 - slot;
            const auto press = juce::MidiMessage::noteOn (1, remixRoot + slot, (juce::uint8) 100);
            const auto release = juce::MidiMessage::noteOff (1, remixRoot + slot, (juce::uint8) 0);

            const auto start = std::chrono::steady_clock::now();
            {
                const juce::ScopedLock cl (rig.host.lock);
                pm.handleMidiMessage (press);
                pm.handleMidiMessage (release);
            }
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

            state.SetIterationTime (elapsed.count());
            total += elapsed.count();
        }

        if (pm.getActiveRemix() != slot)
            state.SkipWithError ("the remix did not load");

        state.counters["blockPercent"] = 100.0 * total / (static_cast<double> (state.iterations()) * blockSeconds);
    }

    /** A whole state chunk with all 24 slots occupied (busy lanes), loaded as the host does:
        read and checked, then applied (the blocks are read after the lanes are loaded).
    */
    void BM_LoadStateWith24Remixes (benchmark::State& state)
    {
        auto& rig = remixRig();
        auto& pm = rig.model->getPerformanceManager();

        for (int slot = 2; slot < KSPerformanceManager::numRemixSlots; ++slot)
            pm.storeCurrentStateAsRemix (slot);

        juce::MemoryBlock chunk;
        rig.model->saveStateChunk (chunk);

        for (auto _ : state)
            if (! rig.model->loadStateChunk (chunk.getData(), static_cast<int> (chunk.getSize())))
                state.SkipWithError ("the state did not load");

        state.counters["bytes"] = static_cast<double> (chunk.getSize());
    }

    /** The part of that load that runs under the processor's callback lock: applying the
        performance object read beforehand (the slot table built and swapped in).
    */
    void BM_ApplyRemixState (benchmark::State& state)
    {
        auto& rig = remixRig();
        auto& pm = rig.model->getPerformanceManager();

        for (int slot = 2; slot < KSPerformanceManager::numRemixSlots; ++slot)
            pm.storeCurrentStateAsRemix (slot);

        juce::MemoryBlock object;

        {
            juce::MemoryOutputStream out (object, false);
            auto root = tarn::createRootWriter (out);
            pm.serialize_V2 (root);
            root.close();
        }

        juce::MemoryInputStream in (object, false);
        const tarn::Reader reader (in);

        // A state is applied once (applying takes the lanes it read): each apply gets a
        // state of its own, read outside the timing.
        for (auto _ : state)
        {
            state.PauseTiming();
            const auto read = pm.readState (reader);
            state.ResumeTiming();

            const juce::ScopedLock cl (rig.host.lock);
            pm.applyState (read);
        }
    }

    void BM_GenerateRemixes (benchmark::State& state)
    {
        auto& pm = remixRig().model->getPerformanceManager();

        // The scheduled deliveries keep their remixes until the message loop runs them, so
        // few iterations are timed.
        for (auto _ : state)
            pm.generateRemixes();
    }
}

BENCHMARK (BM_RemixKeyLoad)->UseManualTime()->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
BENCHMARK (BM_LoadStateWith24Remixes)->Unit (benchmark::kMillisecond)->Repetitions (3)->ReportAggregatesOnly (true);
BENCHMARK (BM_ApplyRemixState)->Unit (benchmark::kMicrosecond)->Repetitions (3)->ReportAggregatesOnly (true);
BENCHMARK (BM_GenerateRemixes)->Unit (benchmark::kMillisecond)->Iterations (20)->Repetitions (3)->ReportAggregatesOnly (true);

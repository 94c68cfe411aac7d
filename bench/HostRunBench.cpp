// The processor as a host runs it: a real KSProcessor, its blocks on a stand-in audio thread
// that holds the callback lock (as a host's wrapper does), its state loaded on a host thread
// of its own, and the bench's main thread as the message thread, delivering what the other
// threads post while they run. Figures are shares of a 64-sample block at 48 kHz (1333 us),
// or microseconds.
//
//   BM_HostRemixKeyPress            one remix key press and release on the audio thread
//                                   (an occupied slot loads at once: six full lanes); the
//                                   message thread drains at the same time. Goal: under
//                                   1.5 % ("blockPercent", the mean; thread CPU time).
//   BM_HostProcessBlockWithKeys     processBlock on six busy lanes with incoming notes that
//                                   hit the riff, sequencer and remix keys (one note-on or
//                                   note-off per block, cycling through the three ranges),
//                                   a controller and a pitch bend, the preview synthesiser
//                                   (a new instance's instrument) playing the lanes. Goal:
//                                   under 0.5 % ("blockPercent", the mean over all blocks).
//   BM_HostStateLoadWhileAudioRuns  setStateInformation of a busy state (six full lanes,
//                                   24 occupied remix slots, key and controller bindings,
//                                   the preview synthesiser as instrument) on a host thread
//                                   while the audio thread renders a block every 1333 us;
//                                   two such states are loaded in turn, so each load changes
//                                   everything. Goals: the load under 300 us (the host
//                                   thread's CPU time, "loadMicroseconds"), the callback lock
//                                   held under 50 us ("lockHeldMicroseconds": the host
//                                   thread's CPU time during the longest stretch in which the
//                                   audio thread could not take the lock; the median over the
//                                   loads; "lockHeldWallMicroseconds" is that stretch on the
//                                   wall clock, which a loaded machine stretches by
//                                   preempting the host thread).
//
// The busy lanes are 128-step lanes generated in the default style from fixed seeds.

#include "BenchAudioThread.h"
#include "BenchModelSupport.h"

#include "KSMessageThread.h"

#include "audio/KSPerformanceManager.h"
#include "audio/KSProcessor.h"
#include "midi/KSMidiDevices.h"
#include "midi/KSMidiMapping.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;

    using benchsupport::blockMicroseconds;
    using benchsupport::threadCpuMicroseconds;

    double median (std::vector<double> values)
    {
        if (values.empty())
            return 0.0;

        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    double mean (const std::vector<double>& values)
    {
        double total = 0.0;

        for (const auto v : values)
            total += v;

        return values.empty() ? 0.0 : total / (double) values.size();
    }

    /** A plug-in instance as a host holds it, with busy lanes and all 24 remix slots
        occupied by different riffs.
    */
    struct HostRig
    {
        HostRig()
        {
            benchsupport::prepareModelProcess ("ostrel-host-run-bench");
            processor = std::make_unique<KSProcessor> (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
            processor->setPlayHead (&host);
            processor->prepareToPlay (sampleRate, blockSize);

            auto& model = processor->getManager();

            for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
                model.getSequencer (i)->setStepsCount (128);

            // Bindings on notes and controllers that the incoming MIDI below never sends.
            auto& mapping = model.getMidiManager().getMapping();

            for (int n = 0; n < 36; ++n)
                mapping.setKeyForCommandId (midiCommandList[(std::size_t) n].id, (std::uint8_t) n);

            for (int n = 84; n < 128; ++n)
                mapping.setKeyForCommandId (midiCommandList[(std::size_t) (n - 48)].id, (std::uint8_t) n);

            for (int c = 20; c < 120; ++c)
                mapping.setCCForCommandId (midiCommandList[(std::size_t) (c + 70)].id, (std::uint8_t) c);

            model.getAudioTrackManager().setInternalInstrument (KSAudioTrackManager::InternalInstrument::basicSaw);

            // Each slot holds other riffs; the lanes end with a riff of their own.
            for (int slot = 0; slot < KSPerformanceManager::numRemixSlots; ++slot)
            {
                generateLanes (1000 + slot * 10);
                model.getPerformanceManager().storeCurrentStateAsRemix (slot);
            }

            generateLanes (7);
            KSMessageThreadQueue::getInstance().deliverPending();
        }

        ~HostRig()
        {
            processor->setPlayHead (nullptr);
        }

        void generateLanes (int seed)
        {
            auto& model = processor->getManager();

            for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
            {
                auto& lane = *model.getSequencer (i);
                lane.getRandom().setSeed (seed + i);
                lane.generatePattern (KSMode::all);
            }
        }

        KSPerformanceManager& performance()  { return processor->getManager().getPerformanceManager(); }

        /** One block as the host's audio thread runs it, the callback lock held. */
        void renderBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
        {
            const juce::ScopedLock cl (processor->getCallbackLock());
            processor->processBlock (audio, midi);
            host.position += blockSize;
        }

        const juce::ScopedJuceInitialiser_GUI juce;
        benchsupport::PlayingHostPlayHead host;
        std::unique_ptr<KSProcessor> processor;
    };

    int drainMessageThread()
    {
        int delivered = 0;

        while (const auto ran = KSMessageThreadQueue::getInstance().deliverPending())
            delivered += ran;

        return delivered;
    }

    //==============================================================================
    void BM_HostRemixKeyPress (benchmark::State& state)
    {
        HostRig rig;
        benchsupport::StandInThread audio;
        const auto root = rig.performance().getPerformanceFeature (KSPerformanceManager::PerformanceFeature::remixes).rootNote;
        std::vector<double> presses;
        int slot = 0;
        double posted = 0.0;

        for (auto _ : state)
        {
            slot = (slot + 7) % KSPerformanceManager::numRemixSlots;
            const auto press = juce::MidiMessage::noteOn (1, root + slot, (juce::uint8) 100);
            const auto release = juce::MidiMessage::noteOff (1, root + slot, (juce::uint8) 0);

            const auto elapsed = audio.call ([&]
            {
                // As processBlock runs the keys: the callback lock held, and the thread's
                // role asked once for the block.
                const juce::ScopedLock cl (rig.processor->getCallbackLock());
                const auto start = threadCpuMicroseconds();
                const KSMessageThread::ScopedAnswer threadRole;
                rig.performance().handleMidiMessage (press);
                rig.performance().handleMidiMessage (release);
                return threadCpuMicroseconds() - start;
            }, true);

            posted += audio.getDeliveredWhileWaiting() + drainMessageThread();
            state.SetIterationTime (elapsed * 1.0e-6);
            presses.push_back (elapsed);
        }

        if (rig.performance().getActiveRemix() != slot)
            state.SkipWithError ("the remix did not load");

        state.counters["blockPercent"] = 100.0 * mean (presses) / blockMicroseconds;
        state.counters["medianBlockPercent"] = 100.0 * median (presses) / blockMicroseconds;
        state.counters["postedPerPress"] = posted / (double) state.iterations();
    }

    //==============================================================================
    void BM_HostProcessBlockWithKeys (benchmark::State& state)
    {
        HostRig rig;
        benchsupport::StandInThread audio;
        const auto riffs = rig.performance().getPerformanceFeature (KSPerformanceManager::PerformanceFeature::riffs);
        const auto remixes = rig.performance().getPerformanceFeature (KSPerformanceManager::PerformanceFeature::remixes);
        // Riffs, sequencer and the first 12 remix keys: 36 notes, a third of them remix keys.
        const auto firstNote = (int) riffs.rootNote;
        const auto numNotes = (int) remixes.rootNote + 12 - firstNote;
        constexpr int blocksPerCall = 960;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        std::int64_t block = 0;
        double total = 0.0;
        std::int64_t blocks = 0;

        for (auto _ : state)
        {
            const auto elapsed = audio.call ([&]
            {
                const auto start = threadCpuMicroseconds();

                for (int k = 0; k < blocksPerCall; ++k, ++block)
                {
                    benchsupport::fillIncoming (midi, block, firstNote, numNotes);
                    rig.renderBlock (buffer, midi);
                }

                return threadCpuMicroseconds() - start;
            }, true);

            drainMessageThread();
            state.SetIterationTime (elapsed * 1.0e-6);
            total += elapsed;
            blocks += blocksPerCall;
        }

        state.counters["blockPercent"] = 100.0 * total / ((double) blocks * blockMicroseconds);
    }

    //==============================================================================
    /** The audio thread of a running host: a block every 1333 us; between blocks it keeps
        trying the callback lock and records the longest stretch in which it found it held
        by the host thread, on the wall clock and in the host thread's CPU time. A block
        that falls due while the lock is held waits until it is free, as the host's would.
    */
    class RunningAudio
    {
    public:
        RunningAudio (HostRig& rigToRun, clockid_t hostThreadClock)
            : rig (rigToRun), hostClock (hostThreadClock), worker ([this] { run(); })
        {
        }

        ~RunningAudio()
        {
            quit.store (true);
            worker.join();
        }

        /** The longest held stretch since the last call, in microseconds: wall clock and
            the host thread's CPU time.
        */
        std::pair<double, double> takeLongestHeld()
        {
            return { longestHeldNs.exchange (0) * 1.0e-3, longestHeldCpuNs.exchange (0) * 1.0e-3 };
        }

    private:
        void run()
        {
            using Clock = std::chrono::steady_clock;
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (4096);
            const auto period = std::chrono::nanoseconds ((std::int64_t) (blockMicroseconds * 1.0e3));
            auto nextBlock = Clock::now();
            auto lastFree = Clock::now();
            auto& lock = rig.processor->getCallbackLock();

            auto heldSeen = false;
            std::int64_t hostCpuAtHold = 0;

            while (! quit.load())
            {
                const auto now = Clock::now();

                if (now >= nextBlock && ! heldSeen)
                {
                    midi.clear();
                    rig.renderBlock (buffer, midi);
                    nextBlock += period;
                    lastFree = Clock::now();
                    continue;
                }

                if (lock.tryEnter())
                {
                    lock.exit();
                    lastFree = Clock::now();

                    if (heldSeen)
                    {
                        heldSeen = false;
                        const auto heldCpu = hostCpuNs() - hostCpuAtHold;

                        if (heldCpu > longestHeldCpuNs.load())
                            longestHeldCpuNs.store (heldCpu);
                    }

                    continue;
                }

                if (! heldSeen)
                {
                    heldSeen = true;
                    hostCpuAtHold = hostCpuNs();
                }

                const auto held = std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - lastFree).count();

                if (held > longestHeldNs.load())
                    longestHeldNs.store (held);
            }
        }

        std::int64_t hostCpuNs() const noexcept
        {
            timespec t {};
            ::clock_gettime (hostClock, &t);
            return (std::int64_t) t.tv_sec * 1000000000 + t.tv_nsec;
        }

        HostRig& rig;
        clockid_t hostClock;
        std::atomic<bool> quit { false };
        std::atomic<std::int64_t> longestHeldNs { 0 }, longestHeldCpuNs { 0 };
        std::thread worker;
    };

    void BM_HostStateLoadWhileAudioRuns (benchmark::State& state)
    {
        HostRig rig;
        juce::MemoryBlock chunks[2];
        rig.processor->getStateInformation (chunks[0]);

        for (int slot = 0; slot < KSPerformanceManager::numRemixSlots; ++slot)
        {
            rig.generateLanes (5000 + slot * 10);
            rig.performance().storeCurrentStateAsRemix (slot);
        }

        rig.generateLanes (9);
        rig.processor->getStateInformation (chunks[1]);
        drainMessageThread();

        benchsupport::StandInThread hostThread;
        RunningAudio audio (rig, hostThread.getCpuClock());
        std::vector<double> loads, walls, held, heldCpu;
        int which = 0;

        for (auto _ : state)
        {
            which = 1 - which;
            const auto& chunk = chunks[which];
            audio.takeLongestHeld();
            const auto wallStart = std::chrono::steady_clock::now();

            bool loaded = false;

            // As setStateInformation, which is this call without its answer.
            const auto elapsed = hostThread.call ([&]
            {
                const auto start = threadCpuMicroseconds();
                loaded = rig.processor->loadStateChunk (chunk.getData(), chunk.getSize());
                return threadCpuMicroseconds() - start;
            }, true);

            if (! loaded)
                state.SkipWithError ("the state did not load");

            const std::chrono::duration<double, std::micro> wall = std::chrono::steady_clock::now() - wallStart;
            const auto [heldWall, heldHostCpu] = audio.takeLongestHeld();
            held.push_back (heldWall);
            heldCpu.push_back (heldHostCpu);
            drainMessageThread();
            state.SetIterationTime (elapsed * 1.0e-6);
            loads.push_back (elapsed);
            walls.push_back (wall.count());
        }

        state.counters["loadMicroseconds"] = median (loads);
        state.counters["wallMicroseconds"] = median (walls);
        state.counters["lockHeldMicroseconds"] = median (heldCpu);
        state.counters["lockHeldWallMicroseconds"] = median (held);
        state.counters["chunkBytes"] = (double) chunks[0].getSize();
    }
}

BENCHMARK (BM_HostRemixKeyPress)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (20000);
BENCHMARK (BM_HostProcessBlockWithKeys)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (100);
BENCHMARK (BM_HostStateLoadWhileAudioRuns)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (400);

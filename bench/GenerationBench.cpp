// Cost of generating one lane, in every style and mode this build has.
//
// MIDI-mapped commands and riff infinity generate on the audio thread, so one generation
// should fit easily into an audio block. Each benchmark regenerates one 32-step lane per
// iteration (the lane's own generator moves on, so every iteration makes a new riff) with a
// host that answers like the central model. The counter "blockPercent" is the cost of one
// generation as a percentage of a 64-sample block at 48 kHz (1.33 ms); the benchmarks run
// nine repetitions and report their median (the goal is below 5).

#include "BenchAudioThread.h"

#include "audio/KSPlayhead.h"
#include "model/sequencer/KSSequencer.h"
#include "model/sequencer/KSSequencerHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
    constexpr double blockSeconds = 64.0 / 48000.0;

    class BenchHost : public KSSequencerHost
    {
    public:
        KeyboardTriggers getKeyboardTriggers() const noexcept override   { return {}; }
        std::uint8_t getNumGategridBlocks() const noexcept override       { return 8; }
        double getGlobalPlaybackSpeedMultiplier() const noexcept override { return 1.0; }
        std::uint8_t getGlobalOctaveState() const noexcept override       { return 2; }
        int getOutputChannel (std::uint8_t lane) const noexcept override  { return lane + 1; }
        void setAllMode (bool, bool) override {}
        void updateParameterValue (KSMidiCommandId) override {}
        void updateRiffParameterValue (KSMidiCommandId, std::uint8_t) override {}
        bool isGategridMonoMode() const noexcept override { return false; }
        void setGategridMonoMode (bool) override {}
        void enforceMonoForBlock (std::uint8_t, std::optional<std::uint8_t>) override {}
        KSSequencer* getSequencer (std::uint8_t index) const noexcept override  { return index < lanes.size() ? lanes[index] : nullptr; }

        KSDiceMode getDiceMode() const noexcept override            { return diceMode; }
        bool isLegacyRandomizationEngine() const noexcept override  { return legacy; }
        juce::String getStyleName() const override                  { return styleName; }
        std::uint8_t getSelectedRiff() const noexcept override      { return 1; }
        GenreRandomization getGenreRandomization() const override   { return genre; }

        /** All of a generation's velocities, as the model writes them: each other lane's lock
            once.
        */
        void setGlobalVolumesFromGeneration (const GeneratedVolumes& values, std::uint8_t generatingLane) override
        {
            for (auto* lane : lanes)
            {
                if (lane == nullptr || lane->getIndex() == generatingLane)
                    continue;

                const KSRecursiveLock::ScopedLockType sl (lane->getLock());

                for (std::size_t step = 0; step < values.size(); ++step)
                    if (values[step] >= 0 && ! lane->getManualVolumeOverrides()[step])
                        lane->getSteps()[step].volume = static_cast<std::uint8_t> (values[step]);
            }
        }

        /** The other five lanes get the velocity, as the model writes them. */
        void setGlobalVolumeFromGeneration (std::uint8_t step, std::uint8_t value, std::uint8_t generatingLane) override
        {
            for (auto* lane : lanes)
            {
                if (lane == nullptr || lane->getIndex() == generatingLane)
                    continue;

                const KSRecursiveLock::ScopedLockType sl (lane->getLock());

                if (step < numLaneSteps && ! lane->getManualVolumeOverrides()[step])
                    lane->getSteps()[step].volume = value;
            }
        }

        /** A genre preset already in memory: eight notes. */
        bool loadRandomGenrePreset (std::uint8_t laneIndex, std::uint8_t) override
        {
            auto* lane = getSequencer (laneIndex);
            const KSRecursiveLock::ScopedLockType sl (lane->getLock());
            lane->getNotes().clear();

            for (int i = 0; i < 8; ++i)
            {
                KSNote note;
                note.step = static_cast<std::uint16_t> (i * 400);
                note.length = 200;
                note.pitch = static_cast<std::uint8_t> (48 + 3 * i);
                lane->getNotes().push_back (note);
            }

            return true;
        }

        KSDiceMode diceMode = KSDiceMode::random;
        bool legacy = false;
        juce::String styleName { "Pulse" };
        GenreRandomization genre;
        std::array<KSSequencer*, 6> lanes {};
    };

    class BenchPlayheadOwner : public KSPlayhead::Owner
    {
    public:
        const juce::CriticalSection& getPlayheadLock() const noexcept override  { return callbackLock; }
        std::uint8_t getSequencerMode() const noexcept override                 { return 0; }

        juce::CriticalSection callbackLock;
    };

    /** Six lanes of one model; lane 0 is generated. */
    struct Model
    {
        Model()
            : playhead (owner, false)
        {
            for (std::uint8_t i = 0; i < 6; ++i)
            {
                lanes[i] = std::make_unique<KSSequencer> (host, playhead, i);
                host.lanes[i] = lanes[i].get();
                lanes[i]->getRandom().setSeed (1000 + i);
            }
        }

        KSSequencer& lane()  { return *lanes[0]; }

        BenchPlayheadOwner owner;
        KSPlayhead playhead;
        BenchHost host;
        std::array<std::unique_ptr<KSSequencer>, 6> lanes;
    };

    template <typename SetUp>
    void measure (benchmark::State& state, KSMode mode, SetUp&& setUp)
    {
        Model model;
        setUp (model);
        model.lane().generatePattern (mode);   // warm up: the lane's lists reach their size

        std::chrono::duration<double> elapsed {};

        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto generated = model.lane().generatePattern (mode);
            elapsed += std::chrono::steady_clock::now() - start;
            benchmark::DoNotOptimize (generated);
        }

        const auto iterations = static_cast<double> (state.iterations());
        state.counters["blockPercent"] = 100.0 * elapsed.count() / (iterations * blockSeconds);
    }

    void style (benchmark::State& state, const char* name, std::uint8_t rootGhostFill)
    {
        measure (state, KSMode::all, [&] (Model& m)
        {
            m.host.styleName = name;
            m.lane().setKey (9);
            m.lane().getDice().setRootGhostFillPercent (rootGhostFill);
        });
    }

    void diceMode (benchmark::State& state, KSMode mode)
    {
        measure (state, mode, [] (Model&) {});
    }

    void remix (benchmark::State& state)
    {
        measure (state, KSMode::all, [] (Model& m)
        {
            m.host.styleName = "Pulse";
            m.lane().generatePattern (KSMode::all);
            m.host.diceMode = KSDiceMode::remix;
        });
    }

    void legacy (benchmark::State& state, bool genre)
    {
        measure (state, KSMode::all, [genre] (Model& m)
        {
            m.host.legacy = true;
            m.host.genre.enabled = genre;
            m.host.genre.tags.set (2, genre);
        });
    }

    /** The worst case the audio thread meets: a 128-step lane generated with each of the
        lane seeds 0-9999 (the seed picks the riff, and with Hybrid the style), on a stand-in
        audio thread holding the callback lock, as a MIDI-mapped command generates inside a
        block. Three passes run over all the seeds one after another, and each seed keeps its
        fastest run (thread CPU time). The runs of one seed are so a whole pass (seconds)
        apart: a stretch in which the shared machine is slower (milliseconds of cache misses
        or interrupts from other processes) slows neighbouring seeds of one pass, not one
        seed in all three, so the slowest seed measures the seed and not the machine.
        Counters: the slowest seed and the mean over all seeds, as a percentage of a
        64-sample block at 48 kHz (the goal for the slowest is below 2).
    */
    void style128WorstOverSeeds (benchmark::State& state, const char* name, std::uint8_t rootGhostFill)
    {
        Model model;
        model.host.styleName = name;
        model.lane().setKey (9);
        model.lane().setRange ({ 0, 127 });
        model.lane().getDice().setRootGhostFillPercent (rootGhostFill);
        benchsupport::StandInThread audio;

        constexpr int seeds = 10000;
        constexpr int passes = 3;
        std::vector<double> fastest (seeds);   // made here, not on the audio thread
        double worst = 0.0;
        double total = 0.0;
        int worstSeed = 0;

        for (auto _ : state)
        {
            std::fill (fastest.begin(), fastest.end(), 1.0e12);

            audio.call ([&]
            {
                const juce::ScopedLock block (model.owner.callbackLock);
                model.lane().generatePattern (KSMode::all);

                for (int pass = 0; pass < passes; ++pass)
                {
                    for (int seed = 0; seed < seeds; ++seed)
                    {
                        model.lane().getRandom().setSeed (seed);
                        const auto start = benchsupport::threadCpuMicroseconds();
                        const auto generated = model.lane().generatePattern (KSMode::all);
                        auto& kept = fastest[static_cast<std::size_t> (seed)];
                        kept = std::min (kept, benchsupport::threadCpuMicroseconds() - start);
                        benchmark::DoNotOptimize (generated);
                    }
                }

                return 0.0;
            });

            for (int seed = 0; seed < seeds; ++seed)
            {
                const auto cost = fastest[static_cast<std::size_t> (seed)];

                if (cost > worst)
                {
                    worst = cost;
                    worstSeed = seed;
                }

                total += cost;
            }

            // What the generations posted (nothing listens here) is let go.
            KSMessageThreadQueue::getInstance().deliverPending();
        }

        state.counters["worstBlockPercent"] = 100.0 * worst / benchsupport::blockMicroseconds;
        state.counters["meanBlockPercent"] = 100.0 * total / (static_cast<double> (state.iterations()) * seeds * benchsupport::blockMicroseconds);
        state.counters["worstSeed"] = worstSeed;
    }

    void refreshRootGhostFill (benchmark::State& state)
    {
        Model model;
        model.host.styleName = "Pulse";
        model.lane().generatePattern (KSMode::all);
        model.lane().getDice().setRootGhostFillPercent (60);

        std::chrono::duration<double> elapsed {};
        std::uint8_t percent = 60;

        for (auto _ : state)
        {
            percent = percent == 60 ? 40 : 60;   // alternate, so every refresh has work to do
            model.lane().getDice().setRootGhostFillPercent (percent);
            const auto start = std::chrono::steady_clock::now();
            model.lane().refreshOstrel4RootGhostFill();
            elapsed += std::chrono::steady_clock::now() - start;
        }

        state.counters["blockPercent"] = 100.0 * elapsed.count() / (static_cast<double> (state.iterations()) * blockSeconds);
    }
}

#define OSTREL_GENERATION_BENCHMARK(...) \
    BENCHMARK_CAPTURE (__VA_ARGS__)->Repetitions (9)->ReportAggregatesOnly (true)

OSTREL_GENERATION_BENCHMARK (style, Pulse, "Pulse", 0);
OSTREL_GENERATION_BENCHMARK (style, PulseWithRootGhostFill, "Pulse", 100);
OSTREL_GENERATION_BENCHMARK (style, BassHooks, "Bass Hooks", 0);
OSTREL_GENERATION_BENCHMARK (style, NeonDrive, "Neon Drive", 0);
OSTREL_GENERATION_BENCHMARK (style, RubyconLoop, "Rubycon Loop", 0);
OSTREL_GENERATION_BENCHMARK (style, LeadArps, "Lead Arps", 0);
OSTREL_GENERATION_BENCHMARK (style, Hook, "Hook", 0);
OSTREL_GENERATION_BENCHMARK (style, Guitar, "Guitar", 0);
OSTREL_GENERATION_BENCHMARK (style, Hybrid, "Hybrid", 0);
OSTREL_GENERATION_BENCHMARK (diceMode, pitch, KSMode::pitch);
OSTREL_GENERATION_BENCHMARK (diceMode, duration, KSMode::duration);
OSTREL_GENERATION_BENCHMARK (diceMode, volume, KSMode::volume);
OSTREL_GENERATION_BENCHMARK (diceMode, density, KSMode::density);
OSTREL_GENERATION_BENCHMARK (diceMode, bend, KSMode::bend);
OSTREL_GENERATION_BENCHMARK (legacy, dice, false);
OSTREL_GENERATION_BENCHMARK (legacy, genre, true);
BENCHMARK (remix)->Repetitions (9)->ReportAggregatesOnly (true);
BENCHMARK (refreshRootGhostFill)->Repetitions (9)->ReportAggregatesOnly (true);

#define OSTREL_WORST_CASE_BENCHMARK(...) \
    BENCHMARK_CAPTURE (__VA_ARGS__)->Iterations (1)

// Every style, root ghost fill off and on.
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, Pulse, "Pulse", 0);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, PulseWithRootGhostFill, "Pulse", 100);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, Hook, "Hook", 0);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, HookWithRootGhostFill, "Hook", 100);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, Guitar, "Guitar", 0);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, GuitarWithRootGhostFill, "Guitar", 100);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, LeadArps, "Lead Arps", 0);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, LeadArpsWithRootGhostFill, "Lead Arps", 100);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, BassHooks, "Bass Hooks", 0);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, BassHooksWithRootGhostFill, "Bass Hooks", 100);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, NeonDrive, "Neon Drive", 0);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, NeonDriveWithRootGhostFill, "Neon Drive", 100);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, RubyconLoop, "Rubycon Loop", 0);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, RubyconLoopWithRootGhostFill, "Rubycon Loop", 100);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, Hybrid, "Hybrid", 0);
OSTREL_WORST_CASE_BENCHMARK (style128WorstOverSeeds, HybridWithRootGhostFill, "Hybrid", 100);

/*
 * Times the generation of whole riffs by the step sequencer algorithm, once with ordinary settings
 * and once with a long, dense riff. Both start from the same settings and change only what they
 * need. Each iteration takes the next seed, so the result is an average over many different riffs.
 */
#include "generation/pulse/StepSequencerAlgorithm.h"

#include <benchmark/benchmark.h>

namespace
{
    /** The settings the Pulse style hands the engine for a 32-step lane over 48-84. */
    MidiRiffEngine::GenerationSettings pulseSettings (uint32_t seed)
    {
        MidiRiffEngine::GenerationSettings s;
        s.rootNote = 60;
        s.scale = MidiRiffEngine::ScaleType::NaturalMinor;
        s.lowNote = 48;
        s.highNote = 84;
        s.rangeClass = 2;
        s.lengthBeats = 8.0;
        // Length divided by step gives the step count: 8.0 / 0.25 = 32.
        s.stepBeats = 0.25;
        s.style = 5;
        s.allowRatchets = false;
        s.seed = seed;
        return s;
    }

    void pulseEngineGeneratesOneRiff (benchmark::State& state)
    {
        uint32_t seed = 1;

        for (auto _ : state)
        {
            auto riff = MidiRiffEngine::StepSequencerAlgorithm::generate (pulseSettings (seed++));
            benchmark::DoNotOptimize (riff);
        }
    }

    // The heaviest work the engine does per step: 128 steps of style 8 with ratchets on.
    void pulseEngineGeneratesARatchetedLongRiff (benchmark::State& state)
    {
        uint32_t seed = 1;

        for (auto _ : state)
        {
            auto s = pulseSettings (seed++);
            // Four times the base length at the same step size: 32.0 / 0.25 = 128 steps.
            s.lengthBeats = 32.0;
            s.style = 8;
            s.complexity = 1.0f;
            s.allowRatchets = true;
            auto riff = MidiRiffEngine::StepSequencerAlgorithm::generate (s);
            benchmark::DoNotOptimize (riff);
        }
    }
}

BENCHMARK (pulseEngineGeneratesOneRiff);
BENCHMARK (pulseEngineGeneratesARatchetedLongRiff);

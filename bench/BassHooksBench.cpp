/*
 * Times the bassline generator by itself, called directly on the benchmark's own thread, in an
 * ordinary and a heavy case. Both cases take their settings from one helper and raise the seed by
 * one per iteration, so a result averages over many seeds. Building the settings is inside the
 * timed loop and counts towards the figure.
 */
#include "generation/bass/ElectronicBasslineGenerator.h"

#include <benchmark/benchmark.h>

namespace
{
    using namespace RiffGeneratorCore;

    /** The settings the Bass Hooks style hands the generator for a 32-step lane. */
    GenerationSettings bassHooksSettings (std::uint32_t seed)
    {
        GenerationSettings s;
        s.rootNote = 36;
        s.scaleType = 4;
        s.lowNote = 28;
        s.highNote = 60;
        // 8 beats in steps of 0.25 give the 32 steps.
        s.lengthBeats = 8.0;
        s.stepBeats = 0.25;
        s.energy = 0.68f;
        s.density = 0.74f;
        s.mutation = 0.28f;
        s.syncopation = 0.78f;
        s.accentAmount = 0.78f;
        s.gate = 0.76f;
        s.velocity = 94;
        s.velocityJitter = 10;
        s.allowRatchets = false;
        s.seed = seed;
        return s;
    }

    void bassHooksGeneratesOneRiff (benchmark::State& state)
    {
        const ElectronicBasslineGenerator generator;
        const ElectronicBasslineOptions options;
        std::uint32_t seed = 1;

        for (auto _ : state)
        {
            auto riff = generator.generate (bassHooksSettings (seed++), options);
            // The riff is otherwise unused, so this keeps the compiler from dropping the work
            // being timed.
            benchmark::DoNotOptimize (riff);
        }
    }

    // The most work per bar: the finest grid, full density and energy, every option on
    // and a melody guide to avoid, over 16 bars.
    void bassHooksGeneratesADenseLongRiff (benchmark::State& state)
    {
        const ElectronicBasslineGenerator generator;
        ElectronicBasslineOptions options;
        options.melodyAvoidance = 0.8f;
        // The spans join without gaps: 0 to 16, 16 to 32 and 32 to 64, the length set below.
        options.melodyGuide = { { 0.0, 16.0, 52 }, { 16.0, 16.0, 55 }, { 32.0, 32.0, 50 } };
        std::uint32_t seed = 1;

        for (auto _ : state)
        {
            auto s = bassHooksSettings (seed++);
            // 64 beats in steps of 0.125 give 512 steps, 16 times the ordinary case.
            s.lengthBeats = 64.0;
            s.stepBeats = 0.125;
            s.energy = 1.0f;
            s.density = 1.0f;
            s.mutation = 1.0f;
            s.allowGhostNotes = true;
            s.allowRatchets = true;
            auto riff = generator.generate (s, options);
            benchmark::DoNotOptimize (riff);
        }
    }
}

BENCHMARK (bassHooksGeneratesOneRiff);
BENCHMARK (bassHooksGeneratesADenseLongRiff);

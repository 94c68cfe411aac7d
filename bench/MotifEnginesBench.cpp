#include "generation/cosmicpulse/Generator.h"
#include "generation/neondrive/Generator.h"

#include <benchmark/benchmark.h>

// One lane generation of each motif engine, as the lane asks for it: two bars in A natural
// minor over the automatic range 45-81, a fresh seed every iteration.

namespace
{
constexpr std::int32_t aMinorAbsolute[] { 9, 11, 0, 2, 4, 5, 7 };
}

static void NeonDriveOneGeneration (benchmark::State& state)
{
    NeonDrive::Ostrel4::Request request;
    request.rootPitchClass = 9;
    request.scalePitchClasses = aMinorAbsolute;
    request.lowNote = 45;
    request.highNote = 81;
    request.mutationAmount = (double) 0.35f;

    for ([[maybe_unused]] auto _ : state)
    {
        ++request.seed;
        auto response = NeonDrive::Ostrel4::generate (request);
        benchmark::DoNotOptimize (response);
    }
}
BENCHMARK (NeonDriveOneGeneration);

static void RubyconLoopOneGeneration (benchmark::State& state)
{
    CosmicPulse::Ostrel4::Request request;
    request.rootPitchClass = 9;
    request.scalePitchClasses = aMinorAbsolute;
    request.lowNote = 45;
    request.highNote = 81;
    request.mutationAmount = (double) 0.25f;

    for ([[maybe_unused]] auto _ : state)
    {
        ++request.seed;
        auto response = CosmicPulse::Ostrel4::generate (request);
        benchmark::DoNotOptimize (response);
    }
}
BENCHMARK (RubyconLoopOneGeneration);

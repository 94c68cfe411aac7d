// The out-of-process plug-in scan as the plug-in manager runs it, with the real worker (this
// build's "Ostrel 4") on the scanner's test bundles. Wall-clock time: the work happens in
// another process.
//
// Goals: one worker start (launch to the first reply) under 300 ms; each further file of a
// scan under 20 ms plus the plug-in's own load time (the same file listed in this process).

#include "standalone/KSOutOfProcessScanner.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
juce::File bundle (const char* name)
{
    return juce::File (OSTREL_BENCH_SCAN_FIXTURES).getChildFile (name);
}

KSOutOfProcessScanner::WorkerLocator theWorker()
{
    return []
    { return juce::File (OSTREL_BENCH_WORKER_EXECUTABLE); };
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Launch, connection, the first request and its reply: a bundle without a module, so no
// plug-in load is in the figure.
void BM_ScanWorkerStart (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat vst3;
    const auto file = bundle ("KS Not A Plugin.vst3").getFullPathName();

    for (auto _ : state)
    {
        KSOutOfProcessScanner scanner (theWorker());
        juce::OwnedArray<juce::PluginDescription> found;

        const auto start = std::chrono::steady_clock::now();
        const auto scanned = scanner.findPluginTypesFor (vst3, found, file);
        state.SetIterationTime (secondsSince (start));

        if (! scanned || ! scanner.getStartError().isEmpty())
            state.SkipWithError ("the worker did not answer");

        scanner.scanFinished();
    }
}
BENCHMARK (BM_ScanWorkerStart)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);

// A further file of a running scan, against the same file listed in this process.
void BM_ScanFurtherFile (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat vst3;
    const auto file = bundle ("KS Two Types.vst3").getFullPathName();
    KSOutOfProcessScanner scanner (theWorker());

    {
        juce::OwnedArray<juce::PluginDescription> warm;
        scanner.findPluginTypesFor (vst3, warm, bundle ("KS Not A Plugin.vst3").getFullPathName());
    }

    double inProcess = 0;
    double outOfProcess = 0;

    for (auto _ : state)
    {
        juce::OwnedArray<juce::PluginDescription> here, there;

        auto start = std::chrono::steady_clock::now();
        vst3.findAllTypesForFile (here, file);
        inProcess += secondsSince (start);

        start = std::chrono::steady_clock::now();
        scanner.findPluginTypesFor (vst3, there, file);
        const auto took = secondsSince (start);
        outOfProcess += took;
        state.SetIterationTime (took);

        if (there.size() != 2 || here.size() != 2)
            state.SkipWithError ("wrong result");
    }

    const auto n = static_cast<double> (state.iterations());
    state.counters["plugin_load_ms"] = inProcess / n * 1000.0;
    state.counters["overhead_ms"] = (outOfProcess - inProcess) / n * 1000.0;
    scanner.scanFinished();
}
BENCHMARK (BM_ScanFurtherFile)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (200);
} // namespace

BENCHMARK_MAIN();

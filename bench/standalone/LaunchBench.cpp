// Launch to first painted frame of the application "Ostrel 4": the built executable started as
// a child process on a private X server, timed from the fork until its window shows a painted
// frame (more than a few colours), then closed as a window manager does. The first start on an
// empty storage folder (which writes the factory presets into it) and a later start are
// measured apart. The poll captures the whole window every 10 ms, so a figure may be up to
// one capture late.
//
// Goal: under 1 s on the release build.

#include "standalone/host/KSAppProcess.h"
#include "support/KSXDisplay.h"

#include <benchmark/benchmark.h>

#include <iostream>

namespace
{
/** Starts the application on that storage root; the time to its first painted frame in seconds,
    or a negative value when no window was painted within 20 s. The window is closed after.
*/
double launchOnce (kstest::XClient& x, const juce::File& root)
{
    kstest::AppProcess app (root);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto window = kstest::waitForPaintedWindow (x, app, 20000);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    if (window == 0)
        return -1;

    kstest::closeAndWait (x, window, app);
    return elapsed / 1000.0;
}

juce::File freshRoot()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ostrel-launch-bench", {});
}

/** The first start on a machine: an empty storage folder, which the factory presets fill. */
void firstLaunchToFirstPaintedFrame (benchmark::State& state)
{
    kstest::XClient x;

    for (auto _ : state)
    {
        const auto root = freshRoot();
        const auto seconds = launchOnce (x, root);
        root.deleteRecursively();

        if (seconds < 0)
        {
            state.SkipWithError ("no painted window within 20 s");
            break;
        }
        state.SetIterationTime (seconds);
    }
}

/** Every later start: the storage folder that an earlier start left. */
void launchToFirstPaintedFrame (benchmark::State& state)
{
    kstest::XClient x;
    const auto root = freshRoot();

    if (launchOnce (x, root) < 0)
        state.SkipWithError ("the first start painted no window");

    for (auto _ : state)
    {
        const auto seconds = launchOnce (x, root);

        if (seconds < 0)
        {
            state.SkipWithError ("no painted window within 20 s");
            break;
        }
        state.SetIterationTime (seconds);
    }

    root.deleteRecursively();
}

BENCHMARK (firstLaunchToFirstPaintedFrame)->UseManualTime()->Iterations (1)->Repetitions (5)->Unit (benchmark::kMillisecond);
BENCHMARK (launchToFirstPaintedFrame)->UseManualTime()->Iterations (1)->Repetitions (5)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    if (! kstest::startPrivateXServer())
    {
        std::cerr << "no X server: " << kstest::xDisplayUnavailableReason() << std::endl;
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The instrument slot's two slow steps, with the project's VST3 test instrument
// (tests/fixtures/sine-instrument):
//
// - loading it into the instrument track (goal: under 200 ms): setInstrumentPlugin on the
//   message thread, from the description to a prepared instance the audio thread can play;
//   once with nothing hosted before, once replacing an instance;
// - showing the plug-in window with its editor (goal: under 100 ms): from showPluginWindow to
//   the window's first frame painted on a private X server.
//
// The window bench needs Xvfb; without it, it skips with the reason and the load benches still
// run. The storage folder is a temporary one, never the user's.

#include "audio/KSAudioTrackManager.h"
#include "support/KSFixtureInstrument.h"
#include "support/KSXDisplay.h"
#include "ui/instrument/KSPluginWindow.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** A track prepared as a host would, and the fixture's description. */
struct LoadRig
{
    LoadRig()
    {
        track.prepareToPlay (48000.0, 512);
    }

    KSAudioTrackManager track;
    const juce::PluginDescription description = fixtureinstrument::fixtureDescription();
};

void loadTheTestInstrument (benchmark::State& state)
{
    LoadRig rig;
    const auto replacing = state.range (0) != 0;

    if (rig.description.name != fixtureinstrument::pluginName)
    {
        state.SkipWithError ("the test instrument could not be read");
        return;
    }

    // The plug-in's module stays loaded after the first instance: that first load is left
    // out, as a host that scanned the plug-in has loaded it once already.
    rig.track.setInstrumentPlugin (rig.description);

    for (auto _ : state)
    {
        if (! replacing)
            rig.track.setInternalInstrument (KSAudioTrackManager::InternalInstrument::basicSaw);

        const auto start = Clock::now();
        rig.track.setInstrumentPlugin (rig.description);
        state.SetIterationTime (secondsSince (start));

        if (! rig.track.isHostedPluginReady())
        {
            state.SkipWithError ("the test instrument did not load");
            return;
        }
    }
}

void showThePluginWindow (benchmark::State& state)
{
    if (! kstest::hasXDisplay())
    {
        state.SkipWithError (("no X display: " + kstest::xDisplayUnavailableReason()).c_str());
        return;
    }

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ostrel-bench-window", {});
    folder.createDirectory();

    {
        LoadRig rig;
        rig.track.setInstrumentPlugin (rig.description);
        auto* instance = rig.track.getHostedPlugin();

        if (instance == nullptr)
        {
            state.SkipWithError ("the test instrument did not load");
            return;
        }

        KSPluginWindow window (nullptr, folder.getChildFile ("plugin-window-bounds.ksx"));

        for (auto _ : state)
        {
            const auto start = Clock::now();
            window.showPluginWindow (instance);

            if (auto* peer = window.getPeer())
                peer->performAnyPendingRepaintsNow();

            state.SetIterationTime (secondsSince (start));

            if (window.getCurrentEditor() == nullptr || ! window.isShowing())
            {
                state.SkipWithError ("the window did not show the instrument's editor");
                break;
            }

            // Closed as the user closes it: the editor goes, the rectangle is stored, and the
            // next show starts from nothing again.
            window.closeButtonPressed();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    }

    folder.deleteRecursively();
}

BENCHMARK (loadTheTestInstrument)->ArgName ("replacing")->Arg (0)->Arg (1)->UseManualTime()->Iterations (20)->Repetitions (3)->Unit (benchmark::kMillisecond);
BENCHMARK (showThePluginWindow)->UseManualTime()->Iterations (20)->Repetitions (3)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    // The plug-in manager reads and writes the storage folder: a temporary one.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("ostrel-bench-instrument-" + juce::String::toHexString (juce::Random().nextInt64()));
    root.createDirectory();
    ::setenv ("OSTREL_STORAGE_ROOT", root.getFullPathName().toRawUTF8(), 1);

    // Before JUCE opens the display.
    if (! kstest::startPrivateXServer())
    {
        std::cerr << "no X display, the window bench skips: " << kstest::xDisplayUnavailableReason() << std::endl;
        ::setenv ("DISPLAY", ":65500", 1); // headless: JUCE would try ":0"
    }

    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    root.deleteRecursively();
    return 0;
}

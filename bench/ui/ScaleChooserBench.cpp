// How long the key and scale chooser keeps the audio thread out: the longest hold of the
// processor's callback lock by each of its operations on six full lanes (128 steps, 128
// notes each), on the real popup, as a percentage of a 64-sample block at 48 kHz
// (1333 microseconds).
//
// A stand-in audio thread tries the callback lock without pause and times every stretch in
// which it finds the lock held (wall-clock time, which is what a block waiting on the lock
// loses). Each operation runs 50 times. On a busy machine either thread may be preempted: a
// preempted message thread makes a hold look longer, a preempted watcher misses a hold or
// part of it. Runs in which the watcher saw no hold are left out (every operation measured
// takes the lock) and counted; the bench prints the median and the slowest of the others
// and reports the largest median as a counter.

#include "../BenchModelSupport.h"

#include "ui/sequencer/KSScalePopup.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    constexpr double blockMicroseconds = 64.0 / 48000.0 * 1.0e6;
    constexpr int repetitions = 50;

    /** The stand-in audio thread: the longest time it found the lock held since the last take. */
    class HoldWatcher
    {
    public:
        explicit HoldWatcher (const juce::CriticalSection& l)
            : lock (l), thread ([this] { run(); })
        {
        }

        ~HoldWatcher()
        {
            stop = true;
            thread.join();
        }

        /** The longest hold in microseconds since the last call, once the watcher has seen
            the lock free after the caller's operation.
        */
        double takeLongest()
        {
            const auto seen = freeCount.load();

            while (freeCount.load() < seen + 2)
                std::this_thread::yield();

            return (double) longestNanoseconds.exchange (0) / 1000.0;
        }

    private:
        void run()
        {
            using clock = std::chrono::steady_clock;
            bool busy = false;
            clock::time_point start;

            while (! stop.load (std::memory_order_relaxed))
            {
                if (lock.tryEnter())
                {
                    lock.exit();

                    if (busy)
                    {
                        const auto held = std::chrono::duration_cast<std::chrono::nanoseconds> (clock::now() - start).count();
                        auto longest = longestNanoseconds.load();

                        while (held > longest && ! longestNanoseconds.compare_exchange_weak (longest, held)) {}

                        busy = false;
                    }

                    freeCount.fetch_add (1);
                }
                else if (! busy)
                {
                    busy = true;
                    start = clock::now();
                }
            }
        }

        const juce::CriticalSection& lock;
        std::atomic<bool> stop { false };
        std::atomic<std::int64_t> longestNanoseconds { 0 };
        std::atomic<std::uint64_t> freeCount { 0 };
        std::thread thread;
    };

    /** A model with six lanes of 128 steps and 128 notes, and a popup on it. */
    struct ChooserModel
    {
        ChooserModel()
        {
            benchsupport::prepareModelProcess ("ostrel-scale-chooser-bench");
            playhead.sampleRate = 48000.0;
            model = std::make_unique<KSManager> (&side, playhead, createEmptyMidiDevices());

            for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
            {
                auto& lane = *model->getSequencer (i);
                lane.setStepsCount (128);
                lane.generatePattern (KSMode::all);
                lane.setKey (static_cast<std::uint8_t> (i * 2));

                const KSRecursiveLock::ScopedLockType sl (lane.getLock());
                auto& notes = lane.getNotes();
                notes.clear();

                for (int n = 0; n < (int) maxLaneNotes; ++n)
                    notes.push_back ({ static_cast<std::uint16_t> (n * 100), 100, static_cast<std::uint8_t> (36 + (n * 7) % 48) });
            }

            popup = std::make_unique<KSScalePopup> (*model, [] {});
            popup->setBounds (0, 0, 800, 480);
        }

        /** A grid click (the button switched on, as a click does) on Major, or on Dorian
            when the selected lane is on Major: a scale that differs from the opening one.
        */
        void clickOtherScale()
        {
            const auto current = model->getSequencer (model->getSelectedRiff())->getScale().getType();
            const std::uint16_t id = current == 3 ? 5 : 3;
            popup->getScaleGrid().getFactoryButton (id - 1).setToggleState (true, juce::sendNotification);
        }

        juce::ScopedJuceInitialiser_GUI gui;
        benchsupport::ProcessorSide side;
        KSPlayhead playhead { side, true };
        std::unique_ptr<KSManager> model;
        std::unique_ptr<KSScalePopup> popup;
    };

    struct Figure
    {
        const char* name;
        double median, slowest;
        int missed;
    };

    /** Runs setUp (untimed) and operation repetitions times; the longest hold of each run. */
    Figure measure (const char* name, HoldWatcher& watcher, const std::function<void()>& setUp, const std::function<void()>& operation)
    {
        std::vector<double> holds;
        int missed = 0;

        for (int i = 0; i < repetitions; ++i)
        {
            setUp();
            watcher.takeLongest();
            operation();

            if (const auto hold = watcher.takeLongest(); hold > 0.0)
                holds.push_back (hold);
            else
                ++missed;
        }

        if (holds.empty())
            return { name, 0.0, 0.0, missed };

        std::sort (holds.begin(), holds.end());
        return { name, holds[holds.size() / 2], holds.back(), missed };
    }
}

static void BM_ScaleChooserLongestCallbackLockHold (benchmark::State& state)
{
    ChooserModel c;
    auto& popup = *c.popup;
    HoldWatcher watcher (c.side.lock);
    std::vector<Figure> figures;

    for (auto _ : state)
    {
        figures.clear();
        figures.push_back (measure ("prepareToShow (stash)", watcher, [&] { popup.cancelPendingChanges(); },
                                    [&] { popup.prepareToShow(); }));
        figures.push_back (measure ("preview of a scale", watcher, [&] { popup.prepareToShow(); },
                                    [&] { c.clickOtherScale(); }));
        figures.push_back (measure ("SELECT", watcher, [&] { popup.prepareToShow(); c.clickOtherScale(); },
                                    [&] { popup.getSelectButton().onClick(); }));
        figures.push_back (measure ("CLOSE (restore)", watcher, [&] { popup.prepareToShow(); c.clickOtherScale(); },
                                    [&] { popup.getCloseButton().onClick(); }));
        figures.push_back (measure ("custom-scale editor opened", watcher, [&] { popup.prepareToShow(); },
                                    [&] { popup.getSaveCustomScaleButton().onClick(); }));

        popup.prepareToShow();
        popup.getSaveCustomScaleButton().onClick();
        int note = 0;
        figures.push_back (measure ("custom-scale preview (a note)", watcher, [] {},
                                    [&]
                                    {
                                        auto& button = popup.getNoteButton (1 + (note++ % 2) * 5);
                                        button.setToggleState (! button.getToggleState(), juce::sendNotification);
                                    }));
        figures.push_back (measure ("custom-scale cancel", watcher, [&] { popup.getSaveCustomScaleButton().onClick(); },
                                    [&] { popup.getCancelButton().onClick(); }));
        popup.cancelPendingChanges();
    }

    std::printf ("\nKey and scale chooser: the longest callback-lock hold on six full lanes "
                 "(%% of a 64-sample block at 48 kHz, %.0f us; median and slowest of %d runs):\n", blockMicroseconds, repetitions);

    double longest = 0.0;

    for (const auto& f : figures)
    {
        std::printf ("  %-32s %8.1f us %6.2f %%   (slowest %8.1f us %6.2f %%; runs missed: %d)\n", f.name, f.median,
                     f.median / blockMicroseconds * 100.0, f.slowest, f.slowest / blockMicroseconds * 100.0, f.missed);
        longest = std::max (longest, f.median);
    }

    std::printf ("\n");
    state.counters["longest_hold_pct_of_block"] = longest / blockMicroseconds * 100.0;
}

BENCHMARK (BM_ScaleChooserLongestCallbackLockHold)->Iterations (1)->Unit (benchmark::kMillisecond);

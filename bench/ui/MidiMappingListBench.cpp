// How long one full scroll of the settings page's MIDI mapping list takes: the 220 rows in a
// list of the page's size (352 x 450, rows of 25 px) on a model with a few assignments,
// scrolled from the first row to the last one row at a time, each step laid out and painted
// as a frame would be. The list makes components only for the visible rows and reuses them,
// so a step refreshes about 19 rows whatever the list's length; the bench reports the time
// of the whole scroll and of its slowest step, and how many row components it made.

#include "UiBenchSupport.h"

#include "model/sequencer/KSMidiCommandList.h"
#include "ui/settings/MidiMappingsModel.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>

namespace
{
    struct MappingList : benchsupport::UiListProcess
    {
        MappingList()
            : UiListProcess ("ostrel-mapping-list-bench")
        {
            model = makeModel();
            auto& mapping = model->getMidiManager().getMapping();

            for (int row = 0; row < (int) numMidiCommands; row += 4)
            {
                const auto& command = midiCommandList[(std::size_t) row];
                if (command.keyMappable)
                    mapping.setKeyForCommandId (command.id, (std::uint8_t) (row % 128));
                else
                    mapping.setCCForCommandId (command.id, (std::uint8_t) (row % 128));
            }

            rows = std::make_unique<MidiMappingsModel> (mapping);
            list = std::make_unique<juce::ListBox> ("MIDI Mapping", rows.get());
            list->setBounds (0, 0, 352, 450);
            list->setRowHeight (25);
            list->updateContent();
        }

        ~MappingList()
        {
            list.reset();
            rows.reset();
            model.reset();
        }

        std::unique_ptr<KSManager> model;
        std::unique_ptr<MidiMappingsModel> rows;
        std::unique_ptr<juce::ListBox> list;
    };
} // namespace

static void BM_MidiMappingListFullScroll (benchmark::State& state)
{
    MappingList bench;
    auto& list = *bench.list;
    juce::Image frame (juce::Image::ARGB, 352, 450, true);
    double slowestStep = 0, slowestScroll = 0, total = 0;
    int scrolls = 0;
    std::set<juce::Component*> made;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        auto* viewport = list.getViewport();
        const auto last = (int) numMidiCommands * list.getRowHeight() - viewport->getViewHeight();

        for (int y = 0; y <= last; y += list.getRowHeight())
        {
            const auto stepStart = std::chrono::steady_clock::now();
            viewport->setViewPosition (0, y);
            juce::Graphics g (frame);
            list.paintEntireComponent (g, true);
            slowestStep = std::max (slowestStep, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - stepStart).count());

            for (int row = 0; row < (int) numMidiCommands; ++row)
                if (auto* c = list.getComponentForRowNumber (row))
                    made.insert (c);
        }

        viewport->setViewPosition (0, 0);
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        slowestScroll = std::max (slowestScroll, ms);
        total += ms;
        ++scrolls;
        benchmark::DoNotOptimize (frame.getPixelAt (10, 10));
    }

    state.counters["scroll_ms"] = total / std::max (1, scrolls);
    state.counters["slowest_scroll_ms"] = slowestScroll;
    state.counters["slowest_step_ms"] = slowestStep;
    state.counters["row_components"] = (double) made.size();
    std::printf ("mapping list: one full scroll %.2f ms on average (slowest %.2f ms, slowest step %.3f ms), %zu row components for 220 rows\n",
                 total / std::max (1, scrolls), slowestScroll, slowestStep, made.size());
}

BENCHMARK (BM_MidiMappingListFullScroll)->Unit (benchmark::kMillisecond)->Iterations (20);

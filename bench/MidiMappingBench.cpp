// Cost of the MIDI mapping on the audio thread: dispatching a bound note or controller (two
// table loads and the call of the command) and learning (a binding written while a command
// is armed). Both run for every incoming note or controller of a block, before anything else.

#include "BenchModelSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
    struct MappedModel
    {
        MappedModel()
        {
            benchsupport::prepareModelProcess ("ostrel-midi-mapping-bench");
            model = std::make_unique<KSManager> (&side, playhead, createEmptyMidiDevices());

            auto& mapping = model->getMidiManager().getMapping();

            for (int n = 0; n < 128; ++n)
            {
                mapping.setKeyForCommandId (midiCommandList[(std::size_t) n].id, (std::uint8_t) n);
                mapping.setCCForCommandId (midiCommandList[(std::size_t) (n + 90)].id, (std::uint8_t) n);
            }
        }

        benchsupport::ProcessorSide side;
        KSPlayhead playhead { side, false };
        std::unique_ptr<KSManager> model;
    };

    void BM_MidiDispatchBoundMessages (benchmark::State& state)
    {
        MappedModel m;
        auto& mapping = m.model->getMidiManager().getMapping();
        const juce::MidiMessage messages[] = { juce::MidiMessage::noteOn (3, 64, (juce::uint8) 100),
                                               juce::MidiMessage::controllerEvent (9, 20, 99) };

        for (auto _ : state)
            for (const auto& message : messages)
                benchmark::DoNotOptimize (mapping.handleControlMessage (message));

        state.SetItemsProcessed (2 * state.iterations());
    }

    void BM_MidiLearnBinding (benchmark::State& state)
    {
        MappedModel m;
        auto& mapping = m.model->getMidiManager().getMapping();
        mapping.learnTarget = midiCommandList.back().id;   // the last row: the longest lookup
        int number = 0;

        for (auto _ : state)
        {
            benchmark::DoNotOptimize (mapping.handleControlMessage (juce::MidiMessage::controllerEvent (1, number, 0)));
            number = (number + 1) % 128;
            mapping.deliverPendingNotifications();
        }

        state.SetItemsProcessed (state.iterations());
    }
}

BENCHMARK (BM_MidiDispatchBoundMessages);
BENCHMARK (BM_MidiLearnBinding);

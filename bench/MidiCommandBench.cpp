// Cost of each of the 220 MIDI commands as the audio thread runs it: inside the block (holding
// the processor's callback lock), on a thread that is not the message thread (so the callees'
// notifications are posted), on six lanes of 128 steps full of generated notes with the
// transport playing, once for each generation style. Every command is sent as a note press, a note release and the controller
// values 0, 64 and 127; each input runs five times from the same busy state (thread CPU time,
// the fastest of the five), and a command counts with its slowest input.
//
// The budget is a 64-sample block at 48 kHz (1333 microseconds); a command should take less
// than 5 % of it. The bench prints the ten slowest commands as a percentage of that block
// and reports the slowest as counters.

#include "BenchAudioThread.h"
#include "BenchModelSupport.h"

#include "generation/Ostrel4Style.h"
#include "midi/KSMidiMapping.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using benchsupport::blockMicroseconds;
    using benchsupport::threadCpuMicroseconds;

    enum class Input { press, release, cc0, cc64, cc127 };
    constexpr Input inputs[] { Input::press, Input::release, Input::cc0, Input::cc64, Input::cc127 };

    const char* nameOf (Input input)
    {
        switch (input)
        {
            case Input::press:   return "note on";
            case Input::release: return "note off";
            case Input::cc0:     return "cc 0";
            case Input::cc64:    return "cc 64";
            case Input::cc127:   return "cc 127";
        }

        return "?";
    }

    struct BusyModel
    {
        explicit BusyModel (Ostrel4Style style)
        {
            benchsupport::prepareModelProcess ("ostrel-midi-command-bench");
            playhead.sampleRate = 48000.0;
            playhead.setTempo (120.0, false);
            playhead.setPlaying (true, false);
            model = std::make_unique<KSManager> (&side, playhead, createEmptyMidiDevices());
            model->setStyleName (ostrel4StyleName (style));

            for (std::uint8_t i = 0; i < KSManager::numSequencers; ++i)
            {
                auto& lane = *model->getSequencer (i);
                lane.setStepsCount (128);
                lane.generatePattern (KSMode::all);
            }

            model->saveStateChunk (busyState);
        }

        void restore()
        {
            model->loadStateChunk (busyState.getData(), (int) busyState.getSize());
            KSMessageThreadQueue::getInstance().deliverPending();
            model->getMidiManager().getMapping().deliverPendingNotifications();
        }

        /** One run of the command on the bench's audio thread, as the processor's block runs it. */
        double run (KSMidiCommandId command, Input input)
        {
            return audio.call ([&]
            {
                const juce::ScopedLock block (side.lock);
                auto& mapping = model->getMidiManager().getMapping();
                const auto start = threadCpuMicroseconds();

                switch (input)
                {
                    case Input::press:   mapping.keyPressed (command, true); break;
                    case Input::release: mapping.keyPressed (command, false); break;
                    case Input::cc0:     mapping.controllerValueChanged (command, 0); break;
                    case Input::cc64:    mapping.controllerValueChanged (command, 64); break;
                    case Input::cc127:   mapping.controllerValueChanged (command, 127); break;
                }

                return threadCpuMicroseconds() - start;
            });
        }

        benchsupport::ProcessorSide side;
        KSPlayhead playhead { side, false };
        std::unique_ptr<KSManager> model;
        juce::MemoryBlock busyState;
        benchsupport::StandInThread audio;
    };

    struct Result
    {
        const char* identifier;
        Input input;
        double microseconds;
    };

    void BM_MidiCommandsOnSixBusyLanes (benchmark::State& state)
    {
        const auto style = static_cast<Ostrel4Style> (state.range (0));
        BusyModel busy (style);
        std::vector<Result> slowest;

        for (auto _ : state)
        {
            slowest.clear();

            for (const auto& command : midiCommandList)
            {
                Result worst { command.identifier, Input::press, 0.0 };

                for (const auto input : inputs)
                {
                    double fastest = 1.0e12;

                    for (int repeat = 0; repeat < 5; ++repeat)
                    {
                        busy.restore();
                        fastest = std::min (fastest, busy.run (command.id, input));
                    }

                    if (fastest > worst.microseconds)
                        worst = { command.identifier, input, fastest };
                }

                slowest.push_back (worst);
            }

            busy.restore();
        }

        std::sort (slowest.begin(), slowest.end(), [] (const Result& a, const Result& b) { return a.microseconds > b.microseconds; });

        std::printf ("\nStyle %s: the ten slowest of %d MIDI commands (%% of a 64-sample block at 48 kHz, %.0f us; goal < 5 %%):\n",
                     ostrel4StyleName (style), (int) slowest.size(), blockMicroseconds);

        for (std::size_t i = 0; i < std::min<std::size_t> (10, slowest.size()); ++i)
        {
            const auto& r = slowest[i];
            std::printf ("%2d. %-32s %-8s %9.1f us %7.2f %%\n", (int) i + 1, r.identifier, nameOf (r.input),
                         r.microseconds, r.microseconds / blockMicroseconds * 100.0);
        }

        std::printf ("\n");

        if (! slowest.empty())
        {
            state.counters["slowest_us"] = slowest.front().microseconds;
            state.counters["slowest_pct_of_block"] = slowest.front().microseconds / blockMicroseconds * 100.0;
            state.SetLabel (std::string (ostrel4StyleName (style)) + ": " + slowest.front().identifier);
        }
    }
}

// One run per style: the styles' engines differ in cost, and a command must fit the block
// whichever style the user chose.
BENCHMARK (BM_MidiCommandsOnSixBusyLanes)->DenseRange (0, 7)->Iterations (1)->Unit (benchmark::kMillisecond);

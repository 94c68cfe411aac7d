// Cost of the processor's block, per 64-sample block at 48 kHz and 120 BPM, as a share of
// the block's own duration (64 / 48000 s = 1.33 ms): the counter "blockPercent".
//
// Six busy lanes (a note on every step, notes inside steps, stutter, bends, different note
// lengths and directions), the host playing, and incoming MIDI in every block (a note-on or
// note-off moved into the selected lane's scale, a controller, a pitch bend).
//
//   BM_ProcessBlock_LanesAndMidi        the whole block with the instrument track silent
//                                       (None): transport, lanes, MIDI routing, boundaries
//   BM_ProcessBlock_WithPreviewSynth    the same with the preview synthesiser (Basic Saw)
//                                       playing the lanes
//   BM_PreviewSynth_SixteenVoices       the synthesiser alone with all 16 voices sounding,
//                                       its worst case

#include "BenchModelSupport.h"

#include "audio/KSProcessor.h"
#include "midi/KSMidiDevices.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    constexpr double blockSeconds = blockSize / sampleRate;

    // Replaces each lane's content so that a block has notes, steps, bends and settings to work
    // through. The direct edits run in an inner scope under the lane's lock, which is released
    // before the two setters at the end are called.
    void makeLanesBusy (KSManager& model)
    {
        for (std::uint8_t laneIndex = 0; laneIndex < KSManager::numSequencers; ++laneIndex)
        {
            auto& lane = *model.getSequencer (laneIndex);

            {
                const KSRecursiveLock::ScopedLockType sl (lane.getLock());
                auto& notes = lane.getNotes();
                notes.clear();

                for (int s = 0; s < 32; ++s)
                {
                    KSNote note;
                    note.step = (std::uint16_t) (s * 100);
                    // Steps lie 100 units apart, so every fifth note (250) sounds past the next
                    // two note starts, while the others (90) end 10 units before the next step.
                    note.length = (std::uint16_t) (s % 5 == 0 ? 250 : 90);
                    // Pitches stay within 40 to 87 and shift from lane to lane: step 10 of lane 2
                    // gives 70 + 10 = 80, 80 % 48 = 32, so pitch 72.
                    note.pitch = (std::uint8_t) (40 + (s * 7 + laneIndex * 5) % 48);
                    notes.push_back (note);

                    if (s % 4 == 1)
                    {
                        // Steps 1, 5, 9 and so on get a second note halfway to the next step, at
                        // the same pitch. Adding it right after the first keeps the starts rising
                        // (100, 150, 200). A lane ends up with 40 notes.
                        note.step = (std::uint16_t) (s * 100 + 50);
                        note.length = 30;
                        notes.push_back (note);
                    }

                    lane.getSteps()[(std::size_t) s].volume = 100;
                    lane.getSteps()[(std::size_t) s].density = (std::uint8_t) (1 + s % 4);
                }

                lane.getBends().clear();

                for (int b = 0; b < 6; ++b)
                    lane.getBends().push_back ({ (std::uint8_t) (b * 5), 2, (std::uint8_t) ((b + laneIndex) % 13), 3 });

                lane.getGeneratedVolumes().fill (100);
                lane.getGategridBlockActiveFlags().fill (true);
            }

            lane.setQuantization ((KSNoteLength) (laneIndex % 2 == 0 ? KSNoteLengths::sixteenth : 11), false);
            lane.setMotion ((KSMotion) (laneIndex % 3), false);
        }
    }

    void runProcessBlock (benchmark::State& state, KSAudioTrackManager::InternalInstrument instrument)
    {
        // Declared first, so JUCE is running before the processor is built and is shut down only
        // after the processor is gone.
        const juce::ScopedJuceInitialiser_GUI juce;
        KSProcessor processor (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
        benchsupport::PlayingHostPlayHead host;
        processor.setPlayHead (&host);
        processor.prepareToPlay (sampleRate, blockSize);
        makeLanesBusy (processor.getManager());
        processor.getManager().getAudioTrackManager().setInternalInstrument (instrument);

        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        std::int64_t block = 0;
        std::int64_t outputEvents = 0;

        const auto started = std::chrono::steady_clock::now();

        for (auto _ : state)
        {
            // processBlock leaves its output in this same buffer, so the incoming events must be
            // put in again before each call and the output counted straight after it.
            benchsupport::fillIncoming (midi, block, 48, 24);
            processor.processBlock (audio, midi);
            outputEvents += midi.getNumEvents();
            // Moves the host on by the samples just played. Without this each block would start at
            // the same song position.
            host.position += blockSize;
            ++block;
            benchmark::ClobberMemory();
        }

        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        // 1000 blocks last 1333 ms, so a loop that took 40 ms gives 3 percent. The measured time
        // includes refilling the MIDI buffer.
        state.counters["blockPercent"] = 100.0 * elapsed.count() / ((double) state.iterations() * blockSeconds);
        state.counters["hostEventsPerBlock"] = (double) outputEvents / (double) state.iterations();
        // The play head is declared after the processor and so destroyed before it. Detaching it
        // here leaves the processor no dangling pointer.
        processor.setPlayHead (nullptr);
    }
}

static void BM_ProcessBlock_LanesAndMidi (benchmark::State& state)
{
    runProcessBlock (state, KSAudioTrackManager::InternalInstrument::none);
}

static void BM_ProcessBlock_WithPreviewSynth (benchmark::State& state)
{
    runProcessBlock (state, KSAudioTrackManager::InternalInstrument::basicSaw);
}

static void BM_PreviewSynth_SixteenVoices (benchmark::State& state)
{
    preview::BasicPreviewSynthEngine synth (16);
    synth.setCurrentPlaybackSampleRate (sampleRate);
    synth.parameters.waveform = preview::BasicPreviewSynthEngine::sine;
    synth.parameters.releaseSeconds = 5.0f;

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer notes;

    // Sixteen different pitches, 40 to 85 in steps of 3, ask for one voice each.
    for (int i = 0; i < 16; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (1, 40 + i * 3, (juce::uint8) 100), 0);

    // Starts the voices before the clock does. The timed blocks get an empty buffer, so no
    // note-off ever reaches them.
    synth.renderNextBlock (audio, notes, 0, blockSize);
    const juce::MidiBuffer none;
    int sounding = 0;

    const auto started = std::chrono::steady_clock::now();

    for (auto _ : state)
    {
        // Synthesiser voices add to the buffer, so without clearing the signal would pile up from
        // block to block.
        audio.clear();
        const juce::ScopedNoDenormals noDenormals;
        synth.renderNextBlock (audio, none, 0, blockSize);
        benchmark::ClobberMemory();
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;

    // Counted after the loop: 16 here shows that the voices lasted for the whole measurement.
    for (int v = 0; v < synth.getNumVoices(); ++v)
        sounding += synth.getVoice (v)->isVoiceActive() ? 1 : 0;

    state.counters["blockPercent"] = 100.0 * elapsed.count() / ((double) state.iterations() * blockSeconds);
    state.counters["voicesSounding"] = sounding;
}

BENCHMARK (BM_ProcessBlock_LanesAndMidi);
BENCHMARK (BM_ProcessBlock_WithPreviewSynth);
BENCHMARK (BM_PreviewSynth_SixteenVoices);

// What the CLAP wrapper costs: one block of the processor called directly (as a host-side
// JUCE wrapper would: play head, callback lock, processBlock) against the same block through
// the CLAP wrapper's process (events in and out, transport, audio copy), with the same
// lanes (one stored session loaded into both) and the same incoming MIDI.
//
//   cmake --preset release && cmake --build build/release --target ostrel_bench_clap
//   build/release/bench/ostrel_bench_clap
//
// Both run block by block in turn (ClapWrapperOverhead/<block size>); the counter
// overhead_pct is (wrapper - direct) / direct.

#include "audio/KSProcessor.h"
#include "plugin/clap/KSClapAbi.h"
#include "plugin/clap/KSClapPluginConfig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

// Times the same musical block through two live copies of the plug-in, one driven by JUCE calls
// and one by the CLAP C interface. DirectSide and ClapSide do all setup in their constructors:
// each loads the bytes from getSession, then prepares for one fixed block size. In the loop each
// runBlock call moves that side's own sample position on by one block, so both report the same
// song position for the same iteration. wrapperOverhead takes the clock readings around the two
// calls and turns the sums into per-block counters. The id in this config is also the one ClapSide
// passes to the factory.
const KSClapPluginConfig& getKSClapPluginConfig() noexcept
{
    // The list ends with nullptr, which is how a reader of a CLAP feature list finds its end.
    static const char* const features[] { "instrument", "note-effect", nullptr };
    static const KSClapPluginConfig config { "com.kestrova.ostrel4.bench", "Ostrel 4", "Kestrova", "", "", "", "0", "", features };
    return config;
}

namespace
{
    constexpr double rate = 48000.0;
    constexpr double bpm = 120.0;

    /** The session both sides play: the state of one processor, loaded once. */
    const juce::MemoryBlock& getSession()
    {
        // Built on the first call and then kept for the later block sizes. The state goes through
        // a load and a second save, so the bytes are what a processor writes after restoring a
        // session, not only what a new one writes.
        static const juce::MemoryBlock session = []
        {
            KSProcessor source (KSProcessor::Deliverable::plugin), loaded (KSProcessor::Deliverable::plugin);
            juce::MemoryBlock fresh, result;
            source.getStateInformation (fresh);
            loaded.setStateInformation (fresh.getData(), (int) fresh.getSize());
            loaded.getStateInformation (result);
            return result;
        }();

        return session;
    }

    struct PlayHead final : juce::AudioPlayHead
    {
        int64_t samples = 0;

        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (bpm);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setTimeInSamples (samples);
            info.setTimeInSeconds ((double) samples / rate);
            // Quarter notes since the start: 48000 samples are 1 second, which at 120 bpm gives
            // 2.0.
            info.setPpqPosition ((double) samples / rate * bpm / 60.0);
            return info;
        }
    };

    // Each block holds a whole note: with 64 frames it starts at 0 and ends at 32, so no input
    // note is held over into the next block. Key, velocity and times must stay equal to the events
    // ClapSide builds.
    void addNotes (juce::MidiBuffer& midi, int blockSize)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), blockSize / 2);
    }

    /** The processor called directly, as a host-side JUCE wrapper would call it. */
    struct DirectSide
    {
        explicit DirectSide (int size) : blockSize (size)
        {
            processor.setStateInformation (getSession().getData(), (int) getSession().getSize());
            processor.setPlayHead (&head);
            // prepareToPlay does not store the rate and block size in the JUCE base class, so they
            // are set here first.
            processor.setRateAndBufferSizeDetails (rate, blockSize);
            processor.prepareToPlay (rate, blockSize);
            // Reserved ahead, so that adding events to this storage does not allocate inside the
            // timed call.
            midi.ensureSize (64 * 1024);
        }

        ~DirectSide() { processor.releaseResources(); }

        void runBlock()
        {
            // The buffer carries input in and output back. Without the clear, the last block's
            // output would be played again as input.
            midi.clear();
            addNotes (midi, blockSize);
            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (audio, midi);
            }
            // Counts whatever processBlock left in the buffer, summed over all blocks.
            eventsOut += midi.getNumEvents();
            // Moved on only after the block, so the play head gives the position of the block's
            // first sample.
            head.samples += blockSize;
        }

        // Declared before the audio buffer, whose initialiser reads it.
        const int blockSize;
        KSProcessor processor { KSProcessor::Deliverable::plugin };
        PlayHead head;
        juce::AudioBuffer<float> audio { 2, blockSize };
        juce::MidiBuffer midi;
        int64_t eventsOut = 0;
    };

    //==============================================================================
    struct Stream
    {
        // Only a reference: the block must outlive the stream, as the static session does.
        const juce::MemoryBlock& data;
        size_t position = 0;

        // The context is this object's own address, so a Stream must not be copied or moved once
        // made.
        clap_istream_t stream {
            this,
            [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
            {
                auto& self = *static_cast<Stream*> (s->ctx);
                // Hands out at most what is left: for 1000 bytes read in steps of 600 it returns
                // 600, 400, then 0, which tells the reader the data has ended.
                const auto n = std::min<uint64_t> (size, self.data.getSize() - self.position);
                std::memcpy (buffer, static_cast<const char*> (self.data.getData()) + self.position, (size_t) n);
                self.position += (size_t) n;
                return (int64_t) n;
            },
        };
    };

    struct Events
    {
        std::vector<clap_event_note_t> notes;
        clap_input_events_t in {
            this,
            [] (const clap_input_events_t* l) { return (uint32_t) static_cast<Events*> (l->ctx)->notes.size(); },
            [] (const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* { return &static_cast<Events*> (l->ctx)->notes[i].header; },
        };
        // Output events are only counted, not kept; the callback returns true, so the plug-in sees
        // each one as accepted.
        int pushed = 0;
        clap_output_events_t out {
            this,
            [] (const clap_output_events_t* l, const clap_event_header_t*) { ++static_cast<Events*> (l->ctx)->pushed; return true; },
        };
    };

    clap_event_note_t makeNote (uint16_t type, uint32_t time, double velocity)
    {
        clap_event_note_t e {};
        e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
        // In CLAP, -1 means no particular note id. Port and channel stay 0 from the zeroed struct,
        // and channel 0 here is JUCE's channel 1.
        e.note_id = -1;
        e.key = 60;
        e.velocity = velocity;
        return e;
    }

    /** The same processor through the CLAP wrapper, with a host that offers no extensions. */
    struct ClapSide
    {
        explicit ClapSide (uint32_t size) : blockSize (size), left (size), right (size)
        {
            host.clap_version = CLAP_VERSION;
            host.name = "bench";
            host.vendor = host.url = host.version = "";
            host.get_extension = [] (const clap_host_t*, const char*) -> const void* { return nullptr; };
            // The three requests do nothing, so a restart or main-thread callback the plug-in asks
            // for is not carried out.
            host.request_restart = host.request_process = host.request_callback = [] (const clap_host_t*) {};

            clap_entry.init ("bench");
            auto* factory = static_cast<const clap_plugin_factory_t*> (clap_entry.get_factory (CLAP_PLUGIN_FACTORY_ID));
            plugin = factory->create_plugin (factory, &host, getKSClapPluginConfig().id);
            plugin->init (plugin);

            // Loaded before activate, just as DirectSide restores its state before prepareToPlay.
            Stream session { getSession() };
            auto* stateExtension = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
            stateExtension->load (plugin, &session.stream);

            plugin->activate (plugin, rate, 1, blockSize);
            plugin->start_processing (plugin);

            channels[0] = left.data();
            channels[1] = right.data();
            output.data32 = channels;
            output.channel_count = 2;
            // Built once and reused for every block, since event times count from the block's
            // start. CLAP velocities run from 0 to 1, so 100.0 / 127.0 matches the MIDI velocity
            // 100.
            events.notes = { makeNote (CLAP_EVENT_NOTE_ON, 0, 100.0 / 127.0), makeNote (CLAP_EVENT_NOTE_OFF, blockSize / 2, 0.0) };

            transport.header = { sizeof (transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
            // The flags tell the plug-in which transport fields are valid; tempo or position would
            // be ignored without theirs.
            transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE
                              | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING;
            transport.tempo = bpm;
            transport.tsig_num = transport.tsig_denom = 4;

            process.frames_count = blockSize;
            process.transport = &transport;
            process.audio_outputs = &output;
            process.audio_outputs_count = 1;
            process.in_events = &events.in;
            process.out_events = &events.out;
        }

        ~ClapSide()
        {
            // Teardown mirrors the constructor; the entry is closed last, because the plug-in came
            // from its factory.
            plugin->stop_processing (plugin);
            plugin->deactivate (plugin);
            plugin->destroy (plugin);
            clap_entry.deinit();
        }

        void runBlock()
        {
            const auto seconds = (double) samples / rate;
            // CLAP positions are fixed-point integers. At sample 24000 the time is 0.5 s, stored
            // as half the seconds factor, and the beat position is 1.0, stored as one whole beats
            // factor.
            transport.song_pos_seconds = (clap_sectime) std::llround (seconds * (double) CLAP_SECTIME_FACTOR);
            transport.song_pos_beats = (clap_beattime) std::llround (seconds * bpm / 60.0 * (double) CLAP_BEATTIME_FACTOR);
            process.steady_time = samples;
            benchmark::DoNotOptimize (plugin->process (plugin, &process));
            samples += blockSize;
        }

        const uint32_t blockSize;
        clap_host_t host {};
        const clap_plugin_t* plugin = nullptr;
        std::vector<float> left, right;
        float* channels[2] {};
        clap_audio_buffer_t output {};
        Events events;
        clap_event_transport_t transport {};
        clap_process_t process {};
        int64_t samples = 0;
    };

    /** Both sides block by block in turn, so that both see the same machine: the benchmark's
        time is the wrapper's; the counters give the direct time and the overhead in percent. */
    void wrapperOverhead (benchmark::State& state)
    {
        using Clock = std::chrono::steady_clock;
        const auto blockSize = (int) state.range (0);

        // As inside the plug-in: JUCE (and its message manager) is running for both sides.
        const juce::ScopedJuceInitialiser_GUI juce;
        // Both sides are made after the JUCE initialiser and so destroyed before it.
        DirectSide direct (blockSize);
        ClapSide clap ((uint32_t) blockSize);
        double directSeconds = 0.0, clapSeconds = 0.0;

        for (auto _ : state)
        {
            const auto t0 = Clock::now();
            direct.runBlock();
            const auto t1 = Clock::now();
            clap.runBlock();
            const auto t2 = Clock::now();

            directSeconds += std::chrono::duration<double> (t1 - t0).count();
            const auto clapBlock = std::chrono::duration<double> (t2 - t1).count();
            clapSeconds += clapBlock;
            // Only the wrapper's time is reported, so it alone decides how many iterations the
            // library runs.
            state.SetIterationTime (clapBlock);
        }

        const auto n = (double) state.iterations();
        state.counters["direct_ns"] = directSeconds / n * 1.0e9;
        state.counters["clap_ns"] = clapSeconds / n * 1.0e9;
        // With 2000 ns direct and 2100 ns through CLAP this gives 5; it is negative if the
        // wrapper's sum is the smaller.
        state.counters["overhead_pct"] = (clapSeconds - directSeconds) / directSeconds * 100.0;
        state.counters["events_per_block"] = (double) direct.eventsOut / n;
        state.counters["clap_events_per_block"] = (double) clap.events.pushed / n;
    }
}

// Manual time is required: otherwise the reported figure would cover both sides. At 48 kHz the
// sizes last about 1.3, 10.7 and 85.3 ms.
BENCHMARK (wrapperOverhead)->Name ("ClapWrapperOverhead")->Arg (64)->Arg (512)->Arg (4096)->UseManualTime();

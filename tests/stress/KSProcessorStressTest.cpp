// The product's processor driven the way a host drives it, by three threads at once, for a
// bounded time:
//
// - an audio thread calls KSProcessor::processBlock in 64-sample blocks at 48 kHz with the
//   callback lock held, on a host transport that plays, stops and jumps, with incoming MIDI
//   that hits bound notes and controllers (the MIDI-mapped commands), the riffs, sequencer
//   and remix keys of the performance keyboard, notes that pass through into the scale and
//   system-exclusive messages of up to some 3000 bytes; every few thousand blocks the host
//   hands its audio callback to a new thread, as hosts may;
// - a host thread automates the lanes' mute, solo and infinity-active parameters, the
//   parameters that reach the dice and gategrid setters (and the others, the riff parameters
//   that remix keys change among them) of the processor and reads them back, and now and
//   then saves and restores the whole state;
// - the message thread (this process's main thread) edits, generates, swaps and copies
//   gategrid blocks and lanes, gives lanes user scales, stores and generates remixes,
//   presses the on-screen keys, requests panics, rebinds commands, undoes and redoes, saves
//   and loads whole states, imports a MIDI file that is copied to the other lanes, switches
//   the gategrid infinity, and delivers what the other threads posted;
// - an instrument thread loads the project's VST3 test instrument into the instrument track,
//   replaces it and removes it (stress/KSInstrumentStressThread.h); the changes run on the
//   message thread, where the track creates and deletes plug-in instances.
//
// The audio thread never waits for an instrument change: it only tries the track's lock and
// skips the track's part of a block that finds it held. The run counts those blocks and prints
// the median, 99th percentile and longest processBlock among them next to those of all blocks;
// AddressSanitizer sees a block that plays a plug-in already deleted.
//
// The host's view of the parameters is watched: every gesture and value the model pushes
// reaches the host on the message thread, a gesture of a parameter never begins while one
// is open, and none is left open at the end.
//
// Every allocation the audio thread makes inside processBlock is counted: malloc, calloc,
// realloc and the aligned forms (operator new and JUCE's containers end there), through the
// sanitizer's allocator hooks under ASan and TSan. Any allocation fails the run, after the
// first few have printed their stacks.
//
// A watchdog fails the run when a thread stops making progress, after printing every thread's
// stack (gdb). Sanitizers report on their own: TSan exits non-zero at the end after a report,
// ASan aborts at once. Usage: ostrel_stress [seconds] (default 5).

// The editor thread runs in every build, ThreadSanitizer's included: the performance
// keyboards read their keys from the performance manager's KSKeyboardNotes and never
// register with the keyboard state the audio thread calls.
#if OSTREL_STRESS_EDITORS
 #define OSTREL_STRESS_EDITOR_THREAD 1
 #include "KSEditorStressThread.h"
#else
 #define OSTREL_STRESS_EDITOR_THREAD 0
#endif
#include "KSInstrumentStressThread.h"
#include "audio/KSMessageThreadQueue.h"
#include "audio/KSPerformanceManager.h"
#include "audio/KSProcessor.h"
#include "midi/KSMidiDevices.h"
#include "model/KSUserScales.h"
#include "model/sequencer/KSMidiCommandList.h"
#include "support/KSFixtureInstrument.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <execinfo.h>
#include <unistd.h>

//==============================================================================
// The allocation counter of the audio thread.

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define OSTREL_STRESS_SANITIZER_HOOKS 1
#else
 #define OSTREL_STRESS_SANITIZER_HOOKS 0
#endif

#if OSTREL_STRESS_SANITIZER_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));
extern "C" void __sanitizer_print_stack_trace();
#endif

namespace audioallocations
{
    /** Set on the audio thread around processBlock only. */
    thread_local bool armed = false;
    std::atomic<long> count { 0 };
    constexpr long stacksToPrint = 5;

    void printStack() noexcept
    {
       #if OSTREL_STRESS_SANITIZER_HOOKS
        __sanitizer_print_stack_trace();
       #else
        void* frames[32];
        const auto n = ::backtrace (frames, 32);
        ::backtrace_symbols_fd (frames, n, 2);
       #endif
    }

    void noteAllocation() noexcept
    {
        if (! armed)
            return;

        // The report's own work is not counted.
        armed = false;

        if (count.fetch_add (1) < stacksToPrint)
        {
            static const char text[] = "\n== stress: an allocation on the audio thread, inside processBlock:\n";
            [[maybe_unused]] const auto written = ::write (2, text, sizeof (text) - 1);
            printStack();
        }

        armed = true;
    }

    struct ArmedScope
    {
        ArmedScope() noexcept   { armed = true; }
        ~ArmedScope()           { armed = false; }
    };
}

#if OSTREL_STRESS_SANITIZER_HOOKS
namespace audioallocations
{
    void onMalloc (const volatile void*, std::size_t) { noteAllocation(); }
    void onFree (const volatile void*)                {}

    void install()  { __sanitizer_install_malloc_and_free_hooks (&onMalloc, &onFree); }
}
#else
// Without a sanitizer the C allocation functions are replaced for the whole executable (the
// C++ runtime's operator new and JUCE's containers call them too); they count on the armed
// thread only and hand the work to glibc's own.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)                              { audioallocations::noteAllocation(); return __libc_malloc (size); }
    void* calloc (std::size_t count, std::size_t size)           { audioallocations::noteAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* p, std::size_t size)                    { audioallocations::noteAllocation(); return __libc_realloc (p, size); }
    void* memalign (std::size_t align, std::size_t size)         { audioallocations::noteAllocation(); return __libc_memalign (align, size); }
    void* aligned_alloc (std::size_t align, std::size_t size)    { audioallocations::noteAllocation(); return __libc_memalign (align, size); }
    int posix_memalign (void** p, std::size_t align, std::size_t size)
    {
        audioallocations::noteAllocation();
        *p = __libc_memalign (align, size);
        return *p != nullptr ? 0 : ENOMEM;
    }
}

namespace audioallocations
{
    void install()
    {
        // The first backtrace loads its unwinder (which allocates): done once, here.
        void* frames[4];
        [[maybe_unused]] const auto n = ::backtrace (frames, 4);
    }
}
#endif

//==============================================================================
namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr int samplesPerBlock = 64;
    constexpr double sampleRate = 48000.0;

    // The performance keyboard's default ranges: riffs 36-47, sequencer 48-59, remixes 60-83.
    constexpr int firstFeatureNote = 36, firstRemixNote = 60, lastFeatureNote = 83;
    // Notes 0-35 and 96-127 and controllers 1-100 are bound to commands; 84-95 pass through.
    constexpr int firstThruNote = 84, firstUpperBoundNote = 96, numBoundControllers = 100;

    /** The host's transport as the audio thread moves it (read by processBlock on the same thread). */
    class HostTransport : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setTimeInSamples (samples);
            info.setBpm (bpm);
            return info;
        }

        /** One block on; now and then a stop, a start, a jump or a tempo change. */
        void advance (std::mt19937& random)
        {
            if (playing)
                samples += samplesPerBlock;

            switch (random() % 4000)
            {
                case 0:  playing = ! playing; break;
                case 1:  samples += 48000; break;
                case 2:  samples = std::max<juce::int64> (0, samples - 20000); break;
                case 3:  bpm = 90.0 + (double) (random() % 80); break;
                default: break;
            }
        }

    private:
        bool playing = true;
        juce::int64 samples = 0;
        double bpm = 140.0;
    };

    /** Note-ons the audio thread's host sent and still owes a note-off for. */
    struct HeldNotes
    {
        struct Held { int channel, note, blocksLeft; };
        std::array<Held, 16> notes {};
        std::size_t size = 0;
    };

    /** The host's system-exclusive messages, made before the blocks run: 9 to 3000 bytes. */
    std::vector<std::vector<juce::uint8>> makeSystemExclusiveMessages()
    {
        std::vector<std::vector<juce::uint8>> messages;

        for (const std::size_t length : { 9, 12, 64, 500, 3000 })
        {
            auto& bytes = messages.emplace_back (length);

            for (std::size_t i = 0; i < length; ++i)
                bytes[i] = static_cast<juce::uint8> (i % 128);

            bytes.front() = 0xf0;
            bytes.back() = 0xf7;
        }

        return messages;
    }

    /** The block's incoming MIDI (not counted: this is the host's work). */
    void fillHostMidi (juce::MidiBuffer& midi, std::mt19937& random, HeldNotes& held,
                       const std::vector<std::vector<juce::uint8>>& systemExclusive)
    {
        midi.clear();

        // Note-offs of the notes whose time is up.
        for (std::size_t i = 0; i < held.size;)
        {
            auto& h = held.notes[i];

            if (--h.blocksLeft > 0)
            {
                ++i;
                continue;
            }

            midi.addEvent (juce::MidiMessage::noteOff (h.channel, h.note), (int) (random() % samplesPerBlock));
            held.notes[i] = held.notes[--held.size];
        }

        const auto press = [&] (int note)
        {
            if (held.size == held.notes.size())
                return;

            const auto channel = 1 + (int) (random() % 2);
            midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) (1 + random() % 127)), (int) (random() % samplesPerBlock));
            held.notes[held.size++] = { channel, note, 1 + (int) (random() % 200) };
        };

        switch (random() % 13)
        {
            case 0: case 1: press (firstFeatureNote + (int) (random() % (firstRemixNote - firstFeatureNote))); break;
            case 2:         press (firstRemixNote + (int) (random() % (lastFeatureNote + 1 - firstRemixNote))); break;
            case 3: case 4: press (random() % 2 == 0 ? (int) (random() % firstFeatureNote)
                                                     : firstUpperBoundNote + (int) (random() % (128 - firstUpperBoundNote))); break;
            case 5: case 6: press (firstThruNote + (int) (random() % (firstUpperBoundNote - firstThruNote))); break;
            case 7: case 8:
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1 + (int) (random() % numBoundControllers), (int) (random() % 128)),
                               (int) (random() % samplesPerBlock));
                break;
            case 9:
                midi.addEvent (juce::MidiMessage::pitchWheel (1, (int) (random() % 16384)), (int) (random() % samplesPerBlock));
                break;
            case 10:
            {
                const auto& message = systemExclusive[random() % systemExclusive.size()];
                midi.addEvent (message.data(), (int) message.size(), (int) (random() % samplesPerBlock));
                break;
            }
            default: break;
        }
    }

    /** Binds notes 0-35 and 96-127 and controllers 1-100 to commands of the list, each to another. */
    void bindCommands (KSMidiMapping& mapping, std::mt19937& random)
    {
        std::vector<KSMidiCommandId> ids;

        for (const auto& command : midiCommandList)
            ids.push_back (command.id);

        std::shuffle (ids.begin(), ids.end(), random);
        std::size_t next = 0;

        for (int note = 0; note < 128; ++note)
            if (note < firstFeatureNote || note >= firstUpperBoundNote)
                mapping.setKeyForCommandId (ids[next++ % ids.size()], (std::uint8_t) note);

        for (int cc = 1; cc <= numBoundControllers; ++cc)
            mapping.setCCForCommandId (ids[next++ % ids.size()], (std::uint8_t) cc);
    }

    /** What the host is told of its parameters by the model: every gesture and value must
        come on the message thread (JUCE's gesture calls lock and are not safe from two
        threads), a parameter's gestures never nest, and none is left open.
    */
    class HostParameterWatch : private juce::AudioProcessorListener
    {
    public:
        explicit HostParameterWatch (juce::AudioProcessor& p) : processor (p), open ((std::size_t) p.getParameters().size())
        {
            processor.addListener (this);
        }

        ~HostParameterWatch() override  { processor.removeListener (this); }

        int openGestures() const
        {
            return (int) std::count_if (open.begin(), open.end(), [] (const std::atomic<int>& o) { return o.load() != 0; });
        }

        std::atomic<long> gestures { 0 }, offMessageThread { 0 }, overlapping { 0 };

    private:
        void checkThread()
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                offMessageThread.fetch_add (1);
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override  { checkThread(); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            checkThread();
            gestures.fetch_add (1);

            if (open[(std::size_t) index].fetch_add (1) != 0)
                overlapping.fetch_add (1);
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            checkThread();
            open[(std::size_t) index].fetch_sub (1);
        }

        juce::AudioProcessor& processor;
        std::vector<std::atomic<int>> open;
    };

    /** Block durations in 1 us steps up to 20 ms (longer ones in the last step), filled on
        the audio thread without allocating.
    */
    class BlockTimes
    {
    public:
        void add (Clock::duration took) noexcept
        {
            const auto us = (long long) std::chrono::duration_cast<std::chrono::microseconds> (took).count();
            ++counts[(std::size_t) std::clamp<long long> (us, 0, (long long) counts.size() - 1)];
            ++total;
            longest = std::max (longest, us);
        }

        /** "median M us, 99th percentile P us, longest L us". */
        std::string describe() const
        {
            if (total == 0)
                return "none";

            const auto percentile = [this] (double fraction)
            {
                const auto wanted = (std::uint64_t) ((double) total * fraction);
                std::uint64_t seen = 0;

                for (std::size_t us = 0; us < counts.size(); ++us)
                    if ((seen += counts[us]) > wanted)
                        return (long long) us;

                return (long long) counts.size() - 1;
            };

            return "median " + std::to_string (percentile (0.5)) + " us, 99th percentile " + std::to_string (percentile (0.99))
                   + " us, longest " + std::to_string (longest) + " us";
        }

    private:
        std::vector<std::uint64_t> counts = std::vector<std::uint64_t> (20000);
        std::uint64_t total = 0;
        long long longest = 0;
    };

    /** Progress counters of the three driving threads, watched by the watchdog. */
    struct Progress
    {
        std::atomic<std::uint64_t> audio { 0 }, host { 0 }, message { 0 };
    };

    /** Prints every thread's stack of this process and ends it with a failure. */
    [[noreturn]] void reportHang (const char* stuck)
    {
        std::fprintf (stderr, "\n== stress: the %s thread made no progress; thread stacks follow\n", stuck);
        std::fflush (stderr);

        const auto command = "gdb -batch -nx -p " + std::to_string (::getpid())
                             + " -ex 'set pagination off' -ex 'thread apply all bt' 1>&2";
        [[maybe_unused]] const auto result = std::system (command.c_str());

        std::fprintf (stderr, "== stress: FAILED (hang)\n");
        std::_Exit (3);
    }

    /** One edit of the message thread. */
    void runMessageEdit (KSProcessor& processor, std::mt19937& random, juce::MemoryBlock& savedState,
                         const std::vector<std::uint16_t>& userScales, const juce::File& midiFile)
    {
        auto& model = processor.getManager();
        auto& performance = model.getPerformanceManager();
        const auto laneIndex = static_cast<std::uint8_t> (random() % KSManager::numSequencers);
        const auto otherIndex = static_cast<std::uint8_t> (random() % KSManager::numSequencers);
        auto& lane = *model.getSequencer (laneIndex);
        auto& other = *model.getSequencer (otherIndex);
        const auto block = static_cast<std::uint8_t> (random() % 16);
        const auto step = static_cast<std::uint8_t> (random() % 32);

        switch (random() % 34)
        {
            case 0:  lane.setGategridBlockActive (block, random() % 2 == 0, false, true, true); break;
            case 1:  lane.appendNote (step, static_cast<std::uint8_t> (1 + random() % 4), static_cast<std::uint8_t> (40 + random() % 40), false, false, true); break;
            case 2:  lane.insertNote (step, static_cast<std::uint8_t> (40 + random() % 40), true); break;
            case 3:  model.swapGategridBlocks (laneIndex, block, otherIndex, static_cast<std::uint8_t> (random() % 16)); break;
            case 4:  model.copyGategridBlocks (laneIndex, block, otherIndex, static_cast<std::uint8_t> (random() % 16)); break;
            case 5:  model.setNumGategridBlocks (static_cast<std::uint8_t> (1 + random() % 16)); break;
            case 6:  model.setGategridPlayMode (random() % 3 == 0 ? KSManager::GategridMode::poly : KSManager::GategridMode::mono); break;
            case 7:
            {
                const KSActionManager::ScopedAction action (model.getActionManager());
                lane.generatePattern (KSMode::all);
                break;
            }
            case 8:  model.getActionManager().undo(); break;
            case 9:  model.getActionManager().redo(); break;
            case 10: processor.getStateInformation (savedState); break;
            case 11:
                if (savedState.getSize() > 0)
                    processor.setStateInformation (savedState.getData(), (int) savedState.getSize());
                break;
            case 12: lane.setKey (static_cast<std::uint8_t> (random() % 12)); break;
            case 13: lane.clearNotes(); break;
            case 14: model.shiftGategridBlocksForSelected (random() % 2 == 0 ? 1 : -1); break;
            case 15: model.setStyleName (random() % 2 == 0 ? "Pulse" : "Hybrid"); break;
            case 16:
            case 17:
                // A user scale or a factory one; remixes stored now carry it.
                lane.setScaleType (random() % 3 == 0 ? static_cast<std::uint16_t> (1 + random() % 67)
                                                     : userScales[random() % userScales.size()], true);
                break;
            case 18: performance.storeCurrentStateAsRemix (static_cast<int> (random() % KSPerformanceManager::numRemixSlots)); break;
            case 19: performance.removeRemix (static_cast<int> (random() % KSPerformanceManager::numRemixSlots)); break;
            case 20: if (random() % 8 == 0) performance.generateRemixes(); break;
            case 21: performance.setQuantizeRemixes (random() % 2 == 0); break;
            case 22:
            {
                // The on-screen keys: riffs, sequencer and remixes.
                auto& keys = performance.getKeyboardState();
                const auto note = firstFeatureNote + static_cast<int> (random() % (lastFeatureNote + 1 - firstFeatureNote));

                if (random() % 2 == 0)
                    keys.noteOn (1, note, 0.8f);
                else
                    keys.noteOff (1, note, 0.0f);

                break;
            }
            case 23: if (random() % 4 == 0) model.getMidiManager().panicRequested = true; break;
            case 24: lane.copyRegion ({ step % 16, step % 16 + 8 }, 8); break;
            case 25: if (random() % 4 == 0) lane.copyMidiFromOther (&other); break;
            case 26: if (random() % 4 == 0) lane.swapMidiWithOther (&other); break;
            case 27: lane.generatePattern (KSMode::bend); break;
            case 28: model.setSelectedRiff (laneIndex); break;
            case 29:
            {
                // A command moves to another note or controller (the mapping's writers).
                auto& mapping = model.getMidiManager().getMapping();
                const auto id = midiCommandList[random() % numMidiCommands].id;

                if (random() % 2 == 0)
                    mapping.setKeyForCommandId (id, static_cast<std::uint8_t> (random() % firstFeatureNote));
                else
                    mapping.setCCForCommandId (id, static_cast<std::uint8_t> (1 + random() % numBoundControllers));

                break;
            }
            case 30: lane.setMute (random() % 2 == 0, true); break;
            case 31:
                // The grid's infinity, growth among it (which clears the grid's free blocks).
                model.setGategridInfinityState (static_cast<KSInfinityMode> (random() % 3),
                                                static_cast<std::uint8_t> (1 + random() % 8), random() % 3 != 0);
                break;
            case 32:
                // "Create Whole Riff" or "Import As Is": copied to every other lane, ranges too.
                if (random() % 4 == 0)
                    lane.performMidiImport (juce::URL (midiFile), 1 + static_cast<int> (random() % 2));

                break;
            default: lane.setSolo (random() % 4 == 0, true); break;
        }
    }

    /** A two-bar MIDI file of eighth notes, for the message thread's imports. */
    juce::File writeMidiFile()
    {
        juce::MidiMessageSequence track;

        for (int i = 0; i < 16; ++i)
        {
            const auto note = 48 + (i * 5) % 24;
            track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (60 + i * 4)), i * 240.0);
            track.addEvent (juce::MidiMessage::noteOff (1, note), i * 240.0 + 200.0);
        }

        track.updateMatchedPairs();
        juce::MidiFile file;
        file.setTicksPerQuarterNote (480);
        file.addTrack (track);

        const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ostrel-stress", ".mid");
        juce::FileOutputStream out (target);

        if (! out.openedOk() || ! file.writeTo (out))
            return {};

        return target;
    }

    int runStress (double seconds)
    {
        KSProcessor processor (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
        HostTransport transport;
        processor.setPlayHead (&transport);
        processor.prepareToPlay (sampleRate, samplesPerBlock);

        auto& model = processor.getManager();
        std::mt19937 setupRandom (4);
        bindCommands (model.getMidiManager().getMapping(), setupRandom);

        auto& userScaleList = KSUserScales::getInstance();
        std::vector<std::uint16_t> userScales;

        for (const auto& semitones : { std::set<std::uint8_t> { 0, 1, 4, 6, 9 }, std::set<std::uint8_t> { 0, 2, 3, 7, 8, 11 },
                                       std::set<std::uint8_t> { 0, 5 } })
            userScales.push_back (userScaleList.addUserScale ("Stress", semitones, 0));

        if (std::find (userScales.begin(), userScales.end(), std::uint16_t { 0 }) != userScales.end())
        {
            std::fprintf (stderr, "== stress: the user scales could not be added\n");
            return 2;
        }

        const auto midiFile = writeMidiFile();

        if (midiFile == juce::File())
        {
            std::fprintf (stderr, "== stress: the MIDI file could not be written\n");
            return 2;
        }

        const auto instrument = fixtureinstrument::fixtureDescription();

        if (instrument.name != fixtureinstrument::pluginName)
        {
            std::fprintf (stderr, "== stress: the test instrument could not be read from %s\n", OSTREL_TEST_VST3_BUNDLE);
            return 2;
        }

        audioallocations::install();

        Progress progress;
        std::atomic<long> audioThreads { 0 };
        auto& track = model.getAudioTrackManager();
        // How long processBlock took, for all blocks and for those in which the track skipped
        // its part because an instrument change held it (written by the audio thread, read
        // after it has ended).
        BlockTimes allBlocks, skippedBlocks;
        HostParameterWatch hostWatch (processor);
        std::atomic<bool> stop { false };
        std::atomic<bool> hostFinished { false };
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));

        std::thread watchdog ([&]
        {
            juce::Thread::setCurrentThreadName ("watchdog");

            // A generous limit: under ThreadSanitizer one state load takes far longer than
            // a block.
            constexpr auto limit = std::chrono::seconds (20);
            std::uint64_t last[3] {};
            Clock::time_point since[3] { Clock::now(), Clock::now(), Clock::now() };
            const char* names[3] { "audio", "host", "message" };

            while (! stop.load())
            {
                // The message thread counts as moving while it delivers: JUCE's Linux queue
                // runs every message posted while it runs, so under a sanitizer a stream of
                // instrument loads, state loads and editor cycles can keep one dispatch busy
                // for longer than the limit without anything being stuck.
                juce::MessageManager::callAsync ([&progress] { progress.message.fetch_add (1); });

                std::this_thread::sleep_for (std::chrono::milliseconds (200));
                const std::uint64_t now[3] { progress.audio.load(), progress.host.load(), progress.message.load() };

                for (int i = 0; i < 3; ++i)
                {
                    if (now[i] != last[i])
                    {
                        last[i] = now[i];
                        since[i] = Clock::now();
                    }
                    else if (! stop.load() && Clock::now() - since[i] > limit)
                    {
                        reportHang (names[i]);
                    }
                }
            }
        });

        std::thread audio ([&]
        {
            juce::Thread::setCurrentThreadName ("audio");
            std::mt19937 random (1);
            juce::AudioBuffer<float> buffer (2, samplesPerBlock);
            juce::MidiBuffer midi;
            midi.ensureSize (16384);
            HeldNotes held;
            const auto systemExclusive = makeSystemExclusiveMessages();

            // The host hands its callback to a new thread every 500 to 4500 blocks; the
            // first blocks of each thread are counted like any other.
            while (! stop.load())
            {
                const auto blocks = 500 + random() % 4000;

                std::thread callback ([&]
                {
                    juce::Thread::setCurrentThreadName ("audio");

                    for (std::uint32_t b = 0; b < blocks && ! stop.load(); ++b)
                    {
                        fillHostMidi (midi, random, held, systemExclusive);
                        transport.advance (random);

                        {
                            const juce::ScopedLock cl (processor.getCallbackLock());
                            const auto skippedBefore = track.getBlocksSkippedDuringChanges();
                            const auto started = Clock::now();

                            {
                                const audioallocations::ArmedScope armed;
                                processor.processBlock (buffer, midi);
                            }

                            const auto took = Clock::now() - started;
                            allBlocks.add (took);

                            if (track.getBlocksSkippedDuringChanges() != skippedBefore)
                                skippedBlocks.add (took);
                        }

                        progress.audio.fetch_add (1);
                        std::this_thread::yield();
                    }
                });
                callback.join();
                audioThreads.fetch_add (1);
            }
        });

        std::thread host ([&]
        {
            juce::Thread::setCurrentThreadName ("host");
            std::mt19937 random (2);
            std::uniform_real_distribution<float> value (0.0f, 1.0f);
            const auto& parameters = processor.getParameters();
            juce::MemoryBlock hostState;

            // The lanes' mute, solo and infinity-active parameters, automated most; then the
            // ones that reach the dice and gategrid setters (the bend and density amounts
            // the open editor's piano roll listens to, the gategrid's mode among them).
            std::vector<juce::AudioProcessorParameter*> laneSwitches, diceAndGategrid;

            for (auto* parameter : parameters)
            {
                const auto name = parameter->getName (64);

                if (name.endsWith (" Mute") || name.endsWith (" Solo") || name.endsWith (" Infinity Active"))
                    laneSwitches.push_back (parameter);
                else if (name.contains ("Note Amount") || name.contains ("Complexity") || name.contains ("Root Notes")
                         || name.contains ("Note Length") || name.contains ("Staccato") || name.contains ("Legato")
                         || name.contains ("Gategrid"))
                    diceAndGategrid.push_back (parameter);
            }

            if (diceAndGategrid.empty())
            {
                std::fprintf (stderr, "== stress: no dice or gategrid parameter found\n");
                std::abort();
            }

            while (! stop.load())
            {
                const auto pick = random() % 6;
                auto* parameter = pick < 3 && ! laneSwitches.empty() ? laneSwitches[random() % laneSwitches.size()]
                                : pick < 5                           ? diceAndGategrid[random() % diceAndGategrid.size()]
                                                                     : parameters[(int) (random() % (unsigned) parameters.size())];

                // Hosts save and restore the state on threads of their own too.
                if (random() % 500 == 0)
                {
                    processor.getStateInformation (hostState);
                }
                else if (random() % 500 == 0 && hostState.getSize() > 0)
                {
                    processor.setStateInformation (hostState.getData(), (int) hostState.getSize());
                }
                else if (random() % 3 != 0)
                    parameter->setValue (value (random));
                else
                    [[maybe_unused]] const auto text = parameter->getText (parameter->getValue(), 16);

                progress.host.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }

            hostFinished = true;
        });

#if OSTREL_STRESS_EDITOR_THREAD
        // A host opening and closing the plug-in's window while everything else runs.
        KSEditorStressThread editors (processor);
        editors.startThread();
#endif

        KSInstrumentStressThread instruments (track, instrument);
        instruments.startThread();

        // This is the message thread: it edits and delivers what the others posted. Each edit
        // posts the next one behind what the other threads have posted by then. JUCE's Linux
        // queue delivers every message posted while it delivers, so an "edit, then dispatch"
        // loop makes one edit per dispatch, and under ThreadSanitizer the audio thread's
        // notifications can keep one dispatch going for the whole run. At the end the last
        // edit stops the other threads, so that the queue runs dry and the dispatch returns.
        std::mt19937 random (3);
        juce::MemoryBlock savedState;
        long edits = 0;
        bool editing = true;

        std::function<void()> nextEdit = [&]
        {
            if (Clock::now() >= end)
            {
                stop = true;
                editing = false;
                return;
            }

            runMessageEdit (processor, random, savedState, userScales, midiFile);
            ++edits;
            progress.message.fetch_add (1);
            juce::MessageManager::callAsync (nextEdit);
        };

        juce::MessageManager::callAsync (nextEdit);

        while (editing)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        stop = true;
        instruments.stopThread (10000);
#if OSTREL_STRESS_EDITOR_THREAD
        editors.stopThread (10000);
#endif
        audio.join();

        // A state save on the host thread hands part of its work to the message thread and
        // waits for it, so this thread keeps delivering until the host thread is done.
        while (! hostFinished.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        host.join();
        watchdog.join();

        // Whatever is still posted or deferred is delivered while the model exists; generated
        // remixes arrive up to 23 x 15 ms after their generation.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
        KSMessageThreadQueue::getInstance().deliverPending();
        model.runDeferredLaneWork();
        processor.setPlayHead (nullptr);

        for (const auto id : userScales)
            userScaleList.removeUserScale (id);

        midiFile.deleteFile();

        const auto allocations = audioallocations::count.load();
        std::printf ("== stress: %.0f s, %llu blocks on %ld audio threads, %llu parameter calls, %ld edits, %ld allocations on the audio thread\n",
                     seconds, (unsigned long long) progress.audio.load(), audioThreads.load(),
                     (unsigned long long) progress.host.load(), edits, allocations);
        std::printf ("== stress: the host was told %ld gestures; %ld gestures or values off the message thread, %ld begun while open, %d left open\n",
                     hostWatch.gestures.load(), hostWatch.offMessageThread.load(), hostWatch.overlapping.load(), hostWatch.openGestures());

        std::printf ("== stress: the instrument was loaded %d times, replaced %d times and removed %d times (%d failed); "
                     "the longest change held the track %.1f ms\n",
                     instruments.getLoads(), instruments.getReplacements(), instruments.getRemovals(), instruments.getFailures(),
                     (double) instruments.getLongestChangeMicroseconds() / 1000.0);
        std::printf ("== stress: %llu blocks skipped the track during a change (no waits: the audio thread only tries its lock); "
                     "processBlock of those: %s; of all blocks: %s\n",
                     (unsigned long long) track.getBlocksSkippedDuringChanges(), skippedBlocks.describe().c_str(),
                     allBlocks.describe().c_str());

        if (allocations != 0)
        {
            std::printf ("== stress: FAILED (the audio thread allocated)\n");
            return 1;
        }

        if (hostWatch.offMessageThread.load() != 0 || hostWatch.overlapping.load() != 0 || hostWatch.openGestures() != 0
            || hostWatch.gestures.load() == 0)
        {
            std::printf ("== stress: FAILED (the host's parameter gestures)\n");
            return 1;
        }

        if (instruments.getLoads() == 0 || instruments.getFailures() != 0)
        {
            std::printf ("== stress: FAILED (the test instrument was never loaded, or failed to load)\n");
            return 1;
        }

#if OSTREL_STRESS_EDITOR_THREAD
        std::printf ("== stress: %d editors opened, painted and closed\n", editors.getCycles());

        if (editors.getCycles() == 0 || editors.getFailures() != 0)
        {
            std::printf ("== stress: FAILED (%d editors could not be opened)\n", editors.getFailures());
            return 1;
        }
#endif

        return 0;
    }
}

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 5.0;

    // The process-wide storage goes to a fresh temporary folder, as in the test executables.
    const auto storageRoot = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("ostrel-stress-storage-" + juce::String ((int) ::getpid()));

    if (! storageRoot.createDirectory().wasOk()
        || ::setenv ("OSTREL_STORAGE_ROOT", storageRoot.getFullPathName().toRawUTF8(), 1) != 0)
        return 2;

    // Headless: the editors paint into images, never onto an X server (JUCE would try ":0").
    ::setenv ("DISPLAY", ":65500", 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = runStress (seconds > 0.0 ? seconds : 5.0);
    }

    storageRoot.deleteRecursively();
    return result;
}

// The shipped CLAP plug-in (ostrel-clap-linux) loaded the way a host loads it: the
// processor with its 123 host parameters, its state chunk and its lanes' MIDI, through the
// wrapper, including the odd things real hosts do.

#include "ClapTestInstance.h"
#include "PluginTestHome.h"

#ifdef OSTREL_CLAP_PLUGIN

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

using namespace ClapTest;

#if defined(__SANITIZE_ADDRESS__)
namespace
{
    /** Set by a test whose process the leak check at exit must skip (see its comment). */
    std::atomic<bool> skipLeakCheckAtExit { false };
}

// Read by LeakSanitizer when the process ends.
extern "C" int __lsan_is_turned_off()
{
    return skipLeakCheckAtExit.load() ? 1 : 0;
}
#endif

namespace
{
    constexpr const char* ostrelId = "com.kestrova.ostrel4";

    const Library& library()
    {
        // This process's own copy in its private ~/.clap (ClapTestMain.cpp).
        static Library lib (plugintest::privatePluginCopy (OSTREL_CLAP_PLUGIN, ".clap"));
        return lib;
    }

    class OstrelClap : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE (library().isLoaded()) << library().error; }
    };

    /** Plays `seconds` of a 120 bpm transport from beat 0 in blocks of `blockSize`; returns
        the MIDI events with their absolute sample times. */
    struct Played
    {
        std::vector<std::pair<int64_t, OutputEvents::Event>> midi;
        long allocations = 0;
        bool sorted = true;
    };

    Played play (Instance& instance, double rate, uint32_t blockSize, double seconds)
    {
        Played result;
        Block block (blockSize);
        const auto total = (int64_t) (seconds * rate);

        for (int64_t done = 0; done < total; done += blockSize)
        {
            const auto beats = (double) done / rate * 2.0;
            auto transport = makeTransport (beats, 120.0, true);
            block.out.clear();
            auto p = block.make (blockSize, &transport);

            {
                const AllocationCounter::Scope counting;
                EXPECT_EQ (instance.plugin->process (instance.plugin, &p), CLAP_PROCESS_CONTINUE);
                result.allocations += counting.allocations();
            }

            for (size_t i = 0; i < block.out.events.size(); ++i)
            {
                const auto& e = block.out.events[i];

                if (e.time >= blockSize || (i > 0 && e.time < block.out.events[i - 1].time))
                    result.sorted = false;

                // Only what falls inside the span: the last block may reach past it.
                if (e.type == CLAP_EVENT_MIDI && done + e.time < total)
                    result.midi.emplace_back (done + e.time, e);
            }
        }

        return result;
    }
}

TEST_F (OstrelClap, describesItselfAsTheProduct)
{
    auto* factory = library().getFactory();
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    auto* d = factory->get_plugin_descriptor (factory, 0);
    EXPECT_STREQ (d->id, ostrelId);
    EXPECT_STREQ (d->name, "Ostrel 4");
    EXPECT_STREQ (d->vendor, "Kestrova");
    EXPECT_STREQ (d->version, OSTREL_PROJECT_VERSION);
    EXPECT_STREQ (d->features[0], "instrument");
    EXPECT_STREQ (d->features[1], "note-effect");
    EXPECT_EQ (d->features[2], nullptr);

    Instance instance (library(), ostrelId);
    ASSERT_NE (instance.plugin, nullptr);
    auto* audio = extension<clap_plugin_audio_ports_t> (instance.plugin, CLAP_EXT_AUDIO_PORTS);
    EXPECT_EQ (audio->count (instance.plugin, true), 0u);
    ASSERT_EQ (audio->count (instance.plugin, false), 1u);
    clap_audio_port_info_t port {};
    ASSERT_TRUE (audio->get (instance.plugin, 0, false, &port));
    EXPECT_STREQ (port.name, "Output");
    EXPECT_EQ (port.channel_count, 2u);

    auto* notes = extension<clap_plugin_note_ports_t> (instance.plugin, CLAP_EXT_NOTE_PORTS);
    EXPECT_EQ (notes->count (instance.plugin, true), 1u);
    EXPECT_EQ (notes->count (instance.plugin, false), 1u);
    EXPECT_EQ (extension<clap_plugin_latency_t> (instance.plugin, CLAP_EXT_LATENCY)->get (instance.plugin), 0u);
    EXPECT_EQ (extension<clap_plugin_tail_t> (instance.plugin, CLAP_EXT_TAIL)->get (instance.plugin), 0u);
}

TEST_F (OstrelClap, anInstanceInstallsTheEmbeddedFactoryPresets)
{
    Instance instance (library(), ostrelId);
    ASSERT_NE (instance.plugin, nullptr);

    // The storage folder of this test process (ClapTestMain.cpp): its "Presets/Factory".
    namespace fs = std::filesystem;
    fs::path factory;

    for (const auto& entry : fs::recursive_directory_iterator (std::getenv ("OSTREL_STORAGE_ROOT")))
        if (entry.is_directory() && entry.path().filename() == "Factory" && entry.path().parent_path().filename() == "Presets")
            factory = entry.path();

    ASSERT_FALSE (factory.empty());
    size_t presets = 0;

    for (const auto& entry : fs::directory_iterator (factory))
        if (entry.path().extension() == ".ksp")
            ++presets;

    EXPECT_EQ (presets, 301u);
    EXPECT_TRUE (fs::is_regular_file (factory / "Ostrel Bass Hooks 01.ksp"));
    EXPECT_TRUE (fs::is_regular_file (factory / "Ostrel Pulse 50.ksp"));
    EXPECT_GT (fs::file_size (factory / "Ostrel Lead Arps 25.ksp"), 10000u);
}

TEST_F (OstrelClap, lists123ParametersWithTheirNamesAndTexts)
{
    Instance instance (library(), ostrelId);
    ASSERT_NE (instance.plugin, nullptr);
    auto* params = instance.params();
    ASSERT_EQ (params->count (instance.plugin), 123u);

    std::set<std::string> names;
    std::set<clap_id> ids;

    for (uint32_t i = 0; i < 123; ++i)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (params->get_info (instance.plugin, i, &info));
        // Sessions store these ids: the registration order is the id.
        EXPECT_EQ (info.id, i) << info.name;
        names.insert (info.name);
        ids.insert (info.id);

        double value = -1.0;
        ASSERT_TRUE (params->get_value (instance.plugin, info.id, &value));
        EXPECT_GE (value, info.min_value) << info.name;
        EXPECT_LE (value, info.max_value) << info.name;

        char text[CLAP_NAME_SIZE] {};
        EXPECT_TRUE (params->value_to_text (instance.plugin, info.id, value, text, sizeof (text))) << info.name;
        EXPECT_GT (std::strlen (text), 0u) << info.name;
    }

    EXPECT_EQ (ids.size(), 123u);
    EXPECT_EQ (names.size(), 123u);

    for (const char* name : { "Trigger Mode", "Dice Mode", "Riff", "Riff 1 Solo", "Riff 3 Infinity Counter", "Riff 6 Root Notes" })
        EXPECT_EQ (names.count (name), 1u) << name;
}

TEST_F (OstrelClap, aHostParameterChangeReachesTheModelAndItsState)
{
    Instance instance (library(), ostrelId);
    ASSERT_NE (instance.plugin, nullptr);
    ASSERT_TRUE (instance.activate (44100.0, 256));
    const auto mute = instance.idOf ("Riff 2 Mute");
    ASSERT_EQ (instance.value (mute), 0.0);
    const auto before = instance.save();

    Block block (256);
    block.in.add (makeParamValue (0, mute, 1.0));
    auto p = block.make (256, nullptr);
    ASSERT_EQ (instance.plugin->process (instance.plugin, &p), CLAP_PROCESS_CONTINUE);

    EXPECT_EQ (instance.value (mute), 1.0);
    EXPECT_NE (instance.save(), before);

    char text[64] {};
    ASSERT_TRUE (instance.params()->value_to_text (instance.plugin, mute, 1.0, text, sizeof (text)));
    double back = -1.0;
    ASSERT_TRUE (instance.params()->text_to_value (instance.plugin, mute, text, &back));
    EXPECT_EQ (back, 1.0) << text;
}

TEST_F (OstrelClap, systemExclusiveUpToTheProcessorsLimitPassesUnchangedAndNoBlockAllocates)
{
    // Every message up to 65529 bytes (the longest a juce::MidiBuffer walks) comes back out
    // of the processor; longer ones, and what a block brings beyond 16 KiB beside one such
    // message, are dropped before the processor rather than grow its buffers.
    Instance instance (library(), ostrelId);
    ASSERT_NE (instance.plugin, nullptr);
    ASSERT_TRUE (instance.activate (48000.0, 256));
    Block block (256);

    struct Case { uint32_t length; int count, passes; };
    const Case cases[] {
        { 9, 1, 1 },     { 1000, 1, 1 },  { 32768, 1, 1 }, { 32769, 1, 1 }, { 65529, 1, 1 }, { 65530, 1, 0 }, { 65535, 1, 0 },
        { 9, 40, 40 },   { 1000, 12, 12 }, { 32768, 4, 2 }, { 32768, 8, 2 }, { 32769, 3, 2 }, { 65529, 2, 1 },
        { 65530, 3, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.count) + " of " + std::to_string (c.length) + " bytes");
        std::vector<uint8_t> bytes (c.length, 0x11);
        bytes.front() = 0xf0;
        bytes.back() = 0xf7;

        block.in.clear();

        for (int i = 0; i < c.count; ++i)
        {
            clap_event_midi_sysex_t e {};
            e.header = { sizeof (e), (uint32_t) (i * 5), CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI_SYSEX, 0 };
            e.port_index = 0;
            e.buffer = bytes.data();
            e.size = c.length;
            block.in.add (e);
        }

        for (int round = 0; round < 3; ++round)
        {
            block.out.clear();
            auto p = block.make (256, nullptr);
            long allocations = 0, heapCalls = 0;

            {
                const HeapCounter::Scope countingHeap;
                const AllocationCounter::Scope counting;
                ASSERT_EQ (instance.plugin->process (instance.plugin, &p), CLAP_PROCESS_CONTINUE);
                allocations = counting.allocations();
                heapCalls = countingHeap.calls();
            }

            EXPECT_EQ (allocations, 0) << "round " << round;
            EXPECT_EQ (heapCalls, 0) << "round " << round << (HeapCounter::counted ? "" : " (not counted here)");
            int passed = 0;

            for (const auto& e : block.out.events)
                if (e.type == CLAP_EVENT_MIDI_SYSEX && e.sysexSize == c.length)
                    ++passed;

            EXPECT_EQ (passed, c.passes) << "round " << round;
        }
    }
}

TEST_F (OstrelClap, aPlayingTransportGivesTheLanesMidiInTimeAtEveryBlockSizeWithoutAllocating)
{
    // The lanes' MIDI of two seconds from beat 0 must not depend on how the host cuts the
    // time into blocks: every event at the same absolute sample, with the same bytes.
    for (double rate : { 44100.0, 96000.0 })
    {
        std::vector<std::pair<int64_t, std::array<uint8_t, 3>>> reference;

        for (uint32_t blockSize : { 4096u, 512u, 64u, 1u })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, blocks of " << blockSize);
            Instance instance (library(), ostrelId);
            ASSERT_NE (instance.plugin, nullptr);
            ASSERT_TRUE (instance.activate (rate, blockSize));
            // Every instance generates riffs of its own: all of them play one stored state.
            static const auto session = [&]
            {
                Instance source (library(), ostrelId);
                return source.save();
            }();
            ASSERT_TRUE (instance.load (session));

            const auto played = play (instance, rate, blockSize, 2.0);
            EXPECT_TRUE (played.sorted);
            EXPECT_EQ (played.allocations, 0);

            std::vector<std::pair<int64_t, std::array<uint8_t, 3>>> events;

            for (auto& [time, e] : played.midi)
                events.push_back ({ time, { e.midi[0], e.midi[1], e.midi[2] } });

            if (reference.empty())
            {
                reference = events;
                ASSERT_FALSE (reference.empty());
                EXPECT_EQ (reference.front().first, 0);
                EXPECT_GT (std::count_if (reference.begin(), reference.end(), [] (auto& m)
                           { return (m.second[0] & 0xf0) == 0x90 && m.second[2] > 0; }), 0) << "no note-on in two seconds";
            }
            else
            {
                EXPECT_EQ (events, reference);
            }
        }
    }
}

TEST_F (OstrelClap, everyGestureBeginHasItsEndWhileRemixKeysAndTheHostChangeTheSameParameters)
{
    // The host's audio thread plays remix keys (each loads six lanes, whose riff parameters
    // the model then pushes) while the host itself automates those parameters inside its own
    // gestures; its main thread runs the plug-in's message thread all the while. The host
    // must see each parameter's gestures one after another: never a begin while one is open,
    // never an end without its begin, and none left open.
    Instance instance (library(), ostrelId);
    ASSERT_NE (instance.plugin, nullptr);
    ASSERT_TRUE (instance.activate (48000.0, 256));

    std::vector<clap_id> automated;

    for (const auto* name : { "Riff 1 Shuffle", "Riff 2 Quantization", "Riff 3 Complexity", "Riff 1 Scale Root" })
        automated.push_back (instance.idOf (name));

    std::atomic<bool> stop { false };
    std::vector<OutputEvents::Event> seen;

    std::thread audio ([&]
    {
        Block block (256);

        for (int b = 0; b < 3000; ++b)
        {
            block.in.clear();
            block.out.clear();

            // A remix key (60-83) every few blocks, released two blocks later.
            if (b % 6 == 0)
                block.in.add (makeNote (CLAP_EVENT_NOTE_ON, 0, (int16_t) (60 + (b / 6) % 24)));

            if (b % 6 == 2)
                block.in.add (makeNote (CLAP_EVENT_NOTE_OFF, 0, (int16_t) (60 + (b / 6) % 24)));

            // The host's own gesture on one of the same parameters.
            const auto id = automated[(size_t) (b / 3) % automated.size()];
            clap_event_param_gesture_t gesture {};
            gesture.header = { sizeof (gesture), 10, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0 };
            gesture.param_id = id;
            block.in.add (gesture);
            block.in.add (makeParamValue (20, id, (double) (b % 5) / 4.0));
            gesture.header.time = 30;
            gesture.header.type = CLAP_EVENT_PARAM_GESTURE_END;
            block.in.add (gesture);

            auto p = block.make (256, nullptr);
            instance.plugin->process (instance.plugin, &p);
            seen.insert (seen.end(), block.out.events.begin(), block.out.events.end());
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }

        stop = true;
    });

    while (! stop.load())
        instance.pump (5);

    audio.join();

    // What the message thread still holds, then the host's flush.
    instance.pump (100);
    const auto flushed = instance.flush();
    seen.insert (seen.end(), flushed.events.begin(), flushed.events.end());

    std::map<clap_id, bool> open;
    int gestures = 0;

    for (const auto& e : seen)
    {
        if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN)
        {
            EXPECT_FALSE (open[e.paramId]) << "a begin while a gesture is open, parameter " << e.paramId;
            open[e.paramId] = true;
            ++gestures;
        }
        else if (e.type == CLAP_EVENT_PARAM_GESTURE_END)
        {
            EXPECT_TRUE (open[e.paramId]) << "an end without its begin, parameter " << e.paramId;
            open[e.paramId] = false;
        }
    }

    for (const auto& [id, isOpen] : open)
        EXPECT_FALSE (isOpen) << "left open: parameter " << id;

    EXPECT_GT (gestures, 0) << "the remix keys changed no parameter";
}

TEST_F (OstrelClap, theStateRoundTripsByteForByteThroughOneByteStreams)
{
    // A session as a host keeps it: the chunk of a new instance, whose generated lanes hold
    // volumes that lane 0 does not share.
    std::vector<uint8_t> session;
    {
        Instance fresh (library(), ostrelId);
        ASSERT_NE (fresh.plugin, nullptr);
        session = fresh.save();
    }

    ASSERT_GT (session.size(), 4u);
    EXPECT_EQ (std::string (session.begin(), session.begin() + 4), "ksst");

    Instance target (library(), ostrelId);
    ASSERT_NE (target.plugin, nullptr);
    ASSERT_NE (target.save(), session); // each instance generates its own riffs

    // Loaded twice through the state extension (undo, A/B comparison): each load gives the
    // session back to the byte.
    for (int load = 1; load <= 2; ++load)
    {
        ASSERT_TRUE (target.load (session, 1)) << "load " << load;
        EXPECT_EQ (target.save(), session) << "load " << load;
        EXPECT_EQ (target.save (1), session) << "load " << load;
    }

    // A damaged chunk: refused, and the instance keeps its state.
    auto damaged = session;
    damaged.resize (damaged.size() / 2);
    damaged[damaged.size() / 2] ^= 0x5a;
    EXPECT_FALSE (target.load (damaged, 1));
    EXPECT_FALSE (target.load ({ 'k', 's', 's', 't' }));
    EXPECT_FALSE (target.load (session, 1, (long) session.size() / 3));
    EXPECT_EQ (target.save(), session);
}

TEST_F (OstrelClap, oddHostBehaviourIsSurvived)
{
#if defined(__SANITIZE_ADDRESS__)
    // After this test the leak check's tracer (GCC 12's LeakSanitizer) crashes at exit on a
    // dynamic thread-local block whose library is gone, before it reports anything: the check
    // cannot run in this process. AddressSanitizer still watches every access of the test.
    skipLeakCheckAtExit = true;
#endif
    // Eight instances, destroyed in a mixed order; one destroyed and created again at once.
    std::vector<std::unique_ptr<Instance>> instances;

    for (int i = 0; i < 8; ++i)
    {
        instances.push_back (std::make_unique<Instance> (library(), ostrelId));
        ASSERT_NE (instances.back()->plugin, nullptr);
    }

    for (size_t victim : { 3u, 0u, 5u })
        instances.erase (instances.begin() + (std::ptrdiff_t) victim);

    instances[1] = std::make_unique<Instance> (library(), ostrelId);
    ASSERT_NE (instances[1]->plugin, nullptr);

    auto& instance = *instances.front();
    Block block (4096);
    auto stopped = makeTransport (0.0, 120.0, false);

    for (int cycle = 0; cycle < 3; ++cycle)
    {
        ASSERT_TRUE (instance.activate (44100.0, 4096));

        // Zero frames, then a stopped transport all the time.
        auto empty = block.make (0, &stopped);
        EXPECT_EQ (instance.plugin->process (instance.plugin, &empty), CLAP_PROCESS_CONTINUE);

        for (int i = 0; i < 50; ++i)
        {
            block.out.clear();
            auto p = block.make (256, &stopped);
            EXPECT_EQ (instance.plugin->process (instance.plugin, &p), CLAP_PROCESS_CONTINUE);
        }

        instance.pump (5);
        instance.plugin->deactivate (instance.plugin); // without stop_processing
    }

    // Destroyed while active and processing.
    ASSERT_TRUE (instances.back()->activate (96000.0, 64));

    while (! instances.empty())
        instances.erase (instances.begin() + (std::ptrdiff_t) (instances.size() / 2));
}

TEST_F (OstrelClap, aHostCanUnloadAndLoadThePluginAgain)
{
    // A copy of the file is a library of its own, so it really leaves the process on
    // dlclose (the one above stays, holding the system libraries both use).
    const auto copy = plugintest::privateHome() / ("ostrel-unload-" + std::to_string (::getpid()) + ".clap");
    std::filesystem::copy_file (OSTREL_CLAP_PLUGIN, copy, std::filesystem::copy_options::overwrite_existing);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        Library unloadable (copy.string(), false);
        ASSERT_TRUE (unloadable.isLoaded()) << unloadable.error;

        Instance instance (unloadable, ostrelId);
        ASSERT_NE (instance.plugin, nullptr);
        ASSERT_TRUE (instance.activate (48000.0, 128));
        Block block (128);
        auto transport = makeTransport (0.0, 120.0, true);
        auto p = block.make (128, &transport);
        EXPECT_EQ (instance.plugin->process (instance.plugin, &p), CLAP_PROCESS_CONTINUE);
        instance.pump (5);
    }

    std::filesystem::remove (copy);
}

#endif

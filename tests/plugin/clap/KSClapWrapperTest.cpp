// The CLAP wrapper seen from a host, around a small test processor (KSClapTestProcessor.cpp)
// whose behaviour makes every path of the wrapper visible from outside.

#include "ClapTestInstance.h"
#include "PluginTestHome.h"

#include <algorithm>
#include <cmath>

using namespace ClapTest;

namespace
{
    // Must equal the descriptor's id, which the first test compares with it, because the factory
    // answers a request for another id with null.
    constexpr const char* testId = "org.ostrel.tests.clap-wrapper";

    // The function-local static loads the plug-in on the first call and keeps it loaded for later
    // tests in this process, so state inside the library outlives a single test.
    const Library& library()
    {
        // This process's own copy in its private ~/.clap (ClapTestMain.cpp).
        static Library lib (plugintest::privatePluginCopy (OSTREL_CLAP_TEST_DOUBLE, ".clap"));
        return lib;
    }

    class ClapWrapper : public ::testing::Test
    {
    protected:
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a library that did not
        // load is reported with its error text instead of being called into.
        void SetUp() override { ASSERT_TRUE (library().isLoaded()) << library().error; }
    };

    // Checks what a host expects of an output queue: times never go backwards and stay inside the
    // block. Equal times pass. A block of zero frames still allows time 0, because the limit is
    // raised to at least 1.
    bool sortedAndInside (const OutputEvents& out, uint32_t frames)
    {
        for (size_t i = 0; i < out.events.size(); ++i)
            if (out.events[i].time >= std::max (frames, 1u) || (i > 0 && out.events[i].time < out.events[i - 1].time))
                return false;

        return true;
    }

    // Returns copies in queue order, so the result stays valid after the block's output list is
    // cleared for the next call.
    std::vector<OutputEvents::Event> ofType (const OutputEvents& out, uint16_t type)
    {
        std::vector<OutputEvents::Event> result;
        std::copy_if (out.events.begin(), out.events.end(), std::back_inserter (result), [type] (auto& e) { return e.type == type; });
        return result;
    }
}

//==============================================================================
TEST_F (ClapWrapper, theEntryAndFactoryDescribeOnePluginFromTheConfiguration)
{
    auto* entry = library().getEntry();
    EXPECT_TRUE (clap_version_is_compatible (entry->clap_version));
    EXPECT_EQ (entry->get_factory ("clap.no-such-factory"), nullptr);

    auto* factory = library().getFactory();
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    // The count is 1, so index 1 is the first one past the end and must give null rather than a
    // descriptor.
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);

    auto* d = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_STREQ (d->id, testId);
    EXPECT_STREQ (d->name, "KS CLAP Test");
    EXPECT_STREQ (d->vendor, "Kestrova");
    EXPECT_STREQ (d->version, "1.2.3");
    ASSERT_NE (d->features, nullptr);
    EXPECT_STREQ (d->features[0], "instrument");
    EXPECT_STREQ (d->features[1], "note-effect");
    // The feature list is a null-terminated array, so this also proves that nothing follows the
    // second entry.
    EXPECT_EQ (d->features[2], nullptr);

    Host host;
    // The factory must refuse both an unknown id and a null one; the host passed in is a valid
    // one, so only the id can be the cause.
    EXPECT_EQ (factory->create_plugin (factory, host.get(), "org.ostrel.someone-else"), nullptr);
    EXPECT_EQ (factory->create_plugin (factory, host.get(), nullptr), nullptr);
}

TEST_F (ClapWrapper, portsLatencyAndTailComeFromTheProcessor)
{
    Instance instance (library(), testId);
    ASSERT_NE (instance.plugin, nullptr);
    auto* plugin = instance.plugin;

    auto* audio = extension<clap_plugin_audio_ports_t> (plugin, CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (audio, nullptr);
    // The processor declares one stereo output bus and no input, so the port lists must show zero
    // inputs and one output.
    EXPECT_EQ (audio->count (plugin, true), 0u);
    ASSERT_EQ (audio->count (plugin, false), 1u);
    clap_audio_port_info_t port {};
    ASSERT_TRUE (audio->get (plugin, 0, false, &port));
    EXPECT_STREQ (port.name, "Output");
    EXPECT_EQ (port.channel_count, 2u);
    EXPECT_STREQ (port.port_type, CLAP_PORT_STEREO);
    EXPECT_TRUE ((port.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0);
    // In-place processing pairs an output with an input port; with no input there is nothing to
    // pair, so the id must be the invalid one.
    EXPECT_EQ (port.in_place_pair, CLAP_INVALID_ID);
    EXPECT_FALSE (audio->get (plugin, 1, false, &port));

    auto* notes = extension<clap_plugin_note_ports_t> (plugin, CLAP_EXT_NOTE_PORTS);
    ASSERT_NE (notes, nullptr);

    // One note port is expected in each direction because the processor both accepts and produces
    // MIDI. Raw MIDI is the preferred dialect, though CLAP notes must be supported as well.
    for (bool isInput : { true, false })
    {
        ASSERT_EQ (notes->count (plugin, isInput), 1u);
        clap_note_port_info_t info {};
        ASSERT_TRUE (notes->get (plugin, 0, isInput, &info));
        EXPECT_EQ (info.supported_dialects, (uint32_t) (CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI));
        EXPECT_EQ (info.preferred_dialect, (uint32_t) CLAP_NOTE_DIALECT_MIDI);
    }

    // The processor sets no latency and returns a tail of 0.0 seconds, so both extensions must
    // exist and answer 0.
    EXPECT_EQ (extension<clap_plugin_latency_t> (plugin, CLAP_EXT_LATENCY)->get (plugin), 0u);
    EXPECT_EQ (extension<clap_plugin_tail_t> (plugin, CLAP_EXT_TAIL)->get (plugin), 0u);
    // The processor has no editor, so the wrapper must not offer the GUI extension at all.
    EXPECT_EQ (plugin->get_extension (plugin, "clap.gui"), nullptr);
}

TEST_F (ClapWrapper, parametersHaveStableUniqueIdsRangesAndTexts)
{
    Instance instance (library(), testId);
    ASSERT_NE (instance.plugin, nullptr);
    auto* params = instance.params();
    ASSERT_EQ (params->count (instance.plugin), 5u);

    // Values here are in the parameter's own units, not JUCE's 0 to 1: Steps runs from 0 to 4 with
    // default 2, while its normalised default is 0.5. The rows follow the order of the processor's
    // addParameter calls.
    struct Expected
    {
        const char* name;
        bool stepped;
        double max, defaultValue;
    };

    const Expected expected[] = {
        { "Gain", false, 1.0, 0.5 }, { "Steps", true, 4.0, 2.0 }, { "Switch", true, 1.0, 0.0 },
        { "Posted", false, 1.0, 0.0 }, { "Ticked", false, 1.0, 0.0 },
    };

    std::vector<clap_id> ids;

    for (uint32_t i = 0; i < 5; ++i)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (params->get_info (instance.plugin, i, &info));
        SCOPED_TRACE (info.name);
        EXPECT_STREQ (info.name, expected[i].name);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, expected[i].stepped);
        EXPECT_TRUE ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0);
        EXPECT_EQ (info.min_value, 0.0);
        EXPECT_EQ (info.max_value, expected[i].max);
        EXPECT_NEAR (info.default_value, expected[i].defaultValue, 1.0e-6);
        // A new instance must report its defaults. That includes Ticked, whose timer callback
        // needs the message loop, and this test does not pump it.
        EXPECT_NEAR (instance.value (info.id), expected[i].defaultValue, 1.0e-6);
        ids.push_back (info.id);
    }

    // Parameters without a string id keep their index; the others a hash of their id that
    // hosts store in sessions, so its values are pinned here: 31-bit FNV-1a of the id.
    EXPECT_EQ (ids[0], 0x1b5426feu); // "gain"
    EXPECT_EQ (ids[1], 0x2c35b134u); // "steps"
    EXPECT_EQ (ids[2], 0x13e05f71u); // "switch"
    // Posted and Ticked come fourth and fifth in the processor, so their index ids are 3 and 4.
    // Later tests use these numbers directly; adding a parameter in front of them means changing
    // those tests too.
    EXPECT_EQ (ids[3], 3u);
    EXPECT_EQ (ids[4], 4u);
    std::sort (ids.begin(), ids.end());
    // After sorting, equal ids would be neighbours, so finding no adjacent pair proves that all
    // five differ. This covers a hash that happens to equal an index as well.
    EXPECT_EQ (std::adjacent_find (ids.begin(), ids.end()), ids.end());

    // A second instance gives the same ids.
    Instance other (library(), testId);
    clap_param_info_t first {}, again {};
    params->get_info (instance.plugin, 0, &first);
    other.params()->get_info (other.plugin, 0, &again);
    EXPECT_EQ (first.id, again.id);

    char text[64] {};
    const auto gain = instance.idOf ("Gain");
    ASSERT_TRUE (params->value_to_text (instance.plugin, gain, 0.25, text, sizeof (text)));
    // Only the start and the end of the text are checked, so the number of decimals is left open
    // while the value and the label from the processor stay fixed.
    EXPECT_EQ (std::string (text).substr (0, 4), "0.25");
    EXPECT_EQ (std::string (text).substr (std::strlen (text) - 4), " lin");
    double value = 0.0;
    ASSERT_TRUE (params->text_to_value (instance.plugin, gain, "0.75 lin", &value));
    EXPECT_NEAR (value, 0.75, 1.0e-6);

    const auto steps = instance.idOf ("Steps");
    ASSERT_TRUE (params->value_to_text (instance.plugin, steps, 3.0, text, sizeof (text)));
    EXPECT_STREQ (text, "3");
    ASSERT_TRUE (params->text_to_value (instance.plugin, steps, "1", &value));
    EXPECT_EQ (value, 1.0);

    // Texts are cut to the host's buffer, never past it.
    char tiny[3] = { 'x', 'x', 'x' };
    // Three bytes hold two characters and the terminator. The array starts full of 'x', so a
    // length of exactly 2 shows that the terminator was written inside it.
    ASSERT_TRUE (params->value_to_text (instance.plugin, gain, 0.25, tiny, sizeof (tiny)));
    EXPECT_EQ (std::strlen (tiny), 2u);

    // 999999 is none of the five ids pinned above, so each lookup by id has to fail instead of
    // falling back to some parameter. The empty text for Steps must be refused too, not read as 0.
    EXPECT_FALSE (params->get_value (instance.plugin, 999999, &value));
    EXPECT_FALSE (params->value_to_text (instance.plugin, 999999, 0.0, text, sizeof (text)));
    EXPECT_FALSE (params->text_to_value (instance.plugin, steps, "", &value));
}

//==============================================================================
TEST_F (ClapWrapper, processTurnsEventsAndTransportIntoMidiAndAudioWithoutAllocating)
{
    Instance instance (library(), testId);
    ASSERT_NE (instance.plugin, nullptr);
    // The rate matters for the beat below: the processor divides by the rate it was prepared with,
    // so 120 bpm gives 120 / (60 * 48000) = 1/24000 beat per sample.
    ASSERT_TRUE (instance.activate (48000.0, 512));
    const auto gain = instance.idOf ("Gain");

    Block block (4096);
    // 120 bpm at 48 kHz: a beat every 24000 samples; the block starts 100 samples before beat 2.
    const double startBeats = 2.0 - 100.0 / 24000.0;
    auto transport = makeTransport (startBeats, 120.0, true);

    // Events are added in time order, as CLAP requires of an input queue. The notes mix both
    // dialects, CLAP note events and raw MIDI, and the last one sits on the final sample of the
    // 512.
    block.in.add (makeParamValue (0, gain, 0.25));
    block.in.add (makeNote (CLAP_EVENT_NOTE_ON, 10, 48));
    block.in.add (makeMidi (20, 0x90, 50, 100));
    block.in.add (makeNote (CLAP_EVENT_NOTE_OFF, 300, 48, 0.0));
    block.in.add (makeMidi (511, 0x80, 50, 0));

    clap_process_status status {};
    // Status and count are kept outside the scope and checked after it, so the counted region
    // holds just the building of the process struct and the process call.
    long allocations = 0;
    {
        const AllocationCounter::Scope counting;
        auto p = block.make (512, &transport);
        status = instance.plugin->process (instance.plugin, &p);
        allocations = counting.allocations();
    }

    EXPECT_EQ (status, CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (allocations, 0);
    EXPECT_FLOAT_EQ (block.left[0], 0.25f);
    EXPECT_FLOAT_EQ (block.right[511], 0.25f);
    EXPECT_NEAR (instance.value (gain), 0.25, 1.0e-6);

    const auto midi = ofType (block.out, CLAP_EVENT_MIDI);
    // Four of the five are the incoming notes moved up an octave; the fifth is the processor's
    // beat note. The host's note events must come back as MIDI too, so all five are found under
    // one type.
    ASSERT_EQ (midi.size(), 5u);
    EXPECT_TRUE (sortedAndInside (block.out, 512));

    struct Note
    {
        uint32_t time;
        uint8_t status, key;
    };

    // Keys are the input plus 12: 48 becomes 60 and 50 becomes 62. The beat note at 100 comes from
    // (2 - startBeats) * 24000 = 100. The processor adds it after the others, yet it has to appear
    // between 20 and 300; the next beat, at 24100, is outside the block.
    const Note expected[] = { { 10, 0x90, 60 }, { 20, 0x90, 62 }, { 100, 0x90, 60 }, { 300, 0x80, 60 }, { 511, 0x80, 62 } };

    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (midi[i].time, expected[i].time);
        EXPECT_EQ (midi[i].midi[0], expected[i].status);
        EXPECT_EQ (midi[i].midi[1], expected[i].key);
    }

    // The host's own change is not sent back to it.
    EXPECT_TRUE (ofType (block.out, CLAP_EVENT_PARAM_VALUE).empty());
}

TEST_F (ClapWrapper, blocksLongerThanTheMaximumAreCutIntoPiecesThatKeepTheTransport)
{
    Instance instance (library(), testId);
    ASSERT_NE (instance.plugin, nullptr);
    ASSERT_TRUE (instance.activate (48000.0, 256));

    // 1000 frames in pieces of 256: beat 2 falls at sample 700, so only the transport's
    // advance from piece to piece puts it there.
    Block block (1000);
    auto transport = makeTransport (2.0 - 700.0 / 24000.0, 120.0, true);
    // Frame 600 lies in the third piece, which covers 512 to 767, so the processor sees it at
    // offset 88 and the wrapper must add 512 again on the way out.
    block.in.add (makeNote (CLAP_EVENT_NOTE_ON, 600, 40));

    const AllocationCounter::Scope counting;
    auto p = block.make (1000, &transport);
    EXPECT_EQ (instance.plugin->process (instance.plugin, &p), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (counting.allocations(), 0);

    const auto midi = ofType (block.out, CLAP_EVENT_MIDI);
    // If every piece got the block's starting position, the processor would compute offset 700
    // each time, which is beyond 256 frames, and no beat note would appear. With the advance, the
    // third piece starts 188 samples before the beat, and 512 + 188 = 700.
    ASSERT_EQ (midi.size(), 2u);
    EXPECT_EQ (midi[0].time, 600u);
    EXPECT_EQ (midi[0].midi[1], 52);
    EXPECT_EQ (midi[1].time, 700u);
    EXPECT_EQ (midi[1].midi[1], 60);
    // No gain event was sent, so the very last frame must hold the default 0.5; this shows that
    // the short final piece of 232 frames was rendered too.
    EXPECT_FLOAT_EQ (block.left[999], 0.5f);
}

TEST_F (ClapWrapper, oddProcessCallsAreHarmless)
{
    Instance instance (library(), testId);
    ASSERT_NE (instance.plugin, nullptr);

    Block block (64);
    // Position 8.0 is exactly on a beat, so if the stopped flag were lost, a note 60 would appear
    // at offset 0 and the empty-output check below would fail.
    auto stopped = makeTransport (8.0, 120.0, false);

    // Not active yet: an error, nothing else.
    auto early = block.make (64, &stopped);
    EXPECT_EQ (instance.plugin->process (instance.plugin, &early), CLAP_PROCESS_ERROR);

    // Active but never started, zero frames, no transport at all, a stopped transport.
    ASSERT_TRUE (instance.plugin->activate (instance.plugin, 44100.0, 1, 64));
    const auto gain = instance.idOf ("Gain");

    // A host may send parameter changes in a block without audio. The event has to take effect
    // even though there are no frames to render.
    block.in.add (makeParamValue (0, gain, 0.125));
    auto empty = block.make (0, &stopped);
    EXPECT_EQ (instance.plugin->process (instance.plugin, &empty), CLAP_PROCESS_CONTINUE);
    EXPECT_NEAR (instance.value (gain), 0.125, 1.0e-6);
    block.in.clear();

    const AllocationCounter::Scope counting;

    // Even rounds pass the stopped transport and odd rounds none at all. The output is cleared
    // each time, so a stray event is caught in the round that caused it.
    for (int i = 0; i < 200; ++i)
    {
        block.out.clear();
        auto p = block.make (64, i % 2 == 0 ? &stopped : nullptr);
        EXPECT_EQ (instance.plugin->process (instance.plugin, &p), CLAP_PROCESS_CONTINUE);
        EXPECT_TRUE (block.out.events.empty());
    }

    EXPECT_EQ (counting.allocations(), 0);
    // The input queue was emptied before the loop, so this value can only be the gain set in the
    // zero-frame call, still in force.
    EXPECT_FLOAT_EQ (block.left[63], 0.125f);
}

//==============================================================================
TEST_F (ClapWrapper, processorChangesReachTheHostAsGestureAndValueEventsInOrder)
{
    Instance instance (library(), testId);
    ASSERT_NE (instance.plugin, nullptr);
    ASSERT_TRUE (instance.activate (44100.0, 128));
    const auto steps = instance.idOf ("Steps");

    Block block (128);
    // 0xb0 with controller 20 makes the processor change Steps. It ignores the controller's value,
    // so 127 has no meaning here.
    block.in.add (makeMidi (5, 0xb0, 20, 127));
    auto p = block.make (128, nullptr);

    {
        const AllocationCounter::Scope counting;
        ASSERT_EQ (instance.plugin->process (instance.plugin, &p), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ (counting.allocations(), 0);
    }

    // The processor clears its MIDI output and copies just notes into it, so the controller itself
    // is not passed on and the three parameter events are all there is.
    ASSERT_EQ (block.out.events.size(), 3u);
    EXPECT_EQ (block.out.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (block.out.events[1].type, CLAP_EVENT_PARAM_VALUE);
    // The processor sets the normalised value 1.0; the host must receive it in the parameter's own
    // range, where the top is 4.
    EXPECT_EQ (block.out.events[1].value, 4.0);
    EXPECT_EQ (block.out.events[2].type, CLAP_EVENT_PARAM_GESTURE_END);

    for (auto& e : block.out.events)
        EXPECT_EQ (e.paramId, steps);

    EXPECT_TRUE (sortedAndInside (block.out, 128));
    // Sent within the same call: no flush needed.
    EXPECT_EQ (instance.host->flushRequests.load(), 0);
}

TEST_F (ClapWrapper, aHostQueueThatRefusesEventsGetsThemInTheNextBlock)
{
    Instance instance (library(), testId);
    ASSERT_NE (instance.plugin, nullptr);
    ASSERT_TRUE (instance.activate (44100.0, 64));

    Block block (64);
    block.in.add (makeMidi (0, 0xb0, 20, 127));
    // The queue takes one event and refuses the rest, which splits the gesture after its begin.
    // The wrapper must hold on to the value and the gesture end instead of dropping them;
    // otherwise the host would see a gesture that never closes.
    block.out.refuseAfter = 1;
    auto first = block.make (64, nullptr);
    instance.plugin->process (instance.plugin, &first);
    ASSERT_EQ (block.out.events.size(), 1u);
    EXPECT_EQ (block.out.events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);

    // With no input the processor changes nothing in the second block, so the value and the
    // gesture end found there can only be the ones refused before.
    block.in.clear();
    block.out.clear();
    auto second = block.make (64, nullptr);
    instance.plugin->process (instance.plugin, &second);
    const auto values = ofType (block.out, CLAP_EVENT_PARAM_VALUE);
    ASSERT_EQ (values.size(), 1u);
    EXPECT_EQ (values[0].value, 4.0);
    EXPECT_EQ (ofType (block.out, CLAP_EVENT_PARAM_GESTURE_END).size(), 1u);
}

//==============================================================================
TEST_F (ClapWrapper, postedMessagesAndTimersRunOnTheHostsMainThread)
{
    // With fd support the host calls on_fd; without it the wrapper's timer polls.
    for (bool fdSupport : { true, false })
    {
        SCOPED_TRACE (fdSupport ? "posix-fd-support" : "timer-support only");
        // The host is built by hand here because offerFdSupport has to be set before the plug-in
        // is created and initialised.
        auto host = std::make_unique<Host>();
        host->offerFdSupport = fdSupport;
        auto* factory = library().getFactory();
        auto* plugin = factory->create_plugin (factory, host->get(), testId);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->init (plugin));

        // A timer is registered in both variants, while a file descriptor is registered only when
        // the host offers support for it.
        EXPECT_EQ (host->timerList.size(), 1u);
        EXPECT_EQ (host->fdList.empty(), ! fdSupport);

        ASSERT_TRUE (plugin->activate (plugin, 44100.0, 1, 64) && plugin->start_processing (plugin));
        auto* params = extension<clap_plugin_params_t> (plugin, CLAP_EXT_PARAMS);

        // CC 21 makes the processor post a message from the audio thread; it must run on the
        // message thread, which is the host's main thread.
        std::thread audio ([&]
        {
            Block block (64);
            block.in.add (makeMidi (0, 0xb0, 21, 1));
            auto p = block.make (64, nullptr);
            plugin->process (plugin, &p);
        });
        // Joining before the pumping starts means the message has already been posted, so the loop
        // below waits for delivery alone.
        audio.join();

        double posted = 0.0, ticked = 0.0;

        // The processor sets Posted only if the callback runs on JUCE's message thread, so
        // reaching 1.0 also proves the thread. Ticked needs the same loop for its timer; ids 3 and
        // 4 are the two parameters' indices.
        host->pumpUntil (plugin, [&]
        {
            params->get_value (plugin, 3, &posted);
            params->get_value (plugin, 4, &ticked);
            return posted >= 1.0 && ticked >= 1.0;
        });

        EXPECT_EQ (posted, 1.0);
        EXPECT_EQ (ticked, 1.0);
        // The value changes came from the main thread outside process: the host was asked
        // to flush, and the flush hands them over.
        EXPECT_GT (host->flushRequests.load(), 0);
        InputEvents in;
        OutputEvents out;
        // CLAP allows flush on the main thread only while the plug-in is inactive, so processing
        // is stopped and the plug-in deactivated first. The pending changes must survive that.
        plugin->stop_processing (plugin);
        plugin->deactivate (plugin);
        params->flush (plugin, in.get(), out.get());
        // One value event for Posted and one for Ticked; neither is set inside a gesture.
        EXPECT_EQ (ofType (out, CLAP_EVENT_PARAM_VALUE).size(), 2u);

        plugin->destroy (plugin);
        // Destroying the plug-in must unregister both, or the host would later call into an
        // instance that is gone.
        EXPECT_TRUE (host->fdList.empty());
        EXPECT_TRUE (host->timerList.empty());
        EXPECT_EQ (host->wrongThreadCalls.load(), 0);
    }
}

//==============================================================================
TEST_F (ClapWrapper, stateRoundTripsThroughStreamsThatMoveOneByteAtATime)
{
    Instance source (library(), testId);
    ASSERT_NE (source.plugin, nullptr);
    ASSERT_TRUE (source.params()->count (source.plugin) > 0);

    Block block (64);
    ASSERT_TRUE (source.activate (44100.0, 64));
    // Two parameters are moved off their defaults, so a load that does nothing cannot pass for a
    // successful one.
    block.in.add (makeParamValue (0, source.idOf ("Gain"), 0.3));
    block.in.add (makeParamValue (0, source.idOf ("Switch"), 1.0));
    auto p = block.make (64, nullptr);
    source.plugin->process (source.plugin, &p);

    const auto whole = source.save();
    EXPECT_EQ (source.save (1), whole);
    // Four bytes of tag, one version byte and five floats of four bytes: 4 + 1 + 20 = 25. A new
    // parameter in the processor adds four.
    ASSERT_EQ (whole.size(), 25u);

    Instance target (library(), testId);
    ASSERT_NE (target.plugin, nullptr);
    ASSERT_TRUE (target.load (whole, 1));
    EXPECT_EQ (target.save(), whole);
    EXPECT_NEAR (target.value (target.idOf ("Gain")), 0.3, 1.0e-6);
    EXPECT_EQ (target.value (target.idOf ("Switch")), 1.0);
}

TEST_F (ClapWrapper, aRefusedOrBrokenStateLeavesTheInstanceAsItWas)
{
    Instance instance (library(), testId);
    ASSERT_NE (instance.plugin, nullptr);
    auto good = instance.save();
    good[5] = 0; // Gain's first byte: a different, valid state
    // The floats are stored little-endian from byte 5 on, so byte 8 is Gain's highest byte. The
    // default 0.5 is 00 00 00 3f; with 3e there it becomes 0.125. Being off the default, it would
    // also reveal a failed load that resets the instance.
    good[8] = 0x3e;
    ASSERT_TRUE (instance.load (good));
    const auto before = instance.save();

    auto wrongMagic = before;
    wrongMagic[0] = 'X';
    auto cutShort = before;
    cutShort.pop_back();

    // failAfter is the number of bytes after which the stream reports an error; -1 means that it
    // does not fail.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        long failAfter;
    };

    // The processor compares the size before it looks at the tag, so the empty and the 24-byte
    // state are refused without touching a parameter. In the last case the bytes themselves are a
    // valid state, so the stream's error alone must cause the refusal.
    const Case cases[] = {
        { "empty stream", {}, -1 },
        { "wrong magic", wrongMagic, -1 },
        { "cut short", cutShort, -1 },
        { "stream error halfway", before, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (instance.load (c.bytes, 1, c.failAfter));
        EXPECT_EQ (instance.save(), before);
    }

    // A stream that fails on write makes save fail.
    MemoryOStream refusing;
    // A negative return is CLAP's sign for a write error, and the wrapper has to pass it on as a
    // failed save.
    refusing.stream.write = [] (const clap_ostream_t*, const void*, uint64_t) -> int64_t { return -1; };
    EXPECT_FALSE (instance.state()->save (instance.plugin, &refusing.stream));
}

//==============================================================================
TEST_F (ClapWrapper, lifecycleOddities)
{
    // activate/deactivate cycles, deactivate without stop_processing, a new rate each time.
    {
        Instance instance (library(), testId);
        ASSERT_NE (instance.plugin, nullptr);
        Block block (4096);

        for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            // The sizes include the smallest possible block and the full length of the test's
            // buffers. With four rates that makes twelve cycles on one instance, each of which
            // must start cleanly after the one before.
            for (uint32_t size : { 1u, 64u, 4096u })
            {
                ASSERT_TRUE (instance.activate (rate, size));
                auto p = block.make (size, nullptr);
                EXPECT_EQ (instance.plugin->process (instance.plugin, &p), CLAP_PROCESS_CONTINUE);
                instance.plugin->reset (instance.plugin);
                instance.plugin->deactivate (instance.plugin); // no stop_processing first
            }
        }

        // A zero sample rate and a zero maximum block size must each be refused. The instance is
        // then still inactive, which is why start_processing has to fail as well.
        EXPECT_FALSE (instance.plugin->activate (instance.plugin, 0.0, 1, 64));
        EXPECT_FALSE (instance.plugin->activate (instance.plugin, 44100.0, 1, 0));
        EXPECT_FALSE (instance.plugin->start_processing (instance.plugin));
    }

    // Destroyed while active and processing.
    {
        Instance instance (library(), testId);
        ASSERT_NE (instance.plugin, nullptr);
        ASSERT_TRUE (instance.activate (44100.0, 256));
    }

    // Created, destroyed and created again at once (a host loading a session), and a
    // created instance destroyed without init.
    {
        Host host;
        auto* factory = library().getFactory();
        auto* uninitialised = factory->create_plugin (factory, host.get(), testId);
        ASSERT_NE (uninitialised, nullptr);
        uninitialised->destroy (uninitialised);

        // Each instance is destroyed at the end of its round, before the next is created, so
        // whatever the wrapper shares between instances has to shut down and start again three
        // times in a process that keeps the library loaded.
        for (int i = 0; i < 3; ++i)
        {
            Instance instance (library(), testId);
            ASSERT_NE (instance.plugin, nullptr);
            ASSERT_TRUE (instance.activate (44100.0, 64));
        }
    }
}

TEST_F (ClapWrapper, eightInstancesCreatedAndDestroyedInMixedOrderKeepTheLoopRunning)
{
    std::vector<std::unique_ptr<Instance>> instances;

    for (int i = 0; i < 8; ++i)
    {
        instances.push_back (std::make_unique<Instance> (library(), testId));
        ASSERT_NE (instances.back()->plugin, nullptr);
        ASSERT_TRUE (instances.back()->activate (44100.0, 128));
    }

    // Only the oldest instance's host drives JUCE's loop.
    EXPECT_FALSE (instances[0]->host->fdList.empty());

    for (size_t i = 1; i < instances.size(); ++i)
        EXPECT_TRUE (instances[i]->host->fdList.empty());

    // Destroy the driver first, then others out of order; after each, a message posted by
    // one of the rest must still be delivered through the next host.
    for (size_t victim : { 0u, 5u, 2u, 6u, 0u, 1u })
    {
        instances.erase (instances.begin() + (std::ptrdiff_t) victim);
        ASSERT_FALSE (instances.empty());

        auto& driver = *instances.front();
        EXPECT_FALSE (driver.host->fdList.empty());

        // The oldest instance's host is pumped while the newest instance posts, so as long as
        // several are alive the message has to travel through another instance's host.
        auto& poster = *instances.back();
        Block block (128);
        // The same instance can be the poster in several rounds and would still hold 1.0 from the
        // last one, which would end the wait at once. The reset comes before the controller in the
        // queue, and the posted message runs later, from the loop.
        block.in.add (makeParamValue (0, 3, 0.0)); // "Posted" back to 0 first
        block.in.add (makeMidi (0, 0xb0, 21, 1));
        auto p = block.make (128, nullptr);
        poster.plugin->process (poster.plugin, &p);

        double posted = 0.0;

        driver.host->pumpUntil (driver.plugin, [&]
        {
            posted = poster.value (3);
            return posted >= 1.0;
        });

        EXPECT_EQ (posted, 1.0);
    }

    // The remaining ones go in reverse creation order.
    while (! instances.empty())
        instances.pop_back();
}

TEST_F (ClapWrapper, theAllocationCounterSeesThePluginsOwnAllocations)
{
    // The zero counts above mean something only if the plug-in's operator new is counted:
    // a posted message (CC 21) allocates inside the processor.
    Instance instance (library(), testId);
    ASSERT_NE (instance.plugin, nullptr);
    ASSERT_TRUE (instance.activate (44100.0, 64));

    Block block (64);
    block.in.add (makeMidi (0, 0xb0, 21, 1));
    auto p = block.make (64, nullptr);

    // Counting starts after the instance, its activation and the process struct are done, so
    // whatever is counted happens during the process call.
    const AllocationCounter::Scope counting;
    instance.plugin->process (instance.plugin, &p);
    EXPECT_GT (counting.allocations(), 0);
}

/*
 * Exercises the MIDI manager from three sides: message-thread edits of devices, channels and
 * routing, the calls an audio block makes, and saving and loading of state. Most tests change
 * something through a Rig and then compare text logs: the device calls from rig.world.take() and
 * the plugin-output messages from drained(). Both readings empty what they read, so a take() right
 * after set-up keeps later comparisons to the step under test. Device numbers count from 1, and 0
 * means no device. Where a test needs the manager's lock held for a while, the hanging device
 * classes replace the Rig's devices.
 */
#include "MidiStateSupport.h"
#include "MidiTestSupport.h"

#include "generation/neondrive/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace miditest;

namespace
{
    // Logs notifications by name in order of arrival, so one comparison checks both which
    // callbacks came and their sequence. The log is not reset between steps, so later expectations
    // repeat the earlier entries.
    class RecordingListener final : public KSMidiManager::Listener
    {
    public:
        void midiInputsUpdated() override       { events.push_back ("inputs"); }
        void midiOutputsUpdated() override      { events.push_back ("outputs"); }
        void midiConnectionsUpdated() override  { events.push_back ("connections"); }

        std::vector<std::string> events;
    };

    // Moves the queued plugin messages into a fresh buffer and returns them as text, with
    // "@sample" added when positions are asked for. The drain must report true, which needs the
    // manager's lock to be free. It empties the queue, so a second call shows just what was queued
    // since.
    std::vector<std::string> drained (KSMidiManager& midi, bool withPositions = false)
    {
        juce::MidiBuffer out;
        EXPECT_TRUE (midi.drainPendingPluginMessages (out));
        return describe (out, withPositions);
    }

    // Gives the messages sample positions 0, 1, 2 and so on, so a two-message block has its events
    // at 0 and 1 in argument order.
    juce::MidiBuffer blockOf (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer buffer;
        int position = 0;

        for (const auto& m : messages)
            buffer.addEvent (m, position++);

        return buffer;
    }

    using Strings = std::vector<std::string>;
}

//==============================================================================
TEST (KSMidiManager, aNewManagerHasLaneChannelsNoDevicesAndAllLanesRouted)
{
    Rig rig;
    auto& midi = rig.midi();

    // Lane numbers count from 0 and MIDI channels from 1, so lane 0 starts on channel 1 and lane 5
    // on channel 6.
    for (std::uint8_t lane = 0; lane < 6; ++lane)
    {
        EXPECT_EQ (midi.getOutputChannel (lane), lane + 1);
        EXPECT_TRUE (midi.getOutputConnectionName (lane).isEmpty());
        EXPECT_TRUE (midi.reachesPluginOutput (lane));
    }

    // Lane 6 is past the last one: the getter answers 1, not the 7 that lane + 1 would give.
    EXPECT_EQ (midi.getOutputChannel (6), 1);
    EXPECT_EQ (midi.getPluginMidiOutputRiff(), KSMidiManager::allLanes);
    EXPECT_EQ (midi.inputChannel.load(), 0);
    EXPECT_FALSE (midi.panicRequested.load());
    // Other tests rely on this order of the outputs: number 1 is "Synth" (A), 2 is "Drums" (B) and
    // 3 is a second "Synth" (C).
    EXPECT_EQ (midi.getMidiOutputs().size(), 3);
    EXPECT_EQ (midi.getMidiInputs().size(), 1);
    EXPECT_EQ (midi.getDevicePollIntervalMs(), 3000);
    EXPECT_TRUE (rig.world.take().empty());   // nothing opened

    // The model's lanes render on the manager's channels.
    EXPECT_EQ (rig.model->getSequencer (3)->getOutputChannel(), 4);
    // The channel is set on the manager but read from the sequencer, which shows that the lane
    // follows later changes as well as the initial value.
    midi.setOutputConnectionChannel (3, 11);
    EXPECT_EQ (rig.model->getSequencer (3)->getOutputChannel(), 11);
}

// A poll compares the current lists with the ones it knew and tells listeners about the list that
// differs. It neither opens nor closes a device, so a connection outlives the unplugging of its
// device.
TEST (KSMidiManager, thePollOnlyRefreshesTheListsAndTellsWhatChanged)
{
    Rig rig;
    auto& midi = rig.midi();
    midi.setOutputConnectionDevice (1, 2);   // "Drums"
    rig.world.take();

    RecordingListener listener;
    midi.addListener (&listener);

    // Nothing has changed since the lists were first read, so this poll must stay silent.
    midi.pollDevices();
    EXPECT_TRUE (listener.events.empty());

    // Array index 1 is device number 2, because the device numbers keep 0 for "none".
    rig.world.outputs.remove (1);             // "Drums" unplugged
    midi.pollDevices();
    EXPECT_EQ (listener.events, (Strings { "outputs" }));
    EXPECT_EQ (midi.getMidiOutputs().size(), 2);
    EXPECT_EQ (midi.getOutputConnectionName (1), "Drums");   // the connection stays
    EXPECT_TRUE (rig.world.take().empty());

    rig.world.inputs.clear();
    midi.pollDevices();
    // The first entry is left from the poll before; this one adds "inputs" alone, as the outputs
    // did not change again.
    EXPECT_EQ (listener.events, (Strings { "outputs", "inputs" }));
    // The listener is a local declared after the rig, so it dies first; without this line the
    // manager would be left with a pointer to a dead object.
    midi.removeListener (&listener);
}

// Follows lane 2 from a device to none, then through two choices that give no device. The note-off
// has to reach the old device before it closes, or the note would hang there.
TEST (KSMidiManager, choosingADeviceOpensItAndASwitchEndsTheSoundingNoteOnTheOldOne)
{
    Rig rig;
    auto& midi = rig.midi();

    midi.setOutputConnectionDevice (2, 1);
    EXPECT_EQ (rig.world.take(), (Strings { "open A", "start A" }));
    EXPECT_EQ (midi.getOutputConnectionName (2), "Synth");

    // Without a sounding note the switch below would have nothing to end, and the log would hold
    // just the stop and the close.
    rig.sound (2, 64);
    ASSERT_TRUE (rig.isSounding (2));

    midi.setOutputConnectionDevice (2, 0);
    // The order is the rule here: the note-off goes out at once while A is still open, then its
    // background thread stops, then it closes. The note-off is on channel 1 although lane 2 is set
    // to channel 3, so it does not come from the manager's channel setting.
    EXPECT_EQ (rig.world.take(), (Strings { "now A off 1 64", "stop A 5000", "close A" }));
    EXPECT_TRUE (midi.getOutputConnectionName (2).isEmpty());
    EXPECT_TRUE (rig.isSounding (2));   // the lane still owes its own note-off

    // An index past the list and a device that fails to open both leave no device.
    midi.setOutputConnectionDevice (2, 9);
    // Failures are set by identifier, and "B" is device number 2. The log below holds one entry,
    // which also shows that number 9 never led to an attempt to open something.
    rig.world.failingIdentifiers.add ("B");
    midi.setOutputConnectionDevice (2, 2);
    EXPECT_EQ (rig.world.take(), (Strings { "failed B" }));
    EXPECT_TRUE (midi.getOutputConnectionName (2).isEmpty());

    // A lane past the sixth is ignored.
    midi.setOutputConnectionDevice (6, 1);
    midi.setOutputConnectionChannel (200, 3);
    EXPECT_TRUE (rig.world.take().empty());
}

// A note-off on the new channel would not end a note started on the old one, so the change sends
// it on the old channel. Unlike a device switch, it also clears the lane's own record of the note;
// a second note-off would otherwise follow later.
TEST (KSMidiManager, aChannelChangeEndsTheSoundingNoteOnTheOldChannel)
{
    Rig rig;
    auto& midi = rig.midi();
    // Fixes the channel the note sounds on, so the expected note-offs can be told from the new
    // channel 10.
    rig.lanes.host.channel = 1;
    midi.setOutputConnectionDevice (0, 2);
    rig.world.take();

    rig.sound (0, 60);
    midi.setOutputConnectionChannel (0, 10);

    // Lane 0 has a device and also reaches the plugin output, so the same note-off goes two ways:
    // straight to B, and into the queue that the next drain empties.
    EXPECT_EQ (rig.world.take(), (Strings { "now B off 1 60" }));
    EXPECT_EQ (drained (midi, true), (Strings { "off 1 60 @0" }));
    EXPECT_FALSE (rig.isSounding (0));   // it sends no note-off of its own now
    EXPECT_EQ (midi.getOutputChannel (0), 10);

    // Channels are limited to 1-16.
    midi.setOutputConnectionChannel (0, 0);
    // Out-of-range channels move to the nearest end: 0 becomes 1 and 40 becomes 16.
    EXPECT_EQ (midi.getOutputChannel (0), 1);
    midi.setOutputConnectionChannel (0, 40);
    EXPECT_EQ (midi.getOutputChannel (0), 16);
}

// A lane that stops reaching the plugin output can no longer end its note there, so the routing
// change queues that note-off itself. Lanes that stay routed are left alone.
TEST (KSMidiManager, routingChangesEndTheNotesOfLanesThatLeaveThePluginOutput)
{
    Rig rig;
    auto& midi = rig.midi();
    rig.sound ({ { 0, 60 }, { 3, 63 }, { 5, 65 } });

    // Notes sound on lanes 0, 3 and 5. Lane 3 keeps its route, so notes 60 and 65 end and 63 does
    // not.
    midi.setPluginMidiOutputRiff (3);       // all lanes -> lane 3
    EXPECT_EQ (drained (midi), (Strings { "off 1 60", "off 1 65" }));
    // The note has ended for the plugin output, but the lane still counts it as sounding, unlike
    // after a channel change.
    EXPECT_TRUE (rig.isSounding (0));
    EXPECT_FALSE (midi.reachesPluginOutput (0));
    EXPECT_TRUE (midi.reachesPluginOutput (3));

    midi.setPluginMidiOutputRiff (5);       // lane 3 -> lane 5
    EXPECT_EQ (drained (midi), (Strings { "off 1 63" }));

    midi.setPluginMidiOutputRiff (5);       // unchanged
    // Going from one lane to all of them takes no lane away, so there is nothing to end; the same
    // holds for setting the route it already has.
    midi.setPluginMidiOutputRiff (6);       // lane 5 -> all
    EXPECT_TRUE (drained (midi).empty());

    midi.setPluginMidiOutputRiff (2);
    // Throws away whatever the move to lane 2 queued.
    drained (midi);
    midi.setPluginMidiOutputRiff (77);      // past the lanes: all lanes
    EXPECT_EQ (midi.getPluginMidiOutputRiff(), KSMidiManager::allLanes);
}

// A panic works in three places: it clears the lanes' sounding notes, sends all-notes-off
// (controller 123) to the connected devices, and queues the same message on 16 channels for the
// plugin output.
TEST (KSMidiManager, panicSilencesLanesDevicesAndThePluginOutput)
{
    Rig rig;
    auto& midi = rig.midi();
    midi.setOutputConnectionDevice (1, 1);
    midi.setOutputConnectionDevice (4, 2);
    midi.setOutputConnectionChannel (4, 9);
    midi.setOutputConnectionChannel (2, 3);   // queues nothing: lane 2 is silent
    rig.sound ({ { 1, 61 }, { 4, 64 } });
    midi.setPluginMidiOutputRiff (1);         // queues lane 4's note-off, which the panic replaces
    midi.panicRequested = true;

    // Returns true because it got the lock, and in that case it also resets the request flag
    // checked below.
    EXPECT_TRUE (midi.panic());

    EXPECT_FALSE (midi.panicRequested.load());
    EXPECT_FALSE (rig.isSounding (1));
    EXPECT_FALSE (rig.isSounding (4));
    // A device gets the message on its lane's channel: lane 1 keeps its default channel 2, while
    // lane 4 was moved to 9.
    EXPECT_EQ (rig.world.blockMessages ("A"), (Strings { "cc 2 123 0" }));
    EXPECT_EQ (rig.world.blockMessages ("B"), (Strings { "cc 9 123 0" }));

    // The block's own output comes first; the 16 all-notes-off follow at sample 0.
    juce::MidiBuffer hostOutput;
    // An event already in the host's buffer at sample 0 shows that the drain adds behind it and
    // does not overwrite it.
    hostOutput.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90), 0);
    ASSERT_TRUE (midi.drainPendingPluginMessages (hostOutput));

    Strings expected { "on 1 50 90 @0" };

    for (int channel = 1; channel <= 16; ++channel)
        expected.push_back ("cc " + std::to_string (channel) + " 123 0 @0");

    EXPECT_EQ (describe (hostOutput, true), expected);
    // The queue is empty after one drain. Lane 4's note-off, queued before the panic, was not in
    // the list above either, so it was really dropped.
    EXPECT_TRUE (drained (midi).empty());
}

// A lane's block goes to the device chosen for that lane, with channels and order unchanged. A
// lane without a device and a lane number past the last are dropped without an error.
TEST (KSMidiManager, laneBuffersGoToTheirDevicesOnly)
{
    Rig rig;
    auto& midi = rig.midi();
    midi.setOutputConnectionDevice (3, 2);

    midi.sendOutputBuffer (3, blockOf ({ juce::MidiMessage::noteOn (4, 60, (juce::uint8) 100), juce::MidiMessage::noteOff (4, 60) }));
    midi.sendOutputBuffer (2, blockOf ({ juce::MidiMessage::noteOn (3, 61, (juce::uint8) 100) }));   // no device
    midi.sendOutputBuffer (9, blockOf ({ juce::MidiMessage::noteOn (3, 62, (juce::uint8) 100) }));   // no such lane

    EXPECT_EQ (rig.world.blockMessages ("B"), (Strings { "on 4 60 100", "off 4 60" }));
    EXPECT_TRUE (rig.world.blockMessages ("A").empty());
}

//==============================================================================
namespace
{
    /** A device whose message-thread send blocks until released: a device that hangs while
        the manager holds its lock.
    */
    class HangingOutput final : public KSMidiOutputDevice
    {
    public:
        // The counter belongs to HangingDevices, so the test can still read it after the manager
        // has destroyed this device.
        explicit HangingOutput (std::atomic<int>& blocksSeen) : blocks (blocksSeen) {}

        void sendMessageNow (const juce::MidiMessage&) override
        {
            // Signalling before waiting tells the test that the switch has reached the device and
            // is stuck there. The 10-second limit lets a failed run end instead of hanging.
            entered.signal();
            release.wait (10000);
        }

        // Counts the blocks that get through. The count is atomic because it is meant to be raised
        // and read on different threads.
        void sendBlockOfMessages (const juce::MidiBuffer&, double, double) noexcept override  { ++blocks; }
        void startBackgroundThread() override {}
        void stopBackgroundThread (int) override {}

        juce::WaitableEvent entered, release;
        std::atomic<int>& blocks;
    };

    // Offers a single output, so device number 1 opens a HangingOutput, and keeps hold of it so
    // the test can reach its events.
    class HangingDevices final : public KSMidiDevices
    {
    public:
        juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override   { return {}; }
        juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override  { return { juce::MidiDeviceInfo ("Slow", "S") }; }

        std::unique_ptr<KSMidiOutputDevice> openOutput (const juce::String&) override
        {
            auto device = std::make_unique<HangingOutput> (blocks);
            // Ownership goes to the caller. This plain pointer is good until the manager drops the
            // device, so it must not be followed after the switch has finished.
            last = device.get();
            return device;
        }

        std::atomic<int> blocks { 0 };
        HangingOutput* last = nullptr;
    };
}

// The audio thread must not wait for a lock held by a thread that is stuck in a device call. The
// test holds a switch inside the device and makes the audio calls meanwhile; each has to give up
// and return.
TEST (KSMidiManager, theAudioThreadSkipsItsWorkWhileADeviceSwitchHoldsTheLock)
{
    // Declared first because the playhead, the owner and the model are built from it, so it is
    // destroyed after them.
    managertest::PlayheadOwner playheadOwner;
    KSPlayhead playhead (playheadOwner, true);
    managertest::ModelOwner owner (playheadOwner.callbackLock);
    // The reference is taken before the ownership moves into the model, since devicesOwned is
    // empty afterwards.
    auto devicesOwned = std::make_unique<HangingDevices>();
    auto& devices = *devicesOwned;
    KSManager model (&owner, playhead, std::move (devicesOwned));
    auto& midi = model.getMidiManager();

    KSSequencerTest::Rig lanes (1);
    // Puts one lane of a separate sequencer rig in place of the model's own lanes, so the test can
    // make it sound by rendering a block.
    midi.setLanes ({ lanes.lanes[0].get() });
    midi.setOutputConnectionDevice (0, 1);
    auto* device = devices.last;
    // The note is long enough to be still sounding after the 64 samples rendered next, which gives
    // the switch a note to end on the hanging device.
    lanes.lane (0).appendNoteEngineSteps (0, 3000, 60, false, false);
    lanes.renderBlock (64, nullptr);

    // The switch ends lane 0's note on the hanging device while it holds the lock.
    std::thread switcher ([&] { midi.setOutputConnectionDevice (0, 0); });
    // From here on the switch is known to be inside sendMessageNow() with the lock held. Without
    // this wait the calls below could run before the lock was taken and succeed.
    ASSERT_TRUE (device->entered.wait (10000));

    midi.panicRequested = true;
    juce::MidiBuffer out;
    std::array<juce::MidiBuffer, 6> laneBuffers;

    // A call that waited for the lock would stall here until the device's 10 seconds ran out. The
    // drain and the panic report the skip by returning false; for the other two the block counter
    // must stay at 0.
    midi.sendOutputBuffer (0, blockOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }));
    EXPECT_FALSE (midi.drainPendingPluginMessages (out));
    EXPECT_FALSE (midi.panic());
    midi.addScaleAuditionMessages (laneBuffers, 64, false);
    EXPECT_EQ (devices.blocks.load(), 0);
    EXPECT_TRUE (midi.panicRequested.load());   // retried at the next block

    // Lets the switch finish. The join comes before the next panic so that the lock is free and
    // the device is gone by then.
    device->release.signal();
    switcher.join();

    EXPECT_TRUE (midi.panic());
    EXPECT_EQ (devices.blocks.load(), 0);       // the device is gone
    // The lane rig was declared after the model and dies before it, so the manager has to let go
    // of the lane first.
    midi.setLanes ({});
}

// Makes the calls of 100 audio blocks, with a bound note, an audition, two devices and repeated
// panics, so the busy paths are counted and not just the idle ones.
TEST (KSMidiManager, theAudioThreadOperationsDoNotAllocate)
{
    if (! EngineTestSupport::allocationCountingAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    Rig rig;
    auto& midi = rig.midi();
    midi.setOutputConnectionDevice (0, 1);
    midi.setOutputConnectionDevice (1, 2);
    midi.getMapping().setKeyForCommandId (midiCommandIdOf ("riff-1-mute"), 36);
    // Asked for before the count starts, so the first block already has an audition note to play.
    midi.requestScaleAudition (60, 1);
    rig.sound (0, 60);

    const auto laneBlock = blockOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::noteOff (1, 60) });
    juce::MidiBuffer hostOutput;
    // The buffers get their room here. Clearing a MidiBuffer keeps its storage, so refilling it in
    // the loop needs no new memory.
    hostOutput.ensureSize (4096);
    std::array<juce::MidiBuffer, 6> laneBuffers;

    for (auto& b : laneBuffers)
        b.ensureSize (1024);

    const auto noteOn = juce::MidiMessage::noteOn (5, 36, (juce::uint8) 100);
    // Starts at -1, so the check fails if the thread never stores its count.
    int allocations = -1;

    std::thread audio ([&]
    {
        // Begins inside the thread's function, which leaves out what starting the thread itself
        // allocates.
        EngineTestSupport::ScopedAllocationCount count;

        for (int block = 0; block < 100; ++block)
        {
            for (auto& b : laneBuffers)
                b.clear();

            hostOutput.clear();
            midi.getMapping().handleControlMessage (noteOn);
            midi.addScaleAuditionMessages (laneBuffers, 512, false);

            // Panics in blocks 0, 10, 20 and so on up to 90; the drain right after carries off the
            // messages queued in the same block.
            if (block % 10 == 0)
                midi.panic();

            midi.drainPendingPluginMessages (hostOutput);
            midi.sendOutputBuffer (0, laneBlock);
            midi.sendOutputBuffer (1, laneBlock);
        }

        allocations = count.count();
    });
    audio.join();

    EXPECT_EQ (allocations, 0);
}

// The audition note lasts a fixed number of samples and may end in a later block than it began. A
// new request or a busy block cuts it short.
TEST (KSMidiManager, theAuditionPlaysOneShortNoteAndStopsWhenBusy)
{
    Rig rig;
    auto& midi = rig.midi();
    midi.setSampleRate (48000.0);   // 0.18 s = 8640 samples
    midi.setOutputConnectionChannel (2, 7);
    std::array<juce::MidiBuffer, 6> buffers;

    // Runs one block on emptied lane buffers and returns lane 2's events with their positions; the
    // other lanes are not looked at.
    const auto block = [&] (int samples, bool busy)
    {
        for (auto& b : buffers)
            b.clear();

        midi.addScaleAuditionMessages (buffers, samples, busy);
        return describe (buffers[2], true);
    };

    midi.requestScaleAudition (64, 2);
    EXPECT_EQ (block (8192, false), (Strings { "on 7 64 100 @0" }));
    // The note lasts 8640 samples and the first block used 8192 of them, so the note-off falls at
    // 8640 - 8192 = 448 of this block.
    EXPECT_EQ (block (512, false), (Strings { "off 7 64 @448" }));
    EXPECT_TRUE (block (512, false).empty());

    // A new request ends the sounding note first; a busy block stops it.
    midi.requestScaleAudition (65, 2);
    // The output is ignored: this block just gets note 65 sounding for the next request to
    // interrupt.
    block (64, false);
    midi.requestScaleAudition (67, 2);
    // Both events are at sample 0, so their order matters: the old note ends before the new one
    // starts.
    EXPECT_EQ (block (64, false), (Strings { "off 7 65 @0", "on 7 67 100 @0" }));
    // Note 67 has most of its length left, yet the busy block ends it at sample 0. The next block,
    // no longer busy, does not take it up again.
    EXPECT_EQ (block (64, true), (Strings { "off 7 67 @0" }));
    EXPECT_TRUE (block (64, false).empty());
}

//==============================================================================
TEST (KSMidiManager, aSavedStateRestoresRoutingChannelsDevicesAndMapping)
{
    // Saves one manager and loads the result into a fresh one. Devices are stored by name, so a
    // choice between two outputs with the same name is not kept.
    Rig a;
    auto& source = a.midi();
    source.inputChannel = 5;
    source.setPluginMidiOutputRiff (2);
    source.setOutputConnectionDevice (0, 2);   // "Drums"
    source.setOutputConnectionDevice (3, 3);   // the second "Synth"
    source.setOutputConnectionChannel (3, 12);
    source.getMapping().setCCForCommandId (midiCommandIdOf ("synth-volume"), 7);

    const auto saved = stateOf ([&source] (Writer& w) { source.serialize_V2 (w); });

    Rig b;
    auto& target = b.midi();
    RecordingListener listener;
    target.addListener (&listener);
    readFrom (saved, [&target] (const tarn::Reader& r) { target.deserialize_V2 (r); });
    target.removeListener (&listener);

    EXPECT_EQ (target.inputChannel.load(), 5);
    EXPECT_EQ (target.getPluginMidiOutputRiff(), 2);
    EXPECT_EQ (target.getOutputConnectionName (0), "Drums");
    EXPECT_EQ (target.getOutputConnectionName (3), "Synth");   // found by name: the first "Synth"
    EXPECT_EQ (target.getOutputChannel (3), 12);
    EXPECT_EQ (target.getOutputChannel (5), 6);
    EXPECT_EQ (target.getMapping().getCCForCommandId (midiCommandIdOf ("synth-volume")), 7);
    // The lanes are restored in order, lane 0 on B and then lane 3 on A. C, which the source had
    // chosen, is not opened.
    EXPECT_EQ (b.world.take(), (Strings { "open B", "start B", "open A", "start A" }));
    // The load tells its listeners once about the inputs and once about the connections, although
    // several lanes changed.
    EXPECT_EQ (listener.events, (Strings { "inputs", "connections" }));
    EXPECT_EQ (stateOf ([&target] (Writer& w) { target.serialize_V2 (w); }),
               stateOf ([&source] (Writer& w)
               {
                   source.setOutputConnectionDevice (3, 1);   // as the name found it
                   source.serialize_V2 (w);
               }));
}

// A readable state with odd values is not refused: channels and routing are brought into range,
// and a lane keeps its present value where the state gives nothing usable.
TEST (KSMidiManager, storedValuesAreLimitedAndAMissingDeviceLeavesTheLaneAsItIs)
{
    Rig rig;
    auto& midi = rig.midi();
    midi.setOutputConnectionDevice (1, 1);
    rig.world.take();

    using Row = std::tuple<juce::String, std::uint8_t>;
    // Channel 0 becomes 1 and 99 becomes 16, as with the live setter. Lanes 3 to 5 have no row and
    // keep what they had.
    const std::vector<Row> rows { { "", 0 }, { "Unplugged", 99 }, { "Drums", 16 } };   // three rows only

    const auto stored = stateOf ([&rows] (Writer& w)
    {
        w.addProperty (tarn::idOf ("inputChannel"), 3);                 // signed: not read
        w.addProperty (tarn::idOf ("outputRiff"), std::uint8_t { 200 });
        w.addStructuredData (tarn::idOf ("outputConnections"), [&rows] (std::size_t i) { return rows[i]; }, rows.size());
        // The empty mapping is needed: without one the load raises an error and changes nothing.
        writeMappingRows (w, {});
    });

    readFrom (stored, [&midi] (const tarn::Reader& r) { midi.deserialize_V2 (r); });

    EXPECT_EQ (midi.inputChannel.load(), 0);
    EXPECT_EQ (midi.getPluginMidiOutputRiff(), KSMidiManager::allLanes);
    EXPECT_EQ (midi.getOutputChannel (0), 1);
    EXPECT_EQ (midi.getOutputChannel (1), 16);
    EXPECT_EQ (midi.getOutputConnectionName (1), "Synth");   // no "Unplugged" here: unchanged
    EXPECT_EQ (midi.getOutputConnectionName (2), "Drums");
    EXPECT_EQ (midi.getOutputChannel (3), 4);                // no row: unchanged
}

// A load is all or nothing: the stored parts are read and checked before the first one is applied.
// Three states, each broken in a different place, go over a manager with settings of its own.
TEST (KSMidiManager, aDamagedStateRaisesAndChangesNothing)
{
    Rig rig;
    auto& midi = rig.midi();
    midi.inputChannel = 4;
    midi.setPluginMidiOutputRiff (1);
    midi.getMapping().setKeyForCommandId (midiCommandIdOf ("riff-1-mute"), 36);

    // The input channel and the routing are readable here, so 9 and 3 would show up below if
    // values were applied as they were read.
    const auto noConnections = stateOf ([] (Writer& w)
    {
        w.addProperty (tarn::idOf ("inputChannel"), std::uint8_t { 9 });
        w.addProperty (tarn::idOf ("outputRiff"), std::uint8_t { 3 });
        writeMappingRows (w, {});
    });

    // Gets further: the routing and six connection rows are good, and the mapping alone is absent.
    const auto noMapping = stateOf ([] (Writer& w)
    {
        w.addProperty (tarn::idOf ("outputRiff"), std::uint8_t { 3 });
        w.addStructuredData (tarn::idOf ("outputConnections"), [] (std::size_t) { return std::tuple<juce::String, std::uint8_t> { "", 2 }; }, 6);
    });

    // The name is right but holds a number instead of rows, which raises a different error from an
    // absent entry.
    const auto wrongType = stateOf ([] (Writer& w) { w.addProperty (tarn::idOf ("outputConnections"), 1); });

    EXPECT_THROW (readFrom (noConnections, [&midi] (const tarn::Reader& r) { midi.deserialize_V2 (r); }), tarn::SerializationElementNotFoundError);
    EXPECT_THROW (readFrom (noMapping, [&midi] (const tarn::Reader& r) { midi.deserialize_V2 (r); }), tarn::SerializationElementNotFoundError);
    EXPECT_THROW (readFrom (wrongType, [&midi] (const tarn::Reader& r) { midi.deserialize_V2 (r); }), tarn::SerializationElementTypeError);

    EXPECT_EQ (midi.inputChannel.load(), 4);
    EXPECT_EQ (midi.getPluginMidiOutputRiff(), 1);
    EXPECT_EQ (midi.getOutputChannel (0), 1);
    EXPECT_EQ (midi.getMapping().getKeyForCommandId (midiCommandIdOf ("riff-1-mute")), 36);
}

// The older XML form gives channels and devices as numbered attributes per lane. Its values get
// the same limits as the newer form: 0 becomes 1 and 99 becomes 16.
TEST (KSMidiManager, versionOneStateReadsInputsOutputsAndMapping)
{
    Rig rig;
    auto& midi = rig.midi();
    RecordingListener listener;
    midi.addListener (&listener);

    const auto xml = juce::parseXML ("<Midi>"
                                     "<INPUTS channel=\"7\"/>"
                                     "<Outputs output-riff=\"4\" output-device1=\"Synth\" output-device2=\"Gone\""
                                     " output-channel0=\"3\" output-channel1=\"0\" output-channel2=\"99\"/>"
                                     "<Mapping><CC12 cId=\"" + juce::String (midiCommandIdOf ("dice-mode")) + "\"/></Mapping>"
                                     "</Midi>");
    midi.deserialize_V1 (xml.get());
    midi.removeListener (&listener);

    EXPECT_EQ (midi.inputChannel.load(), 7);
    EXPECT_EQ (midi.getPluginMidiOutputRiff(), 4);
    EXPECT_EQ (midi.getOutputChannel (0), 3);
    EXPECT_EQ (midi.getOutputChannel (1), 1);
    EXPECT_EQ (midi.getOutputChannel (2), 16);
    EXPECT_EQ (midi.getOutputChannel (4), 5);      // no "output-channel4": lane number
    // Both "Synth" outputs are opened in turn: the last one stays.
    EXPECT_EQ (rig.world.take(), (Strings { "open A", "start A", "stop A 5000", "open C", "start C", "close A" }));
    EXPECT_EQ (midi.getOutputConnectionName (1), "Synth");
    // No output is called "Gone", so lane 2 stays without a device and the load goes on.
    EXPECT_TRUE (midi.getOutputConnectionName (2).isEmpty());
    EXPECT_EQ (midi.getMapping().getCCForCommandId (midiCommandIdOf ("dice-mode")), 12);
    EXPECT_EQ (listener.events, (Strings { "inputs", "connections" }));

    // A null element is ignored: it does not reset the manager to its defaults.
    midi.deserialize_V1 (nullptr);
    EXPECT_EQ (midi.inputChannel.load(), 7);
}

//==============================================================================
TEST (KSMidiManager, theSystemDevicesListWithoutFailing)
{
    // The real JUCE path (ALSA here): a machine without MIDI hardware lists nothing, and an
    // identifier that names no device opens nothing.
    const auto devices = createSystemMidiDevices();
    const auto inputs = devices->getAvailableInputs();
    const auto outputs = devices->getAvailableOutputs();
    // The sum cannot be negative, so this holds with or without MIDI hardware; what counts is that
    // both listings return.
    EXPECT_GE (inputs.size() + outputs.size(), 0);
    EXPECT_EQ (devices->openOutput ("no such device"), nullptr);
}

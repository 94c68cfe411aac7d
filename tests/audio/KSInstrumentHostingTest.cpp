/*
 * Loads a real VST3 bundle into the instrument track and checks what hosting adds: listener order,
 * sound, saved plug-in state, fallbacks, threads and allocations. The fixture class looks up the
 * plug-in's description before each test, which the test then passes to setInstrumentPlugin or
 * stores in a state. Some tests use a HostingRig around a lone track; others go through
 * KSProcessor, whose state chunk carries the track along with the rest of the model. Instances are
 * created on the message thread, so a test that restores from another thread runs the dispatch
 * loop before it expects a plug-in.
 */
#include "AllocationCounter.h"
#include "ProcessorTestSupport.h"

#include "standalone/KSPluginManager.h"
#include "support/KSFixtureInstrument.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <functional>
#include <thread>

// Hosts the project's own VST3 test instrument ("Ostrel Test Sine", built from
// tests/fixtures/sine-instrument) through the instrument track with JUCE's VST3 hosting.

using namespace audiotest;
using namespace fixtureinstrument;
using Instrument = KSAudioTrackManager::InternalInstrument;
using testing::ElementsAre;

namespace
{
    constexpr int blockSize = 64;
    constexpr auto instrumentId = tarn::idOf ("instrument");
    constexpr auto stateId = tarn::idOf ("state");

    struct HostingRig
    {
        HostingRig()
        {
            track.prepareToPlay (48000.0, blockSize);
            track.addListener (&recorder);
        }

        // The recorder is declared after the track and so is destroyed first; it must be
        // unregistered while both exist.
        ~HostingRig()  { track.removeListener (&recorder); }

        // Plays one note on lane 2 and returns the louder channel's peak from the block after the
        // one with the note-on, or 0 for silence. Measuring the second block means that an
        // instrument which starts to sound a little late still counts. No note-off is sent, so the
        // note is left held on the track.
        float soundOfANote()
        {
            KSAudioTrackManager::LaneBuffers lanes;
            lanes[2].addEvent (juce::MidiMessage::noteOn (3, 69, (juce::uint8) 100), 0);
            juce::AudioBuffer<float> audio (2, blockSize);
            audio.clear();
            track.processBlock (audio, lanes);

            for (auto& lane : lanes)
                lane.clear();

            // processBlock adds the built-in synthesiser to what the buffer holds, so without this
            // clear the first block's sound could be measured again.
            audio.clear();
            track.processBlock (audio, lanes);
            return std::max (peak (audio, 0, 0, blockSize), peak (audio, 1, 0, blockSize));
        }

        KSAudioTrackManager track;
        TrackRecorder recorder;
    };

    class HostingTest : public testing::Test
    {
    protected:
        // A fatal failure in SetUp makes GoogleTest skip the test body. A bundle that wasn't built
        // is thus reported once, with its path, instead of as a series of odd hosting failures.
        void SetUp() override
        {
            description = fixtureDescription();
            ASSERT_EQ (description.name, "Ostrel Test Sine") << "the fixture instrument at " << OSTREL_TEST_VST3_BUNDLE;
        }

        juce::PluginDescription description;
    };
}

TEST_F (HostingTest, aChosenPluginIsHostedAndSounds)
{
    HostingRig rig;
    rig.track.setInternalInstrument (Instrument::basicSine);
    rig.recorder.take();

    // On the message thread the plug-in is hosted by the time this returns, so the checks follow
    // without running the dispatch loop.
    rig.track.setInstrumentPlugin (description);

    EXPECT_THAT (rig.recorder.take(), ElementsAre ("aboutToChange", "changed(Ostrel Test Sine)"));
    ASSERT_NE (rig.track.getHostedPlugin(), nullptr);
    EXPECT_TRUE (rig.track.isHostedPluginReady());
    EXPECT_EQ (rig.track.getCurrentInstrumentDisplayName(), "Ostrel Test Sine");
    // The built-in choice is kept for when the plug-in goes.
    EXPECT_EQ (rig.track.getInternalInstrument(), Instrument::basicSine);
    EXPECT_GT (rig.soundOfANote(), 0.0f);

    // Choosing a built-in instrument removes the plug-in, announcing it first.
    rig.track.setInternalInstrument (Instrument::basicSquare);
    EXPECT_THAT (rig.recorder.take(), ElementsAre ("aboutToChange", "changed(Basic Square)"));
    EXPECT_EQ (rig.track.getHostedPlugin(), nullptr);
}

TEST_F (HostingTest, thePluginsStateBlobRoundTripsThroughTheTracksState)
{
    HostingRig source;
    source.track.setInstrumentPlugin (description);
    ASSERT_NE (source.track.getHostedPlugin(), nullptr);

    // The level must differ from the 0.5 that the fixture starts with, or the check on the target
    // would pass even if the blob were never applied.
    levelOf (*source.track.getHostedPlugin()).setValue (0.25f);
    const auto blob = stateOf (*source.track.getHostedPlugin());

    StateBytes bytes ([&source] (tarn::Writer<>& w) { source.track.saveState (w); });

    // "state" is a raw byte block holding exactly the plug-in's blob.
    const auto instrument = bytes.reader().getObject (instrumentId);
    // The blob is stored as raw bytes and not as text or an array. readStoredState raises an error
    // for a "state" of another type, so saving and loading have to agree on this.
    EXPECT_EQ (instrument.getItemDescriptor (stateId).header.type, tarn::SerializationV2Detail::ElementType::byteBlock);
    EXPECT_EQ (instrument.getByteBlock (stateId), blob);

    HostingRig target;
    EXPECT_TRUE (target.track.loadState (bytes.reader()).empty());
    ASSERT_NE (target.track.getHostedPlugin(), nullptr);
    EXPECT_FLOAT_EQ (levelOf (*target.track.getHostedPlugin()).getValue(), 0.25f);
    // The order shows how a load proceeds: gain, then the stored built-in instrument, then the
    // plug-in on top. That way the built-in one is already in place if the plug-in can't be
    // created. There is no "aboutToChange" here, although setInstrumentPlugin sends one on an
    // empty track too.
    EXPECT_THAT (target.recorder.take(), ElementsAre ("gain(0.75)", "changed(Basic Saw)", "changed(Ostrel Test Sine)"));
}

TEST_F (HostingTest, anInstalledPluginMissingFromTheSystemFallsBackToTheStoredInstrument)
{
    HostingRig source;
    source.track.setInternalInstrument (Instrument::basicTriangle);
    source.track.setInstrumentPlugin (description);
    StateBytes stored ([&source] (tarn::Writer<>& w) { source.track.saveState (w); });

    // The same state, with the plug-in's file gone.
    auto missing = description;
    // Everything but the path still describes the installed fixture, so a lookup by name alone
    // would wrongly find it.
    missing.fileOrIdentifier = "/no/such/folder/Ostrel Test Sine.vst3";
    HostingRig other;
    other.track.setInstrumentPlugin (missing);
    EXPECT_THAT (other.recorder.take(), ElementsAre ("aboutToChange",
        "failed(Instrument: Ostrel Test Sine [VST3] (/no/such/folder/Ostrel Test Sine.vst3) (Reason: Plugin not found on this system))"));

    // Written by hand, because a track can't host the missing plug-in and so would never save such
    // a state. The five bytes merely stand where a blob belongs; with no instance created, nothing
    // gets to read them.
    StateBytes bytes ([&] (tarn::Writer<>& w)
    {
        w.addProperty (tarn::idOf ("internalInstrument"), "basic_triangle");
        auto instrument = w.addObject (instrumentId);
        instrument.addProperty (tarn::idOf ("desc"), missing.createXml()->toString());
        instrument.addByteBlock (stateId, juce::MemoryBlock ("state", 5));
    });

    HostingRig target;
    // The target starts with a working plug-in, so the load has to remove it as well as fail to
    // create the new one. Otherwise the old plug-in would go on playing in a project that never
    // used it.
    target.track.setInstrumentPlugin (description);
    const auto messages = target.track.loadState (bytes.reader());

    EXPECT_THAT (messages, ElementsAre ("Instrument: Ostrel Test Sine [VST3] (/no/such/folder/Ostrel Test Sine.vst3) (Reason: Plugin not found on this system)"));
    EXPECT_EQ (target.track.getHostedPlugin(), nullptr);
    EXPECT_EQ (target.track.getInternalInstrument(), Instrument::basicTriangle);
    EXPECT_GT (target.soundOfANote(), 0.0f);

    // An instrument object without a state restores the plug-in without one.
    levelOf (*source.track.getHostedPlugin()).setValue (0.9f);
    // The source's level is moved to 0.9 and no blob is stored. The target's new instance must
    // then show the fixture's own 0.5, taking nothing from another live instance.
    StateBytes noState ([&] (tarn::Writer<>& w)
    {
        auto instrument = w.addObject (instrumentId);
        instrument.addProperty (tarn::idOf ("desc"), description.createXml()->toString());
    });
    EXPECT_TRUE (target.track.loadState (noState.reader()).empty());
    ASSERT_NE (target.track.getHostedPlugin(), nullptr);
    EXPECT_FLOAT_EQ (levelOf (*target.track.getHostedPlugin()).getValue(), 0.5f);
}

TEST_F (HostingTest, hostedInstrumentsSeeTheProcessorsTransport)
{
    // The processor is prepared before the plug-in is chosen, so the play head has to be passed on
    // to an instance that arrives later.
    KSProcessor processor (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
    processor.prepareToPlay (48000.0, blockSize);
    auto& track = processor.getManager().getAudioTrackManager();
    track.setInstrumentPlugin (description);
    ASSERT_NE (track.getHostedPlugin(), nullptr);

    processor.getPlayhead().setTempo (97.0, false);
    auto* playHead = track.getHostedPlugin()->getPlayHead();
    ASSERT_NE (playHead, nullptr);
    // If the position carried no tempo, the fallback of 0 would fail the comparison with 97.
    EXPECT_EQ (playHead->getPosition()->getBpm().orFallback (0.0), 97.0);
}

TEST_F (HostingTest, processorStatesRestoreTheHostedInstrumentOrQueueTheMissingOnes)
{
    KSProcessor source (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
    source.getManager().getAudioTrackManager().setInstrumentPlugin (description);
    // A level other than the starting 0.5, so that finding 0.3 in the target proves the blob went
    // through the processor's chunk.
    levelOf (*source.getManager().getAudioTrackManager().getHostedPlugin()).setValue (0.3f);

    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);

    KSProcessor target (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
    target.setStateInformation (chunk.getData(), (int) chunk.getSize());
    auto* hosted = target.getManager().getAudioTrackManager().getHostedPlugin();
    ASSERT_NE (hosted, nullptr);
    // Compares the identity that JUCE derives from the description, then the level, then the
    // complete blobs, so a right plug-in with wrong contents is noticed too. A successful restore
    // must also leave the popup queue empty.
    EXPECT_EQ (hosted->getPluginDescription().createIdentifierString(), description.createIdentifierString());
    EXPECT_FLOAT_EQ (levelOf (*hosted).getValue(), 0.3f);
    EXPECT_EQ (stateOf (*hosted), stateOf (*source.getManager().getAudioTrackManager().getHostedPlugin()));
    EXPECT_TRUE (target.getManager().getPopupController().messages.empty());

    // A failed choice is reported through the popup queue (kind 10).
    auto missing = description;
    missing.fileOrIdentifier = "/gone/Ostrel Test Sine.vst3";
    target.getManager().getAudioTrackManager().setInstrumentPlugin (missing);
    const auto& messages = target.getManager().getPopupController().messages;
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages.front().type, KSPopupType::pluginsLoadFailed);
    EXPECT_EQ (messages.front().text, "Instrument: Ostrel Test Sine [VST3] (/gone/Ostrel Test Sine.vst3) (Reason: Plugin not found on this system)");
    // The popup has to come with something to call when the user answers. The test checks that the
    // callback is set and does not run it.
    EXPECT_TRUE ((bool) messages.front().resultCallback);
}

TEST_F (HostingTest, aStateRestoredOnAnotherThreadHostsThePluginOnTheMessageThread)
{
    KSProcessor source (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
    source.getManager().getAudioTrackManager().setInstrumentPlugin (description);
    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);

    KSProcessor target (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
    // The source keeps the default of 8 blocks. Starting the target at 4 makes the later check for
    // 8 mean that the model really was loaded, and on the host's thread.
    target.getManager().setNumGategridBlocks (4);

    // Notes for each notification whether it came on the message thread, next to the name it
    // carried, so that both the order and the thread can be checked afterwards.
    struct ThreadRecorder : KSAudioTrackManager::Listener
    {
        void instrumentChanged (const juce::String& name) override
        {
            onMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread());
            names.push_back (name.toStdString());
        }

        std::vector<bool> onMessageThread;
        std::vector<std::string> names;
    } recorder;

    auto& track = target.getManager().getAudioTrackManager();
    track.addListener (&recorder);

    // The message thread waits in join() and delivers nothing, so setStateInformation must hand
    // over the instrument and return. Waiting for the plug-in to be created would leave both
    // threads stuck.
    std::thread hostThread ([&] { target.setStateInformation (chunk.getData(), (int) chunk.getSize()); });
    hostThread.join();

    // The model is loaded; the instrument waits for the message thread.
    EXPECT_EQ (target.getManager().getNumGategridBlocks(), 8);
    EXPECT_EQ (track.getHostedPlugin(), nullptr);
    EXPECT_TRUE (recorder.names.empty());

    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    ASSERT_NE (track.getHostedPlugin(), nullptr);
    // The same order as in a load on the message thread: first the stored built-in instrument,
    // then the plug-in.
    EXPECT_THAT (recorder.names, ElementsAre ("Basic Saw", "Ostrel Test Sine"));
    EXPECT_THAT (recorder.onMessageThread, ElementsAre (true, true));
    // The recorder is declared after the processor and is destroyed before it, so it has to leave
    // the listener list first.
    track.removeListener (&recorder);
}

TEST_F (HostingTest, aDamagedPluginStateLeavesTheWholeModelAsItWas)
{
    KSProcessor source (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
    source.getManager().setNumGategridBlocks (16);
    source.getManager().getAudioTrackManager().setInstrumentPlugin (description);
    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);

    // The plug-in's "state" (id 0x783132f6, a raw byte block) becomes an element of type 24
    // (a dictionary): reading it as a byte block fails after the lanes and settings read well.
    ASSERT_TRUE (changeElementType (chunk, stateId, 48, 24));

    KSProcessor target (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
    // The target differs from the source in gain (0.2 against 0.75), grid blocks (8 against 16)
    // and hosted plug-in. Had any of these been applied before the error, the comparison of the
    // two saved states would show it.
    target.getManager().getAudioTrackManager().setMasterGain (0.2f);
    juce::MemoryBlock before;
    target.getStateInformation (before);

    // The read error must not leave this call as an exception. It ends as one popup of kind
    // newerVersionState, not as a failed plug-in load.
    target.setStateInformation (chunk.getData(), (int) chunk.getSize());

    juce::MemoryBlock after;
    target.getStateInformation (after);
    EXPECT_EQ (after, before);
    EXPECT_EQ (target.getManager().getNumGategridBlocks(), 8);
    EXPECT_EQ (target.getManager().getAudioTrackManager().getHostedPlugin(), nullptr);
    ASSERT_EQ (target.getManager().getPopupController().messages.size(), 1u);
    EXPECT_EQ (target.getManager().getPopupController().messages.front().type, KSPopupType::newerVersionState);
}

TEST_F (HostingTest, thePluginManagerOutlivesEveryProcessorThatUsesIt)
{
    // A weak pointer lets the test watch the shared manager without owning it; a shared one would
    // keep the manager alive and spoil the last check.
    std::weak_ptr<KSPluginManager> shared;

    {
        // Held by pointer so that it can be destroyed before the second processor, although it was
        // created earlier.
        auto first = std::make_unique<KSProcessor> (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
        KSProcessor second (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
        auto* manager = &second.getManager().getAudioTrackManager().getPluginManager();
        EXPECT_EQ (manager, &first->getManager().getAudioTrackManager().getPluginManager());
        shared = KSPluginManager::getInstance();

        // The first instance goes; the second still hosts through the same manager.
        first.reset();
        EXPECT_FALSE (shared.expired());
        EXPECT_EQ (&second.getManager().getAudioTrackManager().getPluginManager(), manager);
        EXPECT_GT (manager->formatManager.getNumFormats(), 0);

        // Hosting a plug-in now proves that the manager still works, which its unchanged address
        // alone would not.
        second.getManager().getAudioTrackManager().setInstrumentPlugin (description);
        EXPECT_NE (second.getManager().getAudioTrackManager().getHostedPlugin(), nullptr);
    }

    // The last user has gone: the manager with it.
    EXPECT_TRUE (shared.expired());
}

TEST_F (HostingTest, savingOnAnotherThreadWhileTheInstrumentChangesIsSafe)
{
    // The host saves on its own thread while the user switches instruments; the saver
    // reads the instance on the message thread, between two changes.
    HostingRig rig;
    // Two flags are needed: "done" asks the saver to stop, and "finished" says that it has left
    // its loop. The main thread has to keep dispatching between the two.
    std::atomic<bool> done { false };
    std::atomic<bool> finished { false };
    std::atomic<int> saves { 0 };
    std::atomic<int> withPlugin { 0 };

    std::thread saver ([&]
    {
        while (! done.load())
        {
            // saveState needs the message thread to read the instance, so each round waits until
            // one of the dispatch loops below lets it through.
            StateBytes bytes ([&rig] (tarn::Writer<>& w) { rig.track.saveState (w); });
            ++saves;
            withPlugin += bytes.reader().hasObject (instrumentId) ? 1 : 0;
        }

        finished = true;
    });

    // Each round leaves the plug-in in place for 20 ms and the built-in instrument for 5 ms, which
    // gives saves a chance to fall into either phase as well as around the changes.
    for (int i = 0; i < 6; ++i)
    {
        rig.track.setInstrumentPlugin (description);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        rig.track.setInternalInstrument (Instrument::basicSaw);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    done = true;

    // Joining right after setting "done" could hang: the saver may be inside saveState, waiting
    // for the message thread that join() would block. So messages are delivered until the saver
    // reports that it is out.
    while (! finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    saver.join();
    EXPECT_GT (saves.load(), 0);
    // The instrument object is written when a plug-in is hosted, so this shows that at least one
    // save met an instance. Without it the test could pass having saved nothing but the built-in
    // instrument.
    EXPECT_GT (withPlugin.load(), 0);
}

TEST_F (HostingTest, aNewlyHostedInstrumentsFirstBlocksAllocateNothing)
{
    // JUCE's VST3 hosting sizes its channel and event lists when they are first used: the
    // track has that done before the audio thread reaches a new instance, and again after
    // every prepare.
    HostingRig rig;
    rig.track.setInstrumentPlugin (description);
    StateBytes withBlob ([&rig] (tarn::Writer<>& w) { rig.track.saveState (w); });

    // The ways in which the audio thread can come to meet a new or newly prepared instance. They
    // run in this order on one rig, each starting from what the last one left. The final one
    // prepares for 256 samples at another rate, while the blocks rendered below stay at 64.
    const std::pair<const char*, std::function<void()>> changes[] = {
        { "a load",               [&] { rig.track.setInternalInstrument (Instrument::basicSine); rig.track.setInstrumentPlugin (description); } },
        { "a replacement",        [&] { rig.track.setInstrumentPlugin (description); } },
        { "a state with a blob",  [&] { EXPECT_TRUE (rig.track.loadState (withBlob.reader()).empty()); } },
        { "another prepare",      [&] { rig.track.prepareToPlay (44100.0, 4 * blockSize); } },
    };

    KSAudioTrackManager::LaneBuffers lanes;

    for (auto& lane : lanes)
        lane.ensureSize (4096);

    juce::AudioBuffer<float> audio (2, blockSize);

    for (const auto& [what, change] : changes)
    {
        change();
        // With a plug-in that isn't ready, the blocks below would say nothing about its first use,
        // so the test stops here.
        ASSERT_TRUE (rig.track.isHostedPluginReady()) << what;

        AllocationCounter counter;
        float loudest = 0.0f;

        for (int block = 0; block < 4; ++block)
        {
            // The counter runs around processBlock alone. Filling the lanes and measuring the peak
            // are the test's own work and must not count against the track.
            counter.pause();

            // Every lane starts eight notes in its first block and ends them in the next.
            for (std::size_t l = 0; l < lanes.size(); ++l)
            {
                lanes[l].clear();

                for (int i = 0; i < 8; ++i)
                {
                    // Gives each lane eight notes of its own, as they share channel 1: lane 0 has
                    // 40 to 47, lane 2 has 56 to 63. Blocks 0 and 2 start them and blocks 1 and 3
                    // end them, at samples 0 to 7.
                    const auto note = 40 + (int) l * 8 + i;
                    lanes[l].addEvent (block % 2 == 0 ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 90)
                                                      : juce::MidiMessage::noteOff (1, note), i);
                }
            }

            audio.clear();
            counter.resume();
            rig.track.processBlock (audio, lanes);
            counter.pause();
            loudest = std::max (loudest, peak (audio, 0, 0, blockSize));
        }

        // The count covers all four blocks, so note-ons and note-offs are both included, the very
        // first use among them. The loudness check rules out a count of zero that came from blocks
        // in which nothing was rendered.
        EXPECT_EQ (counter.count(), 0) << what;
        EXPECT_GT (loudest, 0.0f) << what;
    }
}

TEST_F (HostingTest, aProcessorStateNamingAnUninstalledPluginQueuesThePopupAndKeepsTheSynthesiserPlaying)
{
    // The state is saved with a copy of the fixture that is then uninstalled.
    const juce::File bundle (OSTREL_TEST_VST3_BUNDLE);
    // createTempFile just picks an unused name and creates nothing, so the folder is made below
    // before the bundle is copied into it. A VST3 bundle is itself a directory, hence the
    // directory copy.
    const auto folder = juce::File::createTempFile ("instrument-gone");
    const auto copy = folder.getChildFile (bundle.getFileName());
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (bundle.copyDirectoryTo (copy));

    // Pointing the description at the copy makes the saved state name a path that can be deleted
    // later, while the real fixture stays installed for the other tests.
    auto copied = description;
    copied.fileOrIdentifier = copy.getFullPathName();

    juce::MemoryBlock chunk;
    {
        // The source lives in its own scope, so its instance of the copy is released before the
        // folder is deleted. On systems that lock loaded libraries, the deletion would fail
        // otherwise.
        KSProcessor source (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
        auto& track = source.getManager().getAudioTrackManager();
        track.setInternalInstrument (Instrument::basicTriangle);
        track.setInstrumentPlugin (copied);
        ASSERT_NE (track.getHostedPlugin(), nullptr);
        source.getStateInformation (chunk);
    }

    ASSERT_TRUE (folder.deleteRecursively());

    KSProcessor target (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
    target.prepareToPlay (48000.0, blockSize);
    target.setStateInformation (chunk.getData(), (int) chunk.getSize());

    auto& track = target.getManager().getAudioTrackManager();
    EXPECT_EQ (track.getHostedPlugin(), nullptr);
    // The triangle was stored next to the plug-in and differs from a new track's saw. Finding it
    // here means that the stored choice was restored, not that the target just kept its default.
    EXPECT_EQ (track.getInternalInstrument(), Instrument::basicTriangle);
    EXPECT_EQ (track.getCurrentInstrumentDisplayName(), "Basic Triangle");

    const auto& messages = target.getManager().getPopupController().messages;
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages.front().type, KSPopupType::pluginsLoadFailed);
    EXPECT_EQ (messages.front().text, "Instrument: Ostrel Test Sine [VST3] (" + copy.getFullPathName() + ") (Reason: Plugin not found on this system)");

    // A lane's note sounds on the built-in synthesiser.
    KSAudioTrackManager::LaneBuffers lanes;
    lanes[0].addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    juce::AudioBuffer<float> audio (2, blockSize);
    audio.clear();
    // The processor was prepared before the state arrived and isn't prepared again, so the
    // fallback has to play with the setup it already has.
    track.processBlock (audio, lanes);
    EXPECT_GT (peak (audio, 0, 0, blockSize), 0.0f);
}

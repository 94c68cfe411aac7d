/*
 * Exercises one KSAudioTrackManager with its built-in instruments: choice and names, gain, block
 * rendering, saved state, error texts and calls from a second thread. Rendering tests put notes
 * into the lanes of a TrackRig, render a block and look at the returned samples, while its
 * recorder turns listener calls into strings that take() hands over and forgets. State tests write
 * properties through StateBytes and read them back with loadState or readStoredState. The tests
 * run on the message thread, where a setter has taken effect when it returns; from another thread
 * the dispatch loop has to run first.
 */
#include "AudioTestSupport.h"

#include "audio/KSAudioTrackManager.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <thread>

using namespace audiotest;
using Instrument = KSAudioTrackManager::InternalInstrument;
using testing::ElementsAre;

namespace
{
    constexpr int blockSize = 64;

    /** A prepared track with a recorder, and lane buffers to fill. */
    struct TrackRig
    {
        // The recorder joins after the prepare, so it sees just what a test does to the track.
        TrackRig()
        {
            track.prepareToPlay (48000.0, blockSize);
            track.addListener (&recorder);
        }

        // Members are destroyed in reverse order of declaration, so the recorder dies while the
        // track still exists. Unregistering it here keeps the track from being left with a pointer
        // to a dead listener.
        ~TrackRig()  { track.removeListener (&recorder); }

        /** Renders one block of n samples on channels output channels, prefilled with fill. */
        juce::AudioBuffer<float> process (int n, int channels = 2, float fill = 0.0f)
        {
            juce::AudioBuffer<float> audio (channels, n);

            // A new juce::AudioBuffer has undefined contents, so each channel is filled before
            // rendering. A non-zero fill also lets a test tell adding to the buffer from
            // overwriting it.
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::fill (audio.getWritePointer (c), fill, n);

            // Nothing here empties the lanes afterwards. A test that renders twice and doesn't
            // want its events offered again has to clear them in between.
            track.processBlock (audio, lanes);
            return audio;
        }

        // The position isn't checked against the block length, which lets a test place events
        // outside it. The cast to uint8 picks the MidiMessage overload that takes a velocity from
        // 0 to 127 instead of the one taking a float from 0 to 1.
        void noteOn (int lane, int position, int note = 60, int channel = 1)
        {
            lanes[(std::size_t) lane].addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 127), position);
        }

        KSAudioTrackManager track;
        KSAudioTrackManager::LaneBuffers lanes;
        TrackRecorder recorder;
    };

    // Gives the text form in which a description sits in the "desc" property of a stored
    // instrument, so the state tests can write one for a plug-in that was never hosted.
    juce::String descriptionXml (const juce::String& name, const juce::String& format, const juce::String& file)
    {
        juce::PluginDescription description;
        description.name = name;
        description.pluginFormatName = format;
        description.fileOrIdentifier = file;
        return description.createXml()->toString();
    }

    // The tests write and look up stored values under these ids directly, without going through
    // saveState. Renaming a key in the track's state therefore makes them fail, which guards
    // states that were saved earlier.
    constexpr auto masterGainId = tarn::idOf ("masterGain");
    constexpr auto internalInstrumentId = tarn::idOf ("internalInstrument");
    constexpr auto instrumentId = tarn::idOf ("instrument");
    constexpr auto descId = tarn::idOf ("desc");
    constexpr auto stateId = tarn::idOf ("state");
}

TEST (KSAudioTrackManager, startsWithBasicSawAtDefaultGain)
{
    KSAudioTrackManager track;
    EXPECT_EQ (track.getInternalInstrument(), Instrument::basicSaw);
    EXPECT_FLOAT_EQ (track.getMasterGain(), 0.75f);
    EXPECT_EQ (track.getCurrentInstrumentDisplayName(), "Basic Saw");
    EXPECT_EQ (track.getPreviewSynth().getNumVoices(), 16);
    EXPECT_EQ (track.getPreviewSynth().parameters.waveform.load(), preview::BasicPreviewSynthEngine::saw);
    EXPECT_EQ (track.getHostedPlugin(), nullptr);
}

TEST (KSAudioTrackManager, namesAndIdsOfTheBuiltInInstruments)
{
    struct Row { Instrument instrument; const char* display; const char* name; const char* id; };

    // The first value is the one instrument whose two texts differ: the display text invites a
    // choice, the name says "None". The value 9 has no enumerator in this table and checks the
    // fallback, a generic text and an empty id.
    for (const auto& row : { Row { Instrument::none, "Load Sound", "None", "none" },
                             Row { Instrument::basicSine, "Basic Sine", "Basic Sine", "basic_sine" },
                             Row { Instrument::basicSquare, "Basic Square", "Basic Square", "basic_square" },
                             Row { Instrument::basicSaw, "Basic Saw", "Basic Saw", "basic_saw" },
                             Row { Instrument::basicTriangle, "Basic Triangle", "Basic Triangle", "basic_triangle" },
                             Row { static_cast<Instrument> (9), "Internal Instrument", "Internal Instrument", "" } })
    {
        EXPECT_EQ (KSAudioTrackManager::getInternalInstrumentDisplayName (row.instrument), row.display);
        EXPECT_EQ (KSAudioTrackManager::getInternalInstrumentName (row.instrument), row.name);
        EXPECT_EQ (KSAudioTrackManager::internalInstrumentToId (row.instrument), row.id);
    }

    // Reading accepts more than writing produces: "synth" also means the saw, although the saw is
    // written as "basic_saw". An id nobody knows gives none instead of an error.
    EXPECT_EQ (KSAudioTrackManager::internalInstrumentFromId ("synth"), Instrument::basicSaw);
    EXPECT_EQ (KSAudioTrackManager::internalInstrumentFromId ("basic_triangle"), Instrument::basicTriangle);
    EXPECT_EQ (KSAudioTrackManager::internalInstrumentFromId ("organ"), Instrument::none);
}

TEST (KSAudioTrackManager, choosingABuiltInInstrumentWritesTheParameterBlockAndNotifies)
{
    TrackRig rig;
    auto& p = rig.track.getPreviewSynth().parameters;
    // Both values start away from what the choice writes, so the checks below can't pass on
    // leftovers: the level has to go from 3 to -12 dB and the channel from 5 to 0.
    p.levelDb = 3.0f;
    p.midiChannel = 5;

    rig.track.setInternalInstrument (Instrument::basicSquare);

    EXPECT_EQ (p.waveform.load(), preview::BasicPreviewSynthEngine::square);
    EXPECT_FLOAT_EQ (p.levelDb.load(), -12.0f);
    EXPECT_FLOAT_EQ (p.attackSeconds.load(), 0.005f);
    EXPECT_FLOAT_EQ (p.releaseSeconds.load(), 0.08f);
    EXPECT_EQ (p.midiChannel.load(), 0);
    // No plug-in was hosted, so nothing was about to change.
    EXPECT_THAT (rig.recorder.take(), ElementsAre ("changed(Basic Square)"));

    // The listener is given the instrument's name, "None", while the track's display text becomes
    // "Load Sound". Code showing the notified name and code asking the track thus get different
    // words for the same state.
    rig.track.setInternalInstrument (Instrument::none);
    EXPECT_THAT (rig.recorder.take(), ElementsAre ("changed(None)"));
    EXPECT_EQ (rig.track.getCurrentInstrumentDisplayName(), "Load Sound");
}

TEST (KSAudioTrackManager, masterGainIsClampedAndTheStoredValueNotified)
{
    TrackRig rig;

    // The accepted range is 0 to 2. So 2.5 is stored as 2 and -1 as 0, while 1.25 passes
    // unchanged, and the listener hears the stored number, not the given one.
    for (const auto& [given, stored] : { std::pair { 2.5f, 2.0f }, { -1.0f, 0.0f }, { 1.25f, 1.25f } })
    {
        rig.track.setMasterGain (given);
        EXPECT_EQ (rig.track.getMasterGain(), stored);
        EXPECT_THAT (rig.recorder.take(), ElementsAre ("gain(" + juce::String (stored).toStdString() + ")"));
    }
}

TEST (KSAudioTrackManager, noneWithoutPluginLeavesTheOutputAlone)
{
    TrackRig rig;
    rig.track.setInternalInstrument (Instrument::none);
    rig.noteOn (0, 0);

    // The comparison is exact on purpose. Had the default gain of 0.75 been applied to the
    // incoming audio, 0.25 would come back as 0.1875, and a cleared buffer would give 0.
    const auto out = rig.process (blockSize, 2, 0.25f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (out.getSample (c, i), 0.25f);
}

TEST (KSAudioTrackManager, theSynthesiserIsAddedTimesTheGainAndTheSameOnBothChannels)
{
    TrackRig rig;
    rig.track.setInternalInstrument (Instrument::basicSquare);
    rig.track.setMasterGain (2.0f);
    rig.noteOn (3, 0);

    const auto out = rig.process (blockSize, 2, 0.5f);

    // A guard for the comparisons that follow: with a silent synthesiser both channels would hold
    // 0.5 and match each other, and the test would prove nothing.
    EXPECT_GT (peak (out, 0, 0, blockSize), 0.5f);

    for (int i = 0; i < blockSize; ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));

    // The same note rendered at gain 1 into silence: the added signal halves.
    TrackRig unity;
    unity.track.setInternalInstrument (Instrument::basicSquare);
    unity.track.setMasterGain (1.0f);
    unity.noteOn (3, 0);
    const auto reference = unity.process (blockSize, 1);

    // With s as the note at gain 1, the first rig gives 0.5 + 2s and the second gives s, so taking
    // off the 0.5 must leave 2s. The fill itself is therefore not scaled by the gain. The
    // tolerance covers the low bits a float loses when 0.5 is added to a small sample.
    for (int i = 0; i < blockSize; ++i)
        ASSERT_NEAR (out.getSample (0, i) - 0.5f, 2.0f * reference.getSample (0, i), 1.0e-6f);
}

TEST (KSAudioTrackManager, onlyEventsInsideTheBlockReachTheInstrument)
{
    // Valid positions run from 0 to 63. The cases sit on both edges: -1, 64 and 71 must be
    // dropped, while 63 still sounds, with a single sample left to show it. Each case gets a new
    // rig, so no note from an earlier one can be heard.
    for (const auto& [position, sounds] : { std::pair { -1, false }, { blockSize, false }, { blockSize + 7, false }, { blockSize - 1, true } })
    {
        TrackRig rig;
        rig.noteOn (0, position);
        const auto out = rig.process (blockSize);
        EXPECT_EQ (peak (out, 0, 0, blockSize) > 0.0f, sounds) << position;
    }
}

TEST (KSAudioTrackManager, aBlockWhileTheLockIsHeldAddsNothingAndLosesItsEvents)
{
    TrackRig rig;
    rig.noteOn (0, 0);

    {
        // juce::SpinLock is not re-entrant, and the test holds it on the thread that renders. A
        // processBlock that waited for the lock would spin here forever, so it has to try the lock
        // and give up the block when it is taken.
        const juce::SpinLock::ScopedLockType held (rig.track.getAudioLock());
        EXPECT_EQ (peak (rig.process (blockSize), 0, 0, blockSize), 0.0f);
    }

    // The note-on of the skipped block never reached the synthesiser.
    for (auto& lane : rig.lanes)
        lane.clear();

    // The lock is free again and the lanes are empty, so a note that had been kept back for later
    // would sound in this block.
    EXPECT_EQ (peak (rig.process (blockSize), 0, 0, blockSize), 0.0f);
}

TEST (KSAudioTrackManager, aOneChannelOutputGetsTheFirstScratchChannel)
{
    TrackRig rig;
    rig.noteOn (0, 0);
    // A mono buffer has no second channel to write to, and the note must still be heard in the one
    // that exists.
    const auto out = rig.process (blockSize, 1);
    EXPECT_GT (peak (out, 0, 0, blockSize), 0.0f);
}

TEST (KSAudioTrackManager, aBlockLongerThanPreparedRendersItsWholeLength)
{
    TrackRig rig;
    rig.track.setInternalInstrument (Instrument::basicSquare);
    rig.noteOn (0, 0);
    // The track was prepared for 64 samples and gets 256. The check looks at samples 192 to 255,
    // which would still hold the zero fill if rendering stopped at the prepared length. The note
    // has no note-off, so it is still held there.
    const auto out = rig.process (blockSize * 4);
    EXPECT_GT (peak (out, 0, blockSize * 3, blockSize * 4), 0.0f);
}

TEST (KSAudioTrackManager, lanesKeepTheirChannelsAndAllSoundOnTheSynthesiser)
{
    TrackRig rig;
    rig.track.setInternalInstrument (Instrument::basicSquare);

    // Lane 0 plays note 48 on channel 1, and so on up to lane 5 with note 53 on channel 6.
    // Choosing the instrument has set midiChannel to 0, and with that setting notes on all these
    // channels must sound.
    for (int lane = 0; lane < 6; ++lane)
        rig.noteOn (lane, 0, 48 + lane, lane + 1);

    rig.process (blockSize);

    int sounding = 0;

    // Six notes fit well within the 16 voices, so none is stolen and the number of active voices
    // equals the number of notes that arrived.
    for (int v = 0; v < rig.track.getPreviewSynth().getNumVoices(); ++v)
        sounding += rig.track.getPreviewSynth().getVoice (v)->isVoiceActive() ? 1 : 0;

    EXPECT_EQ (sounding, 6);
}

TEST (KSAudioTrackManager, missingPluginMessages)
{
    juce::PluginDescription empty;
    // The parts are prefix, name, format in square brackets, then optional details in round ones.
    // A missing name or format gets a placeholder, whereas missing details and an empty reason are
    // left out with their brackets.
    EXPECT_EQ (KSAudioTrackManager::formatMissingPluginMessage ("Instrument", empty, {}), "Instrument: Unknown plugin [Unknown format]");

    juce::PluginDescription described;
    described.name = "Pad";
    described.pluginFormatName = "VST3";
    described.descriptiveName = "A pad";
    EXPECT_EQ (KSAudioTrackManager::formatMissingPluginMessage ("Instrument", described, {}), "Instrument: Pad [VST3] (A pad)");

    // The file path takes the place of the descriptive name as soon as there is one: "(A pad)" no
    // longer appears in the text below.
    described.fileOrIdentifier = "/plugins/Pad.vst3";
    EXPECT_EQ (KSAudioTrackManager::formatMissingPluginMessage ("Instrument", described, KSAudioTrackManager::pluginNotFoundText),
               "Instrument: Pad [VST3] (/plugins/Pad.vst3) (Reason: Plugin not found on this system)");
}

TEST (KSAudioTrackManager, aPluginThatIsNotInstalledIsNotFoundAndChangesNothing)
{
    TrackRig rig;
    rig.track.setInternalInstrument (Instrument::basicSine);
    // Drops the "changed(Basic Sine)" of the line above, so the check for an empty recorder at the
    // end covers the failed restores alone.
    rig.recorder.take();

    for (const auto& format : { juce::String ("VST3"), juce::String ("NoSuchFormat") })
    {
        juce::PluginDescription description;
        description.name = "Gone";
        description.pluginFormatName = format;
        description.fileOrIdentifier = "/no/such/Gone.vst3";

        juce::String error;
        // The null state means that no saved blob goes with the description. A missing file of a
        // known format and a format nobody handles both give false and the same text. No listener
        // is called, so reporting is left to the caller.
        EXPECT_FALSE (rig.track.restorePluginFromState (description, nullptr, error));
        EXPECT_EQ (error, "Plugin not found on this system");
        EXPECT_EQ (rig.track.getInternalInstrument(), Instrument::basicSine);
    }

    EXPECT_TRUE (rig.recorder.take().empty());
}

TEST (KSAudioTrackManager, aFailedPluginChoiceIsReportedAndTheBuiltInInstrumentStays)
{
    TrackRig rig;
    juce::PluginDescription description;
    description.name = "Gone";
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = "/no/such/Gone.vst3";

    rig.track.setInstrumentPlugin (description);

    // The announcement goes out before the load is tried, so "aboutToChange" can be followed by
    // "failed" instead of "changed". A listener that lets go of something on the first call must
    // be ready for either.
    EXPECT_THAT (rig.recorder.take(),
                 ElementsAre ("aboutToChange", "failed(Instrument: Gone [VST3] (/no/such/Gone.vst3) (Reason: Plugin not found on this system))"));
    EXPECT_EQ (rig.track.getHostedPlugin(), nullptr);
    EXPECT_EQ (rig.track.getCurrentInstrumentDisplayName(), "Basic Saw");
}

TEST (KSAudioTrackManager, stateRoundTripsGainAndInstrument)
{
    KSAudioTrackManager source;
    source.setMasterGain (1.5f);
    source.setInternalInstrument (Instrument::basicTriangle);

    StateBytes bytes ([&source] (tarn::Writer<>& w) { source.saveState (w); });
    // The gain is stored as a four-byte float, and readers insist on that size. The instrument
    // object is left out when no plug-in is hosted, so its presence tells a reader that there was
    // one.
    EXPECT_EQ (bytes.reader().getItemDescriptor (masterGainId).getPayloadSize(), 4u);
    EXPECT_FALSE (bytes.reader().hasObject (instrumentId));

    KSAudioTrackManager target;
    // loadState returns the messages to show the user, and an empty list means that nothing went
    // wrong. Both stored values differ from a new track's 0.75 and saw, so the checks below can't
    // pass on defaults.
    EXPECT_TRUE (target.loadState (bytes.reader()).empty());
    EXPECT_FLOAT_EQ (target.getMasterGain(), 1.5f);
    EXPECT_EQ (target.getInternalInstrument(), Instrument::basicTriangle);
}

TEST (KSAudioTrackManager, loadingFillsMissingAndUnknownValues)
{
    struct Case
    {
        std::function<void (tarn::Writer<>&)> fill;
        float gain;
        Instrument instrument;
    };

    // The two properties fall back differently. A missing gain becomes the default 0.75, not the
    // 0.3 the track had, while a missing instrument leaves the current sine in place. A gain
    // stored as text counts as missing, and 7 is clamped to 2 just as in setMasterGain.
    const std::vector<Case> cases {
        { [] (tarn::Writer<>&) {}, 0.75f, Instrument::basicSine },                                   // current instrument kept
        { [] (tarn::Writer<>& w) { w.addProperty (internalInstrumentId, "synth"); }, 0.75f, Instrument::basicSaw },
        { [] (tarn::Writer<>& w) { w.addProperty (internalInstrumentId, "organ"); }, 0.75f, Instrument::none },
        { [] (tarn::Writer<>& w) { w.addProperty (masterGainId, juce::String ("loud")); }, 0.75f, Instrument::basicSine },
        { [] (tarn::Writer<>& w) { w.addProperty (masterGainId, 7.0f); }, 2.0f, Instrument::basicSine },
    };

    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        KSAudioTrackManager track;
        // These two values differ from the defaults, which is what separates "reset to default"
        // from "kept as it was" in the results.
        track.setMasterGain (0.3f);
        track.setInternalInstrument (Instrument::basicSine);

        StateBytes bytes (cases[i].fill);
        EXPECT_TRUE (track.loadState (bytes.reader()).empty()) << i;
        EXPECT_FLOAT_EQ (track.getMasterGain(), cases[i].gain) << i;
        EXPECT_EQ (track.getInternalInstrument(), cases[i].instrument) << i;
    }
}

TEST (KSAudioTrackManager, storedInstrumentObjects)
{
    struct Case
    {
        std::function<void (tarn::Writer<>&)> fillInstrument;
        std::vector<juce::String> messages;
    };

    // An empty object and an empty description both mean "no plug-in" and stay silent. Text that
    // isn't XML and XML that isn't a plug-in description give one shared message, as there is no
    // name to report. A readable description of an absent plug-in names it and adds the reason.
    const std::vector<Case> cases {
        { [] (tarn::Writer<>&) {}, {} },
        { [] (tarn::Writer<>& i) { i.addProperty (descId, juce::String()); }, {} },
        { [] (tarn::Writer<>& i) { i.addProperty (descId, "<NOT_A_PLUGIN/>"); }, { "Instrument: Invalid plugin data [Unknown format]" } },
        { [] (tarn::Writer<>& i) { i.addProperty (descId, "not xml at all"); }, { "Instrument: Invalid plugin data [Unknown format]" } },
        { [] (tarn::Writer<>& i) { i.addProperty (descId, descriptionXml ("Gone", "VST3", "/no/Gone.vst3")); },
          { "Instrument: Gone [VST3] (/no/Gone.vst3) (Reason: Plugin not found on this system)" } },
    };

    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        StateBytes bytes ([&] (tarn::Writer<>& w)
        {
            auto instrument = w.addObject (instrumentId);
            cases[i].fillInstrument (instrument);
        });

        KSAudioTrackManager track;
        EXPECT_EQ (track.loadState (bytes.reader()), cases[i].messages) << i;
        EXPECT_EQ (track.getHostedPlugin(), nullptr);
    }
}

TEST (KSAudioTrackManager, damagedStoredObjectsRaiseBeforeAnythingChanges)
{
    // The literal 1.0 is a double and takes eight bytes where the float gain takes four. Such a
    // number raises an error, unlike the gain stored as text in the earlier test, which falls back
    // to the default.
    const std::vector<std::pair<std::function<void (tarn::Writer<>&)>, std::string>> cases {
        // A floating-point gain of another size.
        { [] (tarn::Writer<>& w) { w.addProperty (masterGainId, 1.0); }, "wrong property size" },
        // A plug-in state that is not a raw byte block.
        { [] (tarn::Writer<>& w)
          {
              auto instrument = w.addObject (instrumentId);
              instrument.addProperty (descId, descriptionXml ("Pad", "VST3", "/no/Pad.vst3"));
              instrument.addProperty (stateId, juce::String ("state"));
          },
          "element type error" },
    };

    for (const auto& [fill, text] : cases)
    {
        KSAudioTrackManager track;
        track.setMasterGain (0.4f);
        StateBytes bytes (fill);

        try
        {
            // This is the reading half of a load: it has to raise on damaged data without touching
            // the track, which the gain of 0.4 checked below shows. The failure on the next line
            // is reached just when nothing was thrown.
            track.readStoredState (bytes.reader());
            ADD_FAILURE() << "no error for " << text;
        }
        catch (const std::exception& e)
        {
            EXPECT_EQ (std::string (e.what()), text);
        }

        EXPECT_FLOAT_EQ (track.getMasterGain(), 0.4f);
    }
}

TEST (KSAudioTrackManager, callsFromAnotherThreadAreHandedToTheMessageThread)
{
    TrackRig rig;
    // The message thread runs this test and sits in join() meanwhile, so it delivers nothing. The
    // setters must therefore post their work and return; if they waited for it to be done, both
    // threads would hang.
    std::thread other ([&rig]
    {
        rig.track.setMasterGain (1.1f);
        rig.track.setInternalInstrument (Instrument::basicSine);
    });
    other.join();

    // Nothing happened on the other thread.
    EXPECT_TRUE (rig.recorder.events.empty());
    EXPECT_FLOAT_EQ (rig.track.getMasterGain(), 0.75f);

    // Gives the posted calls up to 200 ms to be delivered. They have to arrive in the order they
    // were made, the gain before the instrument.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    EXPECT_THAT (rig.recorder.take(), ElementsAre ("gain(1.1)", "changed(Basic Sine)"));
    EXPECT_EQ (rig.track.getInternalInstrument(), Instrument::basicSine);
}

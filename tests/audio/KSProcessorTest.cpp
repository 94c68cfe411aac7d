#include "ProcessorTestSupport.h"

#include "audio/KSHostedPluginPlayhead.h"
#include "model/sequencer/KSMidiCommandList.h"
#include "support/KSFixtureInstrument.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <functional>
#include <set>

using namespace audiotest;
using Deliverable = KSProcessor::Deliverable;

namespace
{
    constexpr int n = ProcessorRig::blockSize;

    int countNoteOffsAt (const juce::MidiBuffer& buffer, int position)
    {
        int count = 0;

        for (const auto& [at, message] : eventsOf (buffer))
            count += (at == position && message.isNoteOff()) ? 1 : 0;

        return count;
    }
}

//==============================================================================
TEST (KSProcessor, fixedHostAnswers)
{
    KSProcessor processor (Deliverable::plugin, createEmptyMidiDevices());

    EXPECT_EQ (processor.getName(), "Ostrel 4");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_TRUE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (3), "Default");
    // The core links no user interface, so nothing registered an editor here (the plug-ins
    // and the ui tests link the layer that does; tests/ui/editor/ checks it there).
    EXPECT_FALSE (processor.hasEditor());
    EXPECT_EQ (processor.createEditor(), nullptr);

    EXPECT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());

    // The host automation parameters are registered with the processor.
    EXPECT_EQ (processor.getParameters().size(), (int) KSManager::numAutomationParameters);
}

TEST (KSProcessor, busLayouts)
{
    KSProcessor processor (Deliverable::plugin, createEmptyMidiDevices());
    using Set = juce::AudioChannelSet;

    const auto layout = [] (std::initializer_list<Set> outputs, std::initializer_list<Set> inputs = {})
    {
        juce::AudioProcessor::BusesLayout l;
        l.outputBuses.addArray (outputs);
        l.inputBuses.addArray (inputs);
        return l;
    };

    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout ({ Set::mono() })));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout ({ Set::stereo() })));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout ({ Set::create5point1() })));
    EXPECT_TRUE (processor.isBusesLayoutSupported (layout ({ Set::stereo(), Set::disabled() })));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout ({ Set::stereo(), Set::quadraphonic() })));
    EXPECT_TRUE (processor.isBusesLayoutSupported (layout ({})));
    // Input buses are not examined.
    EXPECT_TRUE (processor.isBusesLayoutSupported (layout ({ Set::stereo() }, { Set::create7point1() })));
}

TEST (KSProcessor, deliverablesStartTheirTransportAndNameDifferently)
{
    EXPECT_TRUE (KSProcessor (Deliverable::plugin, createEmptyMidiDevices()).getPlayhead().syncToHost.load());
    EXPECT_TRUE (KSProcessor (Deliverable::audioUnit, createEmptyMidiDevices()).getPlayhead().syncToHost.load());
    EXPECT_FALSE (KSProcessor (Deliverable::standalone, createEmptyMidiDevices()).getPlayhead().syncToHost.load());

    EXPECT_EQ (KSProcessor (Deliverable::plugin, createEmptyMidiDevices()).getProductName(), "Ostrel 4");
    EXPECT_EQ (KSProcessor (Deliverable::audioUnit, createEmptyMidiDevices()).getProductName(), "Ostrel 4 Midi Fx");

    // The test executable runs no wrapper and no application: a plug-in.
    EXPECT_EQ (KSProcessor::detectDeliverable(), Deliverable::plugin);

    KSProcessor fresh (Deliverable::plugin, createEmptyMidiDevices());
    EXPECT_EQ (fresh.getPlayhead().sampleRate.load(), 44100.0);
    EXPECT_EQ (fresh.getPlayhead().tempo.load(), 120.0);
    EXPECT_EQ (fresh.getPlayhead().position.load(), 0);
    EXPECT_EQ (fresh.getPlayhead().previewRiff.load(), KSPlayhead::previewNone);
}

//==============================================================================
TEST (KSProcessor, positionAdvanceByTransportState)
{
    struct Case
    {
        const char* name;
        bool synced;
        bool playing;
        bool withMidi;
        std::uint8_t preview;
        std::int64_t advance;
    };

    const Case cases[] {
        { "synced, stopped, no MIDI", true, false, false, KSPlayhead::previewNone, n },
        { "unsynced, stopped, no MIDI", false, false, false, KSPlayhead::previewNone, 0 },
        { "unsynced, playing, no MIDI", false, true, false, KSPlayhead::previewNone, n },
        { "unsynced, stopped, with MIDI", false, false, true, KSPlayhead::previewNone, n },
        { "synced, stopped, with MIDI", true, false, true, KSPlayhead::previewNone, n },
        { "unsynced, stopped, previewing, no MIDI", false, false, false, 2, 0 },
    };

    for (const auto& c : cases)
    {
        ProcessorRig rig;
        rig.host.position.reset(); // a host that gives no transport
        rig.playhead().setSyncToHost (c.synced, false);
        rig.playhead().setPlaying (c.playing, false);
        rig.playhead().position = 1000;
        rig.playhead().previewRiff = c.preview;

        rig.block (c.withMidi ? single (juce::MidiMessage::controllerEvent (1, 7, 100), 10) : juce::MidiBuffer());
        EXPECT_EQ (rig.playhead().position.load(), 1000 + c.advance) << c.name;
    }
}

TEST (KSProcessor, syncedBlocksTakeTheHostTransport)
{
    ProcessorRig rig;
    rig.host.set (true, 48000, 90.0);
    rig.block();

    EXPECT_TRUE (rig.playhead().playing.load());
    EXPECT_EQ (rig.playhead().tempo.load(), 90.0);
    // The host's time, then the block.
    EXPECT_EQ (rig.playhead().position.load(), 48000 + n);

    // A host without a position leaves the transport as it was (and the block advances it).
    rig.host.position.reset();
    rig.block();
    EXPECT_TRUE (rig.playhead().playing.load());
    EXPECT_EQ (rig.playhead().position.load(), 48000 + 2 * n);
}

TEST (KSProcessor, musicalPositionRuleByDeliverable)
{
    // 120 bpm at 48 kHz: 24000 samples per quarter note. Quarter 2.5 is sample 60000.
    for (const auto& [deliverable, withSamples, expected] : { std::tuple { Deliverable::plugin, true, std::int64_t { 12345 } },
                                                              std::tuple { Deliverable::plugin, false, std::int64_t { 60000 } },
                                                              std::tuple { Deliverable::audioUnit, true, std::int64_t { 60000 } } })
    {
        ProcessorRig rig (deliverable);
        rig.host.set (false, 0);
        rig.block(); // the tempo and the note lengths at 48 kHz

        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying (false);
        info.setBpm (120.0);
        info.setPpqPosition (2.5);

        if (withSamples)
            info.setTimeInSamples (12345);

        rig.host.position = info;
        rig.playhead().setSyncToHost (true, false);
        rig.playhead().recomputeNoteLengths();
        rig.block();
        EXPECT_EQ (rig.playhead().position.load(), expected + n);
    }

    // A musical position that is not finite gives way to the time in samples.
    ProcessorRig rig (Deliverable::audioUnit);
    juce::AudioPlayHead::PositionInfo info;
    info.setPpqPosition (std::numeric_limits<double>::quiet_NaN());
    info.setTimeInSamples (777);
    rig.host.position = info;
    rig.block();
    EXPECT_EQ (rig.playhead().position.load(), 777 + n);
}

TEST (KSProcessor, keyboardModeAndPreviewIgnoreTheHostPosition)
{
    {
        ProcessorRig rig;
        rig.playhead().previewRiff = 0;
        rig.playhead().position = 500;
        rig.host.set (true, 99999, 140.0);
        rig.block();

        // The play state and position are not taken; the tempo is.
        EXPECT_FALSE (rig.playhead().playing.load());
        EXPECT_EQ (rig.playhead().tempo.load(), 140.0);
        EXPECT_EQ (rig.playhead().position.load(), 500 + n);
    }

    {
        ProcessorRig rig;
        // "Trigger Mode" (the performance manager's sequencer mode) to keyboard.
        juce::AudioProcessorParameter* trigger = nullptr;

        for (auto* parameter : rig.processor.getParameters())
            if (parameter->getName (64) == "Trigger Mode")
                trigger = parameter;

        ASSERT_NE (trigger, nullptr);
        trigger->setValueNotifyingHost (1.0f);
        ASSERT_EQ (rig.processor.getSequencerMode(), KSPlayhead::sequencerModeKeyboard);

        rig.playhead().position = 500;
        rig.host.set (true, 99999, 100.0);
        rig.block();

        EXPECT_TRUE (rig.playhead().playing.load());
        EXPECT_EQ (rig.playhead().tempo.load(), 100.0);
        EXPECT_EQ (rig.playhead().position.load(), 500 + n);
    }
}

TEST (KSProcessor, hostJumpsOfThreeSamplesOrStartsResynchroniseTheLanes)
{
    // Lane 0 holds one long note, so a resynchronisation shows as a note-off at sample 0.
    struct Case
    {
        const char* name;
        bool playingBefore;
        bool playingNow;
        juce::int64 jump;
        bool resync;
    };

    const Case cases[] {
        { "playing on", true, true, 0, false },
        { "jump of 2", true, true, 2, false },
        { "jump of 3", true, true, 3, true },
        { "jump back 3", true, true, -3, true },
    };

    for (const auto& c : cases)
    {
        ProcessorRig rig;
        rig.addNote (0, 0, 31, 60);
        rig.host.set (c.playingBefore, 0);

        // Start and let the note sound for a few blocks.
        for (int i = 0; i < 4; ++i)
            rig.playBlock();

        const auto at = rig.host.position->getTimeInSamples().orFallback (0);
        rig.host.set (c.playingNow, at + c.jump);
        const auto out = rig.block();
        EXPECT_EQ (countNoteOffsAt (out, 0), c.resync ? 1 : 0) << c.name;
    }

    // Starting playback always resynchronises (the first block plays the note from its start).
    ProcessorRig rig;
    rig.addNote (0, 0, 31, 60);
    rig.host.set (false, 0);
    rig.block();
    rig.host.set (true, 0);
    const auto started = eventsOf (rig.block());
    const auto noteOn = std::find_if (started.begin(), started.end(), [] (const auto& e) { return e.second.isNoteOn(); });
    ASSERT_NE (noteOn, started.end());
    EXPECT_EQ (noteOn->first, 0);
    EXPECT_EQ (noteOn->second.getNoteNumber(), 60);
}

//==============================================================================
TEST (KSProcessor, incomingNotesMoveIntoTheSelectedLanesScale)
{
    ProcessorRig rig;
    rig.lane (0).setKey (0);
    rig.lane (0).setScaleType (3, false); // Major
    rig.model().setSelectedRiff (0);

    const auto out = eventsOf (rig.block ([]
    {
        // Notes 36-83 are the performance keyboard's by default, so these lie above it.
        juce::MidiBuffer in;
        in.addEvent (juce::MidiMessage::noteOn (1, 97, (juce::uint8) 100), 5);
        in.addEvent (juce::MidiMessage::noteOn (2, 96, (juce::uint8) 100), 6);
        in.addEvent (juce::MidiMessage::controllerEvent (1, 61, 10), 7);
        return in;
    }()));

    ASSERT_EQ (out.size(), 3u);
    EXPECT_EQ (out[0].first, 5);
    EXPECT_EQ (out[0].second.getNoteNumber(), 98);
    EXPECT_EQ (out[1].second.getNoteNumber(), 96);
    EXPECT_TRUE (out[2].second.isController());
    EXPECT_EQ (out[2].second.getControllerNumber(), 61);
}

TEST (KSProcessor, aNoteOffGoesOutWithItsNoteOnsMovedNumber)
{
    ProcessorRig rig;
    rig.lane (0).setKey (0);
    rig.lane (0).setScaleType (3, false); // Major: 97 -> 98 (above the performance keyboard's notes)
    rig.lane (1).setKey (0);
    rig.lane (1).setScaleType (1, false); // Chromatic: 97 stays
    rig.model().setSelectedRiff (0);

    auto out = eventsOf (rig.block (single (juce::MidiMessage::noteOn (1, 97, (juce::uint8) 100), 0)));
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].second.getNoteNumber(), 98);

    // The selected lane (and so the scale) changes while the note is held.
    rig.model().setSelectedRiff (1);

    out = eventsOf (rig.block (single (juce::MidiMessage::noteOff (1, 97), 3)));
    ASSERT_EQ (out.size(), 1u);
    EXPECT_TRUE (out[0].second.isNoteOff());
    EXPECT_EQ (out[0].second.getNoteNumber(), 98);

    // A note-on with velocity 0 ends a note the same way; a new note uses the new scale.
    rig.model().setSelectedRiff (0);
    rig.block (single (juce::MidiMessage::noteOn (1, 97, (juce::uint8) 100), 0));
    rig.model().setSelectedRiff (1);
    out = eventsOf (rig.block (single (juce::MidiMessage::noteOn (1, 97, (juce::uint8) 0), 0)));
    EXPECT_EQ (out[0].second.getNoteNumber(), 98);
    out = eventsOf (rig.block (single (juce::MidiMessage::noteOn (1, 97, (juce::uint8) 90), 0)));
    EXPECT_EQ (out[0].second.getNoteNumber(), 97);
}

TEST (KSProcessor, eventPositionsOutsideTheBlockAreClampedIntoIt)
{
    ProcessorRig rig;
    rig.playhead().setSyncToHost (false, false);
    rig.host.position.reset();
    rig.playhead().position = 0;

    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::controllerEvent (1, 1, 1), -20);
    in.addEvent (juce::MidiMessage::controllerEvent (1, 2, 2), 30);
    in.addEvent (juce::MidiMessage::controllerEvent (1, 3, 3), n + 50);
    const auto out = eventsOf (rig.block (in));

    ASSERT_EQ (out.size(), 3u);
    EXPECT_EQ (out[0].first, 0);
    EXPECT_EQ (out[1].first, 30);
    EXPECT_EQ (out[2].first, n - 1);
    // The block was rendered exactly once through.
    EXPECT_EQ (rig.playhead().position.load(), n);
}

TEST (KSProcessor, aBlockOfNoSamplesHandlesNoEvent)
{
    ProcessorRig rig;
    const auto out = rig.block (single (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0), 0);
    EXPECT_TRUE (out.isEmpty());
}

//==============================================================================
TEST (KSProcessor, gridBoundaryCount)
{
    struct Case { bool riff; std::uint8_t subdivision; std::uint8_t half; std::uint8_t quarter; int expected; };

    for (const auto& c : { Case { false, 1, 3, 3, 0 }, Case { true, 1, 3, 3, 1 }, Case { false, 4, 1, 2, 2 },
                           Case { true, 4, 1, 2, 3 }, Case { false, 2, 1, 3, 1 }, Case { true, 2, 2, 0, 3 } })
        EXPECT_EQ (KSProcessor::countGridBoundaries (c.riff, c.subdivision, c.half, c.quarter), c.expected)
            << c.riff << " " << (int) c.subdivision;
}

TEST (KSProcessor, lanesCrossingTheirRiffEndsTogetherCallTheRiffHandlerOnce)
{
    ProcessorRig rig;
    // Riff infinity counts boundaries in its loop; gategrid infinity counts grid boundaries.
    rig.model().setRiffInfinityState (KSInfinityMode::infinity, 16, true);
    rig.model().setGategridInfinityState (KSInfinityMode::infinity, 16, true);
    rig.model().setGategridInfinitySubdivision (4);

    // 32 sixteenths at 120 bpm and 48 kHz: the riff ends at sample 192000; every lane plays.
    rig.host.set (true, 192000 - 32);
    rig.block();

    EXPECT_EQ (rig.model().getRiffInfinityLoop(), 1);
    // The riff boundary, and the quarter point at its start (the riff's first step).
    EXPECT_GE (rig.model().getGategridInfinityLoop(), 1);
}

TEST (KSProcessor, pluginOutputRiffChoosesTheLanesThatReachTheHost)
{
    for (const auto& [riff, expectedPitches] : { std::pair { std::uint8_t { 6 }, std::vector<int> { 60, 61, 62, 63, 64, 65 } },
                                                 std::pair { std::uint8_t { 2 }, std::vector<int> { 62 } } })
    {
        ProcessorRig rig;

        for (int lane = 0; lane < 6; ++lane)
            rig.addNote (lane, 0, 2, 60 + lane);

        rig.processor.getManager().getMidiManager().setPluginMidiOutputRiff (riff);
        rig.host.set (true, 0);

        juce::MidiBuffer in;
        in.addEvent (juce::MidiMessage::controllerEvent (1, 20, 5), 1);
        const auto out = eventsOf (rig.block (in));

        std::vector<int> pitches;
        int controllers = 0;

        for (const auto& [at, message] : out)
        {
            if (message.isNoteOn())
                pitches.push_back (message.getNoteNumber());

            controllers += message.isController() && message.getControllerNumber() == 20 ? 1 : 0;
        }

        std::sort (pitches.begin(), pitches.end());
        EXPECT_EQ (pitches, expectedPitches) << (int) riff;
        // Unconsumed input always reaches the host.
        EXPECT_EQ (controllers, 1);
    }
}

namespace
{
    /** A note of a lane in engine steps (100 a step). */
    void addEngineNote (ProcessorRig& rig, int laneIndex, int start, int length, int pitch)
    {
        auto& l = rig.lane (laneIndex);
        const KSRecursiveLock::ScopedLockType sl (l.getLock());
        KSNote note;
        note.step = (std::uint16_t) start;
        note.length = (std::uint16_t) length;
        note.pitch = (std::uint8_t) pitch;
        l.getNotes().push_back (note);
    }

    /** The host's MIDI over the first `samples` samples, played in blocks of `blockSize` from
        position 0, with absolute sample positions. `beforeBlock` may change the model.
    */
    std::vector<std::pair<std::int64_t, juce::MidiMessage>> playFromStart (ProcessorRig& rig, int blockSize, std::int64_t samples,
                                                                           const std::function<void (std::int64_t)>& beforeBlock = {})
    {
        rig.processor.prepareToPlay (ProcessorRig::sampleRate, blockSize);
        std::vector<std::pair<std::int64_t, juce::MidiMessage>> out;

        for (std::int64_t position = 0; position < samples; position += blockSize)
        {
            if (beforeBlock)
                beforeBlock (position);

            rig.host.set (true, position);

            for (const auto& [at, message] : eventsOf (rig.block ({}, blockSize)))
                out.emplace_back (position + at, message);
        }

        return out;
    }

    /** The positions of the note-offs of one note on one channel. */
    std::vector<std::int64_t> noteOffsOf (const std::vector<std::pair<std::int64_t, juce::MidiMessage>>& events, int channel, int note)
    {
        std::vector<std::int64_t> positions;

        for (const auto& [at, message] : events)
            if (message.isNoteOff() && message.getChannel() == channel && message.getNoteNumber() == note)
                positions.push_back (at);

        return positions;
    }

    /** Note-offs that end no note sounding at the host (counted over every note-on before). */
    int unmatchedNoteOffs (const std::vector<std::pair<std::int64_t, juce::MidiMessage>>& events)
    {
        std::array<std::array<int, 128>, 16> sounding {};
        int unmatched = 0;

        for (const auto& [at, message] : events)
        {
            auto& count = sounding[(std::size_t) message.getChannel() - 1][(std::size_t) message.getNoteNumber() & 127];

            if (message.isNoteOn())
                ++count;
            else if (message.isNoteOff())
                count > 0 ? --count : ++unmatched;
        }

        return unmatched;
    }

    constexpr int stepSamples = 6000;   // a 1/16 step at 120 bpm and 48 kHz
}

TEST (KSProcessor, aLaneEndsOnlyTheNotesItStartedSoItCutsNoOtherLaneOnItsChannel)
{
    // Two lanes on channel 1. Lane 0 holds 60 over eight steps; lane 1 has short 60s (half a
    // step, ending inside their steps) in a gategrid block that is off, so they never sound:
    // their ends must send nothing, or they would cut lane 0's note on the shared channel.
    for (const auto blockSize : { 1, 2, 3, 7, 64, 100, 512, 1000, 4096 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));

        const auto play = [blockSize] (bool withSilentLane)
        {
            ProcessorRig rig;
            rig.model().getMidiManager().setOutputConnectionChannel (1, 1);
            rig.addNote (0, 0, 8, 60);

            if (withSilentLane)
            {
                for (int step = 0; step < 4; ++step)
                    addEngineNote (rig, 1, step * 100, 50, 60);

                const KSRecursiveLock::ScopedLockType sl (rig.lane (1).getLock());
                rig.lane (1).getGategridBlockActiveFlags()[0] = false;
            }

            return playFromStart (rig, blockSize, 9 * stepSamples);
        };

        const auto alone = play (false);
        const auto shared = play (true);
        ASSERT_EQ (noteOffsOf (alone, 1, 60).size(), 1u);
        EXPECT_EQ (noteOffsOf (shared, 1, 60), noteOffsOf (alone, 1, 60)) << "only lane 0's own note-off";
        EXPECT_EQ (unmatchedNoteOffs (shared), 0);
    }
}

TEST (KSProcessor, aLaneRoutedAwayFromTheHostAndBackDoesNotEndItsNoteThereAgain)
{
    // Lane 0 holds 60 on channel 1 over six steps; the host output is switched to lane 1
    // alone (lane 0's note is ended there for it), lane 1 starts its own 60 on the same
    // channel, and the output goes back to all lanes before lane 0's note ends. Lane 0's own
    // note-off would now cut lane 1's note at the host.
    ProcessorRig rig;
    auto& midi = rig.model().getMidiManager();
    midi.setOutputConnectionChannel (1, 1);
    rig.addNote (0, 0, 6, 60);
    rig.addNote (1, 2, 6, 60);

    constexpr std::int64_t away = 94 * 64, back = 282 * 64;   // block starts in steps 1 and 3
    const auto events = playFromStart (rig, 64, 9 * stepSamples, [&midi] (std::int64_t position)
    {
        if (position == away)
            midi.setPluginMidiOutputRiff (1);
        else if (position == back)
            midi.setPluginMidiOutputRiff (6);
    });

    const auto offs = noteOffsOf (events, 1, 60);
    ASSERT_EQ (offs.size(), 2u) << "the one ended for lane 0, then lane 1's own";
    EXPECT_EQ (offs[0], away);
    EXPECT_EQ (offs[1], 8 * stepSamples);
    EXPECT_EQ (unmatchedNoteOffs (events), 0);
}

TEST (KSProcessor, theInstrumentTrackSoundsExceptInTheAudioUnit)
{
    for (const auto deliverable : { Deliverable::plugin, Deliverable::audioUnit })
    {
        ProcessorRig rig (deliverable);
        rig.addNote (0, 0, 4, 60);
        rig.host.set (true, 0);
        rig.block();
        rig.block();

        const auto sounded = peak (rig.audio, 0, 0, n) > 0.0f || peak (rig.audio, 1, 0, n) > 0.0f;
        EXPECT_EQ (sounded, deliverable != Deliverable::audioUnit);
    }
}

//==============================================================================
TEST (KSProcessor, hostedPluginPlayheadReportsThisTransport)
{
    KSProcessor processor (Deliverable::plugin, createEmptyMidiDevices());
    auto& playhead = processor.getPlayhead();
    playhead.sampleRate = 48000.0;
    playhead.setTempo (120.0, false);
    playhead.recomputeNoteLengths();
    playhead.position = 36000;

    const KSHostedPluginPlayhead hosted (playhead);
    auto info = hosted.getPosition();
    ASSERT_TRUE (info.hasValue());
    EXPECT_EQ (info->getBpm().orFallback (0.0), 120.0);
    EXPECT_EQ (info->getTimeInSamples().orFallback (0), 36000);
    EXPECT_DOUBLE_EQ (info->getTimeInSeconds().orFallback (0.0), 0.75);
    EXPECT_DOUBLE_EQ (info->getPpqPosition().orFallback (0.0), 1.5);
    EXPECT_FALSE (info->getIsPlaying());
    EXPECT_FALSE (info->getTimeSignature().hasValue());
    EXPECT_FALSE (info->getPpqPositionOfLastBarStart().hasValue());
    EXPECT_FALSE (info->getLoopPoints().hasValue());

    playhead.setPlaying (true, false);
    EXPECT_TRUE (hosted.getPosition()->getIsPlaying());

    // A rate of 0 leaves out the seconds and quarter notes.
    playhead.sampleRate = 0.0;
    playhead.recomputeNoteLengths();
    info = hosted.getPosition();
    EXPECT_FALSE (info->getTimeInSeconds().hasValue());
    EXPECT_FALSE (info->getPpqPosition().hasValue());
}

//==============================================================================
TEST (KSProcessor, stateRoundTripsThroughTheHostChunk)
{
    KSProcessor source (Deliverable::plugin, createEmptyMidiDevices());
    source.getManager().setNumGategridBlocks (4);
    source.getManager().getAudioTrackManager().setMasterGain (1.5f);
    source.getManager().getAudioTrackManager().setInternalInstrument (KSAudioTrackManager::InternalInstrument::basicSquare);

    juce::MemoryBlock chunk ("junk that is replaced", 21);
    source.getStateInformation (chunk);
    ASSERT_GE (chunk.getSize(), 4u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (chunk.getData()), 4), "ksst");

    for (const auto deliverable : { Deliverable::plugin, Deliverable::audioUnit })
    {
        KSProcessor target (deliverable);
        target.setStateInformation (chunk.getData(), (int) chunk.getSize());
        auto& track = target.getManager().getAudioTrackManager();

        EXPECT_EQ (target.getManager().getNumGategridBlocks(), 4);
        EXPECT_TRUE (target.getManager().getPopupController().messages.empty());

        // The Audio Unit never restores the instrument track.
        const auto restored = deliverable != Deliverable::audioUnit;
        EXPECT_FLOAT_EQ (track.getMasterGain(), restored ? 1.5f : 0.75f);
        EXPECT_EQ (track.getInternalInstrument(), restored ? KSAudioTrackManager::InternalInstrument::basicSquare
                                                           : KSAudioTrackManager::InternalInstrument::basicSaw);
    }
}

TEST (KSProcessor, anUnchangedStateSavesTheSameBytesAndALoadedChunkIsSavedBackUnchanged)
{
    // A new processor's generated lanes hold volumes lane 0 does not share (each lane's own
    // silenced and restored steps): a load must keep them, however often it is repeated. A
    // hosted VST3 instrument must not change the bytes either (JUCE's hosting stamps its
    // description with the current time on every call).
    for (const bool hosted : { false, true })
    {
        SCOPED_TRACE (hosted ? "a hosted instrument" : "a built-in instrument");
        KSProcessor source (Deliverable::plugin, createEmptyMidiDevices());

        if (hosted)
        {
            source.getManager().getAudioTrackManager().setInstrumentPlugin (fixtureinstrument::fixtureDescription());
            ASSERT_NE (source.getManager().getAudioTrackManager().getHostedPlugin(), nullptr);
        }

        juce::MemoryBlock chunk;
        source.getStateInformation (chunk);
        juce::Thread::sleep (5);
        juce::MemoryBlock again;
        source.getStateInformation (again);
        EXPECT_TRUE (again == chunk) << "two saves of an unchanged processor";

        KSProcessor target (Deliverable::plugin, createEmptyMidiDevices());

        for (int load = 1; load <= 2; ++load)
        {
            target.setStateInformation (chunk.getData(), (int) chunk.getSize());
            // Whatever the model defers (its 20 ms lane work timer) has had its chance to land.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
            EXPECT_EQ (target.getManager().getAudioTrackManager().getHostedPlugin() != nullptr, hosted);

            juce::MemoryBlock saved;
            target.getStateInformation (saved);
            EXPECT_TRUE (saved == chunk) << "load " << load;
        }
    }
}

TEST (KSProcessor, version1XmlStatesLoadAndRandomBytesQueueOnePopup)
{
    const auto xmlFile = juce::File (OSTREL_TEST_DATA_DIR).getChildFile ("state-v1/state-v1.xml");
    auto xml = juce::parseXML (xmlFile);
    ASSERT_NE (xml, nullptr);
    xml->setTagName ("kestrovaostrel_STATE"); // any letter case

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);

    KSProcessor processor (Deliverable::plugin, createEmptyMidiDevices());
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_TRUE (processor.getManager().getPopupController().messages.empty());

    juce::Random random (20);
    juce::MemoryBlock noise (300);

    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);

    processor.setStateInformation (noise.getData(), (int) noise.getSize());
    const auto& messages = processor.getManager().getPopupController().messages;
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages.front().type, KSPopupType::newerVersionState);
    EXPECT_TRUE (messages.front().text.isEmpty());
}

TEST (KSProcessor, aStateWhoseInstrumentTrackIsDamagedChangesNothing)
{
    KSProcessor source (Deliverable::plugin, createEmptyMidiDevices());
    source.getManager().setNumGategridBlocks (16);
    source.getManager().getAudioTrackManager().setMasterGain (1.5f);

    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);

    // The track's masterGain element (id 0x36a29d4c, type 17) gets an unknown element type:
    // the lanes and settings before it read well, the track does not.
    ASSERT_TRUE (changeElementType (chunk, tarn::idOf ("masterGain"), 17, 99));

    KSProcessor target (Deliverable::plugin, createEmptyMidiDevices());
    target.getManager().setNumGategridBlocks (8);
    juce::MemoryBlock before;
    target.getStateInformation (before);

    target.setStateInformation (chunk.getData(), (int) chunk.getSize());

    juce::MemoryBlock after;
    target.getStateInformation (after);
    EXPECT_EQ (after, before);
    EXPECT_EQ (target.getManager().getNumGategridBlocks(), 8);
    EXPECT_FLOAT_EQ (target.getManager().getAudioTrackManager().getMasterGain(), 0.75f);
    ASSERT_EQ (target.getManager().getPopupController().messages.size(), 1u);
    EXPECT_EQ (target.getManager().getPopupController().messages.front().type, KSPopupType::newerVersionState);
}

TEST (KSProcessor, boundControllersAndPerformanceKeysAreConsumedAndPanicReachesTheHost)
{
    ProcessorRig rig;
    auto& midi = rig.model().getMidiManager();
    ASSERT_TRUE (midi.getMapping().setCCForCommandId (midiCommandIdOf ("shuffle"), 20));

    // A bound controller and a riffs key (36-47 by default) never reach the host; an unbound
    // controller does.
    juce::MidiBuffer in;
    in.addEvent (juce::MidiMessage::controllerEvent (1, 20, 64), 1);
    in.addEvent (juce::MidiMessage::noteOn (1, 37, (juce::uint8) 100), 2);
    in.addEvent (juce::MidiMessage::controllerEvent (1, 21, 5), 3);
    auto out = eventsOf (rig.block (in));
    ASSERT_EQ (out.size(), 1u);
    EXPECT_EQ (out[0].second.getControllerNumber(), 21);

    // Panic: all-sound-off (controller 123, value 0) on the 16 channels of the host output.
    midi.panicRequested = true;
    out = eventsOf (rig.block ({}));
    std::set<int> channels;

    for (const auto& [at, message] : out)
        if (message.isController() && message.getControllerNumber() == 123 && message.getControllerValue() == 0)
            channels.insert (message.getChannel());

    EXPECT_EQ (channels.size(), 16u);
    EXPECT_FALSE (midi.panicRequested.load());
}

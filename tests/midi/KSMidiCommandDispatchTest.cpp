/*
 * Drives the MIDI mapping of complete models with notes and controller values, and checks what
 * each command does to the lanes, the model, the performance manager and the track. A command name
 * is turned into an id and handed to the mapping, which either acts within the call or posts work
 * to the process-wide KSMessageThreadQueue. Tests of posted work check first that nothing has
 * changed, then drain the queue and check again. Where the audio thread matters, a short-lived
 * thread sends the commands while it holds the callback lock, and is joined before any result is
 * read.
 */
#include "MidiTestSupport.h"
#include "model/ModelTestSupport.h"

#include "audio/KSPerformanceManager.h"
#include "generation/neondrive/AllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The dispatch of bound commands and the commands that act on the central model, the
// performance manager, the instrument track and one fixed lane. The tests call the entry
// points on the message thread, where the callees notify at once; what the commands post
// runs when the queue is drained.

namespace
{
    constexpr KSMidiCommandId cmd (std::string_view identifier) { return findMidiCommandId (identifier); }

    // Adds short calls to the shared rig. press sends only the half it is asked for, so a test
    // that needs the release sends it with false.
    struct DispatchRig : public managertest::Rig
    {
        KSMidiMapping& mapping()                     { return model->getMidiManager().getMapping(); }
        KSPerformanceManager& performance()          { return model->getPerformanceManager(); }

        void press (std::string_view command, bool on = true)            { mapping().keyPressed (cmd (command), on); }
        void turn (std::string_view command, std::uint8_t value)         { mapping().controllerValueChanged (cmd (command), value); }

        // The whole saved state as bytes, so one comparison covers whatever the chunk stores.
        juce::MemoryBlock state()
        {
            juce::MemoryBlock chunk;
            model->saveStateChunk (chunk);
            return chunk;
        }

        // Fills the lanes with notes; tests that clear, reverse or randomise need them to see a
        // difference.
        void generateAll()
        {
            for (int i = 0; i < KSManager::numSequencers; ++i)
                lane (i).generatePattern (KSMode::all);
        }
    };

    /** The lane's notes as start and pitch pairs (-1 for an empty note). */
    std::vector<std::pair<int, int>> pitchesOf (const KSSequencer& lane)
    {
        std::vector<std::pair<int, int>> pitches;

        // An empty note gives -1 whatever pitch it still holds, so emptying a step that held pitch
        // 60 turns its pair from (step, 60) into (step, -1).
        for (const auto& note : lane.getNotes())
            pitches.emplace_back ((int) note.step, note.empty ? -1 : (int) note.pitch);

        return pitches;
    }

    // Keeps the lock notifications in order of arrival. Lanes are written counted from zero, so
    // riff 3 appears as "2 locked".
    class LockListener : public KSSequencer::Listener
    {
    public:
        void riffLockChanged (std::uint8_t lane, bool locked) override  { events.push_back (std::to_string (lane) + (locked ? " locked" : " unlocked")); }
        std::vector<std::string> events;
    };
}

//==============================================================================
TEST (KSMidiCommandDispatch, aReleaseDoesNothingAndEachPressTogglesTheLane)
{
    // Command names count riffs from 1 and lane() from 0, so riff-2 is lane (1). The release is
    // sent once while the lane is unmuted and once while it is muted, so neither direction can
    // hide a change.
    DispatchRig rig;
    auto& lane2 = rig.lane (1);

    rig.press ("riff-2-mute", false);
    EXPECT_FALSE (lane2.isMuted());

    rig.press ("riff-2-mute");
    EXPECT_TRUE (lane2.isMuted());
    rig.press ("riff-2-mute", false);
    EXPECT_TRUE (lane2.isMuted());
    rig.press ("riff-2-mute");
    EXPECT_FALSE (lane2.isMuted());
}

TEST (KSMidiCommandDispatch, switchControllersFollowOnAndTriggersActOnlyAtTop)
{
    DispatchRig rig;
    rig.generateAll();
    auto& lane3 = rig.lane (2);

    // 64 and 63 are the two sides of the on/off threshold.
    rig.turn ("riff-3-solo", 64);
    EXPECT_TRUE (lane3.isSoloed());
    rig.turn ("riff-3-solo", 63);
    EXPECT_FALSE (lane3.isSoloed());

    const auto before = pitchesOf (lane3);
    // With no notes the clear could not change anything, and the check at 127 would fail for the
    // wrong reason.
    ASSERT_FALSE (before.empty());
    // A trigger must ignore even 126, the value just below the top, so a knob swept upwards fires
    // it only on arrival at 127.
    rig.turn ("riff-3-clear", 126);
    EXPECT_EQ (pitchesOf (lane3), before);
    rig.turn ("riff-3-clear", 127);
    EXPECT_NE (pitchesOf (lane3), before);

    rig.turn ("riff-5-link", 64);
    EXPECT_TRUE (rig.lane (4).isLinked());
    rig.turn ("riff-5-link", 0);
    EXPECT_FALSE (rig.lane (4).isLinked());

    rig.turn ("riff-4-select", 126);
    EXPECT_NE (rig.model->getSelectedRiff(), 3);
    rig.turn ("riff-4-select", 127);
    EXPECT_EQ (rig.model->getSelectedRiff(), 3);
}

TEST (KSMidiCommandDispatch, controllerBandsChooseTheValues)
{
    // Each command's values are sent in this order to one model, so that every step
    // changes the value read.
    struct Case
    {
        const char* command;
        // Every result is read as a double so that one table can hold modes, counts and speeds.
        // The speeds are powers of two, which a double holds exactly, so EXPECT_EQ is enough.
        std::function<double (DispatchRig&)> read;
        std::vector<std::pair<std::uint8_t, double>> valuesAndResults;
    };

    // The values sit on the edges of the bands, and commands with three bands do not all split
    // alike: 42 is already in the middle band of dice-mode, but still in the lowest band of
    // gategrid-division, which changes at 43. Playback speed has four bands of 32 values, so 95
    // gives 1.0 and 96 gives 2.0.
    const Case cases[] {
        { "dice-mode", [] (DispatchRig& r) { return (double) r.model->getDiceMode(); },
          { { 42, 1 }, { 41, 0 }, { 83, 1 }, { 84, 0 } } },   // Smart is stored as Random
        { "playback-speed", [] (DispatchRig& r) { return r.model->getGlobalPlaybackSpeedMultiplier(); },
          { { 31, 0.25 }, { 32, 0.5 }, { 64, 1.0 }, { 96, 2.0 }, { 95, 1.0 } } },
        { "gategrid-division", [] (DispatchRig& r) { return (double) r.model->getNumGategridBlocks(); },
          { { 42, 4 }, { 43, 8 }, { 85, 16 }, { 84, 8 } } },
        { "gategrid-complexity", [] (DispatchRig& r) { return (double) r.model->getGategridComplexity(); },
          { { 42, 0 }, { 43, 1 }, { 85, 2 }, { 84, 1 } } },
        { "riff-1-octave", [] (DispatchRig& r) { return (double) r.lane (0).getOctaveState(); },
          { { 26, 1 }, { 25, 0 }, { 127, 4 }, { 102, 3 } } },
        { "octave-transpose", [] (DispatchRig& r) { return (double) r.model->getGlobalOctaveState(); },
          { { 51, 1 }, { 52, 2 }, { 77, 3 }, { 103, 4 }, { 25, 0 } } },
        { "trigger-mode", [] (DispatchRig& r) { return (double) r.performance().getSequencerMode(); },
          { { 64, 1 }, { 63, 0 }, { 127, 1 } } },
        { "all-sequencers-mode", [] (DispatchRig& r) { return (double) r.model->isAllMode(); },
          { { 63, 0 }, { 64, 1 } } },
    };

    for (const auto& c : cases)
    {
        // A new model for each command keeps the values of one from leaking into the next.
        DispatchRig rig;

        for (const auto& [value, expected] : c.valuesAndResults)
        {
            rig.turn (c.command, value);
            EXPECT_EQ (c.read (rig), expected) << c.command << " at " << (int) value;
        }
    }
}

TEST (KSMidiCommandDispatch, aLaneRemixRestoresTheDiceModeItFound)
{
    DispatchRig rig;
    rig.generateAll();
    rig.model->setDiceMode (KSDiceMode::random);
    // Empties the record, so the events read later come from the command alone and not from the
    // setup.
    rig.listener.take();

    rig.press ("riff-4-remix");

    EXPECT_EQ (rig.model->getDiceMode(), KSDiceMode::random);
    const auto events = rig.listener.take();
    // The lane remix works by switching the model to remix mode (1) and back to random (0). The
    // final mode alone would look the same if no switch had happened, so both notifications are
    // checked.
    EXPECT_NE (std::find (events.begin(), events.end(), "diceModeChanged(1)"), events.end());
    EXPECT_EQ (events.back(), "diceModeChanged(0)");
}

TEST (KSMidiCommandDispatch, gategridInfinityStepsTheModeAndKeepsCountAndActive)
{
    DispatchRig rig;
    // The setter takes mode, count and active flag together. The mode goes from infinity to grow
    // and back, and the last checks see that 5 and true came through both steps.
    rig.model->setGategridInfinityState (KSInfinityMode::infinity, 5, true);

    rig.press ("gategrid-infinity-left");
    EXPECT_EQ (rig.model->getGategridInfinityMode(), KSInfinityMode::grow);
    rig.turn ("gategrid-infinity-right", 126);
    EXPECT_EQ (rig.model->getGategridInfinityMode(), KSInfinityMode::grow);
    rig.turn ("gategrid-infinity-right", 127);
    EXPECT_EQ (rig.model->getGategridInfinityMode(), KSInfinityMode::infinity);
    EXPECT_EQ (rig.model->getGategridInfinitySteps(), 5);
    EXPECT_TRUE (rig.model->isGategridInfinityActive());
}

TEST (KSMidiCommandDispatch, globalVolumeStepsStopAtTheLimits)
{
    struct Case { std::uint8_t start; const char* command; std::uint8_t expected; };

    // The two limit cases guard against wrapping: in eight bits, 0 minus 1 would be 255, and 127
    // plus 1 would leave the MIDI range. The 60 cases show that a step is exactly one.
    for (const auto& c : { Case { 127, "overlay-volume-inc", 127 }, Case { 0, "overlay-volume-dec", 0 },
                           Case { 60, "overlay-volume-inc", 61 }, Case { 60, "overlay-volume-dec", 59 } })
    {
        DispatchRig rig;
        // Each step gets the same start value, since the command has to move the volume of the
        // whole lane length and not just one step.
        for (std::uint8_t step = 0; step < numLaneSteps; ++step)
            rig.model->setGlobalVolume (step, c.start, false, false);

        rig.listener.take();

        rig.press (c.command);

        for (std::size_t step = 0; step < numLaneSteps; ++step)
            ASSERT_EQ (rig.model->getGlobalVolume (step), c.expected) << c.command << " from " << (int) c.start << " at step " << step;
    }
}

TEST (KSMidiCommandDispatch, holdsToggleOnANoteAndFollowOnOnAController)
{
    DispatchRig rig;
    auto& p = rig.performance();

    // A note carries no on or off position, so each press flips the hold. A controller does carry
    // one, and its value sets the hold directly.
    rig.press ("riffs-hold");
    EXPECT_TRUE (p.isRiffsHold());
    rig.press ("riffs-hold");
    EXPECT_FALSE (p.isRiffsHold());
    rig.turn ("sequencer-hold", 64);
    EXPECT_TRUE (p.isSequencerHold());
    rig.turn ("sequencer-hold", 63);
    EXPECT_FALSE (p.isSequencerHold());
    rig.turn ("remixes-quantize", 127);
    EXPECT_TRUE (p.isQuantizeRemixes());
}

TEST (KSMidiCommandDispatch, theRiffLockIsWrittenThroughTheLaneAndNotifies)
{
    DispatchRig rig;
    LockListener listener;
    rig.lane (2).addListener (&listener);

    rig.press ("riff-3-lock");
    EXPECT_TRUE (rig.lane (2).isLocked());
    rig.turn ("riff-3-lock", 64);                   // already locked: nothing to tell
    rig.turn ("riff-3-lock", 63);
    EXPECT_FALSE (rig.lane (2).isLocked());
    rig.press ("riff-3-lock", false);
    EXPECT_FALSE (rig.lane (2).isLocked());

    // Comparing the full list also proves what was not sent: no second "locked" for 64 on a locked
    // lane, and nothing for the release.
    EXPECT_EQ (listener.events, (std::vector<std::string> { "2 locked", "2 unlocked" }));
    // The listener is declared after the rig and so is destroyed first; it has to be taken off
    // while the lane still exists.
    rig.lane (2).removeListener (&listener);
}

TEST (KSMidiCommandDispatch, commandsWithoutActionAndUnknownIdsChangeNothing)
{
    DispatchRig rig;
    rig.generateAll();
    const auto before = rig.state();
    rig.listener.take();

    // Starts with the id that stands for no command and one that belongs to none, so both take the
    // same path as the named commands.
    std::vector<KSMidiCommandId> ids { noMidiCommand, 0x12345678u };

    for (const char* name : { "trigger-hold", "mode-duration-enable", "mode-duration-adjust", "mode-duration-staccato-all",
                              "mode-duration-legato-all", "mode-duration-range-start", "mode-duration-range-end",
                              "riff-1-export", "riff-2-export", "riff-3-export", "riff-4-export", "riff-5-export",
                              "riff-6-export", "show-scale", "performance-mode", "remixes-move", "remixes-lock",
                              "remixes-erase", "edit-seq", "erase-seq", "export-seq", "gategrid-lock-mode" })
        ids.push_back (cmd (name));

    // Two ids above plus 22 names.
    ASSERT_EQ (ids.size(), 24u);

    for (const auto id : ids)
    {
        rig.mapping().keyPressed (id, true);
        rig.mapping().keyPressed (id, false);

        // The values cover the bottom, both sides of the switch threshold and the top, so an
        // action of either the switch or the trigger kind would show.
        for (const std::uint8_t value : { 0, 63, 64, 127 })
            rig.mapping().controllerValueChanged (id, value);
    }

    // Posted work has to run before the comparison, or a command that acts later would pass
    // unnoticed.
    modeltest::pumpPendingMessages();
    EXPECT_EQ (rig.state(), before);
    EXPECT_TRUE (rig.listener.take().empty());
}

TEST (KSMidiCommandDispatch, synthVolumeReachesTheTrackLaterOnTheMessageThread)
{
    DispatchRig rig;
    auto& track = rig.model->getAudioTrackManager();
    // 0.25 differs from both gains the test sends, so a gain set too early or not at all is
    // visible.
    track.setMasterGain (0.25f);

    rig.turn ("synth-volume", 127);
    EXPECT_EQ (track.getMasterGain(), 0.25f);

    // The value is scaled to the range 0 to 1: 127 becomes 1.0 and 0 becomes 0.0.
    KSMessageThreadQueue::getInstance().deliverPending();
    EXPECT_EQ (track.getMasterGain(), 1.0f);

    rig.turn ("synth-volume", 0);
    KSMessageThreadQueue::getInstance().deliverPending();
    EXPECT_EQ (track.getMasterGain(), 0.0f);
}

TEST (KSMidiCommandDispatch, postedCallsDoNothingOnceTheModelIsGone)
{
    DispatchRig rig;
    rig.generateAll();
    rig.listener.take();

    std::thread audio ([&]
    {
        const juce::ScopedLock block (rig.playheadOwner.callbackLock);
        rig.turn ("synth-volume", 100);
        rig.press ("open-instrument-ui");
        rig.turn ("open-instrument-ui", 127);
        rig.press ("remixes-generate");
        rig.press ("global-dice");
        rig.press ("overlay-remix");
    });
    audio.join();

    // Makes sure that something really was posted; with an empty queue the delivery below would
    // test nothing.
    ASSERT_TRUE (KSMessageThreadQueue::getInstance().hasPending());
    // Must come before the reset, because the removal goes through the model pointer, which is
    // null afterwards.
    rig.model->removeListener (&rig.listener);
    rig.model.reset();

    // The address sanitizer build catches any use of the model that is gone.
    KSMessageThreadQueue::getInstance().deliverPending();
    EXPECT_TRUE (rig.listener.take().empty());
}

TEST (KSMidiCommandDispatch, theInstrumentWindowIsAskedForOnceEachTime)
{
    DispatchRig rig;

    rig.press ("open-instrument-ui");
    rig.turn ("open-instrument-ui", 126);
    EXPECT_TRUE (rig.listener.take().empty());

    KSMessageThreadQueue::getInstance().deliverPending();
    // The press posted one notification and the controller at 126 none, so the list holds a single
    // entry.
    EXPECT_EQ (rig.listener.take(), (std::vector<std::string> { "instrumentUIInvoked" }));
}

TEST (KSMidiCommandDispatch, remixGenerationIsCarriedOutOffTheBlockOnceWhateverTheSelection)
{
    struct RemixListener : public KSPerformanceManager::Listener
    {
        void remixAdded (std::uint8_t, int slot) override  { slots.push_back (slot); }
        std::vector<int> slots;
    };

    DispatchRig rig;
    rig.generateAll();
    // Selects only lanes 0 to 2, so that a generation limited by the selection could be told
    // apart.
    rig.model->setSelectedRiffsMask (0b000111);
    auto& p = rig.performance();
    RemixListener listener;
    p.addListener (&listener);

    std::thread audio ([&]
    {
        const juce::ScopedLock block (rig.playheadOwner.callbackLock);
        // Only 127 is a request. The 126 that follows must not start a second generation.
        rig.turn ("remixes-generate", 127);
        rig.turn ("remixes-generate", 126);
    });
    audio.join();
    // The audio thread has finished and slot 1 is still empty, so the remixes were not made inside
    // the block.
    EXPECT_FALSE (p.isRemixActive (1));

    EXPECT_TRUE (modeltest::pumpUntilRemixesDelivered ([&] { return p.isRemixActive (23); }));
    // The condition is never true, so this pumps for its full time and gives a second generation,
    // if there were one, the chance to add repeated slots to the list.
    modeltest::pumpMessagesUntil ([] { return false; }, 100);

    // Each slot once (slot 0 holds the lanes as they are).
    std::vector<int> expected;

    for (int slot = 0; slot < KSPerformanceManager::numRemixSlots; ++slot)
        expected.push_back (slot);

    EXPECT_EQ (listener.slots, expected);
    p.removeListener (&listener);
}

// Fills the queue in two ways and sends the same request each time. Behind ordinary posts the
// request still finds a record and is carried out later; behind kept posts it finds none, is
// dropped and counted. In both cases the sending thread must not allocate, and the remix must not
// be made on the spot.
TEST (KSMidiCommandDispatch, aRemixRequestDuringAStallIsKeptAndOnlyAWholeRingDropsItNeverRunInTheBlock)
{
    DispatchRig rig;
    rig.generateAll();
    auto& queue = KSMessageThreadQueue::getInstance();
    queue.deliverPending();

    // Sends the request as an audio block would, under the callback lock, and returns the number
    // of allocations it made.
    const auto request = [&]
    {
        return EngineTestSupport::allocationsOnAudioThread ([&]
        {
            const juce::ScopedLock block (rig.playheadOwner.callbackLock);
            rig.turn ("remixes-generate", 127);
        });
    };

    // A message thread stalled long enough to fill the ring with notifications: the request
    // changes the model, so it takes one of the records kept for such jobs.
    std::thread notifications ([&] { while (queue.post ([] {})) {} });
    notifications.join();

    // The queue is shared by the whole process and may carry drops from earlier tests, so only the
    // difference from here counts.
    const auto keptDroppedBefore = queue.getNumKeptDropped();
    EXPECT_EQ (request(), 0);
    EXPECT_EQ (queue.getNumKeptDropped(), keptDroppedBefore);
    EXPECT_FALSE (rig.performance().isRemixActive (1));

    queue.deliverPending();
    EXPECT_TRUE (modeltest::pumpMessagesUntil ([&] { return rig.performance().isRemixActive (1); }, 2000));
    // The later slots arrive one delivery interval after another: let every one of them land,
    // so no delivery is still waiting on a timer when the test ends.
    modeltest::pumpMessagesUntil ([&] { return rig.performance().isRemixActive (KSPerformanceManager::numRemixSlots - 1); },
                                  KSPerformanceManager::numRemixSlots * KSPerformanceManager::remixDeliveryIntervalMs * 10);

    // A ring full to its last record drops it, and counts it apart.
    for (int slot = 0; slot < KSPerformanceManager::numRemixSlots; ++slot)
        rig.performance().removeRemix (slot);

    // Leaves the ring empty, so the filler below takes every record, including those that ordinary
    // posts cannot use.
    queue.deliverPending();
    std::thread kept ([&] { while (queue.postKept ([] {})) {} });
    kept.join();

    EXPECT_EQ (request(), 0);
    EXPECT_EQ (queue.getNumKeptDropped(), keptDroppedBefore + 2);   // the filler's last try, then the request
    EXPECT_FALSE (rig.performance().isRemixActive (1));

    queue.deliverPending();
    // Waits as long as a late remix might need before checking that none came.
    modeltest::pumpMessagesUntil ([] { return false; }, 100);
    EXPECT_FALSE (rig.performance().isRemixActive (1));
}

TEST (KSMidiCommandDispatch, twoModelsInOneProcessOnlySeeTheirOwnCommands)
{
    // Held by pointer so that this model can be destroyed halfway while the other goes on.
    auto first = std::make_unique<DispatchRig>();
    DispatchRig second;
    first->generateAll();
    second.generateAll();

    const auto firstState = first->state();
    const auto secondLane = pitchesOf (second.lane (3));

    second.press ("reverse");
    second.press ("riff-1-mute");
    EXPECT_EQ (first->state(), firstState);
    EXPECT_TRUE (second.lane (0).isMuted());
    EXPECT_NE (pitchesOf (second.lane (3)), secondLane);

    // The second model must keep answering after the first has gone, both for direct commands and
    // for posted ones.
    first.reset();
    // A second reverse undoes the first, so lane 3 must match the notes recorded at the start.
    second.press ("reverse");
    second.turn ("synth-volume", 127);
    KSMessageThreadQueue::getInstance().deliverPending();
    EXPECT_EQ (pitchesOf (second.lane (3)), secondLane);
    EXPECT_EQ (second.model->getAudioTrackManager().getMasterGain(), 1.0f);
}

TEST (KSMidiCommandDispatch, theMainDiceOnEveryLaneIsCarriedOutOffTheAudioThread)
{
    for (const char* command : { "global-dice", "overlay-random", "overlay-remix" })
    {
        DispatchRig rig;
        rig.generateAll();
        const auto before = pitchesOf (rig.lane (0));

        std::thread audio ([&]
        {
            const juce::ScopedLock block (rig.playheadOwner.callbackLock);
            rig.press (command);
            // 126 is below the trigger value, so each command is asked for once.
            rig.turn (command, 126);
        });
        audio.join();

        // The notes are still the old ones after the block, which shows that the dice was only
        // posted; the delivery below then changes them.
        EXPECT_EQ (pitchesOf (rig.lane (0)), before) << command;
        KSMessageThreadQueue::getInstance().deliverPending();
        EXPECT_NE (pitchesOf (rig.lane (0)), before) << command;
        // Also holds for overlay-remix, so the remix mode does not stay behind after the command.
        EXPECT_EQ (rig.model->getDiceMode(), KSDiceMode::random) << command;
    }
}

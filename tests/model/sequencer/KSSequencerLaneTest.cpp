/*
 * Exercises the state rules of a sequencer lane against a Rig, which supplies the lanes, a
 * playhead and a host that records the calls it gets. The mute, solo and link tests change one
 * lane and compare three traces: the lane's getters, the strings a RecordingListener collected,
 * and the parameter ids pushed to the host. Later tests cover notifications from another thread,
 * locking, and the keys and blocks that decide whether notes may sound. Listeners are locals that
 * die before the rig, so they are taken off the lane first.
 */
#include "KSSequencerTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace KSSequencerTest;

TEST (KSSequencerLane, commandIdsAreFnv1aHashesOfTheIdentifiers)
{
    EXPECT_EQ (makeMidiCommandId (""), 0x811c9dc5u);
    // One round of FNV-1a: 0x811c9dc5 is XORed with the byte 0x61, giving 0x811c9da4, then
    // multiplied by 0x01000193 modulo 2^32. Swapping the two operations would give FNV-1 and other
    // ids.
    EXPECT_EQ (makeMidiCommandId ("a"), 0xe40c292cu);
    EXPECT_EQ (makeMidiCommandId ("pattern"), 0x873d0129u);   // the same hash names stored elements
    EXPECT_EQ (makeMidiCommandId ("remixes"), 0x3364c60eu);
}

TEST (KSSequencerLane, aNewLaneHasAllGategridBlocksOnAndTheDefaultSettings)
{
    Rig rig;
    auto& lane = rig.lane();

    for (int b = 0; b < 8; ++b)
        EXPECT_TRUE (lane.getGategridBlockActive (static_cast<std::uint8_t> (b)));

    EXPECT_EQ (lane.getIndex(), 0);
    EXPECT_TRUE (lane.isActive());
    EXPECT_EQ (lane.getStepsCount(), 32);
    // Both ends of a range are inclusive, so 0 to 31 spans the 32 steps.
    EXPECT_EQ (lane.getRange(), (KSSequencerRange { 0, 31 }));
    EXPECT_EQ (lane.getQuantization(), 9);
    EXPECT_EQ (lane.getMotion(), KSMotion::forward);
    EXPECT_TRUE (lane.isBypassVolume());
    EXPECT_FALSE (lane.isBypassDensity());
    EXPECT_EQ (lane.getMode(), KSMode::pitch);
    EXPECT_EQ (lane.getInfinitySteps(), 1);
    EXPECT_EQ (lane.getOctaveState(), 2);
    EXPECT_EQ (lane.getPlaybackSpeedMultiplier(), 1.0);
    EXPECT_EQ (lane.getScale().getKey(), 0);
    EXPECT_EQ (lane.getScale().getType(), 4);
    // Index 127 lies well beyond the 32 steps in use, so the defaults have to fill the storage and
    // not just the part that plays.
    EXPECT_EQ (lane.getSteps()[127], KSStep());
    EXPECT_EQ (lane.getGeneratedVolumes()[127], 80);
    EXPECT_TRUE (lane.getNotes().empty());
}

//==============================================================================
TEST (KSSequencerLane, mutingASoloedLaneClearsSoloAndPushesOnlyTheMuteParameter)
{
    Rig rig (3);
    auto& lane = *rig.lanes[2];
    RecordingListener listener;
    // Soloing before the listener is added, and clearing the pushes afterwards, keeps this set-up
    // out of both records.
    lane.setSolo (true, false);
    rig.host.singlePushes.clear();
    lane.addListener (&listener);

    lane.setMute (true, false);

    EXPECT_TRUE (lane.isMuted());
    EXPECT_FALSE (lane.isSoloed());
    EXPECT_FALSE (lane.isActive());
    // The number after "solo" is the zero-based lane index, followed by the new value. With false
    // as its second argument setMute reports its side effects but no "mute 2 1".
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "active 0", "solo 2 0" }));
    // Parameter names count lanes from 1, so index 2 becomes riff-3. The cleared solo state is not
    // pushed as a parameter of its own.
    EXPECT_EQ (rig.host.singlePushes, (std::vector<KSMidiCommandId> { makeMidiCommandId ("riff-3-mute") }));
    lane.removeListener (&listener);
}

TEST (KSSequencerLane, soloingAMutedLaneClearsMuteButLeavesTheActiveFlagToTheProcessor)
{
    Rig rig;
    auto& lane = rig.lane();
    RecordingListener listener;
    lane.setMute (true, true);
    lane.addListener (&listener);
    rig.host.singlePushes.clear();

    lane.setSolo (true, true);

    EXPECT_TRUE (lane.isSoloed());
    EXPECT_FALSE (lane.isMuted());
    // The earlier setMute made the lane inactive, and setSolo does not undo that although it
    // clears the mute.
    EXPECT_FALSE (lane.isActive());
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "solo 0 1", "mute 0 0" }));
    EXPECT_EQ (rig.host.singlePushes, (std::vector<KSMidiCommandId> { makeMidiCommandId ("riff-1-solo") }));
    lane.removeListener (&listener);
}

TEST (KSSequencerLane, settingTheStoredMuteOrSoloDoesNothing)
{
    Rig rig;
    RecordingListener listener;
    rig.lane().addListener (&listener);

    // Both flags start out false, so these calls store what is already there. Passing true for the
    // notification must not force one.
    rig.lane().setMute (false, true);
    rig.lane().setSolo (false, true);

    EXPECT_TRUE (listener.calls.empty());
    EXPECT_TRUE (rig.host.singlePushes.empty());
    rig.lane().removeListener (&listener);
}

TEST (KSSequencerLane, unlinkingALaneTurnsAllModeOffAndLinkingDoesNot)
{
    Rig rig (2);
    auto& lane = *rig.lanes[1];
    RecordingListener listener;
    lane.addListener (&listener);

    lane.setLink (true);
    EXPECT_TRUE (rig.host.allModeCalls.empty());
    // A repeat of the stored value, which leaves no trace: the expectations below hold two link
    // changes for three calls.
    lane.setLink (true);
    lane.setLink (false);

    EXPECT_EQ (rig.host.allModeCalls, (std::vector<std::pair<bool, bool>> { { false, true } }));
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "link 1 1", "link 1 0" }));
    // The parentheses matter: they ask for two copies of one id, whereas braces would make a list
    // holding the number 2 and the id.
    EXPECT_EQ (rig.host.singlePushes, (std::vector<KSMidiCommandId> (2, makeMidiCommandId ("riff-2-link"))));
    lane.removeListener (&listener);
}

TEST (KSSequencerLane, aLaneThatTurnsActiveFindsItsPositionAgainOnlyWhileItIsHeard)
{
    struct Case
    {
        bool playing;
        std::uint8_t preview;
        bool resync;
    };

    // The rig's single lane has index 0. With the transport stopped, a preview of 0 therefore
    // makes it heard, while a preview of 1 belongs to another lane and must not request a resync.
    const Case cases[] = {
        { false, KSPlayhead::previewNone, false },
        { true, KSPlayhead::previewNone, true },
        { false, 0, true },
        { false, 1, false },
        { false, KSPlayhead::previewAllLanes, true },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        auto& lane = rig.lane();
        // A new lane is active already, so it has to be switched off first for the later call to
        // be a real change.
        lane.setActive (false);
        rig.playhead.setPlaying (c.playing, false);
        rig.playhead.previewRiff = c.preview;

        lane.setActive (true);
        // The cast to int makes a failure print the preview as a number; a std::uint8_t would be
        // streamed as a character.
        EXPECT_EQ (lane.resyncRequested, c.resync) << c.playing << " " << int (c.preview);
        EXPECT_TRUE (lane.isActive());
    }
}

TEST (KSSequencerLane, blinkingTheDiceButtonOnlyTellsTheListeners)
{
    Rig rig;
    RecordingListener listener;
    rig.lane().addListener (&listener);
    rig.lane().blinkDiceButton();
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "generated 0" }));
    rig.lane().removeListener (&listener);
}

//==============================================================================
TEST (KSSequencerLane, aNotificationFromAnotherThreadArrivesLaterWithTheValuesOfItsMoment)
{
    Rig rig;
    RecordingListener listener;
    rig.lane().addListener (&listener);

    std::thread audio ([&]
                       {
                           rig.lane().setShuffle (10, true);
                           rig.lane().setShuffle (20, true);
                       });
    audio.join();

    // Values are stored at once, but the listener hears nothing until the posted notifications are
    // delivered on this thread.
    EXPECT_TRUE (listener.calls.empty());
    EXPECT_EQ (rig.lane().getShuffle(), 20);

    deliverPostedNotifications();
    // Each notification carries the value of its own call. Reading the lane at delivery time would
    // give 20 twice.
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "shuffle 0 10", "shuffle 0 20" }));
    rig.lane().removeListener (&listener);
}

TEST (KSSequencerLane, aListenerCalledInsideTheLaneLockMayCallBackIntoTheLane)
{
    Rig rig;

    struct CallingBack : public KSSequencer::Listener
    {
        explicit CallingBack (KSSequencer& l) : lane (l) {}

        void muteChanged (std::uint8_t, bool) override
        {
            // Runs inside setMute's lock; a locking operation of the same lane must not block.
            lane.setShuffle (30, false);
            found = lane.getNoteAtStep (0).has_value();
        }

        KSSequencer& lane;
        // Starts as true so that the final EXPECT_FALSE also proves the callback ran; the lane has
        // no notes, so the lookup turns it false.
        bool found = true;
    } listener (rig.lane());

    rig.lane().addListener (&listener);
    rig.lane().setMute (true, true);

    EXPECT_EQ (rig.lane().getShuffle(), 30);
    EXPECT_FALSE (listener.found);
    rig.lane().removeListener (&listener);
}

TEST (KSSequencerLane, theLaneLockIsRecursivePerLaneAndInheritsPriority)
{
    Rig rig (6);

#if JUCE_LINUX || JUCE_MAC
    EXPECT_TRUE (rig.lanes[0]->getLock().inheritsPriority());
#endif

    // A two-way handshake: holding tells this thread that the lock is taken, and release tells the
    // other one to let go. Without it the checks could run before or after the lock is held.
    std::atomic<bool> holding { false }, release { false };

    std::thread other ([&]
                       {
                           const KSRecursiveLock::ScopedLockType outer (rig.lanes[0]->getLock());
                           // The second entry on the same thread must succeed at once. With a lock
                           // that is not recursive, holding would not be set and the loop below
                           // would spin forever.
                           const KSRecursiveLock::ScopedLockType inner (rig.lanes[0]->getLock());
                           holding = true;

                           while (! release)
                               std::this_thread::yield();
                       });

    while (! holding)
        std::this_thread::yield();

    EXPECT_FALSE (rig.lanes[0]->getLock().tryEnter());

    // Lane 0 is still held by the other thread here, so a lock shared between lanes would make
    // these attempts fail.
    for (int i = 1; i < 6; ++i)
    {
        const KSRecursiveLock::ScopedTryLockType attempt (rig.lanes[static_cast<std::size_t> (i)]->getLock());
        EXPECT_TRUE (attempt.isLocked()) << i;
    }

    // Must come before join, since the thread spins until it is set. The checks above are EXPECTs,
    // which do not return early; a std::thread destroyed without being joined ends the program.
    release = true;
    other.join();

    // Succeeds only if both nested entries were given back. Unlike the scoped types, a successful
    // tryEnter needs its own exit.
    EXPECT_TRUE (rig.lanes[0]->getLock().tryEnter());
    rig.lanes[0]->getLock().exit();
}

//==============================================================================
TEST (KSSequencerLane, theKeyboardDecidesWhichLanesMayStartNotes)
{
    using Triggers = KSSequencerHost::KeyboardTriggers;

    struct Case
    {
        const char* name;
        Triggers triggers;
        bool lane0;
        bool lane3;
    };

    const auto make = [] (std::uint8_t mode, auto&& setUp)
    {
        Triggers t;
        t.sequencerMode = mode;
        setUp (t);
        return t;
    };

    // Read together, the rows give the rule: a held lane key picks its lane in modes 0 and 1, the
    // all keys and a remix key open both lanes, and free play counts in mode 0 alone and only
    // while no lane key narrows it. Mode 2 refuses even the all key.
    const Case cases[] = {
        { "playback mode, transport playing, no key", make (0, [] (Triggers& t) { t.freePlay = true; }), true, true },
        { "playback mode, stopped", make (0, [] (Triggers&) {}), false, false },
        { "playback mode, a lane key narrows free play", make (0, [] (Triggers& t) { t.freePlay = true; t.riffLaneKeys[3] = true; }), false, true },
        { "a sequencer key narrows free play too", make (0, [] (Triggers& t) { t.freePlay = true; t.sequencerLaneKeys[0] = true; }), true, false },
        { "keyboard mode ignores free play", make (1, [] (Triggers& t) { t.freePlay = true; }), false, false },
        { "keyboard mode, riff key", make (1, [] (Triggers& t) { t.riffLaneKeys[0] = true; }), true, false },
        { "the all-riffs key", make (1, [] (Triggers& t) { t.riffAllKey = true; }), true, true },
        { "the sequencer all key", make (0, [] (Triggers& t) { t.sequencerAllKey = true; }), true, true },
        { "a remix key", make (1, [] (Triggers& t) { t.anyRemixKeyDown = true; }), true, true },
        { "another trigger mode lets nothing play", make (2, [] (Triggers& t) { t.riffAllKey = true; t.freePlay = true; }), false, false },
    };

    for (const auto& c : cases)
    {
        Rig rig (4);
        rig.host.triggers = c.triggers;
        EXPECT_EQ (rig.lanes[0]->isMidiKeyboardNoteActive(), c.lane0) << c.name;
        EXPECT_EQ (rig.lanes[3]->isMidiKeyboardNoteActive(), c.lane3) << c.name;
    }
}

TEST (KSSequencerLane, gategridBlocksFollowTheModelCountAndTheHeldRiffKeys)
{
    Rig rig (2);
    auto& lane = *rig.lanes[1];
    // Written straight into the field, so no setter or notification takes part.
    lane.gategridBlockActive[2] = false;
    rig.host.gategridBlocks = 4;

    EXPECT_TRUE (lane.getGategridBlockActive (0));
    EXPECT_FALSE (lane.getGategridBlockActive (2));
    EXPECT_FALSE (lane.getGategridBlockActive (4));   // beyond the model's count
    // An index far past the eight blocks must answer false and not read outside them.
    EXPECT_FALSE (lane.getGategridBlockActive (200));

    // A held riff key of this lane overrides the switched-off block, but not the model's count:
    // block 4 stays shut below.
    rig.host.triggers.riffLaneKeys[1] = true;
    EXPECT_TRUE (lane.getGategridBlockActive (2));
    EXPECT_FALSE (lane.getGategridBlockActive (4));

    rig.host.triggers.riffLaneKeys[1] = false;
    rig.host.triggers.riffAllKey = true;
    EXPECT_TRUE (lane.getGategridBlockActive (2));

    rig.host.triggers.riffAllKey = false;
    rig.host.triggers.sequencerLaneKeys[1] = true;   // the sequencer feature does not open blocks
    EXPECT_FALSE (lane.getGategridBlockActive (2));
}

/*
 * Sends notes, transport states and root notes to a performance manager and checks the key flags,
 * the playhead and the notifications that result. Each test that needs a manager builds its own
 * Rig, so no key, hold or mode carries over to the next test. The recorder collects notifications
 * as text and take() empties it, so a test calls it once to throw away what the set-up caused and
 * again to read what the step under test caused. Where notifications could still be queued, the
 * message loop is pumped before the take.
 */
#include "PerformanceTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

using namespace performancetest;

namespace
{
    using Keys = std::array<bool, 6>;

    // Builds expected flags from lane indices counted from 0: lanes ({ 0 }) is lane 1's key and
    // lanes ({}) is no key. An index must be 0 to 5, as the array access has no range check.
    Keys lanes (std::initializer_list<int> down)
    {
        Keys keys {};

        for (auto i : down)
            keys[(std::size_t) i] = true;

        return keys;
    }
}

// One press per row, each from a state with no key down. The distance from the feature's C picks
// the key: 48 - 48 = 0 is the all key, 50 - 48 = 2 is index 0 and 47 - 36 = 11 is index 5.
TEST (KSPerformanceKeyboard, notesPickTheirFeatureKeyByPitchClassAndChannel)
{
    Rig rig;
    auto& pm = rig.performance();
    // Riffs is tied to channel 2 while the sequencer keeps its default, so the rows can show a
    // channel that is refused and one that doesn't matter.
    pm.setPerfoamanceFeatureChannel (Feature::riffs, 2);

    struct Case
    {
        const char* name;
        juce::MidiMessage message;
        // The expected return value. It is true for a black key inside a range too, so true
        // doesn't mean that a flag changed.
        bool consumed;
        Keys riffKeys, sequencerKeys;
        bool riffAll, sequencerAll;
    };

    const Case cases[] = {
        { "sequencer D (50) is lane 1's key, any channel", on (50, 100, 9), true, {}, lanes ({ 0 }), false, false },
        { "sequencer C (48) is the all key", on (48), true, {}, {}, false, true },
        { "riffs B on the feature's channel", on (47, 100, 2), true, lanes ({ 5 }), {}, false, false },
        { "riffs on another channel is not consumed", on (38, 100, 3), false, {}, {}, false, false },
        { "a black key (37) is consumed and changes nothing", on (37, 100, 2), true, {}, {}, false, false },
        { "below every range", on (35), false, {}, {}, false, false },
        { "above every range (84)", on (84), false, {}, {}, false, false },
        { "a controller", juce::MidiMessage::controllerEvent (1, 7, 100), false, {}, {}, false, false },
    };

    for (const auto& c : cases)
    {
        // The rows share one rig: release the previous row's keys, then deliver and discard what
        // that caused, so only the press below is measured.
        pm.clearKeyboardTriggers (false);
        modeltest::pumpPendingMessages();
        rig.recorder.take();

        EXPECT_EQ (pm.handleMidiMessage (c.message), c.consumed) << c.name;
        EXPECT_EQ (pm.getRiffLaneKeys(), c.riffKeys) << c.name;
        EXPECT_EQ (pm.getSequencerLaneKeys(), c.sequencerKeys) << c.name;
        EXPECT_EQ (pm.isRiffAllKeyDown(), c.riffAll) << c.name;
        EXPECT_EQ (pm.isSequencerAllKeyDown(), c.sequencerAll) << c.name;

        // For the controller row the && stops at consumed, so a message that isn't a note is never
        // asked for its note number.
        const auto notified = c.consumed && c.message.getNoteNumber() != 37;
        EXPECT_EQ (rig.recorder.take(), notified ? std::vector<std::string> { "keyboardTriggerStateChanged" } : std::vector<std::string> {}) << c.name;
    }
}

// Without hold a key's flag lasts as long as the press. Under hold each press flips the flag and a
// release leaves it alone.
TEST (KSPerformanceKeyboard, releasesAndHoldsFollowTheHoldRule)
{
    Rig rig;
    auto& pm = rig.performance();

    pm.handleMidiMessage (on (50));
    EXPECT_EQ (pm.getSequencerLaneKeys(), lanes ({ 0 }));
    pm.handleMidiMessage (on (50, 0));
    EXPECT_EQ (pm.getSequencerLaneKeys(), lanes ({})) << "a note-on of velocity 0 releases";

    pm.setSequencerHold (true);
    pm.handleMidiMessage (on (50));
    pm.handleMidiMessage (off (50));
    EXPECT_EQ (pm.getSequencerLaneKeys(), lanes ({ 0 })) << "under hold the release changes nothing";
    modeltest::pumpPendingMessages();
    rig.recorder.take();

    pm.handleMidiMessage (off (50));
    EXPECT_EQ (rig.recorder.take(), std::vector<std::string> { "keyboardTriggerStateChanged" }) << "also a release that changes nothing notifies";
    pm.handleMidiMessage (on (50));
    EXPECT_EQ (pm.getSequencerLaneKeys(), lanes ({})) << "the second press clears it";
    rig.recorder.take();

    // Gives the hold change below a key to clear: 52 - 48 = 4 is index 1.
    pm.handleMidiMessage (on (52));
    pm.setSequencerHold (false);
    EXPECT_EQ (pm.getSequencerLaneKeys(), lanes ({})) << "a hold change clears every key";
    // The first entry comes from pressing 52, the other two from the hold change, which announces
    // the new hold before the cleared keys.
    EXPECT_EQ (rig.recorder.take(), (std::vector<std::string> { "keyboardTriggerStateChanged", "sequencerHoldChanged(false)", "keyboardTriggerStateChanged" }));

    pm.setSequencerHold (false);
    EXPECT_TRUE (rig.recorder.take().empty()) << "an unchanged hold does nothing";
}

// Positions other than 0 are planted before the steps, so a restart can be told from a position
// left alone.
TEST (KSPerformanceKeyboard, inKeyboardModeEachFeatureDrivesThePlaybackWithItsOwnKeys)
{
    Rig rig;
    auto& pm = rig.performance();
    pm.setSequencerMode (KSSequencerMode::keyboard);
    rig.playhead.position = 5000;

    pm.handleMidiMessage (on (38));
    EXPECT_EQ (rig.playhead.position.load(), 0) << "the first riffs key starts the riff from its beginning";
    EXPECT_TRUE (rig.playhead.sequencerPlaying.load());

    rig.playhead.position = 700;
    // Key 38 is still down and the playback runs, so this restart shows that a held riffs key
    // doesn't stop 50 from counting as the sequencer's first key.
    pm.handleMidiMessage (on (50));
    EXPECT_EQ (rig.playhead.position.load(), 0) << "the sequencer's first key restarts it too";

    rig.playhead.position = 900;
    pm.handleMidiMessage (off (38));
    EXPECT_FALSE (rig.playhead.sequencerPlaying.load()) << "the last riffs key stops it, sequencer key or not";
    EXPECT_EQ (rig.playhead.position.load(), 900);

    // A release while no key of the feature is down still restarts and stops.
    pm.handleMidiMessage (off (40));
    // The 900 of the last step has become 0, so this release did pass through the restart,
    // although the playback is stopped before and after it.
    EXPECT_EQ (rig.playhead.position.load(), 0);
    EXPECT_FALSE (rig.playhead.sequencerPlaying.load());

    // Start the playback again, or the stop caused by the hold change could not be seen.
    pm.handleMidiMessage (on (40));
    pm.setRiffsHold (true);
    EXPECT_FALSE (rig.playhead.sequencerPlaying.load()) << "a hold change in keyboard mode stops the keyboard playback";
}

TEST (KSPerformanceKeyboard, theTransportSetsTheTriggerStateInPlaybackModeOnly)
{
    Rig rig;
    auto& pm = rig.performance();

    pm.updatePlayingState (true);
    // Repeating a state is no turn: the three calls here give two notifications.
    pm.updatePlayingState (true);
    EXPECT_TRUE (pm.getKeyboardTriggerState());
    pm.updatePlayingState (false);
    EXPECT_FALSE (pm.getKeyboardTriggerState());
    EXPECT_EQ (rig.recorder.take(), (std::vector<std::string> { "keyboardTriggerStateChanged", "keyboardTriggerStateChanged" })) << "one per turn";

    pm.handleMidiMessage (on (50));
    pm.updatePlayingState (true);
    EXPECT_FALSE (pm.getKeyboardTriggerState()) << "a held sequencer lane key keeps it off";

    // Release key 50, so that only the mode can keep the state off in the last check.
    pm.clearKeyboardTriggers (false);
    pm.setSequencerMode (KSSequencerMode::keyboard);
    pm.updatePlayingState (true);
    EXPECT_FALSE (pm.getKeyboardTriggerState()) << "keyboard mode";
}

TEST (KSPerformanceKeyboard, theLanesPlayByTheKeyFlags)
{
    Rig rig;
    auto& pm = rig.performance();
    // Asks the lanes themselves and not the manager, so the checks cover the whole way from a key
    // flag to the lane's answer.
    const auto playing = [&rig]
    {
        std::vector<int> result;

        for (int i = 0; i < 6; ++i)
            if (rig.lane (i).isMidiKeyboardNoteActive())
                result.push_back (i);

        return result;
    };

    EXPECT_TRUE (playing().empty()) << "playback mode, transport stopped, no key";
    pm.updatePlayingState (true);
    EXPECT_EQ (playing(), (std::vector<int> { 0, 1, 2, 3, 4, 5 })) << "the running transport plays every lane";
    pm.handleMidiMessage (on (40));
    EXPECT_EQ (playing(), (std::vector<int> { 1 })) << "a held riffs key narrows it to its lane";
    // Key 40 is still down, so the all key must win over the narrowing to one lane.
    pm.handleMidiMessage (on (36));
    EXPECT_EQ (playing().size(), 6u) << "the all key";

    pm.clearKeyboardTriggers (false);
    pm.updatePlayingState (false);
    pm.setSequencerMode (KSSequencerMode::keyboard);
    EXPECT_TRUE (playing().empty());
    pm.handleMidiMessage (on (59));
    EXPECT_EQ (playing(), (std::vector<int> { 5 }));
}

// The rule exists twice, once on the packed word and once on the unpacked flags, and a change to
// one must be made in the other. The 17 bits give 131072 words; with 3 modes and 7 lane indices
// that is 2752512 comparisons, hence a counter and a single expectation.
TEST (KSPerformanceKeyboard, theLanesAnswerFromTheKeyWordAsFromTheFlags)
{
    // Every combination of the bits the rule reads: lane keys 0-5 and the all key of both
    // features, the first and last remix key and the keyboard trigger, in modes 0, 1 and 2,
    // for every lane and one index past them.
    constexpr std::array<int, 17> bits { 0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 16, 39, 40 };
    int mismatches = 0;

    for (std::uint8_t mode = 0; mode < 3; ++mode)
    {
        for (std::uint32_t combination = 0; combination < (1u << bits.size()); ++combination)
        {
            std::uint64_t word = 0;

            // Bit b of the counter switches position bits[b] of the word: combination 129 has bits
            // 0 and 7, so positions 0 and 8, and the word is 257. The 1 must be 64 bits wide,
            // since positions 39 and 40 lie beyond 32 bits.
            for (std::size_t b = 0; b < bits.size(); ++b)
                if ((combination >> b) & 1u)
                    word |= 1ull << bits[b];

            const auto m = static_cast<KSSequencerMode> (mode);
            const auto flags = KSPerformanceManager::keyboardTriggersOf (word, m);

            for (std::uint8_t lane = 0; lane <= 6; ++lane)
                if (KSPerformanceManager::letLaneStartNotes (word, m, lane) != flags.letLaneStartNotes (lane))
                    ++mismatches;
        }
    }

    EXPECT_EQ (mismatches, 0);
}

TEST (KSPerformanceKeyboard, theModeChangesOnlyWhenItDiffers)
{
    Rig rig;
    auto& pm = rig.performance();

    pm.setSequencerMode (KSSequencerMode::playback);
    EXPECT_TRUE (rig.recorder.take().empty());
    pm.setSequencerMode (KSSequencerMode::keyboard);
    EXPECT_EQ (rig.recorder.take(), std::vector<std::string> { "sequencerModeChanged(1)" });

    // Quantizing is off at the start, so the first call changes nothing and leaves no entry.
    pm.setQuantizeRemixes (false);
    pm.setQuantizeRemixes (true);
    EXPECT_EQ (rig.recorder.take(), std::vector<std::string> { "quantizeRemixesChanged(true)" });
}

TEST (KSPerformanceKeyboard, movingARootLaysTheRangesOutAgainWithoutLeavingMidi)
{
    Rig rig;
    auto& pm = rig.performance();
    const auto roots = [&pm]
    {
        return std::vector<int> { pm.getPerformanceFeature (Feature::riffs).rootNote,
                                  pm.getPerformanceFeature (Feature::sequencer).rootNote,
                                  pm.getPerformanceFeature (Feature::remixes).rootNote };
    };

    pm.setPerformanceFeatureRootNote (Feature::remixes, 36);
    EXPECT_EQ (roots(), (std::vector<int> { 72, 60, 36 })) << "swap with riffs, then sequencer and riffs move up";
    EXPECT_EQ (rig.recorder.take(), std::vector<std::string> { "performanceFeaturePositionChanged" });

    // The sequencer's octave now runs from 61 to 72 and would share note 72 with riffs, so riffs
    // goes to 72 + 12 = 84.
    pm.setPerformanceFeatureRootNote (Feature::sequencer, 61);
    EXPECT_EQ (roots(), (std::vector<int> { 84, 61, 36 })) << "the highest moves up by whole octaves above the middle";

    pm.setPerformanceFeatureRootNote (Feature::riffs, 120);
    EXPECT_EQ (roots(), (std::vector<int> { 120, 61, 36 })) << "a root may sit high when nothing else must move";
    rig.recorder.take();

    // Mended: a layout that would push a root past 127 (riffs to 132 here; it used to wrap in
    // a byte) changes nothing, and neither does a note outside 0-127.
    pm.setPerformanceFeatureRootNote (Feature::remixes, 62);
    // The nearest values outside the MIDI notes, one on each side.
    pm.setPerformanceFeatureRootNote (Feature::riffs, 128);
    pm.setPerformanceFeatureRootNote (Feature::riffs, -1);
    EXPECT_EQ (roots(), (std::vector<int> { 120, 61, 36 }));
    EXPECT_TRUE (rig.recorder.take().empty());
}

// Each key belongs to one thread, so the interleaving can't alter the expected result: a flag left
// set means that a toggle was lost.
TEST (KSPerformanceKeyboard, keyChangesFromTwoThreadsAreNeverLost)
{
    // Mended: the audio thread (MIDI input) and the message thread (on-screen keys) change
    // the flags at once; under hold every press toggles, so an even number leaves each key up.
    Rig rig;
    auto& pm = rig.performance();
    pm.setRiffsHold (true);
    pm.setSequencerHold (true);

    constexpr int presses = 20000;
    std::thread other ([&pm]
    {
        for (int i = 0; i < presses; ++i)
            pm.handleMidiMessage (on (40));
    });

    for (int i = 0; i < presses; ++i)
        pm.handleMidiMessage (on (52));

    other.join();
    EXPECT_EQ (pm.getRiffLaneKeys(), lanes ({}));
    EXPECT_EQ (pm.getSequencerLaneKeys(), lanes ({}));
    modeltest::pumpPendingMessages();
}

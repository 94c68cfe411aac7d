/*
 * Drives a sequencer model through its MIDI mapping and checks what the selected-lane commands do
 * to its lanes. A rig fills the lanes with riffs, hands a command to the mapping and then drains
 * the message-thread queue, because some commands finish in a posted job. The checks compare note
 * or state snapshots from before and after a call, or read lane settings against a table of
 * controller values and results. With no selection set, a command visits the whole row of lanes,
 * so many tests can check whichever lane suits them. Tests that call the mapping from a second
 * thread use it as the audio thread and drain the queue themselves afterwards.
 */
#include "MidiTestSupport.h"

#include "generation/neondrive/AllocationCounter.h"
#include "model/sequencer/KSSequencerTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

/** The commands on the selected and linked lanes, called as the mapping's dispatch calls them,
    for what they answer: whether an id is one of them.
*/
struct KSSelectedLaneCommandsTestAccess
{
    static bool key (KSMidiMapping& mapping, KSMidiCommandId id, bool on)       { return mapping.selectedLaneKeyPressed (id, on); }
    static bool cc (KSMidiMapping& mapping, KSMidiCommandId id, std::uint8_t v) { return mapping.selectedLaneControllerValueChanged (id, v); }
};

namespace
{
    using Access = KSSelectedLaneCommandsTestAccess;
    using EngineTestSupport::allocationsOnAudioThread;

    // Looks up an id by the command's name. A misspelt name is reported with EXPECT, since ASSERT
    // cannot be used in a function that returns a value; the test then carries on with
    // noMidiCommand, so later failures in the same test may follow from this one.
    KSMidiCommandId commandId (const std::string& name)
    {
        const auto id = findMidiCommandId (name);
        EXPECT_NE (id, noMidiCommand) << name;
        return id;
    }

    /** A model whose six lanes hold generated riffs, driven through its own MIDI mapping. */
    struct CommandRig : public managertest::Rig
    {
        // The riffs give the commands something to change. On empty lanes a reverse or remix would
        // leave the notes equal, and the checks that expect a difference would fail.
        CommandRig()
        {
            for (int i = 0; i < KSManager::numSequencers; ++i)
                lane (i).generatePattern (KSMode::all);
        }

        KSMidiMapping& mapping()  { return model->getMidiManager().getMapping(); }

        /** A bound note or controller, as the mapping's dispatch executes it, then what it
            handed to the message thread.
        */
        void press (const std::string& name, bool on = true)
        {
            // The command runs on the calling thread and the queue is drained straight after, so a
            // test sees the finished result when this returns. Tests about the gap between the two
            // steps call the mapping directly instead.
            mapping().keyPressed (commandId (name), on);
            runPostedJobs();
        }

        void cc (const std::string& name, int value)
        {
            mapping().controllerValueChanged (commandId (name), static_cast<std::uint8_t> (value));
            runPostedJobs();
        }

        // Static because the queue is shared by the process and not owned by a rig: the last test
        // drains it after its rig has been destroyed.
        static void runPostedJobs()  { KSMessageThreadQueue::getInstance().deliverPending(); }

        KSDice& dice (int index)  { return lane (index).getDice(); }

        /** The whole model as the host stores it. */
        juce::MemoryBlock state()
        {
            // Two of these blocks compare equal only if they match byte for byte, so an unchanged
            // state means that no stored setting of any lane or of the model moved.
            juce::MemoryBlock block;
            model->saveStateChunk (block);
            return block;
        }

        /** Lane i's notes, the part most commands change. */
        std::vector<KSNote> notes (int index)
        {
            auto& l = lane (index);
            // The lock is held until the returned vector has been built, because the local is
            // destroyed after the return expression is evaluated. The caller gets a copy that
            // needs no lock.
            const KSRecursiveLock::ScopedLockType sl (l.getLock());
            return { l.getNotes().begin(), l.getNotes().end() };
        }
    };

    /** Records which lane told notePatternUpdated, in the order told. */
    struct NoteOrder
    {
        struct Recorder : public KSSequencer::Listener
        {
            // Keeps a reference to the shared list, so the recorders of several lanes append to
            // one sequence and their relative order is preserved.
            Recorder (std::vector<int>& o, int i) : order (o), index (i) {}
            void notePatternUpdated() override  { order.push_back (index); }
            std::vector<int>& order;
            int index;
        };

        explicit NoteOrder (CommandRig& r) : rig (r)
        {
            // The lanes keep the address of each recorder, so the container must not move its
            // elements as it grows. Appending to a deque leaves references to existing elements
            // valid; a vector could reallocate and leave the lanes with dangling listeners.
            for (int i = 0; i < KSManager::numSequencers; ++i)
                rig.lane (i).addListener (&recorders.emplace_back (order, i));
        }

        // Unregisters before the recorders are destroyed. The rig must therefore outlive this
        // object, which holds when it is declared after the rig in the same scope.
        ~NoteOrder()
        {
            for (int i = 0; i < KSManager::numSequencers; ++i)
                rig.lane (i).removeListener (&recorders[static_cast<std::size_t> (i)]);
        }

        CommandRig& rig;
        std::vector<int> order;
        std::deque<Recorder> recorders;
    };

    /** The commands that do not act on the selected lanes: the model, performance, remix,
        gategrid, global-lane and instrument commands, the fixed-lane commands and the ids
        without any action.
    */
    bool isDirectCommand (const std::string& name)
    {
        // A new command that does not act on the selected lanes has to be added here. Otherwise
        // the tests that walk midiCommandList treat it as a selected-lane command and expect the
        // mapping to claim it.
        static const std::set<std::string> direct {
            "trigger-mode", "trigger-hold", "dice-mode", "all-sequencers-mode", "octave-transpose", "show-scale",
            "performance-mode", "remixes-generate", "remixes-move", "remixes-lock", "remixes-erase", "remixes-clear",
            "remixes-quantize", "riffs-hold", "sequencer-hold", "remixes-hold", "edit-seq", "erase-seq", "export-seq",
            "gategrid-infinity-left", "gategrid-infinity-right", "gategrid-division", "gategrid-mono", "gategrid-poly",
            "gategrid-complexity", "gategrid-lock-mode", "gategrid-random", "playback-speed", "overlay-volume-inc",
            "overlay-volume-dec", "lane-volume-random", "lane-volume-reset", "lane-bend-random", "lane-bend-reset",
            "lane-stutter-random", "lane-stutter-reset", "open-instrument-ui", "synth-volume", "mode-duration-enable",
            "mode-duration-adjust", "mode-duration-staccato-all", "mode-duration-legato-all",
            "mode-duration-range-start", "mode-duration-range-end"
        };

        // rfind with position 0 can match at the start only, so this is a prefix test.
        // "riffs-hold" has an s where the prefix has its hyphen and does not match, which is why
        // it stands in the set above.
        return direct.count (name) > 0 || (name.rfind ("riff-", 0) == 0);
    }

    /** The selected-lane commands that a note triggers and a controller triggers at 127 only. */
    const std::vector<std::string> triggerCommands {
        "global-dice", "mode-pitch", "mode-duration", "mode-volume", "mode-density", "mode-bend",
        "mode-pitch-randomize", "mode-duration-randomize", "mode-volume-randomize", "mode-density-randomize",
        "mode-bend-randomize", "mode-pitch-reset", "mode-duration-reset", "mode-volume-reset", "mode-density-reset",
        "mode-bend-reset", "rearrange", "reverse", "transpose-up", "transpose-down", "shift-left", "shift-right",
        "reset-locks", "fit-to-scale", "focus", "infinity-mode-left", "infinity-mode-right",
        "overlay-pitch-infinity-dec", "overlay-pitch-infinity-inc", "overlay-volume-infinity-dec",
        "overlay-volume-infinity-inc", "overlay-bend-infinity-dec", "overlay-bend-infinity-inc", "overlay-fit-scale",
        "overlay-transpose-up", "overlay-transpose-down", "overlay-shift-right", "overlay-shift-left",
        "overlay-pitch-zoom-in", "overlay-pitch-zoom-out", "overlay-random", "overlay-remix", "lane-volume-full-range"
    };
}

//==============================================================================
TEST (KSSelectedLaneCommands, exactlyTheSelectedLaneCommandsAreClaimedOnANoteAndOnAController)
{
    CommandRig rig;

    for (const auto& command : midiCommandList)
    {
        const std::string name (command.identifier);
        // The expectation is the complement of the direct list, so each command in midiCommandList
        // must be on exactly one side, and one missing from both the list and the mapping's
        // handling shows up here.
        const auto expected = ! isDirectCommand (name);

        // A release and the value 0 are enough: the answer tells whether the id belongs to the
        // selected-lane commands, not whether the call changed anything.
        EXPECT_EQ (Access::key (rig.mapping(), command.id, false), expected) << name;
        EXPECT_EQ (Access::cc (rig.mapping(), command.id, 0), expected) << name;
    }

    // An id outside the command list and the no-command id must be refused even with a press or
    // the top controller value, the inputs that make a trigger command act.
    EXPECT_FALSE (Access::key (rig.mapping(), 0x12345678u, true));
    EXPECT_FALSE (Access::cc (rig.mapping(), noMidiCommand, 127));
}

TEST (KSSelectedLaneCommands, boundNotesAndControllersReachTheSelectedLanes)
{
    CommandRig rig;
    auto& mapping = rig.mapping();
    // Bindings made here: note 60 reverses, note 61 is instant random and controller 20 is
    // shuffle. They name no channel, and the messages below arrive on channels 2, 1 and 5.
    ASSERT_TRUE (mapping.setKeyForCommandId (commandId ("reverse"), 60));
    ASSERT_TRUE (mapping.setKeyForCommandId (commandId ("instant-random"), 61));
    ASSERT_TRUE (mapping.setCCForCommandId (commandId ("shuffle"), 20));

    const auto own = rig.notes (3);

    EXPECT_TRUE (mapping.handleControlMessage (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 90)));
    // Read without draining the queue first, so reverse has to change the notes inside the call
    // itself, unlike instant random below.
    const auto reversed = rig.notes (3);
    EXPECT_NE (reversed, own);
    EXPECT_TRUE (mapping.handleControlMessage (juce::MidiMessage::noteOff (2, 60)));
    EXPECT_EQ (rig.notes (3), reversed) << "a release does not reverse again";

    // The release of instant random comes through too.
    EXPECT_TRUE (mapping.handleControlMessage (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 90)));
    // Instant random generates in a posted job, so its flag can be checked only after the queue
    // has run. The same holds for its release.
    CommandRig::runPostedJobs();
    EXPECT_TRUE (rig.lane (3).isTemporarilyRandom());
    // A note-on with velocity 0 is a note-off in MIDI, so this must end the hold just as a real
    // note-off would.
    EXPECT_TRUE (mapping.handleControlMessage (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 0)));
    CommandRig::runPostedJobs();
    EXPECT_FALSE (rig.lane (3).isTemporarilyRandom());
    // The hold gives back the notes as they were when it began, which is the reversed riff and not
    // the one the rig generated.
    EXPECT_EQ (rig.notes (3), reversed);

    EXPECT_TRUE (mapping.handleControlMessage (juce::MidiMessage::controllerEvent (5, 20, 127)));

    for (int i = 0; i < KSManager::numSequencers; ++i)
        EXPECT_EQ (rig.lane (i).getShuffle(), 100) << i;
}

TEST (KSSelectedLaneCommands, aNoteReleaseAndATriggerBelow127ChangeNothing)
{
    CommandRig rig;
    // One snapshot serves both loops because no step is expected to change anything. If a command
    // does change the state, the comparisons after it fail as well, so the first name reported is
    // the one to look at.
    const auto before = rig.state();

    for (const auto& command : midiCommandList)
    {
        const std::string name (command.identifier);

        // Instant random is left out because its release is an action of its own, the end of the
        // hold. Direct commands follow other rules.
        if (isDirectCommand (name) || name == "instant-random")
            continue;

        rig.press (name, false);
        EXPECT_EQ (rig.state(), before) << name << " released";
    }

    for (const auto& name : triggerCommands)
    {
        // 126 is the highest value below the trigger point, so a command that switched at 64 like
        // the flags do would be caught here.
        rig.cc (name, 126);
        EXPECT_EQ (rig.state(), before) << name << " at 126";
    }
}

TEST (KSSelectedLaneCommands, lanesAreVisitedInIndexOrderFromTheSelectionAndItsLinks)
{
    // The texts count lanes from 1 while the vectors hold indices from 0, so "lane 2" is index 1.
    struct Case
    {
        const char* what;
        std::vector<int> selected;   // none: no explicit selection
        std::vector<int> linked;
        std::vector<int> visited;
    };

    // An empty selection visits every lane. Otherwise the selected lanes are visited, and the
    // linked ones join them only if a selected lane is itself linked: with 1 selected, links on 4
    // and 1 give 1 and 4, but a link on 4 alone gives just 1. The last case selects 5 and 2 with
    // links on 0 and 5 and expects 0, 2, 5, sorted by index and with lane 5 visited once.
    const Case cases[] {
        { "no selection", {}, {}, { 0, 1, 2, 3, 4, 5 } },
        { "lane 2 selected, lanes 2 and 5 linked", { 1 }, { 4, 1 }, { 1, 4 } },
        { "lane 2 selected and unlinked, lane 5 linked", { 1 }, { 4 }, { 1 } },
        { "lanes 6 and 3 selected, 6 and 1 linked", { 5, 2 }, { 0, 5 }, { 0, 2, 5 } },
    };

    for (const auto& c : cases)
    {
        CommandRig rig;
        std::uint8_t mask = 0;

        // Lane i is bit i of the mask, so selecting lanes 5 and 2 gives 32 + 4 = 36. With nothing
        // selected the mask stays 0, which stands for no explicit selection.
        for (auto i : c.selected)
            mask = static_cast<std::uint8_t> (mask | (1 << i));

        rig.model->setSelectedRiffsMask (mask);

        for (auto i : c.linked)
            rig.lane (i).setLink (true);

        // Attached after the riffs, the selection and the links are in place, so that only the
        // command's own notifications are recorded. The exact comparison below also demands a
        // single notification from each visited lane.
        NoteOrder order (rig);
        rig.press ("reverse");
        EXPECT_EQ (order.order, c.visited) << c.what;
    }
}

TEST (KSSelectedLaneCommands, twoModelsNeverActOnEachOthersLanes)
{
    CommandRig first;
    CommandRig second;
    const auto firstNotes = first.notes (0);
    const auto secondNotes = second.notes (0);

    second.press ("reverse");

    EXPECT_EQ (first.notes (0), firstNotes);
    // Shows that the press did have an effect. Without this check the first model would also look
    // untouched if the command had done nothing at all.
    EXPECT_NE (second.notes (0), secondNotes);
}

//==============================================================================
TEST (KSSelectedLaneCommands, aNoteTogglesEachLanesFlagOnItsOwnAndAControllerSetsIt)
{
    // Read and write reach the same flag of a lane, so a case can set up a starting pattern
    // without using the command under test.
    struct Case
    {
        const char* command;
        std::function<bool (KSSequencer&)> read;
        std::function<void (KSSequencer&, bool)> write;
        // The flag after controller values 0, 63, 64, 126 and 127.
        std::array<bool, 5> fromController;
    };

    // The flag follows the controller and switches between 63 and 64.
    const std::array<bool, 5> on { false, false, true, true, true };
    // These commands are named for enabling, but the flag read is a bypass, so the pattern is
    // inverted: 63 leaves the bypass on and 64 takes it off.
    const std::array<bool, 5> notOn { true, true, false, false, false };
    // The flag read is a lock, and only 127 clears it. At 64 and 126 the lock stays on, unlike the
    // commands that switch in the middle.
    const std::array<bool, 5> unlessTop { true, true, true, true, false };

    const Case cases[] {
        { "infinity-active", [] (KSSequencer& l) { return l.isInfinityActive(); }, [] (KSSequencer& l, bool v) { l.setInfinityActive (v); }, on },
        { "fold", [] (KSSequencer& l) { return l.isFoldActive(); }, [] (KSSequencer& l, bool v) { l.setFoldActive (v); }, on },
        { "overlay-fold", [] (KSSequencer& l) { return l.isFoldActive(); }, [] (KSSequencer& l, bool v) { l.setFoldActive (v); }, on },
        { "overlay-show-scale", [] (KSSequencer& l) { return l.isShowScaleActive(); }, [] (KSSequencer& l, bool v) { l.setShowScaleActive (v); }, on },
        { "overlay-pitch-infinity", [] (KSSequencer& l) { return l.getPitchInfinity().active; }, [] (KSSequencer& l, bool v) { l.setPitchInfinityActive (v); }, on },
        { "overlay-volume-infinity", [] (KSSequencer& l) { return l.getVolumeInfinity().active; }, [] (KSSequencer& l, bool v) { l.setVolumeInfinityActive (v); }, on },
        { "overlay-bend-infinity", [] (KSSequencer& l) { return l.getBendInfinity().active; }, [] (KSSequencer& l, bool v) { l.setBendInfinityActive (v); }, on },
        { "bypass-articulation", [] (KSSequencer& l) { return l.getDice().isBypassArticulation(); }, [] (KSSequencer& l, bool v) { l.getDice().setBypassArticulation (v); }, on },
        { "lane-bend-enable", [] (KSSequencer& l) { return l.isBypassBend(); }, [] (KSSequencer& l, bool v) { l.setBypassBend (v); }, notOn },
        { "lane-stutter-enable", [] (KSSequencer& l) { return l.isBypassDensity(); }, [] (KSSequencer& l, bool v) { l.setBypassDensity (v); }, notOn },
        { "mode-pitch-enable", [] (KSSequencer& l) { return l.getDice().isLockPitch(); }, [] (KSSequencer& l, bool v) { l.getDice().setLockPitch (v); }, unlessTop },
        { "mode-volume-enable", [] (KSSequencer& l) { return l.getDice().isLockVolume(); }, [] (KSSequencer& l, bool v) { l.getDice().setLockVolume (v); }, unlessTop },
        { "mode-density-enable", [] (KSSequencer& l) { return l.getDice().isLockDensity(); }, [] (KSSequencer& l, bool v) { l.getDice().setLockDensity (v); }, unlessTop },
        { "mode-bend-enable", [] (KSSequencer& l) { return l.getDice().isLockBend(); }, [] (KSSequencer& l, bool v) { l.getDice().setLockBend (v); }, unlessTop },
    };

    // The order must match the arrays above, since the loop uses the same index for both. An added
    // value needs a sixth entry in each array.
    const int values[] { 0, 63, 64, 126, 127 };

    for (const auto& c : cases)
    {
        // A fresh rig per case keeps them independent; "fold" and "overlay-fold" work on the same
        // lane flag.
        CommandRig rig;

        // Lanes 1, 3 and 5 start with the flag set, the others without.
        for (int i = 0; i < KSManager::numSequencers; ++i)
            c.write (rig.lane (i), i % 2 == 0);

        // The lanes start out mixed, so the press tells a toggle per lane from one value written
        // to all of them: lane index 0 goes from on to off while index 1 goes from off to on.
        rig.press (c.command);

        for (int i = 0; i < KSManager::numSequencers; ++i)
            EXPECT_EQ (c.read (rig.lane (i)), i % 2 != 0) << c.command << " lane " << i;

        rig.press (c.command, false);   // a release leaves them

        for (int i = 0; i < KSManager::numSequencers; ++i)
            EXPECT_EQ (c.read (rig.lane (i)), i % 2 != 0) << c.command << " released, lane " << i;

        for (std::size_t v = 0; v < std::size (values); ++v)
        {
            // The first value, 0, arrives while the lanes still differ, so it also checks that a
            // controller brings them to one common state instead of toggling them.
            rig.cc (c.command, values[v]);

            for (int i = 0; i < KSManager::numSequencers; ++i)
                EXPECT_EQ (c.read (rig.lane (i)), c.fromController[v]) << c.command << " at " << values[v] << ", lane " << i;
        }
    }
}

TEST (KSSelectedLaneCommands, controllerValuesScaleIntoTheirBands)
{
    using Read = std::function<int (KSSequencer&)>;

    // The results are cast to int so that enums, flags and small integers fit one reader type and
    // one table.
    const Read infinityMode = [] (KSSequencer& l) { return (int) l.getInfinityMode(); };
    const Read infinitySteps = [] (KSSequencer& l) { return (int) l.getInfinitySteps(); };
    const Read quantization = [] (KSSequencer& l) { return (int) l.getQuantization(); };
    const Read motion = [] (KSSequencer& l) { return (int) l.getMotion(); };
    const Read key = [] (KSSequencer& l) { return (int) l.getScale().getKey(); };

    struct Case
    {
        const char* command;
        // The pairs are sent in order to the same rig, so a closing 0 after higher values checks
        // that the setting also comes back down.
        std::vector<std::pair<int, int>> valueToResult;
        Read read;
    };

    // Most pairs sit on both sides of a step, to pin down truncation. Percentages match trunc (100
    // × value / 127): 63 gives 49.6 and so 49, 64 gives 50.4 and so 50. Step counts from 1 to 16
    // match 1 + trunc (15 × value / 127): 8 gives 0.94 and stays at 1, 9 gives 1.06 and becomes 2.
    // Full scale is therefore reached at 127 alone, and 126 still gives 15. The three-way modes
    // change at 42 and 84.
    const Case cases[] {
        { "infinity-mode", { { 0, 0 }, { 41, 0 }, { 42, 1 }, { 83, 1 }, { 84, 2 }, { 127, 2 } }, infinityMode },
        { "infinity-counter", { { 0, 1 }, { 8, 1 }, { 9, 2 }, { 126, 15 }, { 127, 16 } }, infinitySteps },
        { "quantization", { { 9, 0 }, { 10, 1 }, { 39, 3 }, { 40, 4 }, { 48, 4 }, { 49, 5 }, { 87, 8 }, { 88, 9 }, { 118, 12 }, { 126, 12 }, { 127, 13 } }, quantization },
        { "motion-direction", { { 41, 0 }, { 42, 1 }, { 84, 2 }, { 0, 0 } }, motion },
        { "scale-root", { { 126, 10 }, { 127, 11 }, { 0, 0 } }, key },
        { "mode-pitch-complexity", { { 63, 49 }, { 64, 50 }, { 127, 100 } }, [] (KSSequencer& l) { return (int) l.getDice().getRiffComplexity(); } },
        { "mode-pitch-repeat-notes", { { 127, 1 }, { 126, 0 } }, [] (KSSequencer& l) { return (int) l.getDice().isRepeatNotes(); } },
        { "mode-duration-staccato-notes", { { 63, 49 }, { 0, 0 } }, [] (KSSequencer& l) { return (int) l.getDice().getStaccatoStepsPercent(); } },
        { "mode-duration-legato-notes", { { 64, 50 }, { 127, 100 } }, [] (KSSequencer& l) { return (int) l.getDice().getLegatoStepsPercent(); } },
        { "mode-volume-adjust", { { 127, 100 }, { 64, 50 } }, [] (KSSequencer& l) { return (int) l.getSteps()[127].volume; } },
        { "mode-volume-full-range", { { 64, 1 }, { 63, 0 } }, [] (KSSequencer& l) { return (int) l.getDice().isVolumeRangeUseFull(); } },
        { "mode-density-adjust", { { 0, 1 }, { 127, 8 }, { 63, 4 } }, [] (KSSequencer& l) { return (int) l.getSteps()[5].density; } },
        { "mode-density-note-amount", { { 63, 49 } }, [] (KSSequencer& l) { return (int) l.getDice().getDensityStepsPercent(); } },
        { "lane-stutter-amount", { { 127, 100 } }, [] (KSSequencer& l) { return (int) l.getDice().getDensityStepsPercent(); } },
        { "mode-bend-note-amount", { { 64, 50 } }, [] (KSSequencer& l) { return (int) l.getDice().getBendStepsPercent(); } },
        { "lane-bend-amount", { { 1, 0 } }, [] (KSSequencer& l) { return (int) l.getDice().getBendStepsPercent(); } },
        { "mode-density-bypass", { { 64, 1 }, { 63, 0 } }, [] (KSSequencer& l) { return (int) l.isBypassDensity(); } },
        { "mode-bend-bypass", { { 64, 1 }, { 63, 0 } }, [] (KSSequencer& l) { return (int) l.isBypassBend(); } },
        { "shuffle", { { 127, 100 }, { 63, 49 } }, [] (KSSequencer& l) { return (int) l.getShuffle(); } },
        { "root-notes", { { 64, 50 } }, [] (KSSequencer& l) { return (int) l.getDice().getRootNotesPercent(); } },
        { "note-length", { { 63, 49 } }, [] (KSSequencer& l) { return (int) l.getDice().getNoteLengthPercent(); } },
        { "overlay-pitch-infinity-steps", { { 0, 1 }, { 127, 16 } }, [] (KSSequencer& l) { return (int) l.getPitchInfinity().steps; } },
        { "overlay-volume-infinity-steps", { { 9, 2 }, { 127, 16 } }, [] (KSSequencer& l) { return (int) l.getVolumeInfinity().steps; } },
        { "overlay-bend-infinity-steps", { { 126, 15 } }, [] (KSSequencer& l) { return (int) l.getBendInfinity().steps; } },
        // 32 steps: trunc (32 × value / 127).
        { "step-range-end", { { 64, 16 }, { 127, 32 } }, [] (KSSequencer& l) { return (int) l.getRange().end; } },
        { "step-range-start", { { 32, 8 }, { 0, 0 } }, [] (KSSequencer& l) { return (int) l.getRange().start; } },
    };

    for (const auto& c : cases)
    {
        CommandRig rig;

        for (const auto& [value, expected] : c.valueToResult)
        {
            rig.cc (c.command, value);

            for (int i = 0; i < KSManager::numSequencers; ++i)
                EXPECT_EQ (c.read (rig.lane (i)), expected) << c.command << " at " << value << ", lane " << i;
        }

        // A note bound to a controller command does nothing.
        const auto before = rig.state();
        rig.press (c.command);
        // The state was taken after the last controller value, so the press has to leave that
        // result in place too.
        EXPECT_EQ (rig.state(), before) << c.command;
    }
}

//==============================================================================
TEST (KSSelectedLaneCommands, rangeStartsAndEndsKeepTheStartBelowTheEnd)
{
    using Get = juce::Range<int> (*) (KSDice&);
    using Set = void (*) (KSDice&, juce::Range<int>);

    // Lambdas without captures convert to plain function pointers, which can be compared. The
    // check of the pitch lock further down relies on this to recognise the pitch cases.
    const Get pitch = [] (KSDice& d) { return d.getPitchRange(); };
    const Get volume = [] (KSDice& d) { return d.getVolumeRange(); };
    const Get density = [] (KSDice& d) { return d.getDensityRange(); };
    const Get bend = [] (KSDice& d) { return d.getBendRange(); };
    const Set setPitch = [] (KSDice& d, juce::Range<int> r) { d.setPitchRange (r); };
    const Set setVolume = [] (KSDice& d, juce::Range<int> r) { d.setVolumeRange (r); };
    const Set setDensity = [] (KSDice& d, juce::Range<int> r) { d.setDensityRange (r); };
    const Set setBend = [] (KSDice& d, juce::Range<int> r) { d.setBendRange (r); };

    struct Case
    {
        const char* command;
        Get get;
        Set set;
        juce::Range<int> before;
        int value;
        juce::Range<int> after;
    };

    // Starts and ends stop one short of each other. For 20 to 100, a start sent 127 lands on 99,
    // and for 40 to 80, an end sent 0 lands on 41. Below that limit the value is scaled: 64 gives
    // a pitch start of 63, which matches trunc (126 × 64 / 127). The minimum and maximum commands
    // further down may meet instead, so a minimum of 60 on 40 to 52 gives 60 to 60. Scrolling 40
    // to 52 keeps its width of 12, so the start can rise no further than 127 - 12 = 115.
    const Case cases[] {
        { "mode-pitch-range-start", pitch, setPitch, { 20, 100 }, 127, { 99, 100 } },
        { "mode-pitch-range-start", pitch, setPitch, { 20, 100 }, 64, { 63, 100 } },
        { "mode-pitch-range-end", pitch, setPitch, { 40, 80 }, 0, { 40, 41 } },
        { "mode-pitch-range-end", pitch, setPitch, { 40, 80 }, 127, { 40, 127 } },
        { "mode-volume-range-start", volume, setVolume, { 10, 90 }, 127, { 89, 90 } },
        { "mode-volume-range-end", volume, setVolume, { 10, 90 }, 0, { 10, 11 } },
        { "mode-density-range-start", density, setDensity, { 2, 5 }, 127, { 4, 5 } },
        { "mode-density-range-start", density, setDensity, { 2, 5 }, 0, { 1, 5 } },
        { "mode-density-range-end", density, setDensity, { 2, 5 }, 127, { 2, 8 } },
        { "mode-bend-range-start", bend, setBend, { 3, 9 }, 0, { 1, 9 } },
        { "mode-bend-range-end", bend, setBend, { 3, 9 }, 127, { 3, 12 } },
        { "mode-bend-range-end", bend, setBend, { 3, 9 }, 0, { 3, 4 } },
        // The piano-roll and modulation-lane minimums and maximums push the other end along.
        { "overlay-pitch-range-min", pitch, setPitch, { 40, 52 }, 60, { 60, 60 } },
        { "overlay-pitch-range-min", pitch, setPitch, { 40, 52 }, 30, { 30, 52 } },
        { "overlay-pitch-range-max", pitch, setPitch, { 40, 52 }, 30, { 30, 30 } },
        { "overlay-pitch-range-max", pitch, setPitch, { 40, 52 }, 127, { 40, 127 } },
        { "lane-volume-min", volume, setVolume, { 10, 90 }, 100, { 100, 100 } },
        { "lane-volume-max", volume, setVolume, { 10, 90 }, 5, { 5, 5 } },
        { "lane-volume-max", volume, setVolume, { 10, 90 }, 127, { 10, 127 } },
        { "lane-bend-min", bend, setBend, { 3, 9 }, 127, { 12, 12 } },
        { "lane-bend-max", bend, setBend, { 3, 9 }, 0, { 0, 0 } },
        { "lane-stutter-min", density, setDensity, { 2, 5 }, 127, { 8, 8 } },
        { "lane-stutter-max", density, setDensity, { 2, 5 }, 0, { 1, 1 } },
        { "lane-stutter-max", density, setDensity, { 2, 5 }, 64, { 2, 4 } },
        // The pitch view's scroll keeps the width.
        { "overlay-pitch-scroll", pitch, setPitch, { 40, 52 }, 0, { 0, 12 } },
        { "overlay-pitch-scroll", pitch, setPitch, { 40, 52 }, 127, { 115, 127 } },
    };

    for (const auto& c : cases)
    {
        CommandRig rig;

        // The range is set through the dice and not by a command, so each case starts from known
        // ends whatever the rig generated.
        for (int i = 0; i < KSManager::numSequencers; ++i)
            c.set (rig.dice (i), c.before);

        rig.cc (c.command, c.value);

        for (int i = 0; i < KSManager::numSequencers; ++i)
        {
            EXPECT_EQ (c.get (rig.dice (i)), c.after) << c.command << " at " << c.value << ", lane " << i;

            // The pitch commands in the table, scrolling included, must leave the pitch range
            // locked. The other ranges are not checked for a lock.
            if (c.get == pitch)
            {
                EXPECT_TRUE (rig.dice (i).isPitchRangeLocked()) << c.command;
            }
        }
    }
}

TEST (KSSelectedLaneCommands, zoomNarrowsAndWidensThePitchViewUntilItsLimits)
{
    struct Case
    {
        const char* command;
        juce::Range<int> before;
        juce::Range<int> afterOne;
        juce::Range<int> afterTwo;
    };

    // One zoom step moves each end by one: 40 to 52 becomes 41 to 51, then 42 to 50. Zooming in on
    // 60 to 61 raises the start to 61 and leaves the end, so the range becomes empty but does not
    // cross over. Zooming out stops each end separately, so 0 to 100 grows at the top only, to 101
    // and then 102.
    const Case cases[] {
        { "overlay-pitch-zoom-in", { 60, 61 }, { 61, 61 }, { 61, 61 } },
        { "overlay-pitch-zoom-in", { 40, 52 }, { 41, 51 }, { 42, 50 } },
        { "overlay-pitch-zoom-out", { 0, 127 }, { 0, 127 }, { 0, 127 } },
        { "overlay-pitch-zoom-out", { 1, 126 }, { 0, 127 }, { 0, 127 } },
        { "overlay-pitch-zoom-out", { 40, 52 }, { 39, 53 }, { 38, 54 } },
        { "overlay-pitch-zoom-out", { 0, 100 }, { 0, 101 }, { 0, 102 } },
    };

    for (const auto& c : cases)
    {
        CommandRig rig;

        for (int i = 0; i < KSManager::numSequencers; ++i)
            rig.dice (i).setPitchRange (c.before);

        // The first step comes from a note and the second from a controller at 127, so both routes
        // have to move the range by the same amount.
        rig.press (c.command);
        EXPECT_EQ (rig.dice (3).getPitchRange(), c.afterOne) << c.command;
        rig.cc (c.command, 127);
        EXPECT_EQ (rig.dice (3).getPitchRange(), c.afterTwo) << c.command;
    }
}

TEST (KSSelectedLaneCommands, stepInfinityIncrementsAndDecrementsStopAt16And1)
{
    struct Case
    {
        const char* command;
        int before;
        int after;
    };

    const Case cases[] {
        { "overlay-pitch-infinity-inc", 16, 16 }, { "overlay-pitch-infinity-inc", 5, 6 },
        { "overlay-pitch-infinity-dec", 1, 1 }, { "overlay-pitch-infinity-dec", 5, 4 },
        { "overlay-volume-infinity-inc", 16, 16 }, { "overlay-volume-infinity-dec", 1, 1 },
        { "overlay-bend-infinity-inc", 15, 16 }, { "overlay-bend-infinity-dec", 2, 1 },
    };

    for (const auto& c : cases)
    {
        CommandRig rig;
        const std::string name (c.command);
        // Picks the overlay to read from the command's name; a name with neither "pitch" nor
        // "volume" is taken as bend. A case for another overlay would need its own branch here.
        const auto read = [&] (KSSequencer& l)
        {
            return name.find ("pitch") != std::string::npos    ? l.getPitchInfinity().steps
                 : name.find ("volume") != std::string::npos ? l.getVolumeInfinity().steps
                                                             : l.getBendInfinity().steps;
        };

        for (int i = 0; i < KSManager::numSequencers; ++i)
        {
            // The three overlays get the same count, so away from the limits a command that
            // changed the wrong one would leave the one being read at its old value and fail.
            rig.lane (i).setPitchInfinitySteps ((std::uint8_t) c.before);
            rig.lane (i).setVolumeInfinitySteps ((std::uint8_t) c.before);
            rig.lane (i).setBendInfinitySteps ((std::uint8_t) c.before);
        }

        rig.press (c.command);

        for (int i = 0; i < KSManager::numSequencers; ++i)
            EXPECT_EQ (read (rig.lane (i)), c.after) << c.command << " from " << c.before;
    }
}

TEST (KSSelectedLaneCommands, infinityModeLeftAndRightTurnEachLaneOnItsOwn)
{
    CommandRig rig;

    // The lanes start in modes 0, 1, 2, 0, 1, 2, so each mode is turned from twice and a lane that
    // took over another's mode would be noticed.
    for (int i = 0; i < KSManager::numSequencers; ++i)
        rig.lane (i).setInfinityMode (static_cast<KSInfinityMode> (i % 3));

    rig.press ("infinity-mode-left");

    // Left means one mode back with wrap-around, written as adding 2 modulo 3 because the
    // remainder of a negative number is negative in C++. Mode 0 goes to 2, and mode 1 to 0.
    for (int i = 0; i < KSManager::numSequencers; ++i)
        EXPECT_EQ ((int) rig.lane (i).getInfinityMode(), (i % 3 + 2) % 3) << i;

    // One step left and two steps right leave each lane one mode ahead of its start, so mode 2
    // wraps round to 0.
    rig.cc ("infinity-mode-right", 127);
    rig.cc ("infinity-mode-right", 127);

    for (int i = 0; i < KSManager::numSequencers; ++i)
        EXPECT_EQ ((int) rig.lane (i).getInfinityMode(), (i % 3 + 1) % 3) << i;
}

//==============================================================================
TEST (KSSelectedLaneCommands, resetAllModesErasesAtEveryControllerValueAndOnAPressOnly)
{
    CommandRig rig;

    // This command has no threshold. Even 0 erases, in contrast to the trigger commands, which
    // wait for 127.
    for (const int value : { 0, 1, 63, 64, 126, 127 })
    {
        // The previous round emptied the lane, so it is filled again; otherwise the check for an
        // empty lane would pass without the command doing anything.
        KSSequencerTest::addStepNotes (rig.lane (2), 4);
        ASSERT_FALSE (rig.notes (2).empty());

        rig.cc ("reset-all-modes", value);
        EXPECT_TRUE (rig.notes (2).empty()) << "value " << value;
    }

    KSSequencerTest::addStepNotes (rig.lane (2), 4);
    rig.press ("reset-all-modes", false);
    // The lane was empty before the four notes were added, so the exact count shows that the
    // release removed none.
    EXPECT_EQ (rig.notes (2).size(), 4u);
    rig.press ("reset-all-modes");
    EXPECT_TRUE (rig.notes (2).empty());
}

TEST (KSSelectedLaneCommands, scaleTypeAt1KeepsTheScaleButFitsTheNotes)
{
    CommandRig rig;
    auto& lane = rig.lane (0);
    lane.setScaleType (2, true);   // a scale without every semitone
    // The type is read back from the lane instead of being assumed equal to the argument, so the
    // later comparison holds however the setter stores it.
    const auto scaleType = lane.getScale().getType();

    lane.erase();

    // Pitches 60 to 71 cover the twelve pitch classes once each, so at least some of them lie
    // outside a scale that leaves out a semitone.
    for (std::uint8_t pitch = 60; pitch < 72; ++pitch)
        KSSequencerTest::addNote (lane, static_cast<std::uint16_t> ((pitch - 60) * 100), 100, pitch);

    rig.cc ("scale-type", 1);
    EXPECT_EQ (lane.getScale().getType(), scaleType);

    std::set<int> pitches;

    // Reduces the pitches to their classes. All twelve were there before the command, so fewer
    // than twelve now means that notes outside the scale were moved onto scale notes or removed.
    for (const auto& n : rig.notes (0))
        pitches.insert (n.pitch % 12);

    EXPECT_LT (pitches.size(), 12u) << "the notes were fitted to the scale";

    rig.cc ("scale-type", 127);
    EXPECT_EQ (lane.getScale().getType(), 67);
}

TEST (KSSelectedLaneCommands, overlayRemixRunsInRemixModeAndRestoresTheDiceMode)
{
    CommandRig rig;
    std::vector<int> modes;

    struct ModeRecorder : public KSManager::Listener
    {
        explicit ModeRecorder (std::vector<int>& m) : modes (m) {}
        void diceModeChanged (KSDiceMode mode) override  { modes.push_back ((int) mode); }
        std::vector<int>& modes;
    } recorder (modes);

    // The recorder is declared after the rig and so is destroyed first. It has to be removed by
    // hand, or the model would keep a pointer to a dead listener.
    rig.model->addListener (&recorder);
    const auto before = rig.notes (1);
    rig.press ("overlay-remix");
    rig.model->removeListener (&recorder);

    EXPECT_EQ (rig.model->getDiceMode(), KSDiceMode::random);
    // Exactly two changes are expected, to mode 1 for the remix and back to mode 0. The final mode
    // alone could not show that the switch took place.
    EXPECT_EQ (modes, (std::vector<int> { 1, 0 }));
    EXPECT_NE (rig.notes (1), before);
}

TEST (KSSelectedLaneCommands, overlayRandomRegeneratesTheVisitedLanesOnTheMessageThread)
{
    CommandRig rig;
    // Selects the lane at index 1, so lane 2 can serve as the one that must stay as it is.
    rig.model->setSelectedRiff (1);
    const auto visited = rig.notes (1);
    const auto other = rig.notes (2);

    // The mapping is called directly, because the rig's own helper would drain the queue on this
    // thread as well. Joining before the notes are read keeps the two threads from touching the
    // lanes at the same time.
    std::thread audio ([&] { rig.mapping().controllerValueChanged (commandId ("overlay-random"), 127); });
    audio.join();
    EXPECT_EQ (rig.notes (1), visited) << "nothing is generated inside the block";

    CommandRig::runPostedJobs();
    EXPECT_NE (rig.notes (1), visited);
    EXPECT_EQ (rig.notes (2), other);
}

//==============================================================================
TEST (KSSelectedLaneCommands, instantRandomPlaysAGeneratedPatternUntilReleasedAndSurvivesRepeats)
{
    CommandRig rig;
    // A copy of each lane's notes from before the first press; every release below has to bring
    // back exactly these.
    std::vector<std::vector<KSNote>> own;

    for (int i = 0; i < KSManager::numSequencers; ++i)
        own.push_back (rig.notes (i));

    const auto expectOwn = [&] (const char* when)
    {
        for (int i = 0; i < KSManager::numSequencers; ++i)
        {
            EXPECT_FALSE (rig.lane (i).isTemporarilyRandom()) << when << ", lane " << i;
            EXPECT_EQ (rig.notes (i), own[static_cast<std::size_t> (i)]) << when << ", lane " << i;
        }
    };

    // The flag must be set in each lane, but the notes need to differ in one lane only, because a
    // generated pattern may happen to equal the lane's own.
    const auto expectRandom = [&] (const char* when)
    {
        int changed = 0;

        for (int i = 0; i < KSManager::numSequencers; ++i)
        {
            EXPECT_TRUE (rig.lane (i).isTemporarilyRandom()) << when << ", lane " << i;
            changed += rig.notes (i) != own[static_cast<std::size_t> (i)] ? 1 : 0;
        }

        EXPECT_GT (changed, 0) << when;
    };

    // A release the lanes never saw pressed changes nothing.
    rig.press ("instant-random", false);
    expectOwn ("released first");

    rig.press ("instant-random");
    expectRandom ("held");
    // If the second press stored the current notes as the lane's own, the release below would
    // bring back a random pattern instead.
    rig.press ("instant-random");   // pressed again while held: the kept copy stays
    expectRandom ("pressed twice");
    rig.press ("instant-random", false);
    expectOwn ("released");
    rig.press ("instant-random", false);
    expectOwn ("released twice");

    // A controller sends a value at every movement.
    for (const int value : { 64, 90, 127, 100 })
        rig.cc ("instant-random", value);

    // Values from 64 up count as held, so the four values amount to one press and three repeats.
    expectRandom ("controller up");

    // 63 is the first value that counts as a release and restores the lanes. 20 and 0 are then
    // repeated releases and must change nothing.
    for (const int value : { 63, 20, 0 })
        rig.cc ("instant-random", value);

    expectOwn ("controller down");

    // From the audio thread the lanes are generated on the message thread: a press and its
    // release within one block arrive there in order.
    std::thread audio ([&]
    {
        rig.mapping().keyPressed (commandId ("instant-random"), true);
        rig.mapping().keyPressed (commandId ("instant-random"), false);
    });
    audio.join();
    // The lanes are still untouched here, since both calls have only queued their work.
    EXPECT_FALSE (rig.lane (0).isTemporarilyRandom()) << "nothing is generated inside the block";
    CommandRig::runPostedJobs();
    // Depends on the queue keeping its order. Were the release to run first, it would find nothing
    // held, and the press after it would leave the lanes random.
    expectOwn ("pressed and released in one block");
}

TEST (KSSelectedLaneCommands, noCommandAllocatesOnTheAudioThread)
{
    if (! EngineTestSupport::allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is off under the sanitizers";

    CommandRig rig;
    auto& mapping = rig.mapping();

    // A press, a second press, a release and the controller values that switch, scale and
    // trigger: every path of every command.
    const auto runAll = [&mapping] (KSMidiCommandId id)
    {
        // The second press takes the path of a command whose lanes are already held or already
        // changed by the first.
        mapping.keyPressed (id, true);
        mapping.keyPressed (id, true);
        mapping.keyPressed (id, false);

        for (const int value : { 0, 63, 64, 100, 127 })
            mapping.controllerValueChanged (id, static_cast<std::uint8_t> (value));
    };

    for (const auto& command : midiCommandList)
    {
        if (isDirectCommand (command.identifier))
            continue;

        // Each command is measured in both dice modes, so a path taken in only one of them is
        // counted too.
        for (const auto mode : { KSDiceMode::random, KSDiceMode::remix })
        {
            rig.model->setDiceMode (mode);

            // Lanes with riffs to work on, and once on the message thread first, so that
            // what is set up once (on first use) is not counted as the audio thread's.
            for (int i = 0; i < KSManager::numSequencers; ++i)
                rig.lane (i).generatePattern (KSMode::all);

            runAll (command.id);
            CommandRig::runPostedJobs();

            // The uncounted run has altered the lanes, and a command such as reset-all-modes has
            // emptied them. New riffs give the counted run notes to work on again.
            for (int i = 0; i < KSManager::numSequencers; ++i)
                rig.lane (i).generatePattern (KSMode::all);

            // Only the mapping calls lie inside the counted part. The jobs they post run
            // afterwards on this thread, where allocating is allowed.
            const auto allocations = allocationsOnAudioThread ([&] { runAll (command.id); });
            EXPECT_EQ (allocations, 0) << command.identifier << " in dice mode " << (int) mode;
            CommandRig::runPostedJobs();
        }
    }

    // Delivers the notifications still posted while the rig and its model exist.
    KSSequencerTest::deliverPostedNotifications();
}

TEST (KSSelectedLaneCommands, instantRandomHandedOffTheAudioThreadDoesNothingOnceTheModelIsGone)
{
    // Held by pointer so that the model can be destroyed in the middle of the test, between
    // posting the job and running it.
    auto rig = std::make_unique<CommandRig>();
    // Refers into the rig's model and is valid only until the reset below; the thread that uses it
    // is joined before that.
    auto& mapping = rig->mapping();

    std::thread audio ([&] { mapping.keyPressed (commandId ("instant-random"), true); });
    audio.join();

    rig.reset();
    CommandRig::runPostedJobs();   // the job finds the model gone (AddressSanitizer would see a use)
}

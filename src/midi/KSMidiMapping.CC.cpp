#include "midi/KSMidiMapping.h"

#include "audio/KSPerformanceManager.h"
#include "midi/KSMidiCommandRows.h"
#include "midi/KSMidiCommands.h"
#include "midi/KSMidiMapping.SelectedLanes.h"
#include "model/KSManager.h"

#include <algorithm>
#include <iterator>

// The execution of bound commands: the two entry points that handleControlMessage() calls on
// the audio thread, inside the processor's block, and every command that acts on the central
// model, the performance manager, the instrument track or one fixed lane. Everything else
// goes on to the commands of the selected and linked lanes (KSMidiMapping.SelectedLanes*).
//
// Nothing here allocates, waits on anything but the callees' own locks, or does I/O. What must
// not happen inside a block is handed to the message thread through
// KSManager::postToMessageThread, the model's one way to ask for work from the audio thread:
// - the instrument track's gain (its setter belongs to the message thread), always posted;
// - the generations that do not fit 5 % of a 64-sample block at 48 kHz
//   (bench/MidiCommandBench.cpp): the remix slots (23 slots x 6 lanes) and the commands that
//   generate every visited lane with the main dice ("global-dice", "overlay-random",
//   "overlay-remix", up to six whole-lane generations). Called on the message thread they
//   run at once; from any other thread they are posted and run 0-10 ms later, on the lanes
//   selected then (KSSelectedLaneCommands::runOffAudioThread, which "instant-random" uses
//   too). When the queue is full those run at once instead; a remix-slot request is dropped.
// Posted work is dropped when the model is gone by the time it would run.
//
// Controller values: on = 64 or more, top = exactly 127, norm = value / 127 as a float; every
// scaled value is computed in floats and truncated toward zero.

namespace
{
    consteval KSMidiCommandId id (std::string_view identifier) { return midiCommandIdOf (identifier); }

    /** The twelve actions of each fixed lane, in the command list's order of blocks. */
    enum class LaneAction : std::uint8_t
    {
        select, solo, mute, link, lock, regenerate, remix, speedHalf, speedDouble, exportRiff, octave, clear
    };

    /** The command of an action on lane 0-5 (rows 65-136: twelve blocks of six). */
    constexpr KSMidiCommandId laneCommand (LaneAction action, std::size_t lane) noexcept
    {
        return midiCommandList[KSMidiCommands::firstLaneCommandRow + static_cast<std::size_t> (action) * 6 + lane].id;
    }

    static_assert (laneCommand (LaneAction::select, 0) == id ("riff-1-select"));
    static_assert (laneCommand (LaneAction::solo, 5) == id ("riff-6-solo"));
    static_assert (laneCommand (LaneAction::exportRiff, 0) == id ("riff-1-export"));
    static_assert (laneCommand (LaneAction::clear, 5) == id ("riff-6-clear"));

    /** The action of a fixed-lane command. Only called with ids of rows 65-136. */
    LaneAction laneActionOf (KSMidiCommandId command) noexcept
    {
        const auto row = KSMidiCommandRows::rowOf (command);
        return static_cast<LaneAction> ((row - KSMidiCommands::firstLaneCommandRow) / 6);
    }

    /** The commands that can be bound and do nothing, on a note or a controller. */
    constexpr KSMidiCommandId commandsWithoutAction[] {
        id ("trigger-hold"), id ("mode-duration-enable"), id ("mode-duration-adjust"),
        id ("mode-duration-staccato-all"), id ("mode-duration-legato-all"),
        id ("mode-duration-range-start"), id ("mode-duration-range-end"),
        id ("riff-1-export"), id ("riff-2-export"), id ("riff-3-export"),
        id ("riff-4-export"), id ("riff-5-export"), id ("riff-6-export"),
        id ("show-scale"), id ("performance-mode"), id ("remixes-move"), id ("remixes-lock"),
        id ("remixes-erase"), id ("edit-seq"), id ("erase-seq"), id ("export-seq"),
        id ("gategrid-lock-mode")
    };

    static_assert (std::size (commandsWithoutAction) == 22);

    constexpr bool hasNoAction (KSMidiCommandId command) noexcept
    {
        return std::find (std::begin (commandsWithoutAction), std::end (commandsWithoutAction), command)
               != std::end (commandsWithoutAction);
    }

    constexpr bool isFixedLaneCommand (std::size_t row) noexcept
    {
        return row >= KSMidiCommands::firstLaneCommandRow
               && row < KSMidiCommands::firstLaneCommandRow + KSMidiCommands::numLaneCommands;
    }

    /** The controller value read once per call. */
    struct ControllerValue
    {
        explicit ControllerValue (std::uint8_t v) noexcept
            : value (v), on (v >= 64), top (v == 127), norm (static_cast<float> (v) / 127.0f)
        {
        }

        /** trunc (norm x factor + offset), in floats. */
        int scaled (float factor, float offset = 0.0f) const noexcept  { return static_cast<int> (norm * factor + offset); }

        const std::uint8_t value;
        const bool on;
        const bool top;
        const float norm;
    };

    /** The five octave bands of a controller: trunc (value x 1/128 x 5), 0 to 4. */
    std::uint8_t octaveBand (std::uint8_t value) noexcept
    {
        return static_cast<std::uint8_t> (static_cast<float> (value) * 0.0078125f * 5.0f);
    }

    /** value / 42, at most 2: three bands of a controller's range. */
    std::uint8_t thirdOfRange (std::uint8_t value) noexcept
    {
        return static_cast<std::uint8_t> (std::min (value / 42, 2));
    }

    /** Flips a lane flag, read and written under the lane lock so that the toggle is one
        step for the lane's other users.
    */
    template <typename Read, typename Write>
    void toggleLaneFlag (KSSequencer& lane, Read read, Write write)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        write (lane, ! read (lane));
    }

    /** One lane generated with the model's dice mode set to remix for the time of it; the
        mode read before is written back whatever the generation did.
    */
    void remixLane (KSManager& model, KSSequencer& lane)
    {
        const auto previous = model.getDiceMode();
        model.setDiceMode (KSDiceMode::remix);
        lane.generatePattern (KSMode::all);
        model.setDiceMode (previous);
    }

    void stepGategridInfinity (KSManager& model, int step)
    {
        const auto mode = static_cast<int> (model.getGategridInfinityMode());
        model.setGategridInfinityState (static_cast<KSInfinityMode> ((mode + step + 3) % 3),
                                        model.getGategridInfinitySteps(),
                                        model.isGategridInfinityActive());
    }

    /** The commands of the selected lanes whose generation runs off the audio thread. */
    constexpr bool generatesTooLongForABlock (KSMidiCommandId command) noexcept
    {
        return command == id ("global-dice") || command == id ("overlay-random") || command == id ("overlay-remix");
    }

    using KSSelectedLaneCommands::runOffAudioThread;
}

//==============================================================================
void KSMidiMapping::keyPressed (KSMidiCommandId command, bool on)
{
    if (command == noMidiCommand || hasNoAction (command))
        return;

    // "instant-random" is the one command that acts on the release too; the selected-lane
    // commands see every call and check on themselves.
    if (! on)
    {
        selectedLaneKeyPressed (command, on);
        return;
    }

    auto& performance = model.getPerformanceManager();

    switch (command)
    {
        case id ("remixes-generate"):
            // Besides its length, the slots' generation hands its results over in a way that
            // is not safe on the audio thread: never run it there, even with a full queue.
            runOffAudioThread (model, [] (KSManager& m) { m.getPerformanceManager().generateRemixes(); },
                               KSSelectedLaneCommands::WhenQueueFull::drop);
            return;
        case id ("remixes-clear"):            performance.clearRemixes(); return;
        case id ("riffs-hold"):               performance.setRiffsHold (! performance.isRiffsHold()); return;
        case id ("sequencer-hold"):           performance.setSequencerHold (! performance.isSequencerHold()); return;
        case id ("remixes-hold"):             performance.setRemixesHold (! performance.isRemixesHold()); return;
        case id ("gategrid-infinity-left"):   stepGategridInfinity (model, -1); return;
        case id ("gategrid-infinity-right"):  stepGategridInfinity (model, 1); return;
        case id ("gategrid-mono"):            model.setGategridPlayMode (KSManager::GategridMode::mono); return;
        case id ("gategrid-poly"):            model.setGategridPlayMode (KSManager::GategridMode::poly); return;
        case id ("gategrid-random"):          model.randomizeGategridBlocksForSelected(); return;
        case id ("overlay-volume-inc"):       model.nudgeGlobalVolume (1); return;
        case id ("overlay-volume-dec"):       model.nudgeGlobalVolume (-1); return;
        case id ("lane-volume-random"):       model.randomizeGlobalVolume(); return;
        case id ("lane-volume-reset"):        model.setGlobalVolumeAll (100, true); return;
        case id ("lane-bend-random"):         model.randomizeGlobalBends(); return;
        case id ("lane-bend-reset"):          model.clearGlobalBends(); return;
        case id ("lane-stutter-random"):      model.randomizeGlobalDensity(); return;
        case id ("lane-stutter-reset"):       model.setGlobalDensityAll (1, true); return;
        case id ("open-instrument-ui"):       model.invokeInstrumentUI(); return;
        default: break;
    }

    if (generatesTooLongForABlock (command))
    {
        runOffAudioThread (model, [command] (KSManager& m) { m.getMidiManager().getMapping().selectedLaneKeyPressed (command, true); });
        return;
    }

    const auto row = KSMidiCommandRows::rowOf (command);

    if (isFixedLaneCommand (row))
    {
        const auto index = toRiffIndex (command);
        auto& lane = *model.getSequencer (index);

        switch (laneActionOf (command))
        {
            case LaneAction::select:       model.setSelectedRiff (index); break;
            case LaneAction::solo:         toggleLaneFlag (lane, [] (KSSequencer& l) { return l.isSoloed(); }, [] (KSSequencer& l, bool v) { l.setSolo (v, true); }); break;
            case LaneAction::mute:         toggleLaneFlag (lane, [] (KSSequencer& l) { return l.isMuted(); }, [] (KSSequencer& l, bool v) { l.setMute (v, true); }); break;
            case LaneAction::link:         toggleLaneFlag (lane, [] (KSSequencer& l) { return l.isLinked(); }, [] (KSSequencer& l, bool v) { l.setLink (v); }); break;
            case LaneAction::lock:         toggleLaneFlag (lane, [] (KSSequencer& l) { return l.isLocked(); }, [] (KSSequencer& l, bool v) { l.setLocked (v); }); break;
            case LaneAction::regenerate:   lane.generatePattern (KSMode::all); break;
            case LaneAction::remix:        remixLane (model, lane); break;
            case LaneAction::speedHalf:    lane.scaleNoteLengths (0.5); break;
            case LaneAction::speedDouble:  lane.scaleNoteLengths (2.0); break;
            case LaneAction::clear:        lane.erase(); break;
            case LaneAction::exportRiff:
            case LaneAction::octave:       break;
        }

        return;
    }

    selectedLaneKeyPressed (command, on);
}

//==============================================================================
void KSMidiMapping::controllerValueChanged (KSMidiCommandId command, std::uint8_t value)
{
    if (command == noMidiCommand || hasNoAction (command))
        return;

    const ControllerValue cc (value);
    auto& performance = model.getPerformanceManager();

    switch (command)
    {
        // Switch and continuous commands: every value.
        case id ("trigger-mode"):
            performance.setSequencerMode (cc.on ? KSSequencerMode::keyboard : KSSequencerMode::playback);
            return;
        case id ("dice-mode"):            model.setDiceMode (static_cast<KSDiceMode> (thirdOfRange (value))); return;
        case id ("all-sequencers-mode"):  model.setAllMode (cc.on, false); return;
        case id ("octave-transpose"):     model.setGlobalOctaveState (octaveBand (value)); return;
        case id ("remixes-quantize"):     performance.setQuantizeRemixes (cc.on); return;
        case id ("riffs-hold"):           performance.setRiffsHold (cc.on); return;
        case id ("sequencer-hold"):       performance.setSequencerHold (cc.on); return;
        case id ("remixes-hold"):         performance.setRemixesHold (cc.on); return;
        case id ("gategrid-division"):
        {
            constexpr std::uint8_t counts[] { 4, 8, 16 };
            model.setNumGategridBlocks (counts[std::min (cc.scaled (3.0f), 2)]);
            return;
        }
        case id ("gategrid-complexity"):
            model.setGategridComplexity (static_cast<KSManager::GategridComplexity> (std::clamp (cc.scaled (3.0f), 0, 2)));
            return;
        case id ("playback-speed"):
        {
            constexpr double speeds[] { 0.25, 0.5, 1.0, 2.0 };
            model.setGlobalPlaybackSpeedMultiplier (speeds[std::min (cc.scaled (4.0f), 3)]);
            return;
        }
        case id ("synth-volume"):
            // The track's setter belongs to the message thread; norm is 0 to 1.
            model.postToMessageThread ([gain = cc.norm] (KSManager& m) { m.getAudioTrackManager().setMasterGain (gain); });
            return;

        // Trigger commands: only at 127.
        case id ("remixes-generate"):
        case id ("remixes-clear"):
        case id ("gategrid-infinity-left"):
        case id ("gategrid-infinity-right"):
        case id ("gategrid-mono"):
        case id ("gategrid-poly"):
        case id ("gategrid-random"):
        case id ("overlay-volume-inc"):
        case id ("overlay-volume-dec"):
        case id ("lane-volume-random"):
        case id ("lane-volume-reset"):
        case id ("lane-bend-random"):
        case id ("lane-bend-reset"):
        case id ("lane-stutter-random"):
        case id ("lane-stutter-reset"):
        case id ("open-instrument-ui"):
        case id ("global-dice"):
        case id ("overlay-random"):
        case id ("overlay-remix"):
            if (cc.top)
                keyPressed (command, true);

            return;

        default: break;
    }

    const auto row = KSMidiCommandRows::rowOf (command);

    if (isFixedLaneCommand (row))
    {
        const auto index = toRiffIndex (command);
        auto& lane = *model.getSequencer (index);

        switch (laneActionOf (command))
        {
            case LaneAction::solo:    lane.setSolo (cc.on, true); break;
            case LaneAction::mute:    lane.setMute (cc.on, true); break;
            case LaneAction::link:    lane.setLink (cc.on); break;
            case LaneAction::lock:    lane.setLocked (cc.on); break;
            case LaneAction::octave:  lane.setOctaveState (octaveBand (value), true, true); break;
            case LaneAction::exportRiff: break;
            case LaneAction::select:
            case LaneAction::regenerate:
            case LaneAction::remix:
            case LaneAction::speedHalf:
            case LaneAction::speedDouble:
            case LaneAction::clear:
                if (cc.top)
                    keyPressed (command, true);

                break;
        }

        return;
    }

    selectedLaneControllerValueChanged (command, value);
}

#include "midi/KSMidiMapping.h"
#include "midi/KSMidiMapping.SelectedLanes.h"

#include "midi/KSMidiCommands.h"
#include "model/KSManager.h"

#include <algorithm>

// The commands that act on the lanes the user works on: every lane that
// KSManager::forEachSelectedAndLinkedSequences visits (all six while none is selected), in
// lane order, each with its own dice.
//
// Audio thread (handleControlMessage), inside the processor's block. Nothing here allocates:
// the visitor's callables capture at most two words, so std::function keeps them inline, and
// the callees post their notifications through the fixed message-thread queue. Each callee
// takes its own lane or dice lock; a toggle reads the flag it flips under the lane lock.
// What generates every visited lane anew is too long for a block: "instant-random" hands
// itself to the message thread here, and the dispatch does so for "global-dice",
// "overlay-random" and "overlay-remix" (it calls those on the message thread).
//
// Controller values: on = 64 or more, top = exactly 127, norm = value / 127 as a float; every
// scaled value is computed in floats and truncated toward zero (KSSelectedLaneCommands::scaled).

namespace
{
    using Lane = KSSequencer;
    using Dice = KSDice;
    using LaneLock = KSRecursiveLock::ScopedLockType;
    using KSSelectedLaneCommands::forEachLane;
    using KSSelectedLaneCommands::setLockedPitchRange;

    consteval KSMidiCommandId id (std::string_view identifier) { return midiCommandIdOf (identifier); }

    //==============================================================================
    /** Flags a note toggles on each lane and a controller sets from its value. */
    enum class FlagRule : std::uint8_t
    {
        on,            ///< the controller writes on
        notOn,         ///< the controller writes ! on (the bypass behind an enable button)
        unlessTop      ///< the controller writes value != 127 (a mode lock: 127 unlocks)
    };

    struct LaneFlag
    {
        KSMidiCommandId command;
        FlagRule rule;
        bool (*read) (Lane&);
        void (*write) (Lane&, bool);
    };

    constexpr LaneFlag laneFlags[] {
        { id ("infinity-active"), FlagRule::on,
          [] (Lane& l) { return l.isInfinityActive(); }, [] (Lane& l, bool v) { l.setInfinityActive (v); } },
        { id ("fold"), FlagRule::on,
          [] (Lane& l) { return l.isFoldActive(); }, [] (Lane& l, bool v) { l.setFoldActive (v); } },
        { id ("overlay-fold"), FlagRule::on,
          [] (Lane& l) { return l.isFoldActive(); }, [] (Lane& l, bool v) { l.setFoldActive (v); } },
        { id ("overlay-show-scale"), FlagRule::on,
          [] (Lane& l) { return l.isShowScaleActive(); }, [] (Lane& l, bool v) { l.setShowScaleActive (v); } },
        { id ("overlay-pitch-infinity"), FlagRule::on,
          [] (Lane& l) { return l.getPitchInfinity().active.get(); }, [] (Lane& l, bool v) { l.setPitchInfinityActive (v); } },
        { id ("overlay-volume-infinity"), FlagRule::on,
          [] (Lane& l) { return l.getVolumeInfinity().active.get(); }, [] (Lane& l, bool v) { l.setVolumeInfinityActive (v); } },
        { id ("overlay-bend-infinity"), FlagRule::on,
          [] (Lane& l) { return l.getBendInfinity().active.get(); }, [] (Lane& l, bool v) { l.setBendInfinityActive (v); } },
        { id ("lane-bend-enable"), FlagRule::notOn,
          [] (Lane& l) { return l.isBypassBend(); }, [] (Lane& l, bool v) { l.setBypassBend (v); } },
        { id ("lane-stutter-enable"), FlagRule::notOn,
          [] (Lane& l) { return l.isBypassDensity(); }, [] (Lane& l, bool v) { l.setBypassDensity (v); } },
        { id ("bypass-articulation"), FlagRule::on,
          [] (Lane& l) { return l.getDice().isBypassArticulation(); }, [] (Lane& l, bool v) { l.getDice().setBypassArticulation (v); } },
        { id ("mode-pitch-enable"), FlagRule::unlessTop,
          [] (Lane& l) { return l.getDice().isLockPitch(); }, [] (Lane& l, bool v) { l.getDice().setLockPitch (v); } },
        { id ("mode-volume-enable"), FlagRule::unlessTop,
          [] (Lane& l) { return l.getDice().isLockVolume(); }, [] (Lane& l, bool v) { l.getDice().setLockVolume (v); } },
        { id ("mode-density-enable"), FlagRule::unlessTop,
          [] (Lane& l) { return l.getDice().isLockDensity(); }, [] (Lane& l, bool v) { l.getDice().setLockDensity (v); } },
        { id ("mode-bend-enable"), FlagRule::unlessTop,
          [] (Lane& l) { return l.getDice().isLockBend(); }, [] (Lane& l, bool v) { l.getDice().setLockBend (v); } },
    };

    const LaneFlag* findLaneFlag (KSMidiCommandId command) noexcept
    {
        for (const auto& flag : laneFlags)
            if (flag.command == command)
                return &flag;

        return nullptr;
    }

    /** Flips the flag of one lane, read and written under the lane lock so that the toggle is
        one step for the lane's other users. The lane lock comes before the dice lock, so
        this holds for the dice's flags too.
    */
    void toggle (const LaneFlag& flag, Lane& lane)
    {
        const LaneLock sl (lane.getLock());
        flag.write (lane, ! flag.read (lane));
    }

    //==============================================================================
    // The piano-roll pitch view's zoom: the dice's pitch range narrowed or widened by one
    // at each end.

    void zoomPitchIn (Dice& dice)
    {
        const auto range = dice.getPitchRange();
        const auto s = range.getStart();
        const auto e = range.getEnd();

        if (e <= s)
            return;

        const auto newStart = s + 1;
        setLockedPitchRange (dice, newStart, std::max (e - 1, newStart));
    }

    void zoomPitchOut (Dice& dice)
    {
        const auto range = dice.getPitchRange();
        const auto s = range.getStart();
        const auto e = range.getEnd();

        if (s <= 0 && e >= 127)
            return;

        const auto newStart = s >= 2 ? s - 1 : 0;
        setLockedPitchRange (dice, newStart, std::max (std::min (e, 126) + 1, newStart));
    }

    /** One of the step infinities of a lane (pitch, volume or bend). */
    struct StepInfinityAccess
    {
        const Lane::StepInfinity& (Lane::*get) () const noexcept;
        void (Lane::*setSteps) (std::uint8_t);
    };

    constexpr StepInfinityAccess pitchInfinity  { &Lane::getPitchInfinity,  &Lane::setPitchInfinitySteps };
    constexpr StepInfinityAccess volumeInfinity { &Lane::getVolumeInfinity, &Lane::setVolumeInfinitySteps };
    constexpr StepInfinityAccess bendInfinity   { &Lane::getBendInfinity,   &Lane::setBendInfinitySteps };

    /** steps + delta, kept within 1-16; read and written under the lane lock. */
    void stepInfinityBy (const StepInfinityAccess& access, Lane& lane, int delta)
    {
        const LaneLock sl (lane.getLock());
        const int current = (lane.*access.get)().steps;
        (lane.*access.setSteps) (static_cast<std::uint8_t> (juce::jlimit (1, 16, current + delta)));
    }

    KSInfinityMode nextInfinityMode (KSInfinityMode mode, int delta) noexcept
    {
        return static_cast<KSInfinityMode> ((static_cast<int> (mode) + 3 + delta) % 3);
    }

    //==============================================================================
    void generateSelectedLanes (KSManager& model, KSMode mode, bool blink)
    {
        if (blink)
            forEachLane (model, [mode] (Lane& l) { l.generatePattern (mode); l.blinkDiceButton(); });
        else
            forEachLane (model, [mode] (Lane& l) { l.generatePattern (mode); });

        model.randomizeGlobalVolume();
        model.randomizeGlobalDensity();
        model.randomizeGlobalBends();
    }

    bool runTrigger (KSManager& model, KSMidiCommandId command, bool act)
    {
        // Runs the action on each lane only when the command is to act.
        const auto each = [&model, act] (auto action)
        {
            if (act)
                forEachLane (model, action);
        };

        switch (command)
        {
            case id ("global-dice"):
                if (act)
                    generateSelectedLanes (model, KSMode::pitch, false);
                return true;

            case id ("mode-pitch"): case id ("mode-duration"): case id ("mode-volume"):
            case id ("mode-density"): case id ("mode-bend"):
            {
                const auto mode = toMode (command);
                each ([mode] (Lane& l) { l.setMode (mode); });
                return true;
            }

            case id ("mode-pitch-randomize"): case id ("mode-duration-randomize"): case id ("mode-volume-randomize"):
            case id ("mode-density-randomize"): case id ("mode-bend-randomize"):
            {
                const auto mode = toMode (command);
                each ([mode] (Lane& l) { l.generatePattern (mode); });
                return true;
            }

            case id ("mode-pitch-reset"): case id ("mode-duration-reset"): case id ("mode-volume-reset"):
            case id ("mode-density-reset"): case id ("mode-bend-reset"):
            {
                const auto mode = toMode (command);
                each ([mode] (Lane& l) { l.setResetByMode (mode); });
                return true;
            }

            case id ("rearrange"):              each ([] (Lane& l) { l.sliceAndShuffle(); }); return true;
            case id ("reverse"):                each ([] (Lane& l) { l.reverse(); }); return true;
            case id ("transpose-up"):
            case id ("overlay-transpose-up"):   each ([] (Lane& l) { l.transpose (1); }); return true;
            case id ("transpose-down"):
            case id ("overlay-transpose-down"): each ([] (Lane& l) { l.transpose (-1); }); return true;
            case id ("shift-left"):
            case id ("overlay-shift-left"):     each ([] (Lane& l) { l.shift (-1); }); return true;
            case id ("shift-right"):
            case id ("overlay-shift-right"):    each ([] (Lane& l) { l.shift (1); }); return true;
            case id ("reset-locks"):            each ([] (Lane& l) { l.resetLocks(); l.clearGategridLocks(); }); return true;
            case id ("fit-to-scale"):
            case id ("overlay-fit-scale"):      each ([] (Lane& l) { l.fitToScale(); }); return true;
            case id ("focus"):                  each ([] (Lane& l) { l.focusNotes (true); }); return true;

            case id ("infinity-mode-left"):
                each ([] (Lane& l) { l.setInfinityMode (nextInfinityMode (l.getInfinityMode(), -1)); });
                return true;

            case id ("infinity-mode-right"):
                each ([] (Lane& l) { l.setInfinityMode (nextInfinityMode (l.getInfinityMode(), 1)); });
                return true;

            case id ("overlay-pitch-infinity-dec"):  each ([] (Lane& l) { stepInfinityBy (pitchInfinity, l, -1); }); return true;
            case id ("overlay-pitch-infinity-inc"):  each ([] (Lane& l) { stepInfinityBy (pitchInfinity, l, 1); }); return true;
            case id ("overlay-volume-infinity-dec"): each ([] (Lane& l) { stepInfinityBy (volumeInfinity, l, -1); }); return true;
            case id ("overlay-volume-infinity-inc"): each ([] (Lane& l) { stepInfinityBy (volumeInfinity, l, 1); }); return true;
            case id ("overlay-bend-infinity-dec"):   each ([] (Lane& l) { stepInfinityBy (bendInfinity, l, -1); }); return true;
            case id ("overlay-bend-infinity-inc"):   each ([] (Lane& l) { stepInfinityBy (bendInfinity, l, 1); }); return true;

            case id ("overlay-pitch-zoom-in"):  each ([] (Lane& l) { zoomPitchIn (l.getDice()); }); return true;
            case id ("overlay-pitch-zoom-out"): each ([] (Lane& l) { zoomPitchOut (l.getDice()); }); return true;

            // The dispatch calls this one (and "global-dice", "overlay-remix") on the message
            // thread: six whole-lane generations do not fit an audio block.
            case id ("overlay-random"):
                if (act)
                    generateSelectedLanes (model, KSMode::all, true);
                return true;

            case id ("overlay-remix"):
                if (act)
                {
                    // The remix runs in Remix dice mode whatever the mode is, which comes back after.
                    const auto previous = model.getDiceMode();
                    model.setDiceMode (KSDiceMode::remix);
                    generateSelectedLanes (model, KSMode::all, true);
                    model.setDiceMode (previous);
                }
                return true;

            case id ("lane-volume-full-range"):
                each ([] (Lane& l) { l.getDice().setVolumeRange ({ 0, 127 }); });
                return true;

            default:
                return false;
        }
    }

    void setSelectedLanesTemporarilyRandom (KSManager& model, bool on)
    {
        forEachLane (model, [on] (Lane& l)
        {
            bool alreadyThere = false;

            {
                const LaneLock sl (l.getLock());
                alreadyThere = l.isTemporarilyRandom() == on;
            }

            if (! alreadyThere)
                l.setTemporarilyRandom (on, true);
        });
    }

    /** Turns the visited lanes temporarily random or back, off the audio thread: turning on
        generates every lane anew. A lane already in the state asked for is left as it
        is: a second turn-on would keep the generated pattern as the lane's own, and a
        turn-off without a turn-on has nothing to bring back.
    */
    void setTemporarilyRandom (KSManager& model, bool on)
    {
        KSSelectedLaneCommands::runOffAudioThread (model, [on] (KSManager& m) { setSelectedLanesTemporarilyRandom (m, on); });
    }

    void eraseSelectedLanes (KSManager& model)
    {
        forEachLane (model, [] (Lane& l) { l.erase(); });
    }

    bool toggleFlag (KSManager& model, KSMidiCommandId command)
    {
        const auto* flag = findLaneFlag (command);

        if (flag == nullptr)
            return false;

        forEachLane (model, [flag] (Lane& l) { toggle (*flag, l); });
        return true;
    }

    bool setFlag (KSManager& model, KSMidiCommandId command, std::uint8_t value)
    {
        const auto* flag = findLaneFlag (command);

        if (flag == nullptr)
            return false;

        const auto state = flag->rule == FlagRule::on      ? value >= 64
                         : flag->rule == FlagRule::notOn   ? value < 64
                                                           : value != 127;

        forEachLane (model, [flag, state] (Lane& l) { flag->write (l, state); });
        return true;
    }

    constexpr auto instantRandom = id ("instant-random");
    constexpr auto resetAllModes = id ("reset-all-modes");
} // namespace

bool KSMidiMapping::selectedLaneKeyPressed (KSMidiCommandId command, bool on)
{
    // The one command that acts on the release too.
    if (command == instantRandom)
    {
        setTemporarilyRandom (model, on);
        return true;
    }

    if (command == resetAllModes)
    {
        if (on)
            eraseSelectedLanes (model);

        return true;
    }

    if (findLaneFlag (command) != nullptr)
        return ! on || toggleFlag (model, command);

    if (runTrigger (model, command, on))
        return true;

    // The controller-only commands have no note action; they are still this set's.
    return KSSelectedLaneCommands::runContinuous (model, command, 0, false);
}

bool KSMidiMapping::selectedLaneControllerValueChanged (KSMidiCommandId command, std::uint8_t value)
{
    if (command == instantRandom)
    {
        setTemporarilyRandom (model, value >= 64);
        return true;
    }

    // Every value erases, 0 included.
    if (command == resetAllModes)
    {
        eraseSelectedLanes (model);
        return true;
    }

    return setFlag (model, command, value)
        || runTrigger (model, command, value == 127)
        || KSSelectedLaneCommands::runContinuous (model, command, value, true);
}

/*
 * Turns one controller value into a setting on each visited lane or its dice. runContinuous finds
 * the command in a single switch, scales the value once for all lanes and hands a small lambda to
 * forEachLane. What depends on a lane's own state, such as the other end of a range or the step
 * count, is read inside the lambda, so one controller value can give different results on
 * different lanes. Of the range helpers, two hold the other end still and stop the moved one
 * beside it, and two let the moved end push the other along. Pitch ranges bypass these helpers
 * because they must be locked before they are set.
 */
#include "midi/KSMidiMapping.SelectedLanes.h"

#include "model/KSManager.h"

#include <algorithm>

// The selected-lane commands that act at every controller value: mode parameters, dice
// ranges, scale, quantisation, steps, motion, shuffle, the piano-roll pitch view and the
// modulation lanes' ranges. A note bound to one of them does nothing. Audio thread; see
// KSMidiMapping.SelectedLanes.cpp for what holds for all of them.

namespace
{
    using Lane = KSSequencer;
    using Dice = KSDice;
    using Range = juce::Range<int>;
    using RangeGetter = Range (Dice::*) () const noexcept;
    using RangeSetter = void (Dice::*) (Range);

    // Being consteval, the ids are compile-time constants, which lets them stand as case labels.
    // Two labels with the same id in one switch do not compile, but an id repeated in another
    // file's switch goes unnoticed.
    consteval KSMidiCommandId id (std::string_view identifier) { return midiCommandIdOf (identifier); }

    /** value / 42 at most 2: the three bands 0-41, 42-83 and 84-127. */
    std::uint8_t thirdOf (std::uint8_t value) noexcept
    {
        // The cap matters only for 126 and 127, where the integer division gives 3; a fourth value
        // would lie outside the three modes that the callers cast to.
        return static_cast<std::uint8_t> (std::min (value / 42, 2));
    }

    // A dice range's start or end moved by a controller. The range is read and written in
    // one go on the audio thread, the only thread the commands run on.

    /** (min (end - 1, start), end): the start stays below the end. */
    void rangeStartBelowEnd (Lane& lane, RangeGetter get, RangeSetter set, int start)
    {
        auto& dice = lane.getDice();
        // The end is read first and written back unchanged. With a range of 20-80 and a wanted
        // start of 100, min (79, 100) gives 79-80. Without the limit, juce::Range would raise its
        // end to the start and the controller would move the wrong end.
        const auto end = (dice.*get)().getEnd();
        (dice.*set) (Range (std::min (end - 1, start), end));
    }

    /** (start, max (start + 1, end)): the end stays above the start. */
    void rangeEndAboveStart (Lane& lane, RangeGetter get, RangeSetter set, int end)
    {
        auto& dice = lane.getDice();
        // Mirror of the case above: with 60-90 and a wanted end of 10, max (61, 10) gives 60-61,
        // so the start stays where the user put it.
        const auto start = (dice.*get)().getStart();
        (dice.*set) (Range (start, std::max (start + 1, end)));
    }

    /** (v, max (v, end)): the end follows a minimum moved above it. */
    void rangeMin (Lane& lane, RangeGetter get, RangeSetter set, int v)
    {
        // Unlike rangeStartBelowEnd, this lets the controller win: with 20-50 and v = 80 the
        // result is 80-80, an empty range. Moving the minimum back down does not bring the old end
        // of 50 back.
        auto& dice = lane.getDice();
        (dice.*set) (Range (v, std::max (v, (dice.*get)().getEnd())));
    }

    /** (min (start, v), v): the start follows a maximum moved below it. */
    void rangeMax (Lane& lane, RangeGetter get, RangeSetter set, int v)
    {
        // With 60-90 and v = 40 the result is 40-40. Without the min, juce::Range would turn (60,
        // 40) into 60-60 and the wanted maximum would be lost.
        auto& dice = lane.getDice();
        (dice.*set) (Range (std::min ((dice.*get)().getStart(), v), v));
    }

} // namespace

namespace KSSelectedLaneCommands
{
    // Both callers ask this last, after the flags and the triggers, so an id handled by either of
    // those does not reach this switch. The result says whether the command belongs here, not
    // whether anything changed: a note calls it with value 0 and act false just to get that
    // answer.
    bool runContinuous (KSManager& model, KSMidiCommandId command, std::uint8_t value, bool act)
    {
        // Because scaled truncates, the top of a scale is reached only at 127: for percent, 64
        // gives 50 (50.39), 126 gives 99 (99.21) and 127 gives 100.
        const auto norm = static_cast<float> (value) / 127.0f;
        const auto on = value >= 64;
        const auto percent = toByte (scaled (norm, 100.0f));

        // Runs the action on each lane only when the command is to act.
        const auto each = [&model, act] (const auto& action)
        {
            // Testing act here lets each case return true either way; the values computed before
            // it have no side effects. The actions must still meet forEachLane's limit of two
            // words of trivially copyable captures, which is checked at compile time even for
            // calls that do not act.
            if (act)
                forEachLane (model, action);
        };

        switch (command)
        {
            case id ("infinity-mode"):
            {
                const auto mode = static_cast<KSInfinityMode> (thirdOf (value));
                each ([mode] (Lane& l) { l.setInfinityMode (mode); });
                return true;
            }

            case id ("infinity-counter"):
            {
                // The offset makes the range 1-16: 0 gives 1, 64 gives 8 (8.56) and 127 gives 16.
                const auto steps = toByte (scaled (norm, 15.0f, 1.0f));
                each ([steps] (Lane& l) { l.setInfinitySteps (steps); });
                return true;
            }

            //== Mode parameters
            case id ("mode-pitch-complexity"):        each ([percent] (Lane& l) { l.getDice().setRiffComplexity (percent); }); return true;
            case id ("mode-pitch-repeat-notes"):
            {
                // Only 127 turns this on and every lower value turns it off, unlike the switches
                // below that use the threshold of 64.
                const auto top = value == 127;
                each ([top] (Lane& l) { l.getDice().setRepeatNotes (top); });
                return true;
            }

            case id ("mode-pitch-range-start"):
            {
                const auto wanted = scaled (norm, 126.0f);
                each ([wanted] (Lane& l)
                {
                    auto& dice = l.getDice();
                    const auto end = dice.getPitchRange().getEnd();
                    // The wanted start is 0-126 and yields to the lane's end: with an end of 60,
                    // value 127 asks for 126 and gets 59. This repeats the rule of
                    // rangeStartBelowEnd because that helper would set the range without locking
                    // it.
                    setLockedPitchRange (dice, std::min (end - 1, wanted), end);
                });
                return true;
            }

            case id ("mode-pitch-range-end"):
            {
                const auto wanted = scaled (norm, 126.0f, 1.0f);
                each ([wanted] (Lane& l)
                {
                    auto& dice = l.getDice();
                    const auto start = dice.getPitchRange().getStart();
                    // The wanted end is 1-127, one above the scale of the start. With a start of
                    // 60, value 0 asks for 1 and gets 61.
                    setLockedPitchRange (dice, start, std::max (start + 1, wanted));
                });
                return true;
            }

            case id ("mode-duration-staccato-notes"): each ([percent] (Lane& l) { l.getDice().setStaccatoStepsPercent (percent); }); return true;
            case id ("mode-duration-legato-notes"):   each ([percent] (Lane& l) { l.getDice().setLegatoStepsPercent (percent); }); return true;
            case id ("mode-volume-adjust"):           each ([percent] (Lane& l) { l.setVolumeForAllSteps (percent); }); return true;
            case id ("mode-volume-full-range"):       each ([on] (Lane& l) { l.getDice().setVolumeRangeUseFull (on, true); }); return true;

            case id ("mode-density-adjust"):
            {
                // Gives 1-8: 64 becomes 4 (4.53), and 8 needs the full 127.
                const auto density = toByte (scaled (norm, 7.0f, 1.0f));
                each ([density] (Lane& l) { l.setDensityForAllSteps (density); });
                return true;
            }

            case id ("mode-density-note-amount"):
            case id ("lane-stutter-amount"):          each ([percent] (Lane& l) { l.getDice().setDensityStepsPercent (percent); }); return true;
            // Here 64 or more bypasses, whereas "lane-stutter-enable" writes the same flag the
            // other way round. The two bend commands, "mode-bend-bypass" and "lane-bend-enable",
            // are opposed in the same way.
            case id ("mode-density-bypass"):          each ([on] (Lane& l) { l.setBypassDensity (on); }); return true;
            case id ("mode-bend-note-amount"):
            case id ("lane-bend-amount"):             each ([percent] (Lane& l) { l.getDice().setBendStepsPercent (percent); }); return true;
            case id ("mode-bend-bypass"):             each ([on] (Lane& l) { l.setBypassBend (on); }); return true;

            // The range starts and ends: the start stays below the end.
            case id ("mode-volume-range-start"):  each ([v = scaled (norm, 126.0f)] (Lane& l)      { rangeStartBelowEnd (l, &Dice::getVolumeRange, &Dice::setVolumeRange, v); }); return true;
            // The getter and setter are named in the lambda's body instead of being captured: two
            // member pointers beside v would exceed the two words an action may hold.
            case id ("mode-volume-range-end"):    each ([v = scaled (norm, 126.0f, 1.0f)] (Lane& l) { rangeEndAboveStart (l, &Dice::getVolumeRange, &Dice::setVolumeRange, v); }); return true;
            // Start and end share the scale 1-8, so the helper decides at the limits: with an end
            // of 8, value 127 asks for a start of 8 and gets 7.
            case id ("mode-density-range-start"): each ([v = scaled (norm, 7.0f, 1.0f)] (Lane& l)   { rangeStartBelowEnd (l, &Dice::getDensityRange, &Dice::setDensityRange, v); }); return true;
            case id ("mode-density-range-end"):   each ([v = scaled (norm, 7.0f, 1.0f)] (Lane& l)   { rangeEndAboveStart (l, &Dice::getDensityRange, &Dice::setDensityRange, v); }); return true;
            case id ("mode-bend-range-start"):    each ([v = scaled (norm, 11.0f, 1.0f)] (Lane& l)  { rangeStartBelowEnd (l, &Dice::getBendRange, &Dice::setBendRange, v); }); return true;
            case id ("mode-bend-range-end"):      each ([v = scaled (norm, 11.0f, 1.0f)] (Lane& l)  { rangeEndAboveStart (l, &Dice::getBendRange, &Dice::setBendRange, v); }); return true;

            //== Lane parameters
            case id ("scale-root"):
            {
                const auto key = toByte (scaled (norm, 11.0f));
                each ([key] (Lane& l) { l.setKey (key); });
                return true;
            }

            case id ("scale-type"):
            {
                // 0 names no scale, so the lowest values keep the scale; the notes are fitted either way.
                const auto type = static_cast<std::uint16_t> (scaled (norm, 67.0f));
                // Values 0 and 1 both give type 0 (1 × 67 / 127 is 0.53); 2 is the first to give
                // type 1. The scale is set before the fit so that the notes are fitted to the new
                // one.
                each ([type] (Lane& l) { l.setScaleType (type, true); l.fitToScale(); });
                return true;
            }

            case id ("quantization"):
            {
                const auto q = static_cast<KSNoteLength> (scaled (norm, 13.0f));
                each ([q] (Lane& l) { l.setQuantization (q, true); });
                return true;
            }

            case id ("steps"):
            {
                // Gives 1-128, so the count is never zero and still fits the byte.
                const auto count = static_cast<std::uint8_t> (value + 1);
                each ([count] (Lane& l) { l.setStepsCount (count); });
                return true;
            }

            case id ("motion-direction"):
            {
                const auto motion = static_cast<KSMotion> (thirdOf (value));
                each ([motion] (Lane& l) { l.setMotion (motion, true); });
                return true;
            }

            case id ("shuffle"):     each ([percent] (Lane& l) { l.setShuffle (percent, true); }); return true;
            case id ("root-notes"):  each ([percent] (Lane& l) { l.getDice().setRootNotesPercent (percent); }); return true;
            case id ("note-length"): each ([percent] (Lane& l) { l.getDice().setNoteLengthPercent (percent); }); return true;

            case id ("step-range-start"):
                // The step count differs between lanes, so norm is captured and scaled per lane:
                // value 64 gives 8 on a lane of 16 steps and 4 on one of 8. At 127 the result is
                // the step count itself.
                each ([norm] (Lane& l) { l.setRangeStart (toByte (static_cast<int> (static_cast<float> (l.getStepsCount()) * norm)), true); });
                return true;

            case id ("step-range-end"):
                each ([norm] (Lane& l) { l.setRangeEnd (toByte (static_cast<int> (static_cast<float> (l.getStepsCount()) * norm)), true); });
                return true;

            //== Piano-roll panel
            case id ("overlay-pitch-infinity-steps"):  each ([steps = toByte (scaled (norm, 15.0f, 1.0f))] (Lane& l) { l.setPitchInfinitySteps (steps); }); return true;
            case id ("overlay-volume-infinity-steps"): each ([steps = toByte (scaled (norm, 15.0f, 1.0f))] (Lane& l) { l.setVolumeInfinitySteps (steps); }); return true;
            case id ("overlay-bend-infinity-steps"):   each ([steps = toByte (scaled (norm, 15.0f, 1.0f))] (Lane& l) { l.setBendInfinitySteps (steps); }); return true;

            case id ("overlay-pitch-range-min"):
            {
                const auto v = scaled (norm, 127.0f);
                each ([v] (Lane& l)
                {
                    auto& dice = l.getDice();
                    // The end follows a minimum moved above it, as in rangeMin, while
                    // "mode-pitch-range-start" stops below the end. The range is read before the
                    // lock is set, as the arguments are evaluated first.
                    setLockedPitchRange (dice, v, std::max (v, dice.getPitchRange().getEnd()));
                });
                return true;
            }

            case id ("overlay-pitch-range-max"):
            {
                const auto v = scaled (norm, 127.0f);
                each ([v] (Lane& l)
                {
                    auto& dice = l.getDice();
                    setLockedPitchRange (dice, std::min (dice.getPitchRange().getStart(), v), v);
                });
                return true;
            }

            case id ("overlay-pitch-scroll"):
                each ([norm] (Lane& l)
                {
                    auto& dice = l.getDice();
                    const auto range = dice.getPitchRange();
                    const auto width = range.getLength();
                    // The width is kept and only the room left beside it is scaled. A range of
                    // 40-64 is 24 wide and leaves 103, so value 64 gives 51-75 and 127 gives
                    // 103-127. A range of 0-127 leaves no room and stays put.
                    const auto start = static_cast<int> (static_cast<float> (127 - width) * norm);
                    setLockedPitchRange (dice, start, start + width);
                });
                return true;

            //== Modulation lanes
            case id ("lane-volume-min"):  each ([v = scaled (norm, 127.0f)] (Lane& l)      { rangeMin (l, &Dice::getVolumeRange, &Dice::setVolumeRange, v); }); return true;
            case id ("lane-volume-max"):  each ([v = scaled (norm, 127.0f)] (Lane& l)      { rangeMax (l, &Dice::getVolumeRange, &Dice::setVolumeRange, v); }); return true;
            // The bend scale starts at 0 here (0-12), while the "mode-bend-range" commands scale
            // to 1-12 on the same dice range.
            case id ("lane-bend-min"):    each ([v = scaled (norm, 12.0f)] (Lane& l)       { rangeMin (l, &Dice::getBendRange, &Dice::setBendRange, v); }); return true;
            case id ("lane-bend-max"):    each ([v = scaled (norm, 12.0f)] (Lane& l)       { rangeMax (l, &Dice::getBendRange, &Dice::setBendRange, v); }); return true;
            // Adding 1 after the truncation gives the same 1-8 as an offset inside scaled: 64
            // becomes 3 + 1 = 4.
            case id ("lane-stutter-min"): each ([v = scaled (norm, 7.0f) + 1] (Lane& l)    { rangeMin (l, &Dice::getDensityRange, &Dice::setDensityRange, v); }); return true;
            case id ("lane-stutter-max"): each ([v = scaled (norm, 7.0f) + 1] (Lane& l)    { rangeMax (l, &Dice::getDensityRange, &Dice::setDensityRange, v); }); return true;

            default:
                // The last lookup for both callers, so false here makes the whole selected-lane
                // set report the command as not its own.
                return false;
        }
    }

} // namespace KSSelectedLaneCommands

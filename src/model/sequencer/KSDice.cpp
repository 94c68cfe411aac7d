/*
 * Keeps one lane's randomisation settings and tells the listeners and the host when they change. A
 * value arrives by one of two paths: a single setter, most of which share setAndNotify(), or a
 * whole StoredSettings block, which applyStoredSettingsLocked() writes and notifyAppliedSettings()
 * announces. Both paths change the fields under the dice lock and send the notifications after
 * their own hold on it has ended. The rules for clamping, following and refusing values appear in
 * both, so a change to one path must be mirrored in the other. Converting step volumes also writes
 * to the lane, and a pitch-range index becomes a pitch through the table at the end.
 */
#include "model/sequencer/KSDice.h"

#include "model/sequencer/KSMidiCommandList.h"
#include "model/sequencer/KSScale.h"
#include "model/sequencer/KSSequencer.h"

#include <algorithm>

namespace
{
    // An id of 0 means "no host parameter" to setAndNotify() and notifyAppliedSettings(), so a
    // command whose id came out as 0 would not be pushed.
    constexpr auto complexityCommand = midiCommandIdOf ("mode-pitch-complexity");
    constexpr auto rootNotesCommand = midiCommandIdOf ("root-notes");
    constexpr auto noteLengthCommand = midiCommandIdOf ("note-length");
    constexpr auto repeatNotesCommand = midiCommandIdOf ("mode-pitch-repeat-notes");
    constexpr auto staccatoCommand = midiCommandIdOf ("mode-duration-staccato-notes");
    constexpr auto legatoCommand = midiCommandIdOf ("mode-duration-legato-notes");
    constexpr auto densityAmountCommand = midiCommandIdOf ("mode-density-note-amount");
    constexpr auto bendAmountCommand = midiCommandIdOf ("mode-bend-note-amount");

    /** A step volume between the volume range (s..e) and the full 0-127 scale, in single
        precision as the stored volumes were always converted.
    */
    std::uint8_t rescaleVolume (std::uint8_t volume, bool toFull, int start, int end) noexcept
    {
        const auto v = static_cast<float> (volume);
        const auto s = static_cast<float> (start);
        const auto e = static_cast<float> (end);
        float result = 0.0f;

        if (toFull)
        {
            if (start == end)
            {
                // An empty range has no inside: a volume above it is loud, anything else silent
                // (the division would be 0 / 0 or an infinity).
                result = volume > start ? 127.0f : 0.0f;
            }
            else
            {
                // Volumes outside the range are pinned to its ends before scaling. With 60..127,
                // volume 93 gives 33 / 67 = 0.49 and then 62, while volume 40 gives a negative t
                // and becomes 0.
                const auto t = juce::jlimit (0.0f, 1.0f, (v - s) / (e - s));
                result = t * 127.0f;
            }
        }
        else
        {
            // The inverse mapping; the cast below truncates, so a round trip can lose a step: 93
            // goes to 62 and returns as 67 * 62 / 127 + 60 = 92.7, stored as 92. The min() holds a
            // stored volume above 127 at the range's end.
            result = (e - s) * std::min (v / 127.0f, 1.0f) + s;
        }

        // The range is stored as given, so its ends may lie outside 0-127; a velocity may not.
        return static_cast<std::uint8_t> (juce::jlimit (0, 127, static_cast<int> (result)));
    }
}

//==============================================================================
KSDice::KSDice (KSSequencer& lane, KSSequencerHost& modelHost)
    : sequencer (lane),
      host (modelHost),
      steps (lane.getSteps()),
      notes (lane.getNotes()),
      bends (lane.getBends()),
      scale (lane.getScale()),
      laneIndex (lane.getIndex())
{
    // Starts as the unfolded table, entry i holding pitch i, so index 60 gives pitch 60 until the
    // lane refreshes the table.
    for (std::size_t i = 0; i < pitchTable.entries.size(); ++i)
        pitchTable.entries[i] = static_cast<std::int32_t> (i);

    // Without the count, pitchAtTableIndex() would treat the table as empty and answer 0 for every
    // index.
    pitchTable.count = static_cast<std::int32_t> (pitchTable.entries.size());
}

//==============================================================================
template <typename Value, typename Param>
void KSDice::setAndNotify (Value& field, Value newValue, void (Listener::*method) (std::uint8_t, Param),
                           KSMidiCommandId commandId)
{
    {
        const ScopedLock sl (lock);

        // This return also ends the echo from the host parameter push below, which would otherwise
        // notify and push again.
        if (field == newValue)
            return;

        field = newValue;
    }

    // Told and pushed with the dice lock released: a listener on the message thread may take
    // lane locks, which come before the dice lock.
    listeners.call (method, laneIndex, newValue);

    // The parameter reads the new value back through its binding, which calls this setter
    // again with an unchanged value.
    if (commandId != 0)
        host.updateRiffParameterValue (commandId, laneIndex);
}

// The lock flags pass no command id, so they reach the listeners only and push no host parameter.
void KSDice::setLockPitch (bool shouldLock)           { setAndNotify (lockPitch, shouldLock, &Listener::lockPitchChanged); }
void KSDice::setLockVolume (bool shouldLock)          { setAndNotify (lockVolume, shouldLock, &Listener::lockVolumeChanged); }
void KSDice::setLockDensity (bool shouldLock)         { setAndNotify (lockDensity, shouldLock, &Listener::lockDensityChanged); }
void KSDice::setLockBend (bool shouldLock)            { setAndNotify (lockBend, shouldLock, &Listener::lockBendChanged); }
void KSDice::setPitchRangeLocked (bool shouldLock)    { setAndNotify (pitchRangeLocked, shouldLock, &Listener::pitchRangeLockChanged); }

// These three are stored unclamped, unlike the pitch range, so code reading them has to cope with
// ends outside the expected limits.
void KSDice::setInfinityPitchRange (juce::Range<int> range)  { setAndNotify (infinityPitchRange, range, &Listener::infinityPitchRangeChanged); }
void KSDice::setDensityRange (juce::Range<int> range)        { setAndNotify (densityRange, range, &Listener::densityRangeChanged); }
void KSDice::setBendRange (juce::Range<int> range)           { setAndNotify (bendRange, range, &Listener::bendRangeChanged); }

// The command ids given here must match those in notifyAppliedSettings(), or loading a setting
// would push a different parameter than setting it.
void KSDice::setRiffComplexity (std::uint8_t percent)        { setAndNotify (riffComplexity, percent, &Listener::riffComplexityChanged, complexityCommand); }
void KSDice::setRootNotesPercent (std::uint8_t percent)      { setAndNotify (rootNotesPercent, percent, &Listener::rootNotesPercentChanged, rootNotesCommand); }
void KSDice::setRootGhostFillPercent (std::uint8_t percent)  { setAndNotify (rootGhostFillPercent, percent, &Listener::rootGhostFillPercentChanged); }
void KSDice::setNoteLengthPercent (std::uint8_t percent)     { setAndNotify (noteLengthPercent, percent, &Listener::noteLengthPercentChanged, noteLengthCommand); }
void KSDice::setRepeatNotes (bool shouldRepeat)              { setAndNotify (repeatNotes, shouldRepeat, &Listener::repeatNotesChanged, repeatNotesCommand); }
void KSDice::setStaccatoStepsPercent (std::uint8_t percent)  { setAndNotify (staccatoStepsPercent, percent, &Listener::staccatoStepsPercentChanged, staccatoCommand); }
void KSDice::setLegatoStepsPercent (std::uint8_t percent)    { setAndNotify (legatoStepsPercent, percent, &Listener::legatoStepsPercentChanged, legatoCommand); }
// Not a member of StoredSettings, so applyStoredSettingsLocked() leaves this flag as it is.
void KSDice::setBypassArticulation (bool shouldBypass)       { setAndNotify (bypassArticulation, shouldBypass, &Listener::bypassArticulationChanged); }
void KSDice::setDensityStepsPercent (std::uint8_t percent)   { setAndNotify (densityStepsPercent, percent, &Listener::densityStepsPercentChanged, densityAmountCommand); }
void KSDice::setBendStepsPercent (std::uint8_t percent)      { setAndNotify (bendStepsPercent, percent, &Listener::bendStepsPercentChanged, bendAmountCommand); }

//==============================================================================
void KSDice::setPitchRange (int start, int end)
{
    // Clamp first, then order: (140, 50) becomes 127 and 50, stored as 50..127. Without the
    // ordering, juce::Range would raise the end to the start and collapse this to 127..127.
    const auto a = juce::jlimit (0, 127, start);
    const auto b = juce::jlimit (0, 127, end);
    const juce::Range<int> range (std::min (a, b), std::max (a, b));
    bool changed = false;

    {
        const ScopedLock sl (lock);

        if (range != pitchRange)
        {
            pitchRange = range;
            changed = true;
        }
    }

    // The infinity range follows every pitch-range change, also an unchanged one.
    setInfinityPitchRange (range);

    // Sent after the infinity range's own notification; notifyAppliedSettings() keeps the same
    // order.
    if (changed)
        listeners.call (&Listener::pitchRangeChanged, laneIndex, range);
}

void KSDice::setAutoGeneratedPitchRange (juce::Range<int> range)
{
    bool rangeLocked = false;

    {
        const ScopedLock sl (lock);
        rangeLocked = pitchRangeLocked;
    }

    // Called with the lock released, because the lock is recursive and an outer hold would still
    // be in force while setPitchRange() calls the listeners. A locked range drops the proposal
    // entirely, so the infinity range stays as well.
    if (! rangeLocked)
        setPitchRange (range);
}

void KSDice::setVolumeRange (juce::Range<int> range)
{
    bool wasFull = false, changed = false;

    {
        const ScopedLock sl (lock);

        // A new range means the volumes lie within it again; they keep their values.
        wasFull = volumeRangeUseFull;
        // Cleared whether or not the range differs: setting the same range again while in full
        // mode sends volumeRangeUseFullChanged alone.
        volumeRangeUseFull = false;
        changed = range != volumeRange;
        volumeRange = range;
    }

    if (wasFull)
        listeners.call (&Listener::volumeRangeUseFullChanged, laneIndex, false);

    if (changed)
        listeners.call (&Listener::volumeRangeChanged, laneIndex, range);
}

void KSDice::setVolumeRangeUseFull (bool useFull, bool rescaleSteps)
{
    // The step writes go through the lane, so the lane lock comes first.
    std::optional<ScopedLock> laneLock;

    // The optional takes the lock conditionally yet holds it until the method returns, so the flag
    // change and all the step writes form one unit for anyone else who takes the lane lock.
    if (rescaleSteps)
        laneLock.emplace (sequencer.getLock());

    juce::Range<int> range;

    {
        const ScopedLock sl (lock);

        // This check also protects the volumes, since converting twice would distort them: with
        // 60..127, volume 93 becomes 62, and a second pass would turn 62 into 3.
        if (useFull == volumeRangeUseFull)
            return;

        volumeRangeUseFull = useFull;
        // Copied so that the whole conversion uses the range that applied when the flag flipped,
        // without holding the dice lock during the step writes.
        range = volumeRange;
    }

    listeners.call (&Listener::volumeRangeUseFullChanged, laneIndex, useFull);

    if (! rescaleSteps)
        return;

    // Steps beyond the playing count keep their old volumes, and the min() keeps the index inside
    // the array.
    const auto count = std::min<std::size_t> (sequencer.getStepsCount(), steps.size());

    for (std::size_t i = 0; i < count; ++i)
    {
        // Edits a copy and hands it to the lane, so the change is made and announced by setStep()
        // and the step's other fields pass through unchanged.
        auto step = steps[i];
        step.volume = rescaleVolume (step.volume, useFull, range.getStart(), range.getEnd());
        sequencer.setStep (static_cast<std::uint8_t> (i), step, false, true);
    }
}

void KSDice::setSelectedBendShapes (KSBendShapeSet shapes)
{
    KSBendShapeSet shown;

    {
        const ScopedLock sl (lock);

        // An empty request gets past this check, because the stored set starts with shape 0 and
        // never becomes empty.
        if (shapes == selectedBendShapes)
            return;

        // The set may never be empty: refusing the last deselection still tells the views
        // which set to show.
        if (shapes.any())
            selectedBendShapes = shapes;

        // Read after the decision: with shape 0 stored and an empty request, the listeners receive
        // shape 0 again.
        shown = selectedBendShapes;
    }

    listeners.call (&Listener::selectedBendShapesChanged, laneIndex, shown);
}

//==============================================================================
KSDice::AppliedSettings KSDice::applyStoredSettingsLocked (const StoredSettings& s)
{
    jassert (lock.isHeldByCurrentThread());

    AppliedSettings applied;
    // getStoredSettings() takes the dice lock itself, which works here because the lock is
    // recursive.
    applied.before = getStoredSettings();
    // Saved separately because StoredSettings has no infinity range.
    applied.infinityRangeBefore = infinityPitchRange;
    // Kept as requested, since a refused empty set leaves before and after equal and could not be
    // detected from them.
    applied.requestedBendShapes = s.selectedBendShapes;

    // The fields are written directly because the setters would notify while the caller still
    // holds the dice lock.
    lockPitch = s.lockPitch;
    lockVolume = s.lockVolume;
    lockDensity = s.lockDensity;
    lockBend = s.lockBend;
    pitchRangeLocked = s.pitchRangeLocked;

    // As setPitchRange(): both ends within 0-127, ordered; the infinity range follows.
    const auto a = juce::jlimit (0, 127, s.pitchRange.getStart());
    const auto b = juce::jlimit (0, 127, s.pitchRange.getEnd());
    pitchRange = juce::Range<int> (std::min (a, b), std::max (a, b));
    infinityPitchRange = pitchRange;

    volumeRange = s.volumeRange;
    densityRange = s.densityRange;
    bendRange = s.bendRange;
    // Only the flag is taken over; the step volumes are not rescaled. Through the setters the
    // range would have to come first, as setVolumeRange() clears this flag.
    volumeRangeUseFull = s.volumeRangeUseFull;
    riffComplexity = s.riffComplexity;
    rootNotesPercent = s.rootNotesPercent;
    rootGhostFillPercent = s.rootGhostFillPercent;
    noteLengthPercent = s.noteLengthPercent;
    repeatNotes = s.repeatNotes;
    staccatoStepsPercent = s.staccatoStepsPercent;
    legatoStepsPercent = s.legatoStepsPercent;
    densityStepsPercent = s.densityStepsPercent;
    bendStepsPercent = s.bendStepsPercent;

    // The slots have no listener; the views read them when they need them.
    velocityEnvelopes = s.velocityEnvelopes;
    densityEnvelopes = s.densityEnvelopes;

    // The set may never be empty (as setSelectedBendShapes()).
    if (s.selectedBendShapes.any())
        selectedBendShapes = s.selectedBendShapes;

    // Taken from the fields rather than from s, so the listeners hear what was really stored: a
    // requested pitch range of 48..200 is reported as 48..127.
    applied.after = getStoredSettings();
    return applied;
}

void KSDice::notifyAppliedSettings (const AppliedSettings& applied)
{
    const auto& was = applied.before;
    const auto& now = applied.after;

    // Compares the two snapshots instead of the live fields, so no lock is needed and a later
    // change by another thread cannot mix into this round of notifications.
    const auto tell = [this] (const auto& before, const auto& after, auto method, KSMidiCommandId commandId = 0)
    {
        if (before == after)
            return;

        listeners.call (method, laneIndex, after);

        if (commandId != 0)
            host.updateRiffParameterValue (commandId, laneIndex);
    };

    tell (was.lockPitch, now.lockPitch, &Listener::lockPitchChanged);
    tell (was.lockVolume, now.lockVolume, &Listener::lockVolumeChanged);
    tell (was.lockDensity, now.lockDensity, &Listener::lockDensityChanged);
    tell (was.lockBend, now.lockBend, &Listener::lockBendChanged);
    tell (was.pitchRangeLocked, now.pitchRangeLocked, &Listener::pitchRangeLockChanged);
    // Compared with the new pitch range, which the infinity range has just copied. Loading 48..84
    // over the defaults (pitch 48..84, infinity 0..127) therefore tells the infinity change but no
    // pitch-range change.
    tell (applied.infinityRangeBefore, now.pitchRange, &Listener::infinityPitchRangeChanged);
    tell (was.pitchRange, now.pitchRange, &Listener::pitchRangeChanged);
    tell (was.volumeRange, now.volumeRange, &Listener::volumeRangeChanged);
    tell (was.densityRange, now.densityRange, &Listener::densityRangeChanged);
    tell (was.bendRange, now.bendRange, &Listener::bendRangeChanged);
    tell (was.volumeRangeUseFull, now.volumeRangeUseFull, &Listener::volumeRangeUseFullChanged);
    tell (was.riffComplexity, now.riffComplexity, &Listener::riffComplexityChanged, complexityCommand);
    tell (was.rootNotesPercent, now.rootNotesPercent, &Listener::rootNotesPercentChanged, rootNotesCommand);
    tell (was.rootGhostFillPercent, now.rootGhostFillPercent, &Listener::rootGhostFillPercentChanged);
    tell (was.noteLengthPercent, now.noteLengthPercent, &Listener::noteLengthPercentChanged, noteLengthCommand);
    tell (was.repeatNotes, now.repeatNotes, &Listener::repeatNotesChanged, repeatNotesCommand);
    tell (was.staccatoStepsPercent, now.staccatoStepsPercent, &Listener::staccatoStepsPercentChanged, staccatoCommand);
    tell (was.legatoStepsPercent, now.legatoStepsPercent, &Listener::legatoStepsPercentChanged, legatoCommand);
    tell (was.densityStepsPercent, now.densityStepsPercent, &Listener::densityStepsPercentChanged, densityAmountCommand);
    tell (was.bendStepsPercent, now.bendStepsPercent, &Listener::bendStepsPercentChanged, bendAmountCommand);

    // A refused empty set still tells the views which set to show.
    if (was.selectedBendShapes != now.selectedBendShapes || applied.requestedBendShapes != was.selectedBendShapes)
        listeners.call (&Listener::selectedBendShapesChanged, laneIndex, now.selectedBendShapes);
}

//==============================================================================
int KSDice::pitchAtTableIndex (int index) const noexcept
{
    // The table can be written through getPitchTable(), so the count is bounded here before it
    // limits an index.
    const auto count = std::clamp (pitchTable.count, 0, static_cast<std::int32_t> (pitchTable.entries.size()));

    // Must come before the clamp below, whose upper bound would be -1, and std::clamp requires its
    // low bound not to exceed its high one.
    if (count == 0)
        return 0;

    // With 35 folded pitches, index 84 gives entry 34, the highest pitch, and a negative index
    // gives the lowest.
    return pitchTable.entries[static_cast<std::size_t> (std::clamp (index, 0, count - 1))];
}

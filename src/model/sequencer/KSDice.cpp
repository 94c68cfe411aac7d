#include "model/sequencer/KSDice.h"

#include "model/sequencer/KSMidiCommandList.h"
#include "model/sequencer/KSScale.h"
#include "model/sequencer/KSSequencer.h"

#include <algorithm>

namespace
{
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
                const auto t = juce::jlimit (0.0f, 1.0f, (v - s) / (e - s));
                result = t * 127.0f;
            }
        }
        else
        {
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
    for (std::size_t i = 0; i < pitchTable.entries.size(); ++i)
        pitchTable.entries[i] = static_cast<std::int32_t> (i);

    pitchTable.count = static_cast<std::int32_t> (pitchTable.entries.size());
}

//==============================================================================
template <typename Value, typename Param>
void KSDice::setAndNotify (Value& field, Value newValue, void (Listener::*method) (std::uint8_t, Param),
                           KSMidiCommandId commandId)
{
    const ScopedLock sl (lock);

    if (field == newValue)
        return;

    field = newValue;
    listeners.call (method, laneIndex, newValue);

    // The parameter reads the new value back through its binding, which calls this setter
    // again with an unchanged value.
    if (commandId != 0)
        host.updateRiffParameterValue (commandId, laneIndex);
}

void KSDice::setLockPitch (bool shouldLock)           { setAndNotify (lockPitch, shouldLock, &Listener::lockPitchChanged); }
void KSDice::setLockVolume (bool shouldLock)          { setAndNotify (lockVolume, shouldLock, &Listener::lockVolumeChanged); }
void KSDice::setLockDensity (bool shouldLock)         { setAndNotify (lockDensity, shouldLock, &Listener::lockDensityChanged); }
void KSDice::setLockBend (bool shouldLock)            { setAndNotify (lockBend, shouldLock, &Listener::lockBendChanged); }
void KSDice::setPitchRangeLocked (bool shouldLock)    { setAndNotify (pitchRangeLocked, shouldLock, &Listener::pitchRangeLockChanged); }

void KSDice::setInfinityPitchRange (juce::Range<int> range)  { setAndNotify (infinityPitchRange, range, &Listener::infinityPitchRangeChanged); }
void KSDice::setDensityRange (juce::Range<int> range)        { setAndNotify (densityRange, range, &Listener::densityRangeChanged); }
void KSDice::setBendRange (juce::Range<int> range)           { setAndNotify (bendRange, range, &Listener::bendRangeChanged); }

void KSDice::setRiffComplexity (std::uint8_t percent)        { setAndNotify (riffComplexity, percent, &Listener::riffComplexityChanged, complexityCommand); }
void KSDice::setRootNotesPercent (std::uint8_t percent)      { setAndNotify (rootNotesPercent, percent, &Listener::rootNotesPercentChanged, rootNotesCommand); }
void KSDice::setRootGhostFillPercent (std::uint8_t percent)  { setAndNotify (rootGhostFillPercent, percent, &Listener::rootGhostFillPercentChanged); }
void KSDice::setNoteLengthPercent (std::uint8_t percent)     { setAndNotify (noteLengthPercent, percent, &Listener::noteLengthPercentChanged, noteLengthCommand); }
void KSDice::setRepeatNotes (bool shouldRepeat)              { setAndNotify (repeatNotes, shouldRepeat, &Listener::repeatNotesChanged, repeatNotesCommand); }
void KSDice::setStaccatoStepsPercent (std::uint8_t percent)  { setAndNotify (staccatoStepsPercent, percent, &Listener::staccatoStepsPercentChanged, staccatoCommand); }
void KSDice::setLegatoStepsPercent (std::uint8_t percent)    { setAndNotify (legatoStepsPercent, percent, &Listener::legatoStepsPercentChanged, legatoCommand); }
void KSDice::setBypassArticulation (bool shouldBypass)       { setAndNotify (bypassArticulation, shouldBypass, &Listener::bypassArticulationChanged); }
void KSDice::setDensityStepsPercent (std::uint8_t percent)   { setAndNotify (densityStepsPercent, percent, &Listener::densityStepsPercentChanged, densityAmountCommand); }
void KSDice::setBendStepsPercent (std::uint8_t percent)      { setAndNotify (bendStepsPercent, percent, &Listener::bendStepsPercentChanged, bendAmountCommand); }

//==============================================================================
void KSDice::setPitchRange (int start, int end)
{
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

    if (! rangeLocked)
        setPitchRange (range);
}

void KSDice::setVolumeRange (juce::Range<int> range)
{
    const ScopedLock sl (lock);

    // A new range means the volumes lie within it again; they keep their values.
    if (volumeRangeUseFull)
        setVolumeRangeUseFull (false, false);

    setAndNotify (volumeRange, range, &Listener::volumeRangeChanged);
}

void KSDice::setVolumeRangeUseFull (bool useFull, bool rescaleSteps)
{
    // The step writes go through the lane, so the lane lock comes first.
    std::optional<ScopedLock> laneLock;

    if (rescaleSteps)
        laneLock.emplace (sequencer.getLock());

    const ScopedLock sl (lock);

    if (useFull == volumeRangeUseFull)
        return;

    volumeRangeUseFull = useFull;
    listeners.call (&Listener::volumeRangeUseFullChanged, laneIndex, useFull);

    if (! rescaleSteps)
        return;

    const auto count = std::min<std::size_t> (sequencer.getStepsCount(), steps.size());

    for (std::size_t i = 0; i < count; ++i)
    {
        auto step = steps[i];
        step.volume = rescaleVolume (step.volume, useFull, volumeRange.getStart(), volumeRange.getEnd());
        sequencer.setStep (static_cast<std::uint8_t> (i), step, false, true);
    }
}

void KSDice::setSelectedBendShapes (KSBendShapeSet shapes)
{
    if (shapes == selectedBendShapes)
        return;

    const ScopedLock sl (lock);

    // The set may never be empty: refusing the last deselection still tells the views
    // which set to show.
    if (shapes.any())
        selectedBendShapes = shapes;

    listeners.call (&Listener::selectedBendShapesChanged, laneIndex, selectedBendShapes);
}

//==============================================================================
int KSDice::pitchAtTableIndex (int index) const noexcept
{
    const auto count = std::clamp (pitchTable.count, 0, static_cast<std::int32_t> (pitchTable.entries.size()));

    if (count == 0)
        return 0;

    return pitchTable.entries[static_cast<std::size_t> (std::clamp (index, 0, count - 1))];
}

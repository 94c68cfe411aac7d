#include "model/sequencer/KSSequencer.h"

#include "model/sequencer/KSMidiCommandList.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The lane's playback settings. Setters run on the message thread (views), the host's thread
// (automation) and the audio thread (MIDI mapping); the renderer reads what they change under
// the same lane lock.

namespace
{
    constexpr auto densityBypassCommand = midiCommandIdOf ("mode-density-bypass");
    constexpr auto bendBypassCommand = midiCommandIdOf ("mode-bend-bypass");
    constexpr auto infinityModeCommand = midiCommandIdOf ("infinity-mode");
    constexpr auto infinityCounterCommand = midiCommandIdOf ("infinity-counter");
    constexpr auto infinityActiveCommand = midiCommandIdOf ("infinity-active");
    constexpr auto quantizationCommand = midiCommandIdOf ("quantization");
    constexpr auto shuffleCommand = midiCommandIdOf ("shuffle");
    constexpr auto motionCommand = midiCommandIdOf ("motion-direction");

    constexpr std::uint8_t maxStepInfinitySteps = 16;

    bool approximatelyEqual (double a, double b) noexcept
    {
        const auto difference = std::abs (a - b);
        return difference <= std::numeric_limits<double>::min()
            || difference <= std::numeric_limits<double>::epsilon() * std::max (std::abs (a), std::abs (b));
    }
}

//==============================================================================
void KSSequencer::setMode (KSMode newMode)
{
    if (mode.exchange (newMode) == newMode)
        return;

    listeners.call (&Listener::modeChanged, index, newMode);
}

void KSSequencer::setResetByMode (KSMode modeToReset)
{
    switch (modeToReset)
    {
        case KSMode::pitch:
        {
            const ScopedLock sl (lock);
            notes.clear();
            listeners.call (&Listener::notePatternUpdated);
            break;
        }

        case KSMode::volume:
        {
            const ScopedLock sl (lock);
            setVolumeForAllSteps (100);
            break;
        }

        case KSMode::density:
            resetAllDensitySteps();
            break;

        case KSMode::bend:
        {
            const ScopedLock sl (lock);
            bends.clear();
            listeners.call (&Listener::bendPatternUpdated);
            break;
        }

        case KSMode::duration:
        case KSMode::all:
        default:
            break;
    }
}

void KSSequencer::resetAllDensitySteps()
{
    const ScopedLock sl (lock);

    for (auto& step : steps)
        step.density = 1;

    listeners.call (&Listener::stepPatternUpdated);
}

void KSSequencer::setBypassVolume (bool bypass)
{
    const ScopedLock sl (lock);

    if (bypass == bypassVolume)
        return;

    bypassVolume = bypass;
    listeners.call (&Listener::bypassVolumeChanged, index, bypass);
}

void KSSequencer::setBypassDensity (bool bypass)
{
    const ScopedLock sl (lock);

    if (bypass == bypassDensity)
        return;

    bypassDensity = bypass;
    listeners.call (&Listener::bypassDensityChanged, index, bypass);
    pushRiffParameter (densityBypassCommand);
}

void KSSequencer::setBypassBend (bool bypass)
{
    const ScopedLock sl (lock);

    if (bypass == bypassBend)
        return;

    bypassBend = bypass;
    listeners.call (&Listener::bypassBendChanged, index, bypass);
    pushRiffParameter (bendBypassCommand);
}

void KSSequencer::setStepsCount (std::uint8_t)
{
    // Every lane plays 32 steps for its whole life; other counts are not supported, so the
    // count stays as it is and nothing is told.
}

//==============================================================================
// The stored range is compared under the lane lock: a remix key on the audio thread may be
// writing it (applyRange, under the same lock).
void KSSequencer::setRange (const KSSequencerRange& newRange)
{
    const ScopedLock sl (lock);

    if (newRange == range || ! newRange.isValid())
        return;

    applyRange (newRange, true, true, true);
}

void KSSequencer::setRangeStart (std::uint8_t start, bool notify)
{
    const ScopedLock sl (lock);

    if (start == range.get().start || start > range.get().end)
        return;

    applyRange ({ start, range.get().end }, true, false, notify);
}

void KSSequencer::setRangeEnd (std::uint8_t end, bool notify)
{
    const ScopedLock sl (lock);

    if (end == range.get().end || end < range.get().start || end > KSSequencerRange::lastStep)
        return;

    applyRange ({ range.get().start, end }, false, true, notify);
}

void KSSequencer::applyRange (const KSSequencerRange& newRange, bool checkStart, bool checkEnd, bool notify)
{
    jassert (newRange.isValid());

    const ScopedLock sl (lock);
    const auto audible = isAudible();

    // A ping-pong lane holding an end step (its increment is 0) turns towards the part of
    // the range that the new edge opens up.
    if (motion == KSMotion::pingPong && stepIncrement == 0)
    {
        if (checkStart && currentStep == range.get().start && newRange.start < range.get().start)
        {
            pingPongBackward = true;
            stepIncrement = -1;
        }

        if (checkEnd && currentStep == range.get().end && newRange.end > range.get().end)
        {
            pingPongBackward = false;
            stepIncrement = 1;
        }
    }

    range = newRange;

    if (audible)
    {
        resyncRequested = true;
        flushRequested = true;
    }

    if (notify)
        listeners.call (&Listener::rangeChanged, index, range);
}

//==============================================================================
void KSSequencer::setQuantization (KSNoteLength q, bool notify)
{
    // The stored value is compared under the lock: another thread may be changing it.
    const ScopedLock sl (lock);

    if (q == quantization || q > KSNoteLengths::highest)
        return;

    const auto old = quantization;
    quantization = q;

    if (KSNoteLengths::isTriplet (old) != KSNoteLengths::isTriplet (q))
    {
        // Keep the riff a whole number of step groups: 32 straight steps become 33 triplet
        // steps (a range that ended on the last step gains one); back to 32 nothing changes.
        const auto group = KSNoteLengths::getStepGroup (q);
        const auto n = static_cast<int> (stepsCount);
        const auto k = n / group;
        const auto lower = group * k;
        const auto upper = group * (k + 1);
        const auto target = n - lower < upper - n ? lower : upper;

        if (target != n)
        {
            setStepsCount (static_cast<std::uint8_t> (target));

            if (range.get().end + 1 == n && target > n)
                setRangeEnd (static_cast<std::uint8_t> (target - 1), true);
        }
    }

    if (notify)
        listeners.call (&Listener::quantizationChanged, index, q);

    pushRiffParameter (quantizationCommand);
}

void KSSequencer::setShuffle (std::uint8_t requested, bool notify)
{
    // The controls give 0-100; a larger value (from a damaged file or a host) would put the
    // second step of a double note after the pair's end, so it is taken as 100.
    const auto amount = std::min<std::uint8_t> (requested, 100);

    const ScopedLock sl (lock);

    if (amount == shuffle)
        return;

    shuffle = amount;
    shuffleSplit = shuffleSplitFor (amount);

    if (notify)
        listeners.call (&Listener::shuffleChanged, index, amount);

    pushRiffParameter (shuffleCommand);
}

void KSSequencer::setTuneOffset (int semitones, bool notify)
{
    const auto limited = std::clamp (semitones, -24, 24);

    const ScopedLock sl (lock);

    if (limited == tuneOffset)
        return;

    tuneOffset = limited;

    if (notify)
        listeners.call (&Listener::tuneOffsetChanged, index, static_cast<std::int32_t> (limited));
}

void KSSequencer::setMotion (KSMotion newMotion, bool notify)
{
    const ScopedLock sl (lock);

    if (newMotion == motion)
        return;

    motion = newMotion;

    if (newMotion == KSMotion::forward)
    {
        pingPongBackward = false;
        stepIncrement = 1;
    }
    else if (newMotion == KSMotion::backwards)
    {
        pingPongBackward = true;
        stepIncrement = -1;
    }
    else if (newMotion == KSMotion::pingPong && ! isPlayheadPlaying())
    {
        // While playing, ping-pong goes on in the current direction.
        pingPongBackward = false;
        stepIncrement = 1;
    }

    if (notify)
        listeners.call (&Listener::motionChanged, index, newMotion);

    pushRiffParameter (motionCommand);
}

void KSSequencer::setOctaveState (std::uint8_t octave, bool transposeNotes, bool notify)
{
    const ScopedLock sl (lock);

    if (octave == octaveState)
        return;


    if (transposeNotes)
        transpose (static_cast<std::int8_t> (12 * (static_cast<int> (octave) - static_cast<int> (octaveState))));

    octaveState = octave;

    if (notify)
        listeners.call (&Listener::octaveStateChanged, index, octave);
}

void KSSequencer::setPlaybackSpeedMultiplier (double multiplier)
{
    // A value that is not a number would stop the lane's clock; it is ignored.
    if (std::isnan (multiplier))
        return;

    const auto limited = std::clamp (multiplier, 0.5, 2.0);

    if (approximatelyEqual (limited, playbackSpeedMultiplier.load()))
        return;

    playbackSpeedMultiplier.store (limited);
    listeners.call (&Listener::playbackSpeedChanged, index, limited);
}

void KSSequencer::setShowScaleActive (bool shouldShow)
{
    const ScopedLock sl (lock);

    if (shouldShow == showScaleActive)
        return;

    showScaleActive = shouldShow;
    listeners.call (&Listener::showScaleActiveChanged, index, shouldShow);
}

//==============================================================================
void KSSequencer::setInfinityMode (KSInfinityMode newMode)
{
    const ScopedLock sl (lock);

    if (newMode == infinityMode)
        return;

    infinityMode = newMode;
    listeners.call (&Listener::infinityModeChanged, index, newMode);
    pushRiffParameter (infinityModeCommand);
}

void KSSequencer::setInfinitySteps (std::uint8_t count)
{
    // The evolving modes divide by the count, so 0 is never stored.
    const auto cycles = std::max<std::uint8_t> (count, 1);

    const ScopedLock sl (lock);

    if (cycles == infinitySteps)
        return;

    infinitySteps = cycles;
    listeners.call (&Listener::infinityStepsChanged, index, cycles);
    pushRiffParameter (infinityCounterCommand);
}

void KSSequencer::setInfinityActive (bool shouldBeActive)
{
    const ScopedLock sl (lock);

    if (shouldBeActive == infinityActive)
        return;

    infinityActive = shouldBeActive;

    if (shouldBeActive && infinityMode == KSInfinityMode::grow)
    {
        // The lane grows from empty.
        flushRequested = true;
        steps.fill (KSStep());
        notes.clear();
    }

    infinityLoopValue = 0;
    listeners.call (&Listener::infinityActiveChanged, index, shouldBeActive);
    listeners.call (&Listener::infinityLoopChanged, index, std::uint8_t { 0 });
    pushRiffParameter (infinityActiveCommand);
}

void KSSequencer::resetInfinityLoop()
{
    const ScopedLock sl (lock);
    infinityLoopValue = 0;
    listeners.call (&Listener::infinityLoopChanged, index, std::uint8_t { 0 });
}

void KSSequencer::setInfinityLoopValue (std::uint8_t value)
{
    const ScopedLock sl (lock);

    if (value == infinityLoopValue)
        return;

    infinityLoopValue = value;
    listeners.call (&Listener::infinityLoopChanged, index, value);
}

//==============================================================================
void KSSequencer::setStepInfinityActive (StepInfinity& lane, bool shouldBeActive,
                                         void (Listener::*activeChanged) (std::uint8_t, bool),
                                         void (Listener::*loopChanged) (std::uint8_t, std::uint8_t))
{
    const ScopedLock sl (lock);

    if (shouldBeActive == lane.active)
        return;

    lane.active = shouldBeActive;
    lane.loop = 0;
    listeners.call (activeChanged, index, shouldBeActive);
    listeners.call (loopChanged, index, std::uint8_t { 0 });
}

void KSSequencer::setStepInfinitySteps (StepInfinity& lane, std::uint8_t count,
                                        void (Listener::*loopChanged) (std::uint8_t, std::uint8_t),
                                        void (Listener::*stepsChanged) (std::uint8_t, std::uint8_t))
{
    const ScopedLock sl (lock);

    // Only a count equal to the stored one is ignored; a count that limits to it still
    // resets the loop.
    if (count == lane.steps)
        return;

    lane.steps = std::clamp<std::uint8_t> (count, 1, maxStepInfinitySteps);
    lane.loop = 0;
    listeners.call (loopChanged, index, std::uint8_t { 0 });
    listeners.call (stepsChanged, index, lane.steps);
}

void KSSequencer::setVolumeInfinityActive (bool shouldBeActive)
{
    setStepInfinityActive (volumeInfinity, shouldBeActive, &Listener::volumeInfinityActiveChanged, &Listener::volumeInfinityLoopChanged);
}

void KSSequencer::setPitchInfinityActive (bool shouldBeActive)
{
    // The per-step pitch evolution draws from the dice's infinity range, which starts as a
    // copy of the pitch range each time the evolution is switched on (also when it already was).
    if (shouldBeActive)
        dice.setInfinityPitchRange (dice.getPitchRange());

    setStepInfinityActive (pitchInfinity, shouldBeActive, &Listener::pitchInfinityActiveChanged, &Listener::pitchInfinityLoopChanged);
}

void KSSequencer::setBendInfinityActive (bool shouldBeActive)
{
    setStepInfinityActive (bendInfinity, shouldBeActive, &Listener::bendInfinityActiveChanged, &Listener::bendInfinityLoopChanged);
}

void KSSequencer::setVolumeInfinitySteps (std::uint8_t count)
{
    setStepInfinitySteps (volumeInfinity, count, &Listener::volumeInfinityLoopChanged, &Listener::volumeInfinityStepsChanged);
}

void KSSequencer::setPitchInfinitySteps (std::uint8_t count)
{
    setStepInfinitySteps (pitchInfinity, count, &Listener::pitchInfinityLoopChanged, &Listener::pitchInfinityStepsChanged);
}

void KSSequencer::setBendInfinitySteps (std::uint8_t count)
{
    setStepInfinitySteps (bendInfinity, count, &Listener::bendInfinityLoopChanged, &Listener::bendInfinityStepsChanged);
}

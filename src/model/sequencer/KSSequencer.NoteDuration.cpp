#include "model/sequencer/KSSequencer.h"

#include "model/sequencer/KSNoteDuration.h"

#include <algorithm>

// Note duration and the two articulation switches. The setters take the lane lock and
// notify while holding it; applyNoteDuration() expects its caller (generation) to hold it.

void KSSequencer::applyNoteDuration (bool randomise)
{
    const ScopedLock sl (lock);

    if (randomise && noteDuration.linked)
        noteDuration.percent = static_cast<std::uint8_t> (random.nextInt (101));

    noteDuration.notesBeforeDuration = notes;

    // At 0 % no note gains anything: the notes stay as they are.
    if (noteDuration.percent != 0)
        KSNoteDuration::stretch (notes, noteDuration.percent, gategridBlockLocked, stepsCount, getNumGategridBlocks());

    noteDuration.notesAfterDuration = notes;

    listeners.call (&Listener::noteDurationChanged, index);
}

KSNoteList KSSequencer::getNotesBeforeDuration() const
{
    const ScopedLock sl (lock);
    return KSNoteDuration::unstretch (notes, noteDuration.notesBeforeDuration, noteDuration.notesAfterDuration,
                                      gategridBlockLocked, stepsCount, getNumGategridBlocks());
}

void KSSequencer::setNoteDurationPercent (std::uint8_t percent)
{
    const ScopedLock sl (lock);

    noteDuration.percent = std::min<std::uint8_t> (percent, 100);
    noteDuration.linked = false;

    // A locked lane keeps its notes; the new percentage applies at its next generation.
    if (locked)
    {
        listeners.call (&Listener::noteDurationChanged, index);
        return;
    }

    notes = getNotesBeforeDuration();
    applyNoteDuration (false);
    notifyPatternUpdated (notesPart);
}

void KSSequencer::setNoteDurationLinked (bool linked)
{
    const ScopedLock sl (lock);
    noteDuration.linked = linked;
    listeners.call (&Listener::noteDurationChanged, index);
}

KSSequencer::NoteDurationState KSSequencer::getNoteDurationState() const
{
    const ScopedLock sl (lock);
    return noteDuration;
}

void KSSequencer::restoreNoteDurationState (const NoteDurationState& state)
{
    const ScopedLock sl (lock);
    noteDuration = state;
    noteDuration.percent = std::min<std::uint8_t> (noteDuration.percent, 100);
    listeners.call (&Listener::noteDurationChanged, index);
}

//==============================================================================
void KSSequencer::setStaccatoAll (bool on)
{
    const ScopedLock sl (lock);

    if (on == staccatoAll)
        return;

    // Staccato and legato are never on together.
    if (on && legatoAll)
    {
        legatoAll = false;
        listeners.call (&Listener::legatoAllChanged, index, false);
    }

    staccatoAll = on;
    listeners.call (&Listener::staccatoAllChanged, index, on);
}

void KSSequencer::setLegatoAll (bool on)
{
    const ScopedLock sl (lock);

    if (on == legatoAll)
        return;

    legatoAll = on;

    if (on)
        setStaccatoAll (false);

    listeners.call (&Listener::legatoAllChanged, index, on);
}

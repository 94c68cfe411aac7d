/*
 * Has the dice rework the pattern and notifies, under one lane lock.
 */
#include "model/sequencer/KSSequencer.h"

void KSSequencer::sliceAndShuffle()
{
    const ScopedLock sl (lock);
    dice.sliceAndShufflePattern();
    notifyPatternUpdated (stepsPart);
}

#include "model/sequencer/KSSequencer.h"

// Effects a performer plays on top of the lane's riff.

std::optional<KSBend> KSSequencer::getBendMessageForCurrentEffect()
{
    const KSRecursiveLock::ScopedLockType sl (lock);
    return dice.drawEffectBend (currentStep);
}

#include "model/sequencer/KSSequencer.h"

// The live bend effect, and the batching of pattern notifications.

std::optional<KSBend> KSSequencer::getBendMessageForCurrentEffect()
{
    const KSRecursiveLock::ScopedLockType sl (lock);
    return dice.drawEffectBend (currentStep);
}

//==============================================================================
// Batched pattern notifications.

KSSequencer::PatternNotificationBatch::PatternNotificationBatch (KSSequencer& laneToHold) noexcept
    : lane (laneToHold)
{
    ++lane.patternBatchDepth;
}

KSSequencer::PatternNotificationBatch::~PatternNotificationBatch()
{
    if (--lane.patternBatchDepth > 0)
        return;

    const auto held = std::exchange (lane.heldPatternParts, std::uint8_t { 0 });

    if ((held & stepsPart) != 0)  lane.listeners.call (&Listener::stepPatternUpdated);
    if ((held & notesPart) != 0)  lane.listeners.call (&Listener::notePatternUpdated);
    if ((held & bendsPart) != 0)  lane.listeners.call (&Listener::bendPatternUpdated);
    if ((held & gategridPart) != 0)  lane.listeners.call (&Listener::gategridStateChanged, lane.index);
}

void KSSequencer::PatternNotificationBatch::discard() noexcept
{
    lane.heldPatternParts = 0;
}

void KSSequencer::notifyPatternUpdated (PatternPart part)
{
    // A batch is opened and closed under the lane lock, so only the thread holding the lock
    // can be inside one. Other threads (a change that notifies after releasing the lock)
    // tell the listeners at once and never touch the batch's counters, which the holder may
    // be changing.
    if (lock.isHeldByCurrentThread() && patternBatchDepth > 0)
    {
        heldPatternParts = static_cast<std::uint8_t> (heldPatternParts | part);
        return;
    }

    switch (part)
    {
        case stepsPart:  listeners.call (&Listener::stepPatternUpdated); break;
        case notesPart:  listeners.call (&Listener::notePatternUpdated); break;
        case bendsPart:  listeners.call (&Listener::bendPatternUpdated); break;
        case gategridPart:  listeners.call (&Listener::gategridStateChanged, index); break;
        default:         break;
    }
}

/*
 * Counts riff and gategrid boundaries in two separate loops and, as each count runs, has the
 * selected and linked lanes change their content. The setters swap mode, steps and active flag
 * into atomics, which the boundary handlers load into local copies before acting. In infinity mode
 * a count wraps to 0 after the set number of steps and new content is made. In the other two modes
 * the gategrid spreads its block changes over the steps and then switches itself off, while the
 * riff side leaves each step to the lanes themselves.
 */
#include "model/KSManager.h"

#include "KSThreadRandom.h"

#include "model/sequencer/KSMinStdRandom.h"

#include <boost/container/static_vector.hpp>

#include <algorithm>
#include <cmath>

// Riff and gategrid infinity. The setters run on the message thread (or the audio thread for
// the MIDI mapping) and take no model lock; the two boundary handlers run on the audio thread
// inside the processor's callback lock, post what the views must see and never allocate
// beyond what posting and generation themselves need.

namespace
{
    /** The evolution divides by the step count: 0 is taken as 1. */
    std::uint8_t atLeastOne (std::uint8_t steps) noexcept
    {
        return std::max<std::uint8_t> (steps, 1);
    }

    using BlockList = boost::container::static_vector<std::uint8_t, KSSequencerBase::maxGategridBlocks>;
}

//==============================================================================
void KSManager::setRiffInfinityState (KSInfinityMode mode, std::uint8_t steps, bool active)
{
    steps = atLeastOne (steps);

    // exchange() returns the old value as it writes the new one, so each flag tells whether this
    // very call made the change.
    const auto modeChanged = riffInfinityMode.exchange (mode) != mode;
    const auto stepsChanged = riffInfinitySteps.exchange (steps) != steps;
    const auto activeChanged = riffInfinityActive.exchange (active) != active;
    const auto anyChanged = modeChanged || stepsChanged || activeChanged;

    // The count is kept only when infinity is on after the call and neither mode nor steps
    // changed.
    if (! active || modeChanged || stepsChanged)
        riffInfinityLoop.store (0);

    // Captured as one reference: the MIDI mapping calls this on the audio thread.
    struct Settings
    {
        KSInfinityMode mode;
        std::uint8_t steps;
        bool active;
        bool anyChanged;
    };

    const Settings settings { mode, steps, active, anyChanged };

    forEachSelectedAndLinkedSequences ([&settings] (KSSequencer& lane)
    {
        lane.setInfinityMode (settings.mode);
        lane.setInfinitySteps (settings.steps);
        lane.setInfinityActive (settings.active);

        // Wider than the test on the model's own count: merely switching infinity on also restarts
        // the lanes' loops.
        if (settings.anyChanged)
            lane.resetInfinityLoop();
    });

    listeners.call (&Listener::riffInfinityChanged, mode, steps, active);
    listeners.call (&Listener::riffInfinityLoopChanged, riffInfinityLoop.load());
}

void KSManager::setGategridInfinityState (KSInfinityMode mode, std::uint8_t steps, bool active)
{
    steps = atLeastOne (steps);

    const auto modeChanged = gategridInfinityMode.exchange (mode) != mode;
    const auto stepsChanged = gategridInfinitySteps.exchange (steps) != steps;
    // The old value is kept, not a changed flag, because growth has to tell switching on from
    // staying on.
    const auto wasActive = gategridInfinityActive.exchange (active);

    if (! (active && ! modeChanged && ! stepsChanged))
        gategridInfinityLoop.store (0);

    // Growth starts from an empty grid.
    if (mode == KSInfinityMode::grow && active && (! wasActive || modeChanged))
    {
        // A new step count alone restarts the loop but does not come here, so blocks grown so far
        // stay on.
        const auto numBlocks = getNumGategridBlocks();

        forEachSelectedAndLinkedSequences ([numBlocks] (KSSequencer& lane)
        {
            // The lock flags are read under the lane lock: a state load on a host thread
            // writes them under it.
            const KSRecursiveLock::ScopedLockType sl (lane.getLock());

            for (std::uint8_t b = 0; b < numBlocks; ++b)
                if (! lane.isGategridBlockLocked (b))
                    lane.setGategridBlockActive (b, false, false, true, true);
        });
    }

    listeners.call (&Listener::gategridInfinityChanged, mode, steps, active);
    listeners.call (&Listener::gategridInfinityLoopChanged, gategridInfinityLoop.load());
}

void KSManager::setGategridInfinitySubdivision (std::uint8_t subdivision)
{
    // Only 1, 2 or 4 is ever stored: 0 and 1 give 1, 2 stays 2, and anything higher gives 4, so 3
    // becomes 4.
    const std::uint8_t stored = subdivision < 2 ? 1 : (subdivision == 2 ? 2 : 4);

    // Setting the same value again must not restart a running loop or mark the host state as
    // changed.
    if (gategridInfinitySubdivision.exchange (stored) == stored)
        return;

    gategridInfinityLoop.store (0);
    listeners.call (&Listener::gategridInfinitySubdivisionChanged, stored);
    listeners.call (&Listener::gategridInfinityLoopChanged, std::uint8_t { 0 });
    markHostStateChanged();
}

//==============================================================================
void KSManager::handleRiffBoundary()
{
    if (! riffInfinityActive.load())
        return;

    const auto mode = riffInfinityMode.load();
    const auto steps = atLeastOne (riffInfinitySteps.load());
    auto loop = riffInfinityLoop.load();

    switch (mode)
    {
        case KSInfinityMode::infinity:
        {
            // With 4 steps the count goes 1, 2, 3, and the fourth boundary generates and returns
            // it to 0, so views never see 4. With 1 step every boundary generates.
            ++loop;

            if (loop >= steps)
            {
                forEachSelectedAndLinkedSequences ([] (KSSequencer& lane) { lane.generatePattern (KSMode::pitch); });
                randomizeGlobalVolume();
                randomizeGlobalDensity();
                randomizeGlobalBends();
                loop = 0;
            }

            riffInfinityLoop.store (loop);
            // The lanes hold a loop value of their own, which has to follow the model's here; the
            // other modes pass them no count.
            forEachSelectedAndLinkedSequences ([loop] (KSSequencer& lane) { lane.setInfinityLoopValue (loop); });
            break;
        }

        case KSInfinityMode::disintegration:
        case KSInfinityMode::grow:
        {
            riffInfinityLoop.store (++loop);

            // Posted before the lanes run: a lane that finishes posts the switch-off (which
            // resets the loop to 0), and that must reach the views after this count.
            postRiffInfinityLoop (loop);

            const auto disintegrate = mode == KSInfinityMode::disintegration;

            forEachSelectedAndLinkedSequences ([disintegrate] (KSSequencer& lane)
            {
                if (disintegrate)
                    lane.disintegrateSequence();
                else
                    lane.growSequence();
            });
            // The count is already posted. Leaving by break would post it again, after a lane's
            // switch-off, and the views would end on a stale number.
            return;
        }

        default:
            break;
    }

    postRiffInfinityLoop (loop);
}

void KSManager::postRiffInfinityLoop (std::uint8_t loop)
{
    // The message may run after the manager is gone, so it carries a weak reference and does
    // nothing when that has expired. The count is copied, so later boundaries cannot alter it.
    KSMessageThreadQueue::getInstance().post ([weakSelf = std::weak_ptr<KSManager*> (asyncSelf), loop]
                                              {
                                                  if (auto self = weakSelf.lock())
                                                      (*self)->listeners.call (&Listener::riffInfinityLoopChanged, loop);
                                              });
}

void KSManager::handleGridBoundary()
{
    if (! gategridInfinityActive.load())
        return;

    const auto mode = gategridInfinityMode.load();
    const auto steps = atLeastOne (gategridInfinitySteps.load());
    auto loop = gategridInfinityLoop.load();

    if (mode == KSInfinityMode::infinity)
    {
        ++loop;

        if (loop >= steps)
        {
            randomizeGategridBlocksForSelected();
            loop = 0;
        }

        gategridInfinityLoop.store (loop);
    }
    else if (mode == KSInfinityMode::disintegration || mode == KSInfinityMode::grow)
    {
        ++loop;
        gategridInfinityLoop.store (loop);

        // One reference is all the visitor captures, so that it fits the function's inline
        // storage and nothing is allocated on the audio thread.
        struct Turn
        {
            // True from the boundary at which the count reaches the step count; the run is
            // switched off after it.
            bool finished;
            // The state that blocks are moved to: on for growth, off for disintegration.
            bool switchOn;
            std::uint8_t numBlocks;
            int turnsLeft;   ///< the boundaries left, this one included
        };

        // With 4 steps, counts 1 to 4 leave 4, 3, 2 and 1 turns. The lower limit of 1 keeps the
        // divisions below valid if the count has passed the steps.
        const Turn turn { loop >= steps, mode == KSInfinityMode::grow, getNumGategridBlocks(),
                          std::max (static_cast<int> (steps) - static_cast<int> (loop) + 1, 1) };

        forEachSelectedAndLinkedSequences ([&turn] (KSSequencer& lane)
        {
            const auto [finished, switchOn, numBlocks, turnsLeft] = turn;

            // A locked lane sits out this turn, but the shared count moves on without it.
            if (lane.isLocked() || numBlocks == 0)
                return;

            // The capacity is fixed at maxGategridBlocks, so the block count must never exceed it.
            BlockList candidates;

            {
                // The flags are written under the lane lock (editing may switch a block on).
                const KSRecursiveLock::ScopedLockType sl (lane.getLock());

                for (std::uint8_t b = 0; b < numBlocks; ++b)
                    if (! lane.isGategridBlockLocked (b) && lane.getGategridBlockActive (b) != switchOn)
                        candidates.push_back (b);
            }

            if (candidates.empty())
                return;

            const auto count = static_cast<int> (candidates.size());
            int toChange = 0;

            // With fewer blocks than turns, at most one changes per turn, by chance: 3 blocks and
            // 6 turns left give 0.5, so about every second draw changes one.
            if (count < turnsLeft)
            {
                if (finished)
                    toChange = count;
                else if (static_cast<float> (count) / static_cast<float> (turnsLeft) > KSThreadRandom::draw ([] (juce::Random& r) { return r.nextFloat(); }))
                    toChange = 1;
            }
            else
            {
                // Division rounded up, so the blocks run out by the last turn: 10 blocks over 4
                // turns change as 3, 3, 2 and 2.
                toChange = (count + turnsLeft - 1) / turnsLeft;
            }

            // Shuffling first makes the leading toChange entries a random pick without repeats;
            // toChange is never above the candidate count.
            KSMinStdRandom::freshShuffle (candidates.begin(), candidates.end());

            for (int i = 0; i < toChange; ++i)
                lane.setGategridBlockActive (candidates[static_cast<std::size_t> (i)], switchOn, false, true, true);
        });

        if (turn.finished)
        {
            // The run ends for all lanes together, whether or not a locked one was skipped.
            // Clearing the local count as well makes the last post report 0.
            gategridInfinityActive.store (false);
            gategridInfinityLoop.store (0);
            loop = 0;

            // Posted ahead of the loop count, so the switch-off is queued before the 0 that
            // follows it.
            KSMessageThreadQueue::getInstance().post ([weakSelf = std::weak_ptr<KSManager*> (asyncSelf), mode, steps]
                                                      {
                                                          if (auto self = weakSelf.lock())
                                                              (*self)->listeners.call (&Listener::gategridInfinityChanged, mode, steps, false);
                                                      });
        }
    }

    KSMessageThreadQueue::getInstance().post ([weakSelf = std::weak_ptr<KSManager*> (asyncSelf), loop]
                                              {
                                                  if (auto self = weakSelf.lock())
                                                      (*self)->listeners.call (&Listener::gategridInfinityLoopChanged, loop);
                                              });
}

/*
 * Keeps a table of remix slots, each a snapshot of the lanes plus flag bits, and fills, loads,
 * moves and empties them. A key press stores the lanes into an inactive slot or loads an active
 * one, either at once or through pendingLoad, which a running lane collects later in
 * runRemixLoader. Generation captures the lanes one time on the message thread, remixes a copy for
 * each unlocked slot and lets timers write the results into the table. Snapshots in the table are
 * written under the callback lock, while the flags and activeRemix are atomics that are also read
 * without it.
 */
#include "audio/KSPerformanceManager.h"

#include "KSMessageThread.h"

#include "audio/KSPlayhead.h"
#include "model/KSManager.h"
#include "model/sequencer/KSGategridLockUtils.h"
#include "model/sequencer/KSMinStdRandom.h"

#include <boost/container/static_vector.hpp>

#include <algorithm>
#include <random>

namespace
{
    using Snapshots = KSPerformanceManager::LaneSnapshots;
    using LaneList = boost::container::static_vector<int, KSPerformanceManager::numLanes>;

    /** What the gategrid randomisation of a candidate reads of the model, once per call. */
    struct GategridSettings
    {
        // Clamped to maxGategridBlocks by makeRemixes, which keeps every block index used below
        // inside the snapshot arrays.
        int blocks = 0;
        // Mono treats a value other than 0 or 1 like the highest level; poly clamps it to 0-2.
        int complexity = 0;
        bool mono = false;
        /** The selected and linked lanes without riff lock, in lane order. */
        LaneList tracks;
        // Covers lanes outside tracks too, because the mono rules look at all lanes and must leave
        // a riff-locked one as it is.
        std::array<bool, KSPerformanceManager::numLanes> riffLocked {};
    };

    /** The gategrid randomisation of one candidate remix: the model's rule for the lanes,
        applied to the candidate's six snapshots (never to the lanes).
    */
    class CandidateGategrid
    {
    public:
        // Keeps references to all three arguments, so they must outlive the object; makeRemixes
        // uses it as a temporary within one statement.
        CandidateGategrid (Snapshots& candidateToChange, const GategridSettings& gategridSettings, juce::Random& randomToUse)
            : c (candidateToChange), settings (gategridSettings), random (randomToUse)
        {
        }

        // Clears the unlocked blocks of the tracks, then refills them by the mono or poly rule.
        // Locked blocks keep their state, on or off, and take part in the later decisions.
        void randomise()
        {
            // The random track draws need at least one track, as nextInt() requires a range above
            // zero.
            if (settings.tracks.empty())
                return;

            for (auto t : settings.tracks)
                for (int b = 0; b < settings.blocks; ++b)
                    if (! locked (t, b))
                        on (t, b) = false;

            if (settings.mono)
                randomiseMono();
            else
                randomisePoly();
        }

    private:
        // Returns a reference into the candidate, so assigning to the result edits the snapshot
        // directly.
        bool& on (int lane, int block)             { return c[(std::size_t) lane].gategridBlocks[(std::size_t) block]; }
        bool locked (int lane, int block) const    { return c[(std::size_t) lane].gategridLocks[(std::size_t) block]; }
        // Off and unlocked: the state in which a block may be switched on for a lane.
        bool isFree (int lane, int block)          { return ! on (lane, block) && ! locked (lane, block); }
        int numTracks() const                      { return (int) settings.tracks.size(); }
        int drawTrack()                            { return settings.tracks[(std::size_t) random.nextInt (numTracks())]; }

        // Calls the predicate once per track, in lane order, so a predicate may also draw a random
        // number per track. The result cannot overflow, since it holds no more entries than
        // tracks.
        template <typename Predicate>
        LaneList tracksWhere (Predicate&& predicate)
        {
            LaneList result;

            for (auto t : settings.tracks)
                if (predicate (t))
                    result.push_back (t);

            return result;
        }

        /** The six candidate lanes that have the block on. */
        int countOn (int block)
        {
            int count = 0;

            for (int lane = 0; lane < KSPerformanceManager::numLanes; ++lane)
                count += on (lane, block) ? 1 : 0;

            return count;
        }

        // Hands out the blocks in runs, each run belonging to one track, then repairs the result
        // in two passes. Complexity sets the run length: the higher it is, the sooner the track
        // changes.
        void randomiseMono()
        {
            const auto n = numTracks();
            const auto complexity = settings.complexity;
            auto current = random.nextInt (n);
            // Equal values make the very first block start a run.
            int runLength = 0, runPosition = 0;

            for (int b = 0; b < settings.blocks; ++b)
            {
                if (runPosition >= runLength)
                {
                    auto stay = false;

                    if (complexity == 0)
                    {
                        // Gives a run of 4 up to half the blocks minus one. With 16 blocks, half
                        // is 8, nextInt (4) yields 0-3 and the run lasts 4-7 blocks. With 8
                        // blocks, half is 4, so 5 is used instead, nextInt (1) yields 0 and the
                        // run lasts 4; without that floor the range could reach zero.
                        const auto half = settings.blocks / 2;
                        runLength = 4 + random.nextInt ((half >= 6 ? half : 5) - 4);
                        // About seven runs in ten stay on the track of the run before, so one
                        // track may end up with the whole grid.
                        stay = random.nextFloat() >= 0.3f;
                    }
                    else if (complexity == 1)
                    {
                        // Runs of 2 to 4 blocks.
                        runLength = 2 + random.nextInt (3);
                    }
                    else
                    {
                        runLength = 1;
                    }

                    if (! stay)
                    {
                        // With a single track the redraw loop below could never find a different
                        // one and would not end.
                        if (n == 1)
                        {
                            current = 0;
                        }
                        else
                        {
                            auto next = current;

                            // Redraws until the track differs, which leaves the other tracks
                            // equally likely.
                            while (next == current)
                                next = random.nextInt (n);

                            current = next;
                        }
                    }

                    runPosition = 0;
                }

                // current is a position in tracks, not a lane number.
                const auto track = settings.tracks[(std::size_t) current];
                auto heldElsewhere = false;

                // Looks for a lane that has the block on and may not be changed. Such a lane
                // cannot be switched off later, so adding the drawn track would leave two lanes on
                // the block.
                for (int lane = 0; lane < KSPerformanceManager::numLanes; ++lane)
                    heldElsewhere = heldElsewhere || (on (lane, b) && (settings.riffLocked[(std::size_t) lane] || locked (lane, b)));

                if (! locked (track, b) && ! heldElsewhere)
                    on (track, b) = true;

                // Advances even if the block was skipped, so locked or held blocks use up part of
                // the run.
                ++runPosition;
            }

            // Long runs that stay put can leave one track with all the blocks; this gives a second
            // track one of them. It needs a second track to receive it.
            if (complexity == 0 && n >= 2)
                moveOneBlockOfASoleTrack();

            // Lanes outside tracks were not cleared and can still share a block with the drawn
            // track, so each block is checked over all lanes.
            for (int b = 0; b < settings.blocks; ++b)
                keepOneLanePerBlock (b);
        }

        // Acts if exactly one track has blocks: moves one random block from it to another track.
        void moveOneBlockOfASoleTrack()
        {
            const auto withBlocks = tracksWhere ([this] (int t)
            {
                for (int b = 0; b < settings.blocks; ++b)
                    if (on (t, b))
                        return true;

                return false;
            });

            if (withBlocks.size() != 1)
                return;

            const auto sole = withBlocks.front();
            boost::container::static_vector<int, KSSequencerBase::maxGategridBlocks> candidates;

            // A block qualifies if the sole track may give it up and at least one other track can
            // take it. This guarantees that the receiver draw below has something to choose from.
            for (int b = 0; b < settings.blocks; ++b)
                if (on (sole, b) && ! locked (sole, b) && ! tracksWhere ([&] (int t) { return t != sole && isFree (t, b); }).empty())
                    candidates.push_back (b);

            if (candidates.empty())
                return;

            const auto block = candidates[(std::size_t) random.nextInt ((int) candidates.size())];
            const auto receivers = tracksWhere ([&] (int t) { return t != sole && isFree (t, block); });
            const auto receiver = receivers[(std::size_t) random.nextInt ((int) receivers.size())];
            // One lane off and one on, so the number of lanes on this block stays the same.
            on (sole, block) = false;
            on (receiver, block) = true;
        }

        // Thins a block down to one lane, chosen at random unless a locked lane already claims it.
        void keepOneLanePerBlock (int block)
        {
            LaneList lanesOn;

            for (int lane = 0; lane < KSPerformanceManager::numLanes; ++lane)
                if (on (lane, block))
                    lanesOn.push_back (lane);

            if (lanesOn.size() < 2)
                return;

            // A provisional choice: the loop below replaces it with the first riff-locked or
            // block-locked lane, if there is one.
            const auto drawn = random.nextInt ((int) lanesOn.size());
            auto keeper = lanesOn[(std::size_t) drawn];

            for (auto lane : lanesOn)
            {
                if (settings.riffLocked[(std::size_t) lane] || locked (lane, block))
                {
                    keeper = lane;
                    break;
                }
            }

            // Locked lanes stay on even if they are not the keeper. If lanes 1 and 4 are locked on
            // and lane 2 is free, lane 2 goes off and both locked lanes remain.
            for (auto lane : lanesOn)
                if (lane != keeper && ! settings.riffLocked[(std::size_t) lane] && ! locked (lane, block))
                    on (lane, block) = false;
        }

        // Works in passes whose order matters: draw blocks at random, fill blocks no track plays,
        // see that at least one block is shared if possible, cut blocks to two lanes, then steer
        // the number of shared blocks into a range. The later passes rely on the counts left by
        // the earlier ones, and locks can keep a target from being reached.
        void randomisePoly()
        {
            struct Chances { float block, track; };
            // Indexed by complexity. At level 0 a track joins with chance 0.3 and then gets each
            // unlocked block with chance 0.25; at level 2 every track joins, as nextFloat() stays
            // below 1.
            constexpr Chances chances[] { { 0.25f, 0.3f }, { 0.5f, 0.6f }, { 0.7f, 1.0f } };
            // Keeps the index inside the three rows of both tables, chances here and budgets
            // further down.
            const auto complexity = std::clamp (settings.complexity, 0, 2);
            const auto chance = chances[complexity];
            const auto blocks = settings.blocks;

            // The lane number is ignored: the predicate is a separate random draw for each track.
            auto chosen = tracksWhere ([&] (int) { return random.nextFloat() < chance.track; });

            // All draws can fail, so one track is picked to keep the pattern from starting empty.
            if (chosen.empty())
                chosen.push_back (drawTrack());

            for (auto t : chosen)
                for (int b = 0; b < blocks; ++b)
                    if (! locked (t, b) && random.nextFloat() < chance.block)
                        on (t, b) = true;

            for (int b = 0; b < blocks; ++b)
            {
                // Asks about the tracks alone: a block played just by a lane outside tracks still
                // gets a track.
                if (! tracksWhere ([&] (int t) { return on (t, b); }).empty())
                    continue;

                // No track has the block on here, so being unlocked is enough. If every track is
                // locked off, the block stays without one.
                const auto free = tracksWhere ([&] (int t) { return ! locked (t, b); });

                if (! free.empty())
                    on (free[(std::size_t) random.nextInt ((int) free.size())], b) = true;
            }

            auto anyShared = false;

            // Counts all lanes, so a block shared with a lane outside tracks is enough to satisfy
            // this pass.
            for (int b = 0; b < blocks; ++b)
                anyShared = anyShared || countOn (b) >= 2;

            if (! anyShared)
            {
                boost::container::static_vector<int, KSSequencerBase::maxGategridBlocks> candidates;

                // A block qualifies if one track already plays it and another can join, so
                // switching on the second makes it shared. It also keeps the draw from free below
                // from being empty.
                for (int b = 0; b < blocks; ++b)
                    if (! tracksWhere ([&] (int t) { return on (t, b); }).empty() && ! tracksWhere ([&] (int t) { return isFree (t, b); }).empty())
                        candidates.push_back (b);

                if (! candidates.empty())
                {
                    const auto block = candidates[(std::size_t) random.nextInt ((int) candidates.size())];
                    const auto free = tracksWhere ([&] (int t) { return isFree (t, block); });
                    on (free[(std::size_t) random.nextInt ((int) free.size())], block) = true;
                }
            }

            // Limits each block to two lanes, taking away unlocked tracks alone; a block with more
            // locked or outside lanes may keep more.
            for (int b = 0; b < blocks; ++b)
            {
                const auto count = countOn (b);

                if (count <= 2)
                    continue;

                auto removable = tracksWhere ([&] (int t) { return on (t, b) && ! locked (t, b); });
                // With 5 lanes on and 4 removable, min (3, 4) removes 3 and leaves 2. With 5 on
                // and 1 removable, 4 lanes remain.
                const auto toRemove = std::min<std::size_t> ((std::size_t) (count - 2), removable.size());
                // The first toRemove entries are switched off, so the shuffle decides which tracks
                // lose the block.
                KSMinStdRandom::freshShuffle (removable.begin(), removable.end());

                for (std::size_t k = 0; k < toRemove; ++k)
                    on (removable[k], b) = false;
            }

            // The range aimed at for the number of shared blocks, indexed by complexity: level 1
            // aims for 3 to 4 of them.
            struct Budget { std::size_t upper, lower; };
            constexpr Budget budgets[] { { 2, 1 }, { 4, 3 }, { 6, 5 } };
            const auto budget = budgets[complexity];
            boost::container::static_vector<int, KSSequencerBase::maxGategridBlocks> shared, single;

            for (int b = 0; b < blocks; ++b)
            {
                const auto count = countOn (b);

                if (count > 1)
                    shared.push_back (b);
                else if (count == 1)
                    single.push_back (b);
            }

            // Too many shared blocks: those past the upper limit, in shuffled order, lose one lane
            // each. At level 1 with 6 shared blocks, entries 4 and 5 lose a lane, and a block that
            // had two lanes is no longer shared.
            if (shared.size() > budget.upper)
            {
                KSMinStdRandom::freshShuffle (shared.begin(), shared.end());

                for (std::size_t k = budget.upper; k < shared.size(); ++k)
                {
                    const auto b = shared[k];
                    const auto playing = tracksWhere ([&] (int t) { return on (t, b) && ! locked (t, b); });

                    // Empty if the tracks on this block are all locked there; the block then stays
                    // shared.
                    if (! playing.empty())
                        on (playing[(std::size_t) random.nextInt ((int) playing.size())], b) = false;
                }
            }
            else if (shared.size() < budget.lower)
            {
                // Too few shared blocks: adds a second lane to single blocks in random order until
                // the lower limit is met or none are left.
                KSMinStdRandom::freshShuffle (single.begin(), single.end());
                // The branch condition keeps this unsigned subtraction from wrapping. At level 2
                // with 2 shared blocks, 5 - 2 asks for 3 more.
                const auto wanted = budget.lower - shared.size();
                std::size_t gained = 0;

                for (auto b : single)
                {
                    if (gained >= wanted)
                        break;

                    const auto free = tracksWhere ([&] (int t) { return isFree (t, b); });

                    if (! free.empty())
                    {
                        on (free[(std::size_t) random.nextInt ((int) free.size())], b) = true;
                        // Counts real gains alone, so a block without a free track does not use up
                        // part of the target.
                        ++gained;
                    }
                }
            }
        }

        Snapshots& c;
        const GategridSettings& settings;
        juce::Random& random;
    };
}

//==============================================================================
KSSequencerSnapshot KSPerformanceManager::makeReservedSnapshot()
{
    KSSequencerSnapshot snapshot;
    // Reserved up front, so that later writes into this snapshot find room for up to numLaneSteps
    // bends.
    snapshot.bends.reserve (numLaneSteps);
    return snapshot;
}

void KSPerformanceManager::resetSnapshots (LaneSnapshots& snapshots)
{
    for (auto& snapshot : snapshots)
    {
        // The bend list keeps its storage (no allocation, so the audio thread may empty a slot).
        auto bends = std::move (snapshot.bends);
        // Assigning a fresh snapshot resets every field, but would also replace the bend storage;
        // that is why the list is moved out before and put back after.
        snapshot = KSSequencerSnapshot();
        bends.clear();

        // Allocates just for a snapshot whose list was not reserved beforehand.
        if (bends.capacity() < numLaneSteps)
            bends.reserve (numLaneSteps);

        snapshot.bends = std::move (bends);
    }
}

bool KSPerformanceManager::hasFlag (int slot, std::uint8_t flag) const noexcept
{
    // The range check comes first, so an invalid slot answers false and its flags are not looked
    // up. No lock is taken here.
    return isValidSlot (slot) && (getFlags (slot) & flag) != 0;
}

bool KSPerformanceManager::isRemixActive (int slot) const noexcept     { return hasFlag (slot, activeFlag); }
bool KSPerformanceManager::isRemixLocked (int slot) const noexcept     { return hasFlag (slot, lockedFlag); }
bool KSPerformanceManager::isRemixUser (int slot) const noexcept       { return hasFlag (slot, userFlag); }
bool KSPerformanceManager::isRemixFullState (int slot) const noexcept  { return hasFlag (slot, fullStateFlag); }

KSPerformanceManager::RemixSlot KSPerformanceManager::getRemixSlot (int slot) const
{
    RemixSlot copy;

    // An invalid slot yields a default-constructed RemixSlot.
    if (! isValidSlot (slot))
        return copy;

    // Held over both reads, so that the flags and the snapshots in the copy belong together.
    const KSManager::ScopedCallbackLock cl (manager.getProcessor());
    const auto flags = getFlags (slot);
    copy.active = (flags & activeFlag) != 0;
    copy.locked = (flags & lockedFlag) != 0;
    copy.user = (flags & userFlag) != 0;
    copy.fullState = (flags & fullStateFlag) != 0;
    copy.snapshots = (*slotSnapshots)[(std::size_t) slot];
    return copy;
}

//==============================================================================
void KSPerformanceManager::captureLanes (LaneSnapshots& target) const
{
    // A lane that does not exist leaves its target entry as it was.
    for (std::uint8_t i = 0; i < numLanes; ++i)
        if (auto* lane = manager.getSequencer (i))
            captureSequencerSnapshotInto (*lane, target[i]);
}

// Returns the lane that can carry a quantised load, or null if it is missing, stopped or the
// playhead is not playing. The caller then loads at once, as no rendering step would come to fetch
// the load.
KSSequencer* KSPerformanceManager::getRunningSelectedLane() const
{
    auto* lane = manager.getSequencer (selectedRiff());

    if (lane == nullptr || ! manager.getPlayhead().isEffectivelyPlaying())
        return nullptr;

    const KSRecursiveLock::ScopedLockType sl (lane->getLock());
    return lane->isRunning() ? lane : nullptr;
}

void KSPerformanceManager::copySlotForLoad (int slot, LaneSnapshots& target, KSSequencerSnapshotApplyMode& mode) const
{
    // Copy-assigning keeps the target's reserved bend storage, so this never allocates.
    target = (*slotSnapshots)[(std::size_t) slot];
    // Taken along with the snapshots, so a waiting load is unaffected by later changes to the
    // slot's flags.
    mode = applyModeOf (slot);
}

KSSequencerSnapshotApplyMode KSPerformanceManager::applyModeOf (int slot) const noexcept
{
    // Stored and generated remixes carry the full-state flag and bring back the whole snapshot; a
    // slot without it changes patterns alone.
    return hasFlag (slot, fullStateFlag) ? KSSequencerSnapshotApplyMode::Full : KSSequencerSnapshotApplyMode::PatternsOnly;
}

void KSPerformanceManager::pressRemixKey (int slot)
{
    // Held from the flag test to the end of the load, so the slot cannot change in between.
    // storeCurrentStateAsRemix() takes it again, so this lock has to be re-entrant.
    const KSManager::ScopedCallbackLock cl (manager.getProcessor());

    // Also true for an invalid slot, which storeCurrentStateAsRemix() then rejects, as it does a
    // locked one.
    if (! hasFlag (slot, activeFlag))
    {
        storeCurrentStateAsRemix (slot);
        return;
    }

    if (quantizeRemixes.load())
    {
        if (auto* lane = getRunningSelectedLane())
        {
            // A later quantised press replaces this one before the lane gets to it.
            copySlotForLoad (slot, pendingLoad->snapshots, pendingLoad->mode);
            // Set after the copy is complete: a slot number of 0 or more marks the load as
            // waiting, -1 means there is none.
            pendingLoad->slot.store (slot);
            lane->setRemixLoader (this);
            return;
        }
    }

    // A load at once takes a waiting quantised load's place, so an earlier quantised press
    // can never land after this one. It applies the slot where it lies: every change to the
    // slot table is made under the callback lock, which this press holds to the end, so no
    // copy of the six lanes is needed (on the audio thread that copy was a sixth of a press).
    pendingLoad->slot.store (-1);
    loadSnapshots (slot, (*slotSnapshots)[(std::size_t) slot], applyModeOf (slot));
}

void KSPerformanceManager::takePendingLoad()
{
    // Reads and clears in one step, so a waiting load is applied once.
    const auto slot = pendingLoad->slot.exchange (-1);

    if (slot >= 0)
        loadSnapshots (slot, pendingLoad->snapshots, pendingLoad->mode);
}

// Applies the snapshots to the lanes as one action of the action manager: the lane changes and the
// listener call lie between startAction() and endAction().
void KSPerformanceManager::loadSnapshots (int slot, const LaneSnapshots& snapshots, KSSequencerSnapshotApplyMode mode)
{
    auto& history = manager.getActionManager();
    history.startAction();

    for (std::uint8_t i = 0; i < numLanes; ++i)
        if (auto* lane = manager.getSequencer (i))
            applySequencerSnapshot (*lane, snapshots[i], mode);

    // Set before the listeners are called, so that they already see the new slot.
    activeRemix.store (slot);
    listeners.call (&Listener::remixesChanged, selectedRiff());
    history.endAction();
}

// Carries out a waiting quantised load from a lane's rendering. It needs the locks of all existing
// lanes before it changes any, so that the remix lands on them together.
void KSPerformanceManager::runRemixLoader (KSSequencer& renderingLane) noexcept
{
    const KSManager::ScopedCallbackLock cl (manager.getProcessor());
    const auto slot = pendingLoad->slot.load();

    // A later press that loaded at once has cleared the request; nothing is left to do and the
    // loader is not set again.
    if (slot < 0)
        return;

    // The rendering lane's lock is held: the others are only tried, so that this path never
    // waits for a lane out of order. A lane busy elsewhere defers the load to the next step.
    std::array<KSSequencer*, numLanes> held {};
    // Starts as null pointers, so that the release loop touches just the locks that were taken.
    auto all = true;

    for (std::uint8_t i = 0; i < numLanes && all; ++i)
    {
        auto* lane = manager.getSequencer (i);

        // The rendering lane is tried as well; its lock is recursive, so the second entry succeeds
        // and is balanced by the exit below. A missing lane is no obstacle, while a failed try
        // ends the loop.
        if (lane != nullptr && lane->getLock().tryEnter())
            held[i] = lane;
        else
            all = lane == nullptr;
    }

    // The pending slot was read but not claimed, so a deferred load stays waiting for the next
    // attempt.
    if (all)
        takePendingLoad();
    else
        renderingLane.setRemixLoader (this);

    // Runs in both cases: after a load, or to give back the part of the locks that was gained.
    for (auto* lane : held)
        if (lane != nullptr)
            lane->getLock().exit();
}

//==============================================================================
void KSPerformanceManager::storeCurrentStateAsRemix (int slot)
{
    if (! isValidSlot (slot))
        return;

    {
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());

        // Tested under the callback lock, the same one toggleRemixLock() holds while it flips the
        // flag.
        if (hasFlag (slot, lockedFlag))
            return;

        captureLanes ((*slotSnapshots)[(std::size_t) slot]);
        // Leaves activeRemix alone: storing into a slot does not mark it as the loaded one.
        setFlags (slot, activeFlag | userFlag | fullStateFlag);
    }

    // Outside this method's own lock scope, though a call from pressRemixKey() still holds the
    // lock here.
    listeners.call (&Listener::remixAdded, selectedRiff(), slot);
}

// True if this slot was the last one loaded and the lanes still match it; an edit to the compared
// data releases the key.
bool KSPerformanceManager::isRemixKeyDown (int slot) const
{
    // These atomic reads settle most calls for other slots without taking the callback lock.
    if (! isValidSlot (slot) || activeRemix.load() != slot || ! hasFlag (slot, activeFlag))
        return false;

    const KSManager::ScopedCallbackLock cl (manager.getProcessor());
    const auto& snapshots = (*slotSnapshots)[(std::size_t) slot];
    const auto fullState = hasFlag (slot, fullStateFlag);

    for (std::uint8_t i = 0; i < numLanes; ++i)
    {
        auto* lane = manager.getSequencer (i);

        if (lane == nullptr)
            return false;

        // A full-state slot must match in everything a snapshot compares, not just in steps and
        // notes.
        if (fullState)
        {
            if (! (captureSequencerSnapshot (*lane) == snapshots[i]))
                return false;

            continue;
        }

        // Needed while steps and notes are read by reference from the live lane.
        const KSRecursiveLock::ScopedLockType sl (lane->getLock());
        const auto& steps = lane->getSteps();
        const auto& notes = lane->getNotes();

        // A pattern load writes only the records the lane plays (setSteps()): the others
        // keep whatever the lane held and say nothing about the slot.
        const auto played = static_cast<std::ptrdiff_t> (std::min<std::size_t> (lane->getStepsCount(), steps.size()));

        // The sizes are compared before the notes, because this form of std::equal reads as many
        // slot notes as the lane has. Notes count as equal if their bytes are.
        if (! std::equal (steps.begin(), steps.begin() + played, snapshots[i].steps.begin())
            || notes.size() != snapshots[i].notes.size()
            || ! std::equal (notes.begin(), notes.end(), snapshots[i].notes.begin(),
                             [] (const KSNote& a, const KSNote& b) { return std::memcmp (&a, &b, sizeof (KSNote)) == 0; }))
            return false;
    }

    return true;
}

void KSPerformanceManager::moveRemix (int from, int to)
{
    if (from == to || ! isValidSlot (from) || ! isValidSlot (to) || ! hasFlag (from, activeFlag))
        return;

    {
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());
        (*slotSnapshots)[(std::size_t) to] = (*slotSnapshots)[(std::size_t) from];
        setFlags (to, getFlags (from));
        // The source turns inactive and unlocked, which is what makes it count as empty; its
        // snapshots are left in place until something overwrites them.
        setFlags (from, (std::uint8_t) (getFlags (from) & ~(activeFlag | lockedFlag)));

        // The loaded mark follows the remix: if activeRemix is 3 and slot 3 moves to 7, it becomes
        // 7. Another value stays untouched.
        auto expected = from;
        activeRemix.compare_exchange_strong (expected, to);
    }

    listeners.call (&Listener::remixesChanged, selectedRiff());
}

void KSPerformanceManager::toggleRemixLock (int slot)
{
    if (! isValidSlot (slot))
        return;

    {
        // Under the callback lock, so that a key storing into the slot on the audio thread
        // sees it locked or unlocked, never changing halfway.
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());
        // Flips the lock bit alone and leaves the other flags as they are.
        slotFlags[(std::size_t) slot].fetch_xor (lockedFlag);
    }

    listeners.call (&Listener::remixesChanged, selectedRiff());
}

// Needs a valid slot and the callback lock, both provided by the callers. Returns true if the slot
// was really emptied, so that they notify listeners just for an actual change.
bool KSPerformanceManager::emptySlot (int slot)
{
    const auto flags = getFlags (slot);

    if ((flags & lockedFlag) != 0 || (flags & activeFlag) == 0)
        return false;

    setFlags (slot, 0);
    resetSnapshots ((*slotSnapshots)[(std::size_t) slot]);

    // Clears the loaded mark if it points at this slot; a remix loaded from another slot keeps it.
    auto expected = slot;
    activeRemix.compare_exchange_strong (expected, -1);
    return true;
}

// Works in two stages: on a locked slot it takes off the lock and keeps the remix, and a second
// call then empties it.
void KSPerformanceManager::removeRemix (int slot)
{
    if (! isValidSlot (slot))
        return;

    // Carry the outcome out of the locked scope, so that the listeners are called after the lock
    // is released.
    bool unlocked = false, emptied = false;

    {
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());
        unlocked = hasFlag (slot, lockedFlag);

        if (unlocked)
            slotFlags[(std::size_t) slot].fetch_and ((std::uint8_t) ~lockedFlag);
        else
            emptied = emptySlot (slot);
    }

    if (unlocked)
        listeners.call (&Listener::remixesChanged, selectedRiff());
    else if (emptied)
        listeners.call (&Listener::remixRemoved, selectedRiff(), slot);
}

void KSPerformanceManager::clearRemixes()
{
    const KSManager::ScopedCallbackLock cl (manager.getProcessor());

    // Locked slots survive, since emptySlot() refuses them. The callback lock is held across the
    // whole loop, listener calls included.
    for (int slot = 0; slot < numRemixSlots; ++slot)
        if (emptySlot (slot))
            listeners.call (&Listener::remixRemoved, selectedRiff(), slot);
}

//==============================================================================
void KSPerformanceManager::generateRemixes()
{
    // The generation remixes 23 x 6 lanes and copies them into timed deliveries: far too
    // much for the audio thread, which only asks for it here.
    // JUCE's AsyncUpdater would allocate and take the message queue's lock here.
    if (! KSMessageThread::isCurrentThread())
    {
        // The lambda captures nothing and gets the manager as its argument; the repeated call then
        // runs on the message thread and reaches makeRemixes().
        manager.postToMessageThread ([] (KSManager& model) { model.getPerformanceManager().generateRemixes(); });
        return;
    }

    makeRemixes();
}

// Builds every candidate from one capture of the lanes, then leaves it to timers to put them into
// the slots.
void KSPerformanceManager::makeRemixes()
{
    LaneSnapshots current;
    captureLanes (current);

    // The visiting order: a uniform shuffle of 0-23, then slot 0 brought to the front.
    std::array<int, numRemixSlots> order;

    for (int i = 0; i < numRemixSlots; ++i)
        order[(std::size_t) i] = i;

    {
        juce::Random seedSource;
        auto engine = KSMinStdRandom::makeEngine (seedSource);

        for (int i = 0; i < numRemixSlots - 1; ++i)
        {
            // Picks from the places not yet settled: 0-23 for the first, 0-1 for the last, which
            // gives each order the same chance.
            std::uniform_int_distribution<int> draw (0, numRemixSlots - 1 - i);
            std::swap (order[(std::size_t) i], order[(std::size_t) (i + draw (engine))]);
        }

        // Each smaller number met is swapped to the front, so 0 ends up there. A start of 5, 9, 2,
        // 0 becomes 2, 9, 5, 0 and then 0, 9, 5, 2.
        for (std::size_t k = 1; k < order.size(); ++k)
            if (order[k] < order[0])
                std::swap (order[k], order[0]);
    }

    juce::Random gategridRandom;
    const auto linked = manager.getLinkGategridRandomizationToMainRandom();
    const auto numBlocks = manager.getNumGategridBlocks();

    GategridSettings gategrid;
    gategrid.blocks = std::min<int> (numBlocks, KSSequencerBase::maxGategridBlocks);
    gategrid.complexity = static_cast<int> (manager.getGategridComplexity());
    gategrid.mono = manager.getGategridMode() == KSManager::GategridMode::mono;

    for (std::uint8_t i = 0; i < numLanes; ++i)
        if (auto* lane = manager.getSequencer (i))
            gategrid.riffLocked[i] = lane->isLocked();

    manager.forEachSelectedAndLinkedSequences ([&gategrid] (KSSequencer& lane)
    {
        if (! gategrid.riffLocked[lane.getIndex()])
            gategrid.tracks.push_back (lane.getIndex());
    });

    // A timer may fire after this object is gone; the weak pointer lets it notice that without
    // keeping anything alive.
    const auto weakSelf = std::weak_ptr<KSPerformanceManager*> (asyncSelf);

    // The candidates wait here for their deliveries. Slot k is due k x 15 ms after this call
    // started (its timer counts from the moment it is made, so the time spent remixing the
    // slots visited before it is taken off), and each delivery also hands over every earlier
    // slot still waiting: timers may fire a little early or out of order, the slots never do.
    auto batch = std::make_shared<std::array<std::unique_ptr<LaneSnapshots>, numRemixSlots>>();
    const auto startMs = juce::Time::getMillisecondCounterHiRes();

    for (const auto slot : order)
    {
        if (hasFlag (slot, lockedFlag))
            continue;

        // The slot is about to get other content, so it no longer counts as the loaded remix.
        auto expected = slot;
        activeRemix.compare_exchange_strong (expected, -1);

        auto candidate = current;

        // Slot 0 receives the captured state unchanged, so the pattern from before the generation
        // can be loaded again.
        if (slot != 0)
        {
            for (std::uint8_t i = 0; i < numLanes; ++i)
            {
                auto* lane = manager.getSequencer (i);

                if (lane == nullptr)
                    continue;

                auto& snapshot = candidate[i];
                // Kept to restore the blocks under a gategrid lock after the dice has changed the
                // whole pattern.
                const auto savedSteps = snapshot.steps;
                const auto savedNotes = snapshot.notes;
                auto steps = snapshot.steps;
                auto notes = snapshot.notes;

                {
                    // The dice reads the lane's fold pitch table, which the lane's key and
                    // scale setters rebuild under the lane lock (any thread, the host's too).
                    const KSRecursiveLock::ScopedLockType laneLock (lane->getLock());
                    lane->getDice().remixPattern (steps, notes);
                }

                const auto stepsCount = snapshot.stepsCount;
                const auto blocks = gategrid.blocks;

                if (blocks > 0 && std::any_of (snapshot.gategridLocks.begin(), snapshot.gategridLocks.begin() + blocks, [] (bool l) { return l; }))
                {
                    for (int b = 0; b < blocks; ++b)
                    {
                        if (! snapshot.gategridLocks[(std::size_t) b])
                            continue;

                        // A block covers a range of steps that depends on the lane's step count,
                        // so each lane works out its own.
                        const auto range = KSGategridLockUtils::getBlockStepRange (b, stepsCount, blocks);

                        // Capped at numLaneSteps to stay inside the step array.
                        for (int s = range.getStart(); s < std::min (range.getEnd(), (int) numLaneSteps); ++s)
                            steps[(std::size_t) s] = savedSteps[(std::size_t) s];
                    }
                }

                // Notes are not tied to a step index as the steps are, so a helper restores those
                // of the locked blocks.
                KSGategridLockUtils::preserveLockedNotes (notes, savedNotes, snapshot.gategridLocks, stepsCount, numBlocks);
                snapshot.steps = steps;
                snapshot.notes = notes;
            }

            // Comes after the lane loop, because its rules weigh the lanes against each other; it
            // changes gategrid blocks alone.
            if (linked)
                CandidateGategrid (candidate, gategrid, gategridRandom).randomise();
        }

        (*batch)[(std::size_t) slot] = std::make_unique<LaneSnapshots> (std::move (candidate));
        const auto elapsedMs = (int) (juce::Time::getMillisecondCounterHiRes() - startMs);

        // Slot 10 is due at 150 ms: with 60 ms gone the timer gets 90, with 200 gone it gets 0.
        // JUCE timers fire on the message thread, which this loop occupies, so no delivery runs
        // before the batch is complete.
        juce::Timer::callAfterDelay (std::max (0, slot * remixDeliveryIntervalMs - elapsedMs), [weakSelf, batch, slot]
        {
            auto self = weakSelf.lock();

            if (self == nullptr)
                return;

            // Moving the pointer out leaves null behind, so each candidate is delivered once. If
            // the timer of slot 5 fires first it hands over 0-5, and that of slot 3 then finds
            // nothing. Slots skipped as locked are null from the start.
            for (int k = 0; k <= slot; ++k)
                if (auto waiting = std::move ((*batch)[(std::size_t) k]))
                    (*self)->deliverRemix (k, *waiting);
        });
    }
}

void KSPerformanceManager::deliverRemix (int slot, const LaneSnapshots& candidate)
{
    {
        // Held for one slot at a time, which keeps the wait short for the audio thread.
        const KSManager::ScopedCallbackLock cl (manager.getProcessor());
        (*slotSnapshots)[(std::size_t) slot] = candidate;
        // Keeps the lock bit as it is now and drops the user flag, which marks remixes stored by
        // hand.
        slotFlags[(std::size_t) slot].store ((std::uint8_t) ((getFlags (slot) & lockedFlag) | activeFlag | fullStateFlag));
    }

    listeners.call (&Listener::remixAdded, selectedRiff(), slot);
}

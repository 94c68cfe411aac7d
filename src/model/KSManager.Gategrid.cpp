#include "model/KSManager.h"

#include "model/sequencer/KSLaneLocks.h"
#include "model/sequencer/KSMinStdRandom.h"

#include <boost/container/static_vector.hpp>

#include <algorithm>

// The gategrid settings and operations of the central model. The operations that span lanes
// run under the processor's callback lock and write each lane's flags under that lane's
// lock; none of them allocates, since gategrid infinity runs the randomiser on the audio
// thread.

namespace
{
    constexpr int maxBlocks = KSSequencerBase::maxGategridBlocks;

    /** Lanes, in lane order. */
    using LaneList = boost::container::static_vector<KSSequencer*, KSManager::numSequencers>;

    /** The randomiser's record of a block and the lanes that may take it. */
    struct PolyCandidate
    {
        std::uint8_t block = 0;
        LaneList lanes;
    };

    using CandidateList = boost::container::static_vector<PolyCandidate, maxBlocks>;
    using BlockList = boost::container::static_vector<std::uint8_t, maxBlocks>;

    bool isBlockLocked (const KSSequencer& lane, int block, int numBlocks) noexcept
    {
        return block < numBlocks && lane.isGategridBlockLocked (static_cast<std::uint8_t> (block));
    }

    bool isActive (KSSequencer& lane, int block)
    {
        return lane.getGategridBlockActive (static_cast<std::uint8_t> (block));
    }

    /** Writes one flag under the lane's lock, unless the block is locked or out of range; no
        notification, no mono rule.
    */
    void writeFlag (KSSequencer& lane, int block, bool active)
    {
        lane.setGategridBlockActive (static_cast<std::uint8_t> (block), active, false, false, false);
    }

    /** A lane drawn from the list with random; null when the list is empty. */
    KSSequencer* drawLane (const LaneList& lanes, juce::Random& random)
    {
        return lanes.empty() ? nullptr : lanes[static_cast<std::size_t> (random.nextInt (static_cast<int> (lanes.size())))];
    }
}

void KSManager::setGategridPlayMode (GategridMode mode)
{
    if (gategridMode.exchange (mode) == mode)
        return;

    if (mode == GategridMode::mono)
        for (std::uint8_t block = 0; block < getNumGategridBlocks(); ++block)
            enforceMonoForBlock (block, std::nullopt);

    listeners.call (&Listener::gategridModeChanged, mode);
    markHostStateChanged();
}

void KSManager::setGategridComplexity (GategridComplexity complexity)
{
    if (gategridComplexity.exchange (complexity) == complexity)
        return;

    listeners.call (&Listener::gategridComplexityChanged, complexity);
    markHostStateChanged();
}

void KSManager::enforceMonoForBlock (std::uint8_t block, std::optional<std::uint8_t> laneToKeep)
{
    if (gategridMode.load() != GategridMode::mono || block >= getNumGategridBlocks())
        return;

    // Every lane is read and switched under its lock, all six held together and taken in
    // lane order. A caller holding a lane lock may find a lower lane busy on another thread:
    // the rule then waits in deferredMonoRules instead of this thread waiting for the lane.
    const KSLaneLocks locks (*this, KSLaneLocks::allLanes);

    if (! locks.isLocked())
    {
        deferMonoRule (block, laneToKeep);
        return;
    }

    std::array<KSSequencer*, numSequencers> active {};
    std::size_t numActive = 0;

    for (auto& lane : sequencers)
        if (lane != nullptr && lane->getGategridBlockActive (block))
            active[numActive++] = lane.get();

    if (numActive < 2)
        return;

    const auto isProtected = [block] (const KSSequencer& lane)
    {
        return lane.isLocked() || lane.isGategridBlockLocked (block);
    };

    KSSequencer* keeper = nullptr;

    for (std::size_t i = 0; i < numActive && keeper == nullptr; ++i)
        if (isProtected (*active[i]))
            keeper = active[i];

    if (keeper == nullptr && laneToKeep.has_value() && *laneToKeep < numSequencers)
        for (std::size_t i = 0; i < numActive && keeper == nullptr; ++i)
            if (active[i]->getIndex() == *laneToKeep)
                keeper = active[i];

    if (keeper == nullptr)
        keeper = active[static_cast<std::size_t> (juce::Random().nextInt (static_cast<int> (numActive)))];

    for (std::size_t i = 0; i < numActive; ++i)
        if (active[i] != keeper && ! isProtected (*active[i]))
            active[i]->setGategridBlockActive (block, false, true, false, true);
}

void KSManager::deferMonoRule (std::uint8_t block, std::optional<std::uint8_t> laneToKeep) noexcept
{
    if (block >= deferredMonoRules.size())
        return;

    const auto rule = laneToKeep.has_value() && *laneToKeep < numSequencers ? static_cast<std::uint8_t> (*laneToKeep + 1)
                                                                           : std::uint8_t (numSequencers + 1);
    deferredMonoRules[block].store (rule);
    deferredWorkPending.store (true);
}

bool KSManager::hasDeferredLaneWork() const noexcept
{
    return deferredWorkPending.load();
}

void KSManager::runDeferredLaneWork()
{
    if (! deferredWorkPending.exchange (false))
        return;

    // What still finds a lane busy defers itself again (and raises the flag again).
    for (std::uint8_t block = 0; block < deferredMonoRules.size(); ++block)
    {
        const auto rule = deferredMonoRules[block].exchange (0);

        if (rule == 0)
            continue;

        enforceMonoForBlock (block, rule <= numSequencers ? std::optional<std::uint8_t> (static_cast<std::uint8_t> (rule - 1))
                                                          : std::nullopt);
    }

    for (std::uint8_t i = 0; i < numSequencers; ++i)
    {
        auto* lane = sequencers[i].get();

        if (lane == nullptr || ! deferredVolumes[i].pending.load())
            continue;

        const KSLaneLocks laneLock (*this, KSLaneLocks::maskOf (i));

        if (laneLock.isLocked())
            applyDeferredVolumes (*lane);
        else
            deferredWorkPending.store (true);
    }
}

//==============================================================================
void KSManager::setNumGategridBlocks (std::uint8_t count)
{
    const ScopedCallbackLock cl (processor);

    const auto newCount = count == 0 ? std::uint8_t (1) : std::min<std::uint8_t> (count, maxBlocks);
    const auto oldCount = numGategridBlocks.load();

    if (newCount == oldCount)
        return;

    // Rendering reads the count without a lock, but no block renders while the callback
    // lock is held, so no lane plays the new count with its old flags.
    numGategridBlocks.store (newCount);

    for (auto& lane : sequencers)
        if (lane != nullptr)
            lane->rescaleGategridBlocks (oldCount, newCount);

    listeners.call (&Listener::gategridDivisionChanged, newCount);

    if (gategridMode.load() == GategridMode::mono)
        for (std::uint8_t block = 0; block < newCount; ++block)
            enforceMonoForBlock (block, std::nullopt);

    markHostStateChanged();
}

//==============================================================================
void KSManager::randomizeGategridBlocksForSelected()
{
    juce::Random random;
    const ScopedCallbackLock cl (processor);

    // The flags of all six lanes are read and written throughout: their locks are held
    // together, in lane order. The randomiser runs on the message thread or at a grid
    // boundary, never inside a lane lock, so it always gets them.
    const KSLaneLocks laneLocks (*this, KSLaneLocks::allLanes);

    if (! laneLocks.isLocked())
    {
        jassertfalse;
        return;
    }

    LaneList considered;
    forEachSelectedAndLinkedSequences ([&considered] (KSSequencer& lane)
    {
        if (! lane.isLocked())
            considered.push_back (&lane);
    });

    if (considered.empty())
        return;

    const int numBlocks = getNumGategridBlocks();
    const auto complexity = gategridComplexity.load();
    const auto numConsidered = static_cast<int> (considered.size());

    const auto isFree = [numBlocks] (const KSSequencer& lane, int block) { return ! isBlockLocked (lane, block, numBlocks); };

    /** The lanes among all six for which active (lane, block) holds. */
    const auto voicesOf = [this] (int block)
    {
        int voices = 0;

        for (auto& lane : sequencers)
            if (lane != nullptr && isActive (*lane, block))
                ++voices;

        return voices;
    };

    /** The considered lanes with the block free and active (or free and not active). */
    const auto freeLanes = [&] (int block, bool active)
    {
        LaneList lanes;

        for (auto* lane : considered)
            if (isFree (*lane, block) && isActive (*lane, block) == active)
                lanes.push_back (lane);

        return lanes;
    };

    // Start from nothing: every free block of the considered lanes off.
    for (auto* lane : considered)
        for (int b = 0; b < numBlocks; ++b)
            if (isFree (*lane, b))
                writeFlag (*lane, b, false);

    if (gategridMode.load() == GategridMode::mono)
    {
        // Deal the columns out in runs, one lane per run. A column that a locked block or a
        // riff-locked lane already plays is left to it.
        const auto isTaken = [this] (int block)
        {
            for (auto& lane : sequencers)
                if (lane != nullptr && lane->getGategridBlockActiveFlags()[static_cast<std::size_t> (block)]
                    && (lane->isLocked() || lane->isGategridBlockLocked (static_cast<std::uint8_t> (block))))
                    return true;

            return false;
        };

        int current = random.nextInt (numConsidered);
        int runLength = 0;
        int position = 0;

        for (int b = 0; b < numBlocks; ++b)
        {
            if (position >= runLength)
            {
                bool changeLane = true;

                switch (complexity)
                {
                    case GategridComplexity::low:
                        runLength = 4 + random.nextInt (std::max (5, numBlocks / 2) - 4);

                        if (random.nextFloat() >= 0.3f)
                        {
                            // The run stays on the current lane.
                            position = 0;
                            changeLane = false;
                        }
                        break;

                    case GategridComplexity::medium:
                        runLength = 2 + random.nextInt (3);
                        break;

                    case GategridComplexity::high:
                    default:
                        runLength = 1;
                        break;
                }

                if (changeLane)
                {
                    position = 0;

                    if (numConsidered >= 2)
                    {
                        auto next = current;

                        while (next == current)
                            next = random.nextInt (numConsidered);

                        current = next;
                    }
                    else
                    {
                        current = 0;
                    }
                }
            }

            if (! isTaken (b))
                writeFlag (*considered[static_cast<std::size_t> (current)], b, true);

            ++position;
        }

        // Low complexity can leave every block on one lane; one of them then moves to
        // another lane.
        if (complexity == GategridComplexity::low && numConsidered >= 2)
        {
            KSSequencer* owner = nullptr;
            bool severalOwners = false;

            for (auto* lane : considered)
            {
                for (int b = 0; b < numBlocks && ! severalOwners; ++b)
                {
                    if (! isActive (*lane, b))
                        continue;

                    if (owner == nullptr)
                        owner = lane;
                    else if (owner != lane)
                        severalOwners = true;
                }
            }

            if (owner != nullptr && ! severalOwners)
            {
                CandidateList candidates;

                for (int b = 0; b < numBlocks; ++b)
                {
                    if (! isActive (*owner, b) || ! isFree (*owner, b))
                        continue;

                    PolyCandidate candidate;
                    candidate.block = static_cast<std::uint8_t> (b);

                    for (auto* lane : considered)
                        if (lane != owner && isFree (*lane, b) && ! isActive (*lane, b))
                            candidate.lanes.push_back (lane);

                    if (! candidate.lanes.empty())
                        candidates.push_back (candidate);
                }

                if (! candidates.empty())
                {
                    const auto& chosen = candidates[static_cast<std::size_t> (random.nextInt (static_cast<int> (candidates.size())))];
                    auto* target = drawLane (chosen.lanes, random);
                    writeFlag (*owner, chosen.block, false);
                    writeFlag (*target, chosen.block, true);
                }
            }
        }

        for (int b = 0; b < numBlocks; ++b)
            enforceMonoForBlock (static_cast<std::uint8_t> (b), std::nullopt);
    }
    else
    {
        struct Chances { float block, lane; };
        const auto chances = complexity == GategridComplexity::low      ? Chances { 0.25f, 0.3f }
                           : complexity == GategridComplexity::medium   ? Chances { 0.5f, 0.6f }
                                                                        : Chances { 0.7f, 1.0f };

        // The lanes that get blocks at random.
        LaneList chosen;

        for (auto* lane : considered)
            if (random.nextFloat() < chances.lane)
                chosen.push_back (lane);

        if (chosen.empty())
            chosen.push_back (considered[static_cast<std::size_t> (random.nextInt (numConsidered))]);

        for (auto* lane : chosen)
            for (int b = 0; b < numBlocks; ++b)
                if (isFree (*lane, b) && random.nextFloat() < chances.block)
                    writeFlag (*lane, b, true);

        // Every column plays.
        for (int b = 0; b < numBlocks; ++b)
        {
            const auto anyActive = std::any_of (considered.begin(), considered.end(),
                                                [b] (KSSequencer* lane) { return isActive (*lane, b); });

            if (anyActive)
                continue;

            LaneList lanes;

            for (auto* lane : considered)
                if (isFree (*lane, b))
                    lanes.push_back (lane);

            if (auto* lane = drawLane (lanes, random))
                writeFlag (*lane, b, true);
        }

        // At least one column with two voices.
        bool anyTwoVoices = false;

        for (int b = 0; b < numBlocks && ! anyTwoVoices; ++b)
            anyTwoVoices = voicesOf (b) >= 2;

        if (! anyTwoVoices)
        {
            CandidateList candidates;

            for (int b = 0; b < numBlocks; ++b)
            {
                const auto anyActive = std::any_of (considered.begin(), considered.end(),
                                                    [b] (KSSequencer* lane) { return isActive (*lane, b); });
                auto lanes = freeLanes (b, false);

                if (anyActive && ! lanes.empty())
                    candidates.push_back ({ static_cast<std::uint8_t> (b), lanes });
            }

            if (! candidates.empty())
            {
                const auto& candidate = candidates[static_cast<std::size_t> (random.nextInt (static_cast<int> (candidates.size())))];
                writeFlag (*drawLane (candidate.lanes, random), candidate.block, true);
            }
        }

        // At most two voices per column.
        for (int b = 0; b < numBlocks; ++b)
        {
            const auto voices = voicesOf (b);

            if (voices <= 2)
                continue;

            auto lanes = freeLanes (b, true);
            KSMinStdRandom::freshShuffle (lanes.begin(), lanes.end());
            const auto toClear = std::min (static_cast<int> (lanes.size()), voices - 2);

            for (int i = 0; i < toClear; ++i)
                writeFlag (*lanes[static_cast<std::size_t> (i)], b, false);
        }

        // Between the complexity's minimum and maximum of two-voice columns.
        struct Budget { int maximum, minimum; };
        const auto budget = complexity == GategridComplexity::low      ? Budget { 2, 1 }
                          : complexity == GategridComplexity::medium   ? Budget { 4, 3 }
                                                                       : Budget { 6, 5 };

        BlockList polyColumns, monoColumns;

        for (int b = 0; b < numBlocks; ++b)
        {
            const auto voices = voicesOf (b);

            if (voices > 1)
                polyColumns.push_back (static_cast<std::uint8_t> (b));
            else if (voices == 1)
                monoColumns.push_back (static_cast<std::uint8_t> (b));
        }

        const auto numPoly = static_cast<int> (polyColumns.size());

        if (numPoly > budget.maximum)
        {
            KSMinStdRandom::freshShuffle (polyColumns.begin(), polyColumns.end());

            for (auto i = static_cast<std::size_t> (budget.maximum); i < polyColumns.size(); ++i)
                if (auto* lane = drawLane (freeLanes (polyColumns[i], true), random))
                    writeFlag (*lane, polyColumns[i], false);
        }
        else if (numPoly < budget.minimum)
        {
            KSMinStdRandom::freshShuffle (monoColumns.begin(), monoColumns.end());
            auto toAdd = budget.minimum - numPoly;

            for (auto column : monoColumns)
            {
                if (toAdd <= 0)
                    break;

                if (auto* lane = drawLane (freeLanes (column, false), random))
                {
                    writeFlag (*lane, column, true);
                    --toAdd;
                }
            }
        }
    }

    for (auto* lane : considered)
        lane->notifyGategridStateChanged();
}

//==============================================================================
void KSManager::shiftGategridBlocksForSelected (int amount)
{
    if (amount == 0)
        return;

    const ScopedCallbackLock cl (processor);
    const KSLaneLocks laneLocks (*this, KSLaneLocks::allLanes);

    forEachSelectedAndLinkedSequences ([amount] (KSSequencer& lane)
    {
        if (! lane.isLocked())
            lane.shiftGategridBlocks (amount, true);
    });

    if (gategridMode.load() == GategridMode::mono)
        for (std::uint8_t block = 0; block < getNumGategridBlocks(); ++block)
            enforceMonoForBlock (block, std::nullopt);
}

void KSManager::swapGategridBlocks (std::uint8_t laneA, std::uint8_t blockA, std::uint8_t laneB, std::uint8_t blockB)
{
    const ScopedCallbackLock cl (processor);
    auto* first = getSequencer (laneA);
    auto* second = getSequencer (laneB);
    const auto numBlocks = getNumGategridBlocks();

    // The indices come from drag descriptions: anything outside the grid is ignored.
    if (first == nullptr || second == nullptr || blockA >= numBlocks || blockB >= numBlocks)
        return;

    first->swapGategridBlockWith (*second, blockA, blockB);

    if (gategridMode.load() == GategridMode::mono)
    {
        enforceMonoForBlock (blockB, laneB);
        enforceMonoForBlock (blockA, laneA);
    }
}

void KSManager::copyGategridBlocks (std::uint8_t sourceLane, std::uint8_t sourceBlock, std::uint8_t targetLane, std::uint8_t targetBlock)
{
    const ScopedCallbackLock cl (processor);
    auto* source = getSequencer (sourceLane);
    auto* target = getSequencer (targetLane);
    const auto numBlocks = getNumGategridBlocks();

    if (source == nullptr || target == nullptr || sourceBlock >= numBlocks || targetBlock >= numBlocks)
        return;

    // A block dropped on itself stays as it is (the mono move below would switch it off).
    if (source == target && sourceBlock == targetBlock)
        return;

    // The source's flag is read and both lanes written under both locks, in lane order.
    const KSLaneLocks laneLocks (*this, KSLaneLocks::maskOf (sourceLane, targetLane));

    const auto sourceWasActive = source->getGategridBlockActive (sourceBlock);
    const auto mono = gategridMode.load() == GategridMode::mono;

    target->overwriteGategridBlockFrom (*source, sourceBlock, targetBlock);

    // Within one column a mono copy is a move: the column keeps one voice.
    if (mono && sourceBlock == targetBlock && sourceWasActive)
        source->setGategridBlockActive (sourceBlock, false, true, false, true);

    if (mono)
        enforceMonoForBlock (targetBlock, targetLane);
}

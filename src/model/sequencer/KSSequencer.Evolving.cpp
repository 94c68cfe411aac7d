#include "model/sequencer/KSSequencer.h"

#include "model/sequencer/KSGategridLockUtils.h"
#include "model/sequencer/KSMinStdRandom.h"
#include "model/sequencer/Ostrel4RenderedEvent.h"

#include <boost/container/static_vector.hpp>

#include <algorithm>
#include <cmath>

// The lane's evolving modes. Everything here runs on the audio thread (the per-step hook
// inside rendering, the per-cycle operations from the model's riff-boundary handler), so
// nothing allocates: the copies and lists live in fixed-size storage on the stack. What they
// notify is posted to the message thread; the posted calls hold the lane weakly and do
// nothing once it is gone.

namespace
{
    constexpr int riffEndEngineStep = 3200;

    /** The lane's notes with their details, as they were before a per-cycle operation. */
    using EventList = boost::container::static_vector<Ostrel4RenderedEvent, maxLaneNotes>;

    /** A list of steps: the free steps of a growth may hold the first steps up to three times. */
    using StepList = boost::container::static_vector<std::uint8_t, numLaneSteps + 32>;

    using PitchList = boost::container::static_vector<std::uint8_t, 128>;

    /** start + the high 32 bits of (the next 32-bit value x (end - start)): a value from
        start to end - 1, as juce::Random::nextInt (Range) draws it; start when end <= start
        (the draw is still taken).
    */
    int drawInRange (juce::Random& random, int start, int end) noexcept
    {
        const auto length = static_cast<std::uint64_t> (std::max (end - start, 0));
        const auto value = static_cast<std::uint64_t> (static_cast<std::uint32_t> (random.nextInt()));
        return start + static_cast<int> ((value * length) >> 32);
    }

    std::uint8_t toMidiValue (int value) noexcept
    {
        return static_cast<std::uint8_t> (std::clamp (value, 0, 127));
    }

    /** How a job posted to a lane goes: a notification may be dropped by a stalled message
        thread, a job that changes the model is kept (KSMessageThreadQueue).
    */
    enum class LaneJob
    {
        notification,
        kept
    };

    /** Runs function (lane) on the message thread later, unless the lane is gone by then. */
    template <typename Function>
    void postToLane (const std::shared_ptr<KSSequencer*>& self, Function&& function, LaneJob kind = LaneJob::notification)
    {
        auto job = [weakSelf = std::weak_ptr<KSSequencer*> (self), function = std::forward<Function> (function)]
        {
            if (auto lane = weakSelf.lock())
                function (**lane);
        };

        auto& queue = KSMessageThreadQueue::getInstance();

        if (kind == LaneJob::kept)
            queue.postKept (std::move (job));
        else
            queue.post (std::move (job));
    }

    /** What a per-cycle operation keeps of the lane before it changes it. */
    struct SavedLane
    {
        KSStepArray steps;
        KSNoteList notes;
        std::array<std::uint8_t, numLaneSteps> generatedVolumes;
        std::array<bool, numLaneSteps> manualVolumeOverrides;
        EventList events;
    };
}

//==============================================================================
bool KSSequencer::reserveEvolvingStorage()
{
    bends.reserve (numLaneSteps);
    ostrel4DebugRenderedNotes.reserve (maxLaneNotes);
    return true;
}

//==============================================================================
void KSSequencer::onProcessMessagesNewStep()
{
    // Taken out first, so that it runs once even when it installs another loader.
    if (auto* loader = remixLoader.exchange (nullptr))
        loader->runRemixLoader (*this);

    if (! cycleStart)
        return;

    cycleStart = false;

    if (! selected)
        return;

    if (volumeInfinity.active)
    {
        if (++volumeInfinity.loop >= volumeInfinity.steps)
        {
            // The global volume lane is shared: only lane 0's cycles regenerate it.
            if (index == 0)
                host.randomizeGlobalVolume();

            volumeInfinity.loop = 0;
            postToLane (asyncSelf, [] (KSSequencer& lane) { lane.listeners.call (&Listener::stepPatternUpdated); });
        }

        postToLane (asyncSelf, [loop = volumeInfinity.loop] (KSSequencer& lane)
                    { lane.listeners.call (&Listener::volumeInfinityLoopChanged, lane.index, loop); });
    }

    if (pitchInfinity.active)
    {
        if (++pitchInfinity.loop >= pitchInfinity.steps)
        {
            const auto infinityRange = dice.getInfinityPitchRange();
            const auto low = dice.pitchAtTableIndex (infinityRange.getStart());
            const auto high = dice.pitchAtTableIndex (infinityRange.getEnd());
            const juce::Range<int> bounds (low, std::max (low, high));

            for (auto& note : notes)
            {
                if (note.empty || note.locked)
                    continue;

                auto pitch = drawInRange (random, bounds.getStart(), bounds.getEnd() + 1);
                scale.fitStepPitchToScale (pitch, &bounds, true);
                note.pitch = toMidiValue (pitch);
            }

            pitchInfinity.loop = 0;
            postToLane (asyncSelf, [] (KSSequencer& lane) { lane.listeners.call (&Listener::notePatternUpdated); });
        }

        postToLane (asyncSelf, [loop = pitchInfinity.loop] (KSSequencer& lane)
                    { lane.listeners.call (&Listener::pitchInfinityLoopChanged, lane.index, loop); });
    }

    if (bendInfinity.active)
    {
        if (++bendInfinity.loop >= bendInfinity.steps)
        {
            if (index == 0)
                host.randomizeGlobalBends();

            bendInfinity.loop = 0;
            postToLane (asyncSelf, [] (KSSequencer& lane) { lane.listeners.call (&Listener::bendPatternUpdated); });
        }

        postToLane (asyncSelf, [loop = bendInfinity.loop] (KSSequencer& lane)
                    { lane.listeners.call (&Listener::bendInfinityLoopChanged, lane.index, loop); });
    }
}

//==============================================================================
namespace
{
    /** The details of a note without an entry: the velocity lane's value at its step (80 from
        step 128 on), generated, and its step.
    */
    Ostrel4DebugRenderedNote defaultDetails (const KSNote& note, const std::array<std::uint8_t, numLaneSteps>& velocities) noexcept
    {
        const auto step = note.step / KSSequencerBase::engineStepsPerStep;
        Ostrel4DebugRenderedNote details;
        details.velocity = step < static_cast<int> (numLaneSteps) ? velocities[static_cast<std::size_t> (step)] : 80;
        details.detailB = step;
        return details;
    }

    /** Copies what a per-cycle operation needs to restore into saved, and the lane's notes
        with their details (the detail entry of the same index, or the defaults). The lane
        lock is held.
    */
    void saveLane (KSSequencer& lane, SavedLane& saved)
    {
        saved.steps = lane.getSteps();
        saved.notes = lane.getNotes();
        saved.generatedVolumes = lane.getGeneratedVolumes();
        saved.manualVolumeOverrides = lane.getManualVolumeOverrides();
        saved.events.clear();

        const auto& details = lane.getOstrel4DebugRenderedNotes();

        for (std::size_t i = 0; i < saved.notes.size(); ++i)
            saved.events.push_back (Ostrel4RenderedEvent::of (saved.notes[i], i < details.size() ? details[i]
                                                                                                 : defaultDetails (saved.notes[i], saved.generatedVolumes)));
    }

    /** Puts back what the locked gategrid blocks protect (under the lane lock, after a
        per-cycle operation changed the lane): their steps, the saved notes touching them
        (KSGategridLockUtils::preserveLockedNotes), their velocities and manual volume
        overrides; then rebuilds the per-note details, each note that was there before keeping
        its entry and a new one getting the defaults. A locked note found there puts its
        velocity back into the velocity lane (and into its step when that is silent).
    */
    void restoreLockedGategridBlocks (KSSequencer& lane, const SavedLane& saved, std::uint8_t stepCount, std::uint8_t blockCount)
    {
        auto& steps = lane.getSteps();
        auto& generatedVolumes = lane.getGeneratedVolumes();
        auto& overrides = lane.getManualVolumeOverrides();
        const auto& blockLocks = lane.getGategridBlockLocks();
        const auto lockedBlocks = std::min<int> (blockCount, KSSequencerBase::maxGategridBlocks);

        const auto forEachLockedStep = [&] (auto&& copyStep)
        {
            for (int b = 0; b < lockedBlocks; ++b)
            {
                if (! blockLocks[static_cast<std::size_t> (b)])
                    continue;

                const auto range = KSGategridLockUtils::getBlockStepRange (b, stepCount, blockCount);
                const auto end = std::min ({ range.getEnd(), static_cast<int> (stepCount), static_cast<int> (numLaneSteps) });

                for (int s = range.getStart(); s < end; ++s)
                    copyStep (static_cast<std::size_t> (s));
            }
        };

        forEachLockedStep ([&] (std::size_t s) { steps[s] = saved.steps[s]; });

        KSGategridLockUtils::preserveLockedNotes (lane.getNotes(), saved.notes, blockLocks, stepCount, blockCount);

        forEachLockedStep ([&] (std::size_t s)
        {
            generatedVolumes[s] = saved.generatedVolumes[s];
            overrides[s] = saved.manualVolumeOverrides[s];
        });

        // The list was reserved for a full lane, so refilling it does not allocate.
        auto& details = lane.getOstrel4DebugRenderedNotes();
        details.clear();

        for (const auto& note : lane.getNotes())
        {
            const auto found = std::find_if (saved.events.begin(), saved.events.end(),
                                             [&note] (const Ostrel4RenderedEvent& e) { return e.note == note; });

            if (found == saved.events.end())
            {
                details.push_back (defaultDetails (note, generatedVolumes));
                continue;
            }

            details.push_back (found->details());
            const auto step = static_cast<std::size_t> (note.step / KSSequencerBase::engineStepsPerStep);

            if (note.locked && ! note.empty && step < numLaneSteps)
            {
                const auto velocity = static_cast<std::uint8_t> (std::clamp<std::int32_t> (found->velocity, 1, 127));
                generatedVolumes[step] = velocity;

                if (steps[step].volume == 0)
                    steps[step].volume = velocity;
            }
        }
    }
}

//==============================================================================
void KSSequencer::disintegrateSequence()
{
    const ScopedLock sl (lock);
    const PatternNotificationBatch batch (*this);   // one notification per change of the riff

    if (locked)
        return;

    SavedLane saved;
    saveLane (*this, saved);

    const auto n = stepsCount;
    const auto blockCount = host.getNumGategridBlocks();
    const int cycles = std::max<int> (infinitySteps, 1);
    const auto loop = ++infinityLoopValue;

    if (loop < cycles)
    {
        listeners.call (&Listener::disintegrationGrowLoopChanged, index, loop);

        // The occupied steps, each once, in random order.
        StepList occupied;

        for (const auto& note : notes)
            if (note.step < riffEndEngineStep)
                occupied.push_back (static_cast<std::uint8_t> (note.step / engineStepsPerStep));

        std::sort (occupied.begin(), occupied.end());
        occupied.erase (std::unique (occupied.begin(), occupied.end()), occupied.end());
        KSMinStdRandom::freshShuffle (occupied.begin(), occupied.end());

        // Spread the removals evenly over the cycles left, this one and the final one
        // included; with more cycles than steps a step goes only now and then.
        const auto cyclesLeft = cycles - static_cast<int> (loop) + 1;
        auto toClear = static_cast<int> (occupied.size()) / std::max (cyclesLeft, 1);

        if (static_cast<int> (n) < cycles)
            toClear = loop % 4 == 0 && random.nextBool() ? 1 : 0;

        for (; toClear > 0 && ! occupied.empty(); --toClear)
        {
            const auto step = occupied.back();
            occupied.pop_back();
            removeNotesIf ([step] (const KSNote& note) { return note.step / engineStepsPerStep == step; });
        }

        restoreLockedGategridBlocks (*this, saved, n, blockCount);

        postToLane (asyncSelf, [] (KSSequencer& lane)
        {
            lane.listeners.call (&Listener::stepPatternUpdated);
            lane.listeners.call (&Listener::notePatternUpdated);
        });
        return;
    }

    // The final cycle: nothing is left but the locked gategrid blocks.
    flushRequested = true;
    std::fill (steps.begin(), steps.begin() + n, KSStep {});
    notes.clear();

    restoreLockedGategridBlocks (*this, saved, n, blockCount);
    setInfinityActive (false);

    postToLane (asyncSelf, [] (KSSequencer& lane)
    {
        lane.listeners.call (&Listener::stepPatternUpdated);
        lane.listeners.call (&Listener::notePatternUpdated);
        lane.host.setRiffInfinityState (lane.host.getRiffInfinityMode(), lane.host.getRiffInfinitySteps(), false);
    }, LaneJob::kept);
}

//==============================================================================
void KSSequencer::growSequence()
{
    const ScopedLock sl (lock);
    const PatternNotificationBatch batch (*this);   // one notification per change of the riff

    if (locked)
        return;

    // The dice's generator is drawn from below; its lock comes after the lane's.
    const ScopedLock diceLock (dice.getLock());

    SavedLane saved;
    saveLane (*this, saved);

    const int n = stepsCount;
    const auto blockCount = host.getNumGategridBlocks();
    const int cycles = std::max<int> (infinitySteps, 1);
    const int loop = ++infinityLoopValue;

    // Occupied and free steps.
    std::array<bool, numLaneSteps> occupied {};
    int lowestStart = -1;

    for (const auto& note : notes)
    {
        const int first = note.step / engineStepsPerStep;
        const int count = note.length / engineStepsPerStep;

        for (int s = first; s < first + count; ++s)
            if (s < n && s < static_cast<int> (numLaneSteps))
                occupied[static_cast<std::size_t> (s)] = true;

        lowestStart = lowestStart < 0 ? first : std::min (lowestStart, first);
    }

    StepList freeSteps;

    for (int s = 0; s < n; ++s)
        if (! occupied[static_cast<std::size_t> (s)])
            freeSteps.push_back (static_cast<std::uint8_t> (s));

    // The target note count of the riff, from the dice's complexity.
    auto& diceRandom = dice.getRandom();
    const auto f = static_cast<float> (n) * (static_cast<float> (dice.getRiffComplexity()) / 100.0f);
    const auto lo = std::max (1, static_cast<int> (f * 0.8f));
    const auto hi = std::min (std::max (static_cast<int> (f * 1.2f), lo + 1), n);
    const auto drawTarget = [&] { return drawInRange (diceRandom, lo, std::max (hi + 1, lo)) % 256; };

    // How many notes this cycle adds.
    const auto t1 = drawTarget();
    const auto t2 = drawTarget();
    int toAdd = 0;

    if (t2 < n)
        toAdd = t1 / cycles;
    else
        toAdd = static_cast<int> (std::ceil (static_cast<double> (freeSteps.size()) / std::max (cycles - loop + 1, 1)));

    if (loop == cycles)
    {
        const auto enabled = static_cast<int> (std::count_if (notes.begin(), notes.end(),
                                                              [] (const KSNote& note) { return note.step < riffEndEngineStep; }));

        if (enabled < drawTarget())
            toAdd = drawTarget() - enabled + 1;
    }

    if (cycles - loop > drawTarget())
        toAdd = random.nextBool() ? 1 : 0;

    // While the riff's first steps are empty they stand three times in the list.
    const auto root = std::sqrt (static_cast<double> (n));

    if (n != 0 && (notes.empty() || root < lowestStart))
    {
        for (int copy = 0; copy < 2; ++copy)
        {
            for (int s = 0;; ++s)
            {
                freeSteps.push_back (static_cast<std::uint8_t> (s));

                if (s + 1 >= root)
                    break;
            }
        }
    }

    KSMinStdRandom::shuffle (freeSteps.begin(), freeSteps.end(), random);

    if (toAdd > 0)
    {
        const auto pitchRange = dice.getPitchRange();
        const auto low = dice.pitchAtTableIndex (pitchRange.getStart());
        const juce::Range<int> bounds (low, std::max (low, dice.pitchAtTableIndex (pitchRange.getEnd())));

        // Without repeated notes the new notes take the range's unused scale pitches in
        // random order.
        PitchList pitches;

        if (! dice.isRepeatNotes())
        {
            std::array<bool, 128> available {};

            for (int pitch = bounds.getStart(); pitch <= bounds.getEnd(); ++pitch)
            {
                auto fitted = pitch;
                scale.fitStepPitchToScale (fitted, &bounds, true);
                available[toMidiValue (fitted)] = true;
            }

            for (const auto& note : notes)
                if (note.pitch < available.size())
                    available[note.pitch] = false;

            for (std::size_t pitch = 0; pitch < available.size(); ++pitch)
                if (available[pitch])
                    pitches.push_back (static_cast<std::uint8_t> (pitch));

            KSMinStdRandom::freshShuffle (pitches.begin(), pitches.end());
        }

        const auto volumeRange = dice.getVolumeRange();

        for (int i = 0; i < static_cast<int> (freeSteps.size()) && i < toAdd; ++i)
        {
            auto pitch = drawInRange (random, bounds.getStart(), bounds.getEnd() + 1);

            if (pitches.empty())
                scale.fitStepPitchToScale (pitch, &bounds, true);
            else
                pitch = pitches[static_cast<std::size_t> (i) % pitches.size()];

            const auto step = freeSteps.back();
            freeSteps.erase (std::remove (freeSteps.begin(), freeSteps.end(), step), freeSteps.end());

            appendNote (step, 1, toMidiValue (pitch), false, false, false);

            const auto volume = volumeRange.getEnd() > volumeRange.getStart()
                                  ? drawInRange (random, volumeRange.getStart(), volumeRange.getEnd())
                                  : volumeRange.getStart();
            steps[step] = { toMidiValue (volume), 1, false, false };
        }
    }

    if (loop >= cycles)
    {
        setInfinityActive (false);

        postToLane (asyncSelf, [] (KSSequencer& lane)
        {
            lane.host.setRiffInfinityState (lane.host.getRiffInfinityMode(), lane.host.getRiffInfinitySteps(), false);
        }, LaneJob::kept);
    }

    restoreLockedGategridBlocks (*this, saved, static_cast<std::uint8_t> (n), blockCount);

    listeners.call (&Listener::disintegrationGrowLoopChanged, index, infinityLoopValue);
    notifyPatternUpdated (stepsPart);
    notifyPatternUpdated (notesPart);
}

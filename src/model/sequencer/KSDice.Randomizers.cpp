#include "KSScratchArena.h"
#include "model/sequencer/KSDice.h"

#include "model/sequencer/KSMinStdRandom.h"
#include "model/sequencer/KSScale.h"
#include "model/sequencer/KSSequencer.h"

#include <boost/container/static_vector.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

// The pattern randomisers. randomizePattern() runs on whichever thread generates the lane
// (the audio thread for MIDI-mapped commands and infinity mode), so its working lists are
// fixed-capacity and live on the stack; it allocates only the flag vector of
// randomSelectedSteps().

namespace
{
    template <typename T, std::size_t N>
    using FixedList = boost::container::static_vector<T, N>;

    constexpr int stepsPerRiffEnd = 32;   // 3200 engine steps
    constexpr int engineStepsPerStep = KSSequencerBase::engineStepsPerStep;

    /** The step after the last one a note touches (at least one step after its start). */
    int endStepOf (const KSNote& note) noexcept
    {
        const int start = note.step / engineStepsPerStep;
        return std::max (start + 1, (note.step + note.length + engineStepsPerStep - 1) / engineStepsPerStep);
    }

    /** A free stretch of the riff between locked notes. An item is a rest (0) or a new note
        of that many steps.
    */
    struct Stretch
    {
        int start = 0;
        int freeSteps = 0;
        FixedList<std::uint8_t, 128> items;
    };

    template <typename List>
    void pushIfRoom (List& list, typename List::value_type value)
    {
        if (list.size() < list.capacity())
            list.push_back (value);
    }
}

//==============================================================================
int KSDice::drawBetween (int a, int b)
{
    if (b < a)
        return a;

    return a + random.nextInt (b + 1 - a);
}

int KSDice::drawBelow (int bound)
{
    return bound > 0 ? random.nextInt (bound) : 0;
}

juce::Range<int> KSDice::getPitchRangeAsPitches() const noexcept
{
    return { pitchAtTableIndex (pitchRange.getStart()), pitchAtTableIndex (pitchRange.getEnd()) };
}

//==============================================================================
void KSDice::randomizePattern (KSMode mode)
{
    // Generation already holds the lane lock; taking it again (it is recursive) keeps the
    // lane-then-dice order for any other caller, since appendNote() locks the lane.
    const ScopedLock laneLock (sequencer.getLock());
    const ScopedLock sl (lock);
    const int n = sequencer.getStepsCount();

    // The note count is drawn first, whatever the mode.
    const auto f = static_cast<float> (riffComplexity) / 100.0f * static_cast<float> (n);
    const auto lo = std::max (1, static_cast<int> (0.8f * f));
    const auto hi = std::min (std::max (lo + 1, static_cast<int> (1.2f * f)), n);
    const auto targetNotes = drawBetween (lo, hi);

    switch (mode)
    {
        case KSMode::pitch:
            if (! lockPitch)
                randomizePitchBlock (targetNotes);
            break;

        case KSMode::volume:
            if (! lockVolume)
                randomizeVolumeBlock();
            break;

        case KSMode::density:
            if (! lockDensity)
                randomizeDensityBlock();
            break;

        case KSMode::bend:
            if (! lockBend)
                randomizeBendBlock();
            break;

        case KSMode::all:
            if (! lockPitch)
                randomizePitchBlock (targetNotes);

            if (! lockVolume)
                randomizeVolumeBlock();

            if (! lockDensity)
                randomizeDensityBlock();

            if (! lockBend)
                randomizeBendBlock();
            break;

        case KSMode::duration:
        default:
            break;
    }
}

//==============================================================================
void KSDice::randomizePitchBlock (int targetNotes)
{
    const int n = sequencer.getStepsCount();

    // 1-2. The locked notes stay, in their order; every other note goes.
    FixedList<KSNote, maxLaneNotes> lockedNotes;

    for (const auto& note : notes)
        if (note.locked)
            lockedNotes.push_back (note);

    notes.erase (std::remove_if (notes.begin(), notes.end(), [] (const KSNote& note) { return ! note.locked; }),
                 notes.end());

    std::sort (lockedNotes.begin(), lockedNotes.end(),
               [] (const KSNote& a, const KSNote& b) { return a.step < b.step; });

    // 3. The free stretches between the locked notes, in whole steps. A locked note counts
    // every step it touches, so no new note starts under it; stretches without a free step
    // receive nothing and are left out.
    FixedList<Stretch, 129> stretches;
    int p = 0;

    const auto addStretch = [&stretches] (int start, int freeSteps)
    {
        if (freeSteps > 0 && stretches.size() < stretches.capacity())
        {
            stretches.emplace_back();
            stretches.back().start = start;
            stretches.back().freeSteps = freeSteps;
        }
    };

    for (const auto& note : lockedNotes)
    {
        const int start = note.step / engineStepsPerStep;
        addStretch (p, std::min (start, n) - p);
        p = std::max (p, endStepOf (note));

        if (p >= n)
            break;
    }

    if (p < n)
        addStretch (p, n - p);

    // 4. New notes, each in the stretch with the most free steps.
    const auto numLocked = static_cast<int> (lockedNotes.size());
    int numNew = 0;

    const auto a = static_cast<float> (n) / static_cast<float> (std::max (1, targetNotes));
    const auto q = static_cast<float> (noteLengthPercent);
    float low = 1.0f;
    float high = a;

    if (noteLengthPercent < 50)
        high = (a - 1.0f) * q / 50.0f + 1.0f;
    else if (noteLengthPercent > 50)
        low = (a - 1.0f) * (q - 50.0f) / 50.0f + 1.0f;

    high = std::ceil (high);

    while (numLocked + numNew < targetNotes && ! stretches.empty())
    {
        std::sort (stretches.begin(), stretches.end(),
                   [] (const Stretch& x, const Stretch& y) { return x.freeSteps > y.freeSteps; });

        auto& stretch = stretches.front();

        if (stretch.freeSteps <= 0 || stretch.items.size() == stretch.items.capacity())
            break;

        // Nearest integer, halves to even (the default rounding mode).
        const auto drawn = static_cast<int> (std::nearbyint (low + random.nextFloat() * (high - low)));
        const auto length = std::clamp (drawn, 1, stretch.freeSteps);

        stretch.freeSteps -= length;
        stretch.items.push_back (static_cast<std::uint8_t> (length));
        ++numNew;
    }

    // 5. Rests fill what is left, then each stretch is put in random order.
    for (auto& stretch : stretches)
    {
        for (; stretch.freeSteps > 0; --stretch.freeSteps)
            pushIfRoom (stretch.items, std::uint8_t { 0 });

        KSMinStdRandom::freshShuffle (stretch.items.begin(), stretch.items.end());
    }

    // 6. Pitch pools over the pitches that the range spans.
    const int key = scale.getKey();
    const auto pitchBounds = getPitchRangeAsPitches();
    FixedList<int, 16> rootPool;
    FixedList<int, 128> otherPool;

    for (int pitch = pitchBounds.getStart(); pitch <= pitchBounds.getEnd(); ++pitch)
    {
        if (pitch % 12 == key)
            pushIfRoom (rootPool, pitch);
        else
            pushIfRoom (otherPool, pitch);
    }

    // 7. The pitches of the notes: a share of roots, the rest from the other pool, fitted.
    const int totalNotes = numLocked + numNew;
    FixedList<int, 128> chosen;

    auto rootCount = static_cast<int> (static_cast<float> (rootNotesPercent) * static_cast<float> (totalNotes) / 100.0f);

    if (otherPool.empty())
        rootCount = totalNotes;

    if (rootCount > 0 && ! rootPool.empty())
        for (int i = 0; i < rootCount && chosen.size() < chosen.capacity(); ++i)
            chosen.push_back (rootPool[(std::size_t) drawBelow ((int) rootPool.size())]);

    while ((int) chosen.size() < totalNotes && chosen.size() < chosen.capacity() && ! otherPool.empty())
    {
        auto pitch = otherPool[(std::size_t) drawBelow ((int) otherPool.size())];
        scale.fitStepPitchToScale (pitch, &pitchBounds, true);
        chosen.push_back (pitch);
    }

    KSMinStdRandom::freshShuffle (chosen.begin(), chosen.end());

    // 8. No repeats: the second of two equal neighbours is replaced by another pitch of the
    // same pool (or, failing that, of the other one). Replacements are fitted to the scale
    // like every other chosen pitch, so that no note leaves the scale.
    if (! repeatNotes && rootPool.size() + otherPool.size() >= 2 && ! chosen.empty())
    {
        const auto fitted = [&] (int pitch)
        {
            scale.fitStepPitchToScale (pitch, &pitchBounds, true);
            return pitch;
        };

        const auto firstDifferent = [&] (const auto& pool, int v) -> std::optional<int>
        {
            for (auto pitch : pool)
                if (fitted (pitch) != v)
                    return fitted (pitch);

            return std::nullopt;
        };

        for (std::size_t i = 1; i < chosen.size(); ++i)
        {
            const auto v = chosen[i - 1];

            if (chosen[i] != v)
                continue;

            std::optional<int> replacement;

            if (v % 12 == key)
            {
                KSMinStdRandom::freshShuffle (rootPool.begin(), rootPool.end());
                replacement = firstDifferent (rootPool, v);

                if (! replacement && ! otherPool.empty())
                    replacement = fitted (otherPool[(std::size_t) drawBelow ((int) otherPool.size())]);
            }
            else
            {
                KSMinStdRandom::freshShuffle (otherPool.begin(), otherPool.end());
                replacement = firstDifferent (otherPool, v);

                if (! replacement && ! rootPool.empty())
                    replacement = fitted (rootPool[(std::size_t) drawBelow ((int) rootPool.size())]);
            }

            if (replacement)
                chosen[i] = *replacement;
        }
    }

    // 9. The new notes, stretch by stretch.
    std::size_t nextPitch = 0;

    for (const auto& stretch : stretches)
    {
        int position = stretch.start;

        for (const auto item : stretch.items)
        {
            if (item == 0)
            {
                ++position;
                continue;
            }

            const auto pitch = nextPitch < chosen.size() ? chosen[nextPitch++] : 60;
            sequencer.appendNote (static_cast<std::uint8_t> (position), item,
                                  static_cast<std::uint8_t> (std::clamp (pitch, 0, 127)), false, false, false);
            position += item;
        }
    }

    if (bypassArticulation)
        return;

    // 10. Articulation: the last step of every new note sounds for a tail of 25 to 125
    // engine steps. Locked notes are the user's and keep their length.
    const auto s = static_cast<float> (staccatoStepsPercent);
    int tailLow = 25;
    int tailHigh = 125;

    if (staccatoStepsPercent <= 50)
        tailHigh = static_cast<int> (s / 50.0f * 100.0f) + 25;
    else
        tailLow = static_cast<int> ((s - 50.0f) / 50.0f * 100.0f) + 25;

    for (auto& note : notes)
    {
        if (note.locked || note.empty || note.length == 0)
            continue;

        const auto tail = tailHigh > tailLow ? drawBetween (tailLow, tailHigh) : tailLow;
        const auto wholeSteps = (note.length - 1) / engineStepsPerStep * engineStepsPerStep;
        note.length = static_cast<std::uint16_t> (std::min (wholeSteps + tail, 12800));
    }

    // 11. Merge: a new note that reaches the next note of the same pitch becomes one note
    // with it. The result stays in (pitch, start) order; locked notes are never merged.
    std::sort (notes.begin(), notes.end(), [] (const KSNote& x, const KSNote& y)
    {
        return x.pitch != y.pitch ? x.pitch < y.pitch : x.step < y.step;
    });

    KSNoteList merged;

    for (const auto& note : notes)
    {
        if (! merged.empty())
        {
            auto& kept = merged.back();
            const int keptEnd = kept.step + kept.length;

            if (! kept.locked && ! note.locked && kept.pitch == note.pitch && note.step <= keptEnd)
            {
                const int end = std::max (keptEnd, note.step + note.length);
                kept.length = static_cast<std::uint16_t> (end - kept.step);
                continue;
            }
        }

        merged.push_back (note);
    }

    notes = merged;
}

//==============================================================================
void KSDice::randomizeVolumeBlock()
{
    const auto count = std::min<std::size_t> (sequencer.getStepsCount(), steps.size());
    const auto start = volumeRange.getStart();
    const auto end = volumeRange.getEnd();

    for (std::size_t i = 0; i < count; ++i)
        if (! steps[i].lockVolume)
            steps[i].volume = static_cast<std::uint8_t> (end < start ? start : drawBetween (start, end));
}

void KSDice::randomizeDensityBlock()
{
    const int n = sequencer.getStepsCount();
    const auto count = std::min<std::size_t> ((std::size_t) n, steps.size());
    const auto k = static_cast<std::uint8_t> (static_cast<int> (static_cast<float> (densityStepsPercent) * static_cast<float> (n) / 100.0f));
    const auto flags = randomSelectedSteps (k);
    const auto start = densityRange.getStart();
    const auto end = densityRange.getEnd();

    for (std::size_t i = 0; i < count; ++i)
    {
        if (steps[i].lockDensity)
            continue;

        const bool drawn = i < flags.size() && flags[i] != 0 && k > 0 && start <= end;
        steps[i].density = static_cast<std::uint8_t> (drawn ? drawBetween (start, end) : start);
    }
}

void KSDice::randomizeBendBlock()
{
    const int n = sequencer.getStepsCount();

    FixedList<std::uint8_t, 256> indices;

    for (int i = 0; i < n && indices.size() < indices.capacity(); ++i)
        indices.push_back (static_cast<std::uint8_t> (i));

    KSMinStdRandom::shuffle (indices.begin(), indices.end(), random);

    const auto b = static_cast<std::uint8_t> (static_cast<int> (static_cast<float> (bendStepsPercent) * 0.5f * static_cast<float> (n) / 100.0f));

    bends.clear();

    FixedList<std::uint8_t, 13> shapes;

    for (std::size_t s = 0; s < selectedBendShapes.size(); ++s)
        if (selectedBendShapes.test (s))
            shapes.push_back (static_cast<std::uint8_t> (s));

    for (std::size_t j = 0; j < b && j < indices.size(); ++j)
    {
        const auto draw = static_cast<std::uint64_t> (random.nextInt64());
        const auto shape = shapes.empty() ? std::uint8_t { 0 } : shapes[(std::size_t) (draw % shapes.size())];
        const auto amount = drawBetween (bendRange.getStart(), std::max (bendRange.getEnd(), bendRange.getStart()));

        bends.push_back ({ indices[j], 1, shape, static_cast<std::uint8_t> (amount) });
    }

    // Rendering finds bends by halving, so the list stays sorted by start step.
    std::sort (bends.begin(), bends.end(), [] (const KSBend& x, const KSBend& y) { return x.step < y.step; });
}

//==============================================================================
KSBend KSDice::drawEffectBend (std::uint8_t step)
{
    const ScopedLock sl (lock);

    FixedList<std::uint8_t, 13> shapes;

    for (std::size_t s = 0; s < selectedBendShapes.size(); ++s)
        if (selectedBendShapes.test (s))
            shapes.push_back (static_cast<std::uint8_t> (s));

    const auto draw = static_cast<std::uint64_t> (random.nextInt64());
    const auto shape = shapes.empty() ? std::uint8_t { 0 } : shapes[(std::size_t) (draw % shapes.size())];
    const auto amount = drawBetween (bendRange.getStart(), std::max (bendRange.getEnd(), bendRange.getStart()));

    return { step, 1, shape, static_cast<std::uint8_t> (std::clamp (amount, 0, 255)) };
}

//==============================================================================
KSScratchVector<std::uint8_t> KSDice::randomSelectedSteps (std::uint8_t count) const
{
    const std::size_t n = sequencer.getStepsCount();
    KSScratchVector<std::uint8_t> flags (n, 0);
    std::fill_n (flags.begin(), std::min<std::size_t> (count, n), std::uint8_t { 1 });
    KSMinStdRandom::freshShuffle (flags.begin(), flags.end());
    return flags;
}

KSScratchVector<std::uint8_t> KSDice::getEnabledStepsIndex (const KSNoteList& noteList) const
{
    KSScratchVector<std::uint8_t> result;

    for (const auto& note : noteList)
        if (note.step < stepsPerRiffEnd * engineStepsPerStep)
            result.push_back (static_cast<std::uint8_t> (note.step / engineStepsPerStep));

    return result;
}

KSScratchVector<std::uint8_t> KSDice::getAvailablePitchRange() const
{
    const auto bounds = getPitchRangeAsPitches();
    KSScratchVector<std::uint8_t> result;

    for (int pitch = bounds.getStart(); pitch <= bounds.getEnd(); ++pitch)
    {
        auto fitted = pitch;
        scale.fitStepPitchToScale (fitted, &bounds, true);
        result.push_back (static_cast<std::uint8_t> (std::clamp (fitted, 0, 127)));
    }

    std::sort (result.begin(), result.end());
    result.erase (std::unique (result.begin(), result.end()), result.end());
    return result;
}

KSScratchVector<std::uint8_t> KSDice::getUsedPitch (const KSNoteList& noteList) const
{
    KSScratchVector<std::uint8_t> result;

    for (const auto& note : noteList)
        result.push_back (note.pitch);

    std::sort (result.begin(), result.end());
    result.erase (std::unique (result.begin(), result.end()), result.end());
    return result;
}

KSScratchVector<std::uint8_t> KSDice::getAvailablePitch (const KSNoteList& noteList) const
{
    const auto available = getAvailablePitchRange();
    const auto used = getUsedPitch (noteList);
    KSScratchVector<std::uint8_t> result;
    std::set_difference (available.begin(), available.end(), used.begin(), used.end(), std::back_inserter (result));
    return result;
}

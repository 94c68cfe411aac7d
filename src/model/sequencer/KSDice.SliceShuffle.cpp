#include "model/sequencer/KSDice.h"

#include "model/sequencer/KSMinStdRandom.h"
#include "model/sequencer/KSSequencer.h"

#include <boost/container/static_vector.hpp>

#include <algorithm>

// Slice and shuffle: the riff is cut into slices at its locked notes, notes of compatible
// length change slices, and each slice's notes and rests are written back in random order.
// It runs on the audio thread when a MIDI command triggers it, so everything works in
// fixed-capacity lists on the stack (about 35 kB).

namespace
{
    template <typename T, std::size_t N>
    using FixedList = boost::container::static_vector<T, N>;

    constexpr int engineStepsPerStep = KSSequencerBase::engineStepsPerStep;

    /** What an item of a slice carries: a note (lengthInSteps > 0, its pitch and the step
        record of its start step) or a rest (one step, its step record).
    */
    struct Record
    {
        std::uint8_t lengthInSteps = 0;
        std::uint8_t pitch = 0;
        KSStep step;
    };

    /** Items are indices into the record table, so moving them between slices is cheap. */
    struct Slice
    {
        int start = 0;
        FixedList<std::uint8_t, 256> items;
    };

    using RecordTable = FixedList<Record, 256>;

    /** A note's start step and the steps it touches (at least one, at most the lane). */
    int startStepOf (const KSNote& note) noexcept  { return note.step / engineStepsPerStep; }

    int lengthInStepsOf (const KSNote& note) noexcept
    {
        return std::clamp ((note.length + engineStepsPerStep - 1) / engineStepsPerStep, 1, (int) numLaneSteps);
    }

    /** The step after the last one a note touches (at least one step after its start). */
    int endStepOf (const KSNote& note) noexcept
    {
        return std::max (startStepOf (note) + 1, (note.step + note.length + engineStepsPerStep - 1) / engineStepsPerStep);
    }

    /** Shuffles [first, last) with a minimal-standard generator seeded from draw. */
    template <typename Iterator>
    void shuffleWithDraw (Iterator first, Iterator last, int draw)
    {
        std::minstd_rand engine (KSMinStdRandom::seedFromDraw (static_cast<std::uint32_t> (draw)));
        std::shuffle (first, last, engine);
    }
}

//==============================================================================
void KSDice::sliceAndShufflePattern()
{
    const ScopedLock laneLock (sequencer.getLock());
    const ScopedLock sl (lock);

    const int n = sequencer.getStepsCount();
    RecordTable records;

    const auto isNote = [&records] (std::uint8_t item) { return records[item].lengthInSteps > 0; };
    const auto lengthOf = [&records] (std::uint8_t item) { return (int) records[item].lengthInSteps; };
    const auto stepRecord = [this] (int s) { return steps[(std::size_t) std::clamp (s, 0, (int) steps.size() - 1)]; };

    const auto addItem = [&records] (Slice& slice, const Record& record)
    {
        if (records.size() < records.capacity() && slice.items.size() < slice.items.capacity())
        {
            records.push_back (record);
            slice.items.push_back (static_cast<std::uint8_t> (records.size() - 1));
        }
    };

    const auto addRests = [&] (Slice& slice, int from, int to)
    {
        for (int s = from; s < to; ++s)
            addItem (slice, { 0, 0, stepRecord (s) });
    };

    // 1. The notes in start order.
    std::sort (notes.begin(), notes.end(), [] (const KSNote& x, const KSNote& y) { return x.step < y.step; });

    // 2. Slices: the unlocked notes between two locked notes, padded with the free steps.
    // Unlocked notes after a locked note that ends the riff belong to no slice and stay.
    FixedList<Slice, 129> slices;
    FixedList<bool, maxLaneNotes> taken (notes.size(), false);
    int p = 0;
    int sliceNoteSteps = 0;
    bool riffEnded = false;
    slices.emplace_back();

    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        auto& slice = slices.back();

        if (! note.locked)
        {
            addItem (slice, { static_cast<std::uint8_t> (lengthInStepsOf (note)), note.pitch, stepRecord (startStepOf (note)) });
            sliceNoteSteps += lengthInStepsOf (note);
            taken[i] = true;
            continue;
        }

        const auto freeSpan = startStepOf (note) - p;

        if (sliceNoteSteps < freeSpan)
            addRests (slice, p + sliceNoteSteps, p + freeSpan);

        p = std::max (p, endStepOf (note));

        if (p >= n || slices.size() == slices.capacity())
        {
            riffEnded = true;
            break;
        }

        slices.emplace_back();
        slices.back().start = p;
        sliceNoteSteps = 0;
    }

    if (! riffEnded && sliceNoteSteps < n - p)
        addRests (slices.back(), p + sliceNoteSteps, n);

    // 3-4. The number of exchange passes, then the sliced notes leave the lane (the locked
    // ones stay where they are).
    const auto passes = drawBelow ((int) notes.size());

    {
        std::size_t kept = 0;

        for (std::size_t i = 0; i < notes.size(); ++i)
            if (! taken[i])
                notes[kept++] = notes[i];

        notes.resize (kept);
    }

    const auto restCount = [&] (const Slice& slice)
    {
        return (int) std::count_if (slice.items.begin(), slice.items.end(), [&] (std::uint8_t item) { return ! isNote (item); });
    };

    const auto notesFirst = [&] (Slice& slice)
    {
        std::partition (slice.items.begin(), slice.items.end(), isNote);
    };

    const auto moveRestsFromEnd = [&] (Slice& from, Slice& to, int count)
    {
        for (int k = 0; k < count && ! from.items.empty() && ! isNote (from.items.back())
                        && to.items.size() < to.items.capacity(); ++k)
        {
            to.items.push_back (from.items.back());
            from.items.pop_back();
        }
    };

    // 5. Exchange passes: the first note of the first slice that has one changes places
    // with a note of another slice whose length the rests of both slices can make up for,
    // or moves into a slice with rests enough for it. Every slice keeps its length.
    for (int pass = 0; pass < passes; ++pass)
    {
        const auto orderDraw = random.nextInt();

        if (slices.size() >= 2)
            shuffleWithDraw (slices.begin(), slices.end(), orderDraw);

        std::size_t a = 0;
        std::size_t xIndex = 0;
        bool found = false;

        for (; a < slices.size() && ! found; ++a)
        {
            const auto& items = slices[a].items;
            const auto it = std::find_if (items.begin(), items.end(), isNote);

            if (it != items.end())
            {
                xIndex = (std::size_t) (it - items.begin());
                found = true;
                break;
            }
        }

        if (! found)
            continue;

        auto& sliceA = slices[a];
        const auto x = sliceA.items[xIndex];
        const auto lx = lengthOf (x);
        const auto fa = restCount (sliceA);

        for (std::size_t b = 0; b < slices.size(); ++b)
        {
            auto& sliceB = slices[b];

            if (b == a || sliceB.items.empty())
                continue;

            const auto fb = restCount (sliceB);
            std::optional<std::size_t> yIndex;

            for (std::size_t j = 0; j < sliceB.items.size() && ! yIndex; ++j)
            {
                const auto y = sliceB.items[j];

                if (! isNote (y) || random.nextBool())
                    continue;

                const auto ly = lengthOf (y);

                if (ly == lx || (ly < lx && lx - ly <= fb) || (ly > lx && ly - lx <= fa))
                    yIndex = j;
            }

            if (yIndex)
            {
                // Exchange: x and y change slices; rests follow the difference in length.
                const auto y = sliceB.items[*yIndex];
                const auto ly = lengthOf (y);
                sliceA.items[xIndex] = y;
                sliceB.items[*yIndex] = x;
                notesFirst (sliceA);
                notesFirst (sliceB);

                if (lx > ly)
                    moveRestsFromEnd (sliceB, sliceA, lx - ly);
                else if (ly > lx)
                    moveRestsFromEnd (sliceA, sliceB, ly - lx);

                break;
            }

            if (fb >= lx)
            {
                // Move: x takes the place of lx rests of B, which go to A.
                notesFirst (sliceB);

                if (lx >= 2)
                    moveRestsFromEnd (sliceB, sliceA, lx - 1);

                std::swap (sliceA.items[xIndex], sliceB.items.back());
                break;
            }
        }
    }

    // 6. Write back, each slice in random order from its start step.
    for (auto& slice : slices)
    {
        const auto orderDraw = random.nextInt();

        if (slice.items.size() >= 2)
            shuffleWithDraw (slice.items.begin(), slice.items.end(), orderDraw);

        int q = slice.start;

        for (const auto item : slice.items)
        {
            // Beyond the last step record there is nothing to write (only an overfull
            // slice gets there).
            if (q >= (int) numLaneSteps)
                break;

            const auto& record = records[item];
            const auto position = static_cast<std::uint8_t> (q);

            if (record.lengthInSteps == 0)
            {
                sequencer.setStep (position, record.step, true, true);
                ++q;
                continue;
            }

            sequencer.appendNote (position, record.lengthInSteps, record.pitch, false, false, false);
            sequencer.setStep (position, record.step, true, true);
            q += record.lengthInSteps;
        }
    }
}

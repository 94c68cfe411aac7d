#include "model/sequencer/KSSequencer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

// Double time and half time by rewriting the notes, with the history that lets a step back
// restore the notes exactly. Message thread (buttons) or audio thread (MIDI commands): all
// lists live on the stack or in the lane, so nothing allocates.

namespace
{
    constexpr int riffLength = 3200;
    constexpr std::int8_t maxScaleDepth = 3;

    /** Room for the repeated notes before they are merged: 128 notes repeated up to four
        times (factors up to 4; larger factors that need more are refused).
    */
    using ScaledNoteList = boost::container::static_vector<KSNote, 4 * maxLaneNotes>;

    bool isAboutOne (double factor) noexcept
    {
        const auto difference = std::abs (factor - 1.0);
        return difference <= std::numeric_limits<double>::min()
            || difference <= std::max (1.0, std::abs (factor)) * std::numeric_limits<double>::epsilon();
    }
}

void KSSequencer::scaleNoteLengths (double factor)
{
    const ScopedLock sl (lock);

    if (! (factor > 0.0) || notes.empty() || isAboutOne (factor))
        return;

    const bool up = factor > 1.0;

    if (up ? noteLengthScaleDepth > maxScaleDepth - 1 : noteLengthScaleDepth < -(maxScaleDepth - 1))
        return;

    const auto newDepth = static_cast<std::int8_t> (noteLengthScaleDepth + (up ? 1 : -1));

    // A step back towards the unscaled notes restores the ones saved on the way out.
    if (noteLengthScaleDepth != 0 && ! noteLengthScaleHistory.empty() && (up == (noteLengthScaleDepth < 0)))
    {
        notes = noteLengthScaleHistory.back();
        noteLengthScaleHistory.pop_back();
        noteLengthScaleDepth = newDepth;

        if (newDepth == 0)
            noteLengthScaleHistory.clear();

        notifyPatternUpdated (notesPart);
        return;
    }

    ScaledNoteList work (notes.begin(), notes.end());

    if (! up)
    {
        const auto limit = factor * riffLength;

        work.erase (std::remove_if (work.begin(), work.end(), [limit] (const KSNote& note)
        {
            return ! note.locked && note.step >= limit;
        }), work.end());

        if (work.empty())
            return;
    }

    for (auto& note : work)
    {
        if (note.locked)
            continue;

        const auto start = note.step / factor;
        const auto length = note.length / factor;
        const int newStart = start > riffLength - 1 ? riffLength - 1 : static_cast<int> (start);
        const int newLength = std::min (length > 1.0 ? static_cast<int> (length) : 1, riffLength - newStart);

        note.step = static_cast<std::uint16_t> (newStart);
        note.length = static_cast<std::uint16_t> (newLength);
    }

    work.erase (std::remove_if (work.begin(), work.end(), [] (const KSNote& note)
    {
        return ! note.locked && note.step >= riffLength;
    }), work.end());

    if (up)
    {
        const auto repeats = static_cast<long long> (factor);
        const auto offset = static_cast<int> (riffLength / factor);
        const auto scaledCount = work.size();

        for (long long i = 1; i < repeats; ++i)
        {
            for (std::size_t k = 0; k < scaledCount; ++k)
            {
                const auto note = work[k];

                if (note.locked)
                    continue;

                const auto start = static_cast<std::uint16_t> (note.step + i * offset);

                if (start >= riffLength)
                    continue;

                if (work.size() >= work.capacity())
                    return;

                auto copy = note;
                copy.step = start;
                copy.length = static_cast<std::uint16_t> (std::min<int> (note.length, riffLength - start));
                work.push_back (copy);
            }
        }
    }

    std::sort (work.begin(), work.end(), [] (const KSNote& a, const KSNote& b)
    {
        return std::tie (a.pitch, a.step) < std::tie (b.pitch, b.step);
    });

    // Notes of one pitch that overlap or touch become one; the earlier note's flags stay.
    ScaledNoteList merged;

    for (const auto& note : work)
    {
        if (! merged.empty())
        {
            auto& last = merged.back();
            const int lastEnd = last.step + last.length;

            if (note.pitch == last.pitch && note.step <= lastEnd)
            {
                last.length = static_cast<std::uint16_t> (std::max (lastEnd, note.step + note.length) - last.step);
                continue;
            }
        }

        merged.push_back (note);
    }

    if (merged.size() > maxLaneNotes)
        return;

    noteLengthScaleHistory.push_back (notes);
    notes.assign (merged.begin(), merged.end());
    noteLengthScaleDepth = newDepth;

    notifyPatternUpdated (notesPart);
}

void KSSequencer::setNoteLengthScaleState (std::int8_t depth, const NoteLengthScaleHistory& history)
{
    const ScopedLock sl (lock);

    noteLengthScaleDepth = std::clamp<std::int8_t> (depth, -maxScaleDepth, maxScaleDepth);
    noteLengthScaleHistory = history;

    const auto entries = static_cast<std::size_t> (std::abs (noteLengthScaleDepth));

    if (noteLengthScaleHistory.size() > entries)
        noteLengthScaleHistory.resize (entries);
}

void KSSequencer::resetNoteLengthScale()
{
    const ScopedLock sl (lock);
    noteLengthScaleDepth = 0;
    noteLengthScaleHistory.clear();
}

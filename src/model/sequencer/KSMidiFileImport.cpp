#include "model/sequencer/KSMidiFileImport.h"

#include "model/sequencer/KSGlobal.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace
{
    /** The note factors of KSGlobal::noteFactors as exact fractions, so that positions that
        fall on the grid are computed exactly and never lose an engine step to rounding.
    */
    struct Fraction
    {
        int numerator;
        int denominator;
    };

    constexpr std::array<Fraction, KSGlobal::numNoteLengths> noteFractions { {
        { 4, 1 }, { 2, 1 }, { 1, 1 }, { 1, 2 }, { 1, 3 }, { 1, 4 }, { 1, 6 },
        { 1, 8 }, { 1, 12 }, { 1, 16 }, { 1, 24 }, { 1, 32 }, { 1, 48 }, { 1, 64 }
    } };

    constexpr bool fractionsMatchNoteFactors()
    {
        for (std::size_t i = 0; i < noteFractions.size(); ++i)
            if (KSGlobal::noteFactors[i] != static_cast<double> (noteFractions[i].numerator) / noteFractions[i].denominator)
                return false;

        return true;
    }

    static_assert (fractionsMatchNoteFactors());

    constexpr int overlapKept = 25;
    constexpr std::size_t maxNotes = maxLaneNotes;

    /** One note-on or note-off of the merged tracks. */
    struct NoteEvent
    {
        double time = 0.0;
        int channel = 0;
        int noteNumber = 0;
        int velocity = 0;
        bool isOn = false;
    };

    /** A note-on with a velocity above 0 and the time of the event that ends it. */
    struct MatchedNote
    {
        double onTime = 0.0;
        double offTime = 0.0;
        int noteNumber = 0;
        int velocity = 0;
    };

    /** The meter that decides the bar length: the first track whose first time signature is
        not 4/4. A signature with numerator 0 gives no bar and is passed over.
    */
    std::pair<int, double> findTimeSignature (const juce::MidiFile& file)
    {
        for (int t = 0; t < file.getNumTracks(); ++t)
        {
            const auto* track = file.getTrack (t);

            for (const auto* holder : *track)
            {
                const auto& message = holder->message;

                if (! message.isMetaEvent() || message.getMetaEventType() != 0x58)
                    continue;

                if (message.getMetaEventLength() < 2)
                    break;

                const auto* data = message.getMetaEventData();
                const int numerator = data[0];
                const int exponent = data[1];

                if (numerator == 0 || (numerator == 4 && exponent == 2))
                    break;

                return { numerator, std::ldexp (1.0, exponent) };
            }
        }

        return { 4, 4.0 };
    }

    /** All note-ons and note-offs of all tracks, in time order (events of equal time keep the
        order of their tracks), each note-on with a velocity above 0 paired with the next event
        of its channel and note number: a note-off (or note-on with velocity 0) ends it, another
        note-on cuts it at its own time. Note-ons that nothing ends are left out.
    */
    std::vector<MatchedNote> mergeAndMatch (const juce::MidiFile& file)
    {
        std::vector<NoteEvent> events;

        for (int t = 0; t < file.getNumTracks(); ++t)
        {
            for (const auto* holder : *file.getTrack (t))
            {
                const auto& message = holder->message;

                if (! message.isNoteOnOrOff())
                    continue;

                events.push_back ({ message.getTimeStamp(), message.getChannel() - 1, message.getNoteNumber(),
                                    message.getVelocity(), message.isNoteOn() });
            }
        }

        std::stable_sort (events.begin(), events.end(),
                          [] (const NoteEvent& a, const NoteEvent& b) { return a.time < b.time; });

        std::vector<MatchedNote> notes;
        std::vector<std::optional<std::size_t>> onOf (16 * 128);

        for (const auto& event : events)
        {
            auto& pending = onOf[static_cast<std::size_t> ((event.channel & 15) * 128 + (event.noteNumber & 127))];

            if (pending.has_value())
            {
                notes[*pending].offTime = event.time;
                pending.reset();
            }

            if (event.isOn)
            {
                pending = notes.size();
                notes.push_back ({ event.time, -1.0, event.noteNumber, event.velocity });
            }
        }

        notes.erase (std::remove_if (notes.begin(), notes.end(), [] (const MatchedNote& n) { return n.offTime < n.onTime; }),
                     notes.end());
        return notes;
    }
}

//==============================================================================
std::vector<KSImportedNotePair> normalizeImportedNotePairs (std::vector<KSImportedNotePair> pairs)
{
    if (pairs.empty())
        return pairs;

    std::stable_sort (pairs.begin(), pairs.end(), [] (const KSImportedNotePair& a, const KSImportedNotePair& b)
    {
        const auto& x = a.first;
        const auto& y = b.first;

        if (x.step != y.step)     return x.step < y.step;
        if (x.pitch != y.pitch)   return x.pitch < y.pitch;
        return x.length < y.length;
    });

    // Sorted by start and then pitch, the first pair of each start is its lowest note (the
    // first of equal lowest pitches), which also drops the exact duplicates.
    std::vector<KSImportedNotePair> result;
    result.reserve (pairs.size());

    for (const auto& pair : pairs)
        if (result.empty() || result.back().first.step != pair.first.step)
            result.push_back (pair);

    // The starts are now distinct and ascending, so the first later note is the one that
    // starts soonest: a note lasting past it ends 25 engine steps after its start.
    for (std::size_t i = 0; i + 1 < result.size(); ++i)
    {
        auto& note = result[i].first;
        const int start = note.step;
        const int end = start + note.length;
        const int nextStart = result[i + 1].first.step;

        if (nextStart < end)
        {
            const auto cutEnd = std::min (end, nextStart + overlapKept);
            note.length = static_cast<std::uint16_t> (std::max (cutEnd, start + 1) - start);
        }
    }

    return result;
}

//==============================================================================
juce::Result KSMidiFileImport::readPattern (juce::InputStream& input, KSNoteLength quantization,
                                            std::uint8_t laneStepsCount, Pattern& result)
{
    result = {};

    juce::MidiFile file;

    if (! file.readFrom (input, true))
        return juce::Result::fail ("not a Standard MIDI File, or a damaged one");

    const auto timeFormat = static_cast<int> (file.getTimeFormat());

    if (timeFormat < 0)
        return juce::Result::fail ("its time is counted in SMPTE frames, not in beats");

    if (timeFormat == 0)
        return juce::Result::fail ("it gives no ticks per quarter note");

    const double ticksPerQuarter = timeFormat;
    const auto fraction = noteFractions[KSNoteLengths::toTableIndex (quantization)];

    // Engine steps per tick: 100 per step of the lane's quantisation.
    const double enginePerTick = 100.0 * fraction.denominator / (4.0 * ticksPerQuarter * fraction.numerator);
    const auto toEngine = [enginePerTick] (double ticks) { return std::floor (std::max (ticks, 0.0) * enginePerTick); };

    const auto [numerator, denominator] = findTimeSignature (file);
    const double barTicks = ticksPerQuarter * 4.0 * numerator / (denominator < 2.0 ? 1.0 : denominator);

    const auto matched = mergeAndMatch (file);

    // The import starts at the bar of the first note.
    double offset = 0.0;

    if (! matched.empty())
        offset = std::floor (matched.front().onTime / barTicks) * barTicks;

    std::vector<KSImportedNotePair> collected;

    for (const auto& note : matched)
    {
        const auto start = toEngine (note.onTime - offset);

        if (start >= riffEngineSteps)
        {
            ++result.skippedNotes;
            continue;
        }

        const auto end = toEngine (note.offTime - offset);
        auto length = std::max (end - start, 0.0);

        if (length < 2.0)
            length = 1.0;

        if (start + length > riffEngineSteps)
            length = riffEngineSteps - start;

        KSNote lane;
        lane.step = static_cast<std::uint16_t> (start);
        lane.length = static_cast<std::uint16_t> (length);
        lane.pitch = static_cast<std::uint8_t> (note.noteNumber & 127);
        collected.push_back ({ lane, static_cast<std::uint8_t> (note.velocity & 127) });
    }

    auto notes = normalizeImportedNotePairs (std::move (collected));

    // A lane holds 128 notes; later notes do not fit and count as skipped.
    if (notes.size() > maxNotes)
    {
        result.skippedNotes += static_cast<int> (notes.size() - maxNotes);
        notes.resize (maxNotes);
    }

    int largestEnd = 0;

    for (const auto& pair : notes)
        largestEnd = std::max (largestEnd, pair.first.step + pair.first.length);

    // The riff's steps: what the file's events span, what the notes cover and the lane's own
    // count, within 16 to 32.
    const auto content = std::max (file.getLastTimestamp() - offset, 0.0);
    const auto spannedSteps = std::min (std::floor (content * enginePerTick / 100.0) + 1.0, 256.0);
    const auto coveredSteps = (largestEnd + 99) / 100;
    const auto steps = std::max ({ static_cast<int> (spannedSteps), coveredSteps, static_cast<int> (laneStepsCount) });
    result.stepsCount = static_cast<std::uint8_t> (std::clamp (steps, 16, 32));

    // A pattern shorter than the riff is repeated: its length is the larger of its notes' end
    // and the whole bars that hold the file's content.
    const auto bars = std::max (std::ceil (content / barTicks - 0.0001), 1.0);
    const auto pattern = std::max (static_cast<double> (largestEnd), std::round (bars * barTicks * enginePerTick));

    if (pattern > 0.0 && pattern < riffEngineSteps)
    {
        const auto p = static_cast<int> (pattern);
        const auto originals = notes.size();

        for (int pass = 1; pass <= 3 && notes.size() < maxNotes; ++pass)
        {
            for (std::size_t i = 0; i < originals && notes.size() < maxNotes; ++i)
            {
                auto copy = notes[i];
                const int start = copy.first.step + pass * p;

                if (start >= riffEngineSteps)
                    continue;

                copy.first.step = static_cast<std::uint16_t> (start);
                copy.first.length = static_cast<std::uint16_t> (std::min<int> (copy.first.length, riffEngineSteps - start));
                notes.push_back (copy);
            }
        }
    }

    result.notes = std::move (notes);
    return juce::Result::ok();
}

/*
 * Keeps a fixed table of motifs and hands it out whole or one at a time by id. The namespaces m2
 * to m19 hold the lists of the motif whose id is in their name, and each table entry only views
 * those lists, so they must stay at namespace scope to outlive it. Per-sixteenth overrides are the
 * exception: they are expanded into an array stored inside the entry. A compile-time check covers
 * the finished table, so the two lookups at the end just read it and need no set-up call.
 */
#include "generation/neondrive/MotifTable.h"

#include <initializer_list>

namespace NeonDrive
{
namespace
{
    // One fixed degree at one sixteenth, the short form in which the table entries list their
    // exceptions.
    struct Override
    {
        // Runs from 0 to 31 over two bars, so 16 starts the second bar and 30 is its sixteenth 14.
        int sixteenth;
        std::int32_t degree;
    };

    // Expands the short list into one slot per sixteenth. For { 30, 11 }, { 31, 6 } slots 30 and
    // 31 become 11 and 6 and the other thirty stay -1. If a sixteenth is listed twice, the later
    // entry wins. The table is constexpr, so an index outside 0 to 31 stops the build.
    constexpr std::array<std::int32_t, 32> overrides (std::initializer_list<Override> list)
    {
        std::array<std::int32_t, 32> result {};
        // Needed because the zeros from the initialisation would be read as degree 0, the tonic,
        // on every sixteenth.
        result.fill (-1);

        for (auto o : list)
            result[(std::size_t) o.sixteenth] = o.degree;

        return result;
    }

    // Used as a pair by motifs that start a note on every sixteenth; both need the same number of
    // entries, since the check compares onset and length counts.
    constexpr std::int32_t allSixteenths[] { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
    constexpr std::int32_t sixteenOnes[] { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };

    namespace m2
    {
        constexpr std::int32_t degrees[] { 0, 4, 7, 9, 11, 14 };
        // Positions in the pool, not degrees: 0, 1, 3, 2, 4, 5 reads as degrees 0, 4, 9, 7, 11,
        // 14.
        constexpr std::int32_t contour[] { 0, 1, 3, 2, 4, 5 };
        constexpr double gates[] { 0.52 };
        // Added to the entry's base velocity of 96, so before any jitter the first two notes get
        // 104 and 92.
        constexpr std::int32_t accents[] { 8, -4, 0, -3, 3, -2 };
    } // namespace m2

    namespace m3
    {
        constexpr std::int32_t degrees[] { 0, 7, 11, 14 };
        constexpr std::int32_t contour[] { 0, 1, 0, 2, 1, 3, 1, 2 };
        constexpr double gates[] { 0.94 };
        constexpr std::int32_t accents[] { 5, -5, 0, -2 };
    } // namespace m3

    namespace m4
    {
        constexpr std::int32_t degrees[] { 7, 11, 9, 14, 13 };
        // Seven entries against eleven onsets, so one bar does not hold a whole number of passes.
        constexpr std::int32_t contour[] { 0, 1, 2, 3, 1, 4, 2 };
        constexpr std::int32_t onsets[] { 0, 1, 3, 4, 6, 8, 9, 11, 12, 14, 15 };
        constexpr std::int32_t lengths[] { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
        constexpr double gates[] { 0.36, 0.44, 0.36, 0.5 };
        constexpr std::int32_t accents[] { 6, -5, -2, 2 };
    } // namespace m4

    namespace m6
    {
        constexpr std::int32_t degrees[] { 7, 11, 15 };
        constexpr std::int32_t contour[] { 0, 2, 1 };
        constexpr std::int32_t onsets[] { 0, 2, 3, 4, 6, 8, 10, 11, 12, 14 };
        constexpr std::int32_t lengths[] { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
        constexpr double gates[] { 0.7 };
        // No offset is above 0, so no note of this motif counts as accented.
        constexpr std::int32_t accents[] { 0, 0, 0 };
    } // namespace m6

    namespace m8
    {
        constexpr std::int32_t degrees[] { 7, 11, 14, 16, 18 };
        constexpr std::int32_t contour[] { 0, 2, 1, 3, 2, 4, 1, 2 };
        constexpr std::int32_t onsets[] { 0, 2, 4, 5, 8, 10, 12, 14 };
        // Matched to the onsets by position: the note at 4 lasts one sixteenth and ends where the
        // note at 5 starts, which in turn leaves 6 and 7 silent.
        constexpr std::int32_t lengths[] { 2, 2, 1, 1, 2, 2, 2, 2 };
        constexpr double gates[] { 0.82, 0.76, 0.6, 0.62 };
        constexpr std::int32_t accents[] { 3, -4, 0, -6 };
    } // namespace m8

    namespace m9
    {
        constexpr std::int32_t degrees[] { 0, 7, 11, 12 };
        constexpr std::int32_t contour[] { 0, 2, 0, 1, 0, 3, 1, 2 };
        constexpr double gates[] { 0.58, 0.82, 0.5, 0.72 };
        constexpr std::int32_t accents[] { 7, -6, 0, -3 };
    } // namespace m9

    namespace m10
    {
        constexpr std::int32_t degrees[] { 0, 7, 10, 11, 14, 17 };
        constexpr std::int32_t contour[] { 0, 3, 1, 4, 0, 2, 1, 5 };
        constexpr double gates[] { 0.88 };
        // A single 0 means no offsets; the list cannot be left empty, because the check rejects
        // that.
        constexpr std::int32_t accents[] { 0 };
    } // namespace m10

    namespace m11
    {
        constexpr std::int32_t degrees[] { 0, 4, 7, 8, 11 };
        // Eight entries over twelve onsets: the contour and the bar line up again after 24 notes,
        // or two bars.
        constexpr std::int32_t contour[] { 0, 1, 0, 2, 3, 2, 1, 4 };
        constexpr std::int32_t onsets[] { 0, 1, 2, 4, 5, 7, 8, 9, 10, 12, 14, 15 };
        constexpr std::int32_t lengths[] { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
        constexpr double gates[] { 0.4, 0.6, 0.48 };
        constexpr std::int32_t accents[] { 6, -6, -2, 2 };
    } // namespace m11

    namespace m12
    {
        constexpr std::int32_t degrees[] { 0, 7, 11, 12, 14, 18 };
        constexpr std::int32_t contour[] { 4, 2, 3, 1, 5, 0 };
        constexpr double gates[] { 0.95 };
        constexpr std::int32_t accents[] { 0, -4, 2, -6, 4, -2 };
    } // namespace m12

    namespace m14
    {
        constexpr std::int32_t degrees[] { 7, 9, 11, 13 };
        constexpr std::int32_t contour[] { 0, 2, 1, 3, 2, 1 };
        // The gaps are 3, 3, 2, 3, 3 and 2 sixteenths, so both halves of the bar have the same
        // rhythm.
        constexpr std::int32_t onsets[] { 0, 3, 6, 8, 11, 14 };
        constexpr std::int32_t lengths[] { 1, 1, 1, 1, 1, 1 };
        constexpr double gates[] { 0.7 };
        constexpr std::int32_t accents[] { 0 };
    } // namespace m14

    namespace m16
    {
        constexpr std::int32_t degrees[] { 7, 9, 11, 12, 13 };
        constexpr std::int32_t contour[] { 0, 2, 1, 3, 2 };
        constexpr std::int32_t onsets[] { 0, 1, 4, 6, 8, 9, 12, 14 };
        // The two notes of length 2 start at 4 and 12 and reach exactly to the next onsets, 6 and
        // 14.
        constexpr std::int32_t lengths[] { 1, 1, 2, 1, 1, 1, 2, 1 };
        constexpr double gates[] { 0.32, 0.4, 0.5, 0.38 };
        constexpr std::int32_t accents[] { 2, -5, 0, -2 };
    } // namespace m16

    namespace m17
    {
        // The pool need not ascend: contour index 2 means degree 4 here, below the 7 at index 1.
        constexpr std::int32_t degrees[] { 0, 7, 4, 11 };
        constexpr std::int32_t contour[] { 0, 0, 1, 2, 0, 1, 3, 1 };
        constexpr double gates[] { 0.64 };
        constexpr std::int32_t accents[] { 5, -6, 1, -3 };
    } // namespace m17

    namespace m18
    {
        constexpr std::int32_t degrees[] { 0, 7, 11, 14 };
        constexpr std::int32_t contour[] { 0, 1, 2, 1, 0, 3, 2, 1 };
        // With a note on every sixteenth, a gate of 1.0 makes each one last until the next begins.
        constexpr double gates[] { 1.0 };
        constexpr std::int32_t accents[] { 0 };
    } // namespace m18

    namespace m19
    {
        constexpr std::int32_t degrees[] { 7, 9, 11, 14 };
        constexpr std::int32_t contour[] { 0, 2, 1, 2, 3, 1 };
        constexpr std::int32_t onsets[] { 0, 2, 3, 4, 6, 7, 8, 10, 11, 12, 14, 15 };
        constexpr std::int32_t lengths[] { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
        constexpr double gates[] { 0.5, 0.62, 0.5 };
        constexpr std::int32_t accents[] { 5, -4, 0 };
    } // namespace m19

    // Constant-initialised: no dynamic initialisation, so the table is complete before
    // any code runs and is safe to read from any thread.
    constexpr std::array<Motif, 14> table {
        Motif { 2, 1, "Skyline Ascent", 120, 102, m2::degrees, m2::contour, allSixteenths, sixteenOnes, m2::gates, 96, m2::accents, 1, overrides ({ { 30, 11 }, { 31, 6 } }) },
        Motif { 3, 1, "Low Beam", 120, 103, m3::degrees, m3::contour, allSixteenths, sixteenOnes, m3::gates, 98, m3::accents, 0, overrides ({ { 29, 13 }, { 31, 11 } }) },
        Motif { 4, 1, "Broken Ignition", 120, 104, m4::degrees, m4::contour, m4::onsets, m4::lengths, m4::gates, 94, m4::accents, 1, overrides ({}) },
        Motif { 6, 2, "Suspended Lights", 100, 202, m6::degrees, m6::contour, m6::onsets, m6::lengths, m6::gates, 86, m6::accents, 0, overrides ({}) },
        Motif { 8, 2, "Distant Satellites", 100, 204, m8::degrees, m8::contour, m8::onsets, m8::lengths, m8::gates, 84, m8::accents, 1, overrides ({ { 28, 15 }, { 30, 11 } }) },
        Motif { 9, 3, "Night Reactor", 128, 301, m9::degrees, m9::contour, allSixteenths, sixteenOnes, m9::gates, 105, m9::accents, 1, overrides ({}) },
        Motif { 10, 3, "Red Shift", 128, 302, m10::degrees, m10::contour, allSixteenths, sixteenOnes, m10::gates, 101, m10::accents, 0, overrides ({ { 29, 12 }, { 31, 11 } }) },
        Motif { 11, 3, "Grid Pressure", 128, 303, m11::degrees, m11::contour, m11::onsets, m11::lengths, m11::gates, 103, m11::accents, 1, overrides ({}) },
        Motif { 12, 3, "Shadow Spiral", 128, 304, m12::degrees, m12::contour, allSixteenths, sixteenOnes, m12::gates, 104, m12::accents, 0, overrides ({ { 30, 7 }, { 31, 6 } }) },
        Motif { 14, 4, "Pocket Glow", 90, 402, m14::degrees, m14::contour, m14::onsets, m14::lengths, m14::gates, 78, m14::accents, 0, overrides ({}) },
        Motif { 16, 4, "Paper Moon", 90, 404, m16::degrees, m16::contour, m16::onsets, m16::lengths, m16::gates, 79, m16::accents, 0, overrides ({ { 28, 13 }, { 30, 11 } }) },
        Motif { 17, 5, "Twin Pistons", 116, 501, m17::degrees, m17::contour, allSixteenths, sixteenOnes, m17::gates, 97, m17::accents, 0, overrides ({}) },
        Motif { 18, 5, "Midnight Transmission", 116, 502, m18::degrees, m18::contour, allSixteenths, sixteenOnes, m18::gates, 97, m18::accents, 0, overrides ({ { 29, 13 }, { 31, 11 } }) },
        Motif { 19, 5, "Arcade Steps", 116, 503, m19::degrees, m19::contour, m19::onsets, m19::lengths, m19::gates, 98, m19::accents, 1, overrides ({}) },
    };

    // The generator indexes these lists without further checks; every guarantee it relies
    // on is proven here at compile time.
    constexpr bool isWellFormed (const Motif& m)
    {
        // A negative humanize would turn the jitter range -h .. +h upside down.
        if (m.id == 0 || m.profile < 1 || m.profile > 5 || m.humanize < 0)
            return false;

        // The pool limit matches the generator's fixed-size working copy. Lists that are cycled
        // need at least one entry, and equal onset and length counts let one index serve both.
        if (m.degrees.empty() || m.degrees.size() > maxDegreePool || m.contour.empty() || m.onsets.empty() || m.onsets.size() != m.lengths.size() || m.gates.empty() || m.accents.empty())
            return false;

        // From 0 up, plain division agrees with the floor rule for degrees: 18 is octave 2, step
        // 4, whereas -1 would truncate to octave 0, step -1.
        for (auto d : m.degrees)
            if (d < 0)
                return false;

        // A pool of three degrees, as in m6, allows indexes 0 to 2; a 3 fails here.
        for (auto c : m.contour)
            if (c < 0 || (std::size_t) c >= m.degrees.size())
                return false;

        // The test i > 0 must come before the look at the previous onset, which the first one
        // lacks. Strict ascent also rules out two notes on one sixteenth. Reading lengths[i]
        // relies on the size comparison above.
        for (std::size_t i = 0; i < m.onsets.size(); ++i)
            if (m.onsets[i] < 0 || m.onsets[i] > 15 || (i > 0 && m.onsets[i] <= m.onsets[i - 1]) || m.lengths[i] < 1)
                return false;

        // Only -1 may be negative, as the mark for no override. Values need not come from the
        // pool: motif 2 ends on 6, which its pool lacks.
        for (auto o : m.degreeOverrides)
            if (o < -1)
                return false;

        return true;
    }

    constexpr bool tableIsWellFormed()
    {
        for (std::size_t i = 0; i < table.size(); ++i)
        {
            if (! isWellFormed (table[i]))
                return false;

            // Compares with earlier entries only, which still covers each pair once. A repeated id
            // would leave the later motif out of reach of findMotif, which stops at the first
            // match.
            for (std::size_t j = 0; j < i; ++j)
                if (table[j].id == table[i].id)
                    return false;
        }

        // An automatic choice within a profile needs at least one candidate, so removing a
        // profile's last motif breaks the build.
        for (std::uint32_t profile = 1; profile <= 5; ++profile)
        {
            bool found = false;

            for (const auto& m : table)
                found = found || m.profile == profile;

            if (! found)
                return false;
        }

        return true;
    }

    static_assert (tableIsWellFormed());
} // namespace

std::span<const Motif> curatedMotifs() noexcept
{
    return table;
}

// Searches from the front, because ids have gaps (5, 7, 13 and 15 are absent) and cannot serve as
// positions. The pointer refers into the constant table, so the caller must not free it.
const Motif* findMotif (std::uint32_t id) noexcept
{
    for (const auto& m : table)
        if (m.id == id)
            return &m;

    return nullptr;
}
} // namespace NeonDrive

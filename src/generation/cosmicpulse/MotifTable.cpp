/*
 * Holds the ten built-in motifs and proves at compile time that the generator can walk them
 * without checks of its own. Each motif pairs a list of events, given as degree and length in
 * sixteenths, with a list of velocity accents; where the two differ in length they shift against
 * each other from pass to pass. isWellFormed tests a single motif and tableIsWellFormed applies it
 * to the table along with the ids, so a bad edit stops the build. curatedMotifs and findMotif only
 * read the finished table.
 */
#include "generation/cosmicpulse/MotifTable.h"

#include <array>

namespace CosmicPulse
{
namespace
{
    constexpr auto r = restDegree;

    namespace m1
    {
        // The lengths add up to 16, the motif's cycleSteps; changing one means changing the table
        // entry too, or the static_assert fails.
        constexpr Event events[] { { 0, 2 }, { 4, 1 }, { 7, 1 }, { 4, 2 }, { r, 2 }, { 0, 1 }, { 6, 1 }, { 4, 2 }, { 2, 1 }, { 4, 1 }, { r, 2 } };
        constexpr std::int32_t accents[] { 9, -4, 0, -3, 3, -5, 1, -2 };
    } // namespace m1

    namespace m2
    {
        constexpr Event events[] { { 0, 1 }, { 4, 1 }, { 7, 2 }, { 3, 1 }, { 4, 1 }, { r, 1 }, { 1, 2 } };
        constexpr std::int32_t accents[] { 8, -4, 0, -2, 3, -5, 1, -3, 5, -2, 0, -4 };
    } // namespace m2

    namespace m3
    {
        constexpr Event events[] { { 0, 1 }, { 4, 1 }, { 7, 1 }, { 3, 1 }, { 4, 1 }, { r, 1 }, { 2, 1 }, { 4, 1 } };
        constexpr std::int32_t accents[] { 8, -4, 0, -3, 3, -5, 1, -2, 5, -3, 2, -4, 0, -2, 4, -5 };
    } // namespace m3

    namespace m4
    {
        // Six steps under 24 accents: the accent list spans four passes of the cycle before it
        // starts again.
        constexpr Event events[] { { 0, 1 }, { 4, 1 }, { 10, 1 }, { 7, 1 }, { 8, 1 }, { 4, 1 } };
        constexpr std::int32_t accents[] { 8, -3, 0, -5, 2, -2, 4, -4, 1, -3, 0, -5, 6, -2, 3, -4, 1, -3, 2, -5, 0, -2, 4, -4 };
    } // namespace m4

    namespace m5
    {
        // Seven steps against four accents meet again after 28 sixteenths, so an event gets a
        // different accent on each of four passes.
        constexpr Event events[] { { 0, 1 }, { 7, 1 }, { 4, 1 }, { 6, 1 }, { 2, 1 }, { 4, 1 }, { 3, 1 } };
        constexpr std::int32_t accents[] { 8, -4, 1, -3 };
    } // namespace m5

    namespace m6
    {
        constexpr Event events[] { { 0, 1 }, { 7, 1 }, { 3, 1 }, { 4, 1 }, { 6, 1 } };
        constexpr std::int32_t accents[] { 8, -4, 0, -3, 4, -5, 1, -2 };
    } // namespace m6

    namespace m7
    {
        constexpr Event events[] { { 0, 1 }, { 11, 1 }, { 4, 1 }, { 9, 1 }, { 0, 1 }, { 10, 1 }, { 7, 1 }, { 4, 1 } };
        constexpr std::int32_t accents[] { 8, -4, 1, -3, 3, -5, 0, -2, 5, -3, 0, -4, 2, -2, 4, -5 };
    } // namespace m7

    namespace m8
    {
        constexpr Event events[] { { 0, 2 }, { 11, 1 }, { 4, 1 }, { 8, 2 }, { r, 1 }, { 7, 1 }, { 10, 2 }, { 4, 1 }, { 9, 1 }, { r, 2 }, { 4, 2 } };
        constexpr std::int32_t accents[] { 8, -4, 0, -3, 3, -5, 1, -2 };
    } // namespace m8

    namespace m9
    {
        constexpr Event events[] { { 0, 1 }, { 11, 1 }, { 7, 1 }, { 9, 1 }, { 4, 1 }, { 10, 1 }, { r, 1 }, { 4, 1 } };
        constexpr std::int32_t accents[] { 8, -4, 0, -3, 4, -5, 1, -2 };
    } // namespace m9

    namespace m10
    {
        constexpr Event events[] { { 0, 1 }, { 7, 1 }, { 4, 1 }, { 1, 1 }, { 3, 1 }, { 4, 1 }, { 6, 1 }, { 4, 1 } };
        constexpr std::int32_t accents[] { 8, -4, 0, -3, 3, -5, 1, -2 };
    } // namespace m10

    // Constant-initialised: no dynamic initialisation, so the table is complete before
    // any code runs and is safe to read from any thread.
    constexpr std::array<Motif, 10> table {
        Motif { 1, 1, 1, "Monolith_Breath", 94, 8, 16, 8, false, m1::events, 84, m1::accents, 0.875, 0, 0.875 },
        Motif { 2, 3, 1, "Dry_Obsidian", 108, 9, 9, 12, false, m2::events, 84, m2::accents, 0.625, 0, 0.625 },
        Motif { 3, 4, 1, "Ember_Contact", 104, 8, 8, 16, false, m3::events, 85, m3::accents, 0.875, 0, 0.875 },
        Motif { 4, 5, 2, "Perpetual_Arc", 100, 12, 6, 24, false, m4::events, 82, m4::accents, 0.96, 0, 0.96 },
        Motif { 5, 6, 2, "Inward_Orbit", 102, 7, 7, 4, false, m5::events, 83, m5::accents, 0.875, 0, 0.875 },
        Motif { 6, 8, 2, "Pinwheel_Dust", 110, 10, 5, 8, true, m6::events, 84, m6::accents, 0.25, 0, 0.25 },
        Motif { 7, 13, 3, "Braided_Channels", 104, 8, 8, 16, false, m7::events, 82, m7::accents, 0.625, 0, 0.625 },
        Motif { 8, 14, 3, "Glass_Topology", 98, 8, 16, 8, false, m8::events, 81, m8::accents, 0.875, 0, 0.875 },
        Motif { 9, 16, 3, "Needle_Lattice", 108, 8, 8, 8, true, m9::events, 83, m9::accents, 0.25, 0, 0.25 },
        Motif { 10, 19, 4, "Distant_Relays", 104, 16, 8, 8, false, m10::events, 82, m10::accents, 0.625, 16, 0.875 },
    };

    // The generator indexes these lists without further checks; every guarantee it relies
    // on is proven here at compile time.
    constexpr bool isWellFormed (const Motif& m)
    {
        // Empty accents would make the generator take a remainder by zero, and empty events would
        // leave its walk standing still.
        if (m.id == 0 || m.profile < 1 || m.profile > 4 || m.events.empty() || m.accents.empty())
            return false;

        // The generator wraps accents by the list's size but reports accentCycleSteps, so the two
        // have to agree.
        if ((std::size_t) m.accentCycleSteps != m.accents.size())
            return false;

        std::int32_t sum = 0;

        for (auto e : m.events)
        {
            // A length of 0 would not advance the walk, and 14 is the last index of the 15-entry
            // voicing map.
            if (e.length < 1 || e.degree < restDegree || e.degree > 14)
                return false;

            sum += e.length;
        }

        // Keeps cycleAligned truthful: it is worked out from cycleSteps, while the walk advances
        // by the event lengths.
        return sum == m.cycleSteps;
    }

    constexpr bool tableIsWellFormed()
    {
        // Ids run from 1 to 10 in table order, which rules out duplicates and 0, the value that
        // asks for an automatic choice.
        for (std::size_t i = 0; i < table.size(); ++i)
            if (! isWellFormed (table[i]) || table[i].id != (std::uint32_t) i + 1)
                return false;

        return true;
    }

    static_assert (tableIsWellFormed());
} // namespace

std::span<const Motif> curatedMotifs() noexcept
{
    return table;
}

const Motif* findMotif (std::uint32_t id) noexcept
{
    // An id outside 1-10 falls through to nullptr, which generateInto reports as unknownMotif.
    for (const auto& m : table)
        if (m.id == id)
            return &m;

    return nullptr;
}
} // namespace CosmicPulse

/*
 * Guards the table of curated motifs: one test checks order and lookup by id, the other adds up
 * the events of each motif and compares them with its stored lengths.
 */
#include "KSScratchArena.h"
#include "generation/cosmicpulse/MotifTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace CosmicPulse;

TEST (CosmicPulseMotifTable, holdsTenMotifsWithIdsInTableOrder)
{
    const KSScratchVector<std::uint32_t> profiles { 1, 1, 1, 2, 2, 2, 3, 3, 3, 4 };
    const auto motifs = curatedMotifs();
    ASSERT_EQ (motifs.size(), 10u);

    for (std::size_t i = 0; i < motifs.size(); ++i)
    {
        EXPECT_EQ (motifs[i].id, (std::uint32_t) i + 1);
        EXPECT_EQ (motifs[i].profile, profiles[i]);
        // Compares addresses, so findMotif has to return the table's own entry and not a copy.
        EXPECT_EQ (findMotif ((std::uint32_t) i + 1), &motifs[i]);
    }

    for (std::uint32_t id : { 0u, 11u, 12u, 0xFFFFFFFFu })
        EXPECT_EQ (findMotif (id), nullptr) << id;

    EXPECT_STREQ (findMotif (1)->name, "Monolith_Breath");
    EXPECT_STREQ (findMotif (10)->name, "Distant_Relays");
}

TEST (CosmicPulseMotifTable, cyclesAccentsAndGatesAreConsistent)
{
    KSScratchVector<std::uint32_t> staccato, alternate;
    std::int32_t highestDegree = 0;

    for (const auto& m : curatedMotifs())
    {
        std::int32_t sum = 0;

        for (const auto& e : m.events)
        {
            sum += e.length;
            highestDegree = std::max (highestDegree, e.degree);
        }

        // The cycle length is stored apart from the events, so editing one without the other shows
        // up here.
        EXPECT_EQ (sum, m.cycleSteps) << m.id;
        EXPECT_EQ ((std::size_t) m.accentCycleSteps, m.accents.size()) << m.id;

        if (m.staccato)
            staccato.push_back (m.id);

        if (m.alternateGateFromCycle != 0)
            alternate.push_back (m.id);
    }

    EXPECT_EQ (staccato, (KSScratchVector<std::uint32_t> { 6, 9 }));
    EXPECT_EQ (alternate, (KSScratchVector<std::uint32_t> { 10 }));
    // Moved degrees stay inside as well: 6 and below rise to 13 at most, higher ones drop by 7.
    EXPECT_EQ (highestDegree, 11); // inside the 15 entries of the voicing map
}

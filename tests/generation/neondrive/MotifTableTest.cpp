/*
 * Pins the curated motif table that the generator draws from: the ids and their order, the profile
 * of each motif, which pools lack degree 0, and where degree overrides may sit. Order and pools
 * matter beyond the table, since the automatic choice walks a profile's motifs in table order and
 * a pool without degree 0 is what permits phrase rotation.
 */
#include "KSScratchArena.h"
#include "generation/neondrive/MotifTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace NeonDrive;

TEST (NeonDriveMotifTable, holdsTheFourteenMotifsInTheirOrder)
{
    const KSScratchVector<std::uint32_t> ids { 2, 3, 4, 6, 8, 9, 10, 11, 12, 14, 16, 17, 18, 19 };
    const KSScratchVector<std::uint32_t> profiles { 1, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 5, 5, 5 };

    const auto motifs = curatedMotifs();
    ASSERT_EQ (motifs.size(), ids.size());

    for (std::size_t i = 0; i < motifs.size(); ++i)
    {
        EXPECT_EQ (motifs[i].id, ids[i]);
        EXPECT_EQ (motifs[i].profile, profiles[i]);
        // The hundreds of the code repeat the profile, so a motif moved to another profile needs a
        // new code as well.
        EXPECT_EQ (motifs[i].code / 100, (std::int32_t) motifs[i].profile);
        // Compares addresses, so findMotif must return a pointer into the table itself and not to
        // a copy.
        EXPECT_EQ (findMotif (ids[i]), &motifs[i]);
    }

    EXPECT_STREQ (findMotif (8)->name, "Distant Satellites");
    EXPECT_STREQ (findMotif (18)->name, "Midnight Transmission");
}

TEST (NeonDriveMotifTable, retiredAndUnknownIdsFindNoMotif)
{
    // Id 0 finds nothing here, although Settings accepts it as a request for an automatic choice.
    for (std::uint32_t id : { 0u, 1u, 5u, 7u, 13u, 15u, 20u, 21u, 1000u, 0xFFFFFFFFu })
        EXPECT_EQ (findMotif (id), nullptr) << id;
}

TEST (NeonDriveMotifTable, onlySixPoolsLackTheTonic)
{
    KSScratchVector<std::uint32_t> withoutZero;

    for (const auto& m : curatedMotifs())
        if (std::find (m.degrees.begin(), m.degrees.end(), 0) == m.degrees.end())
            withoutZero.push_back (m.id);

    // The parentheses around the list keep the preprocessor from splitting the macro's arguments
    // at the commas inside the braces.
    EXPECT_EQ (withoutZero, (KSScratchVector<std::uint32_t> { 4, 6, 8, 14, 16, 19 }));
}

TEST (NeonDriveMotifTable, overridesSitOnlyInTheLastFourSixteenthsOfTheSecondBar)
{
    for (const auto& m : curatedMotifs())
        for (std::size_t i = 0; i < 28; ++i)
            EXPECT_EQ (m.degreeOverrides[i], -1) << m.id << " " << i;

    const auto& skyline = *findMotif (2);
    EXPECT_EQ (skyline.degreeOverrides[30], 11);
    EXPECT_EQ (skyline.degreeOverrides[31], 6);
    EXPECT_EQ (skyline.degreeOverrides[29], -1);
}

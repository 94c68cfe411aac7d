/*
 * Checks the tables behind bass style selection: which profile a style value gets, which style the
 * energy picks when none is requested, and the fixed mutation offsets and scale sets. Choosing and
 * looking up are separate steps, so an unknown style passes through the choice untouched and turns
 * into Techno only at the profile lookup. Random draws are part of what is checked, since one draw
 * more or less would shift whatever reads the same generator afterwards.
 */
#include "generation/bass/BassStyleProfiles.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace RiffGeneratorCore;
using S = ElectronicBasslineStyle;

TEST (BassStyleProfiles, stylesOutsideOneToThirteenUseTheTechnoProfile)
{
    const auto& techno = styleProfile (S::Techno);

    // Comparing addresses shows that the fallback hands out the Techno entry itself and not an
    // equal copy.
    for (int v : { 0, 14, -1, 1000 })
        EXPECT_EQ (&styleProfile (static_cast<S> (v)), &techno) << v;

    EXPECT_DOUBLE_EQ (techno.sustain, 0.60);
    EXPECT_DOUBLE_EQ (techno.ratchetChance, 0.08);
    EXPECT_EQ (techno.callIntervals, (std::vector<std::int32_t> { 0, 0, 7, 0, 0, 12, 7, 0 }));
}

TEST (BassStyleProfiles, profilesCarryTheirStylesValues)
{
    const auto& house = styleProfile (S::House);
    EXPECT_DOUBLE_EQ (house.sustain, 0.78);
    EXPECT_FALSE (house.legato);
    EXPECT_EQ (house.responseIntervals, (std::vector<std::int32_t> { 0, 12, 7, 10, 0, 15, 12, 7 }));

    const auto& acid = styleProfile (S::Acid);
    EXPECT_DOUBLE_EQ (acid.slideChance, 0.34);
    EXPECT_EQ (acid.callIntervals.size(), 12u);
    EXPECT_EQ (acid.responseIntervals.back(), 0);

    const auto& tuned = styleProfile (S::Tuned808);
    EXPECT_DOUBLE_EQ (tuned.sustain, 0.95);
    EXPECT_DOUBLE_EQ (tuned.bendChance, 0.28);
    EXPECT_TRUE (tuned.legato);
    EXPECT_EQ (tuned.callIntervals, (std::vector<std::int32_t> { 0, 0, 12, 7, 0, -5 }));

    EXPECT_TRUE (styleProfile (S::Melodic).legato);
    EXPECT_TRUE (styleProfile (S::Dubstep).legato);
    EXPECT_EQ (styleProfile (S::Modular).responseIntervals[6], 14);
}

TEST (BassStyleProfiles, autoPicksFromTheEnergyGroupWithOneIndexDraw)
{
    EXPECT_EQ (lowEnergyStyles(), (std::vector<S> { S::House, S::Trance, S::Melodic, S::Ebm, S::Tuned808 }));
    EXPECT_EQ (mediumEnergyStyles(), (std::vector<S> { S::TechHouse, S::Techno, S::Electro, S::Italo, S::Modular, S::Dubstep }));
    EXPECT_EQ (highEnergyStyles(), (std::vector<S> { S::Techno, S::Acid, S::Psy, S::Electro, S::Modular }));

    struct Case { float energy; const std::vector<S>& group; };
    // The rows sit on both sides of each limit: energy below 0.35 is low, 0.35 to 0.72 inclusive
    // is medium, and 0.7201 is already high.
    const Case cases[] = {
        { 0.0f, lowEnergyStyles() },
        { 0.3499f, lowEnergyStyles() },
        { 0.35f, mediumEnergyStyles() },
        { 0.68f, mediumEnergyStyles() },
        { 0.72f, mediumEnergyStyles() },
        { 0.7201f, highEnergyStyles() },
        { 1.0f, highEnergyStyles() },
    };

    for (const auto& c : cases)
    {
        for (std::uint32_t seed = 0; seed < 40; ++seed)
        {
            GenerationSettings settings;
            settings.energy = c.energy;
            ElectronicBasslineOptions options;
            // Both generators start from the same seed, so reference can replay the one draw that
            // chooseStyle is expected to take.
            DeterministicRng rng (seed), reference (seed);

            const auto style = chooseStyle (options, settings, rng);

            // The draw is reduced modulo the group size: in the low group of five, a draw of 7
            // gives index 2, Melodic.
            EXPECT_EQ (style, c.group[reference.next() % c.group.size()]) << c.energy;
            EXPECT_EQ (rng.getState(), reference.getState());
        }
    }
}

TEST (BassStyleProfiles, aRequestedStyleIsKeptWithoutADrawEvenOutsideTheTable)
{
    GenerationSettings settings;

    // 5 and 13 have profiles of their own, 14 and -3 do not; all four must come back as given.
    for (int v : { 5, 13, 14, -3 })
    {
        ElectronicBasslineOptions options;
        options.style = static_cast<S> (v);
        DeterministicRng rng (1);
        const auto before = rng.getState();
        EXPECT_EQ (chooseStyle (options, settings, rng), static_cast<S> (v));
        EXPECT_EQ (rng.getState(), before);
    }
}

TEST (BassStyleProfiles, mutationTargetsAreTheEightFixedOffsets)
{
    const auto& t = mutationTargets();
    EXPECT_EQ (std::vector<std::int32_t> (t.begin(), t.end()), (std::vector<std::int32_t> { 0, 2, 3, 5, 7, 10, 12, 19 }));
}

TEST (BassStyleProfiles, scaleIntervalsAreTheFactorySetsAndChromaticOtherwise)
{
    EXPECT_EQ (scaleIntervals (3), (std::vector<std::int32_t> { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ (scaleIntervals (4), (std::vector<std::int32_t> { 0, 2, 3, 5, 7, 8, 10 }));
    EXPECT_EQ (scaleIntervals (42), (std::vector<std::int32_t> { 0, 4, 7 }));
    EXPECT_EQ (scaleIntervals (67), (std::vector<std::int32_t> { 0, 3, 5, 7, 8, 9, 10 }));

    const std::vector<std::int32_t> chromatic { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    EXPECT_EQ (scaleIntervals (1), chromatic);

    for (ScaleType t : { 0, 68, -1, 1000 })
        EXPECT_EQ (&scaleIntervals (t), &scaleIntervals (1)) << t;

    for (ScaleType t = 1; t <= 67; ++t)
    {
        const auto& set = scaleIntervals (t);
        // Calling front or back on an empty vector is undefined, so this check has to end the test
        // first.
        ASSERT_FALSE (set.empty()) << t;
        EXPECT_EQ (set.front(), 0) << t;
        EXPECT_LE (set.back(), 11) << t;
        // Looks for the first neighbours whose left value is not smaller; { 0, 4, 4 } would stop
        // at the first 4. Finding none means the set rises strictly, without duplicates, and with
        // the two bounds above it stays inside one octave.
        EXPECT_TRUE (std::adjacent_find (set.begin(), set.end(), std::greater_equal<>()) == set.end()) << t;
    }
}

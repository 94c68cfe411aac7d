/*
 * Supplies the bar rhythms the bassline is built from and turns them from text into lists of hits.
 * A style selects rows of a constant table, parsePattern() converts a row's call and response
 * strings into hits, and blendCallAndResponse() mixes two such lists by drawing from the caller's
 * generator. Both functions look up beats with the same small tolerance and hand back their lists
 * sorted by beat. Nothing is remembered between calls except the position of the caller's rng, so
 * the number and order of draws in the blend are part of the result.
 */
#include "KSScratchArena.h"
#include "generation/bass/BassRhythmTemplates.h"

#include "generation/KSRounding.h"

#include <algorithm>
#include <cmath>

namespace RiffGeneratorCore
{

namespace
{
    // Beats reached by different arithmetic, such as a sixteenth index times 0.25 and a rounded
    // multiple of the grid, can differ in their last bits. Anything closer than this counts as one
    // position.
    constexpr double beatTolerance = 1.0e-9;

    bool sameBeat (double a, double b) noexcept
    {
        return std::abs (a - b) < beatTolerance;
    }

    // The comparison is exact, not within beatTolerance: a tolerant "less than" would not be a
    // consistent ordering, which a sort relies on.
    void sortByBeat (KSScratchVector<SlotHit>& hits)
    {
        ksStableSort (hits.begin(), hits.end(), [] (const SlotHit& a, const SlotHit& b)
        {
            return a.beat < b.beat;
        });
    }

    // Returns a pointer into the list itself so that the caller can change the hit in place. It is
    // valid only until the list next grows, so use it before any push_back().
    SlotHit* findHitAt (KSScratchVector<SlotHit>& hits, double beat) noexcept
    {
        for (auto& h : hits)
            if (sameBeat (h.beat, beat))
                return &h;

        return nullptr;
    }
}

const std::array<RhythmTemplate, 52>& rhythmTemplates() noexcept
{
    // The order of the rows within a style matters: templatesForStyle() keeps it and the generator
    // picks a row by its index there. Moving or inserting rows therefore changes what an existing
    // seed or template index plays.
    static constexpr std::array<RhythmTemplate, 52> table
    { {
        { ElectronicBasslineStyle::House, "house_01", "--O---x---O---x-", "--O---x-x-O-x-x-" },
        { ElectronicBasslineStyle::House, "house_02", "--x---O-x-x---O-", "--O-x-x---O---x-" },
        { ElectronicBasslineStyle::House, "house_03", "x-O---x---O-x-x-", "--O---x-x-O---xx" },
        { ElectronicBasslineStyle::House, "house_04", "--O-x-x---x---O-", "x-O---xx--O-x-x-" },
        { ElectronicBasslineStyle::TechHouse, "techhouse_01", "X--x--x-X---x-x-", "X-x---x-X--x--xx" },
        { ElectronicBasslineStyle::TechHouse, "techhouse_02", "X---x-x--x--Xx--", "X-x--x---Xx-x---" },
        { ElectronicBasslineStyle::TechHouse, "techhouse_03", "X-x--x---xx-X---", "X--xx---X-x--x-x" },
        { ElectronicBasslineStyle::TechHouse, "techhouse_04", "X--x-x--X---xx--", "X-x---xxX--x-x--" },
        { ElectronicBasslineStyle::Techno, "techno_01", "X-x-xx-xX-x-x-xx", "X-xx-x-xX-xx-x-x" },
        { ElectronicBasslineStyle::Techno, "techno_02", "X-x-x-xxx-X-x-xx", "Xxx-x-xxX-x-xxx-" },
        { ElectronicBasslineStyle::Techno, "techno_03", "X-xx-x-xx-Xx-x-x", "X-x-xxx-X-x-xx-x" },
        { ElectronicBasslineStyle::Techno, "techno_04", "Xx-x-xx-Xx-x-x-x", "X-x-xx-xXxx-x-xx" },
        { ElectronicBasslineStyle::Acid, "acid_01", "Xx-xx-x-Xxx-x-xx", "X-xxx-xxX-x-xx-x" },
        { ElectronicBasslineStyle::Acid, "acid_02", "Xxx-xx-xX-xx-xxx", "Xx-x-xxxX-xx-x-x" },
        { ElectronicBasslineStyle::Acid, "acid_03", "Xx-xxx-xXxx--x-x", "Xxxx-x-xx-xx-Xxx" },
        { ElectronicBasslineStyle::Acid, "acid_04", "X-xx-xXx-x-xxx-x", "Xxx-x-xxXx-x-xx-" },
        { ElectronicBasslineStyle::Trance, "trance_01", "--O---x---O---x-", "--O---x-x-O---x-" },
        { ElectronicBasslineStyle::Trance, "trance_02", "--x---O---x-x-O-", "--O-x-x---O---x-" },
        { ElectronicBasslineStyle::Trance, "trance_03", "--O---x-x-x---O-", "--O-x-x-x-O-x-x-" },
        { ElectronicBasslineStyle::Trance, "trance_04", "--x-x-O---x---O-", "--O---xx--O-x-x-" },
        { ElectronicBasslineStyle::Psy, "psy_01", "-xxx-xxx-xxx-xxx", "-xxx-xxx-xx--xxx" },
        { ElectronicBasslineStyle::Psy, "psy_02", "-xxx-xx--xxx-xxx", "-xx--xxx-xxx-xxx" },
        { ElectronicBasslineStyle::Psy, "psy_03", "-xXx-xxx-xXx-xxx", "-xxx-xXx-xxx-xXx" },
        { ElectronicBasslineStyle::Psy, "psy_04", "-xxx-xxx-x-x-xxx", "-xxx-x-x-xxx-xxx" },
        { ElectronicBasslineStyle::Electro, "electro_01", "X--x-x---x-Xx---", "X-x---xx--X--x-x" },
        { ElectronicBasslineStyle::Electro, "electro_02", "X---xx-x--X-x---", "X-xx---x-X---xx-" },
        { ElectronicBasslineStyle::Electro, "electro_03", "X-x--x---Xx---x-", "X--x---xx-X-x-x-" },
        { ElectronicBasslineStyle::Electro, "electro_04", "X--xx---x-X--x--", "Xx---x-x--Xx---x" },
        { ElectronicBasslineStyle::Italo, "italo_01", "X-x-x-x-X-x-x-x-", "X-x-xx-xX-x-x-xx" },
        { ElectronicBasslineStyle::Italo, "italo_02", "X-xxxx-xX-xxxx-x", "Xx-x-xx-Xx-x-xx-" },
        { ElectronicBasslineStyle::Italo, "italo_03", "X-x-xx-xXx-x-xx-", "Xxx-x-x-X-x-xxx-" },
        { ElectronicBasslineStyle::Italo, "italo_04", "Xx-x-x-xx-Xx-x-x", "X-x-xxx-Xx-x-xx-" },
        { ElectronicBasslineStyle::Ebm, "ebm_01", "X--x-x-xX-x--x-x", "X-x--xx-X-x--xx-" },
        { ElectronicBasslineStyle::Ebm, "ebm_02", "X---x-xxx---X-xx", "Xx--x-x-Xx--x-x-" },
        { ElectronicBasslineStyle::Ebm, "ebm_03", "X-x-x--xX--x-x-x", "X--xx-x-X-x-x--x" },
        { ElectronicBasslineStyle::Ebm, "ebm_04", "Xx---xx-X-x---xx", "X-x--x-xXx--x-x-" },
        { ElectronicBasslineStyle::Melodic, "melodic_01", "O---x--xO---x--x", "O--x----O--x--x-" },
        { ElectronicBasslineStyle::Melodic, "melodic_02", "O---x-x---O---xx", "O-x---x-O---x---" },
        { ElectronicBasslineStyle::Melodic, "melodic_03", "O--x---xO-x---x-", "O---xx--O--x-x--" },
        { ElectronicBasslineStyle::Melodic, "melodic_04", "O-x----xO---x-x-", "O---x--xO-x---xx" },
        { ElectronicBasslineStyle::Modular, "modular_01", "X--x-x--X-x--x-x", "X-x--x-xX--x-x--" },
        { ElectronicBasslineStyle::Modular, "modular_02", "X--x--x-X--x--x-", "X-x---x-X-x---x-" },
        { ElectronicBasslineStyle::Modular, "modular_03", "X-x--x---Xx--x-x", "X--x-x-xX---x--x" },
        { ElectronicBasslineStyle::Modular, "modular_04", "X---x-x-X--x-x--", "X-x-x---Xx---x-x" },
        { ElectronicBasslineStyle::Dubstep, "dubstep_01", "O------x----O---", "O---x------O--x-" },
        { ElectronicBasslineStyle::Dubstep, "dubstep_02", "O-----x-O-----x-", "O--x------O---x-" },
        { ElectronicBasslineStyle::Dubstep, "dubstep_03", "O-------x--O----", "O-x-----O----x--" },
        { ElectronicBasslineStyle::Dubstep, "dubstep_04", "O---x---O------x", "O------xO---x---" },
        { ElectronicBasslineStyle::Tuned808, "808_01", "O-------O---x---", "O----x------O--x" },
        { ElectronicBasslineStyle::Tuned808, "808_02", "O------xO-------", "O---x---------O-" },
        { ElectronicBasslineStyle::Tuned808, "808_03", "O---x---O-----x-", "O-x-----O---x---" },
        { ElectronicBasslineStyle::Tuned808, "808_04", "O-----x---O-----", "O--x----O------x" },
    } };

    return table;
}

// The pointers lead into the static table, so they remain valid after the returned list is gone.
KSScratchVector<const RhythmTemplate*> templatesForStyle (ElectronicBasslineStyle style)
{
    KSScratchVector<const RhythmTemplate*> result;

    for (const auto& t : rhythmTemplates())
        if (t.style == style)
            result.push_back (&t);

    return result;
}

// Character i starts at beat i * 0.25 and is then moved to the grid. On a coarse grid neighbours
// can meet: with 0.5, characters 1 and 2 (beats 0.25 and 0.5) both land on 0.5 and become one hit
// with slot 1. An invalid grid leaves the hits on their sixteenths.
KSScratchVector<SlotHit> parsePattern (std::string_view pattern, double gridBeats)
{
    KSScratchVector<SlotHit> hits;
    const auto gridIsValid = std::isfinite (gridBeats) && gridBeats > 0.0;
    const auto count = std::min<std::size_t> (pattern.size(), 16);

    for (std::size_t i = 0; i < count; ++i)
    {
        const auto c = pattern[i];

        if (c != 'x' && c != 'X' && c != 'o' && c != 'O')
            continue;

        auto beat = static_cast<double> (i) * 0.25;

        if (gridIsValid)
        {
            beat = KSRounding::roundHalfAwayFromZero (beat / gridBeats) * gridBeats;
            // Rounding can push a late hit onto the next bar line: character 15 at 3.75 on a 0.5
            // grid gives 7.5 steps, rounded to 8, which is beat 4, and is pulled back to 3.5. The
            // inner max keeps the upper bound from dropping below 0 for a grid longer than the
            // bar, as std::clamp needs ordered bounds.
            beat = std::clamp (beat, 0.0, std::max (0.0, 4.0 - gridBeats));
        }

        const auto accent = (c == 'X' || c == 'O');
        const auto tie = (c == 'o' || c == 'O');

        if (auto* existing = findHitAt (hits, beat))
        {
            existing->accent = existing->accent || accent;
            existing->tie = existing->tie || tie;
        }
        else
        {
            hits.push_back ({ beat, static_cast<std::int32_t> (i), accent, tie });
        }
    }

    sortByBeat (hits);
    return hits;
}

// The two ends of amount are exact, because nextUnit() is at least 0 and below 1. At 0 no test
// passes and the call comes back unchanged; at 1 each test passes, so unshared call hits go,
// shared ones take the response's flags and the remaining response hits are added.
KSScratchVector<SlotHit> blendCallAndResponse (const KSScratchVector<SlotHit>& call,
                                           const KSScratchVector<SlotHit>& response,
                                           float amount,
                                           DeterministicRng& rng)
{
    const auto inResponse = [&response] (double beat)
    {
        return std::any_of (response.begin(), response.end(), [beat] (const SlotHit& h) { return sameBeat (h.beat, beat); });
    };

    KSScratchVector<SlotHit> result;
    result.reserve (call.size() + response.size());

    for (const auto& h : call)
    {
        // A beat found in the response short-circuits the test and uses no draw. Swapping the two
        // operands would shift the random sequence for everything generated afterwards.
        if (inResponse (h.beat) || ! (rng.nextUnit() < amount))
            result.push_back (h);
    }

    for (const auto& r : response)
    {
        auto* existing = findHitAt (result, r.beat);
        // Drawn before the chance is tested and whether or not the beat is already present, so
        // each response hit costs exactly one draw.
        const auto u = rng.nextUnit();

        if (! (u < amount))
            continue;

        if (existing == nullptr)
        {
            result.push_back (r);
        }
        else
        {
            // The hit keeps its place and beat and takes only the response's slot and flags. The
            // pointer is still good here, since the list grows only in the other branch.
            existing->slot = r.slot;
            existing->accent = r.accent;
            existing->tie = r.tie;
        }
    }

    // Possible only when the bars share no beat, as shared call hits are never dropped: each call
    // hit was removed and no response hit passed its draw.
    if (result.empty())
        result = response.empty() ? call : response;

    sortByBeat (result);
    return result;
}

} // namespace RiffGeneratorCore

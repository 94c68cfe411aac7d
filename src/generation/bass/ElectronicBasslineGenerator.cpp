/*
 * Composes a bass riff from settings and style options, with the seed deciding each random choice.
 * generate() normalises both inputs and passes them to a BasslineBuilder, whose constructor
 * settles style, template, pitch pool and chances. build() then writes the bars in rising order,
 * adds ghosts and ratchets, and finally fixes note lengths. The steps share one event list and one
 * rng, so adding, removing or reordering a draw changes what follows for existing seeds. The last
 * pitch and the first bars' offsets are carried forward, so later bars depend on earlier ones.
 */
#include "KSScratchArena.h"
#include "generation/bass/ElectronicBasslineGenerator.h"

#include "generation/bass/BassRhythmTemplates.h"
#include "generation/bass/BassStyleProfiles.h"
#include "generation/bass/DeterministicRng.h"
#include "generation/KSRounding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace RiffGeneratorCore
{

namespace
{
    constexpr double beatTolerance = 1.0e-9;
    // Equal to one step of round16(), so the larger of this and a rounded length is still on that
    // raster and never zero.
    constexpr double shortestNote = 0.0625;

    /** To the nearest multiple of 1/16, halves away from zero. */
    double round16 (double x) noexcept
    {
        return KSRounding::roundHalfAwayFromZero (x * 16.0) / 16.0;
    }

    /** To the nearest integer, halves away from zero (for values well inside int range). */
    int roundToInt (double x) noexcept
    {
        return static_cast<int> (KSRounding::roundHalfAwayFromZero (x));
    }

    /** Clamps to 0-1; NaN gives 0 so that no later conversion sees it. */
    float clampUnit (float x) noexcept
    {
        return x > 0.0f ? std::min (x, 1.0f) : 0.0f;
    }

    // Used for derived chances, whose formulas can leave 0-1. A chance of 1 passes any "nextUnit()
    // < chance" test and a chance of 0 passes none, since nextUnit() is at least 0 and below 1.
    double clamp01 (double x) noexcept
    {
        return x > 0.0 ? std::min (x, 1.0) : 0.0;
    }

    // A beat a hair below a whole number gives almost 1 instead of 0, which is why some callers
    // add beatTolerance to the argument first.
    double fractionalPart (double x) noexcept
    {
        return x - std::floor (x);
    }

    bool sameBeat (double a, double b) noexcept
    {
        return std::abs (a - b) < beatTolerance;
    }

    /** Beat 0 or 2 of the bar (after rounding to 1/16). */
    bool isStrongBeat (double beatInBar) noexcept
    {
        const auto r = round16 (beatInBar);
        return std::abs (r) < beatTolerance || std::abs (r - 2.0) < beatTolerance;
    }

    // A length that is zero, negative or not finite becomes 8 beats. A tiny positive one, such as
    // 0.01, rounds to 0 and is then raised to 1/16, so no later step sees an empty riff.
    double normaliseLength (double lengthBeats) noexcept
    {
        auto length = (std::isfinite (lengthBeats) && lengthBeats > 0.0) ? round16 (lengthBeats) : 8.0;
        return std::min (std::max (length, shortestNote), ElectronicBasslineGenerator::maxLengthBeats);
    }

    /** The nearest of the four grids; on a tie the larger. */
    double normaliseGrid (double stepBeats) noexcept
    {
        if (! (std::isfinite (stepBeats) && stepBeats > 0.0))
            return 0.25;

        auto best = 0.125;
        auto bestDistance = std::numeric_limits<double>::infinity();

        for (auto grid : { 0.125, 0.25, 0.5, 1.0 })
        {
            const auto distance = std::abs (stepBeats - grid);

            // The grids are tried in rising order, so accepting an equal distance lets the larger
            // one win: 0.375 is 0.125 away from both 0.25 and 0.5 and becomes 0.5.
            if (distance <= bestDistance)
            {
                best = grid;
                bestDistance = distance;
            }
        }

        return best;
    }

    // Guide events are not normalised beforehand, so unusable ones are filtered out here, wherever
    // the guide is read.
    bool guideEventCounts (const MelodyGuideEvent& g) noexcept
    {
        return std::isfinite (g.startBeat) && std::isfinite (g.lengthBeats) && g.lengthBeats > 0.0;
    }

    // The span includes its start but not its end: an event at beat 1 with length 1 covers a note
    // at 1 but not one at 2. The tolerance moves both edges slightly earlier, so tiny rounding
    // errors do not flip either answer.
    bool guideEventCovers (const MelodyGuideEvent& g, double t) noexcept
    {
        return guideEventCounts (g)
            && g.startBeat <= t + beatTolerance
            && t < g.startBeat + g.lengthBeats - beatTolerance;
    }

    /** A riff event while the riff is built, with the working fields the result drops. */
    struct DraftEvent
    {
        RiffEvent event;
        // Kept apart from the articulation, which a slide overwrites: a tied hit that also slides
        // still gets its tied length in finalizeLengthsAndMonophony().
        bool tie = false;
        bool legato = false;
        double sustain = 0.5;
    };

    // At the same start the lower repeat number comes first. The merge of simultaneous events
    // depends on this: it sees an original note before another note's ratchet repeat, and an
    // active event met first is kept.
    void sortDrafts (KSScratchVector<DraftEvent>& events)
    {
        ksStableSort (events.begin(), events.end(), [] (const DraftEvent& a, const DraftEvent& b)
        {
            if (a.event.startBeat != b.event.startBeat)
                return a.event.startBeat < b.event.startBeat;

            return a.event.ratchetRepeat < b.event.ratchetRepeat;
        });
    }

    //==============================================================================
    /** The working state of one generation. The member functions are the generator's
        steps; they draw from rng in exactly the order they are called. */
    class BasslineBuilder
    {
    public:
        // Keeps references to both arguments, so they must outlive the builder. The initialisers
        // already draw: first the style, if it is Auto, then the template, if no index was
        // requested.
        BasslineBuilder (const GenerationSettings& normalisedSettings,
                         const ElectronicBasslineOptions& normalisedOptions)
            : s (normalisedSettings),
              o (normalisedOptions),
              rng (s.seed),
              style (chooseStyle (o, s, rng)),
              profile (styleProfile (style)),
              rhythm (chooseTemplate()),
              intervals (scaleIntervals (s.scaleType)),
              callHits (parsePattern (rhythm.callPattern, s.stepBeats)),
              responseHits (parsePattern (rhythm.responsePattern, s.stepBeats))
        {
            buildPool();
            deriveValues();
        }

        // The order of the steps matters. Ghosts come before ratchets, so that a ratchet repeat is
        // placed only where it fits before the next event, ghosts included. Lengths come last
        // because they depend on the final neighbour of each event.
        PortableRiff build()
        {
            for (int k = 0; k < barCount && 4.0 * k < s.lengthBeats - beatTolerance; ++k)
                buildBar (k);

            // The bars can yield nothing when the riff is very short: a riff of 0.25 beats loses
            // each hit that starts at 0.25 or later.
            if (events.empty())
                addFallbackEvent();

            addGhostRoots();
            addBinaryRatchets();
            finalizeLengthsAndMonophony();
            return makeResult();
        }

    private:
        //==============================================================================
        const RhythmTemplate& chooseTemplate()
        {
            const auto templates = templatesForStyle (style);

            // Falls back to Techno for an unknown style, as styleProfile() does, so rhythm and
            // profile agree. Returning a reference is sound although the list is temporary,
            // because its pointers lead into the static template table.
            if (templates.empty())
                return *templatesForStyle (ElectronicBasslineStyle::Techno).front();

            const auto size = static_cast<std::uint64_t> (templates.size());
            // A negative index asks for a random template and uses a draw; any other wraps round,
            // so with four templates index 5 selects number 1. Fixing the index thus also shifts
            // the draws that follow.
            const auto index = o.templateIndex < 0 ? rng.nextIndex (size)
                                                   : static_cast<std::uint64_t> (o.templateIndex) % size;
            return *templates[static_cast<std::size_t> (index)];
        }

        // Collects the range's pitches that belong to the scale, in rising order, which
        // closestPoolPitch() needs for its binary search, and then picks the anchor, the pitch
        // that offset 0 stands for.
        void buildPool()
        {
            for (int p = s.lowNote; p <= s.highNote; ++p)
                if (std::find (intervals.begin(), intervals.end(), pitchClassAboveRoot (p)) != intervals.end())
                    pool.push_back (p);

            // A narrow range may hold no scale pitch: with root 60, a major scale and the range
            // 61-61 the pool is empty. The root moved into the range, here 61, then becomes the
            // only pitch, and fallbackPool makes makeNote() use it whatever the offset.
            if (pool.empty())
            {
                pool.push_back (s.rootNote < s.lowNote ? s.lowNote : std::min (s.highNote, s.rootNote));
                fallbackPool = true;
            }

            KSScratchVector<int> roots;

            for (auto p : pool)
                if (pitchClassAboveRoot (p) == 0)
                    roots.push_back (p);

            const auto& candidates = roots.empty() ? pool : roots;
            // Aims 30% up the range, so that there is more room above the anchor than below. For
            // the range 36-60 with root 36 the target is 43.2; of the roots 36, 48 and 60 the
            // nearest is 48. A tie keeps the lower pitch.
            const auto target = s.lowNote + 0.3 * (s.highNote - s.lowNote);
            anchor = candidates.front();

            for (auto p : candidates)
                if (std::abs (p - target) < std::abs (anchor - target))
                    anchor = p;

            previousPitch = anchor;
            // The targets lie between the minor and major forms, so the scale decides: major gives
            // 4 and 11, minor 3 and 10. When both exist, as in the chromatic scale, the lower one
            // wins. A scale without a near degree gives whatever is closest; for the major triad
            // the second becomes 0.
            third = closestInterval (3.5);
            seventh = closestInterval (10.5);
            second = closestInterval (2.0);
        }

        int pitchClassAboveRoot (int pitch) const noexcept
        {
            // Adding 12 before the second remainder handles pitches below the root, for which %
            // gives a negative value: 35 above root 36 is -1, then 11.
            return ((pitch - s.rootNote) % 12 + 12) % 12;
        }

        // Scale sets rise, and only a strictly smaller distance replaces the best, so a tie goes
        // to the lower interval.
        int closestInterval (double target) const noexcept
        {
            auto best = intervals.front();

            for (auto i : intervals)
                if (std::abs (i - target) < std::abs (best - target))
                    best = i;

            return best;
        }

        /** The pool pitch nearest to target; on a tie the lower, or the higher when asked. */
        int closestPoolPitch (double target, bool higherOnTie) const noexcept
        {
            // The pool rises (buildPool() makes it so): the nearest pitch is one of the two
            // around a finite target, found by a binary search, with the distances worked
            // out as the comparison of every pitch below works them out.
            if (std::isfinite (target))
            {
                // Finds the first pool pitch that is not below target; that pitch and the one
                // before it are the only candidates.
                const auto above = std::lower_bound (pool.begin(), pool.end(), target,
                                                     [] (int p, double t) { return p < t; });

                if (above == pool.end())
                    return pool.back();

                if (above == pool.begin())
                    return *above;

                const auto below = *(above - 1);
                const auto aboveDistance = std::abs (*above - target);
                const auto belowDistance = std::abs (below - target);

                if (aboveDistance < belowDistance || (higherOnTie && aboveDistance == belowDistance))
                    return *above;

                return below;
            }

            // Reached only for a target that is not finite. NaN leaves the first pitch in place;
            // an infinite target makes the distances equal, so the result is the first pitch, or
            // the last when ties go up.
            auto best = pool.front();
            auto bestDistance = std::abs (best - target);

            for (auto p : pool)
            {
                const auto distance = std::abs (p - target);

                if (distance < bestDistance || (higherOnTie && distance == bestDistance))
                {
                    best = p;
                    bestDistance = distance;
                }
            }

            return best;
        }

        // Works out once what stays the same for the whole riff; it draws nothing. Settings and
        // options are already within their ranges, so clamp01() only has to catch formulas that
        // leave 0-1 by themselves.
        void deriveValues()
        {
            const double energy = s.energy;
            const double mutation = s.mutation;

            slotsPerBar = std::max (1, static_cast<int> (std::floor (4.0 / s.stepBeats)));
            // A started bar counts as a whole one: 10 beats give 3 bars, and the hits of the last
            // one beyond beat 10 are dropped when notes are made.
            barCount = std::max (1, static_cast<int> (std::ceil (s.lengthBeats / 4.0)));
            // Ranges from 0.45 to 1.35. With energy and density at 0.5 it is 0.45 + 0.09 + 0.36 =
            // 0.9, so a pattern of 8 hits aims for 7 (7.2 rounded); at the maximum the same
            // pattern aims for 11.
            densityFactor = 0.45 + 0.18 * energy + 0.72 * s.density;
            const auto drive = 0.75 * energy + 0.25;
            shiftChance = clamp01 (drive * mutation);
            // One to three tries: drive * mutation is at most 1, so the floor adds 0, 1 or 2.
            // Energy and mutation of 0.5 give 0.3125, hence a single try.
            shiftTries = static_cast<int> (std::floor (2.0 * drive * mutation)) + 1;
            mutateChance = clamp01 ((0.65 * energy + 0.2) * mutation);
            pickupChance = clamp01 (0.65 * (energy - 0.7));
            strongRootChance = clamp01 ((0.82 - 0.22 * energy) * o.strongBeatRoot);
            reach = (0.7 * energy + 0.3) * o.octaveMotion;
            octaveAnswerChance = clamp01 (0.45 * reach + 0.45);
            keepOctaveChanceResponse = clamp01 (reach + 0.18);
            keepOctaveChanceCall = clamp01 (reach);
            keepBelowChance = clamp01 (0.5 * reach + 0.3);
            avoidChance = clamp01 (0.48 * o.melodyAvoidance);
            simplifyChance = clamp01 (0.82 * o.melodyAvoidance);
            accentChance = clamp01 (0.65 * s.accentAmount + 0.35);
            accentBoost = roundToInt (20.0 * s.accentAmount);
            offbeatCut = roundToInt (5.0 * s.syncopation);
            slideChance = clamp01 (profile.slideChance * drive);
            bendChance = clamp01 (profile.bendChance * (0.8 * energy + 0.2));
        }

        bool hitAt (const KSScratchVector<SlotHit>& hits, double beat) const noexcept
        {
            return std::any_of (hits.begin(), hits.end(), [beat] (const SlotHit& h) { return sameBeat (h.beat, beat); });
        }

        bool guideCovers (double t) const noexcept
        {
            return std::any_of (o.melodyGuide.begin(), o.melodyGuide.end(),
                                [t] (const MelodyGuideEvent& g) { return guideEventCovers (g, t); });
        }

        // The lowest guide pitch sounding at t, or 127 when there is none. Guide pitches reach
        // this point unclamped, so they are limited to the MIDI range here.
        int guideCapAt (double t) const noexcept
        {
            auto cap = 127;

            for (const auto& g : o.melodyGuide)
                if (guideEventCovers (g, t))
                    cap = std::min (cap, std::clamp (g.pitch, 0, 127));

            return cap;
        }

        //==============================================================================
        void buildBar (int k)
        {
            const auto response = (k % 2) == 1;
            const auto& call = callHits;
            auto hits = call;

            if (response)
                hits = blendCallAndResponse (call, responseHits,
                                             o.callResponseBlend, rng);

            if (hits.empty())
                hits.push_back (response ? SlotHit { 0.5, 2, true, false } : SlotHit { 0.0, 0, true, false });

            // Scales the number of hits by density but keeps at least one and no more than the
            // grid has places: a whole-beat grid allows 4, a 0.25 grid 16. At most one of thin()
            // and fill() then has work to do.
            const auto target = std::clamp (roundToInt (static_cast<double> (hits.size()) * densityFactor), 1, slotsPerBar);

            thin (hits, static_cast<std::size_t> (target));
            fill (hits, static_cast<std::size_t> (target));

            // Bars 0 and 1 keep their rhythm unshifted, so variation starts with their first
            // repetition. shift() needs two hits because it never moves the first.
            if (k >= 2 && hits.size() >= 2)
                shift (hits);

            addPickup (hits);

            // fill() and addPickup() append at the end and shift() changes beats in place. Sorting
            // restores time order, which the next steps rely on: index 0 must be the bar's
            // earliest hit and m must count upwards in time.
            ksStableSort (hits.begin(), hits.end(), [] (const SlotHit& a, const SlotHit& b) { return a.beat < b.beat; });

            avoidMelody (hits, k);

            KSScratchVector<int> barOffsets;
            const auto barStart = 4.0 * k;

            for (std::size_t m = 0; m < hits.size(); ++m)
            {
                const auto t = round16 (barStart + hits[m].beat);

                if (t >= 0.0 && t < s.lengthBeats - beatTolerance)
                    makeNote (k, response, hits[m], m, hits.size(), t, barOffsets);
            }

            // Only the first call bar and the first response bar that produce notes are stored.
            // Later bars read these offsets but do not replace them, so a mutation in bar 4 is not
            // passed on to bar 6.
            auto& remembered = response ? rememberedResponseOffsets : rememberedCallOffsets;

            if (remembered.empty())
                remembered = std::move (barOffsets);
        }

        // Removes the lowest-scoring hit until the target is met, rescoring the rest each round
        // with one draw per hit. The first hit is neither scored nor removed.
        void thin (KSScratchVector<SlotHit>& hits, std::size_t target)
        {
            while (hits.size() > 1 && hits.size() > target)
            {
                std::size_t lowest = 1;
                auto lowestScore = std::numeric_limits<double>::infinity();

                for (std::size_t i = 1; i < hits.size(); ++i)
                {
                    const auto& h = hits[i];
                    const auto weight = h.accent ? 5.0 : 1.0;
                    // Plain hits score 2.5 on a whole beat and 1 + 1.25 * syncopation elsewhere,
                    // so off-beat hits tend to go first, less so as syncopation rises. An accent
                    // adds 4. Even a tied hit on the beat with the largest random part stays below
                    // 3.35, so accented hits are removed only when no plain one is left after the
                    // first.
                    auto score = fractionalPart (h.beat) < beatTolerance ? 1.5 + weight
                                                                         : 1.25 * s.syncopation + weight;
                    if (h.tie)
                        score += 0.5;

                    score += 0.35 * rng.nextUnit();

                    if (score < lowestScore)
                    {
                        lowest = i;
                        lowestScore = score;
                    }
                }

                hits.erase (hits.begin() + static_cast<std::ptrdiff_t> (lowest));
            }
        }

        // Adds one free grid place at a time and searches again after each, so no beat is used
        // twice. A full grid ends the loop early.
        void fill (KSScratchVector<SlotHit>& hits, std::size_t target)
        {
            while (hits.size() < target)
            {
                KSScratchVector<double> freeBeats;

                for (int j = 0; j * s.stepBeats < 3.999999999; ++j)
                    if (! hitAt (hits, j * s.stepBeats))
                        freeBeats.push_back (j * s.stepBeats);

                if (freeBeats.empty())
                    return;

                // This draw is made even when an off-beat choice replaces it below; skipping it in
                // that case would alter the random sequence.
                auto g = freeBeats[static_cast<std::size_t> (rng.nextIndex (freeBeats.size()))];

                if (s.syncopation > 0.55f)
                {
                    KSScratchVector<double> offbeats;

                    for (auto b : freeBeats)
                    {
                        const auto f = fractionalPart (b + beatTolerance);

                        // Keeps places at least a quarter beat after the whole beat. On a 0.125
                        // grid the place at 0.125 is not counted as off-beat, while 0.25 is; on a
                        // whole-beat grid none qualifies and the first choice stands.
                        if (f > 0.2 && f < 0.95)
                            offbeats.push_back (b);
                    }

                    if (! offbeats.empty())
                        g = offbeats[static_cast<std::size_t> (rng.nextIndex (offbeats.size()))];
                }

                hits.push_back ({ g, roundToInt (4.0 * g), isStrongBeat (g), false });
            }
        }

        // Each try may move one hit by one grid step, earlier or later. A try that fails its
        // chance uses one draw; one that passes uses its draws even if the move is then refused.
        void shift (KSScratchVector<SlotHit>& hits)
        {
            for (int attempt = 0; attempt < shiftTries; ++attempt)
            {
                if (! (rng.nextUnit() < shiftChance))
                    continue;

                // Choosing among size - 1 and adding 1 leaves out index 0, so the pattern's first
                // hit stays where it is.
                const auto i = 1 + static_cast<std::size_t> (rng.nextIndex (hits.size() - 1));
                const auto v = rng.nextUnit();
                auto beat = hits[i].beat + (v < 0.5 ? s.stepBeats : -s.stepBeats);
                beat = KSRounding::roundHalfAwayFromZero (beat / s.stepBeats) * s.stepBeats;

                // Refuses a move out of the bar or onto another hit: 3.75 plus a 0.25 step would
                // be beat 4, the next bar's start. Hits therefore keep distinct beats.
                if (beat >= 0.0 && beat < 4.0 && ! hitAt (hits, beat))
                {
                    hits[i].beat = beat;
                    hits[i].slot = roundToInt (4.0 * beat);
                }
            }
        }

        // Adds at most one short upbeat per bar, 0.125 before an existing hit, on top of the
        // density target. The settings are checked before anything is drawn, so a riff that does
        // not qualify uses no draws here.
        void addPickup (KSScratchVector<SlotHit>& hits)
        {
            if (! (o.allowPickups && s.energy > 0.72f && s.stepBeats >= 0.25 && s.density > 0.55f))
                return;

            if (! (rng.nextUnit() < pickupChance) || hits.empty())
                return;

            KSScratchVector<SlotHit> candidates;

            for (const auto& h : hits)
            {
                const auto beat = h.beat - 0.125;

                // A hit on beat 0 offers no candidate, as its upbeat would fall into the previous
                // bar.
                if (beat >= 0.0 && ! hitAt (hits, beat))
                    candidates.push_back ({ beat, h.slot, false, false });
            }

            if (! candidates.empty())
                hits.push_back (candidates[static_cast<std::size_t> (rng.nextIndex (candidates.size()))]);
        }

        void avoidMelody (KSScratchVector<SlotHit>& hits, int k)
        {
            if (! (o.melodyAvoidance > 0.0f) || o.melodyGuide.empty())
                return;

            KSScratchVector<SlotHit> kept;

            for (std::size_t i = 0; i < hits.size(); ++i)
            {
                const auto& h = hits[i];

                // The order of the tests decides who draws: the first hit, accented hits and hits
                // outside the guide are kept without one. As the first hit stays, the bar cannot
                // become empty.
                if (i > 0 && ! h.accent && guideCovers (4.0 * k + h.beat) && rng.nextUnit() < avoidChance)
                    continue;

                kept.push_back (h);
            }

            hits = std::move (kept);
        }

        //==============================================================================
        /** The semitone offset above the anchor of hit m (of n) in bar k. */
        int chooseOffset (int k, bool response, const SlotHit& hit, std::size_t m, std::size_t n, bool underGuide)
        {
            const auto strong = isStrongBeat (hit.beat);
            auto offset = 0;

            // The last hit of the last bar skips this whole block and its draws, so the riff ends
            // on the root unless the guide step below changes it.
            if (! (k == barCount - 1 && m + 1 == n))
            {
                const auto& intervalList = response ? profile.responseIntervals : profile.callIntervals;
                offset = intervalList.empty() ? 0 : intervalList[m % intervalList.size()];

                if (response && ! rememberedCallOffsets.empty())
                    if (o.callResponseBlend < rng.nextUnit())
                        offset = rememberedCallOffsets[m % rememberedCallOffsets.size()];

                // From the third bar on, a bar repeats the offsets of the first bar of its kind,
                // starting over when it has more hits. Each note may then be swapped for a
                // mutation target; the 8 must match the size of that table.
                if (k >= 2)
                {
                    const auto& own = response ? rememberedResponseOffsets : rememberedCallOffsets;

                    if (! own.empty())
                        offset = own[m % own.size()];

                    if (rng.nextUnit() < mutateChance)
                        offset = mutationTargets()[static_cast<std::size_t> (rng.nextIndex (8))];
                }

                // A bar opens on the root. Later hits on beats 0 or 2 are pulled to the root or,
                // in 24% of these cases, to the fifth, 7 semitones up.
                if (m == 0)
                    offset = 0;
                else if (strong && rng.nextUnit() < strongRootChance)
                    offset = rng.nextUnit() < 0.76 ? 0 : 7;

                // At low energy only the root, fifth and octave remain; anything else is redrawn
                // as root or fifth.
                if (s.energy < 0.3f && offset != 0 && offset != 7 && offset != 12)
                    offset = rng.nextUnit() < 0.75 ? 0 : 7;

                auto octaveAnswer = false;

                // The second note of a response bar may answer with a leap. It uses the third
                // entry of the response list when that lies above the octave, otherwise a plain
                // octave: a list beginning 0, 12, 19 gives 19, one beginning 0, 12, 7 gives 12.
                if (response && m == 1 && reach > 0.26 && rng.nextUnit() < octaveAnswerChance)
                {
                    const auto& ri = profile.responseIntervals;
                    offset = (ri.size() >= 3 && ri[2] > 12) ? ri[2] : 12;
                    octaveAnswer = true;
                }

                if (octaveAnswer || offset >= 12)
                {
                    const auto keepOctaveChance = response ? keepOctaveChanceResponse : keepOctaveChanceCall;

                    // Folds the offset down when the octave is not kept, so 19 becomes 7 and 12
                    // becomes 0. The branch below does the opposite for notes under the anchor: -5
                    // becomes 7.
                    if (rng.nextUnit() >= keepOctaveChance)
                        offset %= 12;
                }
                else if (offset < 0 && rng.nextUnit() >= keepBelowChance)
                {
                    offset += 12;
                }
            }

            // Comes last so that it overrides the choices above, including the closing root. Under
            // a guide note a strong beat gets the root, and other beats the root or, less often,
            // the fifth.
            if (underGuide && rng.nextUnit() < simplifyChance)
            {
                offset = 0;

                if (! strong)
                    offset = rng.nextUnit() < 0.78 ? 0 : 7;
            }

            return offset;
        }

        /** Replaces the offsets that stand for a scale degree (3/4 third, 10/11 seventh,
            1/2 second, in any octave) by the scale's own degree. */
        int mapDegree (int offset) const noexcept
        {
            // For the major scale (third 4), offset 15 splits into base 12 and degree 3 and
            // becomes 16. Negative offsets use a base of -12, which is right down to -12: -2 has
            // degree 10 and becomes -12 plus the seventh. Offsets such as 5 or 7 pass through and
            // are fitted to the scale by closestPoolPitch().
            const auto base = offset < 0 ? -12 : 12 * (offset / 12);
            const auto r = (offset % 12 + 12) % 12;

            if (r == 3 || r == 4)
                return base + third;

            if (r == 10 || r == 11)
                return base + seventh;

            if (r == 1 || r == 2)
                return base + second;

            return offset;
        }

        // Makes one event and draws in a fixed order: offset, accent, velocity jitter, slide,
        // bend. Draws whose conditions fail are skipped, not made and discarded, so changing a
        // condition also shifts the sequence.
        void makeNote (int k, bool response, const SlotHit& hit, std::size_t m, std::size_t n, double t,
                       KSScratchVector<int>& barOffsets)
        {
            const auto underGuide = guideCovers (t);
            const auto guideCap = underGuide ? guideCapAt (t) : 127;
            const auto offset = chooseOffset (k, response, hit, m, n, underGuide);
            // Remembered before the degree mapping and the fit to the pool, so that a repeating
            // bar works out its pitches afresh from the same offsets.
            barOffsets.push_back (offset);

            auto pitch = fallbackPool ? pool.front()
                                      : closestPoolPitch (anchor + mapDegree (offset), response);
            pitch = std::clamp (pitch, s.lowNote, s.highNote);

            // Keeps the bass at least 5 semitones below the lowest guide note by going down in
            // octaves while the range allows: with a cap of 50, pitch 48 exceeds 45 and moves to
            // 36 if that is in range and in the pool.
            if (o.melodyAvoidance > 0.0f && underGuide && pitch > guideCap - 5)
            {
                if (fallbackPool)
                {
                    if (pool.front() < pitch && pitch >= s.lowNote + 12)
                        pitch = pool.front();
                }
                else
                {
                    while (pitch - 12 >= s.lowNote)
                    {
                        const auto lower = closestPoolPitch (pitch - 12, false);

                        // In a sparse pool the nearest pitch to an octave below can be the same
                        // one again: a pool holding only 48 answers 36 with 48. Stopping here
                        // prevents an endless loop.
                        if (lower >= pitch)
                            break;

                        pitch = lower;

                        if (pitch <= guideCap - 5)
                            break;
                    }
                }

                pitch = std::clamp (pitch, s.lowNote, s.highNote);
            }

            auto accent = false;

            if (hit.accent || m == 0 || isStrongBeat (hit.beat))
                accent = rng.nextUnit() < accentChance;

            auto jitter = 0;

            // Spreads evenly over both signs: a jitter of 10 draws 0 to 20 and subtracts 10. A
            // jitter of 0 uses no draw.
            if (s.velocityJitter > 0)
                jitter = static_cast<int> (rng.nextIndex (static_cast<std::uint64_t> (2 * s.velocityJitter + 1))) - s.velocityJitter;

            auto velocity = s.velocity + jitter;

            if (accent)
                velocity += accentBoost;
            else if (fractionalPart (hit.beat + beatTolerance) > 0.2)
                velocity -= offbeatCut;

            DraftEvent draft;
            auto& e = draft.event;
            e.articulation = hit.tie ? RiffEvent::articulationTie : RiffEvent::articulationNormal;
            e.slideFromPitch = 60;

            // The first event has nothing to slide from, and a step of less than 2 semitones does
            // not qualify. The draw stands last, so it is made only when a slide is possible.
            if (! events.empty() && s.allowSlides && std::abs (pitch - previousPitch) >= 2
                && rng.nextUnit() < slideChance)
            {
                e.articulation = RiffEvent::articulationSlide;
                e.slide = true;
                e.slideFromPitch = previousPitch;
            }

            if (s.allowBends && rng.nextUnit() < bendChance)
            {
                const auto sign = rng.nextUnit() < 0.5 ? 1 : -1;
                e.bendAmount = sign * (rng.nextUnit() < 0.7 ? 50 : 100);
            }

            e.startBeat = t;
            e.lengthBeats = s.stepBeats;
            e.pitch = pitch;
            e.velocity = std::clamp (velocity, 1, 127);
            e.midiChannel = s.midiChannel;
            e.active = true;
            e.accent = accent;
            e.ratchetRepeat = 0;
            e.sixteenth = roundToInt (4.0 * t);
            draft.tie = hit.tie;
            draft.legato = profile.legato;
            draft.sustain = profile.sustain;

            // Stored by value, so the draft must be complete here. Updating previousPitch
            // afterwards gives the next note its slide source, across bar lines too.
            events.push_back (draft);
            previousPitch = pitch;
        }

        //==============================================================================
        void addFallbackEvent()
        {
            DraftEvent draft;
            auto& e = draft.event;
            e.startBeat = 0.0;
            e.lengthBeats = std::min (s.stepBeats, s.lengthBeats);
            e.pitch = anchor;
            e.velocity = s.velocity;
            e.midiChannel = s.midiChannel;
            draft.sustain = profile.sustain;
            events.push_back (draft);
        }

        // Adds up to one quiet, inactive root per bar on a free sixteenth. Bars are drawn for
        // separately, and a bar without a free place still uses its chance draw.
        void addGhostRoots()
        {
            if (! (s.allowGhostNotes && s.energy >= 0.55f))
                return;

            // Integer halving would turn velocity 1 into 0, hence the lower limit.
            const auto ghostVelocity = std::max (1, s.velocity / 2);
            const auto ghostChance = clamp01 (0.28 * s.energy + 0.12);

            // The starts of all events so far, ghosts included, kept sorted so that a
            // long riff does not search every event for every candidate beat.
            KSScratchVector<double> starts;
            starts.reserve (events.size() + static_cast<std::size_t> (barCount));

            for (const auto& d : events)
                starts.push_back (d.event.startBeat);

            std::sort (starts.begin(), starts.end());

            const auto startsAt = [&starts] (double beat)
            {
                // Searching from slightly below the beat finds the earliest start that could
                // match, so checking that single entry is enough. This works only while the list
                // is sorted, which is why the new ghost is inserted at its ordered place below.
                const auto it = std::lower_bound (starts.begin(), starts.end(), beat - beatTolerance);
                return it != starts.end() && sameBeat (*it, beat);
            };

            for (int b = 0; b < barCount; ++b)
            {
                if (! (rng.nextUnit() < ghostChance))
                    continue;

                const auto limit = std::min (4.0 * b + 4.0, s.lengthBeats) - beatTolerance;
                KSScratchVector<double> candidates;

                // Starts at 1, so a ghost never falls on the bar line. The limit also covers a
                // shortened last bar: in a 10-beat riff, bar 2 offers only places before beat 10.
                for (int j = 1; 4.0 * b + 0.25 * j < limit; ++j)
                    if (! startsAt (4.0 * b + 0.25 * j))
                        candidates.push_back (4.0 * b + 0.25 * j);

                if (candidates.empty())
                    continue;

                const auto beat = candidates[static_cast<std::size_t> (rng.nextIndex (candidates.size()))];
                starts.insert (std::upper_bound (starts.begin(), starts.end(), beat), beat);

                DraftEvent ghost;
                auto& e = ghost.event;
                e.startBeat = beat;
                e.lengthBeats = shortestNote;
                e.pitch = anchor;
                e.velocity = ghostVelocity;
                e.midiChannel = s.midiChannel;
                e.articulation = RiffEvent::articulationGhost;
                e.active = false;
                e.sixteenth = roundToInt (4.0 * beat);
                ghost.sustain = 0.5;
                events.push_back (ghost);
            }
        }

        void addBinaryRatchets()
        {
            if (! (s.allowRatchets && s.energy >= 0.68f && profile.ratchetChance > 0.0))
                return;

            // Ghosts were appended after the notes. Without this sort, events[i + 1] below would
            // not be the next event in time.
            sortDrafts (events);
            const auto ratchetChance = clamp01 (profile.ratchetChance * (0.65 * s.energy + 0.35));

            for (int b = 0; b < barCount; ++b)
            {
                if (! (rng.nextUnit() < ratchetChance) || events.empty())
                    continue;

                KSScratchVector<std::size_t> candidates;

                for (std::size_t i = 0; i < events.size(); ++i)
                {
                    const auto& e = events[i].event;

                    if (! e.active || e.articulation == RiffEvent::articulationGhost
                        || static_cast<int> (std::floor (e.startBeat / 4.0)) != b)
                        continue;

                    const auto repeatStart = e.startBeat + 0.125;
                    // The repeat needs to start 0.125 later and still before the next event and
                    // the riff's end. A note followed by another exactly 0.125 later is therefore
                    // no candidate.
                    const auto nextStart = i + 1 < events.size() ? events[i + 1].event.startBeat : s.lengthBeats;

                    if (repeatStart < nextStart - beatTolerance && repeatStart < s.lengthBeats - beatTolerance)
                        candidates.push_back (i);
                }

                if (candidates.empty())
                    continue;

                auto& first = events[candidates[static_cast<std::size_t> (rng.nextIndex (candidates.size()))]];
                first.event.articulation = RiffEvent::articulationRatchet;
                first.event.ratchetRepeat = 0;
                first.tie = false;

                // Copied before push_back(), which may move the list and invalidate the reference.
                // The copy inherits pitch, accent, slide and bend from the first note.
                auto repeat = first;
                repeat.event.startBeat = round16 (first.event.startBeat + 0.125);
                // The repeat is 7 softer, 100 becoming 93; below 8 it is held at 1, since the
                // subtraction would give 0 or less.
                repeat.event.velocity = first.event.velocity < 8 ? 1 : first.event.velocity - 7;
                repeat.event.ratchetRepeat = 1;

                events.push_back (repeat);
                // Sorted again at once, because the next bar's search reads its neighbours by
                // index.
                sortDrafts (events);
            }
        }

        // Works in two passes: first events sharing a start are reduced to one, then lengths are
        // set from the remaining neighbours. Done the other way round, a note could be measured
        // against an event that is about to vanish.
        void finalizeLengthsAndMonophony()
        {
            sortDrafts (events);

            KSScratchVector<DraftEvent> merged;
            merged.reserve (events.size());

            for (auto& b : events)
            {
                if (merged.empty() || ! sameBeat (merged.back().event.startBeat, b.event.startBeat))
                {
                    merged.push_back (b);
                    continue;
                }

                const auto& a = merged.back().event;
                bool keepLater;

                // An active event already kept stays. An inactive one gives way to an active one
                // unless it is accented, and to another inactive one only if that one alone is
                // accented.
                if (a.active)
                    keepLater = false;
                else if (b.event.active)
                    keepLater = ! a.accent;
                else
                    keepLater = b.event.accent && ! a.accent;

                if (keepLater)
                    merged.back() = b;
            }

            events = std::move (merged);

            const auto gateOf = [this] (const DraftEvent& d)
            {
                // Sustain and gate set how much of the base length sounds. A gate of 0 leaves 0.18
                // of it; sustain 0.78 with a full gate gives 0.78 * 0.82 + 0.18 = 0.8196.
                return std::clamp (d.sustain * s.gate * 0.82 + 0.18, 0.1, 1.0);
            };

            for (std::size_t i = 0; i < events.size(); ++i)
            {
                auto& d = events[i];
                const auto start = d.event.startBeat;
                const auto hasNext = i + 1 < events.size();
                const auto nextStart = hasNext ? events[i + 1].event.startBeat : 0.0;
                // The time up to the next event, or to the riff's end for the last one. Ghosts
                // count as neighbours too, so they also limit the note before them.
                const auto gap = std::max (shortestNote, (hasNext ? std::min (nextStart, s.lengthBeats) : s.lengthBeats) - start);

                double base;

                // The ratchet test comes first, so its short length overrides a tie or legato. On
                // a 0.25 grid with a gap of 1 beat, a tied note starts from 0.5, or the full 1
                // when legato, and a plain one from 0.25, or 0.375 when legato.
                if (d.event.articulation == RiffEvent::articulationRatchet)
                    base = 0.125;
                else if (d.tie)
                    base = d.legato ? gap : std::min (2.0 * s.stepBeats, gap);
                else
                    base = d.legato ? std::min (1.5 * s.stepBeats, gap) : s.stepBeats;

                // With a base of 0.25 and a gate factor of 0.8196 the product 0.2049 is 3.28
                // sixteenths of a beat, which rounds to 3, or 0.1875.
                auto length = std::max (shortestNote, round16 (std::min (base, gap) * gateOf (d)));
                length = std::min (length, gap);
                length = std::max (shortestNote, round16 (std::min (length, s.lengthBeats - start)));

                if (start + length > s.lengthBeats)
                    length = std::max (shortestNote, round16 (s.lengthBeats - start));

                // Starts lie on the 1/16 raster and differ after the merge, so cutting at the next
                // start still leaves at least 1/16.
                if (s.monophonic && hasNext && nextStart - start < length)
                    length = std::max (shortestNote, round16 (nextStart - start));

                d.event.lengthBeats = length;
            }
        }

        // Drops the working fields and checks each event once more against the riff and the MIDI
        // ranges. The settings stored with the riff are the normalised ones, which may differ from
        // what the caller passed.
        PortableRiff makeResult() const
        {
            PortableRiff riff;
            riff.settings = s;
            riff.lengthBeats = s.lengthBeats;
            riff.seed = s.seed;
            riff.events.reserve (events.size());

            for (const auto& d : events)
            {
                auto e = d.event;

                if (e.startBeat < 0.0 || e.startBeat >= s.lengthBeats || e.lengthBeats <= 0.0)
                    continue;

                e.pitch = std::clamp (e.pitch, s.lowNote, s.highNote);
                e.velocity = std::clamp (e.velocity, 1, 127);
                e.midiChannel = std::clamp (e.midiChannel, 1, 16);
                e.startBeat = std::max (0.0, round16 (e.startBeat));
                e.lengthBeats = std::max (shortestNote, round16 (e.lengthBeats));

                if (e.startBeat + e.lengthBeats > s.lengthBeats)
                    e.lengthBeats = std::max (shortestNote, round16 (s.lengthBeats - e.startBeat));

                riff.events.push_back (e);
            }

            riff.sortByTime();
            return riff;
        }

        //==============================================================================
        const GenerationSettings& s;
        const ElectronicBasslineOptions& o;
        // Has to stand before style and rhythm, whose initialisers draw from it: members are
        // initialised in the order of declaration, so moving it below them would use it before it
        // is seeded.
        DeterministicRng rng;
        const ElectronicBasslineStyle style;
        const StyleProfile& profile;
        const RhythmTemplate& rhythm;
        const std::vector<std::int32_t>& intervals;

        // The template's bars as hits, the same for every bar: parsed once.
        const KSScratchVector<SlotHit> callHits;
        const KSScratchVector<SlotHit> responseHits;

        KSScratchVector<int> pool;
        bool fallbackPool = false;
        // The pitch that offset 0 stands for; fallback events and ghosts use it directly.
        int anchor = 0;
        int third = 0, seventh = 0, second = 0;

        int slotsPerBar = 1, barCount = 1, shiftTries = 1;
        double densityFactor = 0, shiftChance = 0, mutateChance = 0, pickupChance = 0;
        double strongRootChance = 0, reach = 0, octaveAnswerChance = 0;
        double keepOctaveChanceResponse = 0, keepOctaveChanceCall = 0, keepBelowChance = 0;
        double avoidChance = 0, simplifyChance = 0, accentChance = 0;
        int accentBoost = 0, offbeatCut = 0;
        double slideChance = 0, bendChance = 0;

        KSScratchVector<DraftEvent> events;
        int previousPitch = 0;
        // Offsets of the first call bar and the first response bar with notes. Empty means that no
        // such bar has been built yet.
        KSScratchVector<int> rememberedCallOffsets, rememberedResponseOffsets;
    };
}

//==============================================================================
GenerationSettings ElectronicBasslineGenerator::normaliseSettings (const GenerationSettings& settings)
{
    // Works on a copy; the scale and the seed pass through as they are, since scaleIntervals()
    // accepts any id.
    auto s = settings;
    s.rootNote = std::clamp (s.rootNote, 0, 127);
    s.lowNote = std::clamp (s.lowNote, 0, 127);
    s.highNote = std::clamp (s.highNote, 0, 127);

    // Done after both ends are clamped. A reversed range would leave the pitch pool empty and give
    // std::clamp bounds in the wrong order, which is undefined.
    if (s.lowNote > s.highNote)
        std::swap (s.lowNote, s.highNote);

    s.lengthBeats = normaliseLength (s.lengthBeats);
    s.stepBeats = normaliseGrid (s.stepBeats);
    s.energy = clampUnit (s.energy);
    s.density = clampUnit (s.density);
    s.mutation = clampUnit (s.mutation);
    s.syncopation = clampUnit (s.syncopation);
    s.accentAmount = clampUnit (s.accentAmount);
    s.gate = clampUnit (s.gate);
    s.velocity = std::clamp (s.velocity, 1, 127);
    s.velocityJitter = std::clamp (s.velocityJitter, 0, 126);
    s.midiChannel = std::clamp (s.midiChannel, 1, 16);
    return s;
}

// Only the four amounts are limited here. The template index is wrapped in chooseTemplate(), and
// guide events are checked each time they are read.
ElectronicBasslineOptions ElectronicBasslineGenerator::normaliseOptions (const ElectronicBasslineOptions& options)
{
    auto o = options;
    o.callResponseBlend = clampUnit (o.callResponseBlend);
    o.octaveMotion = clampUnit (o.octaveMotion);
    o.strongBeatRoot = clampUnit (o.strongBeatRoot);
    o.melodyAvoidance = clampUnit (o.melodyAvoidance);
    return o;
}

PortableRiff ElectronicBasslineGenerator::generate (const GenerationSettings& settings,
                                                    const ElectronicBasslineOptions& options) const
{
    // Both results are named locals because the builder holds references to them until build() has
    // returned.
    const auto s = normaliseSettings (settings);
    const auto o = normaliseOptions (options);
    return BasslineBuilder (s, o).build();
}

} // namespace RiffGeneratorCore

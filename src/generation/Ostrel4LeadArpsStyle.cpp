/*
 * Composes a one-voice call-and-response riff from constant rhythm and shape tables and writes it
 * into a sequencer lane. A style lane and a response mode are drawn first; they select the call's
 * rhythm and degrees, from which the response is derived or for which it is looked up.
 * appendLeadArpPhrase() turns slots and degrees into events timed in beats, finishLeadArpEvents()
 * sorts them and removes overlaps, and only writeLeadArpEvents() converts to engine steps and
 * touches the lane. One random engine runs through all the steps, so adding, removing or
 * reordering a single draw changes everything after it for the same seed.
 */
#include "KSScratchArena.h"
#include "generation/Ostrel4LeadArpsStyle.h"

#include "generation/Ostrel4LaneRendering.h"
#include "generation/Ostrel4LeadArpScaleIntervals.h"
#include "model/sequencer/KSSequencer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{
    using Slot = LeadArpRhythmSlot;

    //==============================================================================
    // Rhythm tables: (step, length, weight). The short tables serve riffs of up to 17
    // steps (phrases of 8), the long ones longer riffs (phrases of 16); index 0 of each
    // set is the fill table, 1-7 the call tables.

    constexpr Slot shortFill[] { { 1, 1, 0.70f }, { 2, 1, 0.72f }, { 3, 1, 0.80f }, { 4, 2, 0.88f }, { 6, 1, 0.74f }, { 7, 1, 0.82f } };
    constexpr Slot short1[] { { 0, 1, 0.74f }, { 1, 1, 0.70f }, { 2, 2, 0.86f }, { 5, 1, 0.82f }, { 6, 2, 0.90f } };
    constexpr Slot short2[] { { 0, 3, 0.84f }, { 3, 2, 0.72f }, { 6, 2, 0.88f } };
    constexpr Slot short3[] { { 0, 1, 0.96f }, { 2, 1, 0.90f }, { 4, 2, 0.94f }, { 6, 2, 0.88f } };
    constexpr Slot short4[] { { 0, 1, 0.94f }, { 2, 1, 0.86f }, { 4, 1, 0.92f }, { 6, 1, 0.84f } };
    constexpr Slot short5[] { { 0, 2, 0.80f }, { 4, 2, 0.88f }, { 6, 2, 0.72f } };
    constexpr Slot short6[] { { 0, 3, 0.88f }, { 3, 3, 0.92f }, { 6, 2, 0.82f } };
    constexpr Slot short7[] { { 0, 1, 0.74f }, { 1, 1, 0.70f }, { 3, 1, 0.84f }, { 4, 2, 0.88f }, { 7, 1, 0.78f } };

    // Both fill tables leave step 0 free, so a response that uses one enters a step late, and a
    // fill merged into a call does not compete with a slot on the call's first step.
    constexpr Slot longFill[] { { 1, 1, 0.68f }, { 2, 1, 0.72f }, { 3, 1, 0.76f }, { 4, 2, 0.88f }, { 6, 1, 0.78f }, { 7, 1, 0.72f },
                                { 9, 1, 0.70f }, { 10, 1, 0.76f }, { 11, 1, 0.82f }, { 12, 2, 0.78f }, { 14, 2, 0.88f } };
    constexpr Slot long1[] { { 0, 1, 0.72f }, { 1, 1, 0.70f }, { 2, 2, 0.86f }, { 5, 1, 0.82f }, { 6, 2, 0.74f },
                             { 8, 1, 0.68f }, { 9, 1, 0.76f }, { 10, 1, 0.86f }, { 12, 2, 0.94f }, { 14, 2, 0.78f } };
    constexpr Slot long2[] { { 0, 3, 0.82f }, { 3, 3, 0.76f }, { 6, 2, 0.88f }, { 9, 2, 0.76f }, { 11, 1, 0.70f },
                             { 12, 2, 0.86f }, { 14, 2, 0.78f } };
    constexpr Slot long3[] { { 0, 1, 0.96f }, { 2, 1, 0.90f }, { 4, 2, 0.94f }, { 8, 1, 0.88f }, { 10, 1, 0.82f }, { 12, 2, 0.92f } };
    constexpr Slot long4[] { { 0, 1, 0.96f }, { 2, 1, 0.88f }, { 4, 1, 0.90f }, { 6, 1, 0.98f }, { 8, 1, 0.78f },
                             { 10, 1, 0.86f }, { 12, 2, 0.92f }, { 15, 1, 0.82f } };
    constexpr Slot long5[] { { 0, 2, 0.80f }, { 4, 1, 0.66f }, { 5, 1, 0.76f }, { 8, 2, 0.88f }, { 12, 2, 0.74f } };
    constexpr Slot long6[] { { 0, 3, 0.90f }, { 3, 3, 0.94f }, { 6, 2, 0.84f }, { 8, 3, 0.86f }, { 11, 1, 0.78f },
                             { 12, 2, 0.80f }, { 14, 2, 0.88f } };
    constexpr Slot long7[] { { 0, 1, 0.74f }, { 1, 1, 0.70f }, { 3, 1, 0.84f }, { 4, 2, 0.88f }, { 7, 1, 0.72f }, { 8, 1, 0.70f },
                             { 10, 1, 0.68f }, { 11, 1, 0.78f }, { 13, 1, 0.92f }, { 14, 1, 0.76f }, { 15, 1, 0.78f } };

    constexpr std::array<std::span<const Slot>, 8> shortTables { shortFill, short1, short2, short3, short4, short5, short6, short7 };
    constexpr std::array<std::span<const Slot>, 8> longTables { longFill, long1, long2, long3, long4, long5, long6, long7 };

    constexpr int fillTable = 0;

    /** The slots of table number (0 fill, 1-7), short or long. */
    LeadArpRhythm rhythmTable (int number, bool useShortTables)
    {
        // number indexes the array directly, so it must be 0 to 7. The result is a copy the caller
        // may shift or clamp without touching the constant table.
        const auto table = (useShortTables ? shortTables : longTables)[static_cast<std::size_t> (number)];
        return { table.begin(), table.end() };
    }

    /** A candidate call rhythm of a style lane: table number 1-7, moved shift steps later. */
    struct Candidate
    {
        int table = 1;
        int shift = 0;
    };

    // The nine style lanes' candidate call rhythms (the same numbers serve the short and the
    // long tables) and melodic shapes in scale degrees.
    constexpr Candidate lane0Candidates[] { { 1, 0 }, { 2, 0 }, { 3, 0 } };
    constexpr Candidate lane1Candidates[] { { 2, 0 }, { 6, 0 }, { 5, 0 } };
    // The same table twice, once a step later: in a short phrase the slots at 0, 4 and 6 move to
    // 1, 5 and 7, and the last is cut from two steps to one by the phrase end.
    constexpr Candidate lane2Candidates[] { { 5, 0 }, { 5, 1 }, { 2, 0 } };
    constexpr Candidate lane3Candidates[] { { 6, 0 }, { 2, 0 } };
    constexpr Candidate lane4Candidates[] { { 4, 0 }, { 3, 0 } };
    // With a shift of 2 the short table's slots 0, 4 and 6 land on 2, 6 and 8; the one on 8 lies
    // outside an eight-step phrase and is dropped, leaving two.
    constexpr Candidate lane5Candidates[] { { 5, 0 }, { 5, 2 } };
    constexpr Candidate lane6Candidates[] { { 7, 0 }, { 5, 0 } };
    constexpr Candidate lane7Candidates[] { { 1, 0 }, { 2, 0 }, { 5, 0 } };
    constexpr Candidate lane8Candidates[] { { 3, 0 }, { 4, 0 }, { 6, 0 } };

    // The values are scale degrees, not semitones. A degree at or past the number of intervals
    // wraps into the next octave when the pitch is made, so 7 is the octave of degree 0 in a
    // seven-note scale but a higher note in a five-note one.
    constexpr int lane0Shape[] { 0, 2, 4, 7, 6, 4, 3, 4, 6, 7 };
    constexpr int lane1Shape[] { 0, 2, 4, 5, 4, 2, 1, 2, 4 };
    constexpr int lane2Shape[] { 0, 2, 4, 5, 4, 2, 1 };
    constexpr int lane3Shape[] { 0, 4, 2, 5, 4, 1, 2, 0 };
    constexpr int lane4Shape[] { 0, 7, 4, 5, 2, 4, 0, 7 };
    constexpr int lane5Shape[] { 0, 2, 4, 2, 1, 0 };
    constexpr int lane6Shape[] { 0, 2, 4, 6, 4, 5, 4, 2 };
    constexpr int lane7Shape[] { 0, 2, 4, 6, 7, 5, 4, 2 };
    constexpr int lane8Shape[] { 0, 0, 4, 6, 4, 7, 4, 0 };

    struct StyleLane
    {
        std::span<const Candidate> candidates;
        std::span<const int> shape;
    };

    // The position in this array is the style lane number. It has to agree with the order of the
    // weights in chooseLeadArpStyleLane() and with the cases of chooseLeadArpResponseMode().
    constexpr std::array<StyleLane, 9> styleLanes {{
        { lane0Candidates, lane0Shape }, { lane1Candidates, lane1Shape }, { lane2Candidates, lane2Shape },
        { lane3Candidates, lane3Shape }, { lane4Candidates, lane4Shape }, { lane5Candidates, lane5Shape },
        { lane6Candidates, lane6Shape }, { lane7Candidates, lane7Shape }, { lane8Candidates, lane8Shape },
    }};

    // Response shapes of the modes that do not derive theirs from the call.
    constexpr int mode1Shape[] { 2, 4, 6, 7, 6, 4, 3, 2, 4, 5, 4, 2, 0 };
    constexpr int mode3Shape[] { 7, 6, 4, 3, 2, 1, 0 };
    constexpr int mode6Shape[] { 0, 4, 7, 6, 4, 2, 0 };
    constexpr int mode8Shape[] { 0, 7, 4, 7, 6, 4, 0 };
    constexpr int mode9Shape[] { 4, 7, 6, 4, 2, 4, 7, 0 };

    // Lane 8's response modes, by the weighted index over their weights.
    constexpr float lane8ModeWeights[] { 0.25f, 0.25f, 0.13f, 0.12f, 0.25f };
    // Parallel to lane8ModeWeights: entry i is the mode for weight i, so the two arrays must keep
    // the same length and order.
    constexpr int lane8Modes[] { 4, 9, 1, 6, 8 };

    // The tail phrase that fills the steps the blocks leave over.
    constexpr Slot tailSlots[] { { 0, 2, 0.86f }, { 4, 2, 0.78f } };
    constexpr int tailShape[] { 4, 0 };

    /** Starts closer than this are one start. */
    constexpr double sameStart = 1.0e-9;

    /** Riffs longer than this many steps are generated as this many; only absurd timing
        settings get there, and it keeps the step arithmetic inside int.
    */
    constexpr double maxSteps = 1 << 20;

    // Bounds a computed chance before a draw is compared with it. A chance of 0 is never met,
    // because the comparison is a strict less-than, but the draw is still taken.
    float clamp01 (float x) noexcept
    {
        return std::clamp (x, 0.0f, 1.0f);
    }

    // Works on its own copy. Slots can end up past the phrase end, so the callers pass the result
    // through leadArpClampSlots().
    LeadArpRhythm shifted (LeadArpRhythm slots, int amount)
    {
        for (auto& slot : slots)
            slot.step += amount;

        return slots;
    }

    /** The pitch of the ascending, non-empty list nearest target; ties go to the lower. */
    int nearestPitch (const KSScratchVector<int>& pitches, int target) noexcept
    {
        auto best = pitches.front();
        // The distance is taken in long long so that the subtraction cannot overflow int. The
        // strict comparison below keeps the first pitch found: with 60 and 62 in the list, a
        // target of 61 gives 60.
        auto bestDistance = std::abs (static_cast<long long> (best) - target);

        for (const auto p : pitches)
        {
            const auto distance = std::abs (static_cast<long long> (p) - target);

            if (distance < bestDistance)
            {
                best = p;
                bestDistance = distance;
            }
        }

        return best;
    }

    /** The call rhythm of a block: a drawn candidate of the lane, thinned or filled by
        density, sometimes moved one step later.
    */
    LeadArpRhythm makeCallRhythm (int styleLane, const LeadArpNormalizedSettings& n,
                                  const Ostrel4PortableGenerationSettings& settings, std::mt19937& engine)
    {
        // The limit is 17 rather than 16 because the phrase is half the steps rounded down: 17
        // steps still make phrases of 8, which the short tables fill.
        const bool useShortTables = n.steps <= 17;
        const auto& candidates = styleLanes[static_cast<std::size_t> (styleLane)].candidates;

        KSScratchVector<LeadArpRhythm> clamped;

        for (const auto& candidate : candidates)
        {
            auto rhythm = leadArpClampSlots (rhythmTable (candidate.table, useShortTables), n.phraseSteps);

            if (candidate.shift != 0)
                rhythm = leadArpClampSlots (shifted (std::move (rhythm), candidate.shift), n.phraseSteps);

            clamped.push_back (std::move (rhythm));
        }

        // With three candidates the draw masks to 0-3 and repeats on 3, so this can use more than
        // one engine output; with two it uses exactly one.
        const auto choice = leadArpIntegerDraw (engine, 0, static_cast<int> (clamped.size()) - 1);
        auto call = clamped[static_cast<std::size_t> (choice)];

        // Keeps the slots at even positions in the list, not on even steps: the short table 1,
        // with slots on steps 0, 1, 2, 5 and 6, becomes 0, 2 and 6. Calls of fewer than five slots
        // stay whole.
        if (settings.density < 0.35f && call.size() >= 5)
        {
            LeadArpRhythm thinned;

            for (std::size_t i = 0; i < call.size(); i += 2)
                thinned.push_back (call[i]);

            call = std::move (thinned);
        }
        else if (settings.density > 0.8f && n.steps >= 16)
        {
            // The fill is simply appended, which leaves the list unsorted and possibly with two
            // slots on a step. The clamp that follows sorts it and keeps the heavier of each pair.
            // With short table 1, step 2 keeps the call's 0.86 over the fill's 0.72, but its
            // length drops from 2 to 1 because the fill adds step 3.
            const auto fill = leadArpClampSlots (rhythmTable (fillTable, useShortTables), n.phraseSteps);
            call.insert (call.end(), fill.begin(), fill.end());
        }

        // The draw is taken only when the response amount is above 0.65. Moving the call drops a
        // slot on the last phrase step, and in a one-step phrase leaves the call empty, which the
        // response code has to cope with.
        if (settings.responseAmount > 0.65f && leadArpUnitDraw (engine) < clamp01 (settings.complexity))
            call = leadArpClampSlots (shifted (std::move (call), 1), n.phraseSteps);

        return leadArpClampSlots (std::move (call), n.phraseSteps);
    }

    /** The response rhythm of a mode: a table, or the call itself, as is or one step later. */
    LeadArpRhythm makeResponseRhythm (int mode, const LeadArpRhythm& call, const LeadArpNormalizedSettings& n,
                                      const Ostrel4PortableGenerationSettings& settings)
    {
        const bool useShortTables = n.steps <= 17;
        const auto table = [&] (int number) { return leadArpClampSlots (rhythmTable (number, useShortTables), n.phraseSteps); };

        // Takes no random draws. Modes 0, 3, 4 and 7 reach the default and reuse the call's
        // rhythm; table 2 stands in when the call is empty, so the response still has slots.
        switch (mode)
        {
            case 1:  return table (fillTable);
            case 2:  return leadArpClampSlots (shifted (call, 1), n.phraseSteps);
            case 5:  return settings.density > 0.5f ? table (fillTable) : table (2);
            case 6:  return table (6);
            case 8:  return table (4);
            case 9:  return table (3);
            default: return call.empty() ? table (2) : call;
        }
    }

    /** The response shape of a mode for n response slots, from the call shape. */
    KSScratchVector<int> makeResponseShape (int mode, const KSScratchVector<int>& callShape, int n)
    {
        const auto m = static_cast<int> (callShape.size());
        // Reads the call shape cyclically, because the response may have more slots than the call;
        // an empty call shape reads as degree 0.
        const auto base = [&] (int j) { return m == 0 ? 0 : callShape[static_cast<std::size_t> (j % m)]; };

        KSScratchVector<int> shape;

        switch (mode)
        {
            case 1:  shape = leadArpRepeatedShape (mode1Shape, n); break;
            case 3:  shape = leadArpRepeatedShape (mode3Shape, n); break;
            case 6:  shape = leadArpRepeatedShape (mode6Shape, n); break;
            case 8:  shape = leadArpRepeatedShape (mode8Shape, n); break;
            case 9:  shape = leadArpRepeatedShape (mode9Shape, n); break;

            default:
                for (int i = 0; i < n; ++i)
                {
                    switch (mode)
                    {
                        case 0: shape.push_back (base (i) + (i % 3 == 0 ? 1 : 0)); break;
                        // The first half of the response, middle slot included, sits a degree
                        // above the call and the rest a degree below. This can give -1, which
                        // appendLeadArpPhrase() wraps into the octave below.
                        case 2: shape.push_back (i <= n / 2 ? base (i) + 1 : base (i) - 1); break;
                        case 4: shape.push_back (base (i) + 7); break;
                        case 5:
                        {
                            // The call shape backwards; the index wraps into 0 .. m - 1.
                            const auto j = m == 0 ? 0 : (((m - 1 - i) % m) + m) % m;
                            // Mirrors the degree around 4 and stops at 0. A call shape of 0, 2, 4,
                            // 7 read backwards gives 0, 0, 2, 4 for four slots, and the last then
                            // becomes 0 below.
                            shape.push_back (m == 0 ? 4 : std::max (0, 4 - callShape[static_cast<std::size_t> (j)]));
                            break;
                        }
                        case 7: shape.push_back (m == 0 ? 4 : std::max (0, 4 - base (i))); break;
                        default: shape.push_back (base (i)); break;
                    }
                }
                break;
        }

        // Whatever the mode, the response's last slot is set to degree 0, so the phrase resolves
        // there. This overwrites the value the mode computed for that slot.
        if (! shape.empty())
            shape.back() = 0;

        return shape;
    }
}

//==============================================================================
bool LeadArpRenderEvent::operator== (const LeadArpRenderEvent& other) const noexcept
{
    // Start and length are compared exactly, without the tolerance used for merging. The
    // articulations are compared as text, so equal names at different addresses match; both
    // pointers must refer to a terminated string.
    return start == other.start && length == other.length && pitch == other.pitch && velocity == other.velocity
           && step == other.step && hitIndex == other.hitIndex && accent == other.accent
           && std::strcmp (articulation, other.articulation) == 0;
}

// Uses one engine output. The conversion to float rounds the very largest outputs up to 2^32, so
// the result can be exactly 1 as well as 0.
float leadArpUnitDraw (std::mt19937& engine)
{
    constexpr float twoToMinus32 = 1.0f / 4294967296.0f;
    return static_cast<float> (static_cast<std::uint32_t> (engine())) * twoToMinus32;
}

// Uniform over low to high, both included. It uses the low bits of each output and redraws values
// out of range instead of folding them back, which would favour the low ones. Returns low without
// consuming an output when high is not above low.
int leadArpIntegerDraw (std::mt19937& engine, int low, int high)
{
    if (high <= low)
        return low;

    const auto range = static_cast<std::uint64_t> (static_cast<std::int64_t> (high) - low) + 1;

    std::uint64_t mask = 1;

    // Grows to the smallest all-ones mask that covers the range. For 25 values the mask is 31, so
    // results 25 to 31 are redrawn; for 2 values it stays 1 and nothing is rejected.
    while (mask + 1 < range)
        mask = (mask << 1) | 1;

    for (;;)
    {
        const auto value = static_cast<std::uint32_t> (engine()) & mask;

        if (value < range)
            return static_cast<int> (low + static_cast<std::int64_t> (value));
    }
}

// Negative weights count as 0. When no weight is positive the choice is uniform instead; an empty
// list gives 0 without a draw, which is not a valid index into it.
std::size_t leadArpWeightedIndex (std::span<const float> weights, std::mt19937& engine)
{
    if (weights.empty())
        return 0;

    float total = 0.0f;

    for (const auto w : weights)
        total += std::max (w, 0.0f);

    if (! (total > 0.0f))
        return static_cast<std::size_t> (leadArpIntegerDraw (engine, 0, static_cast<int> (weights.size()) - 1));

    const auto x = total * leadArpUnitDraw (engine);
    float running = 0.0f;

    for (std::size_t i = 0; i < weights.size(); ++i)
    {
        running += std::max (weights[i], 0.0f);

        // Picks the first entry whose running sum reaches the drawn point. For lane 8's mode
        // weights a draw of 0.6 passes 0.25 and 0.50 and stops at 0.63, index 2, which is mode 1.
        if (running >= x)
            return i;
    }

    return weights.size() - 1;
}

// Brings slots into the form the phrase code expects: sorted by step, one slot per step, within 0
// to limit - 1, each at least one step long and ending no later than the next begins. Negative
// steps move to 0, and slots at or past limit are dropped rather than moved. It can return an
// empty list.
LeadArpRhythm leadArpClampSlots (LeadArpRhythm slots, int limit)
{
    LeadArpRhythm inside;
    inside.reserve (slots.size());

    for (auto slot : slots)
    {
        slot.step = std::max (0, slot.step);

        if (slot.step >= limit)
            continue;

        slot.length = std::max (1, std::min (slot.length, limit - slot.step));
        inside.push_back (slot);
    }

    ksStableSort (inside.begin(), inside.end(), [] (const Slot& a, const Slot& b)
    {
        if (a.step != b.step)
            return a.step < b.step;

        // Puts the heavier of two slots on the same step first, so the pass that removes
        // duplicates keeps it.
        return a.weight > b.weight;
    });

    LeadArpRhythm result;
    result.reserve (inside.size());

    for (const auto& slot : inside)
    {
        if (! result.empty() && result.back().step == slot.step)
        {
            if (slot.weight > result.back().weight)
                result.back() = slot;

            continue;
        }

        result.push_back (slot);
    }

    // Runs after the duplicates are gone, so the next step is strictly later and the cut length is
    // at least 1. A slot on step 2 of length 2 followed by one on step 3 becomes length 1.
    for (std::size_t i = 0; i + 1 < result.size(); ++i)
    {
        auto& slot = result[i];
        const auto next = result[i + 1].step;

        if (slot.step + slot.length > next)
            slot.length = std::max (1, next - slot.step);
    }

    return result;
}

// Cycles through the shape until n values are made: 0, 2, 4, 2, 1, 0 for eight slots gives 0, 2,
// 4, 2, 1, 0, 0, 2. An empty shape or an n of 0 or less gives an empty list, which
// appendLeadArpPhrase() plays as degree 0.
KSScratchVector<int> leadArpRepeatedShape (std::span<const int> shape, int n)
{
    KSScratchVector<int> values;

    if (shape.empty() || n <= 0)
        return values;

    values.reserve (static_cast<std::size_t> (n));

    for (int i = 0; i < n; ++i)
        values.push_back (shape[static_cast<std::size_t> (i) % shape.size()]);

    return values;
}

LeadArpNormalizedSettings leadArpNormalizedSettings (const Ostrel4PortableGenerationSettings& settings)
{
    LeadArpNormalizedSettings n;
    // The test is written as "greater than 0" so that NaN also falls back to the default, like
    // zero and negative values.
    n.lengthBeats = settings.lengthBeats > 0.0 ? settings.lengthBeats : 8.0;
    n.stepBeats = settings.stepBeats > 0.0 ? settings.stepBeats : 0.25;

    if (std::abs (n.lengthBeats - 8.0) < 1.0e-9 && std::abs (n.stepBeats - 0.25) < 1.0e-9)
    {
        n.steps = 32;
    }
    else
    {
        const auto quotient = std::round (n.lengthBeats / n.stepBeats);
        n.steps = std::max (1, static_cast<int> (std::min (quotient, maxSteps)));
    }

    // Half the riff, rounded down: 12 steps give phrases of 6, 17 give phrases of 8 with one step
    // left for the tail. The minimum of 1 keeps a one-step riff from having phrases of length 0
    // and a later division by zero.
    n.phraseSteps = std::max (1, n.steps / 2);
    return n;
}

LeadArpPitchContext leadArpPitchContext (const Ostrel4PortableGenerationSettings& settings,
                                         const KSScratchVector<int>& scalePitches)
{
    LeadArpPitchContext context;
    context.scalePitches = scalePitches;
    context.intervals = leadArpScaleIntervalsFromScaleId (settings.scaleId);

    // Limits the root to the range before looking for its nearest scale pitch. The anchor serves
    // as the pitch of every note when there are no scale pitches or intervals to choose from.
    const auto root = settings.rootNote < settings.lowNote ? settings.lowNote : std::min (settings.rootNote, settings.highNote);
    context.anchor = scalePitches.empty() ? root : nearestPitch (scalePitches, root);
    return context;
}

// The weights need not add up to 1, since the draw is scaled by their total. With density,
// response amount, complexity and expression all 0.5 they total 1.315; a draw of 0.5 gives 0.6575,
// which lies between the running sums 0.605 and 0.735, so lane 4 is chosen.
int chooseLeadArpStyleLane (const Ostrel4PortableGenerationSettings& s, std::mt19937& engine)
{
    const float weights[] {
        s.density * 0.08f + 0.10f,
        s.responseAmount * 0.05f + 0.12f,
        (1.0f - s.density) * 0.10f + 0.13f,
        s.responseAmount * 0.08f + 0.10f,
        s.complexity * 0.12f + 0.07f,
        (1.0f - s.complexity) * 0.14f + 0.12f,
        s.expression * 0.06f + 0.08f,
        s.complexity * 0.06f + 0.10f,
        s.complexity * 0.14f + 0.08f,
    };

    return static_cast<int> (leadArpWeightedIndex (weights, engine));
}

// Each style lane other than 8 chooses between two modes with a single draw. The returned number
// is interpreted separately by makeResponseRhythm(), makeResponseShape() and the octave rule in
// appendLeadArpPhrase(), so a new mode has to be considered in all three.
int chooseLeadArpResponseMode (int styleLane, const Ostrel4PortableGenerationSettings& s, std::mt19937& engine)
{
    if (styleLane == 8)
        return lane8Modes[leadArpWeightedIndex (lane8ModeWeights, engine)];

    const auto u = leadArpUnitDraw (engine);

    switch (styleLane)
    {
        case 0:  return u >= 0.5f ? 4 : 0;
        case 1:  return u < 0.5f ? 2 : 0;
        case 2:  return u >= 0.55f ? 2 : 1;
        case 3:  return u < 0.55f ? 6 : 3;
        case 4:  return u < clamp01 (s.complexity * 0.2f + 0.55f) ? 8 : 4;
        case 5:  return u < 0.5f ? 7 : 2;
        case 6:  return u >= 0.55f ? 3 : 1;
        case 7:
        default: return u >= 0.55f ? 5 : 3;
    }
}

// Appends the events of one phrase, whose slots count from offset. The draws come in a fixed
// order: octave and ratchet per slot, then jitter, slide and bend per hit. Each is taken only when
// its settings allow it, so changing a threshold also shifts the later draws.
void appendLeadArpPhrase (KSScratchVector<LeadArpRenderEvent>& events,
                          const LeadArpRhythm& slots,
                          const KSScratchVector<int>& shape,
                          int offset,
                          int styleLane,
                          int responseMode,
                          const LeadArpNormalizedSettings& normalized,
                          const LeadArpPitchContext& pitchContext,
                          const Ostrel4PortableGenerationSettings& s,
                          bool isResponse,
                          std::mt19937& engine)
{
    const auto& intervals = pitchContext.intervals;
    const auto numIntervals = static_cast<int> (intervals.size());

    for (std::size_t i = 0; i < slots.size(); ++i)
    {
        const auto& slot = slots[i];
        const auto absStep = slot.step + offset;

        // Skipped slots consume no draws. In a one-step riff the response starts at step 1, so all
        // of it is skipped here.
        if (absStep >= normalized.steps)
            continue;

        const auto len = std::min (normalized.steps - absStep, slot.length);

        auto degree = shape.empty() ? 0 : shape[i % shape.size()];
        auto octave = isResponse && (responseMode == 4 || responseMode == 9 || styleLane == 8) ? 1 : 0;

        if (s.complexity > 0.75f && leadArpUnitDraw (engine) < clamp01 (s.expression * 0.3f))
            ++octave;

        // The degree is wrapped into the scale's intervals, an octave per wrap.
        int pitch = pitchContext.anchor;

        if (! pitchContext.scalePitches.empty() && numIntervals > 0)
        {
            // With natural minor, degree 9 becomes degree 2 an octave up, 15 semitones above the
            // root; degree -1 becomes degree 6 an octave down, 2 semitones below it.
            while (degree < 0)            { degree += numIntervals; --octave; }
            while (degree >= numIntervals) { degree -= numIntervals; ++octave; }

            // Counts from the root as set, not from the anchor, so the target may lie outside the
            // range; choosing the nearest entry of the scale pitches brings it back.
            const auto target = s.rootNote + intervals[static_cast<std::size_t> (degree)] + 12 * octave;
            pitch = nearestPitch (pitchContext.scalePitches, target);
        }

        bool ratchet = false;

        if (s.allowRatchets && s.complexity > 0.68f && len >= 2)
        {
            ratchet = leadArpUnitDraw (engine) < clamp01 (s.complexity * 0.25f * s.expression + 0.1f);

            // A response that may slide keeps its last four phrase steps free of ratchets.
            if (isResponse && s.allowSlides && absStep >= 2 * normalized.phraseSteps - 4)
                ratchet = false;
        }

        const auto hits = ratchet ? 2 : 1;
        const auto start = absStep * normalized.stepBeats;
        // A ratchet splits the slot into two equal hits: two steps of 0.25 beats give two hits of
        // 0.25. The gate then scales each hit, not the whole slot, with a floor of 0.001 beats so
        // that a gate of 0 still leaves a note.
        const auto duration = std::max (1, len) * normalized.stepBeats / hits;
        const auto gateLength = std::max (0.001, static_cast<double> (s.gate) * duration);
        const char* articulation = ratchet ? "Ratchet" : "Lead";
        const auto accentVelocity = static_cast<int> (std::lround (slot.weight * s.accentAmount * 16.0f));

        for (int hit = 0; hit < hits; ++hit)
        {
            // Drawing from 0 to twice the jitter and subtracting it gives a symmetric offset: a
            // jitter of 5 gives -5 to 5. Each hit of a ratchet draws its own.
            const auto jitter = s.velocityJitter > 0
                                    ? leadArpIntegerDraw (engine, 0, 2 * s.velocityJitter) - s.velocityJitter
                                    : 0;

            const auto velocity = std::clamp (accentVelocity + jitter + s.velocity, 1, 127);

            // A slide changes only the articulation name of the event; pitch, length and velocity
            // stay as computed.
            if (s.allowSlides && ! ratchet && isResponse && s.complexity > 0.7f
                && leadArpUnitDraw (engine) < clamp01 (s.expression * 0.12f + 0.05f))
                articulation = "Slide";

            // A bend decision whose value the lane has no use for; it is drawn so that the
            // draws after it stay where they are.
            if (s.allowBends && s.complexity > 0.82f && leadArpUnitDraw (engine) < clamp01 (s.expression * 0.04f))
                engine.discard (1);

            const auto hitStart = start + hit * duration;
            // Cuts the note at the riff end, which need not fall on a step: 1.15 beats in steps of
            // 0.25 round to 5 steps, and the last, starting at 1.0, gets at most 0.15 beats.
            const auto length = std::min (normalized.lengthBeats - hitStart, gateLength);

            if (length > 0.0 && hitStart >= 0.0 && hitStart < normalized.lengthBeats)
                events.push_back ({ hitStart, length, pitch, velocity, absStep, hit, slot.weight >= 0.86f, articulation });
        }
    }
}

// Makes the riff a single voice: events in time order, one per start, none running into the next.
// It must see the complete list, because a gate above 1 can carry the call's last note into the
// response.
void finishLeadArpEvents (KSScratchVector<LeadArpRenderEvent>& events)
{
    ksStableSort (events.begin(), events.end(), [] (const LeadArpRenderEvent& a, const LeadArpRenderEvent& b)
    {
        if (std::abs (a.start - b.start) >= sameStart)
            return a.start < b.start;

        return a.hitIndex < b.hitIndex;
    });

    KSScratchVector<LeadArpRenderEvent> kept;
    kept.reserve (events.size());

    for (const auto& event : events)
    {
        if (! kept.empty())
        {
            auto& previous = kept.back();

            if (std::abs (event.start - previous.start) < sameStart)
            {
                // The louder event replaces the kept one completely, pitch and length included; at
                // equal velocity the one sorted first stays.
                if (event.velocity > previous.velocity)
                    previous = event;

                continue;
            }

            // With a gate of 1.5 a one-step note lasts 0.375 beats; if the next starts 0.25 beats
            // later, it is shortened to 0.25.
            if (event.start < previous.start + previous.length)
                previous.length = std::max (event.start - previous.start, 0.001);
        }

        kept.push_back (event);
    }

    events = std::move (kept);
}

LeadArpsRiff buildLeadArpsRiff (const Ostrel4PortableGenerationSettings& settings,
                                std::mt19937& engine,
                                const KSScratchVector<int>& scalePitches)
{
    const auto n = leadArpNormalizedSettings (settings);
    const auto pitchContext = leadArpPitchContext (settings, scalePitches);

    LeadArpsRiff riff;
    riff.styleLane = chooseLeadArpStyleLane (settings, engine);
    riff.responseMode = chooseLeadArpResponseMode (riff.styleLane, settings, engine);

    const auto lane = riff.styleLane;
    const auto mode = riff.responseMode;
    const auto blockSteps = 2 * n.phraseSteps;
    const auto blocks = n.steps / blockSteps;
    int covered = 0;

    for (int block = 0;; ++block)
    {
        const auto offset = block * blockSteps;

        const auto call = makeCallRhythm (lane, n, settings, engine);
        const auto response = makeResponseRhythm (mode, call, n, settings);

        const auto laneShape = styleLanes[static_cast<std::size_t> (lane)].shape;
        KSScratchVector<int> shape (laneShape.begin(), laneShape.end());

        // A quarter of the time the melody starts up to two degrees further into its shape; an
        // offset of 0 leaves it as it is. With 2, lane 3's 0, 4, 2, 5, 4, 1, 2, 0 becomes 2, 5, 4,
        // 1, 2, 0, 0, 4. Done before the call shape is made, so the responses derived from the
        // call follow it.
        if (shape.size() > 4 && leadArpUnitDraw (engine) < 0.25f)
        {
            const auto k = leadArpIntegerDraw (engine, 0, 2);
            std::rotate (shape.begin(), shape.begin() + k, shape.end());
        }

        auto callShape = leadArpRepeatedShape (shape, static_cast<int> (call.size()));
        auto responseShape = makeResponseShape (mode, callShape, static_cast<int> (response.size()));

        if (block > 0 && leadArpUnitDraw (engine) < clamp01 (settings.expression))
        {
            for (auto& v : callShape)     ++v;
            for (auto& v : responseShape) ++v;
        }

        appendLeadArpPhrase (riff.events, call, callShape, offset, lane, mode, n, pitchContext, settings, false, engine);
        appendLeadArpPhrase (riff.events, response, responseShape, offset + n.phraseSteps, lane, mode, n, pitchContext,
                             settings, true, engine);

        covered = offset + blockSteps;

        if (! (block + 1 < blocks && covered < n.steps))
            break;
    }

    // Covers the step that an odd step count leaves over. For 17 steps the phrases cover 16, and
    // the tail becomes a single one-step note of degree 4 on step 16, played as a response and so
    // subject to the same octave rule.
    if (covered < n.steps)
    {
        const auto tail = leadArpClampSlots ({ std::begin (tailSlots), std::end (tailSlots) }, n.steps - covered);
        const auto shape = leadArpRepeatedShape (tailShape, static_cast<int> (tail.size()));
        appendLeadArpPhrase (riff.events, tail, shape, covered, lane, mode, n, pitchContext, settings, true, engine);
    }

    finishLeadArpEvents (riff.events);
    return riff;
}

// Adds to whatever the lane already holds, and those notes count towards its limit, so the lane
// should be prepared first. Events must already be in order, because they are appended as they
// come.
void writeLeadArpEvents (KSSequencer& lane, std::span<const LeadArpRenderEvent> events)
{
    using Ostrel4LaneRendering::riffEnd;
    using Ostrel4LaneRendering::roundHalfEven;

    Ostrel4RiffWriter writer (lane);   // the lane lock, and the riff written once at the end

    for (const auto& event : events)
    {
        if (! (event.length > 0.0))
            continue;

        // One beat is 400 engine steps, so a step of 0.25 beats is 100 and the riff end at 3200 is
        // 8 beats. Events of a longer riff that start there or later are left out.
        const auto start = roundHalfEven (event.start * 400.0);

        if (start < 0 || start >= riffEnd)
            continue;

        // The shortest event, 0.001 beats, rounds to 0 engine steps and is raised to 1. The upper
        // limit stops the note at the riff end.
        const auto length = std::min<std::int64_t> (std::max<std::int64_t> (1, roundHalfEven (event.length * 400.0)), riffEnd - start);
        const auto velocity = std::clamp (event.velocity, 1, 127);

        Ostrel4DebugRenderedNote details;
        // The details carry the same limited velocity as the note, since
        // syncOstrel4RenderedVelocitiesToGlobalLane() takes its values from here.
        details.velocity = velocity;
        details.tag = event.accent ? 1 : 0;
        details.generated = 1;
        details.detailA = event.hitIndex;
        details.detailB = event.step;
        details.articulation = event.articulation;

        writer.append (static_cast<int> (start), static_cast<int> (length),
                                    std::clamp (event.pitch, 0, 127), velocity, details);
    }
}

void generateLeadArpsNotes (KSSequencer& lane,
                            const Ostrel4PortableGenerationSettings& settings,
                            std::mt19937& engine,
                            const KSScratchVector<int>& scalePitches)
{
    // The riff is composed before the writer takes the lane lock, so the lock is held only while
    // notes are appended and written. The riff must stay alive through the next call, which reads
    // its events through a span.
    const auto riff = buildLeadArpsRiff (settings, engine, scalePitches);
    writeLeadArpEvents (lane, riff.events);
}

/*
 * Turns a small rhythm template into hook notes for a lane. Constant slot tables are picked by
 * complexity; a phrase pass walks their slots, draws chances, motion and velocity from the
 * caller's engine, maps degrees to pitches and appends events. The events are then sorted and
 * trimmed, and a riff writer puts them into the lane under its lock. The passes share one engine,
 * so the order and number of draws are part of the result: adding, removing or swapping a draw
 * changes what follows for the same seed.
 */
#include "KSScratchArena.h"
#include "generation/Ostrel4HookStyle.h"

#include "generation/Ostrel4LaneRendering.h"
#include "model/sequencer/KSSequencer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace
{
    using Ostrel4LaneRendering::roundHalfEven;

    // The rhythm templates: step / lengthSteps / velocityOffset / required / lead / role.
    // Constant data, so there is nothing to build and nothing to guard on first use.
    constexpr std::array<HookRhythmSlot, 6> hookCallTemplateLow {{
        { 0, 2, 16, true, true, 0 }, { 4, 1, 4, false, false, 2 }, { 6, 1, -4, false, false, 4 },
        { 8, 2, 12, true, true, 2 }, { 12, 2, 14, true, true, 0 }, { 14, 1, -2, false, false, 4 },
    }};

    // Slots are visited in table order, each taking its own draws from the shared engine, so
    // reordering or inserting a slot changes the notes after it even where their own entries stay
    // the same.
    constexpr std::array<HookRhythmSlot, 8> hookCallTemplateMid {{
        { 0, 1, 18, true, true, 0 }, { 2, 1, -2, false, false, 2 }, { 4, 1, 8, true, false, 4 },
        { 7, 1, 2, false, false, 2 }, { 8, 1, 14, true, true, 0 }, { 11, 1, -5, false, false, 3 },
        { 12, 1, 12, true, true, 4 }, { 14, 1, 0, false, false, 5 },
    }};

    constexpr std::array<HookRhythmSlot, 10> hookCallTemplateHigh {{
        { 0, 1, 18, true, true, 0 }, { 1, 1, -7, false, false, 1 }, { 3, 1, -2, false, false, 2 },
        { 4, 1, 10, true, false, 4 }, { 6, 1, -4, false, false, 5 }, { 8, 1, 16, true, true, 0 },
        { 9, 1, -6, false, false, 2 }, { 11, 1, -2, false, false, 3 }, { 12, 1, 14, true, true, 4 },
        { 14, 1, 2, false, false, 5 },
    }};

    constexpr std::array<HookRhythmSlot, 6> hookResponseTemplateLow {{
        { 0, 2, 12, true, true, 4 }, { 3, 1, -2, false, false, 3 }, { 5, 1, -4, false, false, 2 },
        { 8, 1, 10, true, true, 4 }, { 10, 1, -3, false, false, 1 }, { 12, 2, 16, true, true, 0 },
    }};

    // The closing slot at step 15 is not required, yet it plays whenever it lies in the range:
    // from step 12 on, the response pass skips the chance test.
    constexpr std::array<HookRhythmSlot, 8> hookResponseTemplateMid {{
        { 0, 1, 14, true, true, 4 }, { 3, 1, 0, false, false, 5 }, { 5, 1, -4, false, false, 3 },
        { 6, 1, -2, false, false, 2 }, { 8, 1, 12, true, true, 4 }, { 10, 1, -2, false, false, 1 },
        { 12, 2, 18, true, true, 0 }, { 15, 1, -8, false, false, 0 },
    }};

    constexpr std::array<HookRhythmSlot, 10> hookResponseTemplateHigh {{
        { 0, 1, 14, true, true, 4 }, { 2, 1, -4, false, false, 5 }, { 3, 1, -7, false, false, 6 },
        { 5, 1, -2, false, false, 3 }, { 7, 1, -4, false, false, 2 }, { 8, 1, 14, true, true, 4 },
        { 10, 1, -3, false, false, 1 }, { 11, 1, -5, false, false, 2 }, { 12, 1, 18, true, true, 0 },
        { 15, 1, -8, false, false, 0 },
    }};

    int pitchClass (int pitch) noexcept
    {
        // The remainder of a negative number is negative or zero in C++, so 12 is added before the
        // second remainder: -1 gives 11, not -1.
        return ((pitch % 12) + 12) % 12;
    }

    /** The pitch of the list nearest target, the lower one on a tie; only pitches that pass
        the filter count. Returns false when none does.
    */
    template <typename Filter>
    bool nearestPitch (const KSScratchVector<int>& pitches, int target, Filter&& filter, int& result)
    {
        bool found = false;
        int bestDistance = 0;

        for (auto p : pitches)
        {
            if (! filter (p))
                continue;

            const auto distance = std::abs (p - target);

            // The first test short-circuits, so result is read only after a match has set it. With
            // target 61, the pitches 60 and 62 tie at distance 1 and 60 wins in either list order.
            if (! found || distance < bestDistance || (distance == bestDistance && p < result))
            {
                found = true;
                bestDistance = distance;
                result = p;
            }
        }

        return found;
    }

    /** The first index whose interval is a or b, else the index nearest to either (the first
        on a tie); 0 for an empty list.
    */
    int roleIndex (const KSScratchVector<int>& intervals, int a, int b) noexcept
    {
        for (std::size_t i = 0; i < intervals.size(); ++i)
            if (intervals[i] == a || intervals[i] == b)
                return static_cast<int> (i);

        // No exact interval was found. For 10 or 11 in {0, 2, 4, 7, 9} the nearness values are 10,
        // 8, 6, 3 and 1, so index 4 is returned.
        int best = 0;
        int bestNearness = std::numeric_limits<int>::max();

        for (std::size_t i = 0; i < intervals.size(); ++i)
        {
            const auto nearness = std::min (std::abs (intervals[i] - a), std::abs (intervals[i] - b));

            if (nearness < bestNearness)
            {
                best = static_cast<int> (i);
                bestNearness = nearness;
            }
        }

        return best;
    }

    int limitVelocity (int velocity) noexcept
    {
        return velocity < 2 ? 1 : (velocity > 126 ? 127 : velocity);
    }

    /** One phrase pass over a template at phrase offset a (0 call, 16 response). */
    void runPhrasePass (KSScratchVector<HookRenderEvent>& events, std::span<const HookRhythmSlot> phrase, int a,
                        const Ostrel4PortableGenerationSettings& s, std::mt19937& engine,
                        const KSScratchVector<int>& scalePitches, const KSScratchVector<int>& intervals,
                        const HookRoleIndices& indices, int firstStep, int stepCount)
    {
        // Complexity thresholds compare in single precision, like the field; the chances
        // are computed in double and compared with the double unit draws.
        const auto C = static_cast<double> (s.complexity);
        const auto E = static_cast<double> (s.expression);

        for (const auto& slot : phrase)
        {
            // f counts from the first step of the range. A slot outside the range is left before
            // its first draw, so it uses up no randomness.
            const int f = a + slot.step;

            if (f < 0 || f >= stepCount)
                continue;

            const bool responseEnd = a > 15 && slot.step >= 12;
            const bool anchorStep = slot.step == 0 || slot.step == 8;

            if (! slot.required && ! responseEnd)
            {
                // A low responseAmount favours optional slots on steps 0, 4, 8 and 12, a high one
                // those between, the latter also scaled by complexity.
                const auto bonus = slot.step % 4 == 0 ? (1.0f - s.responseAmount) * 0.06f
                                                      : s.responseAmount * 0.16f * s.complexity;
                // With complexity 0.5, density 0.8 and responseAmount 0.5, a slot on step 2 gets
                // 0.75 * 0.8 + 0.04 = 0.64. The limits leave an optional slot at least a 5 %
                // chance and at most 98 %.
                const auto p = std::clamp ((s.complexity * 0.5f + 0.5f) * s.density + bonus, 0.05f, 0.98f);

                if (! (hookUnitDraw (engine) < static_cast<double> (p)))
                    continue;
            }

            int degree = hookStartingDegree (slot.role, indices);
            bool skipMotion = false;

            if (slot.lead || anchorStep || responseEnd)
            {
                // The draw stands left of the && on purpose of order: a lead slot that is neither
                // an anchor nor a response end uses it up too, without being anchored. At
                // complexity 0.4 the threshold is 0.22, so about 78 % of anchor steps go to the
                // root degree in the call and to the fifth in the response.
                if (hookUnitDraw (engine) > C * 0.55 && (responseEnd || anchorStep))
                    degree = a < 16 ? 0 : indices.fifth;

                // This second draw decides whether the slot keeps its degree. At complexity 0.4
                // about 86 % of these slots do; slots that are not lead, anchor or response end go
                // straight to the motion draws.
                skipMotion = hookUnitDraw (engine) > C * 0.35;
            }

            if (! skipMotion)
            {
                // Passing motion.
                if (hookUnitDraw (engine) < (C * 0.7 + 0.2) * E)
                {
                    // A zero is replaced by -1 or 1 with equal chance, so the motion is never
                    // empty. In the narrow range both moves end up at 1/2; in the wide one -1 and
                    // 1 get 3/10 each, -2 and 2 get 1/5 each.
                    auto delta = s.complexity > 0.7f ? hookUniformInt (engine, -2, 2) : hookUniformInt (engine, -1, 1);

                    if (delta == 0)
                        delta = hookUnitDraw (engine) < 0.5 ? -1 : 1;

                    // The sum may be negative or past the end of the interval list;
                    // scaleDegreeToPitch() folds it back by octaves.
                    degree += delta;
                }

                // A move by a whole scale span (seven degrees).
                if (s.complexity > 0.75f && hookUnitDraw (engine) < E * 0.15)
                    degree += hookUnitDraw (engine) < 0.5 ? -7 : 7;
            }

            int octaveShift = 0;

            // Up to complexity 0.65 nothing is drawn here, so crossing that threshold also shifts
            // the later draws. Above it the chance runs from 14 % at expression 0 to 30 % at 1,
            // and about two shifts in three go up.
            if (s.complexity > 0.65f && hookUnitDraw (engine) < E * 0.16 + 0.14)
                octaveShift = hookUnitDraw (engine) < 0.66 ? 1 : -1;

            const int pitch = scaleDegreeToPitch (s, scalePitches, intervals, degree, octaveShift);

            // An offset of 16 with accentAmount 0.5 adds 8 to the velocity of the settings;
            // negative offsets take away in the same way.
            const auto accent = static_cast<int> (roundHalfEven (static_cast<double> (static_cast<float> (slot.velocityOffset) * s.accentAmount)));
            // The jitter is a uniform integer drawn by the same masked rule as the passing
            // motion, never by a std:: distribution, so it is the same with every library.
            const auto jitter = s.velocityJitter > 0 ? hookUniformInt (engine, -s.velocityJitter, s.velocityJitter) : 0;
            const int velocity = limitVelocity (accent + s.velocity + jitter);

            int widthSteps = slot.lengthSteps < 2 ? 1 : slot.lengthSteps;

            // Drawn for one-step slots too, where it changes nothing, so the draw count does not
            // depend on the slot's width. A shortened two-step slot becomes eligible for a ratchet
            // below.
            if (s.complexity > 0.55f && hookUnitDraw (engine) < E * 0.1)
                widthSteps = 1;

            const auto gate = static_cast<double> (s.gate);
            // The factors come to 100 engine steps per lane step: two steps at gate 0.75 give 150,
            // one gives 75. The upper limit of 180 can still exceed a lane step, which is why
            // buildHookEvents() trims overlaps.
            const auto lengthTicks = static_cast<int> (std::clamp<std::int64_t> (roundHalfEven (widthSteps * 0.25 * gate * 100.0 * 4.0), 12, 180));
            const int start = (firstStep + f) * 100;

            bool ratchet = false;

            // The chance is drawn before the length is compared, so a slot too late for a ratchet
            // still uses its draw. The slot's step must end within lengthBeats at four steps per
            // beat: f = 15 needs at least 4 beats.
            if (s.allowRatchets && s.complexity > 0.72f && widthSteps == 1)
                ratchet = hookUnitDraw (engine) < E * 0.14 + 0.08 && s.lengthBeats >= (f + 1) * 0.25;

            if (ratchet)
            {
                // Half a lane step scaled by the gate: 0.8 gives 40, so the first hit ends 10
                // engine steps before the second begins at 50.
                const auto hitLength = static_cast<int> (std::clamp<std::int64_t> (roundHalfEven (gate * 0.125 * 100.0 * 4.0), 8, 90));

                events.push_back ({ start, hitLength, pitch, velocity, true, slot.lead, 0, f, "Ratchet" });
                // The 10 is taken off after the limiting, so this velocity may lie below 1, down
                // to -9; events carry velocities as generated.
                events.push_back ({ start + 50, hitLength, pitch, velocity - 10, true, slot.lead, 1, f, "Ratchet" });
                // A ratchet is two notes, so the expression draws are consumed twice: here and in
                // the call shared with plain notes below.
                consumeHookExpressionRandomness (s, engine);
            }
            else
            {
                events.push_back ({ start, lengthTicks, pitch, velocity, false, slot.lead, 0, f, slot.lead ? "Lead" : "Normal" });
            }

            consumeHookExpressionRandomness (s, engine);
        }
    }
}

//==============================================================================
std::span<const HookRhythmSlot> selectHookTemplate (bool response, float complexity) noexcept
{
    // The bounds belong to the higher table: exactly 0.72f selects High, while ratchets and bends
    // need more than 0.72f. The returned spans view static tables and stay valid after the call.
    if (complexity < 0.35f)
        return response ? std::span<const HookRhythmSlot> (hookResponseTemplateLow) : std::span<const HookRhythmSlot> (hookCallTemplateLow);

    if (complexity < 0.72f)
        return response ? std::span<const HookRhythmSlot> (hookResponseTemplateMid) : std::span<const HookRhythmSlot> (hookCallTemplateMid);

    return response ? std::span<const HookRhythmSlot> (hookResponseTemplateHigh) : std::span<const HookRhythmSlot> (hookCallTemplateHigh);
}

KSScratchVector<int> hookIntervalList (const Ostrel4PortableGenerationSettings& settings, const KSScratchVector<int>& scalePitches)
{
    // One flag per pitch class removes duplicates and gives ascending order without sorting. For
    // root 60 the pitches 57, 60, 64, 67 and 72 give {0, 4, 7, 9}. If no pitch shares the root's
    // class, the list starts above 0 and degree 0 sounds that first interval.
    std::array<bool, 12> present {};

    for (auto p : scalePitches)
        present[static_cast<std::size_t> (pitchClass (p - settings.rootNote))] = true;

    KSScratchVector<int> intervals;

    for (int i = 0; i < 12; ++i)
        if (present[static_cast<std::size_t> (i)])
            intervals.push_back (i);

    return intervals;
}

HookRoleIndices hookRoleIndices (const KSScratchVector<int>& intervals) noexcept
{
    // The values follow the field order of HookRoleIndices. {0, 2, 4, 5, 7, 9, 11} gives 1, 2, 4,
    // 6. In {0, 3, 5, 7, 10} the second has no exact match, 0 and 3 are equally near, and the
    // earlier index 0 is taken.
    return { roleIndex (intervals, 1, 2), roleIndex (intervals, 3, 4), roleIndex (intervals, 7, 7), roleIndex (intervals, 10, 11) };
}

int hookStartingDegree (int role, const HookRoleIndices& indices) noexcept
{
    // The + 1 cases may step past the list: in {0, 4, 7} the fifth is index 2, so role 6 gives
    // degree 3, which scaleDegreeToPitch() reads as the first interval an octave higher.
    switch (role)
    {
        case 0:  return 0;
        case 1:  return indices.second;
        case 2:  return indices.third;
        case 3:  return indices.third + 1;
        case 4:  return indices.fifth;
        case 5:  return indices.seventh;
        default: return indices.fifth + 1;
    }
}

int scaleDegreeToPitch (const Ostrel4PortableGenerationSettings& s, const KSScratchVector<int>& scalePitches,
                        const KSScratchVector<int>& intervals, int degree, int octaveShift)
{
    const auto anyPitch = [] (int) { return true; };

    // Must come before the division by the list size below.
    if (intervals.empty())
    {
        int nearest = 0;

        if (nearestPitch (scalePitches, s.rootNote, anyPitch, nearest))
            return nearest;

        return std::clamp (s.rootNote, 0, 127);
    }

    const auto n = static_cast<int> (intervals.size());
    // Rounding down keeps r within 0 to n - 1, so it can index the list. With seven intervals,
    // degree -1 gives q = -1 and r = 6, the last interval one octave down; plain division would
    // give r = -1.
    const auto q = degree >= 0 ? degree / n : -((-degree + n - 1) / n);   // floor (degree / n)
    const auto r = degree - q * n;
    const auto p0 = s.rootNote + intervals[static_cast<std::size_t> (r)] + 12 * q;

    const auto centre = s.lowNote + static_cast<double> (s.highNote - s.lowNote) * 0.62;
    // For a range of 48 to 72 the centre is 62.88, so p0 = 48 gives k = 1 and p0 = 60 gives k = 0:
    // both land on 60. Octaves in the degree are thus folded away here, while octaveShift is added
    // afterwards and survives.
    const auto k = static_cast<int> (std::round ((centre - p0) / 12.0));   // halves away from zero
    const auto p = p0 + 12 * (k + octaveShift);

    int result = 0;

    // A shift can push p beyond the list: with 48, 60 and 72 available, 84 becomes 72. When the
    // intervals were built from these same pitches, as in buildHookEvents(), the class is present
    // and this search succeeds.
    if (nearestPitch (scalePitches, p, [pc = pitchClass (p)] (int candidate) { return pitchClass (candidate) == pc; }, result))
        return result;

    if (nearestPitch (scalePitches, p, anyPitch, result))
        return result;

    return std::clamp (p, 0, 127);
}

double hookUnitDraw (std::mt19937& engine) noexcept
{
    // Two separate statements fix which output is the low word; within one expression the order of
    // the two engine calls would be unspecified. A draw costs exactly two outputs.
    const auto x1 = static_cast<double> (engine());
    const auto x2 = static_cast<double> (engine());
    const auto u = (x2 * 4294967296.0 + x1) / 18446744073709551616.0;

    // The sum can round up to 2^64; the draw stays below 1 like every unit draw.
    return u < 1.0 ? u : std::nextafter (1.0, 0.0);
}

int hookUniformInt (std::mt19937& engine, int low, int high) noexcept
{
    // The difference is taken in 64 bits because high - low can overflow an int.
    const auto width = static_cast<std::uint32_t> (static_cast<std::int64_t> (high) - low);
    // Zero needs its own case, as shifting a 32-bit value by 32 is undefined. For -2 to 2 the
    // width is 4 and the mask 7.
    const auto mask = width == 0 ? 0u : (std::uint32_t (0xFFFFFFFFu) >> std::countl_zero (width));

    auto value = static_cast<std::uint32_t> (engine()) & mask;

    // Drawing again instead of taking a remainder keeps the values equally likely. For width 4 the
    // masked values 5, 6 and 7 are refused, so the number of outputs used varies; even width 0
    // uses one.
    while (value > width)
        value = static_cast<std::uint32_t> (engine()) & mask;

    return static_cast<int> (static_cast<std::int64_t> (low) + value);
}

void consumeHookExpressionRandomness (const Ostrel4PortableGenerationSettings& s, std::mt19937& engine) noexcept
{
    const auto E = static_cast<double> (s.expression);

    // Discarding two outputs equals one unit draw. An allowed slide above the complexity threshold
    // thus costs two outputs when refused and four when chosen; a disallowed one costs none.
    if (s.allowSlides && s.complexity > 0.62f && hookUnitDraw (engine) < E * 0.1 + 0.06)
        engine.discard (2);

    if (s.allowBends && s.complexity > 0.72f && hookUnitDraw (engine) < E * 0.08 + 0.04)
        engine.discard (2);
}

KSScratchVector<HookRenderEvent> buildHookEvents (const Ostrel4PortableGenerationSettings& s, std::mt19937& engine,
                                              const KSScratchVector<int>& scalePitches, int firstStep, int stepCount)
{
    const auto call = selectHookTemplate (false, s.complexity);
    const auto response = selectHookTemplate (true, s.complexity);

    const auto intervals = hookIntervalList (s, scalePitches);
    const auto indices = hookRoleIndices (intervals);

    KSScratchVector<HookRenderEvent> events;
    // A slot yields at most two events, the hits of a ratchet, so this room is enough for both
    // phrases.
    events.reserve (2 * (call.size() + response.size()));

    runPhrasePass (events, call, 0, s, engine, scalePitches, intervals, indices, firstStep, stepCount);

    // The response starts at offset 16, so it needs a seventeenth step. It runs after the call and
    // continues with the engine state the call left.
    if (stepCount >= 17)
        runPhrasePass (events, response, 16, s, engine, scalePitches, intervals, indices, firstStep, stepCount);

    // The trimming below compares neighbours and relies on ascending starts.
    ksStableSort (events.begin(), events.end(), [] (const HookRenderEvent& x, const HookRenderEvent& y)
    {
        return x.start < y.start;
    });

    // A note that runs into the next later one is cut where that one starts.
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
    {
        auto& e = events[i];

        if (e.ratchet)
            continue;

        const auto gap = events[i + 1].start - e.start;

        // At gate 1.5 a note on step 0 is 150 long; if the next starts on step 1, it is cut to
        // 100. The last event has no successor and keeps its length here.
        if (gap > 0 && e.length > gap)
            e.length = gap;
    }

    return events;
}

void generateHookNotes (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings, std::mt19937& engine,
                        const KSScratchVector<int>& scalePitches, int firstStep, int stepCount)
{
    Ostrel4RiffWriter writer (lane);   // the lane lock, and the riff written once at the end

    for (const auto& e : buildHookEvents (settings, engine, scalePitches, firstStep, stepCount))
    {
        // Skipped before append(), so neither a note nor its details reach the lane and the two
        // lists stay aligned.
        if (e.start < 0 || e.start >= Ostrel4LaneRendering::riffEnd)
            continue;

        Ostrel4DebugRenderedNote details;
        details.velocity = e.velocity;
        details.tag = e.lead ? 1 : 0;
        details.generated = 1;
        details.detailA = e.hit;
        details.detailB = e.step;
        details.articulation = e.articulation;

        // A note may not run past the riff end, and it is at least one engine step long.
        const auto length = e.length <= 0 ? 1 : std::min (e.length, Ostrel4LaneRendering::riffEnd - e.start);
        writer.append (e.start, length, e.pitch, e.velocity, details);
    }
}

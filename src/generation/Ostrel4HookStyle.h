#pragma once

#include "KSScratchArena.h"
#include "generation/Ostrel4PortableGenerationSettings.h"

#include <cstdint>
#include <random>
#include <span>
#include <string_view>
#include <vector>

class KSSequencer;

/** The Hook style: a call phrase on the first 16 steps of the lane's playback range and,
    when the range is longer, a response phrase on the next 16, each from a rhythm template
    whose slots carry a step, a length, a velocity offset and a melodic role.

    Every decision is drawn from the Mersenne Twister the caller passes in, freshly seeded
    with the generation seed, in a fixed order; the unit and integer draws are computed here
    from the engine's raw 32-bit outputs (no std:: distribution), so a seed gives the same
    hook with every standard library. Pure functions of their arguments unless stated;
    any thread.
*/

/** One template slot. */
struct HookRhythmSlot
{
    std::int32_t step = 0;              ///< 0-15 within the phrase
    std::int32_t lengthSteps = 1;       ///< 1 or 2
    std::int32_t velocityOffset = 0;    ///< scaled by the accent amount
    bool required = false;              ///< the slot always plays
    bool lead = false;                  ///< a lead note: may be anchored, rendered as "Lead"
    std::int32_t role = 0;              ///< melodic role 0-6, see hookStartingDegree()
};

/** One generated hook note. */
struct HookRenderEvent
{
    std::int32_t start = 0;             ///< engine steps, 100 per lane step
    std::int32_t length = 0;            ///< engine steps
    std::int32_t pitch = 0;
    std::int32_t velocity = 0;          ///< as generated; limited only when written
    bool ratchet = false;               ///< a ratchet hit: the overlap pass keeps its length
    bool lead = false;
    std::int32_t hit = 0;               ///< 0, or 1 for the second ratchet hit
    std::int32_t step = 0;              ///< the slot's step counted from the range's first step
    const char* articulation = "Normal";   ///< "Normal", "Lead" or "Ratchet"

    /** Every field equal, the articulation compared as text. */
    bool operator== (const HookRenderEvent& other) const noexcept
    {
        return start == other.start && length == other.length && pitch == other.pitch && velocity == other.velocity
               && ratchet == other.ratchet && lead == other.lead && hit == other.hit && step == other.step
               && std::string_view (articulation) == std::string_view (other.articulation);
    }
};

/** Indices into the interval list for the roles that are not the root. */
struct HookRoleIndices
{
    int second = 0;
    int third = 0;
    int fifth = 0;
    int seventh = 0;
};

/** The template for a complexity: Low below 0.35, Mid below 0.72, High otherwise; the call
    template, or the response template when response is set. The templates are constant
    tables, so concurrent generations may read them.
*/
std::span<const HookRhythmSlot> selectHookTemplate (bool response, float complexity) noexcept;

/** The distinct (p - rootNote) mod 12 (0-11) of the scale pitches, ascending. */
KSScratchVector<int> hookIntervalList (const Ostrel4PortableGenerationSettings& settings, const KSScratchVector<int>& scalePitches);

/** The second, third, fifth and seventh indices of an interval list: the first index whose
    interval is the role's (1 or 2, 3 or 4, 7, 10 or 11), else the nearest (first on a tie);
    all 0 for an empty list.
*/
HookRoleIndices hookRoleIndices (const KSScratchVector<int>& intervals) noexcept;

/** The starting degree of a slot role, an index into the interval list that may lie outside
    it: 0 the root (0), 1 the second, 2 the third, 3 the third + 1, 4 the fifth, 5 the
    seventh, 6 and any other role the fifth + 1.
*/
int hookStartingDegree (int role, const HookRoleIndices& indices) noexcept;

/** The pitch of a scale degree: the degree's interval above rootNote (whole octaves for
    degrees outside the list), moved by octaves towards 62 % of the range and then by
    octaveShift octaves, and finally put on the nearest scale pitch of that pitch class (of
    any class when none has it). An empty interval list gives the scale pitch nearest
    rootNote; no scale pitches at all give rootNote limited to 0-127.
*/
int scaleDegreeToPitch (const Ostrel4PortableGenerationSettings& settings, const KSScratchVector<int>& scalePitches,
                        const KSScratchVector<int>& intervals, int degree, int octaveShift);

/** A unit draw: two outputs x1, x2 give (x2 * 2^32 + x1) * 2^-64 in double, in [0, 1). */
double hookUnitDraw (std::mt19937& engine) noexcept;

/** A uniform integer in [low, high] (low <= high): outputs masked to the bit length of
    high - low and drawn again while above it.
*/
int hookUniformInt (std::mt19937& engine, int low, int high) noexcept;

/** Advances the engine by the draws of the slide and bend choices, which the lane does
    not use but which keep every later decision of the hook where it belongs.
*/
void consumeHookExpressionRandomness (const Ostrel4PortableGenerationSettings& settings, std::mt19937& engine) noexcept;

/** The hook's events for a playback range of stepCount steps starting at firstStep: both
    phrases, sorted by start, with notes cut where the next one starts (ratchet hits keep
    their length). Draws from the engine.
*/
KSScratchVector<HookRenderEvent> buildHookEvents (const Ostrel4PortableGenerationSettings& settings, std::mt19937& engine,
                                              const KSScratchVector<int>& scalePitches, int firstStep, int stepCount);

/** Builds the hook and writes it into the lane that generation has prepared (notes and
    details emptied): every event starting inside the riff becomes a note whose velocity
    (1-127) is its start step's volume and velocity-lane entry, with its details (velocity
    as generated, tag = lead, detailA = hit, detailB = step, the articulation). Events from
    the riff end on are dropped with their details, so detail i stays with note i. Runs on
    the generating thread under the lane lock.
*/
void generateHookNotes (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings, std::mt19937& engine,
                        const KSScratchVector<int>& scalePitches, int firstStep, int stepCount);

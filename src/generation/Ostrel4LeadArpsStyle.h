#pragma once

#include "KSScratchArena.h"
#include "generation/Ostrel4PortableGenerationSettings.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

class KSSequencer;

/** The Lead Arps style: an arpeggiated lead line written as call and response. A call
    phrase of half the riff comes from the weighted rhythm slots of one of nine style lanes;
    one of ten response modes derives the answering phrase's rhythm and melodic shape; slots
    become notes through the scale, with ratchets, slides and octave lifts by the settings.

    Everything random comes from the one std::mt19937 the generation seeds with its seed and
    hands over unused, drawn in a fixed order. Both kinds of draw are defined here bit for
    bit (see leadArpUnitDraw() and leadArpIntegerDraw()), and no std:: distribution is used,
    so a seed gives the same riff with every standard library and on every machine.

    The functions are pure apart from the engine they draw from, except
    generateLeadArpsNotes() and writeLeadArpEvents(), which write the lane under its lock.
    They run on the generating thread (message thread, or audio thread for MIDI-mapped
    commands and riff infinity) and allocate a few small lists.
*/

/** One rhythm slot of a phrase: its step within the phrase, its length in steps and its
    weight (0-1), which sets the slot's loudness and accent.
*/
struct LeadArpRhythmSlot
{
    std::int32_t step = 0;
    std::int32_t length = 1;
    float weight = 0.0f;

    bool operator== (const LeadArpRhythmSlot&) const = default;
};

using LeadArpRhythm = KSScratchVector<LeadArpRhythmSlot>;

/** The riff's timing as the style uses it, derived once per generation. */
struct LeadArpNormalizedSettings
{
    std::int32_t steps = 32;        ///< generator steps in the riff, at least 1
    std::int32_t phraseSteps = 16;  ///< steps of one phrase (call or response): steps / 2, at least 1
    double stepBeats = 0.25;        ///< one step in beats (positive)
    double lengthBeats = 8.0;       ///< the riff in beats (positive)
};

/** The pitch material: the scale pitches of the range, the scale's intervals by id and the
    anchor (the scale pitch nearest the root limited to the range).
*/
struct LeadArpPitchContext
{
    KSScratchVector<int> scalePitches;      ///< ascending
    KSScratchVector<int> intervals;         ///< leadArpScaleIntervalsFromScaleId of the scale id
    int anchor = 60;
};

/** One note before it is written: start and length in beats, the absolute generator step it
    came from and its hit within a ratchet (0 or 1).
*/
struct LeadArpRenderEvent
{
    double start = 0.0;
    double length = 0.0;
    std::int32_t pitch = 60;
    std::int32_t velocity = 96;
    std::int32_t step = 0;
    std::int32_t hitIndex = 0;
    bool accent = false;                ///< the slot's weight is 0.86 or more
    const char* articulation = "Lead";  ///< "Lead", "Ratchet" or "Slide" (string constants)

    bool operator== (const LeadArpRenderEvent& other) const noexcept;
};

/** A generated riff before it reaches a lane: the style lane (0-8) and response mode (0-9)
    that were chosen and the finished events in start order.
*/
struct LeadArpsRiff
{
    int styleLane = 0;
    int responseMode = 0;
    KSScratchVector<LeadArpRenderEvent> events;
};

//==============================================================================
/** One unit draw: the engine's next output converted to float and scaled by 2^-32, a float
    in [0, 1] (an output near 2^32 rounds to exactly 1).
*/
float leadArpUnitDraw (std::mt19937& engine);

/** An integer in [low, high]: nothing is drawn when the range holds one value (or none:
    then low); otherwise outputs are drawn until their low w bits, 2^w being the smallest
    power of two not below the range's size, fall inside the range.
*/
int leadArpIntegerDraw (std::mt19937& engine, int low, int high);

/** An index drawn by weight: negative weights count as 0; with no positive weight an
    integer draw over all indexes (0 and no draw for an empty list); otherwise the first index
    whose running sum reaches total x one unit draw, or the last index when none does. The
    sums are taken in single precision.
*/
std::size_t leadArpWeightedIndex (std::span<const float> weights, std::mt19937& engine);

/** Slots fitted into a phrase of limit steps: steps raised to 0, slots from limit on
    dropped, lengths 1 to limit - step; sorted by step (equal steps: the heavier first);
    one slot per step (the first, unless a later one is strictly heavier); every slot but
    the last shortened to end at the next slot's step.
*/
LeadArpRhythm leadArpClampSlots (LeadArpRhythm slots, int limit);

/** n values: the shape repeated (element i is shape[i mod size]); empty for an empty shape
    or n <= 0.
*/
KSScratchVector<int> leadArpRepeatedShape (std::span<const int> shape, int n);

/** The riff's steps and phrase length from the settings' lengthBeats and stepBeats (8.0
    and 0.25 in place of values that are not positive); 32 steps for 8 beats of 0.25.
*/
LeadArpNormalizedSettings leadArpNormalizedSettings (const Ostrel4PortableGenerationSettings& settings);

/** The pitch context for the settings and the scale pitches of their range; the anchor is
    the root itself when the list is empty.
*/
LeadArpPitchContext leadArpPitchContext (const Ostrel4PortableGenerationSettings& settings,
                                         const KSScratchVector<int>& scalePitches);

/** The style lane: one weighted index over the nine lanes' weights from density,
    responseAmount, complexity and expression.
*/
int chooseLeadArpStyleLane (const Ostrel4PortableGenerationSettings& settings, std::mt19937& engine);

/** The response mode of a style lane: one unit draw for lanes 0-7 (each picks between two
    modes), one weighted index for lane 8 (modes 4, 9, 1, 6 or 8).
*/
int chooseLeadArpResponseMode (int styleLane, const Ostrel4PortableGenerationSettings& settings, std::mt19937& engine);

/** Appends the events of one phrase: each slot of the rhythm at offset + its step (slots
    from the riff's end on add nothing and draw nothing), its degree from the shape, pitched
    through the scale, as one hit or a two-hit ratchet.
*/
void appendLeadArpPhrase (KSScratchVector<LeadArpRenderEvent>& events,
                          const LeadArpRhythm& slots,
                          const KSScratchVector<int>& shape,
                          int offset,
                          int styleLane,
                          int responseMode,
                          const LeadArpNormalizedSettings& normalized,
                          const LeadArpPitchContext& pitch,
                          const Ostrel4PortableGenerationSettings& settings,
                          bool isResponse,
                          std::mt19937& engine);

/** Sorts the events by start (starts within 1e-9 count as equal), then hit; of events with
    an equal start the louder survives (the earlier at equal velocity); an event that starts
    while the previous one still sounds cuts it (to at least 0.001 beats).
*/
void finishLeadArpEvents (KSScratchVector<LeadArpRenderEvent>& events);

/** The whole riff for the settings and their scale pitches, drawing from the engine: style
    lane, response mode, then per block the call rhythm, the shapes and the two phrases,
    then the tail phrase when the blocks leave steps over, then the finishing.
*/
LeadArpsRiff buildLeadArpsRiff (const Ostrel4PortableGenerationSettings& settings,
                                std::mt19937& engine,
                                const KSScratchVector<int>& scalePitches);

/** Writes the events into the lane, whose notes and details the generation has cleared:
    at 400 engine steps per beat (halves to even), a note per event that starts before the
    riff end, with its velocity as its step's volume and velocity-lane entry and one detail
    entry (tag = accent, detailA = hit, detailB = step). Takes the lane lock.
*/
void writeLeadArpEvents (KSSequencer& lane, std::span<const LeadArpRenderEvent> events);

/** The Lead Arps case of pattern generation: buildLeadArpsRiff(), then writeLeadArpEvents().
    Called with the lane lock held and the lane prepared for an engine.
*/
void generateLeadArpsNotes (KSSequencer& lane,
                            const Ostrel4PortableGenerationSettings& settings,
                            std::mt19937& engine,
                            const KSScratchVector<int>& scalePitches);

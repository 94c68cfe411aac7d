#pragma once

#include "KSScratchArena.h"
#include "generation/GuitarDeterministicRng.h"
#include "generation/Ostrel4PortableGenerationSettings.h"

#include <cstdint>
#include <span>
#include <vector>

class KSSequencer;

/** The Guitar style: a one-bar phrase from six built-in templates, thinned and enriched by
    the settings, answered by a varied response bar, and played phrase, response, phrase,
    response over the riff.

    All randomness comes from a GuitarDeterministicRng seeded with the settings' seed (never
    from the generation's Mersenne Twister), drawn in a fixed order by the stages below, so
    the same settings give the same riff on every machine. The stages are pure functions of
    their arguments; any thread.
*/

/** Articulation codes of the Guitar events. */
namespace GuitarArticulation
{
    inline constexpr std::int32_t normal = 0;
    inline constexpr std::int32_t tie = 1;
    inline constexpr std::int32_t slide = 2;
    inline constexpr std::int32_t ratchet = 3;
    inline constexpr std::int32_t palmMute = 4;
    inline constexpr std::int32_t accentPalm = 5;
    inline constexpr std::int32_t open = 6;
    inline constexpr std::int32_t lead = 7;
    inline constexpr std::int32_t ghost = 8;   ///< shapes the legato cut but is never written
    inline constexpr std::int32_t hybrid = 9;
}

/** The name written into a note's details: "Normal" ... "Hybrid"; "PalmMute" for a code
    outside 0-9. A string constant.
*/
const char* guitarArticulationName (std::int32_t code) noexcept;

/** One event of a one-bar phrase, in sixteenth steps of the generator grid. */
struct GuitarDraftEvent
{
    std::int32_t step = 0;              ///< 0-15 within the bar
    std::int32_t length = 1;            ///< steps; below 1 counts as 1
    std::int32_t interval = 0;          ///< semitones above the anchor note
    std::int32_t articulation = 0;      ///< GuitarArticulation code
    bool accent = false;
    bool optional = false;              ///< thinning may remove it
    bool variable = false;              ///< the response may re-pitch or re-articulate it
    bool slide = false;                 ///< becomes Slide when slides are allowed

    bool operator== (const GuitarDraftEvent&) const = default;
};

/** One note in beats before it is written to the lane. */
struct GuitarRenderEvent
{
    double start = 0.0;                 ///< beats from the riff start
    double length = 0.0;                ///< beats
    std::int32_t pitch = 0;
    std::int32_t velocity = 0;
    std::int32_t step = 0;              ///< the absolute generator step it came from
    std::int32_t hitIndex = 0;          ///< 0, or 1 for a ratchet's second hit
    bool accent = false;
    bool audible = true;                ///< false for Ghost events
    std::int32_t articulation = 0;

    bool operator== (const GuitarRenderEvent&) const = default;
};

/** What the render stage needs besides the settings: the scale pitches and the anchor. */
struct GuitarPitchContext
{
    KSScratchVector<int> scalePitches;      ///< rising, never empty
    int anchor = 0;
};

/** The six phrase templates (index 0-5), events in step order. */
std::span<const GuitarDraftEvent> guitarPhraseTemplate (int index) noexcept;

/** The pitches of lowNote..highNote whose interval above rootNote (mod 12) is in the scale
    of scaleId (leadArpScaleIntervalsFromScaleId); when there is none (also when lowNote is
    above highNote) the single pitch rootNote limited to the range.
*/
KSScratchVector<int> guitarScalePitches (const Ostrel4PortableGenerationSettings& settings);

/** The anchor note: the pitch of the root's pitch class nearest one third up the range
    (the lower on a tie), or the nearest scale pitch when the range holds no such pitch,
    limited to the range.
*/
int guitarAnchorNote (const Ostrel4PortableGenerationSettings& settings, const KSScratchVector<int>& scalePitches);

/** The template index for one integer draw: 0-5 with ghost notes allowed, else one of
    0, 1, 3, 4, 5 (template 2, the ghost-note phrase, is never chosen).
*/
int guitarChooseTemplate (const Ostrel4PortableGenerationSettings& settings, GuitarDeterministicRng& rng) noexcept;

/** The template thinned by density (optional events off steps 0 and 8 kept with the
    density's chance), simplified at low complexity, Ghost events dropped unless allowed;
    always holds a step-0 event; stable-sorted by step.
*/
KSScratchVector<GuitarDraftEvent> guitarThinByDensity (std::span<const GuitarDraftEvent> phraseTemplate,
                                                   const Ostrel4PortableGenerationSettings& settings,
                                                   GuitarDeterministicRng& rng);

/** Adds the events of high complexity (step 7 by chance above 0.62, step 15 above 0.72) and
    merges events of equal step, an accented one winning over an unaccented one and the
    later one otherwise. The result is the phrase bar.
*/
void guitarAddComplexityEvents (KSScratchVector<GuitarDraftEvent>& phrase, const Ostrel4PortableGenerationSettings& settings,
                                GuitarDeterministicRng& rng);

/** The response bar made from the phrase bar: variable events re-pitched and
    re-articulated by chance, the end of the bar replaced by a fixed tail; sorted by step
    with the last event of each step kept.
*/
KSScratchVector<GuitarDraftEvent> guitarMakeResponse (const KSScratchVector<GuitarDraftEvent>& phrase,
                                                  const Ostrel4PortableGenerationSettings& settings,
                                                  GuitarDeterministicRng& rng);

/** Renders one event at absolute step absStep into events: pitch from the anchor moved by
    octaves into the range and onto the scale, velocity from the accent factor and jitter,
    length from the gate. Nothing (and no draw) when the start lies outside the riff.
*/
void guitarPushPortableEvent (KSScratchVector<GuitarRenderEvent>& events, const GuitarDraftEvent& event, int absStep,
                              const Ostrel4PortableGenerationSettings& settings, const GuitarPitchContext& pitches,
                              GuitarDeterministicRng& rng);

/** Removes events outside the riff, sorts by start (then hit), merges equal starts (the
    accented or else the later one wins), applies the legato cut when monophonic, and limits
    pitches, velocities and lengths.
*/
void guitarClampAndValidateEvents (KSScratchVector<GuitarRenderEvent>& events, const Ostrel4PortableGenerationSettings& settings);

/** The whole riff as render events, every stage in order from one generator seeded with
    the settings' seed. Never empty for a riff of positive length.
*/
KSScratchVector<GuitarRenderEvent> buildGuitarRenderEvents (const Ostrel4PortableGenerationSettings& settings);

/** Generates the riff and writes its audible events into the lane that generation has
    prepared (notes and details emptied): start and length at 400 engine steps per beat
    (halves to even), the velocity as the start step's volume and velocity-lane entry, and
    one detail per written note (tag = accent, detailA = hit, detailB = step, the
    articulation name). Runs on the generating thread under the lane lock.
*/
void generateGuitarLikeNotes (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings);

/*
 * Takes a riff through three forms: draft events on a bar's step grid, render events in beats, and
 * notes in engine steps. buildGuitarRenderEvents passes one random generator by reference through
 * template choice, thinning, enrichment, response and rendering, so a draw added or skipped in one
 * stage shifts the later ones. Several draws sit behind short-circuit conditions, which makes the
 * order of those conditions part of the result. Where events share a step or start, push order and
 * stable sorting settle which counts as the later one. Only generateGuitarLikeNotes touches the
 * lane.
 */
#include "KSScratchArena.h"
#include "generation/Ostrel4GuitarStyle.h"

#include "generation/Ostrel4LaneRendering.h"
#include "generation/Ostrel4LeadArpScaleIntervals.h"
#include "model/sequencer/KSSequencer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace
{
    using Ostrel4LaneRendering::roundHalfEven;

    /** A template event written as in the design tables: step, length, interval,
        articulation and the flags A (accent), O (optional), V (variable), S (slide).
    */
    constexpr GuitarDraftEvent ev (std::int32_t step, std::int32_t length, std::int32_t interval,
                                   std::int32_t articulation, std::string_view flags = {})
    {
        // The searches fill accent, optional, variable and slide in the order GuitarDraftEvent
        // declares them. All four are bool, so reordering those fields would swap flags without a
        // compile error.
        return { step, length, interval, articulation,
                 flags.find ('A') != std::string_view::npos, flags.find ('O') != std::string_view::npos,
                 flags.find ('V') != std::string_view::npos, flags.find ('S') != std::string_view::npos };
    }

    // Reading an entry: ev (10, 2, 7, 6, "AV") starts on step 10, lasts two steps, lies 7
    // semitones above the anchor and is Open and accented. The response may vary it, but thinning
    // keeps it because it has no O.
    constexpr std::array<GuitarDraftEvent, 9> guitarTemplate0 {{
        ev (0, 1, 0, 5, "A"), ev (1, 1, 0, 4, "OV"), ev (2, 1, 0, 4, "OV"), ev (4, 1, 3, 6, "V"), ev (6, 1, 5, 6, "OV"),
        ev (8, 1, 0, 5, "A"), ev (10, 2, 7, 6, "AV"), ev (13, 1, 0, 4, "OV"), ev (14, 1, 3, 6, "OV"),
    }};

    constexpr std::array<GuitarDraftEvent, 8> guitarTemplate1 {{
        ev (0, 2, 0, 5, "A"), ev (3, 1, 0, 4, "OV"), ev (5, 1, 3, 6, "V"), ev (6, 1, 5, 6, "OV"),
        ev (8, 1, 0, 4, "A"), ev (10, 1, 6, 7, "AOV"), ev (12, 2, 7, 6, "AV"), ev (15, 1, 0, 4, "OV"),
    }};

    constexpr std::array<GuitarDraftEvent, 11> guitarTemplate2 {{
        ev (0, 1, 0, 5, "A"), ev (1, 1, 0, 4, "OV"), ev (3, 1, 0, 8, "OV"), ev (4, 1, 3, 6, "V"), ev (6, 1, 0, 8, "OV"),
        ev (7, 1, 5, 6, "V"), ev (8, 1, 0, 5, "A"), ev (10, 1, 0, 8, "OV"), ev (11, 1, 7, 6, "AV"), ev (13, 1, 0, 4, "OV"),
        ev (14, 1, 0, 8, "OV"),
    }};

    constexpr std::array<GuitarDraftEvent, 9> guitarTemplate3 {{
        ev (0, 1, 0, 9, "A"), ev (2, 1, 0, 4, "OV"), ev (3, 1, 12, 6, "AV"), ev (5, 1, 10, 6, "V"), ev (6, 1, 7, 4, "OV"),
        ev (8, 1, 0, 9, "A"), ev (11, 1, 3, 6, "OV"), ev (13, 1, 0, 4, "OV"), ev (14, 1, 6, 9, "AV"),
    }};

    constexpr std::array<GuitarDraftEvent, 8> guitarTemplate4 {{
        ev (0, 1, 0, 4), ev (2, 2, 3, 7, "VS"), ev (5, 1, 5, 7, "OV"), ev (6, 2, 7, 7, "AV"),
        ev (10, 1, 0, 4, "OV"), ev (11, 1, 0, 4, "OV"), ev (13, 1, 7, 6, "V"), ev (14, 2, 10, 7, "AV"),
    }};

    constexpr std::array<GuitarDraftEvent, 8> guitarTemplate5 {{
        ev (0, 1, 0, 5, "A"), ev (2, 1, 7, 6, "V"), ev (4, 1, 10, 7, "V"), ev (6, 2, 12, 7, "AV"),
        ev (9, 1, 0, 4, "OV"), ev (10, 1, 7, 4, "OV"), ev (12, 1, 5, 6, "V"), ev (14, 2, 3, 7, "AV"),
    }};

    /** The accented AccentPalm root that stands in for a missing step 0. */
    constexpr GuitarDraftEvent rootEvent = ev (0, 1, 0, 5, "A");

    // Drawn by index, so repeats act as weights: 0, 5 and 7 each have two of the nine places,
    // while 3, 10 and 12 have one.
    constexpr std::array<std::int32_t, 9> responseIntervalPool { 0, 3, 5, 7, 10, 12, 7, 5, 0 };

    constexpr double sameStartTolerance = 1.0e-9;

    float clamp01 (float x) noexcept
    {
        return std::clamp (x, 0.0f, 1.0f);
    }

    int pitchClass (int pitch) noexcept
    {
        // The remainder takes the sign of the dividend, so -3 gives -3 first; adding 12 and
        // reducing again turns it into 9.
        return ((pitch % 12) + 12) % 12;
    }

    /** Rounds halves away from zero (std::round's rule). */
    int roundHalfAway (double x) noexcept
    {
        return static_cast<int> (std::round (x));
    }

    /** The scale pitch nearest target, the lower on a tie (the list rises). */
    int nearestScalePitch (const KSScratchVector<int>& pitches, int target) noexcept
    {
        // Needs a non-empty list, which guitarScalePitches guarantees with its fallback pitch.
        int best = pitches.front();

        for (auto p : pitches)
            if (std::abs (p - target) < std::abs (best - target))
                best = p;

        return best;
    }

    void stableSortByStep (KSScratchVector<GuitarDraftEvent>& events)
    {
        // Stability matters: events appended later must stay behind earlier ones of the same step,
        // because the merges after this sort treat the last one as the newer.
        ksStableSort (events.begin(), events.end(), [] (const GuitarDraftEvent& a, const GuitarDraftEvent& b)
        {
            return a.step < b.step;
        });
    }

    /** The pitch of an event: the anchor plus its interval moved by octaves into the range
        and onto the nearest scale pitch.
    */
    int eventPitch (const GuitarDraftEvent& event, const Ostrel4PortableGenerationSettings& s, const GuitarPitchContext& pitches)
    {
        // For a range of 40-52, pitch 35 moves up (5 + 11) / 12 = 1 octave to 47, and 60 moves
        // down (8 + 11) / 12 = 1 octave to 48. The 11 rounds the division up, so 28 also needs
        // just one octave to reach 40.
        int p = pitches.anchor + event.interval;

        // Up by octaves while below lowNote, then down while above highNote, in closed form
        // (for an inverted range the second move ends below lowNote, as the loops would).
        if (p < s.lowNote)
            p += 12 * ((s.lowNote - p + 11) / 12);

        if (p > s.highNote)
            p -= 12 * ((p - s.highNote + 11) / 12);

        // A range narrower than an octave can be jumped over: with 40-45, pitch 47 drops to 35 and
        // is raised to 40 here.
        p = std::max (p, s.lowNote);
        return nearestScalePitch (pitches.scalePitches, p);
    }

    /** The accent factor of an event's step within the bar. */
    double accentFactor (const GuitarDraftEvent& event) noexcept
    {
        const auto step = event.step;
        // Steps 4, 8 and 12 get 0.55, other even steps 0.22 and odd steps nothing. The step counts
        // from the bar start, so the emphasis restarts with each bar whatever the bar's length in
        // steps.
        double f = step % 16 == 0 ? 1.0 : step % 4 == 0 ? 0.55 : (step % 2 != 0 ? 0.0 : 0.22);

        if (event.accent)
            f += 0.65;

        return f;
    }

    /** Base velocity plus the accent and a jitter draw (when there is jitter), 1-127. */
    int eventVelocity (double factor, const Ostrel4PortableGenerationSettings& s, GuitarDeterministicRng& rng)
    {
        int jitter = 0;

        if (s.velocityJitter > 0)
        {
            // A jitter of 5 draws from 11 values, 0-10, and shifts them to -5..5. With jitter off
            // no draw is taken, so switching it on also changes later ratchet decisions.
            const auto n = static_cast<std::uint32_t> (s.velocityJitter);
            jitter = static_cast<int> (rng.nextBelow (2 * n + 1)) - s.velocityJitter;
        }

        // At full accentAmount an accented step 0 adds 1.65 * 18 = 29.7, rounded to 30, and an
        // accented step 15 adds 0.65 * 18 = 11.7, rounded to 12.
        const auto accent = roundHalfAway (static_cast<double> (clamp01 (s.accentAmount)) * factor * 18.0);
        return std::clamp (accent + s.velocity + jitter, 1, 127);
    }

    double gateShare (const Ostrel4PortableGenerationSettings& s) noexcept
    {
        // The floor keeps a gate of 0 from producing ratchet hits of no length, which pushRatchet
        // would drop.
        return static_cast<double> (std::max (0.05f, clamp01 (s.gate)));
    }

    /** A ratchet: two hits half a step apart, each with its own jitter. */
    void pushRatchet (KSScratchVector<GuitarRenderEvent>& events, const GuitarDraftEvent& event, int absStep,
                      const Ostrel4PortableGenerationSettings& s, const GuitarPitchContext& pitches,
                      GuitarDeterministicRng& rng)
    {
        const int pitch = eventPitch (event, s, pitches);
        // With 0.25-beat steps, step 6 hits at 1.5 and 1.625 beats, and a gate of 0.8 makes each
        // hit 0.1 long. The event's own length is not used.
        const double half = s.stepBeats / 2.0;
        // Computed once from the accented event, so both hits get the accent's velocity although
        // only the first carries the accent flag.
        const double factor = accentFactor (event);

        for (int hit = 0; hit < 2; ++hit)
        {
            const double start = absStep * s.stepBeats + hit * half;

            if (start < 0.0 || start >= s.lengthBeats)
                continue;

            const int velocity = eventVelocity (factor, s, rng);
            const double length = std::min (s.lengthBeats - start, gateShare (s) * half);

            if (length > 0.0)
                events.push_back ({ start, length, pitch, velocity, absStep, hit, hit == 0 && event.accent, true,
                                    GuitarArticulation::ratchet });
        }
    }
}

//==============================================================================
const char* guitarArticulationName (std::int32_t code) noexcept
{
    switch (code)
    {
        case GuitarArticulation::normal:     return "Normal";
        case GuitarArticulation::tie:        return "Tie";
        case GuitarArticulation::slide:      return "Slide";
        case GuitarArticulation::ratchet:    return "Ratchet";
        case GuitarArticulation::palmMute:   return "PalmMute";
        case GuitarArticulation::accentPalm: return "AccentPalm";
        case GuitarArticulation::open:       return "Open";
        case GuitarArticulation::lead:       return "Lead";
        case GuitarArticulation::ghost:      return "Ghost";
        case GuitarArticulation::hybrid:     return "Hybrid";
        default:                             return "PalmMute";
    }
}

std::span<const GuitarDraftEvent> guitarPhraseTemplate (int index) noexcept
{
    // Index 5 and anything outside 0-4 share the default. The spans refer to arrays with static
    // storage, so they stay valid after the call.
    switch (index)
    {
        case 0:  return guitarTemplate0;
        case 1:  return guitarTemplate1;
        case 2:  return guitarTemplate2;
        case 3:  return guitarTemplate3;
        case 4:  return guitarTemplate4;
        default: return guitarTemplate5;
    }
}

KSScratchVector<int> guitarScalePitches (const Ostrel4PortableGenerationSettings& s)
{
    const auto intervals = leadArpScaleIntervalsFromScaleId (s.scaleId);
    KSScratchVector<int> pitches;

    for (int p = s.lowNote; p <= s.highNote; ++p)
        if (std::find (intervals.begin(), intervals.end(), pitchClass (p - s.rootNote)) != intervals.end())
            pitches.push_back (p);

    // Written out because std::clamp requires low <= high, and an inverted range, which skips the
    // loop above, ends up here.
    if (pitches.empty())
        pitches.push_back (s.rootNote < s.lowNote ? s.lowNote : std::min (s.rootNote, s.highNote));

    return pitches;
}

int guitarAnchorNote (const Ostrel4PortableGenerationSettings& s, const KSScratchVector<int>& scalePitches)
{
    // A range of 40-64 gives 40 + 7.92, rounded to 48. With root 40 the candidates are 40, 52 and
    // 64, and 52 wins with a distance of 4.
    const int target = roundHalfAway (s.lowNote + 0.33 * (s.highNote - s.lowNote));
    int anchor = nearestScalePitch (scalePitches, target);

    if (s.highNote >= s.lowNote)
    {
        const int rootClass = pitchClass (s.rootNote);
        bool found = false;

        for (int p = s.lowNote; p <= s.highNote; ++p)
        {
            if (pitchClass (p) != rootClass)
                continue;

            // The first root pitch replaces the scale-based anchor even when it lies farther from
            // the target; after that only a strictly closer one does, which leaves the lower pitch
            // on a tie.
            if (! found || std::abs (p - target) < std::abs (anchor - target))
                anchor = p;

            found = true;
        }
    }

    return anchor < s.lowNote ? s.lowNote : std::min (anchor, s.highNote);
}

int guitarChooseTemplate (const Ostrel4PortableGenerationSettings& s, GuitarDeterministicRng& rng) noexcept
{
    const auto r = static_cast<int> (rng.nextBelow (s.allowGhostNotes ? 6u : 5u));

    if (s.allowGhostNotes)
        return r;

    // Closes the gap at index 2: draws 0-4 become 0, 1, 3, 4, 5.
    return r >= 2 ? r + 1 : r;
}

KSScratchVector<GuitarDraftEvent> guitarThinByDensity (std::span<const GuitarDraftEvent> phraseTemplate,
                                                   const Ostrel4PortableGenerationSettings& s,
                                                   GuitarDeterministicRng& rng)
{
    // Complexity and density of 0.5 each give 0.09 + 0.34 + 0.18 = 0.61. Even with both at 0,
    // optional events keep a chance of 0.18.
    const float keep = clamp01 (s.complexity * 0.18f + s.density * 0.68f + 0.18f);
    const bool simple = s.complexity <= 0.34f;

    KSScratchVector<GuitarDraftEvent> kept;
    kept.reserve (phraseTemplate.size() + 1);

    for (auto e : phraseTemplate)
    {
        // Simplifying changes only the copy e, never the template. It turns Ghost events into
        // audible PalmMute ones whether or not ghosts are allowed, so the dropping branch below
        // applies only above 0.34. Interval 12 or 10 becomes 7, and 6 becomes 5.
        if (simple)
        {
            if (e.interval == 6)
                e.interval = 5;

            if (std::abs (e.interval) > 7)
                e.interval = e.interval > 0 ? 7 : -5;

            if (e.articulation == GuitarArticulation::lead || e.articulation == GuitarArticulation::hybrid)
                e.articulation = e.accent ? GuitarArticulation::open : GuitarArticulation::palmMute;

            if (e.articulation == GuitarArticulation::ghost)
                e.articulation = GuitarArticulation::palmMute;

            e.slide = false;
        }
        else if (e.articulation == GuitarArticulation::ghost && ! s.allowGhostNotes)
        {
            continue;
        }

        // The draw comes last in the condition, so fixed events and those on steps 0 and 8 use up
        // no random number.
        if (e.optional && e.step != 0 && e.step != 8 && ! (rng.nextUnit() < keep))
            continue;

        kept.push_back (e);
    }

    // A span without a surviving step 0, for instance an empty one, gets the accented root. It is
    // appended at the end, hence the sort below.
    if (std::none_of (kept.begin(), kept.end(), [] (const GuitarDraftEvent& e) { return e.step == 0; }))
        kept.push_back (rootEvent);

    stableSortByStep (kept);
    return kept;
}

void guitarAddComplexityEvents (KSScratchVector<GuitarDraftEvent>& phrase, const Ostrel4PortableGenerationSettings& s,
                                GuitarDeterministicRng& rng)
{
    // The chance runs from 0.25 at responseAmount 0 to 0.6 at 1. At a complexity of 0.62 or less
    // the draw is not taken at all.
    if (s.complexity > 0.62f && rng.nextUnit() < clamp01 (s.responseAmount * 0.35f + 0.25f))
        phrase.push_back (ev (7, 1, 0, 4, "OV"));

    if (s.complexity > 0.72f)
        phrase.push_back (ev (15, 1, 7, 6, "AOV"));

    stableSortByStep (phrase);

    KSScratchVector<GuitarDraftEvent> merged;
    merged.reserve (phrase.size());

    for (const auto& e : phrase)
    {
        if (! merged.empty() && merged.back().step == e.step)
        {
            // An added event comes second within its step. The accented step 15 therefore replaces
            // template 1's plain one, and the plain step 7 replaces template 2's unaccented one
            // but would lose to an accented one.
            if (e.accent || ! merged.back().accent)
                merged.back() = e;
        }
        else
        {
            merged.push_back (e);
        }
    }

    phrase = std::move (merged);
}

KSScratchVector<GuitarDraftEvent> guitarMakeResponse (const KSScratchVector<GuitarDraftEvent>& phrase,
                                                  const Ostrel4PortableGenerationSettings& s,
                                                  GuitarDeterministicRng& rng)
{
    const float p = clamp01 (s.expression * 0.7f + s.complexity * 0.35f);

    KSScratchVector<GuitarDraftEvent> response;
    response.reserve (phrase.size() + 4);

    for (auto e : phrase)
    {
        // Makes room for the tail. At 0.24 or below these events stay, and one on step 13 survives
        // because the tail there fills only 12, 14 and 15.
        if (e.step >= 12 && s.complexity > 0.24f)
            continue;

        if (e.variable && rng.nextUnit() < p)
        {
            // Later steps are re-pitched without a second draw, while steps 0-7 change less than
            // half the time, so the response opens closer to the phrase.
            const bool repitch = e.step <= 7 ? rng.nextUnit() < 0.45f : true;

            if (repitch)
                e.interval = responseIntervalPool[rng.nextBelow (static_cast<std::uint32_t> (responseIntervalPool.size()))];

            if (s.complexity > 0.55f && rng.nextUnit() < 0.35f)
                e.articulation = e.articulation == GuitarArticulation::palmMute ? GuitarArticulation::open
                                                                                : GuitarArticulation::lead;
        }

        // Comes after the re-pitching and overrides it; the draws above have still been taken.
        if (e.step == 10 && s.complexity > 0.5f)
            e.interval = 5;

        response.push_back (e);
    }

    if (s.complexity < 0.35f)
    {
        // Pushed after the phrase events so that the merge below lets the tail win. Both tails
        // fall to the root, this one through intervals 5, 3 and 0.
        response.push_back (ev (12, 1, 5, 6, "V"));
        response.push_back (ev (14, 1, 3, 6, "V"));
        response.push_back (ev (15, 1, 0, 5, "A"));
    }
    else
    {
        response.push_back (ev (11, 1, 7, 6, "AV"));
        response.push_back (ev (12, 1, s.complexity > 0.72f ? 12 : 5, 7, "AV"));
        response.push_back (ev (14, 1, 3, 7, "V"));
        response.push_back (ev (15, 1, 0, 5, "A"));
    }

    if (! s.allowGhostNotes)
        for (auto& e : response)
            if (e.articulation == GuitarArticulation::ghost)
                e.articulation = GuitarArticulation::palmMute;

    stableSortByStep (response);

    KSScratchVector<GuitarDraftEvent> merged;
    merged.reserve (response.size());

    for (const auto& e : response)
    {
        // Unlike the phrase merge, accents do not count here: at complexity 0.2 the tail's plain
        // step 14 replaces an accented phrase event on that step.
        if (! merged.empty() && merged.back().step == e.step)
            merged.back() = e;
        else
            merged.push_back (e);
    }

    return merged;
}

void guitarPushPortableEvent (KSScratchVector<GuitarRenderEvent>& events, const GuitarDraftEvent& event, int absStep,
                              const Ostrel4PortableGenerationSettings& s, const GuitarPitchContext& pitches,
                              GuitarDeterministicRng& rng)
{
    const double start = absStep * s.stepBeats;

    if (start < 0.0 || start >= s.lengthBeats)
        return;

    const int pitch = eventPitch (event, s, pitches);
    const int velocity = eventVelocity (accentFactor (event), s, rng);

    double length = gateShare (s) * s.stepBeats * std::max (1, event.length);
    // The minimum comes before the cut at the riff end, since a raised length could otherwise run
    // past it. A gate of 0.5 on a two-step event gives one full step; a gate of 0.05 on one step
    // is raised to 0.1.
    length = std::max (length, 0.1 * s.stepBeats);
    length = std::min (length, s.lengthBeats - start);

    // Simplified phrases have lost their slide flags already, so slides need a complexity above
    // 0.34 as well as allowSlides.
    const bool slides = event.slide && s.allowSlides && event.articulation != GuitarArticulation::ghost;
    const auto articulation = slides ? GuitarArticulation::slide : event.articulation;

    events.push_back ({ start, length, pitch, velocity, absStep, 0, event.accent,
                        articulation != GuitarArticulation::ghost, articulation });
}

void guitarClampAndValidateEvents (KSScratchVector<GuitarRenderEvent>& events, const Ostrel4PortableGenerationSettings& s)
{
    // Riffs shorter than a quarter beat are checked against 0.25, so the distance to the limit
    // stays positive for the events kept.
    const double limit = std::max (s.lengthBeats, 0.25);

    events.erase (std::remove_if (events.begin(), events.end(), [limit] (const GuitarRenderEvent& e)
                                  {
                                      return e.start < 0.0 || e.start >= limit || e.length <= 0.0;
                                  }),
                  events.end());

    // Starts are multiples of half a step, so "closer than the tolerance" only ever joins
    // starts that are equal up to rounding.
    ksStableSort (events.begin(), events.end(), [] (const GuitarRenderEvent& a, const GuitarRenderEvent& b)
    {
        if (std::abs (a.start - b.start) < sameStartTolerance)
            return a.hitIndex < b.hitIndex;

        return a.start < b.start;
    });

    KSScratchVector<GuitarRenderEvent> merged;
    merged.reserve (events.size());

    for (const auto& e : events)
    {
        if (! merged.empty() && std::abs (e.start - merged.back().start) < sameStartTolerance)
        {
            // Equal starts arise when bars overlap. With half-beat steps a bar advances 8 steps,
            // so step 8 of one bar meets step 0 of the next; the later bar wins unless only the
            // earlier event is accented.
            if (e.accent || ! merged.back().accent)
                merged.back() = e;
        }
        else
        {
            merged.push_back (e);
        }
    }

    // The legato cut: Ghost events end the note before them too.
    if (s.monophonic)
    {
        for (std::size_t i = 0; i < merged.size(); ++i)
        {
            // Shortens but never extends: a note at 1.0 lasting 0.4 is cut to 0.25 when the next
            // starts at 1.25. The last note is measured against the limit.
            const double next = i + 1 < merged.size() ? merged[i + 1].start : limit;
            merged[i].length = std::min (merged[i].length, std::max (next - merged[i].start, 0.0001));
        }
    }

    for (auto& e : merged)
    {
        // The order of min and max gives lowNote for an inverted range, where std::clamp would be
        // undefined.
        e.pitch = std::max (std::min (e.pitch, s.highNote), s.lowNote);
        e.velocity = std::clamp (e.velocity, 1, 127);
        e.length = std::min (e.length, std::max (limit - e.start, 0.0001));
    }

    merged.erase (std::remove_if (merged.begin(), merged.end(), [] (const GuitarRenderEvent& e) { return e.length <= 0.0; }),
                  merged.end());

    events = std::move (merged);
}

KSScratchVector<GuitarRenderEvent> buildGuitarRenderEvents (const Ostrel4PortableGenerationSettings& s)
{
    // The bar layout divides by the step length; a record that was not built for a lane
    // could hold anything there.
    if (! (s.stepBeats > 0.0) || ! std::isfinite (s.stepBeats) || ! std::isfinite (s.lengthBeats))
        return {};

    // Stages must run in this order to reproduce a riff from its seed.
    GuitarDeterministicRng rng (static_cast<std::uint32_t> (s.seed));

    GuitarPitchContext pitches;
    pitches.scalePitches = guitarScalePitches (s);
    pitches.anchor = guitarAnchorNote (s, pitches.scalePitches);

    const auto templateIndex = guitarChooseTemplate (s, rng);
    auto phrase = guitarThinByDensity (guitarPhraseTemplate (templateIndex), s, rng);
    guitarAddComplexityEvents (phrase, s, rng);
    // Built even when the riff has a single bar, so its draws always come before those of
    // rendering.
    const auto response = guitarMakeResponse (phrase, s, rng);

    // At most a few thousand steps, so that no setting can make the loop run away; a lane
    // holds at most 128 steps.
    constexpr double maxSteps = 8192.0;
    // Clamped while still a double, because converting an out-of-range value to int is undefined.
    // Rounding up keeps a partial last step: 10.1 beats of 0.25 give 41 steps.
    const int steps = static_cast<int> (std::clamp (std::ceil (s.lengthBeats / s.stepBeats), 1.0, maxSteps));
    // Four beats make a bar: 16 steps of 0.25 or 12 of a third. The minimum of 1 guarantees that
    // the loop below advances.
    const int barSteps = static_cast<int> (std::clamp (std::round (4.0 / s.stepBeats), 1.0, maxSteps));

    KSScratchVector<GuitarRenderEvent> events;
    events.reserve (static_cast<std::size_t> (std::min (steps, 512)) * 2);

    for (int barStart = 0; barStart < steps; barStart += barSteps)
    {
        // Forty steps of 0.25 beats start bars at 0, 16 and 32: phrase, response, then the first
        // eight steps of the phrase.
        const auto& bar = (barStart / barSteps) % 2 == 0 ? phrase : response;

        for (const auto& e : bar)
        {
            const int absStep = barStart + e.step;

            if (absStep >= steps)
                continue;

            // Tests the articulation code, not the slide flag, so an event marked S can still
            // become a ratchet. Events that do not qualify take no draw; for the others the chance
            // is 0.135 at complexity 1.
            const bool mayRatchet = s.allowRatchets && s.complexity > 0.68f
                                    && e.articulation != GuitarArticulation::slide && e.articulation != GuitarArticulation::ghost
                                    && e.step != 0 && e.step != 8;

            if (mayRatchet && rng.nextUnit() < clamp01 (s.complexity * 0.08f + 0.055f))
                pushRatchet (events, e, absStep, s, pitches, rng);
            else
                guitarPushPortableEvent (events, e, absStep, s, pitches, rng);
        }
    }

    if (events.empty())
        guitarPushPortableEvent (events, rootEvent, 0, s, pitches, rng);

    guitarClampAndValidateEvents (events, s);
    return events;
}

void generateGuitarLikeNotes (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings)
{
    Ostrel4RiffWriter writer (lane);   // the lane lock, and the riff written once at the end

    constexpr int riffEnd = Ostrel4LaneRendering::riffEnd;

    for (const auto& e : buildGuitarRenderEvents (settings))
    {
        // Skipped only now, after inaudible events have already shortened the notes before them.
        if (! e.audible)
            continue;

        const auto engineStart = roundHalfEven (e.start * 400.0);

        if (engineStart >= riffEnd)
            continue;

        // The lower bound matters for tiny lengths: 0.0001 beats would round to 0 engine steps and
        // is written as 1.
        const auto engineLength = std::min<std::int64_t> (std::max<std::int64_t> (1, roundHalfEven (e.length * 400.0)),
                                                          riffEnd - engineStart);
        const auto velocity = std::clamp (e.velocity, 1, 127);

        Ostrel4DebugRenderedNote details;
        details.velocity = velocity;
        details.tag = e.accent ? 1 : 0;
        details.generated = 1;
        details.detailA = e.hitIndex;
        details.detailB = e.step;
        details.articulation = guitarArticulationName (e.articulation);

        writer.append (static_cast<int> (engineStart), static_cast<int> (engineLength),
                                    std::clamp (e.pitch, 0, 127), velocity, details);
    }
}

/*
 * Builds a one-voice riff by bending a curated motif with a seed and fitting its degrees to the
 * caller's scale and pitch range. Both generate() functions go through generateInto(), which
 * checks the settings, settles motif and articulation, mutates a copy of the degree pool and walks
 * the bars one sixteenth at a time into a stack buffer. The choices hash the seed with a tag, so
 * they do not depend on call order; only the velocity jitter comes from a generator that advances
 * from note to note. The Ostrel4 part turns a key-based request into settings and the resulting
 * ticks into engine steps.
 */
#include "generation/neondrive/Generator.h"

#include <boost/container/static_vector.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace NeonDrive
{
namespace
{
    constexpr std::uint32_t highestProfile = (std::uint32_t) Profile::italo;

    // The walk writes into this stack buffer, so generating allocates nothing but the
    // result's own list (sized exactly once at the end).
    using NoteBuffer = boost::container::static_vector<Note, maxPatternNotes>;

    // Remainder in 0 .. divisor - 1 for negative values too, where % alone keeps the sign: -1 over
    // 7 gives 6. Array indices and pitch classes below rely on this.
    constexpr int positiveModulo (int value, int divisor) noexcept
    {
        const auto r = value % divisor;
        return r < 0 ? r + divisor : r;
    }

    /** Runs every step of the generation. Writes the result fields into head and the notes
        into buffer only when it succeeds; returns the status either way. */
    std::uint32_t generateInto (const Settings& s, Pattern& head, NoteBuffer& buffer)
    {
        // Must come first: the bar limit keeps the walk within the buffer's capacity, and the
        // scale and range limits hold for the steps that follow.
        if (! settingsAreValid (s, highestProfile))
            return (std::uint32_t) Status::invalidSettings;

        const auto scale = makeWorkingScale (s.scale);
        const auto tonic = (std::int32_t) s.tonic;
        const auto candidates = findCandidates (s.lowNote, s.highNote, tonic, scale);

        // Tested before the motif is looked up, so a range without scale notes is reported even
        // when the motif id is unknown as well.
        if (candidates.size == 0)
            return (std::uint32_t) Status::noScaleNotesInRange;

        const Motif* motif = nullptr;

        if (s.motifId == 0)
        {
            motif = chooseMotif (s.seed, s.profile != 0 ? s.profile : (std::uint32_t) chooseProfile (s.seed));

            if (motif == nullptr) // every profile has a motif; kept for safety
                return (std::uint32_t) Status::unknownMotif;
        }
        else
        {
            motif = findMotif (s.motifId);

            if (motif == nullptr)
                return (std::uint32_t) Status::unknownMotif;

            // An explicit motif brings its own profile. Profile 0 accepts any motif; another value
            // has to agree with it.
            if (s.profile != 0 && s.profile != motif->profile)
                return (std::uint32_t) Status::profileMismatch;
        }

        const auto& m = *motif;
        const auto articulation = s.articulation != 0 ? s.articulation : (std::uint32_t) chooseArticulation (s.seed).first;
        const auto lengthTicks = s.bars * ticksPerBar;

        // Every failing return lies above this point, so a failed call leaves these fields at
        // their defaults.
        head.status = (std::uint32_t) Status::ok;
        head.profile = m.profile;
        head.articulation = articulation;
        head.motifId = m.id;
        head.bpm = (std::uint32_t) m.bpm;
        head.lengthTicks = (std::uint32_t) lengthTicks;
        head.tonic = s.tonic;

        // The motif is constant data, so the mutation works on a copy. The copy has no bounds
        // check: a motif's pool must not exceed maxDegreePool. The span leaves out the unused
        // tail.
        std::array<std::int32_t, maxDegreePool> pool {};
        std::copy (m.degrees.begin(), m.degrees.end(), pool.begin());
        const std::span<std::int32_t> degrees (pool.data(), m.degrees.size());
        mutateDegrees (degrees, s.seed, s.mutationAmount);

        // Takes the motif itself, not the mutated pool, so a 0 created or moved by mutation has no
        // say in the rotation.
        const auto rotation = (std::size_t) phraseRotation (m, s.seed, s.mutationAmount);

        // First position of each sixteenth of the bar in the motif's onsets, or -1.
        std::array<int, sixteenthsPerBar> onsetIndex {};
        onsetIndex.fill (-1);

        // The test for a negative entry keeps the first of equal onsets: with onsets 0, 4, 4,
        // sixteenth 4 gets index 1 and index 2 is never played.
        for (std::size_t j = 0; j < m.onsets.size(); ++j)
            if (onsetIndex[(std::size_t) m.onsets[j]] < 0)
                onsetIndex[(std::size_t) m.onsets[j]] = (int) j;

        // One generator serves the whole walk, so a note's jitter depends on how many notes came
        // before it. Drawing more or fewer values per note would change all later velocities.
        XorShift32 jitterGenerator { s.seed };
        std::size_t n = 0;

        // Two counters run here: j is the onset's place within the bar and selects the length,
        // while n counts notes over the whole pattern and cycles contour, gates and accents, each
        // at its own list length. Those cycles can therefore drift against the bar.
        for (std::int32_t sixteenth = 0; sixteenth < s.bars * sixteenthsPerBar; ++sixteenth)
        {
            const auto j = onsetIndex[(std::size_t) (sixteenth % sixteenthsPerBar)];

            if (j < 0)
                continue;

            // Overrides span two bars, so they repeat every 32 sixteenths while onsets repeat
            // every 16. A negative entry means no override. An override bypasses the mutated pool,
            // yet n still advances, so the contour keeps its place.
            const auto fixedDegree = m.degreeOverrides[(std::size_t) (sixteenth % 32)];
            const auto degree = fixedDegree >= 0 ? fixedDegree
                                                 : degrees[(std::size_t) m.contour[(rotation + n) % m.contour.size()]];
            const auto gate = articulation == (std::uint32_t) Articulation::staccato ? 0.25 : m.gates[n % m.gates.size()];
            const auto accent = m.accents[n % m.accents.size()];
            const auto jitter = velocityJitter (jitterGenerator, m.humanize);
            // The gate is a fraction of the motif length in sixteenths of 240 ticks: staccato on a
            // length of 1 gives 0.25 x 1 x 240 = 60 ticks. The floor of 1 keeps a tiny gate from
            // rounding to nothing.
            const auto duration = std::max (1, (std::int32_t) std::lround (gate * m.lengths[(std::size_t) j] * 240.0));
            const auto pitch = degreeToPitch (degree, tonic, scale, candidates);
            const auto velocity = std::clamp (jitter + accent + m.baseVelocity + s.velocityOffset, 1, 127);

            // At most one note is added per sixteenth, and 16 bars of 16 match the buffer's
            // capacity exactly.
            buffer.push_back ({ sixteenth * ticksPerSixteenth, duration, pitch, velocity, s.channel, accent > 0 });
            ++n;
        }

        legatoClamp ({ buffer.data(), buffer.size() }, lengthTicks);
        return (std::uint32_t) Status::ok;
    }
} // namespace

const char* profileName (Profile profile) noexcept
{
    // Indexed by the numeric value of Profile, so the order must follow the enum.
    static constexpr const char* names[] { "Auto", "Outrun", "Dreamwave", "Darksynth", "Chillsynth", "Italo" };
    const auto index = (std::uint32_t) profile;
    return index < std::size (names) ? names[index] : "Invalid";
}

const char* statusMessage (Status code) noexcept
{
    const auto status = (std::uint32_t) code;
    // Indexed by the numeric value of Status; a new code needs its text at the same position.
    static constexpr const char* texts[] {
        "OK",
        "Invalid settings",
        "Unknown or retired motif",
        "Motif does not belong to requested profile",
        "No selected scale notes in the requested pitch range",
    };

    return status < std::size (texts) ? texts[status] : "Unknown status";
}

const std::vector<MotifInfo>& motifs()
{
    // The lambda fills the list within the static's initialisation, so a thread arriving meanwhile
    // waits instead of seeing a partial list.
    static const std::vector<MotifInfo> list = []
    {
        std::vector<MotifInfo> infos;

        for (const auto& m : curatedMotifs())
            infos.push_back ({ m.id, m.profile, m.name, (std::uint32_t) m.bpm, (std::uint32_t) m.code });

        return infos;
    }();

    return list;
}

Pattern generate (const Settings& settings)
{
    Pattern pattern;
    NoteBuffer buffer;
    pattern.status = generateInto (settings, pattern, buffer);
    // After a failure the buffer is still empty, and so is the note list.
    pattern.notes.assign (buffer.begin(), buffer.end());
    return pattern;
}

//==============================================================================
std::uint32_t lowbias32 (std::uint32_t x) noexcept
{
    // Each step can be undone (xor-shifts and odd multipliers modulo 2^32), so different inputs
    // never share a result.
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

double tagUnit (std::uint32_t x, std::uint32_t tag) noexcept
{
    // The largest hash, 2^32 - 1, still scales to below 1 because a double holds it exactly.
    // Callers depend on that when they multiply by a count and round down.
    return (double) lowbias32 (x ^ tag) * 0x1.0p-32;
}

std::uint32_t XorShift32::next() noexcept
{
    // Zero maps to zero, so with seed 0 the state stays there and each jittered note gets exactly
    // -humanize.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

std::int32_t velocityJitter (XorShift32& generator, std::int32_t humanize) noexcept
{
    if (humanize == 0)
        return 0;

    const auto state = generator.next();
    // Scales the state to 2 x humanize + 1 equal slots, truncates, then centres: humanize 3 gives
    // 0 .. 6, less 3, so -3 .. 3.
    return (std::int32_t) ((double) (2 * humanize + 1) * (double) state * 0x1.0p-32) - humanize;
}

Profile chooseProfile (std::uint32_t seed) noexcept
{
    const auto a = 6.0 * tagUnit (seed, Tags::style);

    if (a < 1.0)
        return Profile::outrun;

    if (a < 2.0)
        return Profile::dreamwave;

    if (a < 4.0)
        return Profile::darksynth;

    if (a < 5.0)
        return Profile::chillsynth;

    return Profile::italo;
}

std::pair<int, double> chooseArticulation (std::uint32_t seed) noexcept
{
    const auto u = tagUnit (seed, Tags::gate);
    return { u < 0.2 ? (int) Articulation::staccato : (int) Articulation::normal, u };
}

const Motif* chooseMotif (std::uint32_t seed, std::uint32_t profile) noexcept
{
    const auto motifs = curatedMotifs();
    const auto count = (std::size_t) std::count_if (motifs.begin(), motifs.end(), [profile] (const Motif& m)
                                                    { return m.profile == profile; });

    if (count == 0)
        return nullptr;

    // The draw is below 1, so the choice stays below count: 3 motifs and a draw of 0.7 give 2, the
    // third match. The loop counts down on matching motifs only, since && skips the decrement for
    // others.
    auto choice = (std::size_t) std::floor ((double) count * tagUnit (seed, Tags::motif));

    for (const auto& m : motifs)
        if (m.profile == profile && choice-- == 0)
            return &m;

    return nullptr;
}

// With an amount of 0 no draw can fall below the threshold, so the pool is unchanged; with 1, a
// step has a chance of 0.5 and an octave 0.3.
void mutateDegrees (std::span<std::int32_t> degrees, std::uint32_t seed, double mutationAmount) noexcept
{
    constexpr auto stepTag = Tags::voicing ^ 0x11111111u;
    constexpr auto octaveTag = Tags::voicing ^ 0x22222222u;
    constexpr auto octaveDownTag = Tags::voicing ^ 0x33333333u;

    for (std::size_t i = 0; i < degrees.size(); ++i)
    {
        auto d = degrees[i];

        // Degrees 0, 7, 14 and so on are the tonic in some octave and stay fixed as anchors.
        if (positiveModulo (d, 7) == 0)
            continue;

        // The key depends on position alone, so skipping one degree does not shift the draws of
        // the others.
        const auto k = seed ^ ((std::uint32_t) i * 0x9E3779B9u);

        if (tagUnit (k, Tags::voicing) < 0.5 * mutationAmount)
        {
            d += tagUnit (k, stepTag) < 0.5 ? -1 : 1;
            degrees[i] = d;
        }

        if (tagUnit (k, octaveTag) < 0.3 * mutationAmount)
        {
            // Uses the degree after its step: 6 may become 7 and then drop to 0. Below 7 the move
            // is always upward, so it never takes a non-negative degree below zero.
            d += (d >= 7 && tagUnit (k, octaveDownTag) < 0.5) ? -7 : 7;
            degrees[i] = d;
        }
    }
}

std::int32_t phraseRotation (const Motif& motif, std::uint32_t seed, double mutationAmount) noexcept
{
    if (std::find (motif.degrees.begin(), motif.degrees.end(), 0) != motif.degrees.end())
        return 0;

    // The draw is at least 0 and below 1, so amount 0 never rotates and amount 1 always passes
    // this test.
    if (! (mutationAmount > tagUnit (seed, Tags::phase)))
        return 0;

    return (std::int32_t) std::floor ((double) motif.contour.size() * tagUnit (seed, Tags::phaseAmount));
}

bool WorkingScale::contains (std::int32_t pitchClass) const noexcept
{
    // Needs the ascending order made by makeWorkingScale(); entries past size are filler zeros and
    // must stay out of the search.
    return std::binary_search (pitchClasses.begin(), pitchClasses.begin() + size, pitchClass);
}

WorkingScale makeWorkingScale (std::span<const std::int32_t> scale) noexcept
{
    // Flags give order and uniqueness in one pass: 7, 0, 3, 7 becomes 0, 3, 7.
    std::array<bool, 12> present {};

    for (auto pc : scale)
        if (pc >= 0 && pc < 12)
            present[(std::size_t) pc] = true;

    WorkingScale result;

    for (std::int32_t pc = 0; pc < 12; ++pc)
        if (present[(std::size_t) pc])
            result.pitchClasses[(std::size_t) result.size++] = pc;

    return result;
}

Candidates findCandidates (std::int32_t lowNote, std::int32_t highNote, std::int32_t tonic, const WorkingScale& scale) noexcept
{
    Candidates result;

    for (auto p = std::max (0, lowNote); p <= std::min (127, highNote); ++p)
        if (scale.contains (positiveModulo (p - tonic, 12)))
            result.pitches[(std::size_t) result.size++] = p;

    return result;
}

std::int32_t nearestCandidate (const Candidates& candidates, std::int32_t target) noexcept
{
    if (candidates.size == 0)
        return target;

    auto best = candidates.pitches[0];
    // Circular distance is at most 6, so 13 makes the first candidate always replace the starting
    // values.
    auto bestClassDistance = 13;
    auto bestDistance = 0;

    for (std::int32_t i = 0; i < candidates.size; ++i)
    {
        const auto c = candidates.pitches[(std::size_t) i];
        const auto m = positiveModulo (c - target, 12);
        const auto classDistance = std::min (m, 12 - m);
        const auto distance = std::abs (c - target);

        // Pitch class outranks closeness: for target 45, candidate 57 beats 44. Strict comparisons
        // over ascending pitches let the lower one win a tie, so 33 beats 57.
        if (classDistance < bestClassDistance || (classDistance == bestClassDistance && distance < bestDistance))
        {
            best = c;
            bestClassDistance = classDistance;
            bestDistance = distance;
        }
    }

    return best;
}

std::int32_t pitchClassForStep (const WorkingScale& scale, std::int32_t step) noexcept
{
    static constexpr std::int32_t naturalMinor[] { 0, 2, 3, 5, 7, 8, 10 };
    const auto reference = naturalMinor[positiveModulo (step, 7)];

    if (scale.size == 7)
        return scale.pitchClasses[(std::size_t) positiveModulo (step, 7)];

    if (scale.size <= 0)
        return reference;

    auto best = scale.pitchClasses[0];

    // Example: with 0, 3, 5, 7, 10, step 1 looks for 2 and finds 3, which is 1 away while 0 is 2
    // away.
    for (std::int32_t i = 1; i < scale.size; ++i)
    {
        const auto pc = scale.pitchClasses[(std::size_t) i];

        if (std::abs (pc - reference) < std::abs (best - reference))
            best = pc;
    }

    return best;
}

std::int32_t degreeToPitch (std::int32_t degree, std::int32_t tonic, const WorkingScale& scale, const Candidates& candidates) noexcept
{
    // Splits the degree so that step is 0 .. 6 and the division is exact. Degree -1 gives step 6
    // and octave -1; with tonic 45 and natural minor the target is 45 + 10 - 12 = 43.
    const auto step = positiveModulo (degree, 7);
    const auto octave = (degree - step) / 7;
    return nearestCandidate (candidates, tonic + pitchClassForStep (scale, step) + 12 * octave);
}

void legatoClamp (std::span<Note> notes, std::int32_t lengthTicks) noexcept
{
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        // Notes must be in rising start order. Durations are only shortened: 480 ticks from 0 with
        // the next note at 240 become 240.
        const auto end = i + 1 < notes.size() ? notes[i + 1].startTick : lengthTicks;
        notes[i].durationTicks = std::min (notes[i].durationTicks, end - notes[i].startTick);
    }
}

bool settingsAreValid (const Settings& s, std::uint32_t highestProfileAllowed) noexcept
{
    if (s.tonic > 127 || s.scale.empty() || s.scale.size() > maxScaleEntries)
        return false;

    for (auto pc : s.scale)
        if (pc < 0 || pc > 11)
            return false;

    // The motif id is not checked here, because an unknown id has its own status.
    return s.lowNote >= 0 && s.lowNote <= s.highNote && s.highNote <= 127 && s.bars >= 1 && s.bars <= maxBars && s.channel >= 1 && s.channel <= 16 && s.profile <= highestProfileAllowed && s.articulation <= (std::uint32_t) Articulation::staccato && std::isfinite (s.mutationAmount) && s.mutationAmount >= 0.0 && s.mutationAmount <= 1.0 && s.velocityOffset >= -126 && s.velocityOffset <= 126;
}

//==============================================================================
namespace Ostrel4
{
    bool requestIsValid (std::uint32_t rootPitchClass,
                         std::span<const std::int32_t> scalePitchClasses,
                         std::int32_t lowNote,
                         std::int32_t highNote) noexcept
    {
        if (rootPitchClass > 11 || lowNote < 0 || lowNote > highNote || highNote > 127)
            return false;

        if (scalePitchClasses.empty() || scalePitchClasses.size() > maxScaleEntries)
            return false;

        // A negative entry is refused too: made relative to the key it could otherwise wrap
        // into a valid but unintended pitch class.
        return std::all_of (scalePitchClasses.begin(), scalePitchClasses.end(), [] (std::int32_t pc)
                            { return pc >= 0 && pc <= 11; });
    }

    std::uint32_t tonicForRange (std::int32_t lowNote, std::uint32_t rootPitchClass) noexcept
    {
        // Low note 40 with key 9 gives 40 + 5 = 45. Low note 125 with key 0 gives 132, lowered to
        // 120; the sum never exceeds 138, so one octave down is enough.
        auto tonic = lowNote + positiveModulo ((std::int32_t) rootPitchClass - lowNote, 12);

        if (tonic > 127)
            tonic -= 12;

        return (std::uint32_t) tonic;
    }

    RelativeScale relativeScale (std::span<const std::int32_t> scalePitchClasses, std::uint32_t rootPitchClass) noexcept
    {
        RelativeScale result;

        for (auto pc : scalePitchClasses.first (std::min (scalePitchClasses.size(), maxScaleEntries)))
            result.pitchClasses[result.size++] = positiveModulo (pc - (std::int32_t) rootPitchClass + 12, 12);

        return result;
    }

    Response generate (const Request& request)
    {
        Response response;

        // Needed before the conversion, which folds values into 0 .. 11 and would hide a bad key
        // or scale entry from settingsAreValid(). Channel and mutation amount pass through
        // unchanged and are checked there.
        if (! requestIsValid (request.rootPitchClass, request.scalePitchClasses, request.lowNote, request.highNote))
            return response;

        const auto scale = relativeScale (request.scalePitchClasses, request.rootPitchClass);

        Settings settings;
        settings.seed = request.seed;
        settings.tonic = tonicForRange (request.lowNote, request.rootPitchClass);
        // A view into the local scale above, which has to stay alive until generateInto() returns.
        settings.scale = scale.view();
        settings.lowNote = request.lowNote;
        settings.highNote = request.highNote;
        settings.bars = bars;
        settings.channel = request.channel;
        settings.profile = 0;
        settings.motifId = 0;
        settings.articulation = 0;
        settings.mutationAmount = request.mutationAmount;
        settings.velocityOffset = 0;

        Pattern head;
        NoteBuffer buffer;
        head.status = generateInto (settings, head, buffer);

        response.status = head.status;
        response.profile = head.profile;
        response.articulation = head.articulation;
        response.motifId = head.motifId;

        if (head.status != (std::uint32_t) Status::ok)
            return response;

        response.notes.reserve (buffer.size());

        for (const auto& note : buffer)
        {
            EngineNote e;
            // 960 ticks become 400 steps, so sixteenth starts convert exactly (240 to 100) while
            // durations may round: 100 ticks give 42 steps, and 1 tick would give 0 without the
            // minimum.
            e.start = (std::int32_t) std::lround ((double) note.startTick / (double) ticksPerQuarter * (double) stepsPerQuarter);
            e.length = std::max (1, (std::int32_t) std::lround ((double) note.durationTicks / (double) ticksPerQuarter * (double) stepsPerQuarter));
            e.length = std::min (e.length, patternSteps - e.start);
            e.pitch = note.pitch;
            e.velocity = note.velocity;
            e.accent = note.accent ? 1 : 0;
            e.step = e.start / stepsPerSequencerStep;
            response.notes.push_back (e);
        }

        // Applies the no-overlap rule again to the rounded lengths. Starts lie at least 100 steps
        // apart, so no length drops to zero. Writing i + 1 < size keeps an empty list from
        // wrapping around.
        for (std::size_t i = 0; i + 1 < response.notes.size(); ++i)
            response.notes[i].length = std::min (response.notes[i].length, response.notes[i + 1].start - response.notes[i].start);

        return response;
    }
} // namespace Ostrel4
} // namespace NeonDrive

/*
 * Turns settings into a looping riff. generateInto does the work: it checks the settings, builds
 * the tonic-relative scale and its candidate pitches, settles the motif, articulation, voicing map
 * and gates, then walks the motif's events until the bars are full. Both generate functions call
 * it with a head and stack buffer of their own: the outer one copies the notes out in ticks, while
 * the Ostrel4 one first translates a lane request and afterwards converts ticks to engine steps.
 * Random choices come from draws keyed by the seed and a tag, so the order of drawing does not
 * matter.
 */
#include "generation/cosmicpulse/Generator.h"

#include <boost/container/static_vector.hpp>

#include <algorithm>
#include <cmath>

namespace CosmicPulse
{
namespace
{
    constexpr std::uint32_t highestProfile = (std::uint32_t) Profile::slowTransformation;
    constexpr std::uint32_t voicingTagBase = NeonDrive::Tags::voicing;

    // A cycle event lasts at least one sixteenth, so a pattern never holds more notes than
    // it has sixteenths. The walk writes into this stack buffer, so generating allocates
    // nothing but the result's own list.
    using NoteBuffer = boost::container::static_vector<Note, NeonDrive::maxPatternNotes>;

    /** The same fields as a Neon Drive record, so the shared range checks apply. */
    NeonDrive::Settings asSharedSettings (const Settings& s) noexcept
    {
        NeonDrive::Settings shared;
        shared.seed = s.seed;
        shared.tonic = s.tonic;
        shared.scale = s.scale;
        shared.lowNote = s.lowNote;
        shared.highNote = s.highNote;
        shared.bars = s.bars;
        shared.channel = s.channel;
        shared.profile = s.profile;
        shared.motifId = s.motifId;
        shared.articulation = s.articulation;
        shared.mutationAmount = s.mutationAmount;
        shared.velocityOffset = s.velocityOffset;
        return shared;
    }

    /** Runs every step of the generation. Writes the result fields into head and the notes
        into buffer only when it succeeds; returns the status either way. */
    std::uint32_t generateInto (const Settings& s, Pattern& head, NoteBuffer& buffer)
    {
        // Has to come first: the steps below rely on the ranges, for instance on bars for the note
        // buffer's capacity and on a non-empty scale for pitchClasses[0].
        if (! NeonDrive::settingsAreValid (asSharedSettings (s), highestProfile))
            return (std::uint32_t) Status::invalidSettings;

        const auto scale = NeonDrive::makeWorkingScale (s.scale);

        if (scale.pitchClasses[0] != 0)
            return (std::uint32_t) Status::scaleWithoutTonic;

        const auto tonic = (std::int32_t) s.tonic;
        const auto candidates = NeonDrive::findCandidates (s.lowNote, s.highNote, tonic, scale);

        if (candidates.size == 0)
            return (std::uint32_t) Status::noScalePitchesInRange;

        const auto first = candidates.pitches.begin();
        const auto last = first + candidates.size;

        // A candidate of 36 against a tonic of 60 gives -24, whose remainder is 0, so tonics below
        // the requested one count as well.
        if (std::none_of (first, last, [tonic] (std::int32_t p)
                          { return (p - tonic) % 12 == 0; }))
            return (std::uint32_t) Status::rangeWithoutTonic;

        const Motif* motif = nullptr;

        if (s.motifId == 0)
        {
            motif = chooseMotif (s.seed, s.profile);

            if (motif == nullptr) // every profile has a motif; kept for safety
                return (std::uint32_t) Status::unknownMotif;
        }
        else
        {
            motif = findMotif (s.motifId);

            if (motif == nullptr)
                return (std::uint32_t) Status::unknownMotif;

            // Profile 0 accepts whatever motif is named; otherwise both must agree. Motif 4
            // belongs to profile 2, so asking for it with profile 1 ends here.
            if (s.profile != 0 && s.profile != motif->profile)
                return (std::uint32_t) Status::profileMismatch;
        }

        const auto& m = *motif;
        const auto articulation = chooseArticulation (m, s.articulation);
        const auto staccato = articulation == (std::uint32_t) Articulation::staccato;
        const auto sixteenths = s.bars * NeonDrive::sixteenthsPerBar;
        const auto lengthTicks = s.bars * NeonDrive::ticksPerBar;

        // The last failing return is above this line, which is what keeps head and buffer
        // untouched on failure. A new check belongs before it.
        head.status = (std::uint32_t) Status::ok;
        head.profile = m.profile;
        head.motifId = m.id;
        head.bpm = (std::uint32_t) m.bpm;
        head.cycleSteps = m.cycleSteps;
        head.accentCycleSteps = m.accentCycleSteps;
        head.articulation = articulation;
        head.lengthTicks = (std::uint32_t) lengthTicks;
        head.tonic = (std::uint32_t) NeonDrive::nearestCandidate (candidates, tonic);
        head.cycleAligned = sixteenths % m.cycleSteps == 0;
        head.accentAligned = sixteenths % m.accentCycleSteps == 0;

        const auto voicing = makeVoicingMap (m, s.seed, s.mutationAmount);

        std::int32_t t = 0;

        // t is the position in sixteenths and grows by at least 1 per event, so the walk ends; the
        // last cycle may stop partway through.
        for (std::int32_t cycle = 0; t < sixteenths; ++cycle)
        {
            const auto gate = gateForCycle (m, articulation, cycle);
            head.alternateGateUsed = head.alternateGateUsed || gate.alternate;

            for (std::size_t i = 0; i < m.events.size() && t < sixteenths; ++i)
            {
                const auto& event = m.events[i];

                // A rest adds no note but still moves t on below. The check also guards the
                // voicing map, which has no entry for restDegree.
                if (event.degree != restDegree)
                {
                    // Staccato measures the gate against one sixteenth whatever the event's
                    // length: a two-sixteenth event lasts 240 x 0.25 = 60 ticks, whereas normal
                    // with gate 0.875 gives 480 x 0.875 = 420.
                    const auto slot = staccato ? NeonDrive::ticksPerSixteenth : event.length * NeonDrive::ticksPerSixteenth;
                    // The cap ends the note one tick before the pattern does. Motif 2 over three
                    // bars starts a two-sixteenth note at sixteenth 47: its normal gate of 0.625
                    // gives 300, but only 11520 - 11280 - 1 = 239 ticks remain.
                    const auto duration = std::min ((std::int32_t) std::lround (slot * gate.gate),
                                                    lengthTicks - t * NeonDrive::ticksPerSixteenth - 1);
                    // Indexed by the position in the pattern and not by the event, so accents run
                    // on across cycles: motif 2 has 9 steps against 12 accents, and the
                    // combination repeats after 36 sixteenths.
                    const auto accent = m.accents[(std::size_t) t % m.accents.size()];
                    const auto pitch = NeonDrive::degreeToPitch (voicing.degreeFor[(std::size_t) event.degree], tonic, scale, candidates);
                    const auto velocity = std::clamp (m.baseVelocity + accent + s.velocityOffset, 1, 127);

                    buffer.push_back ({ t * NeonDrive::ticksPerSixteenth, duration, pitch, velocity, s.channel, accent > 0, (std::int32_t) i, cycle });
                }

                t += event.length;
            }
        }

        return (std::uint32_t) Status::ok;
    }
} // namespace

const char* profileName (Profile profile) noexcept
{
    static constexpr const char* names[] { "Auto", "DeepPulse", "ShiftingCycles", "InterwovenMotion", "SlowTransformation" };
    const auto index = (std::uint32_t) profile;
    return index < std::size (names) ? names[index] : "Invalid";
}

const char* statusMessage (Status code) noexcept
{
    const auto status = (std::uint32_t) code;
    // The position in the list is the status value, so the order has to follow Status.
    static constexpr const char* texts[] {
        "OK",
        "Invalid settings",
        "Unknown motif",
        "Motif/profile mismatch",
        "Selected scale does not contain its tonic",
        "No selected-scale pitches in range",
        "Pitch range does not contain the selected tonic",
    };

    return status < std::size (texts) ? texts[status] : "Unknown status";
}

const std::vector<MotifInfo>& motifs()
{
    static const std::vector<MotifInfo> list = []
    {
        std::vector<MotifInfo> infos;

        // Positional initialisation: the order has to match MotifInfo, where code becomes number,
        // period becomes span and staccato becomes altArticulation.
        for (const auto& m : curatedMotifs())
            infos.push_back ({ m.id, m.code, m.profile, m.name, (std::uint32_t) m.bpm, (std::uint32_t) m.period,
                               (std::uint32_t) m.cycleSteps, (std::uint32_t) m.accentCycleSteps, (std::uint8_t) (m.staccato ? 1 : 0) });

        return infos;
    }();

    return list;
}

Pattern generate (const Settings& settings)
{
    Pattern pattern;
    NoteBuffer buffer;
    pattern.status = generateInto (settings, pattern, buffer);
    pattern.notes.assign (buffer.begin(), buffer.end());
    return pattern;
}

//==============================================================================
const Motif* chooseMotif (std::uint32_t seed, std::uint32_t profile) noexcept
{
    const auto motifs = curatedMotifs();
    const auto matches = [profile] (const Motif& m)
    { return profile == 0 || m.profile == profile; };
    const auto count = (std::size_t) std::count_if (motifs.begin(), motifs.end(), matches);

    if (count == 0)
        return nullptr;

    // Profile 1 has three motifs, so a draw of 0.7 gives floor (2.1) = 2 and picks the third
    // match, motif 3.
    auto choice = (std::size_t) std::floor ((double) count * NeonDrive::tagUnit (seed, NeonDrive::Tags::motif));

    // The decrement runs for matching motifs only, because && stops at a mismatch; swapping the
    // operands would count motifs of other profiles.
    for (const auto& m : motifs)
        if (matches (m) && choice-- == 0)
            return &m;

    return nullptr;
}

std::uint32_t chooseArticulation (const Motif& motif, std::uint32_t requested) noexcept
{
    if (requested == (std::uint32_t) Articulation::automatic)
        return motif.staccato ? (std::uint32_t) Articulation::staccato : (std::uint32_t) Articulation::normal;

    return requested == (std::uint32_t) Articulation::staccato ? (std::uint32_t) Articulation::staccato
                                                               : (std::uint32_t) Articulation::normal;
}

VoicingMap makeVoicingMap (const Motif& motif, std::uint32_t seed, double mutationAmount) noexcept
{
    VoicingMap map;

    for (std::size_t d = 0; d < voicingMapSize; ++d)
        map.degreeFor[d] = (std::int32_t) d;

    // Ascending, so low degrees get the first chance at the two moves.
    static constexpr std::int32_t order[] { 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13 };

    for (auto d : order)
    {
        if (map.movedDegrees >= 2)
            break;

        const auto inUse = std::any_of (motif.events.begin(), motif.events.end(), [d] (const Event& e)
                                        { return e.degree == d; });

        // At a mutationAmount of 0.6 a draw below 0.3 moves the degree; even at 1 the threshold is
        // only 0.5.
        if (inUse && NeonDrive::tagUnit (seed, voicingTagBase + (std::uint32_t) d) < 0.5 * mutationAmount)
        {
            // 4 becomes 11 and 9 becomes 2, so the result stays inside the map's 0-14. If a motif
            // uses both 4 and 11 and only 4 moves, both sound as 11.
            map.degreeFor[(std::size_t) d] = d <= 6 ? d + 7 : d - 7;
            ++map.movedDegrees;
        }
    }

    return map;
}

CycleGate gateForCycle (const Motif& motif, std::uint32_t articulation, std::int32_t cycle) noexcept
{
    if (articulation == (std::uint32_t) Articulation::staccato)
        return { 0.25, false };

    CycleGate result { motif.gate, false };

    // A start cycle of 0 means no alternate gate. Motif 10 switches at cycle 16; at 8 steps a
    // cycle that is sixteenth 128, so only patterns longer than eight bars reach it.
    if (motif.alternateGateFromCycle >= 1 && cycle >= motif.alternateGateFromCycle)
        result = { motif.alternateGate, true };

    // A staccato motif played normal keeps a shortened gate of its own.
    if (motif.staccato)
        result.gate = 0.625;

    return result;
}

//==============================================================================
namespace Ostrel4
{
    Response generate (const Request& request)
    {
        namespace Lane = NeonDrive::Ostrel4;

        Response response;

        if (! Lane::requestIsValid (request.rootPitchClass, request.scalePitchClasses, request.lowNote, request.highNote))
            return response;

        const auto scale = Lane::relativeScale (request.scalePitchClasses, request.rootPitchClass);

        Settings settings;
        settings.seed = request.seed;
        settings.tonic = Lane::tonicForRange (request.lowNote, request.rootPitchClass);
        // view() refers to the local scale object, which therefore has to outlive the generateInto
        // call.
        settings.scale = scale.view();
        settings.lowNote = request.lowNote;
        settings.highNote = request.highNote;
        settings.bars = Lane::bars;
        settings.channel = request.channel;
        settings.profile = request.profile;
        settings.motifId = request.motifId;
        settings.articulation = request.articulation;
        settings.mutationAmount = request.mutationAmount;
        settings.velocityOffset = 0;

        Pattern head;
        NoteBuffer buffer;
        response.status = generateInto (settings, head, buffer);

        if (response.status != (std::uint32_t) Status::ok)
            return response;

        response.profile = head.profile;
        response.articulation = head.articulation;
        response.motifId = head.motifId;
        response.cycleAligned = head.cycleAligned;
        response.accentAligned = head.accentAligned;

        // 240 ticks are 100 engine steps; whole-number arithmetic, remainders dropped.
        constexpr std::int32_t lastStep = Lane::patternSteps - 1;
        response.notes.reserve (buffer.size());

        for (const auto& note : buffer)
        {
            EngineNote e;
            // Starts are multiples of 240, so nothing is lost here: 720 ticks become 300.
            e.start = note.startTick * 5 / 12;
            // Adding 6 rounds to the nearest step: 150 ticks are 62.5 steps and become 63. The cap
            // matters at the end: from start 3100 only 99 steps are left, although 239 ticks would
            // round to 100.
            e.length = note.durationTicks < 2 ? 1 : std::min (lastStep - e.start, (note.durationTicks * 5 + 6) / 12);
            e.pitch = note.pitch;
            e.velocity = note.velocity;
            e.accent = note.accent ? 1 : 0;
            e.step = note.startTick / NeonDrive::ticksPerSixteenth;
            response.notes.push_back (e);
        }

        return response;
    }
} // namespace Ostrel4
} // namespace CosmicPulse

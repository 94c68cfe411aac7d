/*
 * Turns the portable settings into each style engine's input, and the engine's answer into notes
 * appended to an Ostrel4RiffWriter. Pulse and Bass Hooks run their engine and write in one call.
 * Neon Drive and Rubycon Loop take two: runOstrel4MotifEngine() returns a result, and its status
 * has to be checked before writeOstrel4MotifEngineNotes(), which does not look at it. For a status
 * other than 0, ostrel4MotifEngineFailureText() supplies the message. Notes that start at the riff
 * end or later are left out on each of these paths.
 */
#include "generation/Ostrel4StyleCases.h"

#include "generation/Ostrel4LaneRendering.h"
#include "generation/bass/BassHooksLaneConversion.h"
#include "generation/cosmicpulse/Generator.h"
#include "model/sequencer/KSSequencer.h"

#include <algorithm>
#include <array>

namespace
{
    using Ostrel4LaneRendering::riffEnd;
    using Ostrel4LaneRendering::roundHalfEven;

    // The ids handled here have gaps: 8, 9 and 12, for example, end in Chromatic.
    MidiRiffEngine::ScaleType pulseScaleFor (std::uint16_t scaleId) noexcept
    {
        using MidiRiffEngine::ScaleType;

        switch (scaleId)
        {
            case 2:  return ScaleType::Blues;
            case 3:  return ScaleType::Major;
            case 4:  return ScaleType::NaturalMinor;
            case 5:  return ScaleType::Dorian;
            case 6:  return ScaleType::Mixolydian;
            case 7:  return ScaleType::Phrygian;
            case 10: return ScaleType::HarmonicMinor;
            case 11: return ScaleType::MelodicMinor;
            case 13: return ScaleType::MinorPentatonic;
            default: return ScaleType::Chromatic;
        }
    }

    // The width is high minus low, one less than the number of pitches: 48 to 60 is 12 and gives
    // class 0, 48 to 61 is 13 and gives class 1. A negative width also gives 0.
    std::int32_t rangeClassFor (std::int32_t width) noexcept
    {
        return width < 13 ? 0 : width < 25 ? 1 : width < 44 ? 2 : 3;
    }

    const char* pulseArticulation (std::int32_t kind) noexcept
    {
        switch (kind)
        {
            case MidiRiffEngine::MidiNoteEvent::kindTie:     return "Tie";
            case MidiRiffEngine::MidiNoteEvent::kindSlide:   return "Slide";
            case MidiRiffEngine::MidiNoteEvent::kindRatchet: return "Ratchet";
            default:                                         return "Normal";
        }
    }

    // The two detail slots depend on the caller: Pulse passes the sub-step and the step, Bass
    // Hooks the pair from its lane note, the motif engines 0 and the step. Fields not set here
    // keep the defaults of the struct.
    Ostrel4DebugRenderedNote detailsOf (std::int32_t velocity, bool accent, std::int32_t detailA,
                                        std::int32_t detailB, const char* articulation) noexcept
    {
        Ostrel4DebugRenderedNote details;
        details.velocity = velocity;
        details.tag = accent ? 1 : 0;
        details.generated = 1;
        details.detailA = detailA;
        details.detailB = detailB;
        details.articulation = articulation;
        return details;
    }
}

//==============================================================================
MidiRiffEngine::GenerationSettings ostrel4PulseEngineSettings (const Ostrel4PortableGenerationSettings& s)
{
    MidiRiffEngine::GenerationSettings g;
    g.rootNote = s.rootNote;
    g.scale = pulseScaleFor (s.scaleId);
    g.lowNote = s.lowNote;
    g.highNote = s.highNote;
    // Taken from the notes as they stand here, before writeOstrel4PulseNotes() calls normalise()
    // on the result.
    g.rangeClass = rangeClassFor (s.highNote - s.lowNote);
    g.lengthBeats = s.lengthBeats;
    g.stepBeats = s.stepBeats;
    g.complexity = s.complexity;
    g.density = s.density;
    g.patternStability = s.responseAmount;
    g.movement = s.movement;
    g.repetition = s.repetition;
    g.chordToneBias = s.chordToneBias;
    g.octaveJumpAmount = s.octaveJumpAmount;
    g.accentAmount = s.accentAmount;
    g.gate = s.gate;
    g.phraseResolution = s.phraseResolution;
    g.swing = s.swing;
    g.timingJitterBeats = 0.0f;
    g.style = 5;
    g.velocity = s.velocity;
    g.velocityJitter = s.velocityJitter;
    g.accentVelocity = s.accentVelocity;
    g.channel = s.midiChannel;
    g.forceFirstStep = s.forceFirstStep;
    g.resolvePhraseEnd = s.resolvePhraseEnd;
    g.allowSlides = s.allowSlides;
    g.allowRatchets = s.allowRatchets;
    // The overload that makes its own twister applies the same cast to the seed. The two must stay
    // alike, or the settings and the twister would stand for different seeds.
    g.seed = static_cast<std::uint32_t> (s.seed);
    return g;
}

void writeOstrel4PulseNotes (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings)
{
    Ostrel4RiffWriter writer (lane);   // the lane lock, and the riff written once at the end
    writeOstrel4PulseNotes (writer, settings);
}

void writeOstrel4PulseNotes (Ostrel4RiffWriter& writer, const Ostrel4PortableGenerationSettings& settings)
{
    writeOstrel4PulseNotes (writer, settings, KSLazyMt19937 (static_cast<std::uint32_t> (settings.seed)));
}

void writeOstrel4PulseNotes (Ostrel4RiffWriter& writer, const Ostrel4PortableGenerationSettings& settings,
                             const KSLazyMt19937& freshTwisterOfSeed)
{
    auto engineSettings = ostrel4PulseEngineSettings (settings);
    engineSettings.normalise();

    const auto riff = MidiRiffEngine::StepSequencerAlgorithm::generate (engineSettings, freshTwisterOfSeed);

    for (const auto& note : riff.notes)
    {
        // The range test below uses the rounded start. A start of 1.25 beats is step 500, and one
        // of -0.001 beats is -0.4 steps, which rounds to 0 and is kept.
        const auto start = roundHalfEven (note.startBeats * 400.0);

        if (start < 0 || start >= riffEnd)
            continue;

        auto length = roundHalfEven (note.durationBeats * 400.0);

        // Zero and negative lengths become 1, so a note that is kept lasts at least one engine
        // step.
        if (length < 2)
            length = 1;

        // The start is below riffEnd by now, so the limit is at least 1 and cannot undo the
        // minimum above. A note of 200 steps that starts 100 before the end is cut to 100.
        length = std::min<std::int64_t> (length, riffEnd - start);

        writer.append (static_cast<int> (start), static_cast<int> (length), note.pitch, note.velocity,
                                    detailsOf (note.velocity, note.accent, note.subStep, note.step, pulseArticulation (note.kind)));
    }
}

//==============================================================================
void writeOstrel4BassHooksNotes (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings,
                                 const KSScratchVector<int>& scalePitches)
{
    Ostrel4RiffWriter writer (lane);   // the lane lock, and the riff written once at the end
    writeOstrel4BassHooksNotes (writer, settings, scalePitches);
}

void writeOstrel4BassHooksNotes (Ostrel4RiffWriter& writer, const Ostrel4PortableGenerationSettings& settings,
                                 const KSScratchVector<int>& scalePitches)
{
    const auto range = writer.getLane().getRange();
    const auto laneNotes = RiffGeneratorCore::Ostrel4::generateBassHooksLaneNotes (settings, range.start, range.end, scalePitches);

    for (const auto& n : laneNotes)
    {
        // An event from the riff end on has no lane note; its details would pair with the
        // wrong note, so they are dropped with it.
        if (! n.addsNote)
            continue;

        // The note gets the step volume, while the details keep the velocity; laneNotesForRiff()
        // limits the first to 1-127 and leaves the second as the engine gave it.
        writer.append (n.startEngineSteps, n.lengthEngineSteps, n.pitch, n.stepVolume,
                                    detailsOf (n.velocity, n.tag != 0, n.detailA, n.detailB, n.articulation));
    }
}

//==============================================================================
KSScratchVector<std::int32_t> ostrel4ScalePitchClasses (const KSSequencer& lane)
{
    KSScratchVector<std::int32_t> pitchClasses;
    const auto& scale = lane.getScale();

    // An empty scale leaves a fitted pitch unchanged, so without this exit the loop would report
    // all twelve classes instead of none.
    if (scale.getNotes().empty())
        return pitchClasses;

    for (std::int32_t pc = 0; pc < 12; ++pc)
    {
        // 60 is a multiple of 12, so 60 + pc has the pitch class pc: a scale that keeps 60, 63 and
        // 67 gives 0, 3 and 7. The fit changes its argument, so each round starts from a new copy.
        int pitch = 60 + pc;
        scale.fitStepPitchToScale (pitch, nullptr, true);

        if (pitch == 60 + pc)
            pitchClasses.push_back (pc);
    }

    return pitchClasses;
}

Ostrel4MotifEngineResult runOstrel4MotifEngine (Ostrel4Style style, const KSSequencer& lane,
                                                const Ostrel4PortableGenerationSettings& settings)
{
    Ostrel4MotifEngineResult result;
    const auto pitchClasses = ostrel4ScalePitchClasses (lane);

    // The result still has its default status of 1 here, which the caller sees as a failure. With
    // a default of 0 this exit would pass for a success without notes.
    if (pitchClasses.empty())
        return result;

    const auto seed = static_cast<std::uint32_t> (settings.seed);
    const auto key = static_cast<std::uint32_t> (lane.getScale().getKey());
    // The span only points into pitchClasses, which has to stay alive and unchanged until the
    // engine has returned.
    const std::span<const std::int32_t> scale (pitchClasses.data(), pitchClasses.size());

    // Only rubyconLoop is tested for. Any other style falls through to the Neon Drive engine
    // below, so the caller has to make sure that the style is one of the two.
    if (style == Ostrel4Style::rubyconLoop)
    {
        CosmicPulse::Ostrel4::Request request;
        request.seed = seed;
        request.rootPitchClass = key;
        request.scalePitchClasses = scale;
        request.lowNote = settings.lowNote;
        request.highNote = settings.highNote;
        request.channel = settings.midiChannel;
        request.mutationAmount = static_cast<double> (settings.expression);
        request.profile = 0;
        request.motifId = 0;
        request.articulation = 0;

        auto response = CosmicPulse::Ostrel4::generate (request);
        result.status = response.status;
        result.articulation = response.articulation;
        // The notes of both engines fit the one vector type of the result, so a single function
        // can write either riff.
        result.notes = std::move (response.notes);
        return result;
    }

    NeonDrive::Ostrel4::Request request;
    request.seed = seed;
    request.rootPitchClass = key;
    request.scalePitchClasses = scale;
    request.lowNote = settings.lowNote;
    request.highNote = settings.highNote;
    request.channel = settings.midiChannel;
    request.mutationAmount = static_cast<double> (settings.expression);

    auto response = NeonDrive::Ostrel4::generate (request);
    result.status = response.status;
    result.articulation = response.articulation;
    result.notes = std::move (response.notes);
    return result;
}

namespace
{
    /** Every status text of one engine with its prefix; the last entry is for unknown codes. */
    constexpr std::uint32_t numFailureTexts = 16;
    using FailureTexts = std::array<juce::String, numFailureTexts + 1>;

    // The loop includes numFailureTexts itself and fills 17 entries. The last holds what the
    // engine says for code 16, and it is reused for every higher code.
    FailureTexts makeFailureTexts (const char* prefix, const char* (*statusText) (std::uint32_t) noexcept)
    {
        FailureTexts texts;

        for (std::uint32_t status = 0; status <= numFailureTexts; ++status)
            texts[status] = juce::String (prefix) + statusText (status);

        return texts;
    }

    // These tables are plain constants, not statics inside a function like the style names, so
    // start-up code in another source file cannot rely on them being built yet. The lambda casts
    // the number to the engine's own status type, which lets one function pointer type serve both
    // engines.
    const FailureTexts rubyconLoopFailureTexts = makeFailureTexts ("Rubycon Loop: ", [] (std::uint32_t status) noexcept
                                                                  { return CosmicPulse::statusMessage ((CosmicPulse::Status) status); });
    const FailureTexts neonDriveFailureTexts = makeFailureTexts ("Neon Drive: ", [] (std::uint32_t status) noexcept
                                                                { return NeonDrive::statusMessage ((NeonDrive::Status) status); });
}

const juce::String& ostrel4MotifEngineFailureText (Ostrel4Style style, std::uint32_t status)
{
    // Splits the styles as runOstrel4MotifEngine() does, so a status is looked up in the texts of
    // the engine that gave it.
    const auto& texts = style == Ostrel4Style::rubyconLoop ? rubyconLoopFailureTexts : neonDriveFailureTexts;
    return texts[std::min (status, numFailureTexts)];
}

void writeOstrel4MotifEngineNotes (KSSequencer& lane, const Ostrel4MotifEngineResult& result)
{
    Ostrel4RiffWriter writer (lane);   // the lane lock, and the riff written once at the end

    // One articulation code covers the whole riff, and codes other than 2 give "Normal".
    const char* articulation = result.articulation == 2 ? "Staccato" : "Normal";

    for (const auto& note : result.notes)
    {
        if (note.start < 0 || note.start >= riffEnd)
            continue;

        // Starts and lengths are already in engine steps, so nothing is converted from beats as it
        // is for Pulse. The test above leaves at least 1 step up to riffEnd, so the length stays
        // positive.
        const auto length = note.length <= 0 ? 1 : std::min (note.length, riffEnd - note.start);

        writer.append (note.start, length, note.pitch, note.velocity,
                                    detailsOf (note.velocity, note.accent != 0, 0, note.step, articulation));
    }
}

#pragma once

#include "KSScratchArena.h"
#include "generation/bass/ElectronicBasslineGenerator.h"

#include <cstdint>
#include <vector>

/*
    The lane-independent half of the Bass Hooks style: how a lane's generation settings
    become the bassline generator's input, and how the generated riff becomes lane notes
    in engine steps (100 per lane step, 400 per beat, riff end at 3200). Nothing here
    touches a lane; the caller writes the returned notes, step volumes and debug entries
    into it under the lane lock. All functions are pure and may be called from any thread.
*/
namespace RiffGeneratorCore::Ostrel4
{

constexpr int engineStepsPerBeat = 400;
constexpr int engineStepsPerLaneStep = 100;
constexpr int riffEndEngineSteps = 3200;

/** The generator's scale for a lane scale id: factory ids 1-67 as they are, any other
    (user scales) chromatic. */
ScaleType scaleTypeForScaleId (int scaleId) noexcept;

/** Beats to engine steps: x 400, to the nearest integer with halves to even. Saturates far
    outside the riff; NaN gives 0. */
std::int64_t engineStepsForBeats (double beats) noexcept;

/** The articulation name a lane's debug entry shows for a riff event's articulation. */
const char* articulationName (std::int32_t articulation) noexcept;

/** The options the Bass Hooks style always uses. */
ElectronicBasslineOptions bassHooksOptions();

/** The generator's settings from a lane's portable generation settings (any record with
    the portable settings' field names). Ratchets and the spare flags are always off. */
template <typename PortableSettings>
GenerationSettings bassHooksGenerationSettings (const PortableSettings& p)
{
    GenerationSettings g;
    g.rootNote = static_cast<std::int32_t> (p.rootNote);
    g.scaleType = scaleTypeForScaleId (static_cast<int> (p.scaleId));
    g.lowNote = static_cast<std::int32_t> (p.lowNote);
    g.highNote = static_cast<std::int32_t> (p.highNote);
    g.lengthBeats = static_cast<double> (p.lengthBeats);
    g.stepBeats = static_cast<double> (p.stepBeats);
    g.energy = static_cast<float> (p.complexity);
    g.density = static_cast<float> (p.density);
    g.mutation = static_cast<float> (p.expression);
    g.syncopation = static_cast<float> (p.responseAmount);
    g.accentAmount = static_cast<float> (p.accentAmount);
    g.gate = static_cast<float> (p.gate);
    g.velocity = static_cast<std::int32_t> (p.velocity);
    g.velocityJitter = static_cast<std::int32_t> (p.velocityJitter);
    g.midiChannel = static_cast<std::int32_t> (p.midiChannel);
    g.monophonic = static_cast<bool> (p.monophonic);
    g.allowSlides = static_cast<bool> (p.allowSlides);
    g.allowBends = static_cast<bool> (p.allowBends);
    g.allowGhostNotes = static_cast<bool> (p.allowGhostNotes);
    g.allowRatchets = false;
    g.spareFlagA = g.spareFlagB = g.spareFlagC = false;
    g.seed = static_cast<std::uint32_t> (p.seed);
    return g;
}

/** One riff event as it lands in a lane. */
struct LaneNote
{
    bool addsNote = false;          ///< False for events at engine step 3200 or later: debug entry only.
    int startEngineSteps = 0;       ///< Window offset included.
    int lengthEngineSteps = 1;      ///< >= 1; cut at the window end and, for a lane note, at 3200.
    int pitch = 60;                 ///< On the lane's scale pitches, inside the range, 0-127.
    int stepVolume = 1;             ///< The velocity clamped to 1-127, for step startEngineSteps / 100.

    // The lane's debug rendered note for this event (appended for every LaneNote).
    std::int32_t velocity = 0;      ///< Unclamped.
    std::uint8_t tag = 0;           ///< The event's accent.
    std::int32_t detailA = 0;       ///< ratchetRepeat
    std::int32_t detailB = 0;       ///< sixteenth
    const char* articulation = "Normal";
};

/** The lane notes of a riff for a lane whose step range is firstStep..lastStep (the count
    (lastStep + 1 - firstStep) modulo 256; none when it is 0). Ghost (inactive) events are
    left out; the others are placed at firstStep, cut at the window's end, moved to the
    nearest of scalePitches (the lower on a tie; unchanged when it is empty) and clamped
    into lowNote..highNote (taken in either order). In riff order. */
KSScratchVector<LaneNote> laneNotesForRiff (const PortableRiff& riff,
                                        std::uint8_t firstStep,
                                        std::uint8_t lastStep,
                                        const KSScratchVector<int>& scalePitches,
                                        int lowNote,
                                        int highNote);

/** The step count of a lane step range, (lastStep + 1 - firstStep) modulo 256. */
int laneStepCount (std::uint8_t firstStep, std::uint8_t lastStep) noexcept;

/** The whole pure part of the Bass Hooks case: generates from the portable settings and
    converts to lane notes; generates nothing when the step range is empty. */
template <typename PortableSettings>
KSScratchVector<LaneNote> generateBassHooksLaneNotes (const PortableSettings& p,
                                                  std::uint8_t firstStep,
                                                  std::uint8_t lastStep,
                                                  const KSScratchVector<int>& scalePitches)
{
    if (laneStepCount (firstStep, lastStep) == 0)
        return {};

    const auto riff = ElectronicBasslineGenerator().generate (bassHooksGenerationSettings (p), bassHooksOptions());
    return laneNotesForRiff (riff, firstStep, lastStep, scalePitches,
                             static_cast<int> (p.lowNote), static_cast<int> (p.highNote));
}

} // namespace RiffGeneratorCore::Ostrel4

/*
 * Converts a bassline riff from beats into lane notes counted in engine steps. laneNotesForRiff()
 * shifts each active event by the lane's first step, cuts it at the end of the lane's window and
 * moves its pitch to the nearest scale pitch. Events inside the window but past the riff end stay
 * in the list with addsNote false, so whoever reads the list has to test that flag.
 */
#include "KSScratchArena.h"
#include "generation/bass/BassHooksLaneConversion.h"

#include "generation/KSRounding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace RiffGeneratorCore::Ostrel4
{

ScaleType scaleTypeForScaleId (int scaleId) noexcept
{
    return (scaleId >= 1 && scaleId <= 67) ? scaleId : 1;
}

std::int64_t engineStepsForBeats (double beats) noexcept
{
    // A NaN beat gives NaN steps and so 0; the steps saturate at +-10^15.
    return KSRounding::roundHalfEven (beats * engineStepsPerBeat);
}

const char* articulationName (std::int32_t articulation) noexcept
{
    switch (articulation)
    {
        case 1:  return "Tie";
        case 2:  return "Slide";
        case 3:  return "Ratchet";
        case 4:  return "PalmMute";
        case 5:  return "AccentPalm";
        case 6:  return "Open";
        case 7:  return "Lead";
        case 8:  return "Ghost";
        case 9:  return "Hybrid";
        default: return "Normal";
    }
}

ElectronicBasslineOptions bassHooksOptions()
{
    ElectronicBasslineOptions o;
    o.style = ElectronicBasslineStyle::Auto;
    o.callResponseBlend = 0.82f;
    o.octaveMotion = 0.7f;
    o.strongBeatRoot = 0.84f;
    o.templateIndex = -1;
    o.allowPickups = true;
    o.melodyAvoidance = 0.0f;
    o.melodyGuide.clear();
    return o;
}

int laneStepCount (std::uint8_t firstStep, std::uint8_t lastStep) noexcept
{
    // Both ends count, and a last step below the first wraps round: 0 to 15 gives 16, 250 to 5
    // gives 12. The added 256 keeps the dividend from going negative.
    return (static_cast<int> (lastStep) + 1 - static_cast<int> (firstStep) + 256) % 256;
}

KSScratchVector<LaneNote> laneNotesForRiff (const PortableRiff& riff,
                                        std::uint8_t firstStep,
                                        std::uint8_t lastStep,
                                        const KSScratchVector<int>& scalePitches,
                                        int lowNote,
                                        int highNote)
{
    KSScratchVector<LaneNote> notes;
    const auto count = laneStepCount (firstStep, lastStep);

    if (count == 0)
        return notes;

    const std::int64_t offset = static_cast<std::int64_t> (firstStep) * engineStepsPerLaneStep;
    // A wrapped range is not folded back to step 0: first step 250 with a count of 12 ends the
    // window at step 262.
    const std::int64_t windowEnd = (static_cast<std::int64_t> (firstStep) + count) * engineStepsPerLaneStep;
    // The two limits may come in either order, but std::clamp needs the lower one first.
    const auto low = std::min (lowNote, highNote);
    const auto high = std::max (lowNote, highNote);

    // The nearest scale pitch, the lower of two as near. With the pitches strictly rising
    // (as buildScalePitchesInRange() makes them) it is one of the two around the pitch,
    // found by a binary search; otherwise every pitch is compared.
    const bool rising = std::adjacent_find (scalePitches.begin(), scalePitches.end(),
                                            [] (int a, int b) { return a >= b; }) == scalePitches.end();

    const auto nearestScalePitch = [&scalePitches, rising] (int pitch)
    {
        if (rising)
        {
            const auto above = std::lower_bound (scalePitches.begin(), scalePitches.end(), pitch);

            if (above == scalePitches.end())
                return scalePitches.back();

            if (above == scalePitches.begin())
                return *above;

            const auto below = *(above - 1);
            // The strict comparison gives a tie to the lower pitch: between 60 and 64, 62 goes to
            // 60 and 63 to 64.
            return *above - pitch < pitch - below ? *above : below;
        }

        auto best = scalePitches.front();

        for (auto p : scalePitches)
            if (std::abs (p - pitch) < std::abs (best - pitch) || (std::abs (p - pitch) == std::abs (best - pitch) && p < best))
                best = p;

        return best;
    };

    for (const auto& e : riff.events)
    {
        if (! e.active)
            continue;

        auto start = engineStepsForBeats (e.startBeat);

        // Tested before the offset is added, as an event from before the riff's start could
        // otherwise land on a lane step ahead of firstStep.
        if (start < 0)
            continue;

        start += offset;

        if (start >= windowEnd)
            continue;

        // The start is below windowEnd here, so the upper bound is at least 1, as std::clamp
        // requires.
        const auto length = std::clamp<std::int64_t> (engineStepsForBeats (e.lengthBeats), 1, windowEnd - start);
        auto pitch = static_cast<int> (e.pitch);

        // nearestScalePitch() reads the ends of the list, so an empty list must not reach it; the
        // engine's pitch is then kept.
        if (! scalePitches.empty())
            pitch = nearestScalePitch (pitch);

        LaneNote n;
        n.addsNote = start < riffEndEngineSteps;
        n.startEngineSteps = static_cast<int> (start);
        n.lengthEngineSteps = static_cast<int> (n.addsNote ? std::min<std::int64_t> (length, riffEndEngineSteps - start) : length);
        // The range limit comes after the scale and wins over it: a scale pitch of 65 in a range
        // of 40 to 64 becomes 64.
        n.pitch = n.addsNote ? std::clamp (std::clamp (pitch, low, high), 0, 127) : pitch;
        n.stepVolume = std::clamp (static_cast<int> (e.velocity), 1, 127);
        n.velocity = e.velocity;
        n.tag = e.accent ? 1 : 0;
        n.detailA = e.ratchetRepeat;
        n.detailB = e.sixteenth;
        n.articulation = articulationName (e.articulation);
        notes.push_back (n);
    }

    return notes;
}

} // namespace RiffGeneratorCore::Ostrel4

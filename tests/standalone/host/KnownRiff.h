#pragma once

#include "audio/ProcessorTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

/*  A riff the application's tests know, given to the standalone holder as its initial state,
    and what finds its notes in the audio the application plays: the preview synthesiser's
    envelope starts within 5 ms (its attack) of each note-on and has died away (80 ms
    release) long before the next note, so each note shows as one start of sound.
*/
namespace kstest
{
struct KnownRiff
{
    static constexpr int sampleRate = 48000;
    /** A 1/16 step at the model's 120 bpm. */
    static constexpr std::int64_t stepSamples = 6000;
    /** The lanes loop over their 32 steps: 4 s. */
    static constexpr std::int64_t riffSamples = 32 * stepSamples;
    /** Lane 0's notes, one step long, at these steps; the other lanes hold none. The
        intervals differ, so only one alignment of the riff fits a recording.
    */
    static constexpr std::array<std::int64_t, 5> noteSteps { 0, 3, 6, 10, 13 };

    /** A standalone processor's state with only those notes. */
    static juce::MemoryBlock createState()
    {
        audiotest::ProcessorRig rig (KSProcessor::Deliverable::standalone);

        for (const auto step : noteSteps)
            rig.addNote (0, (int) step, 1, 60);

        juce::MemoryBlock state;
        rig.processor.getStateInformation (state);
        return state;
    }
};

/** The 5 ms windows of a stereo recording in which sound starts: louder than 0.01 rms and
    three times louder than the window before. Positions of the windows' first samples. The
    first window has no window before it: a note sounding when the recording starts is no
    start.
*/
inline std::vector<std::int64_t> findSoundStarts (const std::vector<float>& left, const std::vector<float>& right)
{
    constexpr std::size_t window = KnownRiff::sampleRate / 200;
    std::vector<std::int64_t> starts;
    double previous = 0;

    for (std::size_t start = 0; start + window <= left.size(); start += window)
    {
        double energy = 0;

        for (std::size_t i = start; i < start + window; ++i)
            energy += (double) left[i] * left[i] + (double) right[i] * right[i];

        const auto rms = std::sqrt (energy / (2.0 * window));

        if (start > 0 && rms > 0.01 && rms > 3.0 * previous)
            starts.push_back ((std::int64_t) start);

        previous = rms;
    }

    return starts;
}

/** How the starts of sound of a recording fit the riff's note starts, at the alignment (the
    transport's start in the recording, modulo the riff) that fits most of them.
*/
struct RiffFit
{
    std::int64_t phase = 0;
    int matched = 0;
    /** Starts of sound farther than the tolerance from every note start, and where they lie. */
    int unexpected = 0;
    std::vector<std::int64_t> unexpectedAt;
    /** Note starts inside the recording (a tolerance away from its ends) with no sound start. */
    int missed = 0;
    std::vector<std::int64_t> missedAt;
    /** The largest distance of a matched start from its note start, in samples. */
    std::int64_t worstDeviation = 0;
};

inline RiffFit fitToRiff (const std::vector<std::int64_t>& starts, std::int64_t recordingLength, std::int64_t tolerance)
{
    const auto wrap = [] (std::int64_t t) { return ((t % KnownRiff::riffSamples) + KnownRiff::riffSamples) % KnownRiff::riffSamples; };

    // Signed distance of a time from the nearest note start of a riff aligned at phase.
    const auto deviation = [&] (std::int64_t t, std::int64_t phase)
    {
        auto best = KnownRiff::riffSamples;

        for (const auto step : KnownRiff::noteSteps)
        {
            auto d = wrap (t - phase - step * KnownRiff::stepSamples);
            d = d > KnownRiff::riffSamples / 2 ? d - KnownRiff::riffSamples : d;
            best = std::abs (d) < std::abs (best) ? d : best;
        }

        return best;
    };

    const auto fitAt = [&] (std::int64_t phase)
    {
        RiffFit fit;
        fit.phase = phase;

        for (const auto t : starts)
        {
            const auto d = std::abs (deviation (t, phase));

            if (d <= tolerance)
            {
                ++fit.matched;
                fit.worstDeviation = std::max (fit.worstDeviation, d);
            }
            else
            {
                ++fit.unexpected;
                fit.unexpectedAt.push_back (t);
            }
        }

        for (auto riffStart = phase - KnownRiff::riffSamples; riffStart < recordingLength; riffStart += KnownRiff::riffSamples)
        {
            for (const auto step : KnownRiff::noteSteps)
            {
                const auto note = riffStart + step * KnownRiff::stepSamples;

                if (note < tolerance || note > recordingLength - tolerance)
                    continue;

                const auto heard = std::any_of (starts.begin(), starts.end(), [&] (std::int64_t t) { return std::abs (t - note) <= tolerance; });
                if (! heard)
                {
                    ++fit.missed;
                    fit.missedAt.push_back (note);
                }
            }
        }

        return fit;
    };

    // Every start of sound, taken as each of the notes, proposes an alignment.
    RiffFit best;
    best.unexpected = (int) starts.size();

    for (const auto t : starts)
    {
        for (const auto step : KnownRiff::noteSteps)
        {
            const auto fit = fitAt (wrap (t - step * KnownRiff::stepSamples));

            if (fit.matched > best.matched || (fit.matched == best.matched && fit.worstDeviation < best.worstDeviation))
                best = fit;
        }
    }

    return best;
}

/** Sample positions as text, for failure messages. */
inline std::string describePositions (const std::vector<std::int64_t>& positions)
{
    std::string text;
    for (const auto p : positions)
        text += std::to_string (p) + " ";
    return text;
}
} // namespace kstest

/*
 * Plays MIDI notes as simple waveforms, one oscillator and envelope per voice, mixed into the
 * caller's buffer. juce::Synthesiser splits each block at its MIDI events, asks the sound whether
 * it answers a note, and starts a voice for it. Voices read one shared parameter block: envelope
 * times at note start, waveform and level at each rendered stretch. A voice gives itself back when
 * its envelope ends; when none is free, one is stolen. The sample rate must be set before notes
 * start, because the phase increment is worked out then and is 0 without a rate.
 */
#include "audio/preview/BasicPreviewSynthEngine.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace preview
{

namespace
{
    constexpr double decaySeconds = 0.015;
    constexpr float sustainLevel = 0.85f;
    /** Two semitones down: the ratio of a bend below the wheel's range. */
    constexpr double fullBendDown = 0.8908987181403393;

    /** A limit that also turns a value that is not at least 0 (NaN included) into 0. */
    float limitTime (float seconds, float maximum) noexcept
    {
        // The negated test catches NaN, for which every comparison is false; seconds < 0 would let
        // it through.
        if (! (seconds >= 0.0f))
            return 0.0f;

        return std::min (seconds, maximum);
    }
}

double BasicPreviewSynthEngine::bendRatioForPitchWheel (int position) noexcept
{
    // The factor is 1/8192, so centre 8192 gives 0, position 0 gives -1 and 16383 gives just under
    // 1.
    const auto b = (double) (position - 8192) * 0.0001220703125;

    if (b < -1.0)
        return fullBendDown;

    return std::pow (2.0, 2.0 * std::min (b, 1.0) / 12.0);
}

//==============================================================================
bool BasicPreviewSynthEngine::Sound::appliesToNote (int midiNoteNumber)
{
    return midiNoteNumber >= 0 && midiNoteNumber <= 127;
}

bool BasicPreviewSynthEngine::Sound::appliesToChannel (int midiChannel)
{
    // Read anew on each query, so a channel change needs no rebuilding of the sound.
    const auto wanted = parameters->midiChannel.load (std::memory_order_relaxed);
    return wanted == 0 || wanted == midiChannel;
}

//==============================================================================
bool BasicPreviewSynthEngine::Voice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<Sound*> (sound) != nullptr;
}

// Cycles per sample: 440 Hz unbent at 44100 Hz gives about 0.00998. Must run after each change of
// frequency or bendRatio.
void BasicPreviewSynthEngine::Voice::updatePhaseIncrement() noexcept
{
    const auto rate = getSampleRate();
    phaseIncrement = rate > 0.0 ? frequency * bendRatio / rate : 0.0;
}

void BasicPreviewSynthEngine::Voice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    // Equal temperament around note 69: note 81 gives 880 Hz.
    frequency = 440.0 * std::pow (2.0, (double) (midiNoteNumber - 69) / 12.0);
    bendRatio = bendRatioForPitchWheel (currentPitchWheelPosition);
    level = juce::jlimit (0.0f, 1.0f, velocity);
    phase = 0.0;

    // Set before noteOn, which picks its first stage from these rates. Later changes to the times
    // reach the next note, not this one.
    adsr.setParameters ({ limitTime (parameters->attackSeconds.load (std::memory_order_relaxed), 2.0f),
                          (float) decaySeconds,
                          sustainLevel,
                          limitTime (parameters->releaseSeconds.load (std::memory_order_relaxed), 5.0f) });
    adsr.noteOn();
    updatePhaseIncrement();
}

void BasicPreviewSynthEngine::Voice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
    {
        // The voice keeps its note through the release; renderNextBlock clears it when the
        // envelope ends.
        adsr.noteOff();
        return;
    }

    adsr.reset();
    clearCurrentNote();
}

void BasicPreviewSynthEngine::Voice::pitchWheelMoved (int newPitchWheelValue)
{
    bendRatio = bendRatioForPitchWheel (newPitchWheelValue);
    updatePhaseIncrement();
}

void BasicPreviewSynthEngine::Voice::controllerMoved (int, int)
{
}

void BasicPreviewSynthEngine::Voice::setCurrentPlaybackSampleRate (double newRate)
{
    juce::SynthesiserVoice::setCurrentPlaybackSampleRate (newRate);

    // addVoice passes on the synthesiser's rate, still 0 during construction, and juce::ADSR needs
    // a positive one.
    if (newRate > 0.0)
        adsr.setSampleRate (newRate);
}

void BasicPreviewSynthEngine::Voice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    // Reached, for example, after a note-off with zero release, which ends the envelope at once.
    if (! adsr.isActive())
    {
        clearCurrentNote();
        return;
    }

    const auto waveform = parameters->waveform.load (std::memory_order_relaxed);
    const auto levelDb = juce::jlimit (-96.0f, 12.0f, parameters->levelDb.load (std::memory_order_relaxed));
    // Decibels to amplitude: -12 dB gives about 0.25.
    const auto gain = std::pow (10.0f, levelDb * 0.05f);
    const auto numChannels = outputBuffer.getNumChannels();
    auto* const* channels = outputBuffer.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto e = adsr.getNextSample();
        const auto p = phase;   // kept in [0, 1) below
        float o = 0.0f;

        // Saw and triangle both start at -1; the triangle peaks at 1 for p = 0.5. An unknown
        // waveform stays silent while its envelope still runs.
        switch (waveform)
        {
            case sine:      o = (float) std::sin (juce::MathConstants<double>::twoPi * p); break;
            case square:    o = p < 0.5 ? 1.0f : -1.0f; break;
            case saw:       o = (float) (2.0 * p - 1.0); break;
            case triangle:  o = (float) (1.0 - 4.0 * std::abs (p - 0.5)); break;
            default:        break;
        }

        const auto s = e * ((o * level) * gain);

        for (int c = 0; c < numChannels; ++c)
            channels[c][startSample + i] += s;

        phase += phaseIncrement;

        // floor also handles increments above one cycle: 2.3 becomes 0.3.
        if (phase >= 1.0)
            phase -= std::floor (phase);

        // Freed at the exact sample where the release ends; the rest of the buffer keeps what
        // other voices added.
        if (! adsr.isActive())
        {
            clearCurrentNote();
            return;
        }
    }
}

//==============================================================================
juce::SynthesiserVoice* BasicPreviewSynthEngine::findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int, int midiNoteNumber) const
{
    // At most 64 voices (the constructor's limit): the candidates fit on the stack.
    std::array<juce::SynthesiserVoice*, 64> candidates {};
    std::size_t count = 0;
    juce::SynthesiserVoice* low = nullptr;
    juce::SynthesiserVoice* top = nullptr;

    for (auto* voice : voices)
    {
        // The count test keeps the fixed array from overflowing if more voices are ever added.
        if (count == candidates.size() || ! voice->canPlaySound (soundToPlay))
            continue;

        candidates[count++] = voice;

        if (! voice->isPlayingButReleased())
        {
            const auto note = voice->getCurrentlyPlayingNote();

            if (low == nullptr || note < low->getCurrentlyPlayingNote())
                low = voice;

            if (top == nullptr || note > top->getCurrentlyPlayingNote())
                top = voice;
        }
    }

    // Oldest first, by insertion (std::stable_sort may allocate a buffer).
    for (std::size_t i = 1; i < count; ++i)
        for (auto j = i; j > 0 && candidates[j]->wasStartedBefore (*candidates[j - 1]); --j)
            std::swap (candidates[j], candidates[j - 1]);

    // With a single held pitch both point to the same voice, which then stays protected as low
    // alone.
    if (top == low)
        top = nullptr;

    const auto first = [&] (auto&& predicate) -> juce::SynthesiserVoice*
    {
        for (std::size_t i = 0; i < count; ++i)
            if (predicate (candidates[i]))
                return candidates[i];

        return nullptr;
    };

    const auto unprotected = [&] (const juce::SynthesiserVoice* v) { return v != low && v != top; };

    // A repeated note takes its own oldest voice, even a protected one.
    if (auto* v = first ([&] (const juce::SynthesiserVoice* c) { return c->getCurrentlyPlayingNote() == midiNoteNumber; }))
        return v;

    if (auto* v = first ([&] (const juce::SynthesiserVoice* c) { return unprotected (c) && c->isPlayingButReleased(); }))
        return v;

    // Key up but not released: notes held by a pedal.
    if (auto* v = first ([&] (const juce::SynthesiserVoice* c) { return unprotected (c) && ! c->isKeyDown(); }))
        return v;

    // With 48, 60 and 67 held, 48 and 67 are protected, so 60 is taken.
    if (auto* v = first (unprotected))
        return v;

    // Only protected voices remain: the highest goes before the lowest. Null results only when
    // there was no candidate.
    return top != nullptr ? top : low;
}

//==============================================================================
BasicPreviewSynthEngine::BasicPreviewSynthEngine (int numVoices)
{
    // Must not exceed the candidate array's size in findVoiceToSteal.
    const auto count = juce::jlimit (1, 64, numVoices);

    // The base class owns the voices and deletes them after parameters is destroyed, so their
    // destructors must not read it.
    for (int i = 0; i < count; ++i)
        addVoice (new Voice (parameters));

    addSound (new Sound (parameters));

    // Every MIDI event takes effect at its own sample.
    setMinimumRenderingSubdivisionSize (1, false);
    // findVoiceToSteal depends on this: with stealing off, a note that finds no free voice is
    // dropped.
    setNoteStealingEnabled (true);
}

} // namespace preview

/*
 * Checks the preview synthesiser's pitch, waveforms, level, envelope limits and MIDI handling.
 * Some tests start a voice directly to read its computed values; others render a MIDI buffer
 * through the whole engine and examine the samples. Tests build their own engines, so parameters
 * set in one do not reach another, and parameters are set before the note starts.
 */
#include "audio/preview/BasicPreviewSynthEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

using preview::BasicPreviewSynthEngine;

namespace
{
    constexpr double rate = 48000.0;

    /** An engine at 48 kHz with its parameters set by the test. */
    struct SynthRig
    {
        explicit SynthRig (int voices = 4) : engine (voices)
        {
            // Phase increments are frequency divided by this rate, so it is set before a note can
            // start.
            engine.setCurrentPlaybackSampleRate (rate);
        }

        BasicPreviewSynthEngine::Voice& voice (int index = 0)
        {
            // The cast gives null for a missing voice and the result is dereferenced at once, so
            // index must name an existing voice: 0 to 3 in a default rig.
            return *dynamic_cast<BasicPreviewSynthEngine::Voice*> (engine.getVoice (index));
        }

        /** Renders numSamples samples of the given MIDI into a fresh buffer of channels channels. */
        juce::AudioBuffer<float> render (const juce::MidiBuffer& midi, int numSamples, int channels = 1)
        {
            juce::AudioBuffer<float> buffer (channels, numSamples);
            // A new AudioBuffer holds undefined samples and the synthesiser adds to what is there,
            // so the checks for silence depend on this clear.
            buffer.clear();
            engine.renderNextBlock (buffer, midi, 0, numSamples);
            return buffer;
        }

        static juce::MidiBuffer noteOn (int note, int channel = 1, juce::uint8 velocity = 127)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (channel, note, velocity), 0);
            return midi;
        }

        BasicPreviewSynthEngine engine;
    };

    // Looks at channel 0 only, over start up to but not including end.
    float peak (const juce::AudioBuffer<float>& buffer, int start, int end)
    {
        float result = 0.0f;

        for (int i = start; i < end; ++i)
            result = std::max (result, std::abs (buffer.getSample (0, i)));

        return result;
    }
}

TEST (BasicPreviewSynthEngine, voiceCountIsClampedToOneToSixtyFour)
{
    for (const auto& [asked, built] : { std::pair { 0, 1 }, { 1, 1 }, { 16, 16 }, { 64, 64 }, { 100, 64 } })
        EXPECT_EQ (BasicPreviewSynthEngine (asked).getNumVoices(), built) << asked;
}

TEST (BasicPreviewSynthEngine, noteFrequencyAndBendRatios)
{
    SynthRig rig;
    BasicPreviewSynthEngine::Sound sound (rig.engine.parameters);
    auto& voice = rig.voice();

    // MIDI note 69 is A at 440 Hz, and 8192 is the centre of the 14-bit pitch wheel, hence a ratio
    // of exactly 1. Note 81 below is twelve semitones higher and doubles the frequency.
    voice.startNote (69, 1.0f, &sound, 8192);
    EXPECT_DOUBLE_EQ (voice.getFrequency(), 440.0);
    EXPECT_DOUBLE_EQ (voice.getBendRatio(), 1.0);
    EXPECT_DOUBLE_EQ (voice.getPhaseIncrement(), 440.0 / rate);

    voice.startNote (81, 1.0f, &sound, 8192);
    EXPECT_DOUBLE_EQ (voice.getFrequency(), 880.0);

    // The wheel spans two semitones each way. At 0 the ratio is 2^(-2/12), about 0.8909; the top
    // value 16383 is 8191 steps above the centre, not 8192, so it stays just short of two full
    // semitones.
    EXPECT_DOUBLE_EQ (BasicPreviewSynthEngine::bendRatioForPitchWheel (0), 0.8908987181403393);
    EXPECT_DOUBLE_EQ (BasicPreviewSynthEngine::bendRatioForPitchWheel (16383), std::pow (2.0, 2.0 * 8191.0 / 8192.0 / 12.0));

    // A bend moves a sounding note at once.
    voice.pitchWheelMoved (16383);
    EXPECT_DOUBLE_EQ (voice.getPhaseIncrement(), 880.0 * std::pow (2.0, 2.0 * 8191.0 / 8192.0 / 12.0) / rate);
}

TEST (BasicPreviewSynthEngine, velocityIsLimitedToZeroToOne)
{
    SynthRig rig;
    BasicPreviewSynthEngine::Sound sound (rig.engine.parameters);

    // Levels outside the range go straight to the voice, because a MIDI velocity could not express
    // them.
    rig.voice().startNote (60, 1.7f, &sound, 8192);
    EXPECT_EQ (rig.voice().getLevel(), 1.0f);
    rig.voice().startNote (60, -0.5f, &sound, 8192);
    EXPECT_EQ (rig.voice().getLevel(), 0.0f);
}

TEST (BasicPreviewSynthEngine, waveformsStartWhereTheirShapeStarts)
{
    // Attack 0: the envelope starts at 1 in its decay stage (the first sample is one decay
    // step below it), so the first sample shows the oscillator.
    struct Case { int waveform; float first; };

    // The value 7 matches none of the four waveforms and is expected to be silent.
    for (const auto& c : { Case { BasicPreviewSynthEngine::sine, 0.0f }, Case { BasicPreviewSynthEngine::square, 1.0f },
                          Case { BasicPreviewSynthEngine::saw, -1.0f }, Case { BasicPreviewSynthEngine::triangle, -1.0f },
                          Case { 7, 0.0f } })
    {
        SynthRig rig;
        rig.engine.parameters.waveform = c.waveform;
        rig.engine.parameters.attackSeconds = 0.0f;
        rig.engine.parameters.levelDb = 0.0f;

        const auto out = rig.render (SynthRig::noteOn (69), 64);
        // The tolerance covers the decay step: falling from 1 to 0.85 in 0.015 s takes 720 samples
        // at 48 kHz, about 0.0002 per sample.
        EXPECT_NEAR (out.getSample (0, 0), c.first, 1.0e-3f) << c.waveform;
    }

    // The triangle reaches its top half a cycle in: 440 Hz at 44 kHz is 100 samples a cycle.
    BasicPreviewSynthEngine engine (1);
    engine.setCurrentPlaybackSampleRate (44000.0);
    engine.parameters.waveform = BasicPreviewSynthEngine::triangle;
    engine.parameters.attackSeconds = 0.0f;
    juce::AudioBuffer<float> buffer (1, 100);
    buffer.clear();
    engine.renderNextBlock (buffer, SynthRig::noteOn (69), 0, 100);

    const auto* samples = buffer.getReadPointer (0);
    // The triangle climbs 0.04 per sample from -1 and reaches 1 at sample 50. The decay takes only
    // about 0.0002 per sample, too little to shift the maximum.
    EXPECT_EQ (std::max_element (samples, samples + 100) - samples, 50);
}

TEST (BasicPreviewSynthEngine, silentWaveformStillEndsWithItsEnvelope)
{
    SynthRig rig;
    rig.engine.parameters.waveform = 7;
    rig.engine.parameters.releaseSeconds = 0.0f;

    auto midi = SynthRig::noteOn (60);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 10);
    const auto out = rig.render (midi, 64);

    EXPECT_EQ (peak (out, 0, 64), 0.0f);
    // The voice must free itself although it produced no sound, or it would stay occupied after
    // the note-off.
    EXPECT_FALSE (rig.voice().isVoiceActive());
}

TEST (BasicPreviewSynthEngine, levelIsLimitedToMinus96ToPlus12Decibels)
{
    // Square wave, attack 0: the first sample is the gain (times an envelope just below 1).
    for (const auto& [levelDb, expected] : { std::pair { 20.0f, std::pow (10.0f, 12.0f * 0.05f) },
                                            { -200.0f, std::pow (10.0f, -96.0f * 0.05f) },
                                            { -12.0f, std::pow (10.0f, -12.0f * 0.05f) } })
    {
        SynthRig rig;
        rig.engine.parameters.waveform = BasicPreviewSynthEngine::square;
        rig.engine.parameters.attackSeconds = 0.0f;
        rig.engine.parameters.levelDb = levelDb;

        const auto out = rig.render (SynthRig::noteOn (60), 8);
        // The tolerance is relative because the gains range from about 3.98 at +12 dB to 0.000016
        // at -96 dB; a fixed 0.001 would accept plain silence for the lowest.
        EXPECT_NEAR (out.getSample (0, 0), expected, expected * 1.0e-3f) << levelDb;
    }
}

TEST (BasicPreviewSynthEngine, envelopeTimesAreLimited)
{
    SynthRig rig;
    BasicPreviewSynthEngine::Sound sound (rig.engine.parameters);
    auto& voice = rig.voice();

    // The sound was built before these assignments, so the test also relies on startNote reading
    // the engine's current parameters.
    rig.engine.parameters.attackSeconds = 10.0f;
    rig.engine.parameters.releaseSeconds = 9.0f;
    voice.startNote (60, 1.0f, &sound, 8192);
    EXPECT_FLOAT_EQ (voice.getEnvelope().getParameters().attack, 2.0f);
    EXPECT_FLOAT_EQ (voice.getEnvelope().getParameters().release, 5.0f);
    EXPECT_FLOAT_EQ (voice.getEnvelope().getParameters().decay, 0.015f);
    EXPECT_FLOAT_EQ (voice.getEnvelope().getParameters().sustain, 0.85f);

    rig.engine.parameters.attackSeconds = -1.0f;
    // NaN compares false with everything, so an ordinary range clamp can let it through; it has to
    // end up as 0.
    rig.engine.parameters.releaseSeconds = std::nanf ("");
    voice.startNote (60, 1.0f, &sound, 8192);
    EXPECT_FLOAT_EQ (voice.getEnvelope().getParameters().attack, 0.0f);
    EXPECT_FLOAT_EQ (voice.getEnvelope().getParameters().release, 0.0f);
}

TEST (BasicPreviewSynthEngine, releaseZeroEndsTheNoteAtItsNoteOff)
{
    SynthRig rig;
    rig.engine.parameters.waveform = BasicPreviewSynthEngine::square;
    rig.engine.parameters.releaseSeconds = 0.0f;

    auto midi = SynthRig::noteOn (60);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 32);
    const auto out = rig.render (midi, 64);

    EXPECT_GT (peak (out, 0, 32), 0.0f);
    // The range starts at the note-off's own sample, so not even one sample of tail is allowed.
    EXPECT_EQ (peak (out, 32, 64), 0.0f);
    EXPECT_FALSE (rig.voice().isVoiceActive());
}

TEST (BasicPreviewSynthEngine, midiChannelSelectsTheNotesThatSound)
{
    // A setting of 3 accepts channel 3 and rejects channel 4, while 0 accepts a note from any
    // channel, here 9.
    for (const auto& [channelSetting, noteChannel, sounds] : { std::tuple { 3, 3, true }, { 3, 4, false }, { 0, 9, true } })
    {
        SynthRig rig;
        rig.engine.parameters.midiChannel = channelSetting;
        const auto out = rig.render (SynthRig::noteOn (60, noteChannel), 256);
        EXPECT_EQ (peak (out, 0, 256) > 0.0f, sounds) << channelSetting << " " << noteChannel;
    }
}

TEST (BasicPreviewSynthEngine, everyChannelGetsTheSameMonoSignal)
{
    SynthRig rig;
    rig.engine.parameters.waveform = BasicPreviewSynthEngine::saw;
    const auto out = rig.render (SynthRig::noteOn (57), 512, 3);

    // Rules out silence first, since three empty channels would also be equal.
    EXPECT_GT (peak (out, 0, 512), 0.0f);

    for (int i = 0; i < 512; ++i)
    {
        // ASSERT stops at the first difference instead of reporting up to 512 of them.
        ASSERT_EQ (out.getSample (1, i), out.getSample (0, i)) << i;
        ASSERT_EQ (out.getSample (2, i), out.getSample (0, i)) << i;
    }
}

TEST (BasicPreviewSynthEngine, eventsTakeEffectAtTheirOwnSample)
{
    SynthRig rig;
    // A square starts at full swing; a sine's first sample is 0 and would hide the onset checked
    // at sample 17.
    rig.engine.parameters.waveform = BasicPreviewSynthEngine::square;
    juce::MidiBuffer midi;
    // The cast selects the overload with a velocity from 0 to 127; a plain int would be ambiguous
    // between that and the float one.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 17);
    const auto out = rig.render (midi, 64);

    EXPECT_EQ (peak (out, 0, 17), 0.0f);
    EXPECT_GT (std::abs (out.getSample (0, 17)), 0.0f);
}

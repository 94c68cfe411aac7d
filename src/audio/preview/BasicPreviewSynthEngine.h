#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace preview
{

/** The small polyphonic synthesiser behind the instrument track's built-in instruments.

    One oscillator per voice (sine, square, saw or triangle) through an ADSR envelope,
    following velocity and a pitch bend of plus or minus two semitones; each voice's mono
    sound is added to every channel of the buffer it renders into. JUCE's synthesiser does
    the MIDI handling, voice allocation and stealing and the splitting of a block at MIDI
    events (at single-sample resolution).

    Threads: the audio thread renders; the message thread writes parameters (atomics, read
    by the voices without a lock) and calls allNotesOff. JUCE's synthesiser guards its voices
    with its own lock. Rendering allocates nothing.
*/
class BasicPreviewSynthEngine : public juce::Synthesiser
{
public:
    /** The oscillator shapes; any other value of Parameters::waveform is silent. */
    enum Waveform : int
    {
        sine = 0,
        square = 1,
        saw = 2,
        triangle = 3
    };

    /** One block per engine, shared by reference with the voices and the sound. */
    struct Parameters
    {
        std::atomic<int> waveform { sine };
        /** Output level in decibels, used within -96 to 12. */
        std::atomic<float> levelDb { -12.0f };
        /** Envelope attack, used within 0 to 2 seconds. */
        std::atomic<float> attackSeconds { 0.005f };
        /** Envelope release, used within 0 to 5 seconds. */
        std::atomic<float> releaseSeconds { 0.08f };
        /** The only MIDI channel (1-16) the sound answers; 0 answers every channel. */
        std::atomic<int> midiChannel { 0 };
    };

    /** The pitch-bend factor of a pitch-wheel position 0-16383: plus or minus 2 semitones. */
    static double bendRatioForPitchWheel (int position) noexcept;

    //==============================================================================
    class Sound : public juce::SynthesiserSound
    {
    public:
        explicit Sound (const Parameters& engineParameters) noexcept : parameters (&engineParameters) {}
        ~Sound() override = default;

        /** Note numbers 0 to 127. */
        bool appliesToNote (int midiNoteNumber) override;
        /** Every channel while midiChannel is 0, otherwise that channel only. */
        bool appliesToChannel (int midiChannel) override;

    private:
        const Parameters* parameters;
    };

    //==============================================================================
    class Voice : public juce::SynthesiserVoice
    {
    public:
        explicit Voice (const Parameters& engineParameters) noexcept : parameters (&engineParameters) {}
        ~Voice() override = default;

        bool canPlaySound (juce::SynthesiserSound* sound) override;
        void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int currentPitchWheelPosition) override;
        void stopNote (float velocity, bool allowTailOff) override;
        void pitchWheelMoved (int newPitchWheelValue) override;
        void controllerMoved (int controllerNumber, int newControllerValue) override;
        void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
        using juce::SynthesiserVoice::renderNextBlock;
        void setCurrentPlaybackSampleRate (double newRate) override;

        /** The note's frequency without bend, in Hz. */
        double getFrequency() const noexcept       { return frequency; }
        double getBendRatio() const noexcept       { return bendRatio; }
        double getPhaseIncrement() const noexcept  { return phaseIncrement; }
        float getLevel() const noexcept            { return level; }
        const juce::ADSR& getEnvelope() const noexcept  { return adsr; }

    private:
        void updatePhaseIncrement() noexcept;

        const Parameters* parameters;
        juce::ADSR adsr;
        double frequency = 440.0;
        double bendRatio = 1.0;
        double phase = 0.0;
        double phaseIncrement = 0.0;
        float level = 0.0f;
    };

    //==============================================================================
    /** numVoices is clamped to 1..64. */
    explicit BasicPreviewSynthEngine (int numVoices);
    ~BasicPreviewSynthEngine() override = default;

    Parameters parameters;

protected:
    /** JUCE's stealing rule (same pitch first, then the oldest released, the oldest without
        a key down, the oldest unprotected voice; the lowest and highest notes are protected)
        without its list, which JUCE 7 frees and grows again on every steal.
    */
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel, int midiNoteNumber) const override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicPreviewSynthEngine)
};

} // namespace preview

#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <vector>

/**
    Drives one audio processor from an audio device and its enabled MIDI inputs, in the
    standalone application, where nothing else hosts the processor.

    It prepares the processor whenever the device starts (its rate, block size and the most
    suitable channel layout), runs processBlock under the processor's callback lock for every
    device block, and queues incoming MIDI so that it lands in the next blocks. Unlike a
    plug-in host it lends the processor no playhead (the processor keeps its own transport),
    sends the MIDI the processor leaves in the block to no output device (the processor feeds
    its MIDI outputs itself), and processes in single precision only.

    Threads: setProcessor on the message thread; the device calls on whichever thread starts,
    stops or runs the device; handleIncomingMidiMessage on the MIDI driver's thread, which only
    queues the message. The player's lock is held for a whole block and by setProcessor, start
    and stop, so a processor change never overlaps a block. The block callback allocates
    nothing.
*/
class KSStandaloneAudioProcessorPlayer : public juce::AudioIODeviceCallback,
                                         public juce::MidiInputCallback
{
public:
    /** doublePrecision must be false: the processor runs in single precision. */
    explicit KSStandaloneAudioProcessorPlayer (bool doublePrecision = false);
    ~KSStandaloneAudioProcessorPlayer() override;

    /** Plays this processor from now on (null: none). While a device runs the new processor
        is prepared first; the old one is released when it had been prepared.
    */
    void setProcessor (juce::AudioProcessor* processorToPlay);
    juce::AudioProcessor* getCurrentProcessor() const noexcept { return processor; }

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    /** Queues the message for the next blocks; one longer than
        KSProcessor::longestEventDataBytes is dropped and counted.
    */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    std::uint32_t getNumDroppedMidiMessages() const noexcept { return droppedMidiMessages.load (std::memory_order_relaxed); }

    /** The rate and block size the processor was prepared with (0 while no device runs). */
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

private:
    struct NumChannels
    {
        int ins = 0, outs = 0;
        juce::AudioProcessor::BusesLayout toLayout() const;
    };

    NumChannels findMostSuitableLayout (const juce::AudioProcessor&) const;
    void resizeChannels();
    /** Points the processor's channels at the device's outputs (and the temporary buffer),
        with the device's input copied into the processor's input channels.
    */
    void prepareChannels (const float* const* ins, int numIns, float* const* outs, int numSamples);

    juce::AudioProcessor* processor = nullptr;
    juce::CriticalSection lock;
    double sampleRate = 0.0;
    int blockSize = 0;
    bool isPrepared = false;

    NumChannels deviceChannels, defaultProcessorChannels, actualProcessorChannels;
    std::vector<float*> channels;
    juce::AudioBuffer<float> tempBuffer;
    juce::MidiBuffer incomingMidi;
    juce::MidiMessageCollector messageCollector;
    std::atomic<std::uint32_t> droppedMidiMessages { 0 };

    /** Bytes reserved for one block's MIDI, so that the block never grows the buffer; the
        longest message the player queues comes on top.
    */
    static constexpr std::size_t midiBufferBytes = 16384;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSStandaloneAudioProcessorPlayer)
};

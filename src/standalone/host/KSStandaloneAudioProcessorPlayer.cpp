/*
 * Connects an audio device and incoming MIDI to one processor. audioDeviceAboutToStart() records
 * the device's rate, block size and channel counts and has setProcessor() prepare the processor
 * with them; each block then drains the MIDI collector, maps the channels and calls processBlock.
 * The same lock guards all of this, so the fields change only between blocks. A block that cannot
 * be played as prepared comes out as silence.
 */
#include "standalone/host/KSStandaloneAudioProcessorPlayer.h"

#include "audio/KSProcessor.h"

#include <algorithm>
#include <cstring>

juce::AudioProcessor::BusesLayout KSStandaloneAudioProcessorPlayer::NumChannels::toLayout() const
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (ins));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outs));
    return layout;
}

KSStandaloneAudioProcessorPlayer::KSStandaloneAudioProcessorPlayer (bool doublePrecision)
{
    jassert (! doublePrecision); // the processor runs in single precision only
    juce::ignoreUnused (doublePrecision);
    incomingMidi.ensureSize (midiBufferBytes + (std::size_t) KSProcessor::longestEventDataBytes + 6);
    // The collector needs a rate before its first use, and MIDI can arrive before a device has
    // started. audioDeviceAboutToStart() replaces this one with the device's.
    messageCollector.reset (44100.0);
}

KSStandaloneAudioProcessorPlayer::~KSStandaloneAudioProcessorPlayer()
{
    // This may call releaseResources() on the processor, so the processor must still exist here
    // unless it was taken out before.
    setProcessor (nullptr);
}

KSStandaloneAudioProcessorPlayer::NumChannels KSStandaloneAudioProcessorPlayer::findMostSuitableLayout (const juce::AudioProcessor& proc) const
{
    if (proc.isMidiEffect())
        return {};

    // The candidates are tried in order, the device's own layout first. With a device of 0 inputs
    // and 2 outputs and a processor whose default is 2 inputs, they are 0/2, 2/2 and 2/2. If the
    // processor supports none of them, the device's layout is used anyway.
    std::vector<NumChannels> layouts { deviceChannels };

    if (deviceChannels.ins == 0 || deviceChannels.ins == 1)
    {
        layouts.push_back ({ defaultProcessorChannels.ins, deviceChannels.outs });
        layouts.push_back ({ deviceChannels.outs, deviceChannels.outs });
    }

    const auto it = std::find_if (layouts.begin(), layouts.end(), [&] (const NumChannels& c)
                                  { return proc.checkBusesLayoutSupported (c.toLayout()); });
    return it != layouts.end() ? *it : layouts.front();
}

// Sizes the scratch memory for the largest channel count on either side, so that prepareChannels()
// can index it without allocating. The length of tempBuffer is also the longest block the callback
// accepts. Call it with the lock held, after the channel counts or the block size change.
void KSStandaloneAudioProcessorPlayer::resizeChannels()
{
    const auto most = juce::jmax (deviceChannels.ins, deviceChannels.outs, actualProcessorChannels.ins, actualProcessorChannels.outs);
    channels.resize ((std::size_t) most);
    tempBuffer.setSize (most, blockSize);
}

void KSStandaloneAudioProcessorPlayer::setProcessor (juce::AudioProcessor* processorToPlay)
{
    // The lock is re-entrant: audioDeviceAboutToStart() calls this method while holding it.
    const juce::ScopedLock sl (lock);

    if (processor == processorToPlay)
        return;

    if (processorToPlay != nullptr && sampleRate > 0 && blockSize > 0)
    {
        // findMostSuitableLayout() reads these defaults, so they are set first. They are taken
        // before setPlayConfigDetails() changes the processor's channel counts.
        defaultProcessorChannels = { processorToPlay->getMainBusNumInputChannels(), processorToPlay->getMainBusNumOutputChannels() };
        actualProcessorChannels = findMostSuitableLayout (*processorToPlay);

        if (processorToPlay->isMidiEffect())
            processorToPlay->setRateAndBufferSizeDetails (sampleRate, blockSize);
        else
            processorToPlay->setPlayConfigDetails (actualProcessorChannels.ins, actualProcessorChannels.outs, sampleRate, blockSize);

        processorToPlay->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
        processorToPlay->prepareToPlay (sampleRate, blockSize);
    }

    // Read before isPrepared is overwritten below, since the flag still describes the old
    // processor here.
    auto* const oldOne = isPrepared ? processor : nullptr;
    processor = processorToPlay;
    isPrepared = true;
    resizeChannels();

    if (oldOne != nullptr)
        oldOne->releaseResources();
}

void KSStandaloneAudioProcessorPlayer::prepareChannels (const float* const* ins, int numIns, float* const* outs, int numSamples)
{
    const auto processorIns = actualProcessorChannels.ins;
    const auto processorOuts = actualProcessorChannels.outs;
    const auto bytes = (std::size_t) numSamples * sizeof (float);
    std::size_t index = 0;

    // A device with fewer inputs than the processor has its channels repeated: with one device
    // input, processor inputs 0 and 1 both copy ins[0], as 0 % 1 and 1 % 1 are 0. A device without
    // inputs gives silence.
    const auto copyInput = [&] (int channel)
    {
        if (numIns == 0)
            std::memset (channels[index], 0, bytes);
        else
            std::memcpy (channels[index], ins[channel % numIns], bytes);
    };

    // Processor inputs beyond the device's outputs get channels of the temporary buffer: the
    // device's input data itself must not be written to.
    for (int i = 0; i < juce::jmax (processorIns, processorOuts); ++i, ++index)
    {
        // With 4 processor inputs and 2 outputs, channels 0 and 1 are the device's outputs, and
        // channels 2 and 3 are channels 0 and 1 of the temporary buffer.
        channels[index] = i < processorOuts ? outs[i] : tempBuffer.getWritePointer (i - processorOuts);

        if (i < processorIns)
            copyInput (i);
        else
            std::memset (channels[index], 0, bytes);
    }
}

void KSStandaloneAudioProcessorPlayer::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                                        float* const* outputChannelData, int numOutputChannels,
                                                                        int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedLock sl (lock);

    incomingMidi.clear();
    // Drained before the checks below, so messages that arrive while nothing can play are
    // discarded and do not sound later in a burst.
    messageCollector.removeNextBlockOfMessages (incomingMidi, numSamples);

    // Past this test every pointer prepareChannels() sets up has room for numSamples. A longer
    // block, or a device with fewer outputs than the processor was prepared for, falls through to
    // the silence at the end.
    if (processor != nullptr && sampleRate > 0 && numSamples <= tempBuffer.getNumSamples()
        && numOutputChannels >= actualProcessorChannels.outs)
    {
        prepareChannels (inputChannelData, numInputChannels, outputChannelData, numSamples);
        juce::AudioBuffer<float> buffer (channels.data(), juce::jmax (actualProcessorChannels.ins, actualProcessorChannels.outs), numSamples);

        // Taken inside the player's own lock. The suspended flag is read under it, so
        // suspendProcessing() on another thread cannot take effect halfway through a block.
        const juce::ScopedLock callbackLock (processor->getCallbackLock());

        if (! processor->isSuspended())
        {
            processor->processBlock (buffer, incomingMidi);
            // What the processor left in the MIDI buffer goes nowhere: the processor sends
            // the lanes to its MIDI output devices itself.
            incomingMidi.clear();

            // prepareChannels() touched just the processor's outputs; the device's further ones
            // may still hold old samples.
            for (int i = actualProcessorChannels.outs; i < numOutputChannels; ++i)
                juce::FloatVectorOperations::clear (outputChannelData[i], numSamples);

            return;
        }
    }

    for (int i = 0; i < numOutputChannels; ++i)
        juce::FloatVectorOperations::clear (outputChannelData[i], numSamples);
}

void KSStandaloneAudioProcessorPlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const auto newSampleRate = device->getCurrentSampleRate();
    const auto newBlockSize = device->getCurrentBufferSizeSamples();
    const auto numIns = device->getActiveInputChannels().countNumberOfSetBits();
    const auto numOuts = device->getActiveOutputChannels().countNumberOfSetBits();

    const juce::ScopedLock sl (lock);
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    deviceChannels = { numIns, numOuts };
    resizeChannels();
    // Drops what was queued before the start and sets the rate by which the collector turns time
    // stamps into sample positions.
    messageCollector.reset (sampleRate);

    if (processor != nullptr)
    {
        if (isPrepared)
            processor->releaseResources();

        // setProcessor() returns early when given the current processor, so it is taken out and
        // put back to be prepared with the new values. The lock is held throughout, so no block
        // sees the gap.
        auto* const current = processor;
        setProcessor (nullptr);
        setProcessor (current);
    }
}

void KSStandaloneAudioProcessorPlayer::audioDeviceStopped()
{
    const juce::ScopedLock sl (lock);

    if (processor != nullptr && isPrepared)
        processor->releaseResources();

    // The processor pointer is kept, so the next start prepares the same processor again. A rate
    // of 0 makes the block callback output silence and keeps setProcessor() from preparing
    // anything until then.
    sampleRate = 0.0;
    blockSize = 0;
    isPrepared = false;
    tempBuffer.setSize (1, 1);
}

void KSStandaloneAudioProcessorPlayer::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    // The collector's juce::MidiBuffer could not step over a longer message: the next one
    // queued behind it would never be added, with the collector's lock held.
    if (message.getRawDataSize() > KSProcessor::longestEventDataBytes)
    {
        droppedMidiMessages.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    // The player's lock is not taken here, so the MIDI thread does not wait for a block to finish.
    messageCollector.addMessageToQueue (message);
}

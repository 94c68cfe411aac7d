/*
 * Stands in for audio hardware in tests, so that blocks are processed exactly when a test asks for
 * them. open() stores the channels, rate and block size, start() installs the callback, and
 * runBlock() then drives it synchronously until stop() or close() removes it. One lock covers the
 * installed callback while it is swapped and while a block runs. The device type hands out such
 * devices and reports the newest through a pointer of the test's, which gives the test access to
 * runBlock().
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

namespace kstest
{
/**
    An audio device of the tests' own: two inputs and two outputs, rates 44100, 48000 and
    96000, buffer sizes 64 to 512 (256 by default). Nothing runs by itself: runBlock() calls
    the device's callback once, from the calling thread, with the inputs filled with 1.0.
*/
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    FakeAudioDevice() : juce::AudioIODevice ("Fake Output", "Fake") {}
    // A callback still installed is told that the device stopped before the object goes away.
    ~FakeAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 64, 128, 256, 512 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int bufferSize) override
    {
        activeIns = ins;
        // Clears every channel bit from 2 upwards, as the device has two inputs. With bits 0 to 3
        // requested, the highest is 3, so 3 + 1 - 2 = 2 bits are cleared and 0 and 1 remain. An
        // empty set has highest bit -1, and jmax turns the negative length into 0.
        activeIns.setRange (2, juce::jmax (0, activeIns.getHighestBit() + 1 - 2), false);
        activeOuts = outs;
        activeOuts.setRange (2, juce::jmax (0, activeOuts.getHighestBit() + 1 - 2), false);
        // Zero or a negative value selects the default; other rates are kept as given.
        sampleRate = rate > 0 ? rate : 48000.0;
        blockSize = bufferSize > 0 ? bufferSize : 256;
        opened = true;
        // An empty string tells JUCE that opening succeeded.
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        // A second start is ignored while a callback is installed; stop() has to come first.
        if (newCallback == nullptr || callback != nullptr)
            return;

        // The callback prepares before it is installed, so runBlock() cannot hand it a block too
        // early. It may ask this device for its rate and block size here, so open() comes before
        // start().
        newCallback->audioDeviceAboutToStart (this);
        const juce::ScopedLock sl (lock);
        callback = newCallback;
    }

    void stop() override
    {
        // The callback is taken out under the lock, which waits for a block running on another
        // thread, and is notified after the lock is released. A repeated stop finds null and
        // notifies nobody.
        juce::AudioIODeviceCallback* old = nullptr;
        {
            const juce::ScopedLock sl (lock);
            std::swap (old, callback);
        }

        if (old != nullptr)
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
    juce::BigInteger getActiveInputChannels() const override { return activeIns; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** One block of numSamples (any length, also more than the buffer size); false when the
        device is not running. The outputs are left in output().
    */
    bool runBlock (int numSamples)
    {
        const auto ins = activeIns.countNumberOfSetBits();
        const auto outs = activeOuts.countNumberOfSetBits();
        // At least one channel is allocated even when none is active, while the callback still
        // receives the true count of 0.
        input.setSize (juce::jmax (1, ins), numSamples, false, false, true);
        outputs.setSize (juce::jmax (1, outs), numSamples, false, false, true);

        for (int c = 0; c < input.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (input.getWritePointer (c), 1.0f, numSamples);

        // Clearing comes before the check for a callback, so output() holds silence of the
        // requested length when this returns false.
        outputs.clear();
        const juce::ScopedLock sl (lock);

        if (callback == nullptr)
            return false;

        callback->audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), ins, outputs.getArrayOfWritePointers(), outs,
                                                    numSamples, {});
        return true;
    }

    // The next runBlock() overwrites this buffer, so copy it to compare blocks.
    const juce::AudioBuffer<float>& output() const noexcept { return outputs; }

private:
    juce::CriticalSection lock;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::BigInteger activeIns, activeOuts;
    double sampleRate = 48000.0;
    int blockSize = 256;
    bool opened = false;
    juce::AudioBuffer<float> input, outputs;
};

/** The device type of FakeAudioDevice; it keeps a pointer to the last device it created. */
class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    // The pointer's target must outlive this type, since each createDevice() call writes to it.
    explicit FakeAudioDeviceType (FakeAudioDevice** lastCreated) : juce::AudioIODeviceType ("Fake"), created (lastCreated) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Fake Output" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        // The caller owns the device. The reported pointer is not reset when the device is
        // deleted, so use it only while the device lives.
        auto* device = new FakeAudioDevice();
        *created = device;
        return device;
    }

private:
    FakeAudioDevice** created;
};
} // namespace kstest

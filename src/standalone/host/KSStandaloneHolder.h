#pragma once

#include "standalone/host/KSStandaloneAudioProcessorPlayer.h"
#include "standalone/KSStandaloneMidiInputs.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

class KSEditor;
class KSManager;
class KSProcessor;

/** The system's MIDI inputs, enabled in this device manager, which calls the receivers. */
std::unique_ptr<KSStandaloneMidiInputs> createDeviceManagerMidiInputs (juce::AudioDeviceManager& deviceManager);

/**
    The host of the standalone application's processor: it creates the processor as a
    standalone instance, opens the system's default audio output with the processor's main
    output channels and no input, drives the processor from the device through the player,
    creates the editor that the main window shows, and hands the settings page its MIDI inputs,
    its player as their receiver and its audio status (KSStandaloneSettingsLink), which the
    page reads again at every change its device manager reports.

    The default output: on Linux the JACK server when one runs, else ALSA's default device.
    Nothing is stored: every start opens the default output again, and no MIDI input is
    enabled until the user enables it on the settings page. A device that cannot be opened
    leaves the application running without sound; its error text is kept, and the settings
    page shows it.

    The device's real input never reaches the processor: every block passes a silent buffer in
    its place. A block longer than the buffer size the device reported at start is played as
    consecutive blocks of at most that size, so neither the silent buffer nor the processor
    ever sees more samples than it was prepared for.

    Construction and destruction on the message thread; the audio callbacks on the device's
    threads (the block callback allocates nothing).
*/
class KSStandaloneHolder : public juce::AudioIODeviceCallback
{
public:
    /** deviceType: the only audio device type to use (the tests' own); null for the system's.
        inputs: the MIDI inputs to offer (the tests' own); null for the system's, enabled in
        the holder's device manager.
        initialState: a processor state (the plug-ins' state chunk) loaded into the new
        processor before any device opens; empty for none, which is every normal start.
    */
    explicit KSStandaloneHolder (std::unique_ptr<juce::AudioIODeviceType> deviceType = nullptr,
                                 std::unique_ptr<KSStandaloneMidiInputs> inputs = nullptr,
                                 const juce::MemoryBlock& initialState = {});
    ~KSStandaloneHolder() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    /** The device manager of the standalone: its audio device types with JACK before ALSA,
        or only the one it is given.
    */
    class DeviceManager : public juce::AudioDeviceManager
    {
    public:
        explicit DeviceManager (std::unique_ptr<juce::AudioIODeviceType> onlyType);

    protected:
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

    private:
        std::unique_ptr<juce::AudioIODeviceType> givenType;
    };

    /** The environment variable that names a file of processor state for the application to
        start with. It is a seam for the tests of the built application, which need lanes they
        know: a normal start keeps no state between runs and never sets it.
    */
    static constexpr const char* initialStateVariable = "OSTREL_TEST_INITIAL_STATE";

    /** The bytes of the file that initialStateVariable names; empty when it is unset, empty
        or names no readable file.
    */
    static juce::MemoryBlock readInitialStateFromEnvironment();

    /** Why no audio plays: empty while an output device is open, else the device's error text
        or a note that no device was found. Message thread.
    */
    juce::String getAudioStatus() const
    {
        if (deviceManager.getCurrentAudioDevice() != nullptr)
            return {};

        return deviceError.isNotEmpty() ? deviceError : juce::String ("no audio output device was found");
    }

private:
    /** Every input enabled through midiInputs since the start, gone from the system or not:
        the destructor disconnects the player from each of them.
    */
    juce::StringArray inputsEverEnabled;

public:
    std::unique_ptr<KSProcessor> processor;
    std::unique_ptr<KSEditor> editor;
    KSManager& model;
    DeviceManager deviceManager;
    KSStandaloneAudioProcessorPlayer player;
    /** The MIDI inputs the settings page lists; an enabled one plays into the player. Every
        input enabled here is remembered (inputsEverEnabled).
    */
    const std::unique_ptr<KSStandaloneMidiInputs> midiInputs;
    /** "state.ksx" in the storage folder: the application deletes it at shutdown. */
    const juce::File stateFile;

private:
    static std::unique_ptr<KSProcessor> createStandaloneProcessor();

    juce::AudioBuffer<float> silentInput;
    /** The device's output pointers, advanced block by block when a long block is split. */
    juce::HeapBlock<float*> splitOutputs;
    int splitOutputCapacity = 0;
    /** What opening the default device reported. */
    juce::String deviceError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSStandaloneHolder)
};

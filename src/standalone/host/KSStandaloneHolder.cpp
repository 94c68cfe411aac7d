/*
 * Builds the standalone application's processor, audio device, player, MIDI inputs and editor, and
 * takes them down in a fixed order. The holder is itself the device's callback: it puts silence in
 * place of the device's input, cuts blocks longer than the device announced into pieces, and
 * passes them to the player, which runs the processor. MIDI goes from the enabled inputs straight
 * to the player. The constructor and destructor rely on their order of steps, as the device's
 * thread may be calling in meanwhile.
 */
#include "standalone/host/KSStandaloneHolder.h"

#include "audio/KSProcessor.h"
#include "model/KSStorage.h"
#include "standalone/KSStandaloneSettingsLink.h"
#include "ui/editor/KSEditor.h"
#include "ui/settings/KSSettingsPanel.h"

namespace
{
// Lists inputs straight from the system, so ones that are not enabled appear too, while enabling
// goes through the device manager. It keeps a reference, so the manager must outlive it.
struct DeviceManagerMidiInputs : KSStandaloneMidiInputs
{
    explicit DeviceManagerMidiInputs (juce::AudioDeviceManager& manager) : deviceManager (manager) {}

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return juce::MidiInput::getAvailableDevices(); }
    bool isEnabled (const juce::String& identifier) override { return deviceManager.isMidiInputDeviceEnabled (identifier); }

    void setEnabled (const juce::String& identifier, bool enabled, juce::MidiInputCallback& receiver) override
    {
        // The receiver is connected only while the input is open, and disconnected first.
        if (enabled)
        {
            deviceManager.setMidiInputDeviceEnabled (identifier, true);
            deviceManager.addMidiInputDeviceCallback (identifier, &receiver);
        }
        else
        {
            deviceManager.removeMidiInputDeviceCallback (identifier, &receiver);
            deviceManager.setMidiInputDeviceEnabled (identifier, false);
        }
    }

    juce::AudioDeviceManager& deviceManager;
};

/** The holder's inputs: the given ones, with every identifier ever enabled noted, so that the
    holder can disconnect the player from an input that has left the system's list since.
*/
struct RememberingMidiInputs : KSStandaloneMidiInputs
{
    // The list belongs to the caller and is changed through the reference, so it must outlive this
    // object.
    RememberingMidiInputs (std::unique_ptr<KSStandaloneMidiInputs> inputs, juce::StringArray& enabledList)
        : inner (std::move (inputs)), enabled (enabledList)
    {
    }

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return inner->getAvailableInputs(); }
    bool isEnabled (const juce::String& identifier) override { return inner->isEnabled (identifier); }

    void setEnabled (const juce::String& identifier, bool on, juce::MidiInputCallback& receiver) override
    {
        // Noted before the call is passed on, whether or not the input opens. Disabling leaves the
        // entry in place, so the list may name inputs that are already off.
        if (on)
            enabled.addIfNotAlreadyThere (identifier);

        inner->setEnabled (identifier, on, receiver);
    }

    const std::unique_ptr<KSStandaloneMidiInputs> inner;
    juce::StringArray& enabled;
};
} // namespace

std::unique_ptr<KSStandaloneMidiInputs> createDeviceManagerMidiInputs (juce::AudioDeviceManager& deviceManager)
{
    return std::make_unique<DeviceManagerMidiInputs> (deviceManager);
}

KSStandaloneHolder::DeviceManager::DeviceManager (std::unique_ptr<juce::AudioIODeviceType> onlyType) : givenType (std::move (onlyType)) {}

void KSStandaloneHolder::DeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    if (givenType != nullptr)
    {
        // The array takes ownership and givenType becomes null, so a further call would go on to
        // the system's types below.
        types.add (givenType.release());
        return;
    }

    // The first type that lists a device is opened: JACK's lists its server's ports only
    // while a server runs, so a running server wins over ALSA's default device.
    for (auto* type : { juce::AudioIODeviceType::createAudioIODeviceType_JACK(), juce::AudioIODeviceType::createAudioIODeviceType_ALSA() })
        if (type != nullptr)
            types.add (type);

    // Where neither JACK nor ALSA is available, as on Windows, JUCE's own list is used.
    if (types.isEmpty())
        juce::AudioDeviceManager::createAudioDeviceTypes (types);
}

std::unique_ptr<KSProcessor> KSStandaloneHolder::createStandaloneProcessor()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    // The AudioProcessor constructor reads this setting, so it has to be in place before the
    // processor is made. It is put back afterwards so that processors created later do not count
    // as standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto created = std::make_unique<KSProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return created;
}

juce::MemoryBlock KSStandaloneHolder::readInitialStateFromEnvironment()
{
    juce::MemoryBlock state;

    // An unset variable or a relative path gives an empty block, which the constructor takes as no
    // state. A failed read is reset too, so that a partly loaded file is not applied.
    if (const auto path = juce::SystemStats::getEnvironmentVariable (initialStateVariable, {}); juce::File::isAbsolutePath (path))
        if (! juce::File (path).loadFileAsData (state))
            state.reset();

    return state;
}

KSStandaloneHolder::KSStandaloneHolder (std::unique_ptr<juce::AudioIODeviceType> deviceType, std::unique_ptr<KSStandaloneMidiInputs> inputs,
                                        const juce::MemoryBlock& initialState)
    : processor (createStandaloneProcessor()),
      model (processor->getManager()),
      deviceManager (std::move (deviceType)),
      player (false),
      midiInputs (std::make_unique<RememberingMidiInputs> (inputs != nullptr ? std::move (inputs) : createDeviceManagerMidiInputs (deviceManager),
                                                           inputsEverEnabled)),
      stateFile (KSStorage::getInstance().applicationDataFolder.getChildFile ("state.ksx"))
{
    // Before any device runs, so no block plays the lanes the model generated at random.
    if (initialState.getSize() > 0)
        processor->setStateInformation (initialState.getData(), (int) initialState.getSize());

    // Done before the output channels are counted and the device is opened, so that both work with
    // the main buses alone.
    processor->disableNonMainBuses();
    // Gives the processor a rate and block size to work with until a device starts, or if none
    // opens; the player sets the real ones when it prepares the processor.
    processor->setRateAndBufferSizeDetails (44100.0, 512);

    // Registered before the device is opened, so the start below reaches audioDeviceAboutToStart()
    // and the player knows the rate, block size and channels. setProcessor() can then prepare the
    // processor with them at once. Blocks that arrive in between find no processor and are silent.
    deviceManager.addAudioCallback (this);

    const auto outputs = processor->getBusCount (false) > 0 ? processor->getChannelCountOfBus (false, 0) : 0;
    // No inputs are requested, so no recording device is opened. The returned text is empty on
    // success.
    deviceError = deviceManager.initialiseWithDefaultDevices (0, outputs);

    player.setProcessor (processor.get());

    editor.reset (dynamic_cast<KSEditor*> (processor->createEditorIfNeeded()));

    // The page outlives neither the inputs nor the device manager: the editor goes first.
    if (editor != nullptr)
        if (auto* page = editor->getSettingsPanel())
            page->attachStandalone ({ *midiInputs, player, [this] { return getAudioStatus(); }, deviceManager });
}

KSStandaloneHolder::~KSStandaloneHolder()
{
    // No MIDI callback reaches the player once the processor starts to go: every input listed
    // now, and every one enabled earlier that has been unplugged since.
    juce::StringArray inputs;

    // The identifiers are gathered in a list of their own before anything is disabled. Identifiers
    // already in it are not added twice: with A and B listed now and B and C enabled earlier, it
    // ends up as A, B, C.
    for (const auto& input : midiInputs->getAvailableInputs())
        inputs.add (input.identifier);

    inputs.mergeArray (inputsEverEnabled);

    for (const auto& identifier : inputs)
        midiInputs->setEnabled (identifier, false, player);

    if (editor != nullptr)
    {
        // The processor keeps a pointer to its active editor and has to drop it before the editor
        // is deleted.
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    // Once this returns the device calls the holder no more, and the player has been told of the
    // stop if a device was open. Only then is the processor taken from the player and destroyed;
    // the other way round a block could run on a deleted processor.
    deviceManager.removeAudioCallback (this);
    player.setProcessor (nullptr);
    processor.reset();
}

void KSStandaloneHolder::audioDeviceIOCallbackWithContext (const float* const*, int numInputChannels,
                                                          float* const* outputChannelData, int numOutputChannels,
                                                          int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    if (! silentInput.hasBeenCleared())
        silentInput.clear();

    // The length the device announced at its start, which is also the longest block the player
    // accepts; it would answer a longer one with silence.
    const auto longest = silentInput.getNumSamples();

    // A block that fits is passed on whole, whatever the number of outputs. A longer one can be
    // split only if there are enough output pointers and longest is above 0, as the loop below
    // would not advance by 0.
    if (numSamples <= longest || numOutputChannels > splitOutputCapacity || longest <= 0)
    {
        if (numSamples > longest)
        {
            // Nothing to split with: silence rather than reading past the buffers.
            for (int i = 0; i < numOutputChannels; ++i)
                juce::FloatVectorOperations::clear (outputChannelData[i], numSamples);
            return;
        }

        player.audioDeviceIOCallbackWithContext (silentInput.getArrayOfReadPointers(), numInputChannels,
                                                 outputChannelData, numOutputChannels, numSamples, context);
        return;
    }

    // A block longer than the device reported: played as blocks of the reported size.
    for (int done = 0; done < numSamples; done += longest)
    {
        for (int i = 0; i < numOutputChannels; ++i)
            splitOutputs[i] = outputChannelData[i] + done;

        player.audioDeviceIOCallbackWithContext (silentInput.getArrayOfReadPointers(), numInputChannels,
                                                 splitOutputs.get(), numOutputChannels, juce::jmin (longest, numSamples - done), context);
    }
}

void KSStandaloneHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const auto inputs = device->getActiveInputChannels().countNumberOfSetBits();
    const auto length = device->getCurrentBufferSizeSamples();

    // Sized here so that the block callback does not have to allocate. With no active inputs the
    // buffer has no channels but still carries the length that the callback reads.
    if (inputs != silentInput.getNumChannels() || length != silentInput.getNumSamples())
        silentInput.setSize (inputs, length);

    if (! silentInput.hasBeenCleared())
        silentInput.clear();

    const auto outputs = juce::jmax (1, device->getActiveOutputChannels().countNumberOfSetBits());

    // The array grows when needed and is kept when the device stops. Its old contents need not
    // survive, as the callback writes the pointers anew for each piece.
    if (outputs > splitOutputCapacity)
    {
        splitOutputs.allocate ((std::size_t) outputs, true);
        splitOutputCapacity = outputs;
    }

    // Called last, when the holder's own buffers already fit the device.
    player.audioDeviceAboutToStart (device);
}

void KSStandaloneHolder::audioDeviceStopped()
{
    player.audioDeviceStopped();

    // The length becomes 0, so a block with samples that still arrived before the next start would
    // be filled with silence and not reach the player.
    if (silentInput.getNumChannels() != 0 || silentInput.getNumSamples() != 0)
        silentInput.setSize (0, 0);
}

#include "midi/KSMidiManager.h"

#include "model/KSManager.h"

#include <cmath>

namespace
{
    constexpr int allNotesOffController = 123;
    /** Room for the plug-in queue and the device scratch buffer, made once. */
    constexpr int queueBytes = 4096;

    juce::MidiMessage noteOffFor (const KSSequencerBase::SoundingNote& note)
    {
        return juce::MidiMessage::noteOff (juce::jlimit (1, 16, note.channel), note.noteNumber, (juce::uint8) 0);
    }
}

//==============================================================================
KSMidiManager::KSMidiManager (KSManager& model, std::unique_ptr<KSMidiDevices> devicesToUse)
    : manager (model)
    , devices (std::move (devicesToUse))
    , mapping (model)
{
    jassert (devices != nullptr);

    pendingPluginMessages.ensureSize (queueBytes);
    deviceScratch.ensureSize (64);

    midiInputs = devices->getAvailableInputs();
    midiOutputs = devices->getAvailableOutputs();

    for (std::uint8_t lane = 0; lane < numLanes; ++lane)
        outputConnections[lane].channel.store (static_cast<std::uint8_t> (lane + 1));

    startTimer (devicePollIntervalMs);
}

KSMidiManager::~KSMidiManager()
{
    stopTimer();
    listeners.clear();

    for (auto& connection : outputConnections)
    {
        std::unique_ptr<KSMidiOutputDevice> device;

        {
            const ScopedLock sl (lock);
            device = std::move (connection.output);
        }

        if (device != nullptr)
            device->stopBackgroundThread (deviceStopTimeoutMs);
    }
}

//==============================================================================
KSSequencer* KSMidiManager::laneOf (std::uint8_t lane) const noexcept
{
    return lane < numLanes ? lanes[lane] : nullptr;
}

std::uint8_t KSMidiManager::limitChannel (int channel) noexcept
{
    return static_cast<std::uint8_t> (juce::jlimit (1, 16, channel));
}

int KSMidiManager::getOutputChannel (std::uint8_t lane) const noexcept
{
    return lane < numLanes ? limitChannel (outputConnections[lane].channel.load()) : 1;
}

bool KSMidiManager::reachesPluginOutput (std::uint8_t lane) const noexcept
{
    const auto routed = pluginMidiOutputRiff.load();
    return lane < numLanes && (routed >= allLanes || routed == lane);
}

juce::String KSMidiManager::getOutputConnectionName (std::uint8_t lane) const
{
    if (lane >= numLanes)
        return {};

    const ScopedLock sl (lock);
    return outputConnections[lane].name;
}

juce::String KSMidiManager::getOutputConnectionIdentifier (std::uint8_t lane) const
{
    if (lane >= numLanes)
        return {};

    const ScopedLock sl (lock);
    return outputConnections[lane].output != nullptr ? outputConnections[lane].identifier : juce::String();
}

juce::Array<juce::MidiDeviceInfo> KSMidiManager::getMidiInputs() const
{
    const juce::ScopedLock sl (listsLock);
    return midiInputs;
}

juce::Array<juce::MidiDeviceInfo> KSMidiManager::getMidiOutputs() const
{
    const juce::ScopedLock sl (listsLock);
    return midiOutputs;
}

//==============================================================================
void KSMidiManager::setOutputConnectionDevice (std::uint8_t lane, std::uint8_t deviceIndex)
{
    if (lane >= numLanes)
        return;

    const auto outputs = getMidiOutputs();
    const auto* info = deviceIndex >= 1 && deviceIndex <= outputs.size() ? &outputs.getReference (deviceIndex - 1) : nullptr;
    switchOutputDevice (lane, info);
}

void KSMidiManager::setOutputConnectionDeviceByIdentifier (std::uint8_t lane, const juce::String& identifier)
{
    if (lane >= numLanes)
        return;

    const auto outputs = getMidiOutputs();
    const juce::MidiDeviceInfo* info = nullptr;

    if (identifier.isNotEmpty())
        for (const auto& device : outputs)
            if (device.identifier == identifier)
            {
                info = &device;
                break;
            }

    switchOutputDevice (lane, info);
}

void KSMidiManager::switchOutputDevice (std::uint8_t lane, const juce::MidiDeviceInfo* info)
{
    const juce::ScopedLock switching (switchLock);
    auto& connection = outputConnections[lane];
    std::unique_ptr<KSMidiOutputDevice> previous;

    // Detach the old device (after its lane's sounding note has been ended on it); from here
    // on the audio thread sends nothing to it.
    {
        const ScopedLock sl (lock);

        if (connection.output != nullptr)
        {
            if (auto* sequencer = laneOf (lane))
            {
                const ScopedLock ll (sequencer->getLock());

                if (const auto note = sequencer->getSoundingNote())
                    connection.output->sendMessageNow (noteOffFor (*note));
            }
        }

        previous = std::move (connection.output);
    }

    // The slow part, without the lock: the audio thread carries on meanwhile.
    if (previous != nullptr)
        previous->stopBackgroundThread (deviceStopTimeoutMs);

    juce::String name, identifier;
    std::unique_ptr<KSMidiOutputDevice> opened;

    if (info != nullptr)
    {
        if ((opened = devices->openOutput (info->identifier)) != nullptr)
        {
            name = info->name;
            identifier = info->identifier;
            opened->startBackgroundThread();
        }
    }

    {
        const ScopedLock sl (lock);
        connection.name = name;
        connection.identifier = identifier;
        connection.output = std::move (opened);
    }

    previous.reset();
}

void KSMidiManager::setOutputConnectionChannel (std::uint8_t lane, std::uint8_t channel)
{
    if (lane >= numLanes)
        return;

    auto& connection = outputConnections[lane];
    const ScopedLock sl (lock);

    if (auto* sequencer = laneOf (lane))
    {
        const ScopedLock ll (sequencer->getLock());

        if (const auto note = sequencer->getSoundingNote())
        {
            const auto noteOff = noteOffFor (*note);

            if (connection.output != nullptr)
                connection.output->sendMessageNow (noteOff);

            pendingPluginMessages.addEvent (noteOff, 0);
            sequencer->forgetSoundingNote();
        }
    }

    connection.channel.store (limitChannel (channel));
}

void KSMidiManager::setPluginMidiOutputRiff (std::uint8_t lane)
{
    const auto routed = std::min (lane, allLanes);
    const ScopedLock sl (lock);
    const auto previous = pluginMidiOutputRiff.load();

    if (routed == previous)
        return;

    // The lanes that stop reaching the plug-in output end their sounding notes there; they
    // keep the notes (their own note-offs go to their devices and, if routed back, the host).
    for (std::uint8_t i = 0; i < numLanes; ++i)
    {
        const bool wasRouted = previous >= allLanes || previous == i;
        const bool staysRouted = routed >= allLanes || routed == i;

        if (! wasRouted || staysRouted)
            continue;

        if (auto* sequencer = laneOf (i))
        {
            const ScopedLock ll (sequencer->getLock());

            if (const auto note = sequencer->getSoundingNote())
                pendingPluginMessages.addEvent (noteOffFor (*note), 0);
        }
    }

    pluginMidiOutputRiff.store (routed);
}

void KSMidiManager::requestScaleAudition (std::uint8_t note, std::uint8_t lane)
{
    if (note > 127 || lane >= numLanes)
        return;

    const ScopedLock sl (lock);
    auditionRequest = AuditionRequest::note;
    requestedNote = note;
    requestedLane = lane;
}

void KSMidiManager::stopScaleAudition()
{
    const ScopedLock sl (lock);
    auditionRequest = AuditionRequest::stop;
}

void KSMidiManager::pollDevices()
{
    auto inputs = devices->getAvailableInputs();
    auto outputs = devices->getAvailableOutputs();
    bool inputsChanged = false, outputsChanged = false;

    {
        const juce::ScopedLock sl (listsLock);

        if ((inputsChanged = inputs != midiInputs))
            midiInputs = std::move (inputs);

        if ((outputsChanged = outputs != midiOutputs))
            midiOutputs = std::move (outputs);
    }

    if (inputsChanged)
        listeners.call (&Listener::midiInputsUpdated);

    if (outputsChanged)
        listeners.call (&Listener::midiOutputsUpdated);
}

//==============================================================================
void KSMidiManager::sendOutputBuffer (std::uint8_t lane, const juce::MidiBuffer& buffer) const noexcept
{
    if (lane >= numLanes || buffer.isEmpty())
        return;

    const ScopedTryLock stl (lock);

    if (! stl.isLocked())
        return; // a device is being attached or detached: this block's device output is dropped

    if (auto* output = outputConnections[lane].output.get())
        output->sendBlockOfMessages (buffer, juce::Time::getMillisecondCounterHiRes(), sampleRate.load());
}

bool KSMidiManager::drainPendingPluginMessages (juce::MidiBuffer& destination) noexcept
{
    const ScopedTryLock stl (lock);

    if (! stl.isLocked())
        return false;

    if (! pendingPluginMessages.isEmpty())
    {
        destination.addEvents (pendingPluginMessages, 0, -1, 0);
        pendingPluginMessages.clear();
    }

    return true;
}

bool KSMidiManager::panic() noexcept
{
    const ScopedTryLock stl (lock);

    if (! stl.isLocked())
        return false;

    auditionRequest = AuditionRequest::none;
    auditionSounding = false;

    for (std::uint8_t i = 0; i < numLanes; ++i)
    {
        if (auto* sequencer = laneOf (i))
        {
            const ScopedLock ll (sequencer->getLock());
            sequencer->silenceVoices();
            sequencer->cancelTransportResync();
        }
    }

    const auto now = juce::Time::getMillisecondCounterHiRes();

    for (std::uint8_t i = 0; i < numLanes; ++i)
    {
        if (auto* output = outputConnections[i].output.get())
        {
            deviceScratch.clear();
            deviceScratch.addEvent (juce::MidiMessage::controllerEvent (getOutputChannel (i), allNotesOffController, 0), 0);
            output->sendBlockOfMessages (deviceScratch, now, sampleRate.load());
        }
    }

    pendingPluginMessages.clear();

    for (int channel = 1; channel <= 16; ++channel)
        pendingPluginMessages.addEvent (juce::MidiMessage::controllerEvent (channel, allNotesOffController, 0), 0);

    panicRequested.store (false);
    return true;
}

void KSMidiManager::addScaleAuditionMessages (std::array<juce::MidiBuffer, numLanes>& laneBuffers, int numSamples, bool busy) noexcept
{
    if (numSamples <= 0)
        return;

    const ScopedTryLock stl (lock);

    if (! stl.isLocked())
        return;

    // While the transport or a preview plays, the audition stops.
    if (busy)
        auditionRequest = AuditionRequest::stop;

    if (auditionRequest != AuditionRequest::none)
    {
        if (auditionSounding)
        {
            laneBuffers[auditionLane].addEvent (juce::MidiMessage::noteOff (auditionChannel, auditionNote, (juce::uint8) 0), 0);
            auditionSounding = false;
        }

        if (auditionRequest == AuditionRequest::note)
        {
            auditionNote = requestedNote;
            auditionLane = requestedLane;
            auditionChannel = getOutputChannel (requestedLane);
            laneBuffers[auditionLane].addEvent (juce::MidiMessage::noteOn (auditionChannel, auditionNote, (juce::uint8) 100), 0);

            // 0.18 s, rounded to the nearest sample with halves to even, at least one sample.
            auditionSamplesLeft = std::max<std::int64_t> (1, std::llrint (0.18 * sampleRate.load()));
            auditionSounding = true;
        }

        auditionRequest = AuditionRequest::none;
    }

    if (auditionSounding)
    {
        if (auditionSamplesLeft < numSamples)
        {
            laneBuffers[auditionLane].addEvent (juce::MidiMessage::noteOff (auditionChannel, auditionNote, (juce::uint8) 0),
                                                static_cast<int> (auditionSamplesLeft));
            auditionSounding = false;
        }
        else
        {
            auditionSamplesLeft -= numSamples;
        }
    }
}

void KSMidiManager::setSampleRate (double rate) noexcept
{
    if (rate > 0.0)
        sampleRate.store (rate);
}

//==============================================================================
bool KSMidiManager::openOutputByName (std::uint8_t lane, const juce::String& name, bool everyMatch)
{
    bool found = false;
    const auto outputs = getMidiOutputs();

    for (int k = 0; k < outputs.size(); ++k)
    {
        if (outputs.getReference (k).name != name)
            continue;

        // The lists hold at most a few hundred devices, so k + 1 fits.
        setOutputConnectionDevice (lane, static_cast<std::uint8_t> (juce::jmin (k + 1, 255)));
        found = true;

        if (! everyMatch)
            break;
    }

    return found;
}

#include "audio/KSAudioTrackManager.h"

#include "model/sequencer/KSCheckedXml.h"

//== The instrument track's state: the child object "audioTrackManager" of a full state.
//
//   masterGain           float (4 bytes, floating-point tag)
//   internalInstrument   string: "none", "basic_sine", "basic_square", "basic_saw", "basic_triangle"
//   [instrument]         object, only while a plug-in is hosted:
//       desc             string: the plug-in's juce::PluginDescription as XML text
//       [state]          raw byte block: the plug-in's own state, when it has one

namespace
{
    constexpr auto masterGainId = tarn::idOf ("masterGain");
    constexpr auto internalInstrumentId = tarn::idOf ("internalInstrument");
    constexpr auto instrumentId = tarn::idOf ("instrument");
    constexpr auto descId = tarn::idOf ("desc");
    constexpr auto stateId = tarn::idOf ("state");

    // Stored chunks depend on these values.
    static_assert (masterGainId == 0x36a29d4c && internalInstrumentId == 0x5567c6b1 && instrumentId == 0x9a67fb30
                   && descId == 0x83030020 && stateId == 0x783132f6);

    void writeByteBlock (tarn::Writer<>& writer, std::uint32_t id, const juce::MemoryBlock& bytes)
    {
        writer.addByteBlock (id, bytes.getData(), bytes.getSize());
    }

    /** The bytes of a raw byte block; empty when it is missing. Another element type raises
        "element type error".
    */
    juce::MemoryBlock readByteBlockOrEmpty (const tarn::Reader& reader, std::uint32_t id)
    {
        if (! reader.getItemDescriptor (id).found)
            return {};

        return reader.getByteBlock (id);
    }
}

void KSAudioTrackManager::saveState (tarn::Writer<>& writer) const
{
    writer.addProperty (masterGainId, masterGain.load());
    writer.addProperty (internalInstrumentId, internalInstrumentToId (internalInstrument.load()));

    // The hosted instance is read on the message thread, where it is replaced and deleted
    // (and where plug-in formats such as VST3 want their state calls): at once there, and
    // from any other thread by running the read there and waiting for it. The audio thread
    // is not held up either way.
    struct HostedState
    {
        const KSAudioTrackManager* track;
        bool hosted = false;
        juce::PluginDescription description;
        juce::MemoryBlock blob;
    } hosted { this };

    const auto readHosted = [] (void* context) -> void*
    {
        auto& h = *static_cast<HostedState*> (context);

        if (auto* instance = h.track->hostedPlugin.get())
        {
            h.hosted = true;
            instance->fillInPluginDescription (h.description);
            // An unchanged instrument saves the same bytes: the description's update time is
            // the one it was loaded with, not the moment of the save.
            h.description.lastInfoUpdateTime = h.track->hostedInfoUpdateTime;
            instance->getStateInformation (h.blob);
        }

        return nullptr;
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
        readHosted (&hosted);
    else if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
        messageManager->callFunctionOnMessageThread (readHosted, &hosted);

    if (! hosted.hosted)
        return;

    auto instrument = writer.addObject (instrumentId);

    if (const auto xml = hosted.description.createXml())
        instrument.addProperty (descId, xml->toString());

    if (hosted.blob.getSize() > 0)
        writeByteBlock (instrument, stateId, hosted.blob);
}

KSAudioTrackManager::StoredState KSAudioTrackManager::readStoredState (const tarn::Reader& reader) const
{
    StoredState state;
    state.masterGain = reader.getProperty (masterGainId, KSGlobal::defaultTrackGain);
    state.internalInstrument = internalInstrumentFromId (reader.getProperty (internalInstrumentId,
                                                                             internalInstrumentToId (internalInstrument.load())));

    if (! reader.hasObject (instrumentId))
        return state;

    const auto instrument = reader.getObject (instrumentId);
    const auto descriptionText = instrument.getProperty (descId, juce::String());

    if (descriptionText.isEmpty())
        return state;

    const auto xml = KSCheckedXml::parse (descriptionText);

    if (xml == nullptr || ! state.description.loadFromXml (*xml))
    {
        state.description = {};
        state.plugin = StoredState::Plugin::invalid;
        return state;
    }

    state.plugin = StoredState::Plugin::hosted;
    state.pluginState = readByteBlockOrEmpty (instrument, stateId);
    return state;
}

std::vector<juce::String> KSAudioTrackManager::applyStoredState (const StoredState& state)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    setMasterGain (state.masterGain);
    // Always removes a hosted plug-in (announcing it first).
    setInternalInstrument (state.internalInstrument);

    std::vector<juce::String> messages;

    if (state.plugin == StoredState::Plugin::invalid)
    {
        juce::PluginDescription invalid;
        invalid.name = "Invalid plugin data";
        messages.push_back (formatMissingPluginMessage ("Instrument", invalid, {}));
    }
    else if (state.plugin == StoredState::Plugin::hosted)
    {
        juce::String error;

        if (restorePluginFromState (state.description, state.pluginState.getSize() > 0 ? &state.pluginState : nullptr, error))
        {
            const auto name = hostedPlugin->getName();
            listeners.call ([&name] (Listener& l) { l.instrumentChanged (name); });
        }
        else
        {
            messages.push_back (formatMissingPluginMessage ("Instrument", state.description, error));
        }
    }

    return messages;
}

std::vector<juce::String> KSAudioTrackManager::loadState (const tarn::Reader& reader)
{
    return applyStoredState (readStoredState (reader));
}

void KSAudioTrackManager::restoreStoredState (StoredState state)
{
    auto apply = [] (KSAudioTrackManager& self, const StoredState& stored)
    {
        const auto messages = self.applyStoredState (stored);

        if (messages.empty())
            return;

        juce::StringArray lines;

        for (const auto& line : messages)
            lines.add (line);

        self.listeners.call ([&lines] (Listener& l) { l.instrumentsFailedToLoad (lines); });
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
        apply (*this, state);
    else
        handOverToMessageThread ([apply, stored = std::move (state)] (KSAudioTrackManager& self) { apply (self, stored); });
}

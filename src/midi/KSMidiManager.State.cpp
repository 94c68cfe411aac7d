#include "midi/KSMidiManager.h"

#include "model/sequencer/KSStateV1Values.h"
#include "serialization/tarn/Tarn.h"

#include <tuple>

//== The "midiManager" object
//
//   inputChannel       small u8       the "MIDI CC Channel" (0 omni, 1-16)
//   outputRiff         small u8       the lane that reaches the plug-in output (6 all)
//   outputConnections  structured     six rows (device name, channel), lane 0 first
//   midiMappings       structured     the mapping's rows (KSMidiMapping)
//
// Device identifiers are not stored: a device is found again by its name. Values read back
// are limited to what the model can hold: the routing to 0-6, channels to 1-16.

namespace
{
    constexpr auto inputChannelId = tarn::idOf ("inputChannel");
    constexpr auto outputRiffId = tarn::idOf ("outputRiff");
    constexpr auto outputConnectionsId = tarn::idOf ("outputConnections");

    static_assert (inputChannelId == 0x1f737392 && outputRiffId == 0x62e5a589 && outputConnectionsId == 0x38c1af05);

    using ConnectionRow = std::tuple<juce::String, std::uint8_t>;

    /** "MIDI CC Channel" 0 (omni) to 16; a stored value above is read as 16. */
    constexpr std::uint8_t maxInputChannel = 16;
}

void KSMidiManager::serialize_V2 (StateWriter& writer) const
{
    writer.addProperty (inputChannelId, inputChannel.load());
    writer.addProperty (outputRiffId, pluginMidiOutputRiff.load());

    // The names are copied under the lock, since a device switch on another thread may be
    // changing them.
    std::array<ConnectionRow, numLanes> rows;

    {
        const ScopedLock sl (lock);

        for (std::size_t lane = 0; lane < numLanes; ++lane)
            rows[lane] = ConnectionRow { outputConnections[lane].name, outputConnections[lane].channel.load() };
    }

    writer.addStructuredData (outputConnectionsId, [&rows] (std::size_t lane) { return rows[lane]; }, rows.size());

    mapping.serialize_V2 (writer);
}

KSMidiManager::StoredState KSMidiManager::readState (const tarn::Reader& reader)
{
    StoredState state;

    // Only an unsigned small property counts (the reader's default otherwise).
    if (std::uint8_t channel = 0; reader.setFromProperty (inputChannelId, channel))
        state.inputChannel = std::min (channel, maxInputChannel);

    state.outputRiff = std::min (reader.getProperty (outputRiffId, allLanes), allLanes);

    reader.getStructuredData (outputConnectionsId, [&state] (const ConnectionRow& row)
    {
        state.connections.emplace_back (std::get<0> (row), limitChannel (std::get<1> (row)));
    });

    state.mappingRows = KSMidiMapping::readState (reader);
    return state;
}

void KSMidiManager::applyState (const StoredState& state)
{
    if (state.inputChannel.has_value())
        inputChannel.store (*state.inputChannel);

    listeners.call (&Listener::midiInputsUpdated);

    setPluginMidiOutputRiff (state.outputRiff);

    // Rows past the sixth are ignored; lanes without a row keep their connection.
    const auto rows = std::min (state.connections.size(), outputConnections.size());

    for (std::size_t i = 0; i < rows; ++i)
    {
        const auto lane = static_cast<std::uint8_t> (i);
        const auto& [name, channel] = state.connections[i];

        // A name that no present device has leaves the lane's connection as it is.
        if (name.isNotEmpty())
            openOutputByName (lane, name, false);

        outputConnections[i].channel.store (limitChannel (channel));
    }

    listeners.call (&Listener::midiConnectionsUpdated);
    mapping.applyState (state.mappingRows);
}

void KSMidiManager::deserialize_V2 (const tarn::Reader& reader)
{
    applyState (readState (reader));
}

void KSMidiManager::deserialize_V1 (const juce::XmlElement* element)
{
    if (element == nullptr)
        return;

    const auto findChild = [element] (const char* name) { return KSStateV1Values::findChild (*element, name); };

    if (const auto* inputs = findChild ("Inputs"))
    {
        inputChannel.store (static_cast<std::uint8_t> (juce::jlimit (0, (int) maxInputChannel,
                                                                     KSStateV1Values::integerAttribute (*inputs, "channel", 0))));
        listeners.call (&Listener::midiInputsUpdated);
    }

    if (const auto* outputs = findChild ("Outputs"))
    {
        // Anything but a lane 0-5 routes all lanes.
        const auto riff = KSStateV1Values::integerAttribute (*outputs, "output-riff", allLanes);
        setPluginMidiOutputRiff (riff >= 0 && riff < numLanes ? static_cast<std::uint8_t> (riff) : allLanes);

        for (std::uint8_t lane = 0; lane < numLanes; ++lane)
        {
            const auto device = outputs->getStringAttribute ("output-device" + juce::String (lane));

            // Every output of that name is opened in list order, so with several devices of
            // one name the last one stays open.
            if (device.isNotEmpty())
                openOutputByName (lane, device, true);

            const auto channel = KSStateV1Values::integerAttribute (*outputs, "output-channel" + juce::String (lane), lane + 1);
            outputConnections[lane].channel.store (limitChannel (channel));
        }

        listeners.call (&Listener::midiConnectionsUpdated);
    }

    mapping.deserialize_V1 (findChild ("Mapping"));
}

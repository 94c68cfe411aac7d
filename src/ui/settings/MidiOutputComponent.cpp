/*
 * Keeps two combo boxes in step with one lane's MIDI output connection, which the manager holds.
 * refresh() copies the manager's state into the boxes without notification. A user's pick runs the
 * other way through onChange, and a device pick ends in another refresh(). The device box and the
 * identifiers array are filled together, because a box index is turned into a device through that
 * array.
 */
#include "ui/settings/MidiOutputComponent.h"

#include "midi/KSMidiManager.h"
#include "ui/settings/SettingsPalette.h"

MidiOutputComponent::MidiOutputComponent (KSMidiManager& manager, std::uint8_t laneIndex, const juce::String& rowName)
    : midiManager (manager), lane (laneIndex), name (rowName)
{
    deviceBox.setLookAndFeel (&look);
    deviceBox.setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    deviceBox.onChange = [this] { deviceChosen(); };
    addAndMakeVisible (deviceBox);

    channelBox.setLookAndFeel (&look);
    channelBox.setColour (juce::ComboBox::backgroundColourId, KSSettingsPalette::body);

    for (int channel = 1; channel <= 16; ++channel)
        channelBox.addItem ("Ch. " + juce::String (channel), channel);

    channelBox.onChange = [this]
    {
        // Item index 0 is channel 1, so index 9 is sent as channel 10. The index is -1 while
        // nothing is selected, and then nothing is written.
        if (const auto index = channelBox.getSelectedItemIndex(); index >= 0)
            midiManager.setOutputConnectionChannel (lane, (std::uint8_t) (index + 1));
    };
    addAndMakeVisible (channelBox);

    refresh();
}

MidiOutputComponent::~MidiOutputComponent()
{
    // Both boxes let go of look before the members are destroyed.
    deviceBox.setLookAndFeel (nullptr);
    channelBox.setLookAndFeel (nullptr);
}

void MidiOutputComponent::refresh()
{
    const auto outputs = midiManager.getMidiOutputs();
    const auto openIdentifier = midiManager.getOutputConnectionIdentifier (lane);

    deviceBox.clear (juce::dontSendNotification);
    identifiers.clearQuick();
    deviceBox.addItem ("--", 1);

    // An open device that is no longer listed selects nothing: the box shows an empty text.
    int selectedId = openIdentifier.isEmpty() ? 1 : 0;

    for (const auto& device : outputs)
    {
        // JUCE reserves item id 0 for "nothing selected". With "--" as item 1, the first device
        // gets id 2 and identifiers[0].
        const auto itemId = deviceBox.getNumItems() + 1;
        deviceBox.addItem (device.name, itemId);
        identifiers.add (device.identifier);

        // selectedId is 0 only while an open device is still unmatched, so the first of several
        // equal identifiers wins.
        if (openIdentifier.isNotEmpty() && device.identifier == openIdentifier && selectedId == 0)
            selectedId = itemId;
    }

    deviceBox.setSelectedId (selectedId, juce::dontSendNotification);
    channelBox.setSelectedItemIndex (midiManager.getOutputChannel (lane) - 1, juce::dontSendNotification);
}

void MidiOutputComponent::deviceChosen()
{
    const auto index = deviceBox.getSelectedItemIndex();

    if (index < 0)
        return;

    // Index 3 is the third device, identifiers[2].
    midiManager.setOutputConnectionDeviceByIdentifier (lane, index == 0 ? juce::String() : identifiers[index - 1]);

    // Shows what the manager really has: "--" when the device did not open.
    refresh();
}

void MidiOutputComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    KSSettingsPalette::drawLabel (g, name, { 0, 0, juce::jmin (w, (int) (w * 20.0 / 100.0)), h }, (float) h * 40.0f / 100.0f, KSSettingsPalette::text);
}

void MidiOutputComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto t = (int) (w * 20.0 / 100.0);
    const auto rest = juce::jmax (0, w - t);
    const auto a = juce::jmin ((int) (w * 50.0 / 100.0), rest);
    const auto mx = (int) (w * 3.0 / 100.0);
    const auto my = (int) (h * 15.0 / 100.0);

    // For a row of 400 by 40, t is 80, a is 200, mx is 12 and my is 6: this box starts at x 92 and
    // is 176 wide, and the channel box starts at 292 and is 96 wide.
    deviceBox.setBounds (t + mx, my, juce::jmax (0, a - 2 * mx), juce::jmax (0, h - 2 * my));
    channelBox.setBounds (t + a + mx, my, juce::jmax (0, rest - a - 2 * mx), juce::jmax (0, h - 2 * my));
}

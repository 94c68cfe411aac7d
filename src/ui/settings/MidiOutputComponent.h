#pragma once

#include "ui/settings/MappingComboLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

class KSMidiManager;

/**
    One row of the settings page's "External MIDI Outputs" tab: a lane's name, the box that
    chooses the lane's output device ("--" for none) and the box of its channel 1-16. A choice
    goes straight to the MIDI manager.

    The boxes show the manager's state: they are filled when the row is built and again on
    refresh() (the page calls it when it is shown, when the device list or the connections
    change, for example after a state load), always without change notification, so showing
    the page never reopens a device or clears a lane's stored device that is absent. A chosen
    device is passed by its identifier, and after each choice the row reads the connection
    back, so a device that failed to open shows "--".

    Message thread.
*/
class MidiOutputComponent : public juce::Component
{
public:
    MidiOutputComponent (KSMidiManager& manager, std::uint8_t lane, const juce::String& name);
    ~MidiOutputComponent() override;

    /** Fills both boxes again from the manager's device list and the lane's connection. */
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ComboBox& getDeviceBox() noexcept   { return deviceBox; }
    juce::ComboBox& getChannelBox() noexcept  { return channelBox; }
    const juce::String& getRowName() const noexcept  { return name; }

private:
    void deviceChosen();

    KSMidiManager& midiManager;
    const std::uint8_t lane;
    const juce::String name;
    MappingComboLAF look;
    juce::ComboBox deviceBox;
    juce::ComboBox channelBox;
    /** The identifiers of the device box's items after "--", in item order. */
    juce::StringArray identifiers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiOutputComponent)
};

#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

class KSMidiManager;
class KSStandaloneHolder;

/**
    The list model of the settings page's "MIDI Inputs" tab (standalone application only):
    one toggle row per MIDI input device the MIDI manager knows, on when the device is enabled
    in the application's audio device manager. Clicking a row enables or disables the device
    and connects or disconnects the instance's player from it.

    The list is empty until the application attaches its holder, with its device manager and
    its player (attach()); in the plug-ins nothing attaches, so it stays empty.

    Message thread.
*/
class MidiInputsModel : public juce::ListBoxModel
{
public:
    explicit MidiInputsModel (KSMidiManager& manager);

    /** The application's holder, the audio device manager that enables the inputs and the
        player that receives their messages. The page's inputs list is refreshed afterwards.
    */
    void attach (KSStandaloneHolder* holder, juce::AudioDeviceManager& deviceManager, juce::MidiInputCallback& player);

    KSStandaloneHolder* getHolder() const noexcept  { return holder; }

    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool isSelected, juce::Component* existing) override;

    /** A row: the device's name beside an indicator that is lit while the device is enabled. */
    class MidiInputButton : public juce::TextButton
    {
    public:
        MidiInputButton();

    protected:
        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;
    };

private:
    KSMidiManager& midiManager;
    KSStandaloneHolder* holder = nullptr;
    juce::AudioDeviceManager* audioDeviceManager = nullptr;
    juce::MidiInputCallback* inputPlayer = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInputsModel)
};

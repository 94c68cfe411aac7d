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

    The list is empty until the application attaches its holder (attach()), whose device
    manager enables the inputs and whose player receives their messages; in the plug-ins
    nothing attaches, so it stays empty. While the application has no audio output, the list's
    header line says why (showAudioStatus()).

    Message thread.
*/
class MidiInputsModel : public juce::ListBoxModel
{
public:
    explicit MidiInputsModel (KSMidiManager& manager);

    /** The application's holder: its device manager enables the inputs, its player receives
        their messages. The caller refreshes the page's inputs list afterwards.
    */
    void attach (KSStandaloneHolder& holder);
    /** What attach() connects of the holder: a device manager and a player, without one. */
    void attachDevices (juce::AudioDeviceManager& deviceManager, juce::MidiInputCallback& player);

    /** Puts the holder's audio status in one line above the rows of the list ("No audio
        output: " and the reason) while no output device is open; removes it otherwise.
    */
    void showAudioStatus (juce::ListBox& list) const;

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

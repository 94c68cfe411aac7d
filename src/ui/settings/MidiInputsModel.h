#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

class KSStandaloneHolder;
class KSStandaloneMidiInputs;

/**
    The list model of the settings page's "MIDI Inputs" tab (standalone application only):
    one toggle row per MIDI input device of the system, on when the device is enabled in the
    application. Clicking a row enables or disables the device and connects or disconnects the
    instance's player from it.

    The list is empty until the application attaches its holder (attach()), whose MIDI inputs
    are listed and enabled and whose player receives their messages; in the plug-ins
    nothing attaches, so it stays empty. While the application has no audio output, the list's
    header line says why (showAudioStatus()).

    Message thread.
*/
class MidiInputsModel : public juce::ListBoxModel
{
public:
    MidiInputsModel() = default;

    /** The application's holder: its MIDI inputs are listed and enabled, its player receives
        their messages. The caller refreshes the page's inputs list afterwards.
    */
    void attach (KSStandaloneHolder& holder);
    /** What attach() connects of the holder: the inputs and the player, without one. */
    void attachInputs (KSStandaloneMidiInputs& inputs, juce::MidiInputCallback& player);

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
    KSStandaloneHolder* holder = nullptr;
    KSStandaloneMidiInputs* midiInputs = nullptr;
    juce::MidiInputCallback* inputPlayer = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInputsModel)
};

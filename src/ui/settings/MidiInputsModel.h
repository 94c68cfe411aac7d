#pragma once

#include "standalone/KSStandaloneMidiInputs.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The list model of the settings page's "MIDI Inputs" tab (standalone application only):
    one toggle row per MIDI input device of the system, on when the device is enabled in the
    application. Clicking a row enables or disables the device and connects or disconnects the
    instance's player from it.

    The list is empty until the application attaches its MIDI inputs and the receiver of their
    messages, its player (attach()); in the plug-ins nothing attaches, so it stays empty. While
    the application has no audio output, the list's header line says why (showAudioStatus()).

    Message thread.
*/
class MidiInputsModel : public juce::ListBoxModel
{
public:
    MidiInputsModel() = default;

    /** The application's MIDI inputs, listed and enabled, and the receiver an enabled input
        plays into; audioStatus tells why no audio plays (empty while an output is open), none
        for no status line. The caller refreshes the page's inputs list afterwards.
    */
    void attach (KSStandaloneMidiInputs& inputs, juce::MidiInputCallback& receiver,
                 std::function<juce::String()> audioStatus = {});

    /** Puts the audio status in one line above the rows of the list ("No audio output: " and
        the reason), as tall as a row and in the rows' font, while no output device is open;
        removes it otherwise. Called again after a device change and after the list's rows
        change height.
    */
    void showAudioStatus (juce::ListBox& list) const;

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
    std::function<juce::String()> audioStatus;
    KSStandaloneMidiInputs* midiInputs = nullptr;
    juce::MidiInputCallback* inputPlayer = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInputsModel)
};

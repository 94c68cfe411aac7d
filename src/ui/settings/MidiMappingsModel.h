#pragma once

#include "midi/KSMidiMapping.h"
#include "ui/settings/MappingComboLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The list model of the settings page's "MIDI Mapping" section: one row per command of the
    command list (220), each with the command's label, a KEY/CC switch (for the commands a
    note may trigger) and a box with the assigned note or controller. Every change goes to the
    MIDI mapping; each row listens to the mapping, so it follows MIDI learn and other rows.

    The list box makes row components only for the visible rows and hands them back for reuse
    while scrolling.

    Message thread.
*/
class MidiMappingsModel : public juce::ListBoxModel
{
public:
    explicit MidiMappingsModel (KSMidiMapping& mapping);

    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool isSelected, juce::Component* existing) override;

    /** The row's note-or-controller box: runs beforePopup (when set) before its menu opens. */
    class MappingComboBox : public juce::ComboBox
    {
    public:
        std::function<void()> beforePopup;

        void showPopup() override;
    };

    class MidiMappingComponent : public juce::Component,
                                 public MappingComboLAF,
                                 private KSMidiMapping::Listener
    {
    public:
        MidiMappingComponent (KSMidiMapping& mapping, KSMidiCommandId command, const juce::String& label);
        ~MidiMappingComponent() override;

        /** Moves the component to another command (a reused row). */
        void setCommand (KSMidiCommandId command, const juce::String& label);
        KSMidiCommandId getCommand() const noexcept  { return command; }
        const juce::String& getLabel() const noexcept  { return label; }

        /** Shows the command's assignment in the box ("--", a note name such as C3, or CC74). */
        void setSelectorText();

        void paint (juce::Graphics&) override;
        void resized() override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override;
        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                           int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
        juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

        juce::TextButton kindButton;
        MappingComboBox selectorBox;

    private:
        void midiMappingUpdated (KSMidiCommandId) override;
        KSMidiMapping::Mapping record() const;
        void fillPopup();

        KSMidiMapping& mapping;
        KSMidiCommandId command;
        juce::String label;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMappingComponent)
    };

    /** The name of a note as the rows show it (sharps, middle C = C3). */
    static juce::String noteName (int note);

private:
    KSMidiMapping& mapping;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMappingsModel)
};

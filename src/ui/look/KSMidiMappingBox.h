#pragma once

#include "midi/KSMidiMapping.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    The translucent box that MIDI learn lays over one mappable control. It stands for one
    command of midiCommandList and shows whether a note or controller is bound to it (and
    which), and, through its toggle state, whether the command is the learn target.

    A press fires the button's click at once (the owner makes the command the learn target);
    holding the press for holdToRemoveMs, a double click or the small remove button in the
    top-right corner removes the command's binding. A click never toggles the box: its owner
    sets the toggle state, and the box clears it only when it removes the binding of the
    current learn target.

    Message thread only. The learn target is the one value here that the audio thread reads;
    the box writes it atomically.
*/
class KSMidiMappingBox : public juce::Button,
                         public juce::Timer
{
public:
    static constexpr int holdToRemoveMs = 1000;

    KSMidiMappingBox (const KSMidiCommand& command, juce::Component* target, KSMidiMapping& mapping);
    ~KSMidiMappingBox() override;

    KSMidiCommandId getCommandId() const noexcept { return commandId; }
    /** The control the box covers; null once that control has been deleted. */
    juce::Component* getTarget() const noexcept { return target.getComponent(); }

    /** True when a note or a controller is bound to the command. */
    bool hasAssignment() const noexcept;

    /** The text the box shows: the bound note's name ("C3" for 60) or "CC<n>"; empty when
        nothing is bound.
    */
    juce::String getAssignmentText() const;

    /** Removes the command's binding; when the command is the learn target, learning ends and
        the toggle state goes off (no notification); stops the hold timer. The hold timer, the
        double click and the remove button run it.
    */
    void timerCallback() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;

    /** Shown by the owner while the command has a binding. */
    juce::DrawableButton removeButton { {}, juce::DrawableButton::ImageFitted };

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    int getParentHeightOrZero() const noexcept;

    const KSMidiCommandId commandId;
    /** Held safely: a control may be deleted before the box that covers it. */
    const juce::Component::SafePointer<juce::Component> target;
    KSMidiMapping& mapping;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSMidiMappingBox)
};

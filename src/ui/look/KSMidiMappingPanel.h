#pragma once

#include "midi/KSMidiMapping.h"
#include "ui/look/KSMidiMappingBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

/**
    The look of the overlay's "Clear Mappings" button: a pill in controlDown while pressed,
    else savePresetButton, with its text in whiteText, bold at 45 % of the button's height.
*/
class KSPanelButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
};

/**
    The editor's MIDI-learn page: a transparent button over the whole editor that puts one
    KSMidiMappingBox over every control a panel registered with addMappingBox(), lets the user
    pick the command to learn (a click on a box; a second click on it, a click on the
    background or the editor's click on closing the page ends learning), shows what to do in
    its label and clears every mapping with "Clear Mappings". The learning itself, binding the
    next note or controller to the learn target, happens in KSMidiMapping on the audio thread;
    the overlay only stores the target (atomically) and follows the mapping's notifications.

    How panels use it: in their constructor, for every MIDI-learnable control,
        KSMidiMappingPanel::addMappingBox (midiCommandList[findMidiCommandRow (midiCommandIdOf ("global-dice"))], &diceButton);
    The editor builds the overlay before the panels; a registration made while no overlay
    exists registers nothing. One control may be registered under several commands, one
    command for several controls. Boxes hold their controls through safe pointers: a control
    deleted before the overlay leaves its box empty and unclickable.

    How the editor uses it: sets dimmedArea and the bounds (the whole editor) in every layout,
    lays it out and shows it to open the page, and to close it hides it and calls
    endLearning() (the overlay's own click at once; triggerClick() would post it).

    Message thread only; mapping must outlive the overlay.
*/
class KSMidiMappingPanel : public juce::Button,
                           public juce::Button::Listener,
                           private KSMidiMapping::Listener
{
public:
    explicit KSMidiMappingPanel (KSMidiMapping& mapping);
    ~KSMidiMappingPanel() override;

    /** The overlay that registrations go to: the one made last, while it lives. Several
        editors in one host each make one; the destructor clears this only when it is itself,
        so closing one editor leaves the other's overlay registered.
    */
    static inline KSMidiMappingPanel* instance = nullptr;

    /** Registers the control for MIDI learn under the command: a new box over it on the
        current overlay (placed at the overlay's next layout). Nothing while no overlay exists.
    */
    static void addMappingBox (KSMidiCommand command, juce::Component* target);

    /** The learn target's clicks: a box of another command starts learning it; anything else
        (the current target's box, the background, the editor's click on closing) ends learning.
    */
    void buttonClicked (juce::Button*) override;

    /** A click on the overlay itself, at once: learning ends. The editor calls it when it
        closes the page.
    */
    void endLearning() { buttonClicked (this); }

    /** The label's text for the current learn target. */
    static juce::String getInfoText (KSMidiCommandId learnTarget);

    /** The boxes registered under a command, in registration order. */
    std::vector<KSMidiMappingBox*> getBoxes (KSMidiCommandId command) const;
    /** Every box, by command id, then in registration order. */
    std::vector<KSMidiMappingBox*> getBoxes() const;

    KSMidiCommandId getLearnTarget() const noexcept { return mapping.learnTarget.load(); }

    void resized() override;

    /** The part of the editor the overlay darkens, in the overlay's coordinates. */
    juce::Rectangle<int> dimmedArea;

    /** The look of clearButton. */
    KSPanelButtonLAF buttonLook;

private:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void midiMappingUpdated (KSMidiCommandId) override;
    void midiMapUpdated() override;

    void updateInfoLabel();
    void updateBox (KSMidiMappingBox& box);

    /** Boxes by command id (ordered as unsigned numbers), equal ids in registration order. */
    std::multimap<KSMidiCommandId, KSMidiMappingBox> mappingBoxes;

    KSMidiMapping& mapping;

public:
    const std::unique_ptr<juce::Label> infoLabel;
    const std::unique_ptr<juce::TextButton> clearButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSMidiMappingPanel)
};

/*
 * Puts clickable boxes over the panel controls that have a MIDI command, and lets a click arm that
 * command for learning. The boxes are built once and kept hidden in mappingBoxes under their
 * command id, then shown and laid over their controls while mapping mode is on. A click writes the
 * command into the shared learnTarget, and mapping notifications later refresh the boxes. The
 * lanes must exist before the boxes are built, and leaving the mode clears the target.
 */
#include "ui/pianoroll/KSRiffViewOverlay.h"

#include "ui/pianoroll/KSUnitController.h"
#include "ui/pianoroll/KSUnitLane.h"

#include <memory>
#include <type_traits>

namespace
{
    /** The control a member holds, owned or not (null when it holds none). */
    template <typename T>
    juce::Component* componentOf (T& member)
    {
        // The branch is chosen at compile time. Raw pointers are tested first, then anything with
        // a get() such as a smart pointer, and a plain member falls through to its address.
        if constexpr (std::is_pointer_v<T>)
            return member;
        else if constexpr (requires { member.get(); })
            return member.get();
        else
            return &member;
    }

    /** A box shows whether its command is bound, and offers removal only then. */
    void showAssignment (KSMidiMappingBox& box)
    {
        box.repaint();
        box.removeButton.setVisible (box.hasAssignment());
    }

    /** The header controller of a lane (null when the lane or its header is missing). */
    KSUnitController* headerOf (KSUnitLane* lane)
    {
        return lane != nullptr ? &lane->getHeader() : nullptr;
    }
} // namespace

//==============================================================================
void KSRiffViewOverlay::addMappingBox (KSMidiCommandId command, juce::Component* target)
{
    // componentOf can yield null for a lane control that was never created, and such a control
    // simply gets no box.
    if (target == nullptr)
        return;

    // The row is used as an index into midiCommandList, so a result at or past its size means the
    // command is not listed.
    const auto row = findMidiCommandRow (command);

    if (row >= midiCommandList.size())
        return;

    auto box = std::make_unique<KSMidiMappingBox> (midiCommandList[row], target, manager.getMidiManager().getMapping());
    box->setVisible (false);
    // The raw pointer stays good after the move below, because moving a unique_ptr does not move
    // the box it owns. The callback lives inside the box, so it cannot outlast it.
    box->onClick = [this, b = box.get()] { mappingBoxClicked (*b); };
    box->removeButton.setVisible (box->hasAssignment());
    // Unlike addAndMakeVisible, this leaves the box hidden until mapping mode shows it.
    addChildComponent (*box);
    mappingBoxes.emplace (command, std::move (box));
}

// Runs once: a second call finds the map filled and returns, so no control gets two boxes. Call it
// after the lanes are created, since a null lane is skipped and not tried again.
void KSRiffViewOverlay::setupMidiMappingBoxes()
{
    if (! mappingBoxes.empty())
        return;

    addMappingBox (midiCommandIdOf ("overlay-pitch-infinity"), &pitchInfinityButton);
    addMappingBox (midiCommandIdOf ("overlay-pitch-infinity-steps"), &pitchInfinitySteps);
    addMappingBox (midiCommandIdOf ("overlay-volume-infinity"), &volumeInfinityButton);
    addMappingBox (midiCommandIdOf ("overlay-volume-infinity-steps"), &volumeInfinitySteps);
    addMappingBox (midiCommandIdOf ("overlay-bend-infinity"), &bendInfinityButton);
    addMappingBox (midiCommandIdOf ("overlay-bend-infinity-steps"), &bendInfinitySteps);
    addMappingBox (midiCommandIdOf ("overlay-volume-inc"), &volumeOffset.getIncrementButton());
    addMappingBox (midiCommandIdOf ("overlay-volume-dec"), &volumeOffset.getDecrementButton());
    addMappingBox (midiCommandIdOf ("overlay-fit-scale"), &scaleFitButton);
    addMappingBox (midiCommandIdOf ("overlay-pitch-range-min"), &lowestPitchContainer);
    addMappingBox (midiCommandIdOf ("overlay-pitch-range-max"), &highestPitchContainer);
    addMappingBox (midiCommandIdOf ("overlay-pitch-scroll"), &pitchScroll);
    addMappingBox (midiCommandIdOf ("overlay-pitch-zoom-in"), &zoomInButton);
    addMappingBox (midiCommandIdOf ("overlay-pitch-zoom-out"), &zoomOutButton);
    addMappingBox (midiCommandIdOf ("overlay-random"), &diceButton);
    addMappingBox (midiCommandIdOf ("overlay-remix"), &remixButton);
    addMappingBox (midiCommandIdOf ("overlay-transpose-up"), &transposeUpButton);
    addMappingBox (midiCommandIdOf ("overlay-shift-right"), &shiftRightButton);
    addMappingBox (midiCommandIdOf ("overlay-shift-left"), &shiftLeftButton);
    addMappingBox (midiCommandIdOf ("overlay-transpose-down"), &transposeDownButton);

    // The lanes' header controls (a lane without its header gets no boxes).
    addLaneMappingBoxes (volumeLane.get(), { midiCommandIdOf ("lane-volume-full-range"), noMidiCommand, noMidiCommand,
                                             midiCommandIdOf ("lane-volume-min"), midiCommandIdOf ("lane-volume-max"),
                                             midiCommandIdOf ("lane-volume-random"), midiCommandIdOf ("lane-volume-reset") });
    // The ids are matched by position: full range, enable, amount, minimum, maximum, random,
    // reset. This lane has no full-range command, so its first place holds noMidiCommand to keep
    // the others aligned.
    addLaneMappingBoxes (bendLane.get(), { noMidiCommand, midiCommandIdOf ("lane-bend-enable"), midiCommandIdOf ("lane-bend-amount"),
                                           midiCommandIdOf ("lane-bend-min"), midiCommandIdOf ("lane-bend-max"),
                                           midiCommandIdOf ("lane-bend-random"), midiCommandIdOf ("lane-bend-reset") });
    addLaneMappingBoxes (stutterLane.get(), { noMidiCommand, midiCommandIdOf ("lane-stutter-enable"), midiCommandIdOf ("lane-stutter-amount"),
                                              midiCommandIdOf ("lane-stutter-min"), midiCommandIdOf ("lane-stutter-max"),
                                              midiCommandIdOf ("lane-stutter-random"), midiCommandIdOf ("lane-stutter-reset") });
}

void KSRiffViewOverlay::addLaneMappingBoxes (KSUnitLane* unitLane, const LaneCommands& commands)
{
    auto* header = headerOf (unitLane);

    if (header == nullptr)
        return;

    const std::pair<KSMidiCommandId, juce::Component*> boxes[] = {
        { commands.fullRange, componentOf (header->fullRangeButton) },
        { commands.enable, componentOf (header->enableButton) },
        { commands.amount, componentOf (header->amountSlider) },
        { commands.minimum, componentOf (header->minSlider) },
        { commands.maximum, componentOf (header->maxSlider) },
        { commands.random, componentOf (header->randomizeButton) },
        { commands.reset, componentOf (header->resetButton) },
    };

    // noMidiCommand marks a control that this lane does not offer for mapping.
    for (const auto& [command, control] : boxes)
        if (command != noMidiCommand)
            addMappingBox (command, control);
}

// Returns borrowed pointers; the map keeps ownership, so they must not be kept past
// mappingBoxes.clear(). An unknown command gives an empty list.
std::vector<KSMidiMappingBox*> KSRiffViewOverlay::getMappingBoxes (KSMidiCommandId command) const
{
    std::vector<KSMidiMappingBox*> boxes;
    const auto [first, last] = mappingBoxes.equal_range (command);

    for (auto it = first; it != last; ++it)
        boxes.push_back (it->second.get());

    return boxes;
}

std::vector<KSMidiMappingBox*> KSRiffViewOverlay::getMappingBoxes() const
{
    std::vector<KSMidiMappingBox*> boxes;

    for (const auto& entry : mappingBoxes)
        boxes.push_back (entry.second.get());

    return boxes;
}

//==============================================================================
void KSRiffViewOverlay::mappingBoxClicked (KSMidiMappingBox& box)
{
    // Every box is switched off first, so at most the clicked one is lit afterwards.
    for (const auto& entry : mappingBoxes)
        entry.second->setToggleState (false, juce::dontSendNotification);

    // The audio thread reads the target while it handles incoming MIDI.
    auto& target = manager.getMidiManager().getMapping().learnTarget;

    // Clicking a box whose command is not armed arms it and replaces any other. Clicking the armed
    // box again takes the else branch and disarms it.
    if (target.load() != box.getCommandId())
    {
        target.exchange (box.getCommandId());
        box.setToggleState (true, juce::dontSendNotification);
    }
    else
    {
        target.exchange (noMidiCommand);
    }
}

// Shows or hides all boxes. Switching off also disarms learning, so no command stays armed once
// its box is out of sight.
void KSRiffViewOverlay::setMidiMappingMode (bool on)
{
    midiMappingMode = on;

    for (const auto& entry : mappingBoxes)
    {
        entry.second->setVisible (on);

        if (on)
            entry.second->toFront (false);
    }

    if (on)
    {
        // Must follow the loop above, which shows all boxes: positioning hides again those whose
        // control is not showing.
        positionMidiMappingBoxes();
    }
    else
    {
        manager.getMidiManager().getMapping().learnTarget.exchange (noMidiCommand);

        for (const auto& entry : mappingBoxes)
            entry.second->setToggleState (false, juce::dontSendNotification);
    }

    repaint();
}

// Boxes are children of the panel, not of their controls, so they do not move with them. This must
// run again whenever the layout or a control's visibility changes.
void KSRiffViewOverlay::positionMidiMappingBoxes()
{
    for (const auto& entry : mappingBoxes)
    {
        auto& box = *entry.second;
        auto* target = box.getTarget();

        if (target == nullptr)
        {
            box.setVisible (false);
            continue;
        }

        // A control showing inside this panel: itself and every component up to the panel visible.
        // (A control the layout gives no room, the two pitch controls, shows nothing to cover.)
        auto showing = target->isVisible() && ! target->getBounds().isEmpty();

        // The walk stops at the first hidden ancestor or at the panel, whose own visibility is not
        // counted.
        for (auto* c = target->getParentComponent(); showing && c != nullptr && c != this; c = c->getParentComponent())
            showing = c->isVisible();

        // The target's bounds are relative to its parent and must be converted to the panel's
        // space. A control at (10, 5) in a parent at (200, 40) of the panel gets its box at (210,
        // 45).
        box.setBounds (getLocalArea (target->getParentComponent(), target->getBounds()));
        box.setVisible (midiMappingMode && showing);
    }
}

void KSRiffViewOverlay::midiMappingUpdated (KSMidiCommandId command)
{
    for (auto* box : getMappingBoxes (command))
        showAssignment (*box);
}

void KSRiffViewOverlay::midiMapUpdated()
{
    for (const auto& entry : mappingBoxes)
    {
        showAssignment (*entry.second);
        entry.second->setToggleState (false, juce::dontSendNotification);
    }
}

#include "ui/look/KSGestureStep.h"

#include "model/KSActionManager.h"

#include <algorithm>
#include <vector>

namespace
{
/** Every step open now, oldest first. Message thread. */
std::vector<KSGestureStep*>& openSteps()
{
    static std::vector<KSGestureStep*> steps;
    return steps;
}
} // namespace

KSGestureStep::KSGestureStep (juce::Component& ownerToWatch, KSActionManager& history)
    : juce::ComponentMovementWatcher (&ownerToWatch), owner (ownerToWatch), actions (history)
{
}

KSGestureStep::~KSGestureStep()
{
    onLost = nullptr;
    close();
}

void KSGestureStep::open()
{
    if (stepOpen)
        return;

    // Copied: losing a step takes it out of the list.
    for (auto* other : std::vector<KSGestureStep*> (openSteps()))
        if (other != this)
            other->lose();

    actions.startAction();
    openSteps().push_back (this);
    stepOpen = true;
    startedShowing = owner.isShowing();

    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
        focusInWindow = isInOwnersWindow (focused);
    else
        focusInWindow = false;

    // Only while a step is open: every mouse event of the process passes through here.
    juce::Desktop::getInstance().addGlobalMouseListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

bool KSGestureStep::close()
{
    if (! std::exchange (stepOpen, false))
        return false;

    auto& steps = openSteps();
    steps.erase (std::remove (steps.begin(), steps.end(), this), steps.end());
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    actions.endAction();
    return true;
}

void KSGestureStep::lose()
{
    if (! stepOpen)
        return;

    if (onLost != nullptr)
        onLost();

    // An owner whose onLost left its step open must not keep it.
    close();
}

bool KSGestureStep::isInsideOwner (const juce::Component* c) const
{
    return c != nullptr && (c == &owner || owner.isParentOf (c));
}

bool KSGestureStep::isInOwnersWindow (const juce::Component* c) const
{
    auto* top = owner.getTopLevelComponent();
    return c != nullptr && top != nullptr && (c == top || top->isParentOf (c));
}

void KSGestureStep::showingMayHaveChanged()
{
    if (stepOpen && startedShowing && ! owner.isShowing())
        lose();
}

void KSGestureStep::mouseDown (const juce::MouseEvent& e)
{
    if (! isInsideOwner (e.originalComponent))
        lose();
}

void KSGestureStep::mouseUp (const juce::MouseEvent& e)
{
    // The owner's own mouse-up has closed the step before the desktop's listeners hear of it.
    if (! isInsideOwner (e.originalComponent))
        lose();
}

void KSGestureStep::mouseMove (const juce::MouseEvent&)
{
    // Moves come only while no button is down: the gesture's button was let go unseen.
    lose();
}

void KSGestureStep::globalFocusChanged (juce::Component* focused)
{
    if (! stepOpen)
        return;

    if (isInOwnersWindow (focused))
        focusInWindow = true;
    else if (focusInWindow)
        lose();
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class KSActionManager;

/**
    The undo step of one mouse gesture on a component (a drag, a button held down): opened
    when the gesture begins and closed when it ends, and closed as well when the gesture is
    lost and its mouse-up will never come, so that no edit made after it folds into its step:

    - the component, or one it sits in, stops showing (hidden, taken out of its window, the
      window gone), when it was showing as the gesture began;
    - the keyboard focus, once in the component's window during the gesture, leaves it (the
      window lost the focus, another window came to the front);
    - a mouse button goes down on a component outside it, one comes up there, or the mouse
      moves with no button down (the button was let go where the component never saw it);
    - another gesture's step opens: there is one mouse, so this gesture's end never came (the
      other is lost first, so that the new gesture gets a step of its own).

    A lost gesture calls onLost, which ends the owner's gesture and closes the step through
    close(); without onLost the step just closes. The step closes when it is destroyed.

    Message thread.
*/
class KSGestureStep : private juce::ComponentMovementWatcher,
                      private juce::MouseListener,
                      private juce::FocusChangeListener
{
public:
    KSGestureStep (juce::Component& owner, KSActionManager& actions);
    ~KSGestureStep() override;

    /** Opens the step (one startAction()); nothing while it is open. */
    void open();
    /** Closes the step (its endAction()); false when none was open. */
    bool close();
    bool isOpen() const noexcept  { return stepOpen; }

    /** Ends the owner's gesture when it is lost; it must call close(). */
    std::function<void()> onLost;

private:
    void lose();
    bool isInsideOwner (const juce::Component* c) const;
    bool isInOwnersWindow (const juce::Component* c) const;

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override        { showingMayHaveChanged(); }
    void componentVisibilityChanged() override  { showingMayHaveChanged(); }
    void showingMayHaveChanged();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;

    void globalFocusChanged (juce::Component* focused) override;

    juce::Component& owner;
    KSActionManager& actions;
    bool stepOpen = false;
    bool startedShowing = false;
    bool focusInWindow = false;

    JUCE_DECLARE_NON_COPYABLE (KSGestureStep)
};

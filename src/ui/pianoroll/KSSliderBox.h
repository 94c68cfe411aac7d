#pragma once

#include "model/KSManager.h"
#include "ui/look/KSGestureStep.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

/**
    A small boxed number: an integer within a range, changed by dragging up and down (100 px
    span the whole range), or typed into a text editor that a click without a drag opens.
    Listeners hear every change. A changed drag and a typed value are one undo step each.

    typeOnly: dragging changes nothing, the editor takes three digits instead of two, starts
    open, and closing an entry hides the whole box.

    The box hears presses anywhere on the desktop (a press elsewhere commits an open entry),
    but only while its text editor is open: a box that is hidden or idle listens to nothing.

    Message thread only.
*/
class KSSliderBox : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The value changed by a drag or a typed entry. */
        virtual void sliderBoxChanged (KSSliderBox* box) = 0;
    };

    /** The value starts at the start of the range. */
    KSSliderBox (KSManager& model, const juce::Range<int>& range, bool showNoteName, bool altBackground, bool indentText, bool typeOnly);
    ~KSSliderBox() override;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    /** The allowed values, both ends included. A new range keeps the value inside it
        (without telling the listeners).
    */
    void setRange (juce::Range<int> newRange);
    juce::Range<int> getRange() const noexcept  { return range; }

    int getValue() const noexcept  { return value; }
    /** Sets the value, kept inside the range, without telling the listeners. */
    void setValue (int newValue);

    /** A press on the box is under way. */
    bool isDragging() const noexcept  { return dragging; }

    juce::TextEditor& getTextEditor() noexcept  { return textEditor; }

    /** The text editor is open and the box hears presses anywhere. */
    bool isListeningToDesktop() const noexcept  { return listeningToDesktop; }

    /** Pixels of vertical movement that span the whole range. */
    static constexpr float dragRange = 100.0f;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void visibilityChanged() override;

private:
    /** The return key: a changed, parsed and clamped value is stored as one undo step and
        closes the entry; an unchanged one leaves it open.
    */
    void commitEntry();
    /** Escape and focus loss: closes the entry without storing it. */
    void closeEntry();
    void showTextEditor();

    /** Listens to the desktop's presses exactly while the box and its editor are visible. */
    void updateDesktopListening();
    /** Closes the undo step a changed drag opened. */
    void closeDragStep();
    /** The box and its parents are enabled and the box is visible. */
    bool acceptsMouse() const;

    KSManager& manager;
    juce::Range<int> range;
    const bool showNoteName;
    const bool altBackground;
    const bool indentText;
    const bool typeOnly;
    int value = 0;
    bool dragging = false;
    bool changed = false;
    std::uint8_t pressValue = 0;
    bool listeningToDesktop = false;
    /** A value drag's undo step; a lost drag ends as its mouse-up would. */
    KSGestureStep dragStep { *this, manager.getActionManager() };

    juce::ListenerList<Listener> listeners;
    juce::TextEditor textEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSSliderBox)
};

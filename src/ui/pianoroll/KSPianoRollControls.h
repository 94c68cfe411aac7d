#pragma once

#include "audio/KSListenerList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/**
    The rounded box of one infinity group (pitch, volume or bend) of the piano-roll panel: its
    on/off toggle, a decrement and an increment button and a value control, in one row. The
    children are not owned (the panel owns them). In value drag mode the two buttons are
    hidden and the value child takes the clicks (the loop count is dragged); in buttons mode
    the value child only shows the number.

    Message thread only.
*/
class InfinityContainer : public juce::Component
{
public:
    explicit InfinityContainer (juce::Colour background);

    void setToggle (juce::Component* toggle);
    void setDecrement (juce::Component* decrement);
    void setIncrement (juce::Component* increment);
    void setValueComponent (juce::Component* value);

    /** Shows the buttons exactly when off, lets the value child take clicks exactly when on,
        then lays out and repaints.
    */
    void setValueDragMode (bool shouldDragValue);
    bool isValueDragMode() const noexcept  { return valueDragMode; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Colour backgroundColour;
    juce::Component* toggle = nullptr;
    juce::Component* decrement = nullptr;
    juce::Component* increment = nullptr;
    juce::Component* value = nullptr;
    bool valueDragMode = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfinityContainer)
};

/**
    A slider that draws only its value as a whole number and turns vertical mouse motion into
    value changes (up raises it; sideways motion does nothing). The owner configures it as a
    horizontal, non-snapping linear slider.
*/
class InfinityStepsSlider : public juce::Slider
{
public:
    InfinityStepsSlider() = default;

    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getTextFromValue (double value) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfinityStepsSlider)
};

/**
    A pill of two text buttons, "-" and "+", that report -1 or +1 to their listeners at the
    press, again after 500 ms and then every 100 ms while held. incDecDragStarted comes at the
    press, before the first change, and incDecDragStopped at the release, after the last one.
    The widget is the look of its own buttons.
*/
class KSIncDecButtons : public juce::Component,
                        public juce::SettableTooltipClient,
                        public juce::LookAndFeel_V4
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void incDecValueChanged (KSIncDecButtons*, int /*delta*/) {}
        virtual void incDecDragStarted (KSIncDecButtons*) {}
        virtual void incDecDragStopped (KSIncDecButtons*) {}
    };

    KSIncDecButtons();
    ~KSIncDecButtons() override;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    juce::TextButton& getIncrementButton() noexcept  { return *incrementButton; }
    juce::TextButton& getDecrementButton() noexcept  { return *decrementButton; }

    /** Gives both buttons the tooltip. */
    void setTooltip (const juce::String& newTooltip) override;

    void resized() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    /** The repeat timing of the buttons: first repeat, then every repeatIntervalMs. */
    static constexpr int initialRepeatDelayMs = 500;
    static constexpr int repeatIntervalMs = 100;

private:
    std::unique_ptr<juce::TextButton> incrementButton;
    std::unique_ptr<juce::TextButton> decrementButton;
    KSListenerList<Listener> listeners;
    bool incrementDown = false, decrementDown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSIncDecButtons)
};

/**
    A text button that, while held, calls onRepeat 260 ms after the press and then every 45 ms,
    until the release, until the pointer leaves it without a held button, or until it or a
    parent is disabled.
*/
class RepeatTextButton : public juce::TextButton,
                         public juce::Timer
{
public:
    explicit RepeatTextButton (const juce::String& buttonText);
    ~RepeatTextButton() override;

    std::function<void()> onRepeat;

    static constexpr int firstRepeatMs = 260;
    static constexpr int repeatIntervalMs = 45;

    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    /** Public so that tests step the repeats without waiting. */
    void timerCallback() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RepeatTextButton)
};

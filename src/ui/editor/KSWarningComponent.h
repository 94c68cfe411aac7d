#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The plate in the middle of the editor that shows why a pattern could not be generated and
    fades away by itself: showWarning() puts the text up at (almost) full opacity, and every
    30 ms tick takes fadeStep off fadeCounter until it reaches 0 after fadeLength / fadeStep
    ticks (about 4.2 s), when the plate hides. A new report during the fade replaces the text
    and starts the fade again.

    Clicks pass through it (it intercepts none, nor do its children). The editor places it and
    hides it at the start of every button click it handles; the timer then runs out on its own.

    Message thread only.
*/
class KSWarningComponent : public juce::Component,
                           public juce::Timer
{
public:
    static constexpr int fadeStep = 5;
    static constexpr int fadeIntervalMs = 30;

    KSWarningComponent();
    ~KSWarningComponent() override;

    /** Shows the text: visible, fadeCounter := fadeLength, the fade timer (re)started. */
    void showWarning (const juce::String& text);

    /** One fade step: fadeCounter - fadeStep, opacity fadeCounter / fadeLength, hidden (and
        the timer stopped) once fadeCounter reaches 0. The timer calls it; public so that
        tests step the fade without waiting.
    */
    void timerCallback() override;

    void paint (juce::Graphics&) override;

    /** Remaining fade count; showWarning() sets it to fadeLength. */
    int fadeCounter = 0;
    /** The full fade count. */
    const int fadeLength = 700;
    /** The text shown. */
    juce::String message;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSWarningComponent)
};

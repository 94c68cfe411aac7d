#pragma once

#include "model/sequencer/KSSequencerTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

/**
    Shows and edits one infinity setting: the mode (an icon), its loop count (the steps, or the
    fractions 1/2 and 1/4 where allowed), whether it is active and, while active, the loops
    that remain.

    Hit zones: the optional left and right arrows (1, 2: one step down or up on a click), the
    icon (3: a click toggles active) and the counter (4, when enabled: a vertical drag or the
    wheel changes the steps). Every user change goes to the listeners as infinityStateChanged,
    each gesture framed by infinityDragStarted and infinityDragEnded, so the owner can make one
    undo step of it. The widget changes only its own fields; the owner writes them directly
    (then repaints) and pushes the reported values to the model.

    The icons and arrows come from the image store (an open editor holds it).

    Message thread only.
*/
class KSInfinityController : public juce::Component,
                             public juce::SettableTooltipClient
{
public:
    class Listener
    {
    public:
        /** A gesture on a zone begins. */
        virtual void infinityDragStarted (KSInfinityController*) {}
        /** The user changed the steps, the subdivision (read it from the controller) or active. */
        virtual void infinityStateChanged (KSInfinityController*, KSInfinityMode newMode, int newSteps, bool nowActive)
        {
            juce::ignoreUnused (newMode, newSteps, nowActive);
        }
        /** The gesture ends. */
        virtual void infinityDragEnded (KSInfinityController*) {}

        virtual ~Listener() = default;
    };

    enum Zone
    {
        noZone = 0,
        leftArrowZone = 1,
        rightArrowZone = 2,
        iconZone = 3,
        counterZone = 4
    };

    /** The boxes of the widget at its current size. */
    struct Layout
    {
        juce::Rectangle<float> area, left, right, middle, icon, counter;
    };

    KSInfinityController();
    ~KSInfinityController() override;

    //==============================================================================
    // State, written by the owner (who repaints afterwards).
    KSInfinityMode mode = KSInfinityMode::infinity;
    /** 1-16 when edited here. */
    int steps = 4;
    /** 1, 2 or 4: with fractions allowed and steps 1, 2 shows 1/2 and 4 shows 1/4. */
    std::uint8_t subdivision = 1;
    bool active = false;
    /** Loops already played, for the remaining-loops text. */
    int loop = 0;

    // Configuration, set by the owner after construction.
    /** 0: icon above counter; 1: icon left of counter. */
    int layoutStyle = 0;
    bool fractionsAllowed = false;
    bool arrowsShown = true;
    bool counterEnabled = false;
    /** The inactive icon and unpressed arrows are recoloured into it unless it is transparent. */
    juce::Colour tintColour;
    float arrowWidthRatio = 0.18f;
    float arrowPaddingRatio = 0.3f;
    float arrowGap = 0.0f;
    /** Style 1 only, percent of the height. */
    float verticalPaddingPercent = 6.0f;
    /** Style 1 only, percent of the width. */
    float horizontalPaddingPercent = 0.0f;

    //==============================================================================
    void addListener (Listener*);
    void removeListener (Listener*);

    /** Stores the base tooltip (shown off the zones and after the mouse leaves) and shows it. */
    void setTooltip (const juce::String& newTooltip) override;
    const juce::String& getBaseTooltip() const noexcept { return baseTooltip; }

    Layout getLayout() const;
    /** The zone at the point (Zone), 0 for none. */
    int getHitZoneAt (juce::Point<float> position) const;
    /** One step up (+1) or down (-1) by the step rules; repaints and returns true when something changed. */
    bool changeStepValue (int direction);

    /** Fractions allowed and steps 1: the subdivision is what the counter shows. */
    bool isFractional() const noexcept { return fractionsAllowed && steps == 1; }
    juce::String getStepsText() const;
    /** What the smaller text shows while active. */
    juce::String getRemainingLoopsText() const;
    /** Pixels of vertical drag per step: 12 % of the height, at least 3. */
    float getDragThreshold() const;
    int getPressedZone() const noexcept { return pressedZone; }

    /** The zone's own tooltip text; the base tooltip for zone 0. */
    juce::String getZoneTooltip (int zone) const;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

private:
    void notifyStateChanged();

    int pressedZone = noZone;
    float lastDragY = 0.0f;
    float dragAccumulator = 0.0f;
    juce::String baseTooltip;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSInfinityController)
};

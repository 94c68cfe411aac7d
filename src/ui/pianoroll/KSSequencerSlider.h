#pragma once

#include "model/KSManager.h"
#include "model/sequencer/KSSequencer.h"
#include "ui/look/KSGestureStep.h"
#include "ui/pianoroll/KSSliderBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>

class KSRiffView;

/**
    One step's value of a lane, drawn over its step column of the piano roll: a stem from the
    bottom up to the value, a dot at its top and the value as a number above it. The lane's
    edit mode picks the field: volume (0-127) or density (1-8); any other mode draws nothing.
    Only a step that carries a note and lies in an active gategrid block shows its value; lock
    bars at the top and bottom mark a locked field.

    The piano roll makes one per step and points them all at the lane it edits. They ignore
    mouse clicks (the note gestures of the roll need them); the mouse handlers edit the value
    when called: a press and drag writes every column the straight path crosses, as one undo
    step; the command key writes the mode's default, shift copies the value of the step where
    the drag began. In the model's lock editing mode a press toggles the step's lock and a drag
    gives every crossed step the lock state the press gave the pressed one.

    Each owns a hidden value box whose typed values it writes into its step.

    Message thread only.
*/
class KSSequencerSlider : public juce::Component,
                          public KSSliderBox::Listener,
                          public KSSequencer::Listener
{
public:
    /** What a mode edits of a step record. */
    struct ModeProperties
    {
        std::function<std::uint8_t& (KSStep&)> value;
        std::function<bool& (KSStep&)> lock;
        std::function<bool (const KSDice&)> diceLock;
        /** What the command key writes. */
        std::uint8_t defaultValue = 0;
        juce::NormalisableRange<float> range;
    };

    /** Step stepIndex (0-127) of lane laneIndex, over riffView's column. */
    KSSequencerSlider (KSManager& model, KSRiffView* riffView, std::uint8_t stepIndex, std::uint8_t laneIndex);
    ~KSSequencerSlider() override;

    /** Shows and edits lane laneIndex from now on (nothing for a lane that does not exist). */
    void setSequencer (std::uint8_t laneIndex);
    KSSequencer& getSequencer() const noexcept  { return *sequencer; }

    std::uint8_t getStepIndex() const noexcept  { return stepIndex; }
    KSSliderBox& getValueBox() noexcept         { return valueBox; }

    /** The mode's properties; null for a mode that shows nothing. */
    const ModeProperties* getModeProperties (KSMode mode) const;

    /** Where the stem stands (its x) and over which the values map (its height). */
    juce::Rectangle<float> getValueArea() const noexcept  { return valueArea; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent&) override {}

    // KSSliderBox::Listener
    void sliderBoxChanged (KSSliderBox* box) override;

    // KSSequencer::Listener
    void modeChanged (std::uint8_t lane, KSMode mode) override;

private:
    /** The step's record, read under the lane lock. */
    KSStep readStep() const;
    /** Whether a note that is not empty covers the step and its gategrid block plays. */
    bool showsValue() const;
    /** The handlers act: enabled, and not a duration edit of a lane whose articulation is
        fixed for all notes.
    */
    bool acceptsMouse() const;
    /** The value a press or drag at y gives in the mode (0-1 over the value area). */
    std::uint8_t valueAtY (const ModeProperties& properties, float y) const;
    /** Writes what a drag at the event's position means for this step; origin is the step
        lane where the drag began.
    */
    void applyDragValue (const juce::MouseEvent& e, const KSSequencerSlider& origin);
    /** Walks the straight path from the last drag position to the event's, one pixel at a
        time, and applies the value at each point to the step lane under it.
    */
    void walkDrag (const juce::MouseEvent& e);
    void updateBoxRange();
    void closeGestureStep();

    KSManager& manager;
    KSSequencer* sequencer;
    KSRiffView* riffView;
    std::uint8_t stepIndex;
    juce::Rectangle<float> valueArea;
    float dotSize = 0.0f;
    bool lockDragValue = false;
    KSSliderBox valueBox;
    std::map<KSMode, ModeProperties> modes;
    juce::Point<int> lastDragPosition;
    /** A press's undo step; a lost press ends as its mouse-up would. */
    KSGestureStep gestureStep { *this, manager.getActionManager() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSSequencerSlider)
};

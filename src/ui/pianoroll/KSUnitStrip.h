#pragma once

#include "model/KSManager.h"
#include "model/sequencer/KSSequencer.h"
#include "ui/look/KSGestureStep.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/**
    The step area of a modulation lane: one column per step and a bar per step whose height
    is a value between 0 and 1, drawn in runs of equal neighbours with one label each.

    - Volume: the volume the first audible lane with a note sounding at the step plays, / 127;
      drawing writes the global volume lane by hand (KSManager::setManualGlobalVolumeOverride).
    - Stutter: the global density lane / 8; drawing writes KSManager::setGlobalDensity.
    - Bend: how many global bends cover the step / 4, at most 1; read-only.

    Every write goes through the central model, which applies it to all six lanes. One mouse
    gesture (press to release, or to a collapse) is one undo step; a drag that jumps over
    columns writes every column between, linearly interpolated.

    Message thread only. It holds no lock itself: the model's setters take each lane's lock
    while they write it, and the volume reading copies what it needs of a lane under that
    lane's lock (the notes are rewritten on the audio thread by generation).
*/
class KSUnitStrip : public juce::Component
{
public:
    KSUnitStrip (KSManager& manager, std::uint8_t laneIndex, KSMode mode);
    ~KSUnitStrip() override;

    /** Takes the lane's step count and the mode's label; null is ignored. */
    void refreshFromSequencer (KSSequencer* sequencer);

    /** Ends a running gesture and its undo step; a collapsed strip ignores the mouse. */
    void setCollapsed (bool shouldCollapse);
    bool isCollapsed() const noexcept  { return collapsed; }

    /** Writes a value (limited to 0-1) at a step (limited to the columns); after an earlier
        write of the same gesture, every step from there to this one, interpolated.
    */
    void paintValueAtStep (int step, float value);

    int getNumSteps() const noexcept          { return numSteps; }
    KSMode getMode() const noexcept           { return mode; }
    juce::Colour getBarColour() const noexcept { return barColour; }
    bool isEditable() const noexcept          { return writeValue != nullptr; }
    /** A gesture of this strip holds an open undo step. */
    bool isGestureOpen() const noexcept       { return dragStep.isOpen(); }

    /** The value shown at a step, 0-1 (0 without a getter). */
    float getValueAt (int step) const;
    /** The label of a bar of value v (the volume scale before the first refresh). */
    juce::String getTextForValue (float value) const;

    /** blackStep with red, green and blue at 80 %: step boundaries and borders. */
    static juce::Colour getStepBoundaryColour();
    /** Columns are shaded in groups of 3 for the triplet quantisations ("1/2T" to "1/32T")
        and for an empty lane slot, else in groups of 4.
    */
    static int getShadingGroupSize (const KSSequencer* sequencer);

    /** The values of the volume strip for steps 0 to values.size() - 1, from the lanes as
        they are now: each lane is read once, under its lock.
    */
    static void readVolumes (const KSManager& manager, std::vector<float>& values);
    static float readVolumeAt (const KSManager& manager, int step);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void createStrip();
    /** readValues, each limited to 0-1 (0 without a getter). */
    void readAll (std::vector<float>& values) const;
    void handleMouse (const juce::MouseEvent&, bool isPress);
    void endGesture();

    KSManager& manager;
    std::uint8_t laneIndex;
    KSMode mode;

    /** Fills the values of steps 0 to values.size() - 1 (one read of the model per paint). */
    std::function<void (std::vector<float>&)> readValues;
    std::function<void (int, float)> writeValue;
    std::function<juce::String (float)> valueToText;

    int numSteps = 0;
    juce::Colour barColour;
    bool collapsed = false;
    int lastStep = -1;
    float lastValue = 0.0f;
    /** A paint gesture's undo step; a lost gesture ends as its mouse-up would. */
    KSGestureStep dragStep { *this, manager.getActionManager() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSUnitStrip)
};

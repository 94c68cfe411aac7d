#pragma once

#include "model/KSManager.h"
#include "model/sequencer/KSSequencer.h"
#include "ui/look/KSGestureStep.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

class KSRiffView;

/**
    The upper part of a bend's pair in the pitch-bend lane: the bend's amount as a number. An
    invisible inc/dec slider (1-12, dragged vertically) covers it and takes the mouse.
*/
class BendRangeEditor : public juce::Component,
                        public juce::LookAndFeel_V4
{
public:
    BendRangeEditor();
    ~BendRangeEditor() override;

    juce::Slider slider;
    juce::Colour tint;
    std::uint8_t startStep = 0;
    int quantization = 0;
    std::uint8_t numSteps = 1;

    /** The amount readout is drawn rotated (reading upwards) in a column this narrow. */
    static bool isReadoutRotated (int width, int height) noexcept  { return 5 * width < height; }

    void paint (juce::Graphics&) override;
    void resized() override;
    juce::Button* createSliderButton (juce::Slider&, bool isIncrement) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BendRangeEditor)
};

/**
    The lower part of a bend's pair: the bend's curve, its ends to drag, and a delete band
    (the lowest 30 %) with an invisible button over it.
*/
class BendShapeEditor : public juce::Component
{
public:
    BendShapeEditor();

    juce::TextButton deleteButton;
    std::uint8_t index = 0;
    juce::Colour tint;
    /** Into KSGlobal::bendShapes; no curve is drawn for one outside 0-12. */
    int shapeIndex = -1;
    std::uint8_t startStep = 0;
    int quantization = 0;
    std::uint8_t numSteps = 1;

    /** The width of each end that drags that end: min(25 % of w, 15 % of h). */
    static float getEdgeWidth (float width, float height) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BendShapeEditor)
};

/**
    The editor of the model's global pitch-bend lane, under the piano roll: one column per step
    in line with the riff view's step columns, and each global bend as a pair of editors over
    its steps (amount above, curve below). Bend shapes dropped from the shape buttons give a
    bend under the pointer their shape and amount, or add a bend over the note at the pointer
    (over the single step when a bend covers part of the note). A bend is moved, or either end
    dragged, with the mouse; a drag and a drop are one undo step each, a change of amount and a
    deletion open none.

    It keeps one editor pair per bend shown (and one for the dragged bend or the drop preview),
    made as the list grows. A drag whose mouse-up never comes (the editor stops showing, gets
    no room, or goes) puts the bend back where it was last accepted and closes its undo step.

    Message thread only.
*/
class KSSequencerPitchBendOverlay : public juce::Component,
                                    public KSSequencer::Listener,
                                    public KSManager::Listener,
                                    public juce::DragAndDropTarget
{
public:
    KSSequencerPitchBendOverlay (KSRiffView& riffView, KSManager& manager, std::uint8_t laneIndex);
    ~KSSequencerPitchBendOverlay() override;

    /** Follows another riff view's step columns (null: nothing is laid out or drawn). Ends a
        running drag.
    */
    void setRiffView (KSRiffView* newRiffView);

    /** The pairs made so far (at least the bends shown plus one). */
    std::size_t getNumEditorPairs() const noexcept  { return rangeEditors.size(); }
    BendRangeEditor& getRangeEditor (std::size_t pair)  { return *rangeEditors.at (pair); }
    BendShapeEditor& getShapeEditor (std::size_t pair)  { return *shapeEditors.at (pair); }

    /** 0 none, 1 left edge, 2 right edge, 3 move. */
    int getDragMode() const noexcept  { return dragMode; }

    /** What a drop gives as amount: the lane dice's lowest bend amount plus one, at most its highest. */
    int getDropAmount() const;

    /** Ends a running bend drag as its mouse-up would: the bend goes back into the model at
        its last accepted place and the undo step closes. Nothing without a drag.
    */
    void endDrag();

    void resized() override;
    void paint (juce::Graphics&) override;

    void stepsCountChanged (std::uint8_t lane, std::uint8_t count) override;
    void bendPatternUpdated() override;
    void globalBendsChanged() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** The shape index a drag description carries ("bend shape " + 0-12), or nothing. */
    static std::optional<int> shapeFromDescription (const juce::var& description);

private:
    /** Makes pairs until there are count of them. */
    void ensurePairs (std::size_t count);

    /** The step box of step s in this editor's coordinates (empty without a column). */
    juce::Rectangle<float> getStepBox (int step) const;
    juce::Rectangle<float> getArea (int first, int last) const;

    /** The step under the drop pointer, limited to the lane's steps. */
    int getHoveredStep() const;

    /** The dragged bend with an offset applied, in unsigned 8-bit arithmetic. */
    KSBend applyOffset (const KSBend& bend, int offset) const noexcept;

    void amountChanged (std::size_t pair);
    void deleteClicked (std::size_t pair);

    KSRiffView* riffView;
    KSManager& manager;
    [[maybe_unused]] std::uint8_t laneIndex;
    KSSequencer* sequencer;
    int stepsCount = 0;

    std::vector<std::unique_ptr<BendRangeEditor>> rangeEditors;
    std::vector<std::unique_ptr<BendShapeEditor>> shapeEditors;

    bool dropHover = false;
    int dropShape = 0;
    int dropAmount = 1;
    juce::Point<int> dropPosition;

    int dragMode = 0;
    KSBend draggedBend;
    std::int8_t dragOffset = 0;

    /** A shape drag's undo step; a lost drag ends as its mouse-up would (endDrag()). */
    KSGestureStep dragStep { *this, manager.getActionManager() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSSequencerPitchBendOverlay)
};

#pragma once

#include "model/KSManager.h"
#include "model/sequencer/KSSequencer.h"
#include "ui/look/KSGestureStep.h"
#include "ui/pianoroll/KSSequencerSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

/**
    The piano roll: one component that shows the notes of the selected riffs on a grid of
    pitch rows and step columns, with a keyboard column on its left edge, a playhead over the
    grid and the note gestures (draw, erase, move, resize, lock, delete) and the arrow keys
    that move the selected note. A MIDI file dropped on it is imported into the riff it edits.

    Geometry: a left margin of trunc (3 % of the width) holds the keyboard column; the rest
    is divided into one column per step of the edited lane (stepColumns, equal widths with
    0.2 px margins). The playhead, the step value lanes and the pitch-bend lane line up with
    these columns. The rows are one per visible pitch, lowest at the bottom, sharing the height
    equally.

    Painting: the grid and the notes are rendered into cachedImage at the context's pixel
    scale, only when something changed (needsRedraw) or the size did; an ordinary repaint
    copies the picture. Each lane's notes are copied under the lane lock and painted from the
    copy, so the audio thread never waits on painting.

    Repaints: while a gesture runs and the transport has a position, changes do not repaint at
    once but mark a repaint that the view's 30 Hz timer performs, so a drag redraws the roll at
    most 30 times a second.

    Every gesture is one undo step of the model's history, opened at the mouse-down and closed
    at the mouse-up, or when the gesture is cut short (the view hidden, removed or destroyed
    before its mouse-up arrives).

    Message thread only. The model outlives the view.
*/
class KSRiffView : public juce::Component,
                   public juce::FileDragAndDropTarget,
                   public KSSequencer::Listener,
                   public KSDice::Listener,
                   public KSScale::Listener,
                   public juce::Timer
{
public:
    /** What a press at a point would do (getProposedAction) and what the running gesture does
        (getCurrentAction).
    */
    enum Action : int
    {
        noAction = 0,
        stepLockAction = 1,   ///< the model's lock mode is lock editing: a release locks the step
        drawAction = 2,       ///< draw notes into the cells passed
        eraseAction = 3,      ///< erase the notes of the row in the cells passed
        moveAction = 4,       ///< move the note under the mouse
        resizeStartAction = 5,
        resizeEndAction = 6
    };

    //==============================================================================
    /** The playhead: a thin bar over the step area that follows the play position of the
        first selected lane that plays, smoothing the coarse position the audio thread
        publishes. Updated on every display frame (vblankCallback); reads only atomics.
    */
    class Position : public juce::Component
    {
    public:
        /** The milliseconds of a steadily running clock. */
        using Clock = std::function<double()>;

        /** stepWidth gives the view's current step width; clock defaults to the
            high-resolution millisecond counter.
        */
        Position (KSManager& model, KSSequencer& lane, std::function<float()> stepWidth, Clock clock = {});

        /** One display frame: finds the tracked lane, moves the smoothed position and
            repaints the strip around the old and the new bar. Public, since the framework
            calls it only for a component on a display; tests call it with their own clock.
        */
        void vblankCallback();

        void paint (juce::Graphics& g) override;

        /** The bar's x in this component, -1 while hidden. */
        float getBarX() const noexcept          { return barX; }
        /** The smoothed position in steps, -1 while nothing is tracked. */
        double getDisplayedPosition() const noexcept  { return displayed; }
        /** The bar's width: max (2, 0.2 % of the component's width). */
        float getBarWidth() const noexcept;

    private:
        void moveBarTo (float newX);
        juce::Rectangle<int> stripAround (float x) const;

        KSManager& manager;
        [[maybe_unused]] KSSequencer& sequencer;
        std::function<float()> stepWidth;
        Clock clock;

        float barX = -1.0f;
        double displayed = -1.0;
        double lastRaw = -1.0;
        double lastRawTime = 0.0;
        double lastFrameTime = 0.0;
        double velocity = 0.0;

        juce::VBlankAttachment vblank;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Position)
    };

    //==============================================================================
    /** The invitation shown over the whole view while a MIDI file hovers over it. Keeps no
        state; lets every mouse click through.
    */
    class ImportOverlay : public juce::Component
    {
    public:
        ImportOverlay();

        void paint (juce::Graphics& g) override;

        /** "Drop your MIDI file here" */
        static const juce::String dropText;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImportOverlay)
    };

    //==============================================================================
    /** Views lane 0 of the model; wheel events go to wheelListener (may be null). */
    KSRiffView (KSManager& model, juce::MouseListener* wheelListener);

    /** Leaves every listener list it joined and ends a gesture still running. */
    ~KSRiffView() override;

    //==============================================================================
    // What the panel sets.

    /** Edits lane index (0-5; 6 and above are ignored). Another lane clears the note selection
        first; the columns follow.
    */
    void setSelectedSequencerIndex (std::uint8_t index);
    std::uint8_t getSelectedSequencerIndex() const noexcept  { return selectedIndex; }
    KSSequencer& getSelectedSequencer() const noexcept       { return *selectedLane; }

    /** Hides the rows of pitches outside the edited lane's scale. */
    void setScaleFoldEnabled (bool shouldFold);
    bool isScaleFoldEnabled() const noexcept  { return scaleFoldEnabled; }

    /** Shows exactly these pitches (both ends included) from now on; redraws only when the
        range or the flag changes.
    */
    void setVisiblePitchRange (juce::Range<int> lowestAndHighest);

    /** Marks the picture stale and repaints (after the panel's own edits of the lanes). */
    void redrawAll();

    /** True at construction: hit tests look at all six lanes and new notes go to the lane
        that getTargetSequencerForStep() picks. The panel clears it.
    */
    bool multiRiffEditing = true;

    /** The pitches the panel shows (both ends included), used once hasVisiblePitchRange is
        set; until then the view shows getUnifiedPitchRange() of the selected lanes.
    */
    juce::Range<int> visiblePitchRange { 48, 84 };
    bool hasVisiblePitchRange = false;

    /** A click on another riff's note asks the panel to switch riffs (onRequestRiff). */
    bool autoSelectRiff = false;

    /** A click on a note toggles its lock instead of editing it. */
    bool noteLockMode = false;

    /** Called with a riff index when a click asks the panel to switch to that riff. */
    std::function<void (std::uint8_t)> onRequestRiff;

    //==============================================================================
    // Geometry.

    /** One flex item per step of the edited lane; after resized() each item's currentBounds
        is that step's column in view coordinates.
    */
    juce::FlexBox stepColumns;

    /** trunc (3 % of the width): the keyboard column's strip left of the step columns. */
    int getLeftMargin() const noexcept;

    /** (width - left margin) / the edited lane's step count; 0 without steps. */
    float getStepWidth() const noexcept;

    /** The x of a step position (in steps, fractions between columns interpolated) on the
        columns moved by columnOffset; 0 without steps or columns.
    */
    float getTimelineXForStepPosition (float position, int columnOffset) const;

    /** The fractional step under an x position, 0 to the step count. */
    double getStep (float x) const;
    /** The whole step under an x position, 0 to the step count. */
    int getStepIndex (float x) const;

    /** The pitch of the row under a y position; none without rows or height. */
    std::optional<int> getPitchAt (float y) const;

    /** The lowest and highest pitch to show (both included): the panel's range when it set
        one, else the union of the selected lanes' dice pitch ranges, (48, 84) without any.
    */
    juce::Range<int> getUnifiedPitchRange() const;

    /** The rows of a pitch range, lowest first: frozenPitches while a gesture keeps them,
        else the pitches of the range within 0-127, only those of the edited lane's scale
        while folded.
    */
    std::vector<int> getVisiblePitches (juce::Range<int> range) const;

    /** The rows of getVisiblePitches (getUnifiedPitchRange()), lowest first. */
    std::vector<int> getVisiblePitches() const  { return getVisiblePitches (getUnifiedPitchRange()); }

    /** The row rectangles for count rows, lowest first (row 0 at the bottom). */
    std::vector<juce::Rectangle<float>> getRowBounds (int count) const;

    /** With multi-riff editing the first selected, audible lane whose gategrid block at step
        is active, else (or when none qualifies) the edited lane.
    */
    KSSequencer* getTargetSequencerForStep (std::uint8_t step) const;

    //==============================================================================
    // Note selection. The selection is kept by value: it follows its note to another index
    // and drops when the note changes elsewhere.

    void setSelectedNote (std::uint8_t lane, std::uint8_t note);
    /** False when nothing (or nothing valid any more) is selected; value may be null. */
    bool getSelectedNote (std::uint8_t& lane, std::uint8_t& note, KSNote* value = nullptr);
    void clearSelectedNote();

    //==============================================================================
    // Note editing.

    /** Moves the selected note by delta semitones, or by delta rows while folded, as one undo
        step. False for 0, without a selection or a lane; true when it moved or could not.
    */
    bool moveSelectedNotePitch (int delta);

    /** The first note drawn at point, with its lane, index, rectangle and end position. */
    bool hitTestNoteAtPosition (juce::Point<int> point, std::uint8_t& lane, std::uint8_t& note,
                                juce::Rectangle<float>& rectangle, float& endX);

    /** What a press at (x, y) would do (Action). */
    int getProposedAction (int x, int y, bool forMouseDown);

    /** Whether the edited note a, moved or resized, removes the note b on release: they
        overlap and share a pitch or a start step, or b lies inside a, or a (shorter than a
        quarter step) inside b, or they overlap by more than a quarter step.
    */
    static bool overlapShouldRemove (const KSNote& a, const KSNote& b) noexcept;

    /** Switches on the inactive gategrid blocks of lane that note overlaps: with
        fromFirstActive, when one of them is active, only those from the first active one on.
    */
    static void activateBlocksCoveredByNote (KSSequencer& lane, const KSNote& note, bool fromFirstActive);

    /** The running gesture's action, noAction between gestures. */
    int getCurrentAction() const noexcept  { return currentAction; }

    /** Ends a gesture whose mouse-up will not come: no action, no frozen rows, its undo step
        closed. Nothing between gestures.
    */
    void endGesture();

    /** The rows a gesture keeps while it switched riffs in fold mode. */
    const std::vector<int>& getFrozenPitches() const noexcept  { return frozenPitches; }

    //==============================================================================
    // Painting.

    /** Rows, cells and notes for the steps of the range; step s uses column s + columnOffset.
        Without keys no key column is drawn and everything moves left by 2.95 % of the width.
    */
    void paintImpl (juce::Graphics& g, juce::Range<int> steps, int columnOffset, bool drawKeys);

    /** The label of a key in the keyboard column: the note name with its octave (middle C,
        60, is "C3") for a C, nothing for the other keys.
    */
    static juce::String getKeyLabel (int pitch);

    bool isRedrawNeeded() const noexcept              { return needsRedraw; }
    const juce::Image& getCachedImage() const noexcept { return cachedImage; }

    /** Repaints waiting for the timer (the view's; the step sliders'). */
    bool isRepaintPending() const noexcept            { return repaintPending; }
    bool isSliderRepaintPending() const noexcept      { return sliderRepaintPending; }

    Position& getPlayhead() noexcept                  { return playhead; }

    /** The value slider of a step 0-127; null beyond. */
    KSSequencerSlider* getStepSlider (int step) const noexcept  { return stepSliders[step]; }
    /** The value slider of a step below the step count whose bounds hold a point of the
        view; null over the keyboard column or outside the columns. The sliders ignore mouse
        clicks, so the view's hit test never finds them.
    */
    KSSequencerSlider* getStepSliderAt (juce::Point<int> position) const;
    ImportOverlay& getImportOverlay() noexcept        { return importOverlay; }

    //==============================================================================
    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** The 30 Hz repaint of what a gesture held back; public so that tests can fire it. */
    void timerCallback() override;

    // juce::FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // KSSequencer::Listener
    void stepPatternUpdated() override;
    void stepChanged (std::uint8_t step) override;
    void notePatternUpdated() override;
    void stepsCountChanged (std::uint8_t lane, std::uint8_t count) override;
    void rangeChanged (std::uint8_t lane, const KSSequencerRange& range) override;
    void quantizationChanged (std::uint8_t lane, KSNoteLength quantization) override;
    void staccatoAllChanged (std::uint8_t lane, bool staccato) override;
    void legatoAllChanged (std::uint8_t lane, bool legato) override;
    void showScaleActiveChanged (std::uint8_t lane, bool active) override;
    void foldActiveChanged (std::uint8_t lane, bool active) override;
    void muteChanged (std::uint8_t lane, bool mute) override;
    void soloChanged (std::uint8_t lane, bool solo) override;
    void gategridStateChanged (std::uint8_t lane) override;

    // KSDice::Listener
    void pitchRangeChanged (std::uint8_t lane, const juce::Range<int>& range) override;

    // KSScale::Listener
    void scaleKeyChanged (std::uint8_t lane, std::uint8_t key) override;
    void scaleTypeChanged (std::uint8_t lane, std::uint8_t type) override;

private:
    /** A lane's notes, copied under its lock. */
    static KSNoteList copyNotes (KSSequencer& lane);

    /** Soloed when any lane is soloed, otherwise not muted. */
    bool isAudible (const KSSequencer& lane) const;
    /** Selected and audible: the lanes the view draws. */
    bool isShown (const KSSequencer& lane) const;

    /** Repaints the view (and the step sliders) now, or at the next timer tick while a
        gesture runs and the transport has a position.
    */
    void requestRepaint (bool withStepSliders);
    void repaintStepSliders();
    /** Marks the picture stale and repaints by the policy above. */
    void redraw (bool withStepSliders = false);

    // The gestures (KSRiffView.Editing.cpp).
    void dragMove (const juce::MouseEvent& e);
    /** What both resizes start from: the dragged note, its lane's step count, its start
        step, that column's x and the width of its last column.
    */
    struct ResizeFrame
    {
        KSSequencer* lane;
        KSNote note;
        int steps;
        int first;
        float x0;
        float columnWidth;
    };

    /** The frame of the dragged note; none when it is gone, empty or has no column. */
    std::optional<ResizeFrame> getResizeFrame (const juce::MouseEvent& e);
    void dragResizeEnd (const juce::MouseEvent& e);
    void dragResizeStart (const juce::MouseEvent& e);
    void dragCells (juce::Point<int> position);
    void removeNotesOverlapping (KSSequencer& lane, std::uint8_t noteIndex);
    void noteMouseUp (const juce::MouseEvent& e);

    KSManager& manager;
    KSSequencer* selectedLane;
    KSDice* selectedDice;
    juce::MouseListener* wheelListener;
    std::uint8_t selectedIndex = 0;

    bool scaleFoldEnabled = false;
    std::vector<int> frozenPitches;

    // The running gesture.
    int currentAction = noAction;
    std::uint8_t lastStep = 255;
    std::uint8_t lastPitch = 255;
    std::uint8_t dragLane = 0;
    std::uint8_t dragNote = 0;
    juce::Point<int> lastMousePosition;
    std::uint16_t dragOriginStart = 0;
    std::uint8_t dragOriginPitch = 0;
    std::uint16_t dragGrabPosition = 0;
    juce::Point<int> moveDownPosition;
    juce::Point<int> gestureDownPosition;
    bool gestureMoved = false;
    /** The gesture's undo step (closed by the mouse-up or endGesture()); a lost gesture
        ends through endGesture().
    */
    KSGestureStep gestureStep { *this, manager.getActionManager() };

    Position playhead;
    /** The step value sliders, one per step, laid on the step columns; they follow the
        lane the view edits.
    */
    juce::OwnedArray<KSSequencerSlider> stepSliders;
    ImportOverlay importOverlay;

    juce::Image cachedImage;
    bool needsRedraw = true;

    bool hasSelectedNote = false;
    bool clickedSelectedNote = false;
    std::uint8_t selectedNoteLane = 0;
    std::uint8_t selectedNoteIndex = 0;
    KSNote selectedNoteValue;

    bool repaintPending = false;
    bool sliderRepaintPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSRiffView)
};

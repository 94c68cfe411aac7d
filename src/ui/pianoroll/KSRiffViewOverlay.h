#pragma once

#include "midi/KSMidiMapping.h"
#include "model/KSManager.h"
#include "ui/look/KSDrawableButton.h"
#include "ui/look/KSGestureStep.h"
#include "ui/look/KSMidiMappingBox.h"
#include "ui/look/RiffSelectorLAF.h"
#include "ui/pianoroll/GategridLengthTextControl.h"
#include "ui/pianoroll/KSBendShapes.h"
#include "ui/pianoroll/KSPianoRollControls.h"
#include "ui/pianoroll/KSPianoRollLooks.h"
#include "ui/pianoroll/KSPianoRollReadouts.h"
#include "ui/pianoroll/KSPitchScrollSliderLAF.h"
#include "ui/pianoroll/KSRiffView.h"
#include "ui/pianoroll/KSUnitSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class KSUnitLane;

//==============================================================================
/**
    The column of the three modulation lanes under the piano roll (volume, bend, stutter, in
    that order). The lanes are not owned. resized() stacks them from the top at full width:
    the first takes min (its height, the room left), the second likewise, the third the rest.
*/
class KSUnitLanesContainer : public juce::Component
{
public:
    KSUnitLanesContainer() = default;

    std::array<KSUnitLane*, 3> lanes {};
    /** Set by the panel's layout; the third is kept but not used (the third lane takes the rest). */
    std::array<int, 3> heights {};

    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSUnitLanesContainer)
};

//==============================================================================
/**
    The piano-roll panel that the editor lays over its main page: the piano-roll view of one
    riff, the volume, bend and stutter lanes under it, and the controls around them that act
    on all six riffs (visible pitch range, infinity groups, volume offset, bend shapes,
    transpose and shift, fit and fold, note locks, note duration, playback range) or on the
    selected and linked riffs (dice, remix). While MIDI-learn mode is on it shows its own
    MIDI-learn boxes over its controls.

    The panel listens to lane 0 always and to the riff it shows, to the dice of all six
    lanes, to the MIDI mapping and to the model's selection; every listener goes in the
    destructor. Edits of notes, ranges, locks and durations are one undo step each (a drag
    of the duration slider or a held volume button is one step); the visible pitch range,
    infinity settings, bend shapes, scroll and zoom change the model without one.

    Message thread only; it takes no lock itself (the model's operations take the lanes'
    own locks, one lane at a time).
*/
class KSRiffViewOverlay : public juce::Component,
                          public juce::DragAndDropContainer,
                          public KSSequencer::Listener,
                          public KSDice::Listener,
                          public juce::Slider::Listener,
                          public juce::Button::Listener,
                          public KSIncDecButtons::Listener,
                          public KSMidiMapping::Listener
{
public:
    explicit KSRiffViewOverlay (KSManager& model);
    ~KSRiffViewOverlay() override;

    //==============================================================================
    /** Shows riff 0-5 (6 and above are ignored); keeps the visible pitch range. */
    void setRiffIndex (std::uint8_t riff);
    std::uint8_t getRiffIndex() const noexcept  { return selectedRiff; }

    /** The pitches the panel shows for a riff, both ends included: the riff's locked pitch
        range (clamped to 0-127), or else the union of the six dice ranges (48-84 when the
        smallest start lies above the largest end).
    */
    static juce::Range<int> getPianoRollPitchRange (KSManager& model, std::uint8_t riff);

    /** Showing recomputes the visible range from the model; hiding ends MIDI learn. */
    void setVisible (bool shouldBeVisible) override;

    /** Reads every control back from the model; keepVisibleRange leaves the pitch range. */
    void refreshStateFromSequencer (bool keepVisibleRange);
    void updatePitchRangeReadout();
    void updatePlaybackRangeControl();

    /** The lane the modulation lanes' headers show: the first lane that
        forEachSelectedAndLinkedSequences visits (the lanes their header controls write).
    */
    KSSequencer* getModulationSourceLane() const;
    /** Re-reads the three modulation lanes from getModulationSourceLane(). */
    void refreshModulationLanes();

    /** The visible pitch range (both ends included). */
    juce::Range<int> getVisiblePitchRange() const noexcept  { return visiblePitchRange; }

    /** Called by the close button when set; the panel never hides itself. */
    std::function<void()> onClose;

    //==============================================================================
    // MIDI learn (KSRiffViewOverlay.MidiLearn.cpp).

    /** Shows the boxes over their controls, or hides them and ends learning. */
    void setMidiMappingMode (bool on);
    bool isInMidiMappingMode() const noexcept  { return midiMappingMode; }
    /** Makes the boxes; the constructor runs it, later calls make none. */
    void setupMidiMappingBoxes();
    /** Places each box over its control; a box of a control that is not showing is hidden. */
    void positionMidiMappingBoxes();
    /** A box's click: it becomes the only highlighted box and its command the learn target,
        or, when it already is the target, learning ends.
    */
    void mappingBoxClicked (KSMidiMappingBox& box);
    /** The boxes of a command, in the order they were made; all boxes without an argument. */
    std::vector<KSMidiMappingBox*> getMappingBoxes (KSMidiCommandId command) const;
    std::vector<KSMidiMappingBox*> getMappingBoxes() const;

    //==============================================================================
    // The actions (KSRiffViewOverlay.Actions.cpp).

    /** Widens (delta > 0) or narrows the visible range by one note at each end around its
        centre, inside 0-127, between one note and all 128.
    */
    void zoomVisiblePitchRange (int delta);
    /** Locks the pitch range of all six riffs to the visible range. */
    void applyVisiblePitchRangeToGeneration();
    /** Generates the lane anew and blinks its dice button. */
    static void triggerGlobalDice (KSSequencer& lane);
    static void triggerRemixDice (KSSequencer& lane);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Takes every click except in the resizer's corner square of the parent. */
    bool hitTest (int x, int y) override;

    //==============================================================================
    // Model notifications (message thread).
    void stepPatternUpdated() override;
    void noteDurationChanged (std::uint8_t lane) override;
    void gategridStateChanged (std::uint8_t lane) override;
    void rangeChanged (std::uint8_t lane, const KSSequencerRange& range) override;
    void volumeInfinityActiveChanged (std::uint8_t lane, bool active) override;
    void volumeInfinityLoopChanged (std::uint8_t lane, std::uint8_t loop) override;
    void pitchInfinityActiveChanged (std::uint8_t lane, bool active) override;
    void pitchInfinityLoopChanged (std::uint8_t lane, std::uint8_t loop) override;
    void bendInfinityActiveChanged (std::uint8_t lane, bool active) override;
    void bendInfinityLoopChanged (std::uint8_t lane, std::uint8_t loop) override;
    void pitchInfinityStepsChanged (std::uint8_t lane, std::uint8_t steps) override;
    void volumeInfinityStepsChanged (std::uint8_t lane, std::uint8_t steps) override;
    void bendInfinityStepsChanged (std::uint8_t lane, std::uint8_t steps) override;
    void bypassVolumeChanged (std::uint8_t lane, bool bypass) override;
    void bypassDensityChanged (std::uint8_t lane, bool bypass) override;
    void bypassBendChanged (std::uint8_t lane, bool bypass) override;

    void pitchRangeLockChanged (std::uint8_t lane, bool locked) override;
    void pitchRangeChanged (std::uint8_t lane, const juce::Range<int>& range) override;
    void volumeRangeChanged (std::uint8_t lane, const juce::Range<int>& range) override;
    void bendRangeChanged (std::uint8_t lane, const juce::Range<int>& range) override;
    void densityRangeChanged (std::uint8_t lane, const juce::Range<int>& range) override;
    void bendStepsPercentChanged (std::uint8_t lane, std::uint8_t percent) override;
    void densityStepsPercentChanged (std::uint8_t lane, std::uint8_t percent) override;
    void volumeRangeUseFullChanged (std::uint8_t lane, bool useFull) override;

    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;
    void incDecValueChanged (KSIncDecButtons*, int delta) override;
    void incDecDragStarted (KSIncDecButtons*) override;
    void incDecDragStopped (KSIncDecButtons*) override;
    void midiMappingUpdated (KSMidiCommandId command) override;
    void midiMapUpdated() override;

    //==============================================================================
    // Layout results (KSRiffViewOverlay.Layout.cpp), read by paint and the tests.
    float margin = 0.0f;
    juce::Rectangle<int> headerArea, secondRowArea, leftColumnArea, lanesArea;

    /** The widest "note - note" text of the font at height 100, divided by the height;
        measured once per process at the first layout.
    */
    static float getPitchTextWidthPerHeight();

    /** The MIDI note name the pitch controls show: sharps, middle C (60) is C3. */
    static juce::String getNoteName (int pitch);

private:
    /** The lane at index, or null. */
    KSSequencer* lane (std::uint8_t index) const  { return manager.getSequencer (index); }
    void forEachRiff (const std::function<void (KSSequencer&)>& action) const;

    /** Visible range clamped: low 0-127, high at most 127 and not below low. */
    static juce::Range<int> clampRange (juce::Range<int> range) noexcept;
    /** The readout, the two pitch sliders, the scroll and the riff view from visiblePitchRange. */
    void showVisiblePitchRange (bool withPitchSliders, bool withScroll);
    void updatePitchScroll();
    void updateRiffViewRange();
    void setVisiblePitchRangeFromUser (juce::Range<int> range, bool withScroll);
    void updateNoteDurationControls();
    void setLoopCountSlider (InfinityStepsSlider& slider, InfinityContainer& container, std::uint8_t steps);

    /** One infinity group's controls and the lane settings it shows. */
    struct InfinityGroup
    {
        InfinityStepsSlider& steps;
        KSDrawableButton& toggle;
        InfinityContainer& container;
        const KSSequencer::StepInfinity& (KSSequencer::*settings)() const noexcept;
    };
    /** KSMode::pitch, volume or bend. */
    InfinityGroup getInfinityGroup (KSMode mode);
    void showInfinityActive (const InfinityGroup&, bool active);
    void showInfinityLoop (const InfinityGroup&);
    void showInfinitySteps (const InfinityGroup&, std::uint8_t steps);

    /** Close an undo step that a held volume button or a duration drag still has open. */
    void endVolumeGesture();
    void endDurationGesture();

    void layOutHeaderRow (int Href, int x, int y, int Wi, int Hh);
    void layOutSecondRow (int W, int Href, int Wi, int y2, int Hr);
    void layOutLanesAndView (int W, int Href, int Wi, int Hi, int y3, int Hh, int Hr);

    void addMappingBox (KSMidiCommandId command, juce::Component* target);
    /** The commands of one lane header's controls (noMidiCommand: no box). */
    struct LaneCommands
    {
        KSMidiCommandId fullRange, enable, amount, minimum, maximum, random, reset;
    };
    void addLaneMappingBoxes (KSUnitLane* lane, const LaneCommands& commands);

    /** Follows the model's selection (the modulation lanes' headers write the selected lanes)
        and the bypass flags of every lane, which the panel shows only from one lane.
    */
    struct ModulationSourceWatcher : KSManager::Listener, KSSequencer::Listener
    {
        explicit ModulationSourceWatcher (KSRiffViewOverlay& p) : panel (p) {}
        void selectionChanged (std::uint8_t) override                 { panel.refreshModulationLanes(); }
        void selectedRiffChanged (std::uint8_t) override              { panel.refreshModulationLanes(); }
        void bypassVolumeChanged (std::uint8_t lane, bool) override   { refreshIfSource (lane); }
        void bypassDensityChanged (std::uint8_t lane, bool) override  { refreshIfSource (lane); }
        void bypassBendChanged (std::uint8_t lane, bool) override     { refreshIfSource (lane); }
        void refreshIfSource (std::uint8_t lane);
        KSRiffViewOverlay& panel;
    };

    KSManager& manager;
    std::uint8_t selectedRiff = 0;
    juce::Range<int> visiblePitchRange { 48, 84 };
    bool midiMappingMode = false;
    /** The undo steps of a held volume button and of a note-duration drag. */
    KSGestureStep volumeGestureStep { *this, manager.getActionManager() };
    KSGestureStep durationGestureStep { *this, manager.getActionManager() };
    bool listeningToSelectedRiff = false;

    // The looks lent to the children (declared before them, so they outlive them).
    InfinityButtonLAF infinityLook { KSColours::activeAccent, KSColours::pianoRollInactiveText };
    InfinityButtonLAF bendInfinityLook { KSColours::bendControlTitle, KSColours::pianoRollInactiveText };
    BendShapeButtonLAF<std::array<KSGlobal::BendShape, KSGlobal::numBendShapes>> bendShapeLook { KSGlobal::bendShapes };
    RiffSelectorLAF riffSelectorLook;
    KSPitchScrollSliderLAF pitchScrollLook;
    SideButtonLAF sideButtonLook;
    RoundButtonLAF roundButtonLook;

    ModulationSourceWatcher modulationWatcher { *this };

public:
    //==============================================================================
    // The children, in the order they are made (public for the editor and the tests).
    WheelPassthrough wheelPassthrough;
    juce::Label pitchTitle;
    KSUnitSlider lowestPitch;
    RoundedBackgroundContainer lowestPitchContainer;
    KSUnitSlider highestPitch;
    RoundedBackgroundContainer highestPitchContainer;

    InfinityStepsSlider pitchInfinitySteps;
    KSDrawableButton pitchInfinityButton;
    InfinityContainer pitchInfinityContainer;

    KSIncDecButtons volumeOffset;
    juce::Label volumeTitle;

    InfinityStepsSlider volumeInfinitySteps;
    KSDrawableButton volumeInfinityButton;
    InfinityContainer volumeInfinityContainer;

    juce::Label bendTitle;
    SquareBendShapeSelector bendShapeSelector;

    InfinityStepsSlider bendInfinitySteps;
    KSDrawableButton bendInfinityButton;
    InfinityContainer bendInfinityContainer;

    juce::ComboBox riffSelector;
    KSDrawableButton diceButton;
    KSDrawableButton remixButton;
    KSDrawableButton closeButton;
    juce::Slider pitchScroll;
    juce::TextButton pitchRangeLockButton;
    RepeatTextButton zoomInButton;
    RepeatTextButton zoomOutButton;
    juce::TextButton autoSelectRiffButton;
    PitchRangeReadoutLabel pitchRangeReadout;
    GategridLengthTextControl playbackRange;
    juce::TextButton noteLockButton;
    juce::TextButton noteLockResetButton;
    NoteDurationSlider noteDurationSlider;
    juce::TextButton noteDurationLinkButton;
    juce::TextButton scaleFoldButton;
    juce::TextButton scaleFitButton;
    KSDrawableButton transposeUpButton;
    KSDrawableButton shiftRightButton;
    KSDrawableButton shiftLeftButton;
    KSDrawableButton transposeDownButton;

    std::unique_ptr<KSRiffView> riffView;
    KSUnitLanesContainer lanesContainer;
    std::unique_ptr<KSUnitLane> volumeLane, bendLane, stutterLane;

private:
    /** Boxes by command id (ordered as unsigned numbers), equal ids in the order made. */
    std::multimap<KSMidiCommandId, std::unique_ptr<KSMidiMappingBox>> mappingBoxes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSRiffViewOverlay)
};

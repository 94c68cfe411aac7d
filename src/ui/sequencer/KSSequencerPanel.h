#pragma once

#include "model/KSManager.h"
#include "model/sequencer/KSDice.h"
#include "model/sequencer/KSScale.h"
#include "model/sequencer/KSSequencer.h"
#include "ui/look/KSDefaultLAF.h"
#include "ui/look/KSDrawableButton.h"
#include "ui/look/KSGestureStep.h"
#include "ui/look/KSMultiToggle.h"
#include "ui/pianoroll/GategridLengthTextControl.h"
#include "ui/sequencer/KSBiasedSlider.h"
#include "ui/sequencer/KSDualButtonControl.h"
#include "ui/sequencer/KSDualValueRangeControl.h"
#include "ui/sequencer/KSFillAmountSliderControl.h"
#include "ui/sequencer/KSGategridView.h"
#include "ui/sequencer/KSGridController.h"
#include "ui/sequencer/KSInfinityController.h"
#include "ui/sequencer/KSLabelledSlider.h"
#include "ui/sequencer/KSMidiExport.h"
#include "ui/sequencer/KSPitchRangeMatrixControl.h"
#include "ui/sequencer/KSRiffController.h"
#include "ui/sequencer/KSScalePopup.h"
#include "ui/sequencer/KSSequencerPanelControls.h"
#include "ui/sequencer/KSSequencerPanelLooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The quantisation indices the rate combo shows: those of KSLook::quantizationStrings whose
    text holds no "T" (the triplets are hidden). Built once, on first use.
*/
const std::vector<int>& getVisibleQuantizationIndices();

/** The rate combo's item index for a quantisation, -1 for a hidden one. */
int toVisibleQuantizationIndex (KSNoteLength quantization);

/** The playback-speed toggle's items stand for these multipliers. */
inline constexpr std::array<double, 4> gategridPlaybackSpeeds { 0.25, 0.5, 1.0, 2.0 };

//==============================================================================
/**
    The main editing page: above the six lanes the controls that set how new riffs are
    generated (key, scale and its chooser, octave, pitch range and its lock, fill, riff shift,
    swing, riff infinity, export of all riffs) and the gategrid header (dice, division, mono or
    poly, complexity, rate, playback range, shift, lock mode and lock reset, octave dice and
    reset, random link, grid infinity); then per lane its riff strip, its gategrid row and the
    row's controls.

    The page shows the selected lane's settings and a few of the model's. Every refresh writes
    the controls without notification, so no edit handler runs while the page follows the
    model; the handlers write only through the model's setters and let its notifications
    bring the controls back in line. Most edits act on the selected and linked lanes; the
    pitch range and its lock, the octave dice and reset, the division, mode, rate, playback
    speed and range, the lock reset and the exports act on all six. Undo: a slider drag is one
    step from press to release; the handlers that say so open a step of their own, which
    nests inside a drag's.

    Some controls are built complete but never shown (volume range, root notes, note length,
    articulation and its on/off, bend and density amounts, erase, TUNE, playback speed, the
    range slider): they keep their targets for MIDI learn and the listener callbacks.

    The page holds no lock: the model's setters take the callback lock and the lane locks
    they need, and the page's reactions inside them only write controls and repaint.

    Layout and painting live in KSSequencerPanel.Layout.cpp. Message thread only.
*/
namespace KSSequencerPanelPainter
{
struct Inputs;
}

class KSSequencerPanel : public juce::Component,
                         public juce::DragAndDropContainer,
                         public juce::Timer,
                         public KSManager::Listener,
                         public KSSequencer::Listener,
                         public KSDice::Listener,
                         public KSScale::Listener,
                         public juce::ComboBox::Listener,
                         public juce::Slider::Listener,
                         public juce::Button::Listener,
                         public KSInfinityController::Listener
{
public:
    static constexpr int numLanes = KSManager::numSequencers;

    /** The look of the articulation on/off toggle. */
    using BypassArticulationLAF = KSSequencerLooks::BypassArticulationLAF;

    /** Builds every control and lane row, registers the MIDI-learn boxes (the editor builds
        the learn overlay first), listens to the model, its lanes, their dice and scales, and
        to every mouse press on the desktop, and shows the selected lane.
    */
    KSSequencerPanel (KSManager& model, KSDefaultLAF& look);
    /** Leaves every listener list it joined and takes its looks off its controls first. */
    ~KSSequencerPanel() override;

    //==============================================================================
    /** The lane at the model's selected riff (never null for a built model). */
    KSSequencer* getSelectedLane() const;

    /** Refreshes every control that shows a setting of lane (the selected lane), then the
        secondary ones. Nothing for null.
    */
    void updateCommonControlsForSequencer (KSSequencer* lane);
    /** Shows the model's state again in every control and lane row: the selected lane's
        settings, the gategrid's, and each row's selector, solo, mute, octave, lock, speed and
        blocks (after notifications were lost).
    */
    void showModelState();
    /** The dice amounts, the volume range, the articulation and its on/off, the lane's tune. */
    void updateSecondaryControlsForSequencer (KSSequencer* lane);
    /** The TUNE value text from the cached offset of the selected lane. */
    void updateTuneDisplay();
    /** Division, mode, complexity, grid subdivision, rate and the playback range in blocks. */
    void updateGategridControls();
    /** The scale button shows that scale's name (factory or user scale; empty when unknown). */
    void updateScaleButtonText (std::uint16_t scaleTypeId);
    /** The union of the pitch ranges of the lanes taking part in the selection. */
    juce::Range<int> getCombinedSelectedPitchRange() const;

    /** The selected lane's tune offset moved by delta, one undo step. */
    void adjustTune (int delta);
    /** The block range [firstBlock, endBlock) on all six lanes, each in its own steps; one step. */
    void applyGategridBlockPlaybackRange (int firstBlock, int endBlock);

    /** Stops or restarts the gategrid views' play-position painting (panels over the page). */
    void setPlaybackPaintingSuspended (bool suspended);
    /** Gives every gategrid view the page's block gap (1 px), repainting the views it changes. */
    void setGategridBlockGaps();

    /** Where lane's view draws its blocks, in page coordinates (empty without view or blocks). */
    juce::Rectangle<float> getLaneBlockArea (int lane) const;
    /** The gategrid header over lane 0's blocks, from the block areas of lanes 0 and 1. */
    std::optional<juce::Rectangle<float>> getGategridHeader() const;

    /** The part of the page, in page coordinates, that its paint covers with opaque colour
        (the middle of the lanes' backdrop): the editor need not paint under it.
    */
    juce::Rectangle<int> getOpaquePaintArea() const;

    /** The text functions the page gives its controls. */
    static juce::String pitchText (int value);
    static juce::String percentText (int value);

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // KSManager::Listener
    void selectedRiffChanged (std::uint8_t lane) override;
    void selectionChanged (std::uint8_t mask) override;
    void userScalesUpdated() override;
    void gategridDivisionChanged (std::uint8_t numBlocks) override;
    void gategridModeChanged (KSManager::GategridMode mode) override;
    void gategridComplexityChanged (KSManager::GategridComplexity complexity) override;
    void gategridInfinityChanged (KSInfinityMode mode, std::uint8_t steps, bool active) override;
    void gategridInfinityLoopChanged (std::uint8_t loop) override;
    void gategridInfinitySubdivisionChanged (std::uint8_t subdivision) override;
    void riffInfinityChanged (KSInfinityMode mode, std::uint8_t steps, bool active) override;
    void riffInfinityLoopChanged (std::uint8_t loop) override;
    void globalOctaveChanged (std::uint8_t octave) override;
    void globalPlaybackSpeedChanged (double multiplier) override;
    void linkGategridRandomizationToMainRandomChanged (bool linked) override;
    void linkRootGhostFillRandomizationToMainRandomChanged (bool linked) override;

    // KSSequencer::Listener
    void playingStateChanged (std::uint8_t lane, bool playing) override;
    void rangeChanged (std::uint8_t lane, const KSSequencerRange& range) override;
    void quantizationChanged (std::uint8_t lane, KSNoteLength quantization) override;
    void shuffleChanged (std::uint8_t lane, std::uint8_t shuffle) override;
    void infinityModeChanged (std::uint8_t lane, KSInfinityMode mode) override;
    void infinityStepsChanged (std::uint8_t lane, std::uint8_t steps) override;
    void infinityActiveChanged (std::uint8_t lane, bool active) override;
    void infinityLoopChanged (std::uint8_t lane, std::uint8_t loop) override;
    void octaveStateChanged (std::uint8_t lane, std::uint8_t octave) override;
    void tuneOffsetChanged (std::uint8_t lane, std::int32_t offset) override;
    void playbackSpeedChanged (std::uint8_t lane, double multiplier) override;

    // KSDice::Listener
    void pitchRangeLockChanged (std::uint8_t lane, bool locked) override;
    void pitchRangeChanged (std::uint8_t lane, const juce::Range<int>& range) override;
    void volumeRangeChanged (std::uint8_t lane, const juce::Range<int>& range) override;
    void rootNotesPercentChanged (std::uint8_t lane, std::uint8_t percent) override;
    void rootGhostFillPercentChanged (std::uint8_t lane, std::uint8_t percent) override;
    void noteLengthPercentChanged (std::uint8_t lane, std::uint8_t percent) override;
    void staccatoStepsPercentChanged (std::uint8_t lane, std::uint8_t percent) override;
    void legatoStepsPercentChanged (std::uint8_t lane, std::uint8_t percent) override;
    void bypassArticulationChanged (std::uint8_t lane, bool bypassed) override;
    void densityStepsPercentChanged (std::uint8_t lane, std::uint8_t percent) override;
    void bendStepsPercentChanged (std::uint8_t lane, std::uint8_t percent) override;

    // KSScale::Listener
    void scaleKeyChanged (std::uint8_t lane, std::uint8_t key) override;
    void scaleTypeChanged (std::uint8_t lane, std::uint8_t type) override;

    void comboBoxChanged (juce::ComboBox*) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    // KSInfinityController::Listener
    void infinityDragStarted (KSInfinityController*) override;
    void infinityStateChanged (KSInfinityController*, KSInfinityMode mode, int steps, bool active) override;
    void infinityDragEnded (KSInfinityController*) override;

    //==============================================================================
    /** Runs when a lane asks for its riff to be edited in the piano roll (the editor sets it). */
    std::function<void (std::uint8_t)> onEditRiff;

    //== Looks
    std::unique_ptr<KSSequencerLooks::RootScaleLAF> rootScaleLook;
    std::unique_ptr<SequencerTextButtonLAF> textButtonLook, textButtonLeftLook, textButtonRightLook;
    std::unique_ptr<SequencerTextButtonLAF> smallTextButtonLeftLook, smallTextButtonRightLook;

    //== The control row and the generation controls
    std::unique_ptr<juce::ComboBox> rootKeyCombo;
    std::unique_ptr<juce::TextButton> scaleTypeButton;
    std::unique_ptr<juce::Slider> shuffleSlider;
    std::unique_ptr<KSInfinityController> riffInfinityController;
    std::unique_ptr<KSPitchRangeMatrixControl> pitchRangeControl;
    std::unique_ptr<juce::TextButton> pitchRangeLockButton;
    std::unique_ptr<KSDualValueRangeControl> volumeRangeControl;
    juce::Slider* pitchRangeStartSlider = nullptr;
    juce::Slider* pitchRangeEndSlider = nullptr;
    juce::Slider* volumeRangeStartSlider = nullptr;
    juce::Slider* volumeRangeEndSlider = nullptr;
    std::unique_ptr<KSScalePopup> scalePopup;
    std::unique_ptr<OctaveValueSlider> globalOctaveSlider;
    std::unique_ptr<KSLabelledSlider> rootNotesControl;
    juce::Slider* rootNotesSlider = nullptr;
    std::unique_ptr<KSFillAmountSliderControl> fillControl;
    juce::Slider* fillSlider = nullptr;
    juce::TextButton* fillLinkButton = nullptr;
    std::unique_ptr<KSBiasedSlider> noteLengthControl;
    juce::Slider* noteLengthSlider = nullptr;
    std::unique_ptr<KSBiasedSlider> articulationControl;
    juce::Slider* articulationSlider = nullptr;
    std::unique_ptr<juce::ToggleButton> bypassArticulationToggle;
    std::unique_ptr<BypassArticulationLAF> bypassArticulationLook;
    std::unique_ptr<KSLabelledSlider> bendAmountControl;
    juce::Slider* bendAmountSlider = nullptr;
    std::unique_ptr<KSLabelledSlider> densityAmountControl;
    juce::Slider* densityAmountSlider = nullptr;
    std::unique_ptr<juce::TextButton> octaveRandomButton;
    std::unique_ptr<juce::TextButton> octaveResetButton;
    std::unique_ptr<KSDualButtonControl> shiftControl;
    std::unique_ptr<KSDualButtonControl> tuneControl;
    std::unique_ptr<KSDrawableButton> eraseButton;

    //== The gategrid header
    std::unique_ptr<GategridValueSliderLAF> gategridValueSliderLAF;
    std::unique_ptr<GategridRangeSliderLAF> gategridRangeSliderLAF;
    std::unique_ptr<GategridRandomButtonLAF> gategridRandomButtonLAF;
    std::unique_ptr<GategridRateComboLAF> gategridRateComboLAF;
    std::unique_ptr<juce::TextButton> gategridRandomButton;
    std::unique_ptr<GategridDivisionSlider> gategridDivisionSlider;
    std::unique_ptr<juce::TextButton> gategridModeButton;
    std::unique_ptr<juce::TextButton> gategridComplexityButton;
    std::unique_ptr<juce::Label> rateLabel;
    std::unique_ptr<juce::ComboBox> quantizationComboBox;
    std::unique_ptr<GategridShiftControl> gategridShiftControl;
    std::unique_ptr<juce::TextButton> gategridLockButton;
    std::unique_ptr<juce::TextButton> resetLocksButton;
    std::unique_ptr<KSMultiToggle> playbackSpeedToggle;
    std::unique_ptr<juce::TextButton> linkGategridRandomButton;
    std::unique_ptr<KSInfinityController> gategridInfinityController;
    std::unique_ptr<KSDragExportButton> exportAllButton;
    std::unique_ptr<GategridRangeSlider> gategridRangeSlider;
    std::unique_ptr<GategridLengthTextControl> gategridLengthText;

    std::unique_ptr<LinkRandomizersButtonLAF> linkRandomizersButtonLook;
    std::unique_ptr<PitchRangeLockButtonLAF> pitchRangeLockButtonLook;
    std::unique_ptr<ExportAllButtonLAF> exportAllButtonLook;

    /** Each lane's tune offset as last reported or set here, for the TUNE text. */
    std::array<int, numLanes> tuneOffsets {};
    /** True while the page itself writes the articulation (slider or dice percentages). */
    bool articulationEditInProgress = false;

    //== The lane rows
    std::array<std::unique_ptr<KSGategridView>, numLanes> gategridViews;
    std::array<std::unique_ptr<KSRiffController>, numLanes> riffControllers;
    std::array<std::unique_ptr<KSGridController>, numLanes> gridControllers;
    std::unique_ptr<GategridSeparatorsOverlay> separatorsOverlay;

    /** Whether a click on a block locks it instead of switching it (the page's own state). */
    bool gategridLockMode = false;
    /** The export-all click's save dialog. */
    std::unique_ptr<juce::FileChooser> fileChooser;

    //== Layout state (written by resized)
    /** The control row's fallback top; the editor writes it before every setBounds. */
    int topInset = 0;
    juce::Rectangle<int> keySection, pitchSection, fillSection, actionSection;
    /** The control row's frame and the area inside it, which the editor paints behind the page. */
    juce::Rectangle<int> controlRowFrame, controlRowArea;

    KSManager& manager;
    KSDefaultLAF& defaultLook;

private:
    /** What the page's paint draws from: the lanes' views, the block count and the sections. */
    KSSequencerPanelPainter::Inputs paintInputs() const;

    /** Places the control row in area (nothing for an empty one, the sections then unchanged). */
    void layoutControlRow (juce::Rectangle<int> area);

    void buildControlRow();
    void buildGenerationControls();
    void buildGategridRow();
    void buildLaneRows();

    bool isSelectedLane (std::uint8_t lane) const noexcept;
    KSDice* getSelectedDice() const;
    void setPitchRangeSliders();
    void setQuantizationFrom (KSNoteLength quantization);
    void showPlaybackSpeed();
    void showGategridInfinityState();
    void setGridSubdivisionFromModel (std::uint8_t subdivision);
    void setComplexityText();
    void setOctaveSliderFromState (std::uint8_t state);

    void exportAllByClick();
    void exportAllByDrag (juce::Component& source);
    void eraseLanes();
    void cycleComplexity();
    void setPlayModeFromButton();

    /** The lanes' listener lists this page joined, so the destructor leaves exactly those. */
    std::array<KSSequencer*, numLanes> listenedLanes {};
    /** An outside press posted the chooser's CLOSE click, which has not closed it yet. */
    bool closeClickPosted = false;

    /** The undo steps the page holds open for a slider drag and for a riff infinity drag:
        one each at most, closed at the drag's end, when the drag is lost or when the page goes.
    */
    KSGestureStep sliderDragStep { *this, manager.getActionManager() };
    KSGestureStep infinityDragStep { *this, manager.getActionManager() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSSequencerPanel)
};

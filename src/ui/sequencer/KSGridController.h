#pragma once

#include "model/KSManager.h"
#include "model/sequencer/KSSequencer.h"
#include "ui/look/KSDefaultLAF.h"
#include "ui/look/KSDrawableButton.h"
#include "ui/look/KSGestureStep.h"
#include "ui/sequencer/KSLabelledSlider.h"
#include "ui/sequencer/KSLaneRowSupport.h"
#include "ui/sequencer/KSMidiExport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

/**
    The six controls at the right end of a lane's row: half and double note speed, the
    lane's randomisation lock, MIDI export by click or drag, the octave and clear. Every
    action acts on this lane only; the speed, octave and clear actions are one undo step
    each (an octave drag is one step), the lock and the export none. The controller is the
    look of its buttons (no background; the speed buttons' text).

    Message thread only.
*/
class KSGridController : public juce::Component,
                         public KSSequencer::Listener,
                         public KSManager::Listener,
                         public juce::LookAndFeel_V4,
                         public juce::Slider::Listener
{
public:
    /** The lane's export button: a release without a drag exports through the save dialog,
        a move of a tenth of its height drags the written file out.
    */
    class SequencerExportButton : public KSDragExportButton
    {
    public:
        SequencerExportButton();
    };

    /** gategridView is the lane's gategrid row (not used, kept for the page); defaultLook may be null. */
    KSGridController (std::uint8_t laneIndex, KSManager& model, juce::Component* gategridView, KSDefaultLAF* defaultLook);
    ~KSGridController() override;

    /** The stored image with its inactive greys in 0xffa2a7c5; null when the store has none. */
    static std::unique_ptr<juce::Drawable> createInactiveControlIcon (const juce::String& imageName);
    /** "+12", "0", "-24". */
    static juce::String octaveText (int value);

    void exportByClick();
    void exportByDrag (juce::Component& source);

    /** The controls with their MIDI-learn commands, in registration order. */
    std::vector<KSLaneRow::MidiLearnTarget> getMidiLearnTargets();

    void resized() override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    void octaveStateChanged (std::uint8_t lane, std::uint8_t state) override;
    void riffLockChanged (std::uint8_t lane, bool locked) override;
    void playbackSpeedChanged (std::uint8_t lane, double multiplier) override;
    void selectionChanged (std::uint8_t mask) override;

    KSManager* manager;
    const std::uint8_t laneIndex;
    KSSequencer* const lane;
    juce::Component* const gategridView;
    KSDefaultLAF* const defaultLaf;
    bool selected = false;

    juce::TextButton halfSpeedButton { "0.5x" };
    juce::TextButton doubleSpeedButton { "2x" };
    SequencerExportButton exportButton;
    KSDrawableButton lockButton { "riffLock", juce::DrawableButton::ImageOnButtonBackground };
    KSLabelledSlider octaveControl { {}, octaveText };
    juce::Slider* const octaveSlider = &octaveControl.slider;
    KSDrawableButton clearButton { "clearSequencer", juce::DrawableButton::ImageOnButtonBackground };

    std::unique_ptr<juce::FileChooser> exportChooser;

private:
    std::unique_ptr<juce::Drawable> exportIcon, lockIcon, clearIcon;
    /** An octave drag holds one undo step open until it ends or is lost. */
    KSGestureStep octaveDragStep;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSGridController)
};

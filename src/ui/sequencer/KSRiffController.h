#pragma once

#include "model/KSManager.h"
#include "model/sequencer/KSSequencer.h"
#include "ui/look/KSDrawableButton.h"
#include "ui/sequencer/KSLaneRowSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

/**
    A narrow level bar at the right edge of a lane's selector: the velocity of the note the
    lane sounds, eased over four 20 ms steps. Runs its timer only while the lane is active;
    lets every click through to the selector.
*/
class KSMidiMeter : public juce::Component,
                    private juce::Timer
{
public:
    KSMidiMeter (KSManager& model, std::uint8_t laneIndex);

    /** The lane started or stopped playing: the timer follows and the meter repaints. */
    void setActive (bool isActive);
    bool isActive() const noexcept { return active; }
    bool isTimerRunning() const noexcept { return juce::Timer::isTimerRunning(); }
    float getTargetLevel() const noexcept { return level.getTargetValue(); }

    void paint (juce::Graphics&) override;
    /** One 20 ms tick (public, so tests drive time). */
    void timerCallback() override;

private:
    KSManager& model;
    const std::uint8_t lane;
    bool active = false;
    juce::LinearSmoothedValue<float> level;
    /** Ticks of one ramp. */
    int rampSteps = 4;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSMidiMeter)
};

/**
    The lane number button of a strip: a click adds the lane to the selection or removes it,
    a double click selects only this lane, and dragging it out of its bounds carries the
    lane ("rs" + lane index) onto another selector or gategrid row, where the riffs are
    exchanged. It takes "rs"/"rd" drops of other lanes.
*/
class KSRiffSelectorButton : public juce::Button,
                             public juce::DragAndDropTarget,
                             public KSSequencer::Listener,
                             public KSManager::Listener
{
public:
    KSRiffSelectorButton (KSManager& model, std::uint8_t laneIndex);
    ~KSRiffSelectorButton() override;

    /** The selection mask is 0 or holds the lane's bit. */
    bool isLaneSelected() const;
    bool isDragHovering() const noexcept { return dragHover; }
    KSMidiMeter& getMeter() noexcept { return meter; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void activeStateChanged (bool active) override;
    void selectionChanged (std::uint8_t mask) override;

    /** The picture a drag of this selector shows. */
    juce::Image createDragImage();

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    bool isEnabledWithParents() const;

    KSManager& model;
    KSSequencer& sequencer;
    const std::uint8_t lane;
    /** Low byte the lane index, second byte the lane's active flag at construction. */
    const std::uint16_t stateWord;
    bool dragStarted = false;
    bool dragHover = false;
    KSMidiMeter meter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSRiffSelectorButton)
};

/**
    The strip at the left of a lane's row: the lane selector (with its meter), solo and mute,
    and the regenerate and remix buttons, which act on this lane only. The strip is the look
    of its four buttons (no background; the solo and mute text).
*/
class KSRiffController : public juce::Component,
                         public KSSequencer::Listener,
                         public KSManager::Listener,
                         public juce::LookAndFeel_V4
{
public:
    KSRiffController (std::uint8_t laneIndex, KSManager& model);
    ~KSRiffController() override;

    /** The stored image recoloured; null when the store has no such image. */
    static std::unique_ptr<juce::Drawable> createInactiveControlIcon (const juce::String& imageName, juce::Colour colour);

    /** Regenerates the lane in random dice mode (the model's dice mode is kept), one undo step. */
    void regenerate();
    /** Remixes the lane in remix dice mode (the model's dice mode is kept), one undo step. */
    void remix();

    /** The controls with their MIDI-learn commands, in registration order. */
    std::vector<KSLaneRow::MidiLearnTarget> getMidiLearnTargets();

    void resized() override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void soloChanged (std::uint8_t lane, bool solo) override;
    void muteChanged (std::uint8_t lane, bool mute) override;
    void selectionChanged (std::uint8_t mask) override;

    KSManager* manager;
    const std::uint8_t laneIndex;
    bool selected = false;

    KSRiffSelectorButton selectorButton;
    juce::TextButton soloButton { "S" };
    juce::TextButton muteButton { "M" };
    KSDrawableButton randomizeButton { "randomizeRiff", juce::DrawableButton::ImageOnButtonBackground };
    KSDrawableButton remixButton { "remixRiff", juce::DrawableButton::ImageOnButtonBackground };

private:
    void generateInDiceMode (KSDiceMode mode, bool randomiseRootGhostFill);

    std::unique_ptr<juce::Drawable> randomizeIcon, randomizeDownIcon, remixIcon, remixDownIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSRiffController)
};

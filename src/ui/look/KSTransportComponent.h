#pragma once

#include "audio/KSPlayhead.h"
#include "ui/look/KSDiceSliderLAF.h"
#include "ui/look/KSDrawableButton.h"
#include "ui/look/KSGestureStep.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class KSManager;

/**
    The transport strip of the editor's header: a play/stop button, the tempo and the
    host-sync switch "S". It shows and changes the model's KSPlayhead and follows it as a
    playhead listener.

    The tempo is a bare number with two decimals and no track. A left press on it opens its
    text editor (in a plug-in synced to the host it first switches sync off); any other button
    drags it in whole numbers, 3000 pixels for the full range 10-999, inside one undo action.
    The standalone application has no sync switch: it is neither a child nor laid out there.
    The play button shows the playhead's effective playing flag and never toggles itself;
    while not synced the space bar is its shortcut. Controls that take the keyboard focus
    hand it back to the editor afterwards.

    Message thread only. The playhead's setters take the processor's callback lock
    themselves; a setter called from here calls this transport back synchronously.
*/
class KSTransportComponent : public juce::Component,
                             private KSPlayhead::Listener,
                             private juce::Slider::Listener
{
public:
    /** The tempo slider: a left press opens the text editor instead of starting a drag;
        drags move in whole numbers, typed values keep two decimals.
    */
    class KSTransportSlider : public juce::Slider
    {
    public:
        std::function<void()> onMouseDown;

        void mouseDown (const juce::MouseEvent&) override;
        double snapValue (double attemptedValue, DragMode dragMode) override;
    };

    explicit KSTransportComponent (KSManager& model);
    ~KSTransportComponent() override;

    juce::Button& getSyncButton() noexcept { return *syncButton; }
    KSDrawableButton& getPlayButton() noexcept { return *playButton; }
    KSTransportSlider& getTempoSlider() noexcept { return *tempoSlider; }

    /** Shows the playhead's sync, play state and tempo again (after notifications were lost);
        leaves the keyboard focus where it is.
    */
    void showModelState();

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class SyncTextButton;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    void syncToHostChanged (bool sync) override;
    void transportChanged (bool) override;
    void tempoChanged (double tempo) override;

    void sync();
    void tempoClicked();
    void play();

    KSManager& manager;
    std::unique_ptr<KSDiceSliderLAF> sliderLook;
    std::unique_ptr<juce::Button> syncButton;
    std::unique_ptr<KSDrawableButton> playButton;
    std::unique_ptr<KSTransportSlider> tempoSlider;
    /** A tempo drag's undo step, open until the drag ends or is lost. */
    KSGestureStep tempoDragStep;
    bool skipNextFocusRestore = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSTransportComponent)
};

#pragma once

#include "model/KSManager.h"
#include "ui/browser/KSPluginBrowserPanel.h"
#include "ui/instrument/KSPluginWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

//==============================================================================
/** The slot's volume knob: a rotary slider that also reports a plain click (a press and
    release that never moved 4 pixels or more away) through onClick.
*/
class ClickableVolumeKnob : public juce::Slider
{
public:
    ClickableVolumeKnob();

    std::function<void()> onClick;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::Point<int> pressPosition;
    bool dragged = false;
};

/** The knob's look: seven ticks over the top half, a disc and a pointer. Shared by every
    knob of the process.
*/
class InstrumentSelectorLAF : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle, float endAngle, juce::Slider&) override;
};

//==============================================================================
/**
    The control panel's instrument slot: a headphones button, the name of the instrument the
    instrument track plays, and a volume knob for the track's master gain.

    A press on the name opens (or closes) the plug-in browser as a modal overlay over the
    top-level component; the button, a plain click on the knob, a load from the browser and
    the editor's instrument-UI command show the hosted plug-in's editor in the plug-in window.
    Browser and window are made on first use and kept until the slot goes; the window lets go
    of the old editor whenever the instrument is about to change, so an editor never outlives
    its plug-in.

    The master gain is the only value the slot shares with the audio thread: one atomic store
    per knob change. In the Audio Unit the slot is drawn at 40 % opacity and takes no mouse
    input.

    Message thread only.
*/
class KSInstrumentSelector : public juce::Component, private KSAudioTrackManager::Listener
{
public:
    /** disabled: the Audio Unit's form (greyed out, no mouse input). */
    KSInstrumentSelector (KSManager& model, bool disabled);
    /** Disabled when the running plug-in is an Audio Unit. */
    explicit KSInstrumentSelector (KSManager& model);
    ~KSInstrumentSelector() override;

    /** Shows the hosted plug-in's editor; nothing while an internal instrument plays or where
        no window can show (KSPluginWindow::canShowWindows). */
    void showPluginWindow();
    /** Opens the browser, or closes it when it is open. */
    void showPluginBrowser();

    /** The standalone's space key: starts or stops playback (plug-ins: nothing). */
    void togglePlayback();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override {}
    void resized() override;

    juce::DrawableButton& getInstrumentButton() noexcept { return *instrumentButton; }
    juce::Label& getNameLabel() noexcept { return *instrumentNameLabel; }
    ClickableVolumeKnob& getVolumeKnob() noexcept { return *volumeKnob; }
    KSPluginBrowserPanel* getPluginBrowser() noexcept { return pluginBrowser.get(); }
    KSPluginWindow* getPluginWindow() noexcept { return pluginWindow.get(); }

    /** Where the plug-in window keeps its rectangles (tests point it elsewhere). */
    juce::File pluginWindowBoundsFile = KSPluginWindowBounds::defaultFile();

private:
    void instrumentAboutToChange() override;
    void masterGainChanged (float gain) override;
    void instrumentChanged (const juce::String& name) override;
    void instrumentsFailedToLoad (const juce::StringArray& messages) override;

    /** The browser's load finished: show the editor unless the load failed. */
    void pluginLoaded();

    juce::Component& topLevel() noexcept;

    KSManager& model;
    std::unique_ptr<juce::DrawableButton> instrumentButton;
    std::unique_ptr<juce::Label> instrumentNameLabel;
    std::unique_ptr<ClickableVolumeKnob> volumeKnob;
    std::unique_ptr<KSPluginBrowserPanel> pluginBrowser;
    std::unique_ptr<KSPluginWindow> pluginWindow;
    /** Set when the last instrument change failed; a load then shows no editor. */
    bool lastChangeFailed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSInstrumentSelector)
};

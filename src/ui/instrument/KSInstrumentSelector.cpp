/*
 * Lays out a slot of three controls (a button, a name label and a volume knob) and keeps them in
 * step with the audio track. Knob movements go to the track as master gain, and the track's
 * listener callbacks bring gain and name back to the controls. The button and a plain click on the
 * knob show the hosted plug-in's editor, while a press on the label toggles a browser overlay that
 * reports a finished load to pluginLoaded(). lastChangeFailed links the callbacks to that report:
 * a change that begins or succeeds clears it, a failure sets it, and pluginLoaded() reads it
 * before it shows an editor.
 */
#include "KSInstrumentSelector.h"

#include "audio/KSPlayhead.h"
#include "audio/KSPerformanceManager.h"
#include "model/sequencer/KSMidiCommandList.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"
#include "ui/look/KSMidiMappingPanel.h"

#include <cmath>

namespace
{
constexpr juce::uint32 knobColour = 0xffa2a7c5;
constexpr juce::uint32 nameColour = 0xffa2a7c5;
/** Movement from the press point that makes a gesture a drag. */
constexpr int dragThreshold = 4;
/** Longest distance between press and release that still counts as a click. */
constexpr int clickSlop = 3;

/** The volume knob's look, one for every slot of the process. Made on first use, when JUCE
    runs: a look made while static objects are initialised comes before JUCE's own state. */
InstrumentSelectorLAF& instrumentSelectorLAF()
{
    static InstrumentSelectorLAF look;
    return look;
}

void registerForMidiLearn (std::string_view identifier, juce::Component* control)
{
    // The row found for the identifier indexes midiCommandList directly, so the identifier has to
    // be one that the command table knows.
    KSMidiMappingPanel::addMappingBox (midiCommandList[findMidiCommandRow (findMidiCommandId (identifier))], control);
}

bool runsAsAudioUnit()
{
    // Both Audio Unit wrappers, AU and AUv3, count; the one-argument constructor passes the answer
    // on as disabled.
    const auto wrapper = juce::PluginHostType::getPluginLoadedAs();
    return wrapper == juce::AudioProcessor::wrapperType_AudioUnit || wrapper == juce::AudioProcessor::wrapperType_AudioUnitv3;
}
} // namespace

//==============================================================================
ClickableVolumeKnob::ClickableVolumeKnob()
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
{
}

void ClickableVolumeKnob::mouseDown (const juce::MouseEvent& e)
{
    // Both fields start afresh with the press, so a drag in an earlier gesture cannot suppress
    // this click.
    pressPosition = e.getMouseDownPosition();
    dragged = false;
    juce::Slider::mouseDown (e);
}

void ClickableVolumeKnob::mouseDrag (const juce::MouseEvent& e)
{
    // The flag latches: once the pointer has been far enough away, coming back to the press point
    // does not turn the gesture into a click again. The distance is rounded, so 3.6 pixels already
    // count as 4.
    if (! dragged && juce::roundToInt (pressPosition.toFloat().getDistanceFrom (e.position)) >= dragThreshold)
        dragged = true;

    juce::Slider::mouseDrag (e);
}

void ClickableVolumeKnob::mouseUp (const juce::MouseEvent& e)
{
    // The slider ends its own drag before onClick runs, so a window opened by the click does not
    // appear in the middle of the slider's gesture.
    juce::Slider::mouseUp (e);

    const auto distance = static_cast<int> (pressPosition.toFloat().getDistanceFrom (e.position));

    if (! dragged && ! e.mouseWasDraggedSinceMouseDown() && distance <= clickSlop && onClick != nullptr)
        onClick();
}

//==============================================================================
void InstrumentSelectorLAF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float, juce::Slider&)
{
    // Leaves 2 pixels free on each side; jmax keeps a tiny knob from getting a negative size. A 44
    // x 44 knob gives w = h = 40 and a disc radius of 12.8.
    const auto w = static_cast<float> (juce::jmax (width - 4, 0));
    const auto h = static_cast<float> (juce::jmax (height - 4, 0));
    const auto r = 0.32f * juce::jmin (w, h);
    const auto cx = static_cast<float> (x) + 2.0f + w / 2.0f;
    const auto cy = static_cast<float> (y) + 2.0f + h / 2.0f;

    g.setColour (juce::Colour (knobColour));

    for (int tick = 0; tick < 7; ++tick)
    {
        // The angles run from 180 to 360 degrees in steps of 30. As y points down, that is the
        // upper half circle from left to right.
        const auto angle = juce::degreesToRadians (180.0f + 30.0f * static_cast<float> (tick));
        const auto dx = std::cos (angle), dy = std::sin (angle);
        g.drawLine (cx + 1.25f * r * dx, cy + 1.25f * r * dy, cx + 1.45f * r * dx, cy + 1.45f * r * dy, 1.0f);
    }

    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    // The pointer sweeps the same half circle as the ticks: sliderPos 0 gives -pi (left), 0.5
    // gives -pi / 2 (straight up) and 1 gives 0 (right). The slider's own start and end angles are
    // ignored.
    const auto pointer = sliderPos * juce::MathConstants<float>::pi - juce::MathConstants<float>::pi;
    g.setColour (KSColours::controlPanelModeSelectorBackground);
    g.drawLine (cx, cy, cx + 0.7f * r * std::cos (pointer), cy + 0.7f * r * std::sin (pointer), 0.22f * r);
}

//==============================================================================
KSInstrumentSelector::KSInstrumentSelector (KSManager& m)
    : KSInstrumentSelector (m, runsAsAudioUnit())
{
}

KSInstrumentSelector::KSInstrumentSelector (KSManager& m, bool disabled)
    : model (m)
    , instrumentButton (std::make_unique<juce::DrawableButton> ("headphones", juce::DrawableButton::ImageFitted))
    , instrumentNameLabel (std::make_unique<juce::Label>())
    , volumeKnob (std::make_unique<ClickableVolumeKnob>())
{
    auto& track = model.getAudioTrackManager();

    instrumentButton->setImages (KSImages::images().at ("headphones").get());
    instrumentButton->onClick = [this]
    { showPluginWindow(); };
    instrumentButton->setTooltip ("Open instrument UI");
    instrumentButton->setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    instrumentButton->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (*instrumentButton);
    registerForMidiLearn ("open-instrument-ui", instrumentButton.get());

    // This size holds until resized() derives the font from the slot's height.
    instrumentNameLabel->setFont (KSFonts::nexaBold (12.0f, 0.1f));
    instrumentNameLabel->setColour (juce::Label::textColourId, juce::Colour (nameColour));
    instrumentNameLabel->setJustificationType (juce::Justification::centred);
    instrumentNameLabel->setInterceptsMouseClicks (true, false);
    // The label keeps its clicks, and as a mouse listener the slot gets them too; mouseDown()
    // compares eventComponent to tell them from presses on the slot itself.
    instrumentNameLabel->addMouseListener (this, false);
    addAndMakeVisible (*instrumentNameLabel);

    volumeKnob->setLookAndFeel (&instrumentSelectorLAF());
    // The range comes before the value because the slider limits and snaps values to it: a gain of
    // 0.456 becomes 0.46. A change notification is sent asynchronously, so onValueChange, assigned
    // below, is in place when it arrives.
    volumeKnob->setRange (0.0, 1.0, 0.01);
    volumeKnob->setValue (track.getMasterGain(), juce::sendNotificationAsync);
    // A drag of 80 pixels covers the whole range.
    volumeKnob->setMouseDragSensitivity (80);
    volumeKnob->onValueChange = [this]
    {
        // The only value shared with the audio thread: the track stores it atomically, then
        // every listener (this slot included) hears the new gain before this call returns.
        model.getAudioTrackManager().setMasterGain (static_cast<float> (volumeKnob->getValue()));
    };
    volumeKnob->onClick = [this]
    { showPluginWindow(); };
    volumeKnob->setTooltip ("Drag to change instrument volume. Click to open instrument UI");
    addAndMakeVisible (*volumeKnob);
    registerForMidiLearn ("synth-volume", volumeKnob.get());

    instrumentNameLabel->setText (track.getCurrentInstrumentDisplayName(), juce::dontSendNotification);
    // Registered after the label and the knob exist, since the callbacks write to both without a
    // null check.
    track.addListener (this);

    // The slot is already a listener here, so a disabled one still follows the track's name and
    // gain.
    if (disabled)
    {
        setEnabled (false);
        setInterceptsMouseClicks (false, false);
        setAlpha (0.4f);
    }
}

KSInstrumentSelector::~KSInstrumentSelector()
{
    volumeKnob->setLookAndFeel (nullptr);
    // The members are destroyed after this body, so the track has to forget the slot first; a
    // later callback would reach a knob or label that is gone.
    model.getAudioTrackManager().removeListener (this);
    instrumentNameLabel->removeMouseListener (this);
}

// Climbs to the component without a parent. A slot that has not been added anywhere returns
// itself.
juce::Component& KSInstrumentSelector::topLevel() noexcept
{
    juce::Component* top = this;

    while (top->getParentComponent() != nullptr)
        top = top->getParentComponent();

    return *top;
}

void KSInstrumentSelector::resized()
{
    const auto H = static_cast<float> (getHeight());
    const auto W = static_cast<float> (getWidth());
    const auto& root = topLevel();
    const auto pad = 0.15f * H;
    // An extra inset that grows with the whole editor: 15 pixels at 2048 x 1536, 7.5 at 1024 x
    // 768. The smaller of the two ratios counts.
    const auto scale = 15.0f * juce::jmin (static_cast<float> (root.getWidth()) / 2048.0f, static_cast<float> (root.getHeight()) / 1536.0f);

    const auto buttonSide = juce::roundToInt (0.55f * H);
    instrumentButton->setBounds (juce::roundToInt (2.0f * pad + scale), juce::roundToInt (H / 2.0f - 0.275f * H), buttonSide, buttonSide);

    const auto knobSide = juce::roundToInt (0.7f * H);
    // Mirrors the button: the knob's right edge lies 2 * pad + scale inside the slot's right edge,
    // as the button's left edge does on the other side.
    volumeKnob->setBounds (juce::roundToInt (juce::jmax (W - 2.0f * pad, 0.0f) - 0.7f * H - scale), juce::roundToInt (H / 2.0f - 0.35f * H), knobSide, knobSide);

    const auto font = KSFonts::nexaBold (0.42f * H, 0.1f);

    if (font != instrumentNameLabel->getFont())
    {
        instrumentNameLabel->setFont (font);
        instrumentNameLabel->repaint();
    }

    // The name takes what is left between button and knob, one pad away from both. It reads their
    // edges, so their bounds must be set first.
    const auto p = static_cast<int> (pad);
    const auto left = instrumentButton->getRight() + p;
    instrumentNameLabel->setBounds (left, 0, volumeKnob->getX() - p - left, getHeight());
}

void KSInstrumentSelector::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == instrumentNameLabel.get())
        showPluginBrowser();
}

void KSInstrumentSelector::showPluginBrowser()
{
    auto& top = topLevel();

    // A visible browser is closed and the call ends. A new or hidden one goes on to the code
    // below, so it takes the editor's present size and a fresh list at every opening.
    if (pluginBrowser == nullptr)
    {
        pluginBrowser = std::make_unique<KSPluginBrowserPanel> (model.getAudioTrackManager());
        // The browser's questions (clearing lists) and its messages go to the program's popup.
        pluginBrowser->popupController = &model.getPopupController();
        // The safe pointer makes the callback do nothing once the slot is gone.
        pluginBrowser->onPluginLoaded = [safe = juce::Component::SafePointer<KSInstrumentSelector> (this)]
        {
            if (safe != nullptr)
                safe->pluginLoaded();
        };
        // A child of the top-level component rather than of the slot, so that it can extend over
        // the whole editor. The slot still owns it.
        top.addChildComponent (*pluginBrowser);
    }
    else if (pluginBrowser->isVisible())
    {
        // Modality ends before the browser is hidden; a hidden modal component would go on
        // blocking input to the others.
        if (pluginBrowser->isCurrentlyModal())
            pluginBrowser->exitModalState (0);

        pluginBrowser->setVisible (false);
        return;
    }

    const auto width = static_cast<float> (top.getWidth());
    const auto height = static_cast<float> (top.getHeight());
    // 70 % of the root in both directions, centred: a root of 1000 x 800 gives 700 x 560 at (150,
    // 120).
    pluginBrowser->setBounds (juce::roundToInt ((width - 0.7f * width) / 2.0f), juce::roundToInt ((height - 0.7f * height) / 2.0f), juce::roundToInt (0.7f * width), juce::roundToInt (0.7f * height));

    pluginBrowser->currentSection = model.getAudioTrackManager().getHostedPlugin() != nullptr ? KSPluginBrowserPanel::sectionAllPlugins
                                                                                              : KSPluginBrowserPanel::sectionBasicSounds;
    pluginBrowser->updateList();

    pluginBrowser->setVisible (true);
    pluginBrowser->toBehind (nullptr);
    pluginBrowser->toFront (false);
    // The last argument stops JUCE from deleting the browser when it is dismissed, because
    // pluginBrowser owns it. It is visible by now, which the focus grab below needs.
    pluginBrowser->enterModalState (true, nullptr, false);
    pluginBrowser->grabKeyboardFocus();
    pluginBrowser->setAlwaysOnTop (true);
    pluginBrowser->toFront (true);
}

void KSInstrumentSelector::showPluginWindow()
{
    auto* instance = model.getAudioTrackManager().getHostedPlugin();

    // Without a desktop (a host rendering headless that gets the command by MIDI) nothing
    // shows and nothing is made.
    if (instance == nullptr || ! KSPluginWindow::canShowWindows())
        return;

    // The window places itself and returns focus relative to the editor, so a slot that sits in no
    // editor makes no window.
    if (pluginWindow == nullptr)
    {
        auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();

        if (editor == nullptr)
            return;

        pluginWindow = std::make_unique<KSPluginWindow> (editor, pluginWindowBoundsFile);
        pluginWindow->onSpacePressed = [this]
        { togglePlayback(); };
    }

    pluginWindow->showPluginWindow (instance);
}

void KSInstrumentSelector::pluginLoaded()
{
    // After a failed load the previous plug-in is still hosted, and its editor would look like
    // that of the plug-in just picked.
    if (! lastChangeFailed)
        showPluginWindow();
}

void KSInstrumentSelector::togglePlayback()
{
    if (juce::PluginHostType::getPluginLoadedAs() != juce::AudioProcessor::wrapperType_Standalone)
        return;

    auto& playhead = model.getPlayhead();

    if (playhead.syncToHost.load())
        return;

    if (playhead.playing.load())
    {
        playhead.setPlaying (false, true);
        return;
    }

    // playing was read as false above, so outside keyboard mode this starts playback. In keyboard
    // mode sequencerPlaying decides: true stops, false starts.
    const auto keyboard = model.getPerformanceManager().getSequencerMode() == KSSequencerMode::keyboard;
    const auto effective = keyboard ? playhead.sequencerPlaying.load() : playhead.playing.load();
    playhead.setPlaying (! effective, true);
}

void KSInstrumentSelector::instrumentAboutToChange()
{
    lastChangeFailed = false;

    // Null makes the window delete its editor and hide, which has to happen while the old plug-in
    // still exists.
    if (pluginWindow != nullptr)
        pluginWindow->showPluginWindow (nullptr);
}

void KSInstrumentSelector::masterGainChanged (float gain)
{
    // Sent without a notification: the gain may be the echo of this knob's own change, and
    // notifying would send it to the track again.
    volumeKnob->setValue (gain, juce::dontSendNotification);
}

void KSInstrumentSelector::instrumentChanged (const juce::String&)
{
    lastChangeFailed = false;
    // The argument is ignored in favour of the track's display name, the same source that the
    // constructor uses.
    instrumentNameLabel->setText (model.getAudioTrackManager().getCurrentInstrumentDisplayName(), juce::dontSendNotification);
}

void KSInstrumentSelector::instrumentsFailedToLoad (const juce::StringArray&)
{
    // The track kept its instrument; the name stays, and the load shows no editor. The
    // model queues the message popup.
    lastChangeFailed = true;
}

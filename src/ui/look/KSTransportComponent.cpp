/*
 * Keeps the play button, tempo slider and sync switch in step with the playhead in both
 * directions. User gestures go out through the playhead's setters, and the listener callbacks
 * bring the result back to the controls without notification, which keeps an update from starting
 * another setter call. A sync change or a finished tempo drag returns the keyboard focus to the
 * editor. skipNextFocusRestore suppresses that for the next syncToHostChanged, which uses the flag
 * up, so it may be set only when that callback is sure to follow.
 */
#include "ui/look/KSTransportComponent.h"

#include "JuceCompat.h"
#include "audio/KSPerformanceManager.h"
#include "audio/KSProcessor.h"
#include "model/KSGlobalSettingsManager.h"
#include "model/KSManager.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSImages.h"
#include "ui/look/KSLook.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
const juce::KeyPress playShortcut { 32 };

/** The standalone application has its own transport and no sync switch. */
bool isStandalone()
{
    return KSProcessor::detectDeliverable() == KSProcessor::Deliverable::standalone;
}

/** Gives the editor that contains from the keyboard focus, at once and again from a posted
    call (a control that still finishes its gesture may take it back in between), so that
    the editor's undo, redo and space-bar keys keep working.
*/
void restoreEditorKeyboardFocus (juce::Component& from)
{
    auto* editor = from.findParentComponentOfClass<juce::AudioProcessorEditor>();

    // Outside an editor, or while it is hidden, there is nothing to focus; JUCE expects a
    // component to be showing when it grabs the focus.
    if (editor == nullptr || ! editor->isShowing())
        return;

    editor->grabKeyboardFocus();

    // The editor may be deleted or hidden before the posted call runs, so it is held weakly and
    // checked again.
    juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<juce::Component> (editor)]
                                     {
                                             if (weak != nullptr && weak->isShowing())
                                                 weak->grabKeyboardFocus(); });
}
} // namespace

//==============================================================================
class KSTransportComponent::SyncTextButton : public juce::Button
{
public:
    SyncTextButton()
        : juce::Button ("sync")
    {
    }

    void paintButton (juce::Graphics& g, bool, bool) override
    {
        g.setFont (KSFonts::bold (0.42f * (float) getHeight(), 0.1f));
        g.setColour (getToggleState() ? KSColours::activeAccent : KSColours::greyText);
        g.drawFittedText ("S", getLocalBounds(), juce::Justification::centred, 1);
    }
};

//==============================================================================
void KSTransportComponent::KSTransportSlider::mouseDown (const juce::MouseEvent& e)
{
    // A left press never reaches the base class, so it starts no drag. The callback runs before
    // the text box opens, which lets the owner switch sync off first.
    if (! e.mods.isLeftButtonDown())
    {
        juce::Slider::mouseDown (e);
        return;
    }

    if (onMouseDown != nullptr)
        onMouseDown();

    if (getTextBoxPosition() != NoTextBox)
        showTextBox();
}

double KSTransportComponent::KSTransportSlider::snapValue (double attemptedValue, DragMode dragMode)
{
    // Typed values arrive as notDragging: 120.37 typed stays 120.37, while a drag to the same
    // value gives 120.
    if (dragMode == notDragging)
        return attemptedValue;

    return (double) juce::roundToInt (attemptedValue);
}

//==============================================================================
KSTransportComponent::KSTransportComponent (KSManager& model)
    : manager (model)
    , sliderLook (std::make_unique<KSDiceSliderLAF>())
    , tempoDragStep (*this, model.getActionManager())
{
    auto& playhead = manager.getPlayhead();

    // Registered once, so that one change of the playhead gives one callback.
    if (! playhead.listeners.contains (this))
        playhead.listeners.add (this);

    syncButton = std::make_unique<SyncTextButton>();
    // The click flips the toggle before onClick runs, so sync() reads the wanted state from the
    // button.
    syncButton->setClickingTogglesState (true);
    syncButton->setToggleState (playhead.syncToHost.load(), juce::dontSendNotification);
    syncButton->onClick = [this]
    { sync(); };
    syncButton->setVisible (! isStandalone());

    // The button exists even where it is hidden, because syncToHostChanged and getSyncButton use
    // it unconditionally. resized() takes its visible flag as the sign that it needs room.
    if (syncButton->isVisible())
        addChildComponent (*syncButton);

    syncButton->setTooltip (KSTooltips::sync);

    tempoSlider = std::make_unique<KSTransportSlider>();
    tempoSlider->setSliderStyle (juce::Slider::LinearBarVertical);
    // Drags count from the press instead of jumping to the mouse position, which is also what
    // makes the sensitivity below apply: 989 units over 3000 pixels, or about three pixels for a
    // whole step.
    tempoSlider->setSliderSnapsToMousePosition (false);
    tempoSlider->setMouseDragSensitivity (3000);
    tempoSlider->setRange (10.0, 999.0, 0.01);
    tempoSlider->setNumDecimalPlacesToDisplay (2);
    tempoSlider->setTextBoxIsEditable (true);
    tempoSlider->setValue (playhead.tempo.load(), juce::dontSendNotification);
    // Presses go to the slider itself and not to its child label, so that its mouseDown sees them.
    tempoSlider->setInterceptsMouseClicks (true, false);
    tempoSlider->onMouseDown = [this]
    { tempoClicked(); };
    addAndMakeVisible (*tempoSlider);
    tempoSlider->addListener (this);
    tempoSlider->setTooltip (KSTooltips::tempo);
    tempoSlider->setLookAndFeel (sliderLook.get());

    playButton = std::make_unique<KSDrawableButton> ("playButton", juce::DrawableButton::ImageStretched);
    const auto& images = KSImages::images();
    // The last image is the one for the "on" state, so the toggle state alone swaps play and stop.
    playButton->setImages (images.at ("PlayV2").get(), nullptr, nullptr, nullptr, images.at ("StopV2").get());
    playButton->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);

    // The same rule as in syncToHostChanged, applied here to the state found at construction.
    if (! playhead.syncToHost.load())
        playButton->addShortcut (playShortcut);

    playButton->imageMarginPercent = 30;
    playButton->imageOffset.x = 30.0f;
    addAndMakeVisible (*playButton);
    playButton->setToggleState (playhead.isEffectivelyPlaying(), juce::dontSendNotification);
    playButton->onClick = [this]
    { play(); };
    playButton->setTooltip (KSTooltips::play);
}

KSTransportComponent::~KSTransportComponent()
{
    // Unregistering comes first, so no callback can reach a control that is already gone. The
    // slider must let go of its look before sliderLook is destroyed.
    manager.getPlayhead().listeners.remove (this);
    tempoSlider->setLookAndFeel (nullptr);
    tempoSlider.reset();
    playButton.reset();
    syncButton.reset();
    sliderLook.reset();
}

//==============================================================================
void KSTransportComponent::sync()
{
    manager.getPlayhead().setSyncToHost (syncButton->getToggleState(), true);
    restoreEditorKeyboardFocus (*this);
}

void KSTransportComponent::tempoClicked()
{
    if (isStandalone())
        return;

    auto& playhead = manager.getPlayhead();

    // Only a synced playhead is changed. Setting the flag without a sync change would leave it set
    // and swallow a later focus restore.
    if (playhead.syncToHost.load())
    {
        // The tempo editor opens next and keeps the focus: the sync change must not take it.
        skipNextFocusRestore = true;
        playhead.setSyncToHost (false, true);
    }
}

void KSTransportComponent::play()
{
    // The click has not changed the toggle, so this is still the state before it; transportChanged
    // updates the button.
    const auto wasPlaying = playButton->getToggleState();
    auto& performance = manager.getPerformanceManager();

    // Done before setPlaying, so the keyboard triggers are cleared by the time playback starts.
    if (! wasPlaying && performance.getSequencerMode() == KSSequencerMode::playback)
        performance.clearKeyboardTriggers (false);

    manager.getPlayhead().setPlaying (! wasPlaying, true);
}

//==============================================================================
void KSTransportComponent::sliderValueChanged (juce::Slider* slider)
{
    if (slider == tempoSlider.get())
        manager.getPlayhead().setTempo (tempoSlider->getValue(), true);
}

void KSTransportComponent::sliderDragStarted (juce::Slider* slider)
{
    if (slider == tempoSlider.get())
        tempoDragStep.open();
}

void KSTransportComponent::sliderDragEnded (juce::Slider* slider)
{
    if (slider != tempoSlider.get())
        return;

    tempoDragStep.close();
    restoreEditorKeyboardFocus (*this);
}

void KSTransportComponent::syncToHostChanged (bool isSynced)
{
    // Cleared first, so repeated calls with sync off do not add the shortcut twice.
    playButton->clearShortcuts();

    if (! isSynced)
        playButton->addShortcut (playShortcut);

    syncButton->setToggleState (isSynced, juce::dontSendNotification);

    if (std::exchange (skipNextFocusRestore, false))
        return;

    restoreEditorKeyboardFocus (*this);
}

void KSTransportComponent::showModelState()
{
    const auto& playhead = manager.getPlayhead();
    // The direct call below uses the flag up at once, so it cannot affect a later sync change.
    skipNextFocusRestore = true;
    syncToHostChanged (playhead.syncToHost.load());
    transportChanged (playhead.isEffectivelyPlaying());
    tempoChanged (playhead.tempo.load());
}

void KSTransportComponent::transportChanged (bool)
{
    // The argument is ignored: the button shows the effective state, which is asked from the
    // playhead.
    playButton->setToggleState (manager.getPlayhead().isEffectivelyPlaying(), juce::dontSendNotification);
}

void KSTransportComponent::tempoChanged (double tempo)
{
    tempoSlider->setValue (tempo, juce::dontSendNotification);
}

//==============================================================================
void KSTransportComponent::paint (juce::Graphics&) {}

void KSTransportComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto m = juce::jmin (w, h);
    const auto textW = KSJuceCompat::getStringWidth (KSFonts::nexaBold (40.0f * (float) h / 100.0f, 0.1f),
                                                     tempoSlider->getTextFromValue (tempoSlider->getValue()));

    // The tempo is centred in its slider. At the larger font sizes the slider moves right by
    // half of what the text grew, so the digits keep their distance from the play icon and
    // grow to the right only.
    const auto scale = 1.0 + KSGlobalSettingsManager::getInstance().getExtraFontHeight() / 100.0;
    // textW already includes the enlargement, so textW / scale is the normal width. With 60 pixels
    // at 20 extra, scale is 1.2, the text grew by 10 and the slider moves by 5; with no extra it
    // stays put.
    const auto growth = juce::roundToInt (0.5 * textW * (1.0 - 1.0 / scale));
    // The slider reaches 0.28 of the height into the play button's square.
    const auto sliderX = m - juce::roundToInt (0.28 * h) + growth;

    playButton->setBounds (4, -1, m, h);

    if (! syncButton->isVisible())
    {
        tempoSlider->setBounds (sliderX, 0, w - m, h);
        return;
    }

    const auto syncW = juce::roundToInt (0.5 * h);
    const auto sliderW = juce::jmax (0, w - m - syncW);

    tempoSlider->setBounds (sliderX, 0, sliderW, h);

    // Places the switch just right of the centred digits. At 200 x 40 with 60 pixels of text and
    // no extra font height: 29 + 70 + 30 + 8 = 137.
    auto syncX = sliderX + sliderW / 2 + juce::roundToInt (0.5f * textW) + juce::jmax (1, juce::roundToInt (0.2 * h));

    // Long text or a narrow strip would push the switch past the right edge.
    if (syncX + syncW > w)
        syncX = w - syncW;

    syncButton->setBounds (syncX, 0, syncW, h);
    // The switch lies over the slider's bounds and must be in front to get its clicks; false
    // leaves the focus alone.
    syncButton->toFront (false);
}

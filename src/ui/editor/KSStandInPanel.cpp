#include "ui/editor/KSStandInPanel.h"

#include "audio/KSProcessor.h"
#include "midi/KSMidiMapping.h"
#include "model/KSManager.h"
#include "presets/KSPresetManager.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSFontSizeSelector.h"
#include "ui/look/KSLayout.h"
#include "ui/look/KSLook.h"
#include "ui/look/KSTransportComponent.h"

namespace KSStandIn
{
namespace
{
/** (x, y, w, h) in percent of the area, rounded as every layout rounds. */
juce::Rectangle<int> part (juce::Rectangle<int> area, float x, float y, float w, float h)
{
    const auto fw = (float) area.getWidth(), fh = (float) area.getHeight();
    return { area.getX() + KSLayout::roundHalfEven (fw * x / 100.0f), area.getY() + KSLayout::roundHalfEven (fh * y / 100.0f),
             juce::jmax (0, KSLayout::roundHalfEven (fw * w / 100.0f)), juce::jmax (0, KSLayout::roundHalfEven (fh * h / 100.0f)) };
}
} // namespace

juce::Font nameFont (float height)
{
    return KSFonts::bold (height, 0.1f);
}

juce::TextButton& addButton (juce::Component& owner, std::unique_ptr<juce::TextButton>& slot,
                             const juce::String& text, bool togglesOnClick)
{
    slot = std::make_unique<juce::TextButton> (text);
    slot->setClickingTogglesState (togglesOnClick);
    slot->setWantsKeyboardFocus (false);
    owner.addAndMakeVisible (*slot);
    return *slot;
}

//==============================================================================
void StylesButton::mouseUp (const juce::MouseEvent& e)
{
    // The release opens the styles panel; the framework's click (and so the click
    // notification) is left out.
    setState (isMouseOver() ? buttonOver : buttonNormal);

    if (onRelease != nullptr && e.mods.isLeftButtonDown() && getLocalBounds().contains (e.getPosition()))
        onRelease();
}

//==============================================================================
PresetController::PresetController()
    : KSStandInPanel ("PresetController", KSColours::presetManagerDarkBackground, juce::Colours::transparentBlack)
{
    addButton (*this, presetButton, "Zero State");
    addButton (*this, saveButton, "SAVE");
}

void PresetController::resized()
{
    const auto area = getLocalBounds();
    presetButton->setBounds (part (area, 0.0f, 0.0f, 78.0f, 100.0f));
    saveButton->setBounds (part (area, 80.0f, 0.0f, 20.0f, 100.0f));
}

//==============================================================================
HeaderPanel::HeaderPanel (KSProcessor& processor, juce::Component*)
    : KSStandInPanel ("HeaderPanel", KSColours::headerBackground, juce::Colours::transparentBlack)
{
    addButton (*this, logoButton, "OSTREL 4");

    stylesButton = std::make_unique<StylesButton>();
    stylesButton->setWantsKeyboardFocus (false);
    stylesButton->onRelease = [this] {
        if (onStylesClicked != nullptr)
            onStylesClicked();
    };
    addAndMakeVisible (*stylesButton);

    presetController = std::make_unique<PresetController>();
    addAndMakeVisible (*presetController);

    auto& model = processor.getManager();
    addButton (*this, undoButton, "UNDO").onClick = [&model] { model.getActionManager().undo(); };
    addButton (*this, redoButton, "REDO").onClick = [&model] { model.getActionManager().redo(); };

    transport = std::make_unique<KSTransportComponent> (model);
    addAndMakeVisible (*transport);

    addButton (*this, infoButton, "INFO", true);
    addButton (*this, settingsButton, "SETTINGS", true);
    addButton (*this, midiLearnButton, "MIDI", true);
}

HeaderPanel::~HeaderPanel() = default;

void HeaderPanel::resized()
{
    const auto area = getLocalBounds().reduced (0, KSLayout::roundHalfEven ((float) getHeight() * 0.12f));
    logoButton->setBounds (part (area, 1.0f, 0.0f, 10.0f, 100.0f));
    stylesButton->setBounds (part (area, 12.0f, 0.0f, 9.0f, 100.0f));
    presetController->setBounds (part (area, 23.0f, 0.0f, 28.0f, 100.0f));
    undoButton->setBounds (part (area, 53.0f, 0.0f, 5.5f, 100.0f));
    redoButton->setBounds (part (area, 59.0f, 0.0f, 5.5f, 100.0f));
    transport->setBounds (part (area, 66.0f, 0.0f, 16.0f, 100.0f));
    infoButton->setBounds (part (area, 83.5f, 0.0f, 4.5f, 100.0f));
    settingsButton->setBounds (part (area, 88.5f, 0.0f, 6.0f, 100.0f));
    midiLearnButton->setBounds (part (area, 95.0f, 0.0f, 4.5f, 100.0f));
}

//==============================================================================
ControlPanel::ControlPanel (KSManager&)
    : KSStandInPanel ("ControlPanel", juce::Colours::transparentBlack, juce::Colours::transparentBlack)
{
    addButton (*this, diceButton, "DICE");
    addButton (*this, editRiffButton, "EDIT").onClick = [this] {
        if (onEditRiff != nullptr)
            onEditRiff();
    };
}

ControlPanel::~ControlPanel() = default;

void ControlPanel::resized()
{
    const auto area = getLocalBounds();
    diceButton->setBounds (part (area, 45.0f, 12.0f, 10.0f, 60.0f));
    editRiffButton->setBounds (part (area, 66.0f, 30.0f, 7.0f, 24.0f));
}

//==============================================================================
SequencerPanel::SequencerPanel (KSManager&, KSDefaultLAF&)
    : KSStandInPanel ("SequencerPanel", juce::Colours::transparentBlack, juce::Colours::transparentBlack)
{
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        const auto colour = KSColours::riffsHighlight[i];
        lanes[i].riffController = std::make_unique<KSStandInPanel> ("Riff " + juce::String ((int) i + 1), colour);
        lanes[i].gridController = std::make_unique<KSStandInPanel> ("Gategrid " + juce::String ((int) i + 1),
                                                                    KSColours::sequencerBackground);
        addAndMakeVisible (*lanes[i].riffController);
        addAndMakeVisible (*lanes[i].gridController);
    }
}

SequencerPanel::~SequencerPanel() = default;

void SequencerPanel::resized()
{
    // Six rows below the part that reaches up over the control panel.
    const auto area = getLocalBounds().withTrimmedTop (topOverlap);
    plateArea = part (area, 0.8f, 1.0f, 98.4f, 97.0f);
    raisedPlateArea = part (area, 1.6f, 2.5f, 25.0f, 94.0f);

    for (size_t i = 0; i < lanes.size(); ++i)
    {
        const auto y = 3.5f + 15.5f * (float) i;
        lanes[i].riffController->setBounds (part (area, 2.4f, y, 23.4f, 14.0f));
        lanes[i].gridController->setBounds (part (area, 28.0f, y, 70.0f, 14.0f));
    }
}

//==============================================================================
BottomPanel::BottomPanel (KSManager&)
    : KSStandInPanel ("BottomPanel", KSColours::controlBackground)
{
}

//==============================================================================
InfoPanel::InfoPanel()
    : KSStandInButtonPanel ("InfoPanel", KSColours::panelBackground)
{
}

//==============================================================================
MidiMappingPanel::MidiMappingPanel (KSMidiMapping& midiMapping)
    : KSStandInButtonPanel ("MidiMappingPanel", juce::Colours::transparentBlack), mapping (midiMapping)
{
}

void MidiMappingPanel::paintButton (juce::Graphics& g, bool, bool)
{
    g.setColour (juce::Colour (0x80000000U));
    g.fillRect (dimmedArea);
}

void MidiMappingPanel::clicked()
{
    mapping.learnTarget.store (noMidiCommand);
}

//==============================================================================
OverlayBackdrop::OverlayBackdrop()
    : KSStandInPanel ("OverlayBackdrop", juce::Colours::transparentBlack, juce::Colours::transparentBlack)
{
}

//==============================================================================
RiffViewOverlay::RiffViewOverlay (KSManager&)
    : KSStandInPanel ("RiffViewOverlay", KSColours::panelBackground)
{
    addButton (*this, closeButton, "CLOSE").onClick = [this] {
        if (onClose != nullptr)
            onClose();
    };
}

RiffViewOverlay::~RiffViewOverlay() = default;

void RiffViewOverlay::resized()
{
    closeButton->setBounds (part (getLocalBounds(), 92.0f, 1.5f, 6.0f, 4.0f));
}

//==============================================================================
LibraryPanel::LibraryPanel (KSManager& model)
    : KSStandInPanel ("LibraryPanel", KSColours::presetManagerDarkBackground), manager (model)
{
    addButton (*this, closeButton, "CLOSE");
    presetList = std::make_unique<KSStandInPanel> ("PresetList", KSColours::panelBackground);
    addAndMakeVisible (*presetList);
    savePresetPanel = std::make_unique<KSStandInPanel> ("SavePresetPanel", KSColours::popupBackground);
    addChildComponent (*savePresetPanel);
}

LibraryPanel::~LibraryPanel() = default;

void LibraryPanel::resized()
{
    const auto area = getLocalBounds();
    closeButton->setBounds (part (area, 90.0f, 2.0f, 8.0f, 5.0f));
    presetList->setBounds (part (area, 2.0f, 10.0f, 30.0f, 86.0f));
    savePresetPanel->setBounds (part (area, 35.0f, 10.0f, 40.0f, 40.0f));
}

void LibraryPanel::setSavePresetPanelVisible (bool visible)
{
    manager.getPresetManager().previewPreset ({});
    savePresetPanel->setVisible (visible);
}

//==============================================================================
GenrePanel::GenrePanel (KSManager&)
    : KSStandInPanel ("GenrePanel", KSColours::panelBackground)
{
    addButton (*this, useThisButton, "USE THIS");
    addButton (*this, cancelButton, "CANCEL");
}

GenrePanel::~GenrePanel() = default;

void GenrePanel::resized()
{
    const auto area = getLocalBounds();
    useThisButton->setBounds (part (area, 70.0f, 90.0f, 12.0f, 6.0f));
    cancelButton->setBounds (part (area, 84.0f, 90.0f, 12.0f, 6.0f));
}

//==============================================================================
PopupComponent::PopupComponent (KSPopupController& controller)
    : KSStandInPanel ("PopupComponent", juce::Colours::transparentBlack, juce::Colours::transparentBlack),
      popupController (controller)
{
}

void PopupComponent::showOnTop()
{
    if (getParentComponent() == nullptr || popups.empty())
        return;

    resized();
    setVisible (true);
    setAlwaysOnTop (true);
    toFront (true);
}

//==============================================================================
WarningComponent::WarningComponent()
    : KSStandInPanel ("WarningComponent", KSColours::sequencerBackground)
{
    setInterceptsMouseClicks (false, false);
}

void WarningComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (plateColour);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h * 5.0f / 100.0f);
    g.setColour (KSColours::whiteText);
    g.setFont (KSFonts::nexaBold (h * 15.0f / 100.0f, 0.1f));
    g.drawFittedText (message, getLocalBounds(), juce::Justification::centred, 2, 0.0f);
}

void WarningComponent::timerCallback()
{
    fadeCounter -= 5;
    setAlpha (juce::jlimit (0.0f, 1.0f, (float) fadeCounter / (float) fadeLength));

    if (fadeCounter <= 0)
    {
        stopTimer();
        setVisible (false);
    }
}

//==============================================================================
void Animator::fadeIn (juce::Component* component, int ms, bool)
{
    if (component == nullptr || (component->isVisible() && component->getAlpha() >= 1.0f))
        return;

    component->setAlpha (0.0f);
    component->setVisible (true);
    juce::Desktop::getInstance().getAnimator().animateComponent (component, component->getBounds(), 1.0f, ms,
                                                                 false, 1.0, 1.0);
}

void Animator::fadeOut (juce::Component* component, int ms, bool)
{
    if (component == nullptr)
        return;

    if (component->isShowing() && ms > 0)
        juce::Desktop::getInstance().getAnimator().fadeOut (component, ms);

    component->setVisible (false);
}
} // namespace KSStandIn

#pragma once

#include "model/KSPopupController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class KSManager;
class KSMidiMapping;
class KSProcessor;
class KSDefaultLAF;
class KSTransportComponent;
class KSFontSizeSelector;

namespace KSStandIn
{
/** The font of the stand-ins' names (the embedded bold face). */
juce::Font nameFont (float height);
} // namespace KSStandIn

//==============================================================================
/**
    A panel of the editor that is not built yet, in its least form: a flat plate with the
    panel's name, at the bounds and in the place among the editor's children that the real
    panel takes, with the members and operations the editor uses of it. Each panel that is
    still a stand-in is named once, in KSEditorPanels.h; the panel's own work replaces that
    one line with the include of the real class.

    Base is juce::Component, or juce::Button for the panels that are buttons (the info panel,
    the MIDI-learn overlay). Message thread only.
*/
template <typename Base>
class KSStandInPanelOf : public Base
{
public:
    /** A plate in `plate` (transparent: none), the panel's name drawn in `text`. */
    KSStandInPanelOf (const juce::String& panelName, juce::Colour plate, juce::Colour nameColour = juce::Colour (0x60ffffffU))
        : Base (panelName), plateColour (plate), textColour (nameColour)
    {
    }

    juce::Colour plateColour, textColour;

protected:
    void paintPlate (juce::Graphics& g)
    {
        const auto area = this->getLocalBounds().toFloat();

        if (plateColour.getAlpha() != 0)
        {
            g.setColour (plateColour);
            g.fillRoundedRectangle (area, juce::jmin (area.getWidth(), area.getHeight()) * 0.03f);
        }

        if (textColour.getAlpha() != 0 && ! area.isEmpty())
        {
            g.setColour (textColour);
            g.setFont (KSStandIn::nameFont (juce::jlimit (6.0f, 64.0f, juce::jmin (area.getHeight() * 0.22f, area.getWidth() * 0.06f))));
            g.drawFittedText (this->getName(), this->getLocalBounds(), juce::Justification::centred, 1);
        }
    }
};

/** The plain stand-in: a component. */
class KSStandInPanel : public KSStandInPanelOf<juce::Component>
{
public:
    using KSStandInPanelOf<juce::Component>::KSStandInPanelOf;

    void paint (juce::Graphics& g) override { paintPlate (g); }
};

/** A stand-in that is a button: paintButton draws the plate. */
class KSStandInButtonPanel : public KSStandInPanelOf<juce::Button>
{
public:
    using KSStandInPanelOf<juce::Button>::KSStandInPanelOf;

protected:
    void paintButton (juce::Graphics& g, bool, bool) override { paintPlate (g); }
};

//==============================================================================
namespace KSStandIn
{
/** A labelled button of a stand-in panel: a text button drawn by the editor's look. */
juce::TextButton& addButton (juce::Component& owner, std::unique_ptr<juce::TextButton>& slot,
                             const juce::String& text, bool togglesOnClick = false);

//==============================================================================
/** The header's styles button: its mouse release runs the header's onStylesClicked and sends
    no click notification (only triggerClick() does).
*/
class StylesButton final : public juce::TextButton
{
public:
    StylesButton() : juce::TextButton ("STYLES") {}

    std::function<void()> onRelease;

    void mouseUp (const juce::MouseEvent& e) override;
};

/** The header's preset bar. */
struct PresetController final : public KSStandInPanel
{
    PresetController();
    void resized() override;

    std::unique_ptr<juce::TextButton> presetButton, saveButton;
};

/** The top bar: logo, styles, preset bar, undo and redo, the header transport (the real
    widget), info, settings and MIDI learn. Undo and redo act on the model's history.
*/
class HeaderPanel final : public KSStandInPanel
{
public:
    HeaderPanel (KSProcessor& processor, juce::Component* presetList);
    ~HeaderPanel() override;

    void resized() override;

    std::unique_ptr<juce::TextButton> logoButton;
    std::unique_ptr<StylesButton> stylesButton;
    std::unique_ptr<juce::TextButton> undoButton, redoButton, infoButton, settingsButton, midiLearnButton;
    std::unique_ptr<PresetController> presetController;
    std::unique_ptr<KSTransportComponent> transport;
    std::function<void()> onStylesClicked;
};

/** The instrument slot's one operation the editor uses. */
struct InstrumentSelector
{
    void showPluginWindow() {}
};

/** Dice, modes, INSTANT and edit-riff. */
class ControlPanel final : public KSStandInPanel
{
public:
    explicit ControlPanel (KSManager& model);
    ~ControlPanel() override;

    void resized() override;

    std::function<void()> onEditRiff;
    std::unique_ptr<juce::TextButton> diceButton, editRiffButton;
    /** The instrument slot; absent in the stand-in. */
    std::unique_ptr<InstrumentSelector> instrumentSelector;
};

/** The main editing page: six lanes, each a riff controller and a grid controller, over the
    plates the editor paints behind it.
*/
class SequencerPanel final : public KSStandInPanel
{
public:
    SequencerPanel (KSManager& model, KSDefaultLAF& look);
    ~SequencerPanel() override;

    void resized() override;

    void setPlaybackPaintingSuspended (bool suspended) { playbackPaintingSuspended = suspended; }
    bool isPlaybackPaintingSuspended() const noexcept { return playbackPaintingSuspended; }

    std::function<void (std::uint8_t)> onEditRiff;
    int topOverlap = 0;
    juce::Rectangle<int> plateArea, raisedPlateArea;

    struct Lane
    {
        std::unique_ptr<KSStandInPanel> riffController, gridController;
    };
    std::array<Lane, 6> lanes;

private:
    bool playbackPaintingSuspended = false;
};

/** The performance strip. */
struct BottomPanel final : public KSStandInPanel
{
    explicit BottomPanel (KSManager& model);
};

/** Extra panel `info`: the panel is itself a button (a click goes to its listener). */
struct InfoPanel final : public KSStandInButtonPanel
{
    InfoPanel();
};

/** The MIDI-learn overlay over the whole editor: dims `dimmedArea`; a click on it clears the
    learn target, as the editor's hiding of the overlay expects.
*/
class MidiMappingPanel final : public KSStandInButtonPanel
{
public:
    explicit MidiMappingPanel (KSMidiMapping& mapping);

    juce::Rectangle<int> dimmedArea;

protected:
    void paintButton (juce::Graphics&, bool, bool) override;
    void clicked() override;

private:
    KSMidiMapping& mapping;
};

/** The layer behind the piano-roll panel: takes the clicks meant for the page. */
struct OverlayBackdrop final : public KSStandInPanel
{
    OverlayBackdrop();

    juce::Rectangle<int> overlayArea;
};

/** The piano-roll panel: a close button that runs onClose. */
class RiffViewOverlay final : public KSStandInPanel
{
public:
    explicit RiffViewOverlay (KSManager& model);
    ~RiffViewOverlay() override;

    void resized() override;

    void setMidiMappingMode (bool on) { midiMappingMode = on; }
    bool isInMidiMappingMode() const noexcept { return midiMappingMode; }
    void setupMidiMappingBoxes() {}

    std::function<void()> onClose;
    std::unique_ptr<juce::TextButton> closeButton;

private:
    bool midiMappingMode = false;
};

/** Extra panel `library`: browser (the preset list) and the save form. */
class LibraryPanel final : public KSStandInPanel
{
public:
    enum ContentType
    {
        presets = 0
    };

    explicit LibraryPanel (KSManager& model);
    ~LibraryPanel() override;

    void resized() override;

    void prepareToShow (ContentType) {}
    /** Ends any preset preview; shows or hides the save form. */
    void setSavePresetPanelVisible (bool visible);

    std::unique_ptr<juce::TextButton> closeButton;
    std::unique_ptr<KSStandInPanel> presetList, savePresetPanel;
    std::function<void()> onClose;

private:
    KSManager& manager;
};

/** Extra panel `styles`. */
class GenrePanel final : public KSStandInPanel
{
public:
    explicit GenrePanel (KSManager& model);
    ~GenrePanel() override;

    void resized() override;

    void prepareToShow() {}
    void prepareToHide() {}
    void unstashModifiedOptions() {}

    std::unique_ptr<juce::TextButton> useThisButton, cancelButton;
};

/** The message popups' host over the whole editor; it shows no popups yet, so the model's
    queue keeps its messages for the real host.
*/
class PopupComponent final : public KSStandInPanel
{
public:
    explicit PopupComponent (KSPopupController& controller);

    /** With a parent and popups: laid out, visible, always on top, in front with focus. */
    void showOnTop();

    std::vector<std::unique_ptr<juce::Component>> popups;

private:
    KSPopupController& popupController;
};

/** The generation warning: a plate with the text that fades out by itself (700 counts, 5 per
    30 ms tick); clicks pass through it.
*/
class WarningComponent final : public KSStandInPanel, public juce::Timer
{
public:
    WarningComponent();

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    int fadeCounter = 0;
    const int fadeLength = 700;
    juce::String message;
};

/** The fades around the styles panel. */
struct Animator
{
    /** Nothing when visible at full opacity; otherwise from alpha 0, visible, to alpha 1. */
    static void fadeIn (juce::Component* component, int ms, bool useProxy);
    /** Fades out through the framework's animator when showing; hides the component at once. */
    static void fadeOut (juce::Component* component, int ms, bool useProxy);
};
} // namespace KSStandIn

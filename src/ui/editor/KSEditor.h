#pragma once

#include "audio/KSMessageThreadQueue.h"
#include "model/KSGlobalSettingsManager.h"
#include "model/KSManager.h"
#include "ui/editor/KSEditorPanels.h"
#include "ui/look/KSDefaultLAF.h"
#include "ui/look/KSFontMetrics.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

class KSProcessor;

//==============================================================================
/**
    The plug-in editor and, in the standalone application, the main window's content. It owns
    every panel, lays them out in proportion to its own size, switches the extra panels that
    cover the main page (settings, library, info, MIDI learn, styles: placed at their open
    rectangle and moved away again at once, never slid), opens and closes the piano-roll
    panel, shows the generation warning, routes the undo and redo keys (Cmd/Ctrl+Z and
    Cmd/Ctrl+Shift+Z) to the header's buttons and keeps its size in the model.

    Size: 1024 x 768 by default, between 256 x 144 and 4096 x 2304, a fixed ratio of 4/3 for
    every resize after the first (a stored size outside the limits opens clamped to them). A
    size from a loaded state goes through the same limits.

    The editor holds one use of the shared image store while it exists. Message thread only.
*/
class KSEditor : public juce::AudioProcessorEditor,
                 private juce::Button::Listener,
                 private KSManager::Listener,
                 private KSGlobalSettingsManager::Listener
{
public:
    explicit KSEditor (KSProcessor& owner);
    ~KSEditor() override;

    /** Which extra panel is open (the values are fixed). */
    enum class ExtraPanel : std::int32_t
    {
        none = 0,
        settings = 1,
        library = 2,
        info = 5,
        midiLearn = 6,
        styles = 7
    };

    ExtraPanel getCurrentExtraPanel() const noexcept { return currentExtraPanel; }
    /** The tooltips' delay: 800 ms while display hints are on, never (INT_MAX) while off. */
    int getTooltipDelayMs() const noexcept { return tooltipDelay; }

    static constexpr int defaultWidth = 1024, defaultHeight = 768;
    static constexpr int minimumWidth = 256, minimumHeight = 144;
    static constexpr int maximumWidth = 4096, maximumHeight = 2304;
    static constexpr double aspectRatio = 4.0 / 3.0;
    static constexpr int tooltipDelayMs = 800;

    /** Grabs the keyboard focus while showing, and again from a posted call that does nothing
        once the editor is gone or hidden.
    */
    void focusEditorForKeyboardInput();
    /** The settings page (the standalone application connects its MIDI inputs list). */
    KSSettingsPanel* getSettingsPanel() const noexcept { return settingsPanel.get(); }
    /** Moves the open extra panel away; the state stays as it is (its callers set it). */
    void hideCurrentExtraPanel();

    /** Makes every panel show the model's current state again. The message-thread queue asks
        for it (through a resync signal) after a stall that dropped notifications, when the
        notifications still stored have all been delivered.
    */
    void showModelState();

    //==============================================================================
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override {}
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

private:
    friend struct KSEditorTestAccess;

    void buttonClicked (juce::Button*) override;

    void editorSizeChanged (int width, int height) override;
    void reportPatternGenerationError (const juce::String& text) override;
    void instrumentUIInvoked() override;

    void displayHintsChanged (bool on) override;

    void showExtraPanel (juce::Component& panel, juce::Rectangle<int> bounds);
    void openPianoRoll();
    void closePianoRoll();
    void stylesClicked();
    /** (x, -h, w, h): the rectangle just above the top edge. */
    static juce::Rectangle<int> aboveTop (juce::Rectangle<int> bounds) noexcept;

    //==============================================================================
    /** One counted use of the image store, taken before every other member and given back
        after the last one (the look included) is gone.
    */
    struct ImageStoreUse
    {
        ImageStoreUse();
        ~ImageStoreUse();
    };

    ImageStoreUse imageStoreUse;

    /** The queue's resync signal: runs showModelState(). */
    struct ModelStateSignal : KSMessageThreadQueue::Signal
    {
        explicit ModelStateSignal (KSEditor& e) noexcept
            : Signal ([] (Signal& s) noexcept
                      { static_cast<ModelStateSignal&> (s).editor.showModelState(); })
            , editor (e)
        {
        }

        KSEditor& editor;
    };
    KSFontMetrics fontMetrics;
    KSDefaultLAF defaultLook;
    KSProcessor& audioProcessor;
    KSManager& manager;

    std::unique_ptr<KSHeaderPanel> headerPanel;
    std::unique_ptr<KSControlPanel> controlPanel;
    std::unique_ptr<KSSequencerPanel> sequencerPanel;
    std::unique_ptr<KSBottomPanel> bottomPanel;
    std::unique_ptr<KSSettingsPanel> settingsPanel;
    std::unique_ptr<KSInfoPanel> infoPanel;
    std::unique_ptr<KSMidiMappingPanel> midiMappingPanel;
    std::unique_ptr<OverlayBackdrop> backdrop;
    std::unique_ptr<KSRiffViewOverlay> riffViewOverlay;
    std::unique_ptr<KSLibraryPanel> libraryPanel;
    std::unique_ptr<KSGenrePanel> genrePanel;
    std::unique_ptr<KSPopupComponent> popupComponent;
    std::unique_ptr<KSWarningComponent> warningComponent;

    ExtraPanel currentExtraPanel = ExtraPanel::none;
    juce::Rectangle<int> extraPanelBounds, infoPanelBounds;
    int tooltipDelay = 1000;

    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    ModelStateSignal modelStateSignal { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSEditor)
};

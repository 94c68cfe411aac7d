#pragma once

#include "midi/KSMidiManager.h"
#include "midi/KSMidiMapping.h"
#include "model/KSGlobalSettingsManager.h"
#include "ui/look/KSDrawableButton.h"
#include "ui/look/KSFontSizeSelector.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class KSManager;
struct KSStandaloneSettingsLink;
class SettingsPanelLAF;
class MidiInputsModel;
class MidiMappingsModel;
class MidiOutputComponent;
class PerformanceKeyboardMappingComponent;

/** A component that stacks the children it owns in one column of equal heights. */
class LayoutComponent : public juce::Component
{
public:
    LayoutComponent() = default;

    /** Takes the child, adds it as a visible child and returns it. */
    template <typename Child>
    Child& add (std::unique_ptr<Child> child)
    {
        auto& added = *child;
        addAndMakeVisible (added);
        children.push_back (std::move (child));
        return added;
    }

    int getNumOwned() const noexcept { return (int) children.size(); }
    juce::Component& getOwned (int index) const { return *children[(std::size_t) index]; }

    void paint (juce::Graphics&) override {}
    void resized() override;

private:
    std::vector<std::unique_ptr<juce::Component>> children;
};

/** A text-only choice button of the randomisation engines. */
class InlineEngineButton : public juce::Button
{
public:
    explicit InlineEngineButton (const juce::String& buttonText) : juce::Button (buttonText) { setButtonText (buttonText); }

protected:
    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;
};

/**
    The settings page, one of the editor's extra panels: the MIDI CC input channel and which
    lanes reach the plug-in's MIDI output, the performance keyboard's mapping rows, a tabbed
    area with the standalone application's MIDI inputs and the lanes' external MIDI outputs,
    the list of the 220 MIDI mappings with RESET, the hints and preview-shape toggles, PANIC and
    the font size.

    Every box and toggle shows the model's current value: it is read when the page is built,
    each time it is shown, after a state load (the MIDI manager's connections notification)
    and when a global setting changes. A global setting that cannot be saved is reported
    through the model's popup queue.

    Message thread.
*/
class KSSettingsPanel : public juce::Component,
                        public KSMidiManager::Listener,
                        public KSMidiMapping::Listener,
                        private KSGlobalSettingsManager::Listener,
                        private juce::ChangeListener
{
public:
    /** Which deliverable the page is built for; the standalone form has a MIDI inputs tab. */
    enum class Form
    {
        plugin,
        standalone
    };

    /** The form of the running deliverable. */
    explicit KSSettingsPanel (KSManager& model);
    KSSettingsPanel (KSManager& model, Form form);
    ~KSSettingsPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    void midiInputsUpdated() override;
    void midiOutputsUpdated() override;
    void midiConnectionsUpdated() override;
    void midiMappingUpdated (KSMidiCommandId) override {}
    void midiMapUpdated() override;

    /** Shows the model's current values in every box, toggle and row (no notification). */
    void refreshFromModel();

    /** The standalone application's part of the page (the standalone form only): the "MIDI
        Inputs" tab lists and enables the link's inputs, their messages go to its receiver, and
        the tab's first line says why no audio plays, read again each time the link's
        broadcaster reports an audio device change. A second call replaces the first.
    */
    void attachStandalone (const KSStandaloneSettingsLink& link);

    // The children, for the editor (close button, font-size selector) and the tests.
    std::unique_ptr<SettingsPanelLAF> look;
    std::unique_ptr<KSDrawableButton> closeButton;
    std::unique_ptr<MidiInputsModel> inputsModel;
    std::unique_ptr<MidiMappingsModel> mappingsModel;
    std::unique_ptr<juce::ComboBox> channelBox;
    std::unique_ptr<juce::ComboBox> outputBox;
    std::unique_ptr<LayoutComponent> keyboardMappingStack;
    std::unique_ptr<juce::TabbedComponent> tabbedArea;
    std::unique_ptr<juce::ToggleButton> hintsToggle;
    std::unique_ptr<juce::ToggleButton> previewToggle;
    std::unique_ptr<KSFontSizeSelector> fontSizeSelector;
    std::unique_ptr<juce::ListBox> mappingList;
    std::unique_ptr<juce::TextButton> resetButton;
    std::unique_ptr<juce::TextButton> panicButton;
    std::unique_ptr<InlineEngineButton> legacyEngineButton;
    std::unique_ptr<InlineEngineButton> newEngineButton;
    juce::ListBox* inputsList = nullptr;
    LayoutComponent* outputRows = nullptr;

    /** The output rows of the "External MIDI Outputs" tab, lane 0 first. */
    MidiOutputComponent& getOutputRow (int lane) const;

private:
    void displayHintsChanged (bool) override;
    void gategridPreviewNotesAsDotsChanged (bool) override;
    void randomizationEngineChanged (KSGlobalSettingsManager::RandomizationEngine) override;

    /** Queues a popup when a settings write failed. */
    void reportSaveResult (const juce::Result& result);
    void showPreviewText();
    void chooseEngine (KSGlobalSettingsManager::RandomizationEngine engine);
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showAudioStatus();

    KSManager& model;
    /** What reports the standalone's audio device changes; null until attachStandalone(). */
    juce::ChangeBroadcaster* audioChanges = nullptr;
    KSMidiManager& midiManager;
    KSMidiMapping& midiMapping;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSSettingsPanel)
};

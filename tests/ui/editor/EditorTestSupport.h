/*
 * Builds a plug-in processor with its editor for UI tests and reaches into the editor for its
 * panels and state. EditorRig creates the processor, writes the wanted size into its model, has it
 * create the editor and can then put that in a headless window. The accessors work on such an
 * editor, and pump lets posted work run between a test's action and its checks.
 */
#pragma once

#include "audio/KSProcessor.h"
#include "midi/KSMidiDevices.h"
#include "ui/editor/KSEditor.h"
#include "ui/support/KSHeadlessDesktop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The editor's panels and state, for the tests. */
struct KSEditorTestAccess
{
    // The accessors that return references dereference the editor's pointers unchecked, so the
    // panel must exist, and the reference is good only while it does.
    static KSHeaderPanel& header (KSEditor& e) { return *e.headerPanel; }
    static KSControlPanel& control (KSEditor& e) { return *e.controlPanel; }
    static KSSequencerPanel& sequencer (KSEditor& e) { return *e.sequencerPanel; }
    static KSBottomPanel& bottom (KSEditor& e) { return *e.bottomPanel; }
    static KSSettingsPanel& settings (KSEditor& e) { return *e.settingsPanel; }
    static KSInfoPanel& info (KSEditor& e) { return *e.infoPanel; }
    static KSMidiMappingPanel& midiLearn (KSEditor& e) { return *e.midiMappingPanel; }
    static OverlayBackdrop& backdrop (KSEditor& e) { return *e.backdrop; }
    static KSRiffViewOverlay& pianoRoll (KSEditor& e) { return *e.riffViewOverlay; }
    static KSLibraryPanel& library (KSEditor& e) { return *e.libraryPanel; }
    static KSGenrePanel& styles (KSEditor& e) { return *e.genrePanel; }
    static KSPopupComponent& popups (KSEditor& e) { return *e.popupComponent; }
    static KSWarningComponent& warning (KSEditor& e) { return *e.warningComponent; }
    static juce::TooltipWindow& tooltips (KSEditor& e) { return *e.tooltipWindow; }
    // Returned as a pointer, so a test can also ask an editor that has no corner.
    static juce::Component* corner (KSEditor& e) { return e.resizableCorner.get(); }
    static juce::Rectangle<int> extraPanelBounds (const KSEditor& e) { return e.extraPanelBounds; }
    static juce::Rectangle<int> infoPanelBounds (const KSEditor& e) { return e.infoPanelBounds; }
    static float fontHeight (const KSEditor& e) { return e.fontMetrics.fontHeight; }
    /** The model's notification of a failed generation. */
    static void reportError (KSEditor& e, const juce::String& text) { e.reportPatternGenerationError (text); }
};

namespace editortest
{
/** A plug-in processor without MIDI devices, and its editor on a headless desktop window
    (showing, so focus and keys work as in a host's window).
*/
struct EditorRig
{
    explicit EditorRig (int width = 1024, int height = 768, bool onDesktop = true)
        : processor (KSProcessor::Deliverable::plugin, createEmptyMidiDevices())
    {
        processor.getManager().setEditorSize (width, height, false);
        // The caller owns the created editor. The cast gives null for another editor type, and
        // then no window is built either.
        editor.reset (dynamic_cast<KSEditor*> (processor.createEditorIfNeeded()));

        if (onDesktop && editor != nullptr)
        {
            // Takes the size the editor really has, which need not be the one asked for.
            window = std::make_unique<kstest::HeadlessDesktopComponent> (editor->getWidth(), editor->getHeight());
            window->addAndMakeVisible (*editor);
        }
    }

    ~EditorRig()
    {
        // The processor remembers its active editor, so it has to be told before the editor is
        // deleted.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
        window.reset();
    }

    KSManager& model() { return processor.getManager(); }

    // Declared first and so destroyed last, because the editor works on this processor.
    KSProcessor processor;
    std::unique_ptr<kstest::HeadlessDesktopComponent> window;
    std::unique_ptr<KSEditor> editor;
};

/** Runs the message loop for a while (posted calls, triggered clicks). */
inline void pump (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace editortest

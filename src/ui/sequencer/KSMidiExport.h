#pragma once

#include "ui/look/KSDrawableButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

class KSManager;

/**
    MIDI export of riffs from the sequencer page: the file names, the save dialog, the drag
    of a written file out of the program, and the press-drag-release rule of the export
    buttons.

    The two platform services (the native save dialog and the external file drag) and the
    temporary folder go through KS::ExportPlatform, which tests replace with a recording one
    (KS::ScopedExportPlatform), so no test opens a dialog or starts a system drag.

    A failed write, by click or by drag, is reported through the model's popup queue (a
    blank popup naming the file). A drag export writes into a new folder of its own below
    the temporary folder's "Ostrel4 MIDI drags", so two drags in one minute never replace
    each other's file while a host may still read it; the folders older than a day go at
    the next drag.

    Message thread only.
*/
namespace KS
{
    /** The platform services of the exports. */
    class ExportPlatform
    {
    public:
        virtual ~ExportPlatform() = default;

        /** Shows a save dialog kept alive in holder (replacing the dialog held there) and
            calls onResult later with the confirmed file, or the empty file when cancelled.
        */
        virtual void launchSaveDialog (std::unique_ptr<juce::FileChooser>& holder, const juce::String& title,
                                       const juce::File& proposedFile, std::function<void (const juce::File&)> onResult) = 0;

        /** Starts a drag of the files out of the program (files may be moved). */
        virtual void performExternalDragOfFiles (const juce::StringArray& files, juce::Component& source) = 0;

        /** The system's temporary folder. */
        virtual juce::File getTemporaryFolder() = 0;
    };

    /** The platform in use: the system's, unless a ScopedExportPlatform replaces it. */
    ExportPlatform& getExportPlatform();

    /** Replaces the platform for its scope (tests). */
    class ScopedExportPlatform
    {
    public:
        explicit ScopedExportPlatform (ExportPlatform& replacement);
        ~ScopedExportPlatform();

    private:
        ExportPlatform* previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedExportPlatform)
    };

    /** "riff_<lane number>_%Y-%m-%d_%H-%M.mid" in local time, lane index 0-5. */
    juce::String riffExportFileName (std::uint8_t laneIndex, juce::Time time);
    /** "ostrel_all_riffs_%Y-%m-%d_%H-%M.mid" in local time. */
    juce::String allRiffsExportFileName (juce::Time time);

    /** The folder below the temporary folder that holds the drag exports' folders. */
    juce::File getDragExportRoot();

    /** Removes the drag folders below the root last written before cutoff. */
    void removeDragExportFoldersOlderThan (juce::Time cutoff);

    /** Opens the save dialog (title, proposed file name, patterns "*.mid;*.midi") kept in
        holder, a dialog held there being destroyed first, and calls writer with the file the
        user confirms. Nothing without a writer. Returns at once. The asking component is
        not handed to the dialog.
    */
    void exportMidiFile (juce::Component& askingComponent, const juce::String& title, const juce::String& proposedFileName,
                         std::function<bool (const juce::File&)> writer, std::unique_ptr<juce::FileChooser>& holder);

    /** The click export of a page or row: the dialog through exportMidiFile; a write that
        fails is reported in the model's popup queue.
    */
    void exportByClick (KSManager& model, juce::Component& askingComponent, const juce::String& title, const juce::String& proposedFileName,
                        std::function<bool (const juce::File&)> write, std::unique_ptr<juce::FileChooser>& holder);

    /** The drag export: writes fileName into a new folder below getDragExportRoot() (old
        folders are cleaned first) and drags the file out when it was written; otherwise
        reports the failure and starts no drag. Returns whether the drag started.
    */
    bool exportByDrag (KSManager& model, juce::Component& source, const juce::String& fileName,
                       const std::function<bool (const juce::File&)>& write);

    /** Queues the popup that says the file could not be written. */
    void reportExportFailure (KSManager& model, const juce::File& file);

    /** The press, drag and release rule of the export buttons: a move of at least a tenth
        of the button's height from the press point (rounded to whole pixels) starts the drag
        once; a release without such a move is a click.
    */
    class DragOrClickGesture
    {
    public:
        void pressed() noexcept { dragStarted = false; }
        /** True exactly once per press: when this move starts the drag. */
        bool dragged (const juce::Component& button, const juce::MouseEvent&) noexcept;
        /** True when the press ends without a drag; clears the flag. */
        bool released() noexcept;

        bool hasDragStarted() const noexcept { return dragStarted; }

    private:
        bool dragStarted = false;
    };
}

/** An image button that exports by click or by drag: the page's export-all button and each
    lane row's export button. */
class KSDragExportButton : public KSDrawableButton
{
public:
    KSDragExportButton (const juce::String& name, juce::DrawableButton::ButtonStyle buttonStyle);

    /** Run once when a drag starts, with the button; set once by the creator, may be empty. */
    std::function<void (juce::Component&)> dragAction;
    /** Run when a press ends without a drag; set once by the creator, may be empty. */
    std::function<void()> clickAction;

    bool hasDragStarted() const noexcept { return gesture.hasDragStarted(); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    KS::DragOrClickGesture gesture;
    /** Set when this press started a drag: its release is no click, even after a stray press
        reset the gesture in between. */
    bool wasDragged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSDragExportButton)
};

/*
 * Exports MIDI files in two ways: a click opens a save dialog and writes later, a drag writes a
 * temporary file at once and then hands it to the system. Both take the writing itself as a
 * function from the caller and report a failed write through the model. Platform services are
 * reached through one replaceable pointer. The gesture class decides between click and drag, and
 * the button class turns its answer into the matching action.
 */
#include "ui/sequencer/KSMidiExport.h"

#include "model/KSManager.h"
#include "model/KSPopupType.h"

namespace
{
    /** The native dialog, the framework's external drag and the system's temporary folder. */
    class SystemExportPlatform : public KS::ExportPlatform
    {
    public:
        void launchSaveDialog (std::unique_ptr<juce::FileChooser>& holder, const juce::String& title,
                               const juce::File& proposedFile, std::function<void (const juce::File&)> onResult) override
        {
            // Assigning alone would build the new chooser while the old one still exists; the
            // reset makes the old dialog go first.
            holder.reset();
            holder = std::make_unique<juce::FileChooser> (title, proposedFile, "*.mid;*.midi", true, false, nullptr);

            const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                             | juce::FileBrowserComponent::warnAboutOverwriting;

            // The launch returns at once, so the chooser has to stay alive in the caller's holder
            // until the result arrives.
            holder->launchAsync (flags, [onResult] (const juce::FileChooser& chooser)
            {
                onResult (chooser.getResult());
            });
        }

        void performExternalDragOfFiles (const juce::StringArray& files, juce::Component& source) override
        {
            juce::DragAndDropContainer::performExternalDragDropOfFiles (files, true, &source, nullptr);
        }

        juce::File getTemporaryFolder() override
        {
            return juce::File::getSpecialLocation (juce::File::tempDirectory);
        }
    };

    // Returns the pointer by reference so that ScopedExportPlatform can both read and replace it.
    // The statics are created on first use.
    KS::ExportPlatform*& currentPlatform()
    {
        static SystemExportPlatform system;
        static KS::ExportPlatform* current = &system;
        return current;
    }

    const auto dragFolderMaxAge = juce::RelativeTime::days (1.0);
}

namespace KS
{
    ExportPlatform& getExportPlatform()
    {
        return *currentPlatform();
    }

    ScopedExportPlatform::ScopedExportPlatform (ExportPlatform& replacement)
        : previous (currentPlatform())
    {
        currentPlatform() = &replacement;
    }

    ScopedExportPlatform::~ScopedExportPlatform()
    {
        // Scopes must end in reverse order of creation: with B opened inside A, ending B restores
        // A, and ending A restores the system platform.
        currentPlatform() = previous;
    }

    juce::String riffExportFileName (std::uint8_t laneIndex, juce::Time time)
    {
        // Lane index 0 is written as 1. The time stops at minutes, so two exports of a lane within
        // one minute get the same name.
        return "riff_" + juce::String ((int) laneIndex + 1) + time.formatted ("_%Y-%m-%d_%H-%M.mid");
    }

    juce::String allRiffsExportFileName (juce::Time time)
    {
        return time.formatted ("ostrel_all_riffs_%Y-%m-%d_%H-%M.mid");
    }

    juce::File getDragExportRoot()
    {
        return getExportPlatform().getTemporaryFolder().getChildFile ("Ostrel4 MIDI drags");
    }

    void removeDragExportFoldersOlderThan (juce::Time cutoff)
    {
        const auto root = getDragExportRoot();

        // Before the first drag export there is no root folder and nothing to remove.
        if (! root.isDirectory())
            return;

        for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false))
        {
            // Only the folders the drags made; symbolic links are never followed.
            if (! folder.isSymbolicLink() && folder.getLastModificationTime() < cutoff)
                folder.deleteRecursively (false);
        }
    }

    void exportMidiFile (juce::Component&, const juce::String& title, const juce::String& proposedFileName,
                         std::function<bool (const juce::File&)> writer, std::unique_ptr<juce::FileChooser>& holder)
    {
        if (! writer)
            return;

        // The dialog opens in the documents folder with the time-stamped name filled in.
        const auto proposed = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (proposedFileName);

        // Emptied here as well, so every platform implementation starts with an empty holder.
        holder.reset();
        getExportPlatform().launchSaveDialog (holder, title, proposed, [writer] (const juce::File& chosen)
        {
            // A cancelled dialog delivers the empty file. The writer's result is dropped here, so
            // a writer that wants failures reported must do it itself, as the one from
            // exportByClick does.
            if (chosen != juce::File())
                writer (chosen);
        });
    }

    void reportExportFailure (KSManager& model, const juce::File& file)
    {
        model.getPopupController().addPopupMessage (KSPopupType::blank,
                                                    "The MIDI file " + file.getFileName() + " could not be written.", {});
    }

    void exportByClick (KSManager& model, juce::Component& askingComponent, const juce::String& title, const juce::String& proposedFileName,
                        std::function<bool (const juce::File&)> write, std::unique_ptr<juce::FileChooser>& holder)
    {
        if (! write)
            return;

        // The callback runs after this function has returned and keeps only a pointer, so the
        // model must outlive the open dialog.
        auto* modelPointer = &model;

        exportMidiFile (askingComponent, title, proposedFileName, [modelPointer, write] (const juce::File& file)
        {
            if (write (file))
                return true;

            reportExportFailure (*modelPointer, file);
            return false;
        }, holder);
    }

    bool exportByDrag (KSManager& model, juce::Component& source, const juce::String& fileName,
                       const std::function<bool (const juce::File&)>& write)
    {
        // Cleaning comes before the new folder is made. A folder last modified 25 hours ago goes,
        // one from 23 hours ago stays for a host that may still read it.
        removeDragExportFoldersOlderThan (juce::Time::getCurrentTime() - dragFolderMaxAge);

        const auto root = getDragExportRoot();
        // Named by the moment, so a removed folder's name never comes back for a new drag.
        const auto folder = root.getNonexistentChildFile ("drag-" + juce::String (juce::Time::currentTimeMillis()), {}, false);
        const auto file = folder.getChildFile (fileName);

        // The order matters: the folder must exist before write runs. An empty write function
        // counts as a failure here and queues the popup, whereas exportByClick ignores it
        // silently.
        if (! folder.createDirectory().wasOk() || ! write || ! write (file))
        {
            reportExportFailure (model, file);
            return false;
        }

        // The file is complete on disk before the drag begins, since the receiver is given only
        // its path. The platform returns no outcome, so true means that the drag was requested.
        getExportPlatform().performExternalDragOfFiles (juce::StringArray (file.getFullPathName()), source);
        return true;
    }

    //==============================================================================
    bool DragOrClickGesture::dragged (const juce::Component& button, const juce::MouseEvent& e) noexcept
    {
        // Later moves of the same press must not start a second drag.
        if (dragStarted)
            return false;

        const auto distance = juce::roundToInt (e.getPosition().toFloat().getDistanceFrom (e.getMouseDownPosition().toFloat()));

        // The threshold is cut to whole pixels: a 64-pixel button gives 6.4, so 6 pixels are
        // enough. Below a height of 10 it is 0 and the first drag event starts the drag.
        if (distance < (int) ((float) button.getHeight() * 10.0f / 100.0f))
            return false;

        dragStarted = true;
        return true;
    }

    bool DragOrClickGesture::released() noexcept
    {
        const auto wasClick = ! dragStarted;
        dragStarted = false;
        return wasClick;
    }
}

//==============================================================================
KSDragExportButton::KSDragExportButton (const juce::String& name, juce::DrawableButton::ButtonStyle buttonStyle)
    : KSDrawableButton (name, buttonStyle)
{
}

void KSDragExportButton::mouseDown (const juce::MouseEvent& e)
{
    gesture.pressed();
    KSDrawableButton::mouseDown (e);
}

void KSDragExportButton::mouseDrag (const juce::MouseEvent& e)
{
    if (gesture.dragged (*this, e))
    {
        // Set before the action runs, so the press already counts as a drag if other mouse events
        // arrive during the action.
        wasDragged = true;

        if (dragAction)
            dragAction (*this);
    }

    KSDrawableButton::mouseDrag (e);
}

void KSDragExportButton::mouseUp (const juce::MouseEvent& e)
{
    // released() stands first so that the gesture is cleared even when wasDragged already rules
    // out a click.
    const auto click = gesture.released() && ! wasDragged;
    wasDragged = false;

    // The base class still handles the release afterwards, so the click action must not destroy
    // this button.
    if (click && clickAction)
        clickAction();

    KSDrawableButton::mouseUp (e);
}

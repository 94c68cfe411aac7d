#pragma once

#include "ui/look/WidgetTestSupport.h"
#include "ui/sequencer/KSMidiExport.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSScopedImageStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace rowtest
{
/** The page as the rows see it: a window on the (headless) desktop that is the drag container. */
struct Page : public kstest::HeadlessDesktopComponent,
              public juce::DragAndDropContainer
{
    Page() : kstest::HeadlessDesktopComponent (1024, 768) {}
};

/** The image store, a processor with its model, and the page. */
struct Rig
{
    kstest::ScopedImageStore images;
    widgettest::ProcessorRig processor;
    KSManager& model = processor.model();
    Page page;

    KSSequencer& lane (int index) { return *model.getSequencer ((std::uint8_t) index); }
};

/** Records the export's dialogs and drags instead of showing them; the dialog answers with
    `answer` at once (the empty file: cancelled).
*/
struct RecordingExportPlatform : public KS::ExportPlatform
{
    struct Dialog
    {
        juce::String title;
        juce::File proposed;
    };

    void launchSaveDialog (std::unique_ptr<juce::FileChooser>& holder, const juce::String& title, const juce::File& proposedFile,
                           std::function<void (const juce::File&)> onResult) override
    {
        holder.reset();
        dialogs.push_back ({ title, proposedFile });
        onResult (answer);
    }

    void performExternalDragOfFiles (const juce::StringArray& files, juce::Component&) override
    {
        drags.push_back (files);
    }

    juce::File getTemporaryFolder() override { return temporaryFolder.getFile(); }

    juce::File answer;
    std::vector<Dialog> dialogs;
    std::vector<juce::StringArray> drags;
    juce::TemporaryFile temporaryFolder { "rows-export" };
    KS::ScopedExportPlatform scope { *this };

    ~RecordingExportPlatform() override { temporaryFolder.getFile().deleteRecursively(); }
};

/** The popups queued in the model since the last call, as (type, text). */
inline std::vector<std::pair<int, juce::String>> takePopups (KSManager& model)
{
    std::vector<std::pair<int, juce::String>> taken;
    auto& queue = model.getPopupController().messages;

    for (const auto& message : queue)
        taken.emplace_back ((int) message.type, message.text);

    queue.clear();
    return taken;
}
} // namespace rowtest

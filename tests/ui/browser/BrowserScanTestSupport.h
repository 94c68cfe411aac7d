#pragma once

#include "standalone/KSPluginManager.h"
#include "standalone/ScanTestSupport.h"
#include "ui/look/FakeFileChooser.h"
#include "ui/support/KSTextProbe.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace browsertest
{
/** While this lives, the process's plug-in manager is built with this build's worker and a
    list file of its own (build it before anything takes the manager).
*/
struct WorkerOptions
{
    WorkerOptions()
    {
        KSPluginManager::setDefaultOptionsAdjuster ([file = listFile] (KSPluginManager::Options& o)
                                                    {
                                                        o.listFile = file;
                                                        o.workerLocator = [] { return scantest::workerExecutable(); }; });
    }

    ~WorkerOptions()
    {
        KSPluginManager::setDefaultOptionsAdjuster ({});
        listFile.deleteFile();
    }

    const juce::File listFile = ostreltest::uniqueTemporaryPath ("ostrel-browser-scan", ".pgl");
};

/** The first child of parent of type T (and, for a button, with the given text). */
template <typename T>
T* childOf (juce::Component& parent, const juce::String& buttonText = {})
{
    for (auto* child : parent.getChildren())
    {
        auto* found = dynamic_cast<T*> (child);

        if constexpr (std::is_base_of_v<juce::Button, T>)
        {
            if (found != nullptr && found->getButtonText() == buttonText)
                return found;
        }
        else
        {
            if (found != nullptr)
                return found;
        }
    }

    return nullptr;
}

/** Every text a component draws (its children's included), run after run, spaces left out. */
inline juce::String textsOf (juce::Component& c)
{
    juce::String texts;
    for (const auto& run : kstest::probeTexts (c))
        texts << run.text << "\n";
    return texts;
}

/** Clicks a child button of parent by its text, as the mouse does, and lets the click land. */
inline void pressChildButton (juce::Component& parent, const juce::String& text)
{
    auto* button = childOf<juce::TextButton> (parent, text);
    ASSERT_NE (button, nullptr) << text;
    ASSERT_TRUE (button->isEnabled()) << text;
    button->triggerClick();
    modeltest::pumpPendingMessages();
}

/** Clicks one of a dialog's buttons and lets its modal callback run. */
inline void pressDialogButton (juce::AlertWindow& dialog, const juce::String& text)
{
    auto* button = childOf<juce::TextButton> (dialog, text);
    ASSERT_NE (button, nullptr) << text;
    button->triggerClick();
    modeltest::pumpPendingMessages();
    modeltest::pumpPendingMessages();
}

/** Makes the folder chooser's list hold exactly the given folders, as a user does: "-" on each
    folder it offers, then "+" for each folder, answered through the file-chooser seam.
*/
inline void chooseFolders (juce::FileSearchPathListComponent& list, kstest::FakeFileChooser& chooser, const juce::FileSearchPath& folders)
{
    auto* rows = childOf<juce::ListBox> (list);
    ASSERT_NE (rows, nullptr);

    while (list.getPath().getNumPaths() > 0)
    {
        rows->selectRow (0);
        pressChildButton (list, "-");
    }

    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        rows->deselectAllRows();
        pressChildButton (list, "+");
        chooser.answer (juce::URL (folders[i]));
    }

    ASSERT_EQ (list.getPath().toString(), folders.toString());
}

/** Until the scan's dialog names the hanging fixture ("KS Hang", wherever its path wraps) and
    the list of known types and failed files has stood still for quietMs: the worker sits in the
    hang, and every file scanned before it is in the list (one scan thread examines the files in
    turn). A quiet list alone is not enough: on a loaded machine the first worker can take
    longer than quietMs to start. Fails when the scan ended first (saying what the list and any
    dialog then showing hold: a worker that could not start is reported in one) or on the
    time-out (saying what the progress dialog showed). Rig gives scanner() and list().
*/
template <typename Rig>
::testing::AssertionResult waitForHang (Rig& r, int quietMs = 1500, int timeOutMs = 30000)
{
    auto last = -1;
    auto lastChange = juce::Time::getMillisecondCounter();
    juce::String progressText;
    const auto waited = modeltest::pumpMessagesUntil ([&]
                                                      {
                                                          if (r.scanner() == nullptr)
                                                              return true;
                                                          progressText = textsOf (r.scanner()->getProgressWindow());
                                                          const auto count = r.list().getNumTypes() + r.list().getBlacklistedFiles().size();
                                                          const auto now = juce::Time::getMillisecondCounter();
                                                          if (count != last)
                                                          {
                                                              last = count;
                                                              lastChange = now;
                                                          }
                                                          // The dialog wraps the file's path where it runs out of width,
                                                          // and a wrap between "KS" and "Hang.vst3" splits the name.
                                                          return now - lastChange > (juce::uint32) quietMs
                                                                 && progressText.removeCharacters ("\n").contains ("KSHang"); },
                                                      timeOutMs);

    const auto oneLine = [] (const juce::String& text)
    { return text.trim().replace ("\n", " | "); };

    if (r.scanner() == nullptr)
    {
        juce::String shown;
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            shown = oneLine (textsOf (*modal));

        return ::testing::AssertionFailure() << "the scan ended before the hang: " << r.list().getNumTypes() << " types, failed files ["
                                             << r.list().getBlacklistedFiles().joinIntoString (", ") << "], the dialog showing: ["
                                             << shown << "], the progress dialog last showed: [" << oneLine (progressText) << "]";
    }

    if (! waited)
        return ::testing::AssertionFailure() << "no hang within " << timeOutMs << " ms; the progress dialog showed: [" << oneLine (progressText) << "]";

    return ::testing::AssertionSuccess();
}
} // namespace browsertest

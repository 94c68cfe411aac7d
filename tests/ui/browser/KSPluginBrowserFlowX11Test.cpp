// The instrument browser's whole way from the editor to a sounding plug-in, in a real window on
// the private X server, with the real scan worker on the scan fixtures: the instrument slot
// opens the browser, "Manage" starts a VST3 folder scan, the folder is added through the
// file-chooser seam, the hanging fixture is skipped, the fixtures are listed (the crashing one
// under "Failed to Scan"), and a double click on the sine fixture makes the processor sound.
#include "audio/ProcessorTestSupport.h"
#include "ui/browser/BrowserScanTestSupport.h"
#include "support/KSXDisplay.h"
#include "ui/browser/BrowserTestSupport.h"
#include "ui/browser/KSPluginBrowserScanner.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/instrument/KSInstrumentSelector.h"
#include "ui/instrument/KSPluginWindow.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using Panel = KSPluginBrowserPanel;

/** The plug-in processor on a host transport, with its editor in a window of its own. */
struct FlowRig : browsertest::WorkerOptions
{
    FlowRig()
    {
        auto& list = rig.model().getAudioTrackManager().getPluginManager().knownPluginList;
        list.clear();
        list.clearBlacklistedFiles();

        rig.model().getAudioTrackManager().setInternalInstrument (KSAudioTrackManager::InternalInstrument::none);
        editor.reset (dynamic_cast<KSEditor*> (rig.processor.createEditorIfNeeded()));
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (true);
        editortest::pump (300);
    }

    ~FlowRig()
    {
        rig.processor.editorBeingDeleted (editor.get());
        editor.reset();
        editortest::pump (50);
    }

    KSInstrumentSelector& slot() { return *KSEditorTestAccess::control (*editor).instrumentSelector; }
    Panel* browser() { return slot().getPluginBrowser(); }
    Panel::Scanner* scanner() { return browser()->currentScanner.get(); }
    juce::KnownPluginList& list() { return rig.model().getAudioTrackManager().getPluginManager().knownPluginList; }

    /** Left-button input at a point of c, through the editor window's peer. */
    void mouse (juce::Component& c, juce::Point<int> local, bool down)
    {
        time += 30;
        const auto at = editor->getLocalPoint (&c, local).toFloat();
        editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                             down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    /** One click (or two, a double click) at a point of c, its centre unless given. */
    void click (juce::Component& c, int clicks = 1, std::optional<juce::Point<int>> local = {})
    {
        const auto at = local.value_or (c.getLocalBounds().getCentre());
        mouse (c, at, false);
        for (int i = 0; i < clicks; ++i)
        {
            mouse (c, at, true);
            mouse (c, at, false);
        }
        modeltest::pumpPendingMessages();
    }

    /** Clicks (or double-clicks) a row of a list, scrolled into view. */
    void clickRow (juce::ListBox& list, int row, int clicks = 1)
    {
        list.scrollToEnsureRowIsOnscreen (row);
        modeltest::pumpPendingMessages();
        click (list, clicks, list.getRowPosition (row, true).getCentre());
    }

    /** Clicks the row of the section column with the given id. */
    void chooseSection (int id)
    {
        const auto& sections = browser()->getSectionItems();
        for (size_t i = 0; i < sections.size(); ++i)
            if (sections[i].id == id)
                clickRow (browser()->getSectionListBox(), (int) i);
    }

    int rowOf (const juce::String& title)
    {
        const auto& items = browser()->getVisibleItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].title == title)
                return (int) i;
        return -1;
    }

    /** The sound of the lanes' notes: the processor plays while the host's transport runs. */
    float playAndListen (int blocks)
    {
        float loudest = 0.0f;
        rig.host.set (true, 0);
        for (int i = 0; i < blocks; ++i)
        {
            rig.playBlock();
            loudest = std::max ({ loudest, audiotest::peak (rig.audio, 0, 0, rig.audio.getNumSamples()), audiotest::peak (rig.audio, 1, 0, rig.audio.getNumSamples()) });
        }
        rig.host.set (false, 0);
        return loudest;
    }

    audiotest::ProcessorRig rig;
    std::unique_ptr<KSEditor> editor;
    juce::int64 time = juce::Time::currentTimeMillis();
};

/** A menu window's entry by its text. */
juce::Component* entryOf (juce::Component& menu, const juce::String& text)
{
    for (auto* entry : menu.getChildren())
        if (auto* handler = entry->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
            return entry;
    return nullptr;
}

/** The menu window the browser shows as its child: the new child that holds the entries (its
    shadow is a new child too).
*/
juce::Component* openMenuOf (Panel& panel, const juce::Array<juce::Component*>& ownChildren)
{
    juce::Component* menu = nullptr;
    for (auto* child : panel.getChildren())
        if (! ownChildren.contains (child) && child->isVisible() && (menu == nullptr || child->getNumChildComponents() > menu->getNumChildComponents()))
            menu = child;
    return menu;
}
} // namespace

TEST (KSPluginBrowserFlow, fromTheInstrumentSlotThroughAFolderScanToASoundingInstrument)
{
    KSTEST_REQUIRE_X_DISPLAY();
    scantest::FixtureFolder folder;
    for (auto name : { "KS Two Types", "KS Crash", "KS Hang", "Ostrel Test Sine" })
        folder.add (name);

    FlowRig r;
    ASSERT_NE (r.editor, nullptr);
    ASSERT_TRUE (r.editor->isShowing());
    EXPECT_EQ (r.playAndListen (10), 0.0f) << "no instrument, no sound";

    // A press on the instrument's name opens the browser over the editor.
    r.click (r.slot().getNameLabel());
    ASSERT_NE (r.browser(), nullptr);
    ASSERT_TRUE (r.browser()->isShowing());
    EXPECT_TRUE (r.browser()->isCurrentlyModal());
    EXPECT_EQ (r.browser()->getParentComponent(), r.editor.get());
    auto* chooser = new kstest::FakeFileChooser();
    r.browser()->folderChooser.reset (chooser);

    // "Manage", then its entry for a VST3 folder scan.
    juce::Array<juce::Component*> ownChildren;
    for (auto* child : r.browser()->getChildren())
        ownChildren.add (child);
    r.click (r.browser()->getManageButton());
    auto* menu = openMenuOf (*r.browser(), ownChildren);
    ASSERT_NE (menu, nullptr) << "the options menu opens inside the browser";
    // The entry is pressed as an accessibility client does (a synthetic mouse press never
    // shows in the modifier state the menu polls).
    auto* scanEntry = entryOf (*menu, "Scan for new or updated VST3 plug-ins");
    ASSERT_NE (scanEntry, nullptr);
    ASSERT_TRUE (scanEntry->getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press));
    ASSERT_TRUE (modeltest::pumpMessagesUntil ([&] { return r.scanner() != nullptr; }, 3000)) << "the scan entry starts a scan";

    // The folder chooser: the offered folders go, the fixture folder comes through the seam.
    auto& folderChooser = r.scanner()->getPathChooserWindow();
    ASSERT_TRUE (folderChooser.isCurrentlyModal (false));
    ASSERT_TRUE (folderChooser.isShowing());
    browsertest::chooseFolders (r.scanner()->getPathList(), *chooser, juce::FileSearchPath (folder.folder.getFullPathName()));
    browsertest::pressDialogButton (folderChooser, "Scan");

    // The progress dialog stays up while the worker hangs; "Skip Plugin" gives the hang up.
    ASSERT_NE (r.scanner(), nullptr);
    auto& progress = r.scanner()->getProgressWindow();
    EXPECT_TRUE (progress.isCurrentlyModal (false));
    EXPECT_TRUE (progress.isShowing());
    ASSERT_TRUE (browsertest::waitForHang (r));
    EXPECT_TRUE (progress.isShowing());
    browsertest::pressDialogButton (progress, "Skip Plugin");
    ASSERT_TRUE (modeltest::pumpMessagesUntil ([&] { return r.scanner() == nullptr; }, 30000));

    // The browser shows what the scan found, and the crash among the failed instruments.
    ASSERT_TRUE (r.browser()->isShowing());
    r.chooseSection (Panel::sectionFailed);
    ASSERT_EQ (r.browser()->currentSection, (int) Panel::sectionFailed);
    EXPECT_EQ (browsertest::titlesOf (*r.browser()), juce::StringArray ({ "KS Crash" }));
    r.chooseSection (Panel::sectionAllPlugins);
    ASSERT_EQ (r.browser()->currentSection, (int) Panel::sectionAllPlugins);
    auto titles = browsertest::titlesOf (*r.browser());
    titles.sort (false);
    EXPECT_EQ (titles, juce::StringArray ({ "KS Fixture One", "KS Fixture Two", "Ostrel Test Sine" }));

    // A double click on the sine fixture's row loads it; the browser closes and the
    // instrument's window shows.
    const auto row = r.rowOf ("Ostrel Test Sine");
    ASSERT_GE (row, 0);
    r.clickRow (r.browser()->getPluginListBox(), row, 2);
    editortest::pump (100);
    auto* hosted = r.rig.model().getAudioTrackManager().getHostedPlugin();
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (hosted->getName(), "Ostrel Test Sine");
    EXPECT_FALSE (r.browser()->isVisible());
    EXPECT_EQ (r.slot().getNameLabel().getText(), "Ostrel Test Sine");
    ASSERT_NE (r.slot().getPluginWindow(), nullptr);
    EXPECT_TRUE (r.slot().getPluginWindow()->isVisible());

    // The sequencer's note reaches the processor's output through the hosted instrument.
    r.rig.addNote (0, 0, 4, 69);
    EXPECT_GT (r.playAndListen (200), 0.05f);
}

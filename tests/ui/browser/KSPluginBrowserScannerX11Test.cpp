// The browser's folder scan through the real worker application on the scan fixtures, with
// real dialogs on a private X server: the tests answer the dialogs as a user would.
#include "ui/browser/BrowserScanTestSupport.h"
#include "support/KSXDisplay.h"
#include "ui/browser/BrowserTestSupport.h"
#include "ui/browser/KSPluginBrowserScanner.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSTextProbe.h"

#include <gtest/gtest.h>

namespace
{
using scantest::FixtureFolder;

/** A browser on a plug-in manager of its own kind: the process's, built with this build's
    worker and a list file of the test's.
*/
struct ScanRig : browsertest::WorkerOptions
{
    ScanRig()
    {
        rig = std::make_unique<browsertest::BrowserRig>();
        rig->makePanel();
        rig->panel->folderChooser.reset (chooser = new kstest::FakeFileChooser());
    }

    ~ScanRig() { rig.reset(); }

    KSPluginBrowserPanel& panel() { return *rig->panel; }
    juce::KnownPluginList& list() { return rig->list(); }
    juce::AudioPluginFormat& vst3() { return *rig->track.getPluginManager().formatManager.getFormat (0); }
    KSPluginBrowserPanel::Scanner* scanner() { return panel().currentScanner.get(); }

    bool pumpUntil (const std::function<bool()>& condition, int timeOutMs = 30000)
    {
        return modeltest::pumpMessagesUntil (condition, timeOutMs);
    }

    bool progressShown() { return scanner() != nullptr && scanner()->getProgressWindow().isCurrentlyModal (false); }

    /** Answers the folder chooser with the given folders as a user does: "-" on each folder
        it offers, "+" for each folder (answered through the file-chooser seam), then "Scan"
        (result 1) or "Cancel".
    */
    void chooseFolders (const juce::FileSearchPath& folders, int result = 1)
    {
        ASSERT_NE (scanner(), nullptr);
        ASSERT_TRUE (scanner()->getPathChooserWindow().isCurrentlyModal (false));
        browsertest::chooseFolders (scanner()->getPathList(), *chooser, folders);
        browsertest::pressDialogButton (scanner()->getPathChooserWindow(), result == 1 ? "Scan" : "Cancel");
    }

    void pressProgressButton (const juce::String& button)
    {
        ASSERT_TRUE (progressShown());
        browsertest::pressDialogButton (scanner()->getProgressWindow(), button);
    }

    /** Until the worker sits in the hanging fixture with everything before it listed. */
    ::testing::AssertionResult waitForHang() { return browsertest::waitForHang (*this); }

    juce::StringArray typeNames()
    {
        juce::StringArray names;
        for (const auto& t : list().getTypes())
            names.add (t.name);
        names.sort (false);
        return names;
    }

    juce::StringArray failedNames()
    {
        juce::StringArray names;
        for (const auto& f : list().getBlacklistedFiles())
            names.add (juce::File (f).getFileNameWithoutExtension());
        names.sort (false);
        return names;
    }

    std::unique_ptr<browsertest::BrowserRig> rig;
    kstest::FakeFileChooser* chooser = nullptr;
};

/** Counts its paints while it repaints itself every 10 ms on the desktop. */
struct FrameCounter : juce::Component, juce::Timer
{
    FrameCounter()
    {
        setSize (40, 40);
        addToDesktop (0);
        setVisible (true);
        startTimer (10);
    }
    void timerCallback() override { repaint(); }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        ++frames;
    }
    int frames = 0;
};
} // namespace

TEST (KSPluginBrowserScanner, aFolderScanFindsTypesListsFailuresSkipsTheHangAndKeepsPainting)
{
    KSTEST_REQUIRE_X_DISPLAY();
    FixtureFolder folder;
    for (auto name : { "KS Two Types", "KS Crash" })
        folder.add (name);
    // Two hanging files: the dialog must stay open after the first is skipped.
    folder.add ("KS Hang", "a");
    folder.add ("KS Hang", "b");

    ScanRig r;
    r.panel().scanFor (r.vst3(), {});
    r.chooseFolders (juce::FileSearchPath (folder.folder.getFullPathName()));
    ASSERT_TRUE (r.progressShown());
    EXPECT_TRUE (r.rig->track.getPluginManager().suppressSave);

    FrameCounter counter;
    ASSERT_TRUE (r.waitForHang());
    EXPECT_TRUE (browsertest::textsOf (r.scanner()->getProgressWindow()).contains ("KSHang")) << "the dialog names the file the worker examines";
    const auto framesBefore = counter.frames;
    modeltest::pumpMessagesUntil ([]
                                  { return false; },
                                  500);
    // The message thread runs on while the worker sits in the hanging plug-in.
    EXPECT_GT (counter.frames - framesBefore, 10);

    r.pressProgressButton ("Skip Plugin");
    ASSERT_TRUE (r.waitForHang());
    EXPECT_TRUE (r.progressShown()) << "Skip Plugin keeps the dialog open";
    r.pressProgressButton ("Skip Plugin");
    // Each worker start of a sanitizer build on a loaded machine takes seconds, and the crashing
    // file is examined by two workers (a first death may be another plug-in's): a generous bound.
    ASSERT_TRUE (r.pumpUntil ([&]
                              { return r.scanner() == nullptr; }, 120000));

    EXPECT_EQ (r.typeNames(), juce::StringArray ({ "KS Fixture One", "KS Fixture Two" }));
    EXPECT_EQ (r.failedNames(), juce::StringArray ({ "KS Crash" }));
    EXPECT_FALSE (r.rig->track.getPluginManager().suppressSave);
    EXPECT_EQ (r.panel().getProperties().getValue ("lastPluginScanPath_VST3"), folder.folder.getFullPathName());
    EXPECT_TRUE (r.listFile.loadFileAsString().contains ("KS Fixture One"));
}

TEST (KSPluginBrowserScanner, abortPutsTheWholeListBackStopKeepsWhatWasFound)
{
    KSTEST_REQUIRE_X_DISPLAY();
    FixtureFolder folder;
    const auto twoTypes = folder.add ("KS Two Types");
    const auto hang = folder.add ("KS Hang");

    for (const juce::String button : { "Abort", "Stop" })
    {
        SCOPED_TRACE (button);
        ScanRig r;
        const auto earlier = browsertest::plugin ("Earlier Synth", "Acme", "Instrument|Synth");
        r.list().addType (earlier);
        r.list().addToBlacklist ("/elsewhere/Broken.vst3");

        // Given files are scanned last first: the two types, then the hang.
        r.panel().scanFor (r.vst3(), { hang.getFullPathName(), twoTypes.getFullPathName() });
        ASSERT_TRUE (r.progressShown());
        ASSERT_TRUE (r.waitForHang());
        ASSERT_EQ (r.list().getNumTypes(), 3);

        r.pressProgressButton (button);
        ASSERT_TRUE (r.pumpUntil ([&]
                                  { return r.scanner() == nullptr; }));

        const auto saved = r.listFile.loadFileAsString();
        EXPECT_TRUE (r.list().getBlacklistedFiles().contains ("/elsewhere/Broken.vst3"));
        EXPECT_TRUE (saved.contains ("Earlier Synth"));

        if (button == "Abort")
        {
            EXPECT_EQ (r.typeNames(), juce::StringArray ({ "Earlier Synth" }));
            EXPECT_FALSE (saved.contains ("KS Fixture One"));
        }
        else
        {
            EXPECT_EQ (r.typeNames(), juce::StringArray ({ "Earlier Synth", "KS Fixture One", "KS Fixture Two" }));
            EXPECT_TRUE (saved.contains ("KS Fixture One"));
        }
    }
}

TEST (KSPluginBrowserScanner, abortOfAFolderScanPutsTheFailedFilesBackToo)
{
    KSTEST_REQUIRE_X_DISPLAY();
    FixtureFolder folder;
    folder.add ("KS Two Types");
    folder.add ("KS Hang");

    ScanRig r;
    r.list().addType (browsertest::plugin ("Earlier Synth", "Acme", "Instrument|Synth"));
    r.list().addToBlacklist ("/elsewhere/Broken.vst3");

    // A folder scan starts with an empty failed list; "Abort" brings the old one back.
    r.panel().scanFor (r.vst3(), {});
    r.chooseFolders (juce::FileSearchPath (folder.folder.getFullPathName()));
    ASSERT_TRUE (r.waitForHang());
    EXPECT_TRUE (r.list().getBlacklistedFiles().isEmpty());

    r.pressProgressButton ("Abort");
    ASSERT_TRUE (r.pumpUntil ([&]
                              { return r.scanner() == nullptr; }));

    EXPECT_EQ (r.typeNames(), juce::StringArray ({ "Earlier Synth" }));
    EXPECT_EQ (r.list().getBlacklistedFiles(), juce::StringArray ({ "/elsewhere/Broken.vst3" }));
    EXPECT_TRUE (r.listFile.loadFileAsString().contains ("/elsewhere/Broken.vst3"));
}

TEST (KSPluginBrowserScanner, aFolderScanSearchesEachRealFolderOnceWhenLinksLoopBack)
{
    KSTEST_REQUIRE_X_DISPLAY();
    FixtureFolder folder;
    const auto bundle = folder.add ("KS Two Types");

    for (const auto* link : { "loop a", "loop b" })
        ASSERT_TRUE (folder.folder.createSymbolicLink (folder.folder.getChildFile (link), false));

    ScanRig r;
    r.panel().scanFor (r.vst3(), {});
    r.chooseFolders (juce::FileSearchPath (folder.folder.getFullPathName()));
    ASSERT_TRUE (r.pumpUntil ([&]
                              { return r.scanner() == nullptr; }));

    EXPECT_EQ (r.typeNames(), juce::StringArray ({ "KS Fixture One", "KS Fixture Two" }));

    for (const auto& type : r.list().getTypes())
        EXPECT_EQ (type.fileOrIdentifier, bundle.getFullPathName());
}

TEST (KSPluginBrowserScanner, rescanOfOneFailedFileKeepsTheOtherFailuresAndTheStoredFolders)
{
    KSTEST_REQUIRE_X_DISPLAY();
    FixtureFolder folder;
    const auto twoTypes = folder.add ("KS Two Types");

    ScanRig r;
    r.panel().getProperties().setValue ("lastPluginScanPath_VST3", "/stored/folder");
    r.list().addToBlacklist (twoTypes.getFullPathName());
    r.list().addToBlacklist ("/elsewhere/Broken.vst3");

    r.panel().rescanBlacklistedFile (twoTypes.getFullPathName());
    ASSERT_NE (r.scanner(), nullptr);
    EXPECT_FALSE (r.scanner()->getPathChooserWindow().isCurrentlyModal (false));
    ASSERT_TRUE (r.pumpUntil ([&]
                              { return r.scanner() == nullptr; }));

    EXPECT_EQ (r.typeNames(), juce::StringArray ({ "KS Fixture One", "KS Fixture Two" }));
    EXPECT_EQ (r.list().getBlacklistedFiles(), juce::StringArray ({ "/elsewhere/Broken.vst3" }));
    EXPECT_EQ (r.panel().getProperties().getValue ("lastPluginScanPath_VST3"), "/stored/folder");

    // A file no format can scan only leaves the failed list.
    r.panel().rescanBlacklistedFile ("/elsewhere/Broken.vst3");
    r.panel().rescanBlacklistedFile ("/elsewhere/notes.txt");
    EXPECT_TRUE (r.list().getBlacklistedFiles().isEmpty() || r.scanner() != nullptr);
    r.pumpUntil ([&]
                 { return r.scanner() == nullptr; });
}

TEST (KSPluginBrowserScanner, cancelAndAnEmptyFolderListEndWithoutScanning)
{
    KSTEST_REQUIRE_X_DISPLAY();
    ScanRig r;
    r.list().addToBlacklist ("/elsewhere/Broken.vst3");
    r.panel().getProperties().setValue ("lastPluginScanPath_VST3", "   ");

    // A blank stored value is dropped: the chooser offers the format's own folders.
    r.panel().scanFor (r.vst3(), {});
    EXPECT_FALSE (r.panel().getProperties().containsKey ("lastPluginScanPath_VST3"));
    EXPECT_EQ (r.scanner()->getPathList().getPath().toString(), r.vst3().getDefaultLocationsToSearch().toString());

    // A folder dialog cancelled through the seam adds nothing and keeps the chooser open.
    const auto offered = r.scanner()->getPathList().getPath().toString();
    browsertest::pressChildButton (r.scanner()->getPathList(), "+");
    ASSERT_EQ (r.chooser->requests.size(), 1u);
    EXPECT_EQ (r.chooser->requests[0].title, "Add a folder...");
    EXPECT_EQ (r.chooser->requests[0].flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories);
    r.chooser->answer (juce::URL());
    EXPECT_EQ (r.scanner()->getPathList().getPath().toString(), offered);
    EXPECT_TRUE (r.scanner()->getPathChooserWindow().isCurrentlyModal (false));

    // "change..." replaces the selected folder with the one the seam answers.
    auto& folderList = r.scanner()->getPathList();
    browsertest::childOf<juce::ListBox> (folderList)->selectRow (0);
    browsertest::pressChildButton (folderList, "change...");
    ASSERT_EQ (r.chooser->requests.size(), 2u);
    EXPECT_EQ (r.chooser->requests[1].title, "Change folder...");
    r.chooser->answer (juce::File ("/opt/other-plug-ins"));
    EXPECT_EQ (folderList.getPath()[0], juce::File ("/opt/other-plug-ins"));
    EXPECT_EQ (folderList.getPath().getNumPaths(), juce::FileSearchPath (offered).getNumPaths());

    r.rig->track.getPluginManager().suppressSave = true;
    r.chooseFolders ({}, 0);
    ASSERT_TRUE (r.pumpUntil ([&]
                              { return r.scanner() == nullptr; }));
    EXPECT_FALSE (r.rig->track.getPluginManager().suppressSave);
    EXPECT_TRUE (r.listFile.existsAsFile()) << "Cancel saves the list";
    EXPECT_EQ (r.list().getBlacklistedFiles().size(), 1);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "no box";

    r.panel().getProperties().setValue ("lastPluginScanPath_VST3", "/stored/folder");
    r.panel().scanFor (r.vst3(), {});
    r.chooseFolders ({});
    ASSERT_TRUE (r.pumpUntil ([&]
                              { return r.scanner() == nullptr; },
                              5000));
    EXPECT_FALSE (r.panel().getProperties().containsKey ("lastPluginScanPath_VST3"));
    EXPECT_TRUE (r.list().getBlacklistedFiles().isEmpty()) << "a folder scan starts afresh";
}

TEST (KSPluginBrowserScanner, onlyTheFirstRiskyFolderIsAskedAbout)
{
    KSTEST_REQUIRE_X_DISPLAY();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);

    struct Case
    {
        juce::File folder;
        bool risky;
    };
    const Case cases[] = { { home, true },
                           { juce::File ("/"), true },
                           { desktop.getParentDirectory(), true },
                           { documents.getChildFile ("Plug-ins"), false },
                           { juce::File ("/opt/plug-ins"), false } };

    for (const auto& c : cases)
        EXPECT_EQ (KSPluginBrowserPanel::Scanner::isStupidPath (c.folder), c.risky) << c.folder.getFullPathName();

    ScanRig r;
    r.panel().scanFor (r.vst3(), {});
    juce::FileSearchPath folders;
    folders.add (juce::File ("/opt/no-such-plug-ins"));
    folders.add (juce::File ("/"));
    folders.add (home);
    r.chooseFolders (folders);

    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Plugin Scanning");
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1) << "one box only";

    // Cancel ends without scanning; the list is saved and nothing else is asked.
    browsertest::pressDialogButton (*box, "Cancel");
    ASSERT_TRUE (r.pumpUntil ([&]
                              { return r.scanner() == nullptr; }));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST (KSPluginBrowserScanner, aClickOutsideClosesTheBrowserExceptDuringAScan)
{
    KSTEST_REQUIRE_X_DISPLAY();
    ScanRig r;
    r.panel().setVisible (true);
    r.panel().scanFor (r.vst3(), {});
    r.panel().inputAttemptWhenModal();
    EXPECT_TRUE (r.panel().isVisible());

    r.chooseFolders ({}, 0);
    ASSERT_TRUE (r.pumpUntil ([&] { return r.scanner() == nullptr; }));
    r.panel().inputAttemptWhenModal();
    EXPECT_FALSE (r.panel().isVisible());
}

namespace
{
/** What a display of one and of two pixels a point shows of an area of c (c's own
    coordinates): the dialogs and menus keep their size in points, so the second picture is
    the same layout drawn at twice the density.
*/
void addAtDisplayScales (kstest::ContactSheet& sheet, const juce::String& caption, juce::Component& c, juce::Rectangle<int> area)
{
    sheet.add (caption, area.getWidth(), area.getHeight(), [&c, area] (juce::Graphics& g, int width, int)
               {
                   const auto scale = (float) width / (float) area.getWidth();
                   g.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale));
                   c.paintEntireComponent (g, true); });
}

void addAtDisplayScales (kstest::ContactSheet& sheet, const juce::String& caption, juce::Component& c)
{
    addAtDisplayScales (sheet, caption, c, c.getLocalBounds());
}

/** The text faults of a scan dialog, leaving out what is none: the transparent copy of the
    message that JUCE's alert window keeps for screen readers, texts whose own words end in
    "...", and the folder rows that JUCE's folder list draws at 90 % width.
*/
juce::StringArray dialogTextFaults (juce::Component& dialog)
{
    std::vector<juce::Component*> hidden;
    for (auto* child : dialog.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->isVisible() && label->findColour (juce::Label::textColourId).isTransparent())
        {
            label->setVisible (false);
            hidden.push_back (label);
        }

    auto runs = kstest::probeTexts (dialog);
    for (auto* label : hidden)
        label->setVisible (true);

    const juce::StringArray endInDots { "Selectfolderstoscan...", "Scanningforplug-ins...", "change..." };
    runs.erase (std::remove_if (runs.begin(), runs.end(), [&] (const kstest::TextRun& run)
                                { return endInDots.contains (run.text); }),
                runs.end());
    for (auto& run : runs)
        if (std::abs (run.font.getHorizontalScale() - 0.9f) < 0.001f)
            run.font.setHorizontalScale (1.0f);

    return kstest::textFaults (runs);
}

/** Opens a menu inside the browser and adds the browser's area around it. */
void addMenu (kstest::ContactSheet& sheet, const juce::String& caption, KSPluginBrowserPanel& panel, juce::PopupMenu menu, juce::Component& target)
{
    juce::Array<juce::Component*> before;
    for (auto* child : panel.getChildren())
        before.add (child);
    const auto withoutMenu = kstest::ContactSheet::snapshot (panel);

    menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (&panel).withTargetComponent (&target));
    modeltest::pumpPendingMessages();

    juce::Rectangle<int> area;
    juce::Component* window = nullptr;
    for (auto* child : panel.getChildren())
        if (! before.contains (child))
        {
            area = area.isEmpty() ? child->getBounds() : area.getUnion (child->getBounds());
            if (window == nullptr || child->getNumChildComponents() > window->getNumChildComponents())
                window = child;
        }

    ASSERT_NE (window, nullptr) << caption;
    // The corner outside the menu's rounded box shows the browser beneath.
    const auto corner = window->getPosition();
    EXPECT_TRUE (kstest::near (kstest::ContactSheet::snapshot (panel).getPixelAt (corner.x, corner.y), withoutMenu.getPixelAt (corner.x, corner.y), 8)) << caption;
    addAtDisplayScales (sheet, caption, panel, area.expanded (12).getIntersection (panel.getLocalBounds()));
    juce::PopupMenu::dismissAllActiveMenus();
    modeltest::pumpPendingMessages();
}
} // namespace

// The scan's dialogs as the scanner builds them (the folder chooser, the risky-folder warning,
// the progress dialog while the worker sits in the hanging fixture) and the browser's menus.
TEST (KSPluginBrowserScanner, dialogAndMenuContactSheets)
{
    KSTEST_REQUIRE_X_DISPLAY();
    FixtureFolder folder;
    const auto hang = folder.add ("KS Hang");

    ScanRig r;
    kstest::ContactSheet sheet ("KSPluginBrowserScanDialogs");

    juce::FileSearchPath offered;
    offered.add (juce::File ("/usr/lib/vst3"));
    offered.add (juce::File ("/home/someone/Plug-ins/A folder with a rather long name for its list row"));
    r.panel().getProperties().setValue ("lastPluginScanPath_VST3", offered.toString());
    r.panel().scanFor (r.vst3(), {});
    ASSERT_NE (r.scanner(), nullptr);
    auto& chooserWindow = r.scanner()->getPathChooserWindow();
    browsertest::childOf<juce::ListBox> (r.scanner()->getPathList())->selectRow (1);
    addAtDisplayScales (sheet, "folder chooser, second folder selected", chooserWindow);
    EXPECT_EQ (dialogTextFaults (chooserWindow).joinIntoString ("\n"), juce::String());

    browsertest::chooseFolders (r.scanner()->getPathList(), *r.chooser, juce::FileSearchPath (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName()));
    browsertest::pressDialogButton (chooserWindow, "Scan");
    auto* warning = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (warning, nullptr);
    addAtDisplayScales (sheet, "risky-folder warning", *warning);
    EXPECT_EQ (dialogTextFaults (*warning).joinIntoString ("\n"), juce::String());
    browsertest::pressDialogButton (*warning, "Cancel");
    ASSERT_TRUE (r.pumpUntil ([&] { return r.scanner() == nullptr; }));

    r.panel().scanFor (r.vst3(), { hang.getFullPathName() });
    ASSERT_TRUE (r.progressShown());
    ASSERT_TRUE (r.waitForHang());
    addAtDisplayScales (sheet, "progress dialog during a hang", r.scanner()->getProgressWindow());
    EXPECT_EQ (dialogTextFaults (r.scanner()->getProgressWindow()).joinIntoString ("\n"), juce::String());
    r.pressProgressButton ("Abort");
    ASSERT_TRUE (r.pumpUntil ([&] { return r.scanner() == nullptr; }));

    // The menus over the browser, with a known list so that every entry is enabled.
    r.rig->addKnownList();
    r.panel().setSize (KSPluginBrowserPanel::defaultWidth, KSPluginBrowserPanel::defaultHeight);
    r.panel().addToDesktop (0);
    r.panel().setVisible (true);
    r.panel().currentSection = KSPluginBrowserPanel::sectionAllPlugins;
    r.panel().updateList();
    r.panel().getPluginListBox().selectRow (0);
    addMenu (sheet, "Manage menu", r.panel(), r.panel().createOptionsMenu(), r.panel().getManageButton());
    auto* firstRow = r.panel().getPluginListBox().getComponentForRowNumber (0);
    ASSERT_NE (firstRow, nullptr);
    addMenu (sheet, "row menu", r.panel(), r.panel().createMenuForRow (0), *firstRow);
    r.panel().currentSection = KSPluginBrowserPanel::sectionFailed;
    r.panel().updateList();
    firstRow = r.panel().getPluginListBox().getComponentForRowNumber (0);
    ASSERT_NE (firstRow, nullptr);
    addMenu (sheet, "failed row menu", r.panel(), r.panel().createMenuForRow (0), *firstRow);

    EXPECT_TRUE (sheet.write().existsAsFile());
    r.panel().removeFromDesktop();
}

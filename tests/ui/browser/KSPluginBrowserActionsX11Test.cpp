// The browser's row actions and menus on a real display: a plug-in row loads the sine
// instrument through the worker-scanned list, a failed row starts a re-scan dialog.
#include "model/ModelTestSupport.h"
#include "ui/browser/BrowserScanTestSupport.h"
#include "support/KSXDisplay.h"
#include "ui/browser/BrowserTestSupport.h"
#include "ui/browser/KSPluginBrowserScanner.h"

#include <gtest/gtest.h>

namespace
{
using Instrument = KSAudioTrackManager::InternalInstrument;

// The order of the bases matters: WorkerOptions has to set the manager's options before
// BrowserRig's track takes the manager. On the way out the rig goes first, and the adjuster and
// its list file after it. The panel's questions and reports queue in popups.messages, where a test
// reads them and gives the answer itself.
struct ActionRig : browsertest::WorkerOptions, browsertest::BrowserRig
{
    ActionRig()
    {
        makePanel();
        panel->popupController = &popups;
        panel->setVisible (true);
    }

    // The first row with exactly this title in the section now shown, or -1. The number holds only
    // until the list is updated again.
    int rowOf (const juce::String& title)
    {
        const auto& items = panel->getVisibleItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].title == title)
                return (int) i;
        return -1;
    }

    // Sets the section directly, without the section column. updateList() has to follow, or
    // rowOf() would still search the rows of the section before.
    void show (int section)
    {
        panel->currentSection = section;
        panel->updateList();
    }

    /** Each item's text and enabled state, in order (separators left out). */
    static std::vector<std::pair<juce::String, bool>> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<juce::String, bool>> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                items.emplace_back (it.getItem().text, it.getItem().isEnabled);
        return items;
    }

    // Runs the entry's action without opening the menu. It does not look at the enabled state,
    // which tests check through itemsOf(), and a text that matches no entry does nothing.
    static void choose (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().action)
                it.getItem().action();
    }

    KSPopupController popups;
};

// Examines the sine fixture in this process, without the worker, and adds it to the list. The
// result is a copy, because found deletes its descriptions on return; it is empty when the scan
// found nothing, so callers check the name first.
juce::PluginDescription sineDescription (juce::KnownPluginList& list)
{
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    list.scanAndAddFile (scantest::fixtureBundle ("Ostrel Test Sine").getFullPathName(), false, found, vst3);
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}
} // namespace

// A basic sound is set at once and does not call onPluginLoaded; a plug-in row calls it through a
// posted message. Both hide the panel, so it is shown again before each further step to make the
// next visibility check mean something.
TEST (KSPluginBrowserActions, rowsLoadBuiltInSoundsAndPluginsAndNoneUnloads)
{
    KSTEST_REQUIRE_X_DISPLAY();
    ActionRig r;
    int loaded = 0;
    r.panel->onPluginLoaded = [&]
    { ++loaded; };

    r.show (KSPluginBrowserPanel::sectionBasicSounds);
    ASSERT_GE (r.rowOf ("Basic Square"), 0) << browsertest::titlesOf (*r.panel).joinIntoString (", ").toStdString();
    r.panel->activatePluginRow (r.rowOf ("Basic Square"));
    EXPECT_EQ (r.track.getInternalInstrument(), Instrument::basicSquare);
    EXPECT_FALSE (r.panel->isVisible());
    // A callback would arrive as a message, so the count of 0 proves something only after the
    // queue has run.
    modeltest::pumpPendingMessages();
    EXPECT_EQ (loaded, 0);

    const auto sine = sineDescription (r.list());
    ASSERT_EQ (sine.name, "Ostrel Test Sine");
    r.panel->setVisible (true);
    r.show (KSPluginBrowserPanel::sectionAllPlugins);
    r.panel->activatePluginRow (r.rowOf ("Ostrel Test Sine"));
    EXPECT_EQ (loaded, 0) << "posted, not called at once";
    modeltest::pumpPendingMessages();
    EXPECT_EQ (loaded, 1);
    ASSERT_NE (r.track.getHostedPlugin(), nullptr);
    EXPECT_EQ (r.track.getHostedPlugin()->getName(), "Ostrel Test Sine");
    EXPECT_FALSE (r.panel->isVisible());

    r.panel->setVisible (true);
    // Clearing the selection unloads the hosted plug-in, leaves no internal instrument in its
    // place and closes the panel.
    r.panel->clearCurrentSelection();
    EXPECT_EQ (r.track.getHostedPlugin(), nullptr);
    EXPECT_EQ (r.track.getInternalInstrument(), Instrument::none);
    EXPECT_FALSE (r.panel->isVisible());
}

TEST (KSPluginBrowserActions, aPluginThatIsGoneIsReportedAndTheInstrumentStays)
{
    KSTEST_REQUIRE_X_DISPLAY();
    ActionRig r;
    int loaded = 0;
    r.panel->onPluginLoaded = [&]
    { ++loaded; };
    // An instrument other than none is set first, so that the failed load can be seen to leave it
    // alone.
    r.track.setInternalInstrument (Instrument::basicSaw);
    r.list().addType (browsertest::plugin ("Gone Synth", "Acme", "Instrument|Synth"));

    r.show (KSPluginBrowserPanel::sectionAllPlugins);
    r.panel->activatePluginRow (r.rowOf ("Gone Synth"));
    modeltest::pumpPendingMessages();

    EXPECT_EQ (r.track.getInternalInstrument(), Instrument::basicSaw);
    EXPECT_EQ (loaded, 0);
    ASSERT_EQ (r.popups.messages.size(), 1u);
    EXPECT_EQ (r.popups.messages.front().text, "Plugin not found on this system");
}

TEST (KSPluginBrowserActions, aFailedRowIsRescannedWithTheBrowserOpen)
{
    KSTEST_REQUIRE_X_DISPLAY();
    scantest::FixtureFolder folder;
    ActionRig r;
    // The bundle holds module info and no binary. Its sub-category marks it as an instrument, and
    // the failed section shows it under its file name without the extension.
    browsertest::makeBundle (folder.folder, "Failed Synth", "\"Instrument|Synth\"");
    r.list().addToBlacklist (folder.folder.getChildFile ("Failed Synth.vst3").getFullPathName());

    r.show (KSPluginBrowserPanel::sectionFailed);
    const auto row = r.rowOf ("Failed Synth");
    ASSERT_GE (row, 0);

    const auto items = ActionRig::itemsOf (r.panel->createMenuForRow (row));
    const std::vector<std::pair<juce::String, bool>> expected { { "Re-scan plug-in", true }, { "Remove from list", true } };
    EXPECT_EQ (items, expected);

    // Activating a failed row starts the scanner and takes the file off the failed list straight
    // away, before any result is in.
    r.panel->activatePluginRow (row);
    EXPECT_NE (r.panel->currentScanner, nullptr);
    EXPECT_TRUE (r.panel->isVisible());
    EXPECT_FALSE (r.list().getBlacklistedFiles().contains (folder.folder.getChildFile ("Failed Synth.vst3").getFullPathName()));
    // The scan is not waited for: the scanner is dropped while the panel and the fixture folder
    // still exist.
    r.panel->currentScanner.reset();
}

TEST (KSPluginBrowserActions, menuEntriesAreEnabledAsTheListAllows)
{
    KSTEST_REQUIRE_X_DISPLAY();
    ActionRig r;
    using Items = std::vector<std::pair<juce::String, bool>>;

    // Nothing known, nothing failed, nothing selected.
    EXPECT_EQ (ActionRig::itemsOf (r.panel->createOptionsMenu()),
               (Items { { "Clear loaded plug-ins list", true },
                        { "Clear failed scan plug-ins list", false },
                        { "Remove all VST3 plug-ins", false },
                        { "Remove selected plug-in from list", false },
                        { "Remove any plug-ins whose files no longer exist", true },
                        { "Show folder containing selected plug-in", false },
                        { "Scan for new or updated VST3 plug-ins", true } }));

    r.addKnownList();
    r.show (KSPluginBrowserPanel::sectionBasicSounds);
    r.panel->getPluginListBox().selectRow (0);
    const auto menu = r.panel->createOptionsMenu();
    const auto items = ActionRig::itemsOf (menu);
    // Entries 1 to 3 were disabled on the empty list. The failed files enable the first, the VST3
    // types the second and the selected row the third.
    EXPECT_TRUE (items[1].second);
    EXPECT_TRUE (items[2].second);
    EXPECT_TRUE (items[3].second) << "a basic sound is selected";
    const auto types = r.list().getNumTypes();
    ActionRig::choose (menu, "Remove selected plug-in from list");
    EXPECT_EQ (r.list().getNumTypes(), types) << "removes nothing for a basic sound";

    // The row menu of a basic sound is empty; a plug-in row offers removal and show folder.
    EXPECT_TRUE (ActionRig::itemsOf (r.panel->createMenuForRow (0)).empty());
    r.show (KSPluginBrowserPanel::sectionAllPlugins);
    EXPECT_EQ (ActionRig::itemsOf (r.panel->createMenuForRow (0)),
               (Items { { "Remove plug-in from list", true }, { "Show folder containing plug-in", false } }));
}

TEST (KSPluginBrowserActions, clearingAndRemovingAllAskFirst)
{
    KSTEST_REQUIRE_X_DISPLAY();
    // Each entry gets a rig of its own, so the second one starts from a full list again.
    for (const auto& entry : { juce::String ("Clear failed scan plug-ins list"), juce::String ("Remove all VST3 plug-ins") })
    {
        SCOPED_TRACE (entry);
        ActionRig r;
        r.addKnownList();
        const auto types = r.list().getNumTypes();
        const auto failed = r.list().getBlacklistedFiles().size();

        // 0 declines and 1 accepts. Declining comes first, so the list is still whole when the
        // same question is asked again.
        for (const int answer : { 0, 1 })
        {
            ActionRig::choose (r.panel->createOptionsMenu(), entry);
            ASSERT_EQ (r.popups.messages.size(), 1u);
            EXPECT_EQ (r.popups.messages.front().type, KSPopupType::pluginListQuestion);
            EXPECT_EQ (r.list().getNumTypes(), types) << "nothing before the answer";
            // The message is copied before pop_front() destroys the original, and it leaves the
            // queue before the callback runs, so the next round again finds exactly one.
            auto message = r.popups.messages.front();
            r.popups.messages.pop_front();
            message.resultCallback (answer);

            if (answer == 0)
            {
                EXPECT_EQ (r.list().getNumTypes(), types);
                EXPECT_EQ (r.list().getBlacklistedFiles().size(), failed);
            }
        }

        // addKnownList() gives 8 types, 7 of them VST3, and 2 failed files. Clearing leaves 8 and
        // 0; removing all VST3 types keeps both failed files, although their names end in ".vst3".
        if (entry.startsWith ("Clear"))
        {
            EXPECT_TRUE (r.list().getBlacklistedFiles().isEmpty());
            EXPECT_EQ (r.list().getNumTypes(), types);
        }
        else
        {
            for (const auto& type : r.list().getTypes())
                EXPECT_NE (type.pluginFormatName, "VST3");
            EXPECT_EQ (r.list().getBlacklistedFiles().size(), failed);
        }
    }
}

TEST (KSPluginBrowserActions, removalsOfMissingTypesAndDropsOfUnknownFiles)
{
    KSTEST_REQUIRE_X_DISPLAY();
    ActionRig r;
    // No format goes by this name, so the type counts as missing, while the sine bundle exists on
    // disk: 2 types become 1.
    r.list().addType (browsertest::plugin ("Odd", "Acme", "Instrument", true, "NoSuchFormat"));
    const auto sine = sineDescription (r.list());
    ASSERT_EQ (r.list().getNumTypes(), 2);

    ActionRig::choose (r.panel->createOptionsMenu(), "Remove any plug-ins whose files no longer exist");
    ASSERT_EQ (r.list().getNumTypes(), 1);
    EXPECT_EQ (r.list().getTypes()[0].name, "Ostrel Test Sine");

    // Neither a path that does not exist nor a folder without plug-ins starts a scanner or leaves
    // a failed entry.
    r.panel->filesDropped ({ "/no/such/file.txt", r.folder.getFile().getFullPathName() }, 10, 10);
    EXPECT_EQ (r.panel->currentScanner, nullptr);
    EXPECT_EQ (r.list().getNumTypes(), 1);
    EXPECT_TRUE (r.list().getBlacklistedFiles().isEmpty());

    // A dropped bundle is scanned on the scan job with the progress dialog.
    r.list().clear();
    // sine is a copy, so its path is still valid after the list was cleared.
    r.panel->filesDropped ({ sine.fileOrIdentifier }, 10, 10);
    ASSERT_NE (r.panel->currentScanner, nullptr);
    EXPECT_TRUE (r.panel->currentScanner->getProgressWindow().isCurrentlyModal (false));
    // The panel lets go of its scanner when the scan ends, which is what this waits for.
    ASSERT_TRUE (modeltest::pumpMessagesUntil ([&]
                                               { return r.panel->currentScanner == nullptr; },
                                               30000));
    EXPECT_EQ (r.list().getNumTypes(), 1);
}

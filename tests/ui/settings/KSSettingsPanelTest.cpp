/*
 * Tests the settings page, in its plugin and standalone forms, against the MIDI manager, the
 * command mapping and the global settings. A test typically builds a rig, acts on the page's
 * controls or on the model behind them, pumps the message loop where a click or refresh is posted,
 * and compares both sides. The global settings are shared by the whole process, so the tests that
 * change them hold a SettingsWatch, which puts the old values back. The last test draws the page
 * with and without an open popup and compares the pixels.
 */
#include "SettingsTestSupport.h"

#include "model/KSGlobalSettingsManager.h"
#include "model/sequencer/KSMidiCommandList.h"
#include "support/FakeMidiInputs.h"
#include "standalone/KSStandaloneSettingsLink.h"
#include "support/TestFolders.h"
#include "ui/look/KSFonts.h"
#include "ui/settings/MidiInputsModel.h"
#include "ui/settings/MidiMappingsModel.h"
#include "ui/settings/MidiOutputComponent.h"
#include "ui/settings/PerformanceKeyboardMappingComponent.h"
#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using namespace settingstest;
using Form = KSSettingsPanel::Form;

/** Counts the global settings' notifications and keeps the settings as they were. */
struct SettingsWatch : KSGlobalSettingsManager::Listener
{
    SettingsWatch()
        : hints (settings().getDisplayHints()), dots (settings().getGategridPreviewNotesAsDots())
    {
        settings().listeners.add (this);
    }

    ~SettingsWatch() override
    {
        // Stops listening first, so that putting the values back is not recorded as a change.
        settings().listeners.remove (this);
        settings().setDisplayHints (hints);
        settings().setGategridPreviewNotesAsDots (dots);
    }

    static KSGlobalSettingsManager& settings() { return KSGlobalSettingsManager::getInstance(); }

    void displayHintsChanged (bool value) override { hintValues.push_back (value); }

    // Read before the listener is added. Tests derive the expected values from hints, so they hold
    // whichever way the setting starts.
    const bool hints, dots;
    std::vector<bool> hintValues;
};

/** For a contact sheet's picture at each size: closes any menu, opens one again and notes
    where it opened in the page. A menu keeps the size it opened at, so it is opened at each
    size. The menu shows once its posted call has run; headless it may close itself on a later
    timer tick, so this returns as soon as it shows and the picture is taken at once.
*/
std::function<void()> reopenMenu (juce::Component& page, std::function<void()> open, std::vector<juce::Rectangle<int>>& menus)
{
    // The page and menus are captured by reference and must outlive the returned function; open is
    // copied.
    return [&page, open, &menus]
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pump (50);
        // The menu opens as a child of the page, so whichever child is missing from this snapshot
        // is the new menu.
        const auto before = page.getChildren();
        open();

        // Waits up to 40 x 5 = 200 ms. If no menu shows, nothing is added to menus, and the
        // callers notice by its size.
        for (int tries = 0; tries < 40; ++tries)
        {
            pump (5);
            for (auto* child : page.getChildren())
                if (! before.contains (child))
                {
                    menus.push_back (child->getBounds());
                    return;
                }
        }
    };
}

std::vector<juce::String> tabNames (juce::TabbedComponent& tabs)
{
    std::vector<juce::String> names;
    for (const auto& name : tabs.getTabNames())
        names.push_back (name);
    return names;
}
} // namespace

TEST (KSSettingsPanel, theTabsDependOnTheDeliverable)
{
    PanelRig plugin;
    EXPECT_EQ (tabNames (*plugin.panel->tabbedArea), std::vector<juce::String> { "External MIDI Outputs" });
    EXPECT_EQ (plugin.panel->inputsModel, nullptr);
    EXPECT_EQ (plugin.panel->inputsList, nullptr);
    // The plugin form has neither inputs model nor list, so this passes by returning without
    // touching them.
    plugin.panel->midiInputsUpdated(); // nothing to refresh

    PanelRig standalone (Form::standalone);
    EXPECT_EQ (tabNames (*standalone.panel->tabbedArea), (std::vector<juce::String> { "MIDI Inputs", "External MIDI Outputs" }));
    ASSERT_NE (standalone.panel->inputsList, nullptr);
    EXPECT_EQ (standalone.panel->inputsList->getRowHeight(), standalone.panel->tabbedArea->getHeight() / 6);
    EXPECT_EQ (standalone.panel->inputsModel->getNumRows(), 0) << "no holder attached";

    for (int lane = 0; lane < 6; ++lane)
        EXPECT_EQ (plugin.panel->getOutputRow (lane).getRowName(), "Riff " + juce::String (lane + 1));
}

TEST (KSSettingsPanel, theAudioStatusLineFollowsEveryDeviceChangeInThePagesFont)
{
    // Inputs, player, broadcaster and status text are declared before the rig, so they outlive the
    // page that uses them.
    kstest::FakeMidiInputs inputs;
    struct Player : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
    } player;
    juce::ChangeBroadcaster audioChanges;
    juce::String status;

    PanelRig rig (Form::standalone);
    auto& list = *rig.panel->inputsList;
    // The lambda reads status by reference, so a later assignment shows at the next change
    // message. An empty text stands for an open output.
    rig.panel->attachStandalone ({ inputs, player, [&] { return status; }, audioChanges });
    EXPECT_EQ (rig.panel->inputsModel->getNumRows(), 2);
    EXPECT_EQ (list.getHeaderComponent(), nullptr) << "an open output needs no line";

    // Looked up afresh at each use, since the header comes and goes with the status; null when
    // there is none.
    const auto line = [&] { return dynamic_cast<juce::Label*> (list.getHeaderComponent()); };

    // The device goes (a JACK server that quits): the line comes at the next change.
    status = "the JACK server stopped";
    // The synchronous form calls the listeners before it returns, so no pump is needed before the
    // checks.
    audioChanges.sendSynchronousChangeMessage();
    ASSERT_NE (line(), nullptr);
    EXPECT_EQ (line()->getText(), "No audio output: the JACK server stopped");
    // Compares typeface names alone, so the size and spacing passed to nexaBold do not matter.
    EXPECT_EQ (line()->getFont().getTypefaceName(), KSFonts::nexaBold (10.0f, 0.1f).getTypefaceName());
    EXPECT_EQ (line()->getHeight(), list.getRowHeight());
    EXPECT_GT (line()->getFont().getHeight(), 0.2f * (float) list.getRowHeight());

    // A larger page: the line keeps the rows' height.
    rig.panel->setSize (1600, 1200);
    ASSERT_NE (line(), nullptr);
    EXPECT_EQ (line()->getHeight(), list.getRowHeight());
    EXPECT_EQ (list.getViewport()->getY() - line()->getY(), line()->getHeight()) << "the rows start below the line";

    // The device comes back: the line goes.
    status.clear();
    audioChanges.sendSynchronousChangeMessage();
    EXPECT_EQ (list.getHeaderComponent(), nullptr);

    // The page stops listening when it goes (the broadcaster outlives it).
    rig.panel.reset();
    audioChanges.sendSynchronousChangeMessage();
}

TEST (KSSettingsPanel, theChannelAndOutputBoxesWriteTheMidiManager)
{
    PanelRig rig;
    auto& page = *rig.panel;
    EXPECT_EQ (page.outputBox->getText(), "All");
    EXPECT_EQ (page.channelBox->getText(), "Omni");

    // Item 0, "All", is stored as 6, and items 1 to 6 as riffs 0 to 5. It comes last because the
    // box starts on "All": chosen first, it would change nothing.
    struct Case { int index; std::uint8_t riff; };
    for (const auto c : { Case { 1, 0 }, Case { 6, 5 }, Case { 0, 6 } })
    {
        choose (*page.outputBox, c.index);
        EXPECT_EQ (rig.midi().getPluginMidiOutputRiff(), c.riff) << c.index;
    }

    // Here the item index is the stored channel itself, with 0 for "Omni".
    choose (*page.channelBox, 16);
    EXPECT_EQ (rig.midi().inputChannel.load(), 16);
    choose (*page.channelBox, 0);
    EXPECT_EQ (rig.midi().inputChannel.load(), 0);

    // Changed elsewhere (a state load tells the connections): the boxes show the new values.
    rig.midi().inputChannel.store (3);
    rig.midi().setPluginMidiOutputRiff (2);
    // The callback is called by hand after the values were written behind the page's back. Riffs
    // count from 0, so the stored 2 reads "Riff 3".
    page.midiConnectionsUpdated();
    EXPECT_EQ (page.channelBox->getText(), "3");
    EXPECT_EQ (page.outputBox->getText(), "Riff 3");

    rig.midi().setPluginMidiOutputRiff (6);
    // No callback this time: hiding and showing the page must be enough to read the value again.
    page.setVisible (false);
    page.setVisible (true);
    EXPECT_EQ (page.outputBox->getText(), "All") << "read again when shown";
}

TEST (KSSettingsPanel, aLoadedStateShowsInEveryBoxWithoutReopeningDevices)
{
    PanelRig rig;
    rig.midi().setOutputConnectionDevice (1, 2);
    rig.midi().setOutputConnectionChannel (1, 9);
    pump();
    // Throws away what the setup above recorded, so that the next take starts from the state load.
    rig.world.take();

    KSMidiManager::StoredState state;
    state.inputChannel = 5;
    // The channel is shown as stored, while the riff counts from 0: 5 reads "5", but an outputRiff
    // of 4 reads "Riff 5". In connections the position is the lane, so the "Synth" entry belongs
    // to output row 1.
    state.outputRiff = 4;
    state.connections = { { "", 1 }, { "Synth", 12 } };
    rig.midi().applyState (state);
    pump();

    EXPECT_EQ (rig.panel->channelBox->getText(), "5");
    EXPECT_EQ (rig.panel->outputBox->getText(), "Riff 5");
    EXPECT_EQ (rig.panel->getOutputRow (1).getDeviceBox().getText(), "Synth");
    EXPECT_EQ (rig.panel->getOutputRow (1).getChannelBox().getText(), "Ch. 12");

    // Takes what the load itself caused; its count is shown in the failure message but not
    // checked. Whatever is recorded during the next 100 ms would come from the page's refresh.
    const auto opened = rig.world.take();
    pump (100);
    EXPECT_EQ (rig.world.take(), std::vector<std::string> {}) << "the page's refresh opens nothing: " << opened.size();
}

TEST (KSSettingsPanel, theTogglesWriteTheGlobalSettings)
{
    SettingsWatch watch;
    PanelRig rig;
    auto& page = *rig.panel;
    const auto file = SettingsWatch::settings().getSettingsFile();

    // Two clicks flip the setting and flip it back: starting from true, the listener records
    // false, then true, and the file ends with true again. The pump after each click delivers it
    // before the next.
    page.hintsToggle->triggerClick();
    pump();
    page.hintsToggle->triggerClick();
    pump();
    EXPECT_EQ (watch.hintValues, (std::vector<bool> { ! watch.hints, watch.hints }));
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (juce::parseXML (file)->getBoolAttribute ("displayHints"), watch.hints);

    // Set to true first, so that the click below must lead to false whatever the setting was
    // before.
    SettingsWatch::settings().setGategridPreviewNotesAsDots (true);
    EXPECT_EQ (page.previewToggle->getButtonText(), "Preview notes as dots") << "follows the setting";
    page.previewToggle->triggerClick();
    pump();
    EXPECT_FALSE (SettingsWatch::settings().getGategridPreviewNotesAsDots());
    EXPECT_EQ (page.previewToggle->getButtonText(), "Preview notes as squares");
    // The default of true makes a missing attribute fail the check; a stored false is needed to
    // pass.
    EXPECT_FALSE (juce::parseXML (file)->getBoolAttribute ("gategridPreviewNotesAsDots", true));
    EXPECT_TRUE (rig.model().getPopupController().messages.empty());
}

TEST (KSSettingsPanel, aSettingsWriteThatFailsIsReportedThroughThePopupQueue)
{
    SettingsWatch watch;
    PanelRig rig;
    auto& popups = rig.model().getPopupController().messages;
    // Messages queued while the rig was built must not count towards the single one expected
    // below.
    popups.clear();

    // A folder where the file should be: the file cannot be replaced.
    const auto file = SettingsWatch::settings().getSettingsFile();
    // Creating "keep" also creates its missing parent, which turns the settings path into a folder
    // with something in it.
    file.deleteFile();
    ASSERT_TRUE (file.getChildFile ("keep").create().wasOk());

    rig.panel->hintsToggle->triggerClick();
    pump();
    // Removed before the checks, because a failing ASSERT leaves the test at once, and before the
    // watch puts the old values back.
    file.deleteRecursively();

    ASSERT_EQ (popups.size(), 1u);
    EXPECT_EQ (popups.front().type, KSPopupType::blank);
    EXPECT_TRUE (popups.front().text.startsWith ("The settings could not be saved")) << popups.front().text;
}

TEST (KSSettingsPanel, resetClearsTheMapAndPanicRaisesTheFlag)
{
    PanelRig rig;
    auto& list = *rig.panel->mappingList;
    // Row n shows the command at index n of midiCommandList, so these two bindings appear in rows
    // 3 and 0. Key 60 reads "C3", with middle C in octave 3.
    rig.mapping().setKeyForCommandId (midiCommandList[3].id, 60);
    rig.mapping().setCCForCommandId (midiCommandList[0].id, 7);
    // The bindings were made directly on the mapping, so the list is told to refresh its rows
    // before they are read.
    list.updateContent();

    const auto rowText = [&] (int row)
    {
        // A row without a component, such as one scrolled out of view, gives "(none)", so a
        // comparison fails instead of dereferencing null.
        auto* c = dynamic_cast<MidiMappingsModel::MidiMappingComponent*> (list.getComponentForRowNumber (row));
        return c != nullptr ? c->selectorBox.getText() : juce::String ("(none)");
    };
    EXPECT_EQ (rowText (3), "C3");
    EXPECT_EQ (rowText (0), "CC7");

    rig.panel->resetButton->triggerClick();
    pump();
    EXPECT_EQ (rig.mapping().getKeyForCommandId (midiCommandList[3].id), KSMidiMapping::unbound);
    // The list shows 18 whole rows at the rig's size: 450 pixels at 25 a row.
    for (int row = 0; row < 18; ++row)
        EXPECT_EQ (rowText (row), "--") << row;

    // Checked before the click, so that the reset above cannot be what raised the flag.
    EXPECT_FALSE (rig.midi().panicRequested.load());
    rig.panel->panicButton->triggerClick();
    pump();
    EXPECT_TRUE (rig.midi().panicRequested.load());
    EXPECT_EQ (rig.panel->panicButton->getTooltip(), "Send all-notes-off and reset active sequencer note state");
}

TEST (KSSettingsPanel, layoutAt800x600)
{
    PanelRig rig;
    auto& page = *rig.panel;
    // The list and the reset button end at the same right edge, 416 + 352 = 697 + 71 = 768, which
    // leaves the same margin of 32 as the channel box has on the left. The button's bottom, 46 +
    // 24 = 70, is the list's top.
    EXPECT_EQ (page.mappingList->getBounds(), juce::Rectangle<int> (416, 70, 352, 450));
    EXPECT_EQ (page.resetButton->getBounds(), juce::Rectangle<int> (697, 46, 71, 24));
    EXPECT_EQ (page.mappingList->getRowHeight(), 25);
    EXPECT_EQ (page.tabbedArea->getTabBarDepth(), 24);
    EXPECT_EQ (page.channelBox->getBounds(), juce::Rectangle<int> (32, 70, 168, 30));
    EXPECT_FALSE (page.hintsToggle->getBounds().intersects (page.panicButton->getBounds())) << "PANIC and the hints do not overlap";
    EXPECT_FALSE (page.closeButton->isVisible());
    EXPECT_EQ (page.closeButton->getParentComponent(), nullptr);
    // Passes if the button is hidden or has no parent; either keeps it off the page.
    EXPECT_FALSE (page.legacyEngineButton->isVisible() && page.legacyEngineButton->getParentComponent() != nullptr);

    // In integers this is 22 pixels. At its usual share, 450 of 600, the list would be about 16
    // high, less than a pixel for each of 18 rows, so the division alone would give 0.
    page.setSize (800, 17 * 4 / 3);
    EXPECT_EQ (page.mappingList->getRowHeight(), 1) << "at least one pixel";

    // Each output row is one sixth of the tab's content.
    page.setSize (800, 600);
    EXPECT_EQ (page.getOutputRow (0).getHeight(), page.getOutputRow (5).getHeight());
}

TEST (KSSettingsPanel, scrollingTheMappingListReusesTheVisibleRows)
{
    PanelRig rig;
    auto& list = *rig.panel->mappingList;
    // Holds distinct component addresses, so its size grows when the list makes a new row
    // component and stays the same when one is reused.
    std::set<juce::Component*> seen;
    const auto collect = [&]
    {
        // Asks for every row; those without a component give null and are skipped.
        for (int row = 0; row < 220; ++row)
            if (auto* c = list.getComponentForRowNumber (row))
                seen.insert (c);
    };

    collect();
    const auto visible = seen.size();
    EXPECT_GE (visible, 18u);
    EXPECT_LE (visible, 24u) << "the visible rows and a few spare";

    // Steps of 3 are smaller than the visible 18 rows, so no row is jumped over. The last step is
    // row 219 (73 x 3), which leaves the final row on screen for the label check below.
    for (int row = 0; row < 220; row += 3)
    {
        list.scrollToEnsureRowIsOnscreen (row);
        collect();
    }

    // Two more than at the start are tolerated; a component for each row would bring the count to
    // about 220.
    EXPECT_LE (seen.size(), visible + 2) << "row components are reused, not made per row";
    auto* last = dynamic_cast<MidiMappingsModel::MidiMappingComponent*> (list.getComponentForRowNumber (219));
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->getLabel(), "Synth Volume");
}

TEST (KSSettingsPanel, leavesNoListenerBehind)
{
    // A rig without a page, so that the page below can be destroyed while the model lives on.
    ModelRig rig;
    kstest::ScopedImageStore images;
    const auto settingsListeners = KSGlobalSettingsManager::getInstance().listeners.size();
    {
        KSSettingsPanel page (rig.model(), Form::standalone);
        page.setSize (800, 600);
        // Shows that the page does register, without which the equal counts afterwards would prove
        // nothing.
        EXPECT_GT (KSGlobalSettingsManager::getInstance().listeners.size(), settingsListeners);
    }
    EXPECT_EQ (KSGlobalSettingsManager::getInstance().listeners.size(), settingsListeners);
    // The mapping and the MIDI manager have no listener count checked here. Instead they are made
    // to act after the page is gone, and a listener left behind would be called on a destroyed
    // page.
    rig.mapping().clear(); // no page left to tell
    rig.midi().pollDevices();
    pump();
}

TEST (KSSettingsPanel, theStoredLegacyEngineSurvivesALoad)
{
    const auto folder = ostreltest::uniqueTemporaryPath ("ostrel-settings");
    // A folder of its own keeps this test away from the shared settings and their file.
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("settings.ksx");

    {
        // The first manager is gone before the second is made, so the second can know the engine
        // from the file alone.
        KSGlobalSettingsManager first (file);
        ASSERT_TRUE (first.setRandomizationEngine (KSGlobalSettingsManager::RandomizationEngine::legacy).wasOk());
    }

    KSGlobalSettingsManager second (file);
    EXPECT_EQ (second.getRandomizationEngine(), KSGlobalSettingsManager::RandomizationEngine::legacy);
    folder.deleteRecursively();
}

//==============================================================================
TEST (KSSettingsPanel, contactSheets)
{
    const auto sheetFor = [] (const juce::String& name, KSSettingsPanel& page, const std::function<void()>& open)
    {
        kstest::ContactSheet sheet ("KSSettingsPanel-" + name);
        sheet.add (name + " 800 x 600 (and 1600 x 1200)", page);

        std::vector<juce::Rectangle<int>> menus;
        // Adds picture 1, after the plain page as picture 0; getPicture below uses these indices,
        // with true for the doubled size. The function runs once per size, so menus gets two
        // entries.
        sheet.add (name + " with a popup open", page, reopenMenu (page, open, menus));
        // The menu opened for the last picture is still up and would otherwise stay into the next
        // sheet.
        juce::PopupMenu::dismissAllActiveMenus();
        pump (50);
        EXPECT_TRUE (sheet.write().existsAsFile());

        // The doubled picture shows the menu at twice its place and size: where the lower half
        // of that menu lies (outside the menu as it opened at the usual size) the picture
        // differs from the page's own (the rows' texts and the menu's edges; its background is
        // the lists' colour).
        ASSERT_EQ (menus.size(), 2u);
        const auto usualMenu = menus[0];
        // For a usual menu at (100, 50) of 200 x 80, the doubled one covers y 100 to 260. This
        // takes its lower half, x 200 to 600 and y 180 to 260, below the usual menu's bottom at
        // 130.
        const auto doubledLowerHalf = juce::Rectangle<int> (usualMenu.getX() * 2, usualMenu.getY() * 2 + usualMenu.getHeight(), usualMenu.getWidth() * 2, usualMenu.getHeight());
        const auto& withMenu = sheet.getPicture (1, true);
        const auto& without = sheet.getPicture (0, true);
        int differing = 0;
        for (int y = doubledLowerHalf.getY(); y < doubledLowerHalf.getBottom(); ++y)
            for (int x = doubledLowerHalf.getX(); x < doubledLowerHalf.getRight(); ++x)
                differing += withMenu.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
        // More than a twentieth of the area must differ: for 400 x 80 pixels, over 1600. Text and
        // edges are enough for that, while a few stray pixels are not.
        EXPECT_GT (differing, doubledLowerHalf.getWidth() * doubledLowerHalf.getHeight() / 20) << usualMenu.toString() << " then " << menus[1].toString();
    };

    {
        PanelRig rig;
        rig.midi().setOutputConnectionDevice (0, 1);
        rig.mapping().setKeyForCommandId (midiCommandList[3].id, 60);
        rig.mapping().setCCForCommandId (midiCommandList[0].id, 74);
        // The device and the bindings were set on the model, so the page and its mapping list are
        // both brought up to date before the pictures are taken.
        rig.panel->refreshFromModel();
        rig.panel->mappingList->updateContent();
        sheetFor ("outputs", *rig.panel, [&] { openPopup (rig.panel->getOutputRow (0).getDeviceBox()); });

        kstest::ContactSheet more ("KSSettingsPanel-popups");
        auto* row = dynamic_cast<MidiMappingsModel::MidiMappingComponent*> (rig.panel->mappingList->getComponentForRowNumber (3));
        ASSERT_NE (row, nullptr);
        std::vector<juce::Rectangle<int>> menus;
        const auto openSelector = [&]
        { openPopup (row->selectorBox); };
        more.add ("mapping selector open (a grid)", *rig.panel, reopenMenu (*rig.panel, openSelector, menus));
        // One entry per size shows that the selector's menu opened for both pictures; no pixels
        // are compared here.
        EXPECT_EQ (menus.size(), 2u);
        juce::PopupMenu::dismissAllActiveMenus();
        pump (50);
        EXPECT_TRUE (more.write().existsAsFile());
    }

    {
        // The application's inputs and player outlive its page.
        kstest::FakeMidiInputs inputs;
        struct Player : juce::MidiInputCallback
        {
            void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
        } player;
        juce::ChangeBroadcaster audioChanges;
        PanelRig rig (Form::standalone);
        // A status that is not empty puts the "No audio output" line above the inputs, so the
        // sheet shows it too.
        rig.panel->attachStandalone ({ inputs, player, [] { return juce::String ("the sound card is busy"); }, audioChanges });
        // In the standalone form tab 0 is "MIDI Inputs".
        rig.panel->tabbedArea->setCurrentTabIndex (0);
        sheetFor ("inputs", *rig.panel, [&] { openPopup (*rig.panel->channelBox); });
    }
}

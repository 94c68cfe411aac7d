/*
 * Tests the library page and its save form without a real window, by clicking buttons, dropping
 * drag descriptions and calling the model directly. Clicks and library callbacks are posted as
 * messages, so a test acts, pumps the message loop, and then checks the page, the library and the
 * undo history. The rig builds the page on a small library of factory and user presets and
 * destroys it before the library it refers to. Some tests destroy the page early to show that work
 * still pending does not reach it. The last one renders pictures of the page in several states.
 */
#include "PresetListTestSupport.h"

#include "model/KSActionManager.h"
#include "model/KSPopupType.h"
#include "ui/library/KSLibraryPanel.h"
#include "ui/look/KSImages.h"
#include "ui/support/KSContactSheet.h"

#include <gtest/gtest.h>

#include <thread>

using namespace librarytest;

namespace
{
    // Members are destroyed in reverse order, so the page must stay declared after the images, the
    // library and the desktop it uses.
    struct PageRig
    {
        // The first list holds factory presets and the second user presets; their ids are the name
        // with F or U in front, as in "FDeep" and "UNight Drive". The three numbers are genre
        // tags, with 0 for a free slot.
        PageRig() : library ({ { "Deep", { 5, 0, 0 } } }, { { "Night Drive", { 2, 42, 0 } }, { "deepish", { 0, 0, 0 } } })
        {
            page = std::make_unique<KSLibraryPanel> (library.model());
            desktop.addAndMakeVisible (*page);
            page->setBounds (0, 0, 1000, 800);
            page->prepareToShow (KSLibraryPanel::presets);
            // Tests start with the save form closed and open it themselves, so the layout has a
            // known starting point.
            page->setSavePresetPanelVisible (false);
        }

        // Members are destroyed only after this body has run, so the page is reset by hand; the
        // preview call then happens with no page left to react to it.
        ~PageRig()
        {
            page.reset();
            library.library().previewPreset ({});
        }

        // Lanes count from 0 here, while riffs in drag descriptions count from 1. The pointer is
        // dereferenced unchecked, so i must be an existing lane.
        KSSequencer& lane (int i) { return *library.model().getSequencer ((std::uint8_t) i); }
        std::size_t undoSteps() { return library.model().getActionManager().getNumUndoSteps(); }

        kstest::ScopedImageStore images;
        LibraryRig library;
        kstest::HeadlessDesktopComponent desktop { 1000, 800 };
        std::unique_ptr<KSLibraryPanel> page;
    };

    // Runs the message loop in slices of 5 ms until the time is up, even when the queue is empty.
    // Timers and delayed calls therefore get their chance too, but a larger value makes the test
    // slower by that much.
    void pump (int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // Appends to what the lane holds. Tests that later expect exactly two notes must start from an
    // empty lane.
    void giveNotes (KSSequencer& lane)
    {
        lane.appendNote (0, 2, 60, false, false, false);
        lane.appendNote (4, 2, 64, false, false, false);
    }

    // There is no source component and no position, so a lane has to decide from the description
    // alone.
    juce::DragAndDropTarget::SourceDetails drag (const juce::var& description)
    {
        return { description, nullptr, {} };
    }
} // namespace

//==============================================================================
TEST (KSLibraryPanel, layoutFollowsThePageSizeAndNeverGoesNegative)
{
    PageRig rig;
    auto& p = *rig.page;

    p.savePresetPanel->setVisible (true);
    p.packHeader->setVisible (true);
    // Showing a child does not lay out its parent again, so the test asks for the layout itself.
    p.resized();
    EXPECT_EQ (p.searchBox->getBounds(), juce::Rectangle<int> (300, 24, 400, 32));
    EXPECT_EQ (p.genreFilterButton->getBounds(), juce::Rectangle<int> (170, 28, 110, 24));
    EXPECT_EQ (p.progressBar->getBounds(), juce::Rectangle<int> (0, 74, 300, 4));
    EXPECT_EQ (p.closeButton->getBounds(), juce::Rectangle<int> (920, 0, 80, 80));
    EXPECT_EQ (p.concertina->getBounds(), juce::Rectangle<int> (0, 80, 300, 720));
    // The right column stacks without gaps: the form covers 80 to 264, the pack header 264 to 464,
    // the list 464 to 664 and the lanes 664 to 800.
    EXPECT_EQ (p.savePresetPanel->getBounds(), juce::Rectangle<int> (304, 80, 693, 184));
    EXPECT_EQ (p.packHeader->getBounds(), juce::Rectangle<int> (304, 264, 693, 200));
    // Row heights derive from the 720 px below the top strip (800 - 80), not from the list's own
    // 200 px, so opening a form does not shrink the rows.
    EXPECT_EQ (p.presetList->rowBaseHeight, 720);
    // The lanes take the foot of the right column, under the list. With both forms open
    // they give the list room for four closed rows (4 x 50 px) out of their 32 %.
    EXPECT_EQ (p.lanesArea, juce::Rectangle<int> (304, 664, 693, 136));
    EXPECT_EQ (p.presetList->getBounds(), juce::Rectangle<int> (304, 464, 693, 200));

    p.genreFilterButton->triggerClick();
    pump (20);
    EXPECT_EQ (p.genreFilterPopup->getBounds(), juce::Rectangle<int> (110, 68, 818, 480));

    p.savePresetPanel->setVisible (false);
    p.packHeader->setVisible (false);
    p.resized();
    // With both forms closed the lanes get their full share: 32 % of 800 is 256, so the list runs
    // from 80 to 544, which is 464 px.
    EXPECT_EQ (p.presetList->getBounds(), juce::Rectangle<int> (304, 80, 693, 464));
    EXPECT_EQ (p.presetList->getViewport()->getScrollBarThickness(), 13);

    for (auto& lane : p.riffLanes)
    {
        EXPECT_TRUE (p.lanesArea.contains (lane->getBounds()));
        EXPECT_GT (lane->getHeight(), 0);
        EXPECT_GT (lane->soloButton->getWidth(), 0);
    }

    EXPECT_GT (p.remixAllButton->getWidth(), 0);

    p.setSize (1200, 900);
    // The bounds scale with the page: 170 and 110 grow by 1.2 to 204 and 132, while 28 and 24 grow
    // by 1.125 to 31.5, rounded to 32, and 27.
    EXPECT_EQ (p.genreFilterButton->getBounds(), juce::Rectangle<int> (204, 32, 132, 27));

    // A page without size is the edge case for margins and fixed shares: no visible child may keep
    // an area.
    p.setSize (0, 0);
    for (auto* child : p.getChildren())
    {
        if (child->isVisible())
        {
            EXPECT_TRUE (child->getBounds().isEmpty()) << typeid (*child).name() << " " << child->getBounds().toString();
        }
    }
}

TEST (KSLibraryPanel, theListKeepsFourRowsAndTheLanesShareWhatIsLeft)
{
    PageRig rig;
    auto& p = *rig.page;

    // 1022 x 719 is the page in an editor of 1024 x 768 (74 px of list were left there).
    for (const auto size : { juce::Point<int> (1022, 719), { 2044, 1438 }, { 1000, 800 }, { 1200, 600 } })
    {
        SCOPED_TRACE (size.toString());
        p.setSize (size.x, size.y);
        // Asked again for each size, because the closed row scales with the page.
        const int closedRow = p.presetList->rowHeightOf (KSPresetList::closedRowPercent);
        // Integer division rounds down as the layout must: 719 * 32 / 100 gives 230.
        const int fullLanes = size.y * 32 / 100;

        for (const auto& [form, header] : { std::pair (false, false), { true, false }, { false, true }, { true, true } })
        {
            p.savePresetPanel->setVisible (form);
            p.packHeader->setVisible (header);
            p.resized();
            const auto list = p.presetList->getBounds();
            // Holds in all four combinations; when space runs short the lanes give way, not the
            // list.
            EXPECT_GE (list.getHeight(), 4 * closedRow) << form << header;
            EXPECT_EQ (list.getBottom(), p.lanesArea.getY());
            EXPECT_EQ (p.lanesArea.getBottom(), size.y);

            // Only both forms together take so much height that the lanes must shrink. They then
            // change from one column to two rows of three, which keeps each lane tall enough to
            // use.
            if (form && header)
            {
                // Two rows of three, 1-3 above 4-6, under a Remix All row that shrank with them.
                EXPECT_LT (p.lanesArea.getHeight(), fullLanes);
                EXPECT_EQ (p.riffLanes[1]->getY(), p.riffLanes[0]->getY());
                EXPECT_GT (p.riffLanes[1]->getX(), p.riffLanes[0]->getRight());
                EXPECT_GT (p.riffLanes[3]->getY(), p.riffLanes[0]->getBottom());
                EXPECT_EQ (p.riffLanes[3]->getX(), p.riffLanes[0]->getX());
                EXPECT_LT (p.remixAllButton->getBottom(), p.riffLanes[0]->getY());
            }
            else
            {
                EXPECT_EQ (p.lanesArea.getHeight(), fullLanes);
                // One form alone still leaves the full share, so the second lane stays below the
                // first.
                EXPECT_GT (p.riffLanes[1]->getY(), p.riffLanes[0]->getBottom());
            }

            for (auto& lane : p.riffLanes)
            {
                EXPECT_TRUE (p.lanesArea.contains (lane->getBounds()));
                // The lower limit for a lane is 5 % of the page height, for example 35 px at 719
                // and 40 px at 800, in either arrangement.
                EXPECT_GE (lane->getHeight(), size.y * 5 / 100);
            }
        }
    }
}

TEST (KSLibraryPanel, aResizeMeasuresTheTreesRowsAtOnce)
{
    PageRig rig;
    auto& p = *rig.page;
    rig.library.library().setBrowserFolder (KSPresetManager::FolderId::All, -1);
    // The list must have taken in the new folder before a preset in it can be selected or found.
    pump (30);
    p.presetList->selectPreset ("UNight Drive");
    auto* folderRow = p.rootItem->getSubItem (0);
    auto* presetRow = p.presetList->findItem ("UNight Drive");
    ASSERT_NE (presetRow, nullptr);

    // Painted right after the resize, before any message: rows of the new height and width.
    p.setSize (2000, 1600);
    // A folder row is 30 % of the page width and 5 % of its height: 600 x 80 here, 300 x 40 at
    // 1000 x 800.
    EXPECT_EQ (p.folderTree->getItemComponent (folderRow)->getBounds(), juce::Rectangle<int> (0, 0, 600, 80));
    EXPECT_EQ (folderRow->getItemHeight(), 80);
    auto* shown = p.presetList->getItemComponent (presetRow);
    ASSERT_NE (shown, nullptr);
    EXPECT_GE (shown->getWidth(), p.presetList->getWidth());
    EXPECT_EQ (shown->getHeight(), p.presetList->rowHeightOf (KSPresetList::closedRowPercent));
    // The selection has to survive the new measurement; rebuilding the items would lose it and
    // leave presetRow dangling.
    EXPECT_TRUE (presetRow->isSelected());

    p.setSize (1000, 800);
    EXPECT_EQ (p.folderTree->getItemComponent (folderRow)->getBounds(), juce::Rectangle<int> (0, 0, 300, 40));
    // Shrinking counts as well as growing: a row still as wide as before would far exceed the
    // list, which is 693 px wide at this size.
    EXPECT_LT (p.presetList->getItemComponent (presetRow)->getWidth(), 1000);
}

TEST (KSLibraryPanel, folderRowsGenreLabelAndPopup)
{
    PageRig rig;
    auto& p = *rig.page;
    auto* root = p.rootItem.get();
    ASSERT_EQ (root->getNumSubItems(), 5);
    const char* names[] = { "All", "Factory Presets", "User Presets", "Favorites", "Packs" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (static_cast<KSLibraryPanel::BrowserPresetItem*> (root->getSubItem (i))->text, names[i]);

    // The cast to a reference throws if the button is of another type, so the test stops here
    // rather than reading wrong memory.
    auto& button = dynamic_cast<GenreFilterButton&> (*p.genreFilterButton);
    EXPECT_EQ (button.text, "Genre/Style");
    EXPECT_FALSE (button.filterActive);

    p.genreFilterButton->triggerClick();
    pump (20);
    ASSERT_TRUE (p.genreFilterPopup->isVisible());
    EXPECT_TRUE (p.genreFilterButton->getToggleState());

    auto& popup = *p.genreFilterPopup;
    // Tags start at 1 and this popup has no button for tag 0, so tag 2 is buttons[1] and tag 42 is
    // buttons[41].
    const auto choose = [&popup] (int tag) { popup.buttons[(size_t) tag - 1]->triggerClick(); pump (10); };
    choose (2);
    EXPECT_EQ (button.text, "Ambient");
    EXPECT_TRUE (button.filterActive);
    choose (42);
    choose (60);
    EXPECT_EQ (p.tagFilter, (std::array<std::uint8_t, 3> { 2, 42, 60 }));
    EXPECT_EQ (button.text, "3 genres");
    choose (7); // a fourth is refused
    EXPECT_EQ (p.tagFilter, (std::array<std::uint8_t, 3> { 2, 42, 60 }));
    // The click on the refused button must not leave it looking chosen.
    EXPECT_FALSE (popup.buttons[6]->getToggleState());
    // Choosing a tag again removes it and leaves a 0 in its slot; the others do not move up. The
    // next choice, tag 1, goes into that slot.
    choose (2); // the gap is filled first
    EXPECT_EQ (p.tagFilter, (std::array<std::uint8_t, 3> { 0, 42, 60 }));
    EXPECT_EQ (button.text, "2 genres");
    choose (1);
    EXPECT_EQ (p.tagFilter, (std::array<std::uint8_t, 3> { 1, 42, 60 }));
    // The list filters by its own copy of the tags, which has to follow the page's after each
    // choice.
    EXPECT_EQ (p.presetList->tagFilters, p.tagFilter);

    p.genreFilterButton->triggerClick();
    pump (20);
    EXPECT_FALSE (popup.isVisible());
    EXPECT_FALSE (p.genreFilterButton->getToggleState());
    // On opening again the buttons must show the filter as it stands: tags 1 and 42 are still set.
    p.genreFilterButton->triggerClick();
    pump (20);
    EXPECT_TRUE (popup.buttons[0]->getToggleState());
    EXPECT_TRUE (popup.buttons[41]->getToggleState());
}

TEST (KSLibraryPanel, searchCallsOncePerChangeAndAFilterChangeClosesTheForm)
{
    PageRig rig;
    auto& p = *rig.page;
    int calls = 0;
    juce::String last;
    // This replaces the callback that was there, so it has to call applyPresetFilter itself;
    // otherwise the list would not be filtered and the form would stay open.
    p.searchBox->onSearchTextChanged = [&] (juce::String t) { ++calls; last = t; p.applyPresetFilter(); };

    p.setSavePresetPanelVisible (true);
    ASSERT_TRUE (p.savePresetPanel->isVisible());
    p.searchBox->editor->insertTextAtCaret ("dee");
    pump (20);
    // Typing may notify more than once for one insertion, so only the lower bound is checked here;
    // clearing is held to exactly one call.
    EXPECT_GE (calls, 1);
    EXPECT_EQ (last, "dee");
    EXPECT_FALSE (p.savePresetPanel->isVisible());
    EXPECT_EQ (p.presetList->searchText, "dee");

    calls = 0;
    p.searchBox->clearButton->triggerClick();
    pump (20);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (last, "");
    // The field is already empty, so the second clear changes nothing and must not call again.
    p.searchBox->clearButton->triggerClick();
    pump (20);
    EXPECT_EQ (calls, 1);
}

TEST (KSLibraryPanel, remixAllSkipsLockedLanesWithOneUndoStepEachAndItsDelays)
{
    PageRig rig;
    for (int i = 0; i < 6; ++i)
        giveNotes (rig.lane (i));

    rig.lane (0).setLocked (true);
    rig.lane (2).setLocked (true);
    // Each lane's views hear of its remix, in lane order.
    struct Heard : KSSequencer::Listener
    {
        // Keeps the time of each notification, so the vector's size gives the number of remixes
        // and its entries their order.
        void stepPatternUpdated() override { times.push_back ((int) juce::Time::getMillisecondCounter()); }
        std::vector<int> times;
    };
    std::array<Heard, 6> heard;
    for (int i = 0; i < 6; ++i)
        rig.lane (i).addListener (&heard[(size_t) i]);

    const auto before = rig.undoSteps();
    rig.page->remixAll();
    // Lanes are remixed with delays, so the wait must cover the last one before the steps are
    // counted.
    pump (300);
    // Lanes 0 and 2 are locked, which leaves 1, 3, 4 and 5: four lanes with one undo step each.
    EXPECT_EQ (rig.undoSteps() - before, 4u);
    EXPECT_TRUE (heard[0].times.empty());
    EXPECT_TRUE (heard[2].times.empty());
    for (int i : { 1, 3, 4, 5 })
        ASSERT_EQ (heard[(size_t) i].times.size(), 1u) << i;
    EXPECT_LE (heard[1].times[0], heard[3].times[0]);
    EXPECT_LE (heard[4].times[0], heard[5].times[0]);
    // The listeners are destroyed before the rig, so they must be removed while both still exist.
    for (int i = 0; i < 6; ++i)
        rig.lane (i).removeListener (&heard[(size_t) i]);

    for (int i = 0; i < 6; ++i)
        rig.lane (i).setLocked (true);
    const auto locked = rig.undoSteps();
    rig.page->remixAll();
    pump (250);
    EXPECT_EQ (rig.undoSteps(), locked);

    // A delayed step finds its page gone and does nothing.
    rig.lane (1).setLocked (false);
    rig.page->remixAll();
    // The page goes before the message loop runs again, so steps still waiting find it gone when
    // pump delivers them.
    rig.page.reset();
    pump (100);
}

TEST (KSLibraryPanel, laneButtonsLockRecordsNothingAndClearEmptiesTheName)
{
    PageRig rig;
    auto& lane = *rig.page->riffLanes[1];
    giveNotes (rig.lane (1));
    rig.library.library().setLoadedRiffName (1, "Deep");

    // Taken after the notes and the name are set, so that only the clicks count.
    auto steps = rig.undoSteps();
    lane.lockButton->triggerClick();
    pump (10);
    lane.lockButton->triggerClick();
    pump (10);
    // Locking and unlocking add no undo step, unlike clear and solo below, which add one each.
    EXPECT_EQ (rig.undoSteps(), steps);
    EXPECT_FALSE (rig.lane (1).isLocked());

    lane.clearButton->triggerClick();
    pump (10);
    EXPECT_TRUE (rig.library.library().getLoadedRiffName (1).isEmpty());
    EXPECT_TRUE (rig.lane (1).getNotes().empty());
    // Notes and name go together in a single step, so one undo is enough for the whole clear.
    EXPECT_EQ (rig.undoSteps(), steps + 1);

    lane.soloButton->triggerClick();
    pump (10);
    EXPECT_TRUE (rig.lane (1).isSoloed());
    EXPECT_EQ (rig.undoSteps(), steps + 2);
    // The change comes from the model and not from a click; the button must still follow.
    rig.lane (1).setSolo (false, true);
    EXPECT_FALSE (lane.soloButton->getToggleState());
}

TEST (KSLibraryPanel, laneSoloAndMuteAreUndoneAndRedone)
{
    PageRig rig;
    auto& lane = *rig.page->riffLanes[3];
    auto& history = rig.library.model().getActionManager();

    lane.muteButton->triggerClick();
    pump (10);
    lane.soloButton->triggerClick();
    pump (10);
    ASSERT_TRUE (rig.lane (3).isSoloed());
    // Soloing a muted lane also takes its mute away, within the same undo step.
    ASSERT_FALSE (rig.lane (3).isMuted());

    // One undo has to restore both states: the solo goes and the mute it removed comes back. The
    // buttons follow without a pump.
    history.undo();
    EXPECT_TRUE (rig.lane (3).isMuted());
    EXPECT_FALSE (rig.lane (3).isSoloed());
    EXPECT_TRUE (lane.muteButton->getToggleState());
    EXPECT_FALSE (lane.soloButton->getToggleState());

    history.undo();
    EXPECT_FALSE (rig.lane (3).isMuted());

    // Two redos repeat mute and then solo, ending where the clicks did.
    history.redo();
    history.redo();
    EXPECT_TRUE (rig.lane (3).isSoloed());
    EXPECT_FALSE (rig.lane (3).isMuted());
    EXPECT_TRUE (lane.soloButton->getToggleState());
}

TEST (KSLibraryPanel, riffDropsLoadClearOrLeaveTheLaneIntact)
{
    PageRig rig;
    auto& presets = rig.library.library();
    giveNotes (rig.lane (0));
    ASSERT_TRUE (presets.savePreset ("UWith Riff", {}));
    // The notes now exist only in the saved preset, so finding two in lane 3 later proves they
    // came from the file.
    rig.lane (0).erase();
    rig.lane (0).clearNotes();
    auto& lane = *rig.page->riffLanes[3];

    // "pR1 " and an id stand for riff 1 of that preset, which is lane 0. "rd2" stands for a whole
    // lane counted from 0; "rs2" is a different drag that lanes refuse.
    EXPECT_TRUE (lane.isInterestedInDragSource (drag ("pR1 UWith Riff")));
    EXPECT_TRUE (lane.isInterestedInDragSource (drag ("rd2")));
    EXPECT_FALSE (lane.isInterestedInDragSource (drag ("rs2")));
    EXPECT_FALSE (lane.isInterestedInFileDrag ({ "/tmp/a.mid" }));

    const auto steps = rig.undoSteps();
    lane.itemDropped (drag ("pR1 UWith Riff"));
    EXPECT_EQ (rig.lane (3).getNotes().size(), 2u);
    EXPECT_EQ (presets.getLoadedRiffName (3), "With Riff");
    EXPECT_EQ (rig.undoSteps(), steps + 1);

    // Riff 2 of that preset is empty: the lane is cleared.
    lane.itemDropped (drag ("pR2 UWith Riff"));
    EXPECT_TRUE (rig.lane (3).getNotes().empty());
    EXPECT_TRUE (presets.getLoadedRiffName (3).isEmpty());

    // A damaged file leaves the lane as it was and says so.
    giveNotes (rig.lane (3));
    presets.getPresetFile ("UWith Riff").replaceWithText ("not a preset at all");
    rig.library.popups().clear();
    lane.itemDropped (drag ("pR1 UWith Riff"));
    EXPECT_EQ (rig.lane (3).getNotes().size(), 2u);
    ASSERT_FALSE (rig.library.popups().empty());
    EXPECT_EQ (rig.library.popups().back().type, KSPopupType::presetLoadFailed);

    // An id that is not one file-name component is never read.
    rig.library.popups().clear();
    lane.itemDropped (drag ("pR1 U../../etc/passwd"));
    EXPECT_EQ (rig.lane (3).getNotes().size(), 2u);
    // No popup at all: unlike the damaged file, such an id is dropped before loading is tried.
    EXPECT_TRUE (rig.library.popups().empty());

    // A lane copy brings the notes and the riff name; onto itself nothing.
    presets.setLoadedRiffName (3, "Copied");
    // The number in "rd3" is the source lane, so lane 3 is copied into lane 5.
    rig.page->riffLanes[5]->itemDropped (drag ("rd3"));
    EXPECT_EQ (rig.lane (5).getNotes().size(), 2u);
    EXPECT_EQ (presets.getLoadedRiffName (5), "Copied");
    const auto before = rig.undoSteps();
    lane.itemDropped (drag ("rd3"));
    // Dropping a lane onto itself must not even leave an empty undo step.
    EXPECT_EQ (rig.undoSteps(), before);

    // Whole presets: the first one is loaded, and one undo takes the six lanes back.
    juce::Array<juce::var> rows { juce::var ("pUWith Riff"), juce::var ("pFDeep") };
    EXPECT_TRUE (lane.isInterestedInDragSource (drag (rows)));
    // The damaged file from above is removed first, so that the save writes a fresh preset from
    // the current lanes.
    presets.getPresetFile ("UWith Riff").deleteFile();
    ASSERT_TRUE (presets.savePreset ("UWith Riff", {})); // lanes 3 and 5 hold two notes each
    // Emptied after the save, so the notes seen in lane 5 come from the load, and the undo has an
    // empty lane to return to.
    for (int i : { 3, 5 })
    {
        rig.lane (i).erase();
        rig.lane (i).clearNotes();
    }
    lane.itemDropped (drag (rows));
    EXPECT_EQ (presets.getLoadedPreset(), "UWith Riff");
    EXPECT_EQ (rig.lane (5).getNotes().size(), 2u);
    rig.library.model().getActionManager().undo();
    EXPECT_TRUE (rig.lane (5).getNotes().empty());
}

TEST (KSLibraryPanel, aRiffOfAFirstFormatPresetIsConvertedInMemoryAndTheFileKept)
{
    PageRig rig;
    auto& presets = rig.library.library();
    const auto file = presets.getUserFolder().getChildFile ("Old.ksp");
    // Works on a copy in the user folder, so the fixture itself is not touched.
    ASSERT_TRUE (juce::File (OSTREL_TEST_DATA_DIR).getChildFile ("state-v1/preset-v1.xml").copyFileTo (file));
    // The file was put there behind the library's back, so the library has to read its folder
    // again before "UOld" is known.
    presets.updateContent();
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));

    // Riff 1 of the fixture: quantisation 3 and shuffle 12.9 in the first format.
    auto& lane = *rig.page->riffLanes[2];
    rig.library.popups().clear();
    lane.itemDropped (drag ("pR1 UOld"));
    // The first format's quantisation 3 corresponds to 5 in the present one. Shuffle loses its
    // fraction instead of being rounded: 12.9 becomes 12, not 13.
    EXPECT_EQ (rig.lane (2).getQuantization(), 5);
    EXPECT_EQ (rig.lane (2).getShuffle(), 12);
    EXPECT_EQ (presets.getLoadedRiffName (2), "Old");
    EXPECT_EQ (presets.getPreloadedPreset(), "UOld");
    EXPECT_TRUE (rig.library.popups().empty());

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    // Comparing the bytes would also reveal a file written again with equal content but another
    // layout.
    EXPECT_EQ (after, before) << "a drop only reads the preset";
}

TEST (KSLibraryPanel, followsTheBrowserFolderFavouritesAndALoadFromTheList)
{
    PageRig rig;
    auto& p = *rig.page;
    auto& presets = rig.library.library();
    using Item = KSLibraryPanel::BrowserPresetItem;

    // The index -1 means that no pack is chosen.
    presets.setBrowserFolder (KSPresetManager::FolderId::Factory, -1);
    EXPECT_TRUE (p.rootItem->getSubItem (1)->isSelected());
    EXPECT_FALSE (p.packHeader->isVisible());

    presets.setBrowserFolder (KSPresetManager::FolderId::Pack, -1);
    p.packsUpdated();
    ASSERT_EQ (p.packsItem->getNumSubItems(), 2);
    EXPECT_EQ (static_cast<Item*> (p.packsItem->getSubItem (0))->text, "Create New Pack +");
    // With no pack chosen the row for creating one is selected, and the pack header is shown for
    // it.
    EXPECT_TRUE (p.packsItem->getSubItem (0)->isSelected());
    EXPECT_TRUE (p.packHeader->isVisible());

    auto* favourites = static_cast<Item*> (p.rootItem->getSubItem (3));
    // The folder's heart follows the library directly: active with a favourite present, inactive
    // once the last one is removed.
    presets.setFavorite ("UNight Drive", true);
    EXPECT_EQ (favourites->offImage, KSImages::images().at ("loveActive").get());
    presets.setFavorite ("UNight Drive", false);
    EXPECT_EQ (favourites->offImage, KSImages::images().at ("loveInactive").get());

    struct Clicks : juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { ++count; }
        int count = 0;
    } clicks;
    p.closeButton->addListener (&clicks);
    presets.previewPreset ("UNight Drive");
    // Loading from the list ends the preview and closes the page through a click on its close
    // button, so whoever listens to that button hears of it exactly once.
    p.presetList->onPresetLoaded();
    pump (30);
    EXPECT_TRUE (presets.getPreviewedPreset().isEmpty());
    EXPECT_EQ (clicks.count, 1);
    p.closeButton->removeListener (&clicks);

    // The pack job's callbacks come from a pool thread and only post.
    std::thread job ([&presets] { presets.onPackJobProgress(); });
    // Joining before the pump shows that the callback finishes without the message loop; the bar
    // changes only when the posted message is handled.
    job.join();
    pump (30);
    EXPECT_TRUE (p.progressBar->isVisible());
    std::thread end ([&presets] { presets.onPackJobFinished(); });
    end.join();
    pump (30);
    EXPECT_FALSE (p.progressBar->isVisible());

    std::thread late ([&presets] { presets.onPackJobProgress(); });
    late.join();
    // The progress message is still queued when the page goes. The page must take its callback out
    // of the library, and the message must then do nothing.
    rig.page.reset();
    EXPECT_FALSE (static_cast<bool> (presets.onPackJobProgress));
    pump (30);
}

//==============================================================================
TEST (KSSavePresetPanel, proposesTrimsAndSavesThroughThePopupQueue)
{
    PageRig rig;
    auto& p = *rig.page;
    auto& form = *p.savePresetPanel;
    auto& presets = rig.library.library();
    auto& popups = rig.library.popups();

    // A factory preset cannot be overwritten, so its proposal gets a suffix; a user preset keeps
    // its name, so saving again means overwriting it.
    EXPECT_EQ (KSSavePresetPanel::proposedName ("FDeep"), "Deep (edit)");
    EXPECT_EQ (KSSavePresetPanel::proposedName ("UDeep"), "Deep");
    EXPECT_EQ (KSSavePresetPanel::proposedName (""), "");

    presets.loadPreset ("UNight Drive", KSPresetManager::LoadingMode::Normal);
    p.setSavePresetPanelVisible (true);
    // The form takes name and tags from the loaded preset when it opens, so the load has to come
    // first.
    EXPECT_EQ (form.nameEditor->getText(), "Night Drive");
    EXPECT_EQ (form.tags, (std::array<std::uint8_t, 3> { 2, 42, 0 }));
    EXPECT_EQ (presets.getBrowserFolder(), KSPresetManager::FolderId::User);

    // A factory name, trimmed and in another case: popup 8, nothing written.
    popups.clear();
    form.nameEditor->setText ("  deep  ", false);
    form.saveButton->triggerClick();
    pump (20);
    ASSERT_EQ (popups.size(), 1u);
    EXPECT_EQ (popups.front().type, KSPopupType::presetAlreadyExists);
    // The popup shows the name as typed after trimming, not in the factory preset's spelling.
    EXPECT_EQ (popups.front().text, "deep");

    // A user name in another case: popup 17; "No" keeps everything, "Yes" overwrites the
    // stored file and writes no second one.
    popups.clear();
    form.nameEditor->setText ("DEEPISH", false);
    form.saveButton->triggerClick();
    pump (20);
    ASSERT_EQ (popups.size(), 1u);
    EXPECT_EQ (popups.front().type, KSPopupType::presetOverwriteQuestion);
    // The popup stays in the queue, so the same callback can be tried with both answers, first 0
    // for "No", then 1 for "Yes".
    popups.front().resultCallback (0);
    EXPECT_TRUE (form.isVisible());
    int saved = 0;
    form.onPresetSaved = [&saved] { ++saved; };
    popups.front().resultCallback (1);
    EXPECT_EQ (saved, 1);
    const auto files = presets.getUserFolder().findChildFiles (juce::File::findFiles, false, "*.ksp");
    int deepish = 0;
    for (auto& f : files)
        deepish += f.getFileNameWithoutExtension().equalsIgnoreCase ("deepish") ? 1 : 0;
    EXPECT_EQ (deepish, 1);

    // A name the library refuses as a file name: popup 7, nothing written.
    popups.clear();
    form.nameEditor->setText ("..", false);
    form.saveButton->triggerClick();
    pump (20);
    ASSERT_EQ (popups.size(), 1u);
    EXPECT_EQ (popups.front().type, KSPopupType::presetSaveFailed);

    // The callback outlives the form safely.
    popups.clear();
    form.nameEditor->setText ("Night Drive", false);
    form.saveButton->triggerClick();
    pump (20);
    ASSERT_EQ (popups.size(), 1u);
    // Copied so that the call after the page's end depends on nothing but what the callback itself
    // holds.
    auto callback = popups.front().resultCallback;
    rig.page.reset();
    callback (1);
}

TEST (KSSavePresetPanel, randomNamesAreNeverTakenAndTagsAreChosenInThePopup)
{
    PageRig rig;
    auto& p = *rig.page;
    auto& form = *p.savePresetPanel;
    p.setSavePresetPanelVisible (true);

    const auto taken = form.collectExistingDisplayNames();
    EXPECT_TRUE (taken.count ("Deep") == 1 && taken.count ("Night Drive") == 1);

    // The names are random, so one click proves little; twenty make a clash more likely to show.
    for (int i = 0; i < 20; ++i)
    {
        form.randomNameButton->triggerClick();
        pump (5);
        // Both sides are put in lower case, because names differing only in case count as the same
        // preset.
        auto lower = form.nameEditor->getText().toLowerCase().toStdString();
        for (auto& t : taken)
            EXPECT_NE (lower, juce::String (t).toLowerCase().toStdString());
    }

    form.tagSelectors[2]->triggerClick();
    pump (10);
    EXPECT_TRUE (form.tagPopup->isVisible());
    // The popup is a child of the page, because a child of the form would be cut off at the form's
    // edges.
    EXPECT_EQ (form.tagPopup->getParentComponent(), &p);
    // Here the index is the tag itself, so buttons[5] sets tag 5; in the filter popup it is one
    // less than the tag.
    form.tagPopup->buttons[5]->triggerClick();
    pump (10);
    EXPECT_EQ (form.tags[2], 5);
    EXPECT_FALSE (form.tagPopup->isVisible());
    EXPECT_EQ (form.tagSelectors[2]->text, KSLook::presetTags[5]);
}

//==============================================================================
TEST (KSLibraryPanel, contactSheets)
{
    PageRig rig;
    auto& p = *rig.page;
    // Names, a solo and a lock are set so that the pictures show lanes in different states.
    rig.library.library().setLoadedRiffName (0, "Deep");
    rig.library.library().setLoadedRiffName (3, "Night Drive");
    rig.lane (1).setSolo (true, true);
    rig.lane (2).setLocked (true);

    kstest::ContactSheet sheet ("KSLibraryPanel");
    p.resized();
    sheet.add ("page with the folder tree", p);
    p.setSavePresetPanelVisible (true);
    sheet.add ("save form open", p);
    p.setSavePresetPanelVisible (false);

    // The page as a 1024 x 768 editor shows it, with both forms open: four rows and more.
    for (const auto* name : { "UAlpha", "UBravo", "UCharlie" })
        ASSERT_TRUE (rig.library.library().savePreset (name, {}));
    p.setSize (1022, 719);
    p.setSavePresetPanelVisible (true);
    p.packHeader->setVisible (true);
    p.resized();
    // A sheet of its own, written at once, for this other page size; the page then returns to 1000
    // x 800 for the remaining pictures.
    kstest::ContactSheet forms ("KSLibraryPanel-forms");
    forms.add ("1022 x 719: save form and pack header open", p);
    EXPECT_TRUE (forms.write().existsAsFile());
    p.setSavePresetPanelVisible (false);
    p.packHeader->setVisible (false);
    p.setSize (1000, 800);

    p.genreFilterButton->triggerClick();
    pump (20);
    // Choosing tag 2 first puts both a chosen button and an active filter label in the picture.
    p.genreFilterPopup->buttons[1]->triggerClick();
    pump (20);
    sheet.add ("genre popup", p);
    p.genreFilterButton->triggerClick();
    pump (20);

    for (int i = 0; i < 6; ++i)
        sheet.add ("riff lane " + juce::String (i + 1), *p.riffLanes[(size_t) i]);

    sheet.add ("remix all", *p.remixAllButton);
    EXPECT_TRUE (sheet.write().existsAsFile());
}

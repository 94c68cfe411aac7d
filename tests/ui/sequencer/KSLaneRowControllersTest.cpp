/*
 * Checks the two control groups of each sequencer lane, the strip and the grid controls, against
 * one model with six lanes. RowRig puts both groups on a page; the tests click buttons, send mouse
 * gestures or call handlers directly, then read the lanes, the button states and the number of
 * undo steps. A triggerClick is delivered through the message queue, so the message loop has to
 * run before its effect can be read. Export tests create a RecordingExportPlatform, which records
 * the dialogs and drags and supplies the file the dialog answers with.
 */
#include "LaneRowTestSupport.h"

#include "model/KSPopupType.h"
#include "ui/look/KSLook.h"
#include "ui/sequencer/KSGridController.h"
#include "ui/sequencer/KSRiffController.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

namespace
{
using rowtest::Rig;
using widgettest::mouseAt;

/** Presses the component at from, moves it to each point, releases at the last one. */
void gesture (juce::Component& c, juce::Point<float> from, std::vector<juce::Point<float>> through)
{
    // With no further points this is a plain click, released where it was pressed. Otherwise the
    // moves and the release carry the original press position and are marked as moved, which lets
    // a component tell a drag from a click.
    c.mouseDown (mouseAt (c, from));
    for (auto p : through)
        c.mouseDrag (mouseAt (c, p, juce::ModifierKeys::leftButtonModifier, 1, true, from));
    c.mouseUp (mouseAt (c, through.empty() ? from : through.back(), juce::ModifierKeys(), 1, ! through.empty(), from));
}

// The controls refer to the model in the base class, and the grids also to look. Members are
// destroyed in reverse order and before the base, so grids go first, then strips, then look, and
// the model last. Keep look declared above the grids.
struct RowRig : Rig
{
    RowRig()
    {
        // Lane i gets one row, 40 pixels below the one before, with the strip at the left and the
        // grid controls at x = 800. Lanes are counted from 0 here, while names shown to the user
        // count from 1.
        for (int i = 0; i < 6; ++i)
        {
            strips[(std::size_t) i] = std::make_unique<KSRiffController> ((std::uint8_t) i, model);
            strips[(std::size_t) i]->setBounds (0, 10 + 40 * i, 120, 36);
            page.addAndMakeVisible (*strips[(std::size_t) i]);
            grids[(std::size_t) i] = std::make_unique<KSGridController> ((std::uint8_t) i, model, nullptr, &look);
            grids[(std::size_t) i]->setBounds (800, 10 + 40 * i, 120, 36);
            page.addAndMakeVisible (*grids[(std::size_t) i]);
        }
    }

    KSRiffController& strip (int i) { return *strips[(std::size_t) i]; }
    KSGridController& grid (int i) { return *grids[(std::size_t) i]; }
    std::size_t undoSteps() { return model.getActionManager().getNumUndoSteps(); }

    KSDefaultLAF look;
    std::array<std::unique_ptr<KSRiffController>, 6> strips;
    std::array<std::unique_ptr<KSGridController>, 6> grids;
};

bool drawsColour (juce::Component& c, juce::Colour colour)
{
    // The component is judged by its painted pixels, so one pixel near the wanted colour anywhere
    // in it is enough.
    return kstest::countPixels (kstest::ContactSheet::snapshot (c), colour, {}, 6) > 0;
}
} // namespace

//==============================================================================
TEST (KSRiffController, RegenerateAndRemixKeepTheDiceModeAndChangeOnlyTheirLane)
{
    RowRig rig;
    // The mode is set to the opposite of the action tried: remix while regenerating, random while
    // remixing. An action that switched the mode to do its work and left it there would be caught.
    rig.model.setDiceMode (KSDiceMode::remix);
    rig.lane (3).setLink (true);
    // Lane 4 is linked like lane 3, yet the loop below expects its notes to stay the same.
    rig.lane (4).setLink (true);

    std::array<KSNoteList, 6> before;
    for (int i = 0; i < 6; ++i)
        before[(std::size_t) i] = rig.lane (i).getNotes();

    // A random result may happen to equal the old notes, so up to five clicks are tried. For the
    // same reason the undo check below asks for at least one step, not an exact number.
    for (int attempt = 0; attempt < 5 && rig.lane (3).getNotes() == before[3]; ++attempt)
        rig.strip (3).randomizeButton.triggerClick(), juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_NE (rig.lane (3).getNotes(), before[3]);
    EXPECT_EQ (rig.model.getDiceMode(), KSDiceMode::remix);
    for (int i : { 0, 1, 2, 4, 5 })
        EXPECT_EQ (rig.lane (i).getNotes(), before[(std::size_t) i]) << "lane " << i;
    EXPECT_GE (rig.undoSteps(), 1u);

    rig.model.setDiceMode (KSDiceMode::random);
    const auto steps = rig.undoSteps();
    rig.strip (3).remix();
    EXPECT_EQ (rig.model.getDiceMode(), KSDiceMode::random);
    EXPECT_EQ (rig.undoSteps(), steps + 1);
}

TEST (KSRiffController, IconsTakeTheLaneColourAndTheLearnTablesNameTheLane)
{
    RowRig rig;
    rig.page.setSize (2048, 1536);
    rig.strip (0).setBounds (0, 0, 600, 240);
    rig.strip (1).setBounds (0, 300, 600, 240);
    EXPECT_TRUE (drawsColour (rig.strip (0).randomizeButton, KSColours::activeAccent));
    EXPECT_TRUE (drawsColour (rig.strip (0).remixButton, KSColours::activeAccent));
    EXPECT_TRUE (drawsColour (rig.strip (1).randomizeButton, juce::Colour (0xff84f5b3U)));
    // Rules out an icon that still has accent pixels next to the lane's own colour.
    EXPECT_FALSE (drawsColour (rig.strip (1).randomizeButton, KSColours::activeAccent));

    const auto strip = rig.strip (4).getMidiLearnTargets();
    // The size is asserted, not just expected, because the lines below index into the table.
    ASSERT_EQ (strip.size(), 5u);
    EXPECT_STREQ (strip[2].command->identifier, "riff-5-mute");
    EXPECT_STREQ (strip[2].command->displayName, "Mute Riff 5");
    EXPECT_EQ (strip[2].target, &rig.strip (4).muteButton);

    const auto row = rig.grid (2).getMidiLearnTargets();
    ASSERT_EQ (row.size(), 6u);
    const char* expected[] { "riff-3-speed-half", "riff-3-speed-double", "riff-3-export", "riff-3-octave", "riff-3-lock", "riff-3-clear" };
    for (std::size_t k = 0; k < row.size(); ++k)
        EXPECT_STREQ (row[k].command->identifier, expected[k]);
    EXPECT_FALSE (row[3].command->keyMappable) << "the octave learns controllers only";
    EXPECT_EQ (row[3].target, &rig.grid (2).octaveControl);
}

TEST (KSRiffController, SelectorsFollowTheSelectionRules)
{
    RowRig rig;
    // A mask of 0 means that no selection has been made, and every lane then counts as selected.
    ASSERT_EQ (rig.model.getSelectedRiffsMask(), 0);

    const auto selectorOf = [&] (int i) -> KSRiffSelectorButton& { return rig.strip (i).selectorButton; };
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (selectorOf (i).isLaneSelected());

    // Taken from lane 2 but used for the other selectors too, which works because the strips all
    // have the same size.
    const auto centre = selectorOf (2).getLocalBounds().getCentre().toFloat();
    gesture (selectorOf (2), centre, {});
    // The first click starts from all six lanes and takes out the clicked one: 0b111111 without
    // bit 2 is 0b111011.
    EXPECT_EQ (rig.model.getSelectedRiffsMask(), 0b111011);
    EXPECT_FALSE (selectorOf (2).getToggleState());

    // A double click: only lane 2.
    auto& second = selectorOf (1);
    // A real double click also delivers its ordinary clicks, so they are sent first. Whatever they
    // do to the mask, the double click must leave bit 1 alone.
    gesture (second, centre, {});
    gesture (second, centre, {});
    second.mouseDoubleClick (mouseAt (second, centre));
    EXPECT_EQ (rig.model.getSelectedRiffsMask(), 0b000010);

    // The only selected lane stays selected.
    gesture (second, centre, {});
    EXPECT_EQ (rig.model.getSelectedRiffsMask(), 0b000010);

    // Moving inside the selector is no drag, and its release still selects.
    gesture (selectorOf (4), centre, { centre + juce::Point<float> (6.0f, 3.0f) });
    // Lane 4 joins lane 1: bits 4 and 1 make 0b010010.
    EXPECT_EQ (rig.model.getSelectedRiffsMask(), 0b010010);

    // Leaving it is a drag: the release selects nothing.
    gesture (selectorOf (4), centre, { centre + juce::Point<float> (0.0f, 60.0f) });
    EXPECT_EQ (rig.model.getSelectedRiffsMask(), 0b010010);
}

TEST (KSRiffController, SelectorDropsSwapOrCopyOtherLanesOnly)
{
    RowRig rig;
    auto& selector = rig.strip (3).selectorButton;
    // The source component is null, so the selector has only the text to go by: "rs" for a swap or
    // "rd" for a copy, then the lane counted from 0.
    const auto details = [] (const char* text) { return juce::DragAndDropTarget::SourceDetails { juce::String (text), nullptr, {} }; };

    EXPECT_FALSE (selector.isInterestedInDragSource (details ("rs3")));
    EXPECT_TRUE (selector.isInterestedInDragSource (details ("rs0")));
    EXPECT_TRUE (selector.isInterestedInDragSource (details ("rd4")));
    EXPECT_FALSE (selector.isInterestedInDragSource (details ("gategrid:0:1")));

    // One note in each lane, with different pitches, makes a swap distinguishable from a copy.
    rig.lane (0).clearNotes();
    rig.lane (0).appendNoteEngineSteps (0, 100, 61, false, false);
    rig.lane (3).clearNotes();
    rig.lane (3).appendNoteEngineSteps (0, 100, 73, false, false);

    selector.itemDragEnter (details ("rs0"));
    EXPECT_TRUE (selector.isDragHovering());
    // The refused drop must still end the hover that itemDragEnter began, and it must not leave an
    // undo step.
    selector.itemDropped (details ("rs9"));   // not a lane: nothing
    EXPECT_EQ (rig.undoSteps(), 0u);
    EXPECT_FALSE (selector.isDragHovering());

    selector.itemDropped (details ("rs0"));
    EXPECT_EQ (rig.undoSteps(), 1u);
    EXPECT_EQ (rig.lane (3).getNotes()[0].pitch, 61);
    EXPECT_EQ (rig.lane (0).getNotes()[0].pitch, 73);

    // Lane 0 holds pitch 73 since the swap, so that is what the copy brings to lane 4. Each
    // accepted drop is one undo step.
    rig.strip (4).selectorButton.itemDropped (details ("rd0"));
    EXPECT_EQ (rig.undoSteps(), 2u);
    EXPECT_EQ (rig.lane (4).getNotes()[0].pitch, 73);
}

TEST (KSRiffController, SoloUnmutesAndTheMeterShowsTheSoundingVelocity)
{
    RowRig rig;
    auto& strip = rig.strip (2);
    strip.muteButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_TRUE (rig.lane (2).isMuted());
    EXPECT_TRUE (strip.muteButton.getToggleState());

    strip.soloButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_TRUE (rig.lane (2).isSoloed());
    EXPECT_FALSE (rig.lane (2).isMuted());
    EXPECT_FALSE (strip.muteButton.getToggleState());
    // One step for the mute and one for the solo: the unmuting that comes with the solo belongs to
    // the solo's step.
    EXPECT_EQ (rig.undoSteps(), 2u);

    auto& meter = strip.selectorButton.getMeter();
    strip.selectorButton.activeStateChanged (true);
    EXPECT_TRUE (meter.isTimerRunning());
    // Called by hand, so the check doesn't have to wait for the timer.
    meter.timerCallback();
    EXPECT_EQ (meter.getTargetLevel(), 0.0f) << "nothing sounds";
    strip.selectorButton.activeStateChanged (false);
    EXPECT_FALSE (meter.isTimerRunning());
}

TEST (KSRiffController, SoloAndMuteClicksAreUndoneAndRedoneWithTheirButtons)
{
    RowRig rig;
    auto& strip = rig.strip (2);
    auto& lane = rig.lane (2);
    auto& history = rig.model.getActionManager();

    /** Mute and solo of the lane, and the strip's buttons showing them. */
    const auto expect = [&] (bool muted, bool soloed, const char* when)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (lane.isMuted(), muted) << when;
        EXPECT_EQ (lane.isSoloed(), soloed) << when;
        EXPECT_EQ (strip.muteButton.getToggleState(), muted) << when;
        EXPECT_EQ (strip.soloButton.getToggleState(), soloed) << when;
    };

    strip.muteButton.triggerClick();
    expect (true, false, "muted");
    strip.soloButton.triggerClick();
    expect (false, true, "soloed, which unmutes");

    // One undo must take back both halves of the solo click: the solo goes and the mute it had
    // removed returns.
    history.undo();
    expect (true, false, "solo undone: muted again");
    history.undo();
    expect (false, false, "mute undone");
    history.redo();
    expect (true, false, "mute redone");
    history.redo();
    expect (false, true, "solo redone");
}

//==============================================================================
TEST (KSGridController, ExportButtonsClickOnceOrDragOnce)
{
    RowRig rig;
    auto& button = rig.grid (0).exportButton;
    button.setSize (30, 30);
    int clicks = 0, drags = 0;
    // Replacing both actions keeps real exports out of this test, which is only about telling
    // clicks from drags.
    button.clickAction = [&] { ++clicks; };
    button.dragAction = [&] (juce::Component& source) { ++drags; EXPECT_EQ (&source, &button); };
    const juce::Point<float> c (15.0f, 15.0f);

    gesture (button, c, {});
    EXPECT_EQ (clicks, 1);
    gesture (button, c, { c + juce::Point<float> (2.0f, 0.0f), c });
    EXPECT_EQ (clicks, 2) << "below 3 px and back: a click";
    // The drag begins at 3 pixels and is reported once, although more moves follow. Coming back to
    // the press point does not turn it into a click again.
    gesture (button, c, { c + juce::Point<float> (3.0f, 0.0f), c + juce::Point<float> (9.0f, 0.0f), c });
    EXPECT_EQ (drags, 1);
    EXPECT_EQ (clicks, 2) << "no click after a drag";

    // The same rule on a button outside any lane, this time with vertical movement.
    KSDragExportButton all ("exportGategrid", juce::DrawableButton::ImageFitted);
    all.setSize (30, 30);
    int allClicks = 0, allDrags = 0;
    all.clickAction = [&] { ++allClicks; };
    all.dragAction = [&] (juce::Component&) { ++allDrags; };
    gesture (all, c, {});
    gesture (all, c, { c + juce::Point<float> (0.0f, 3.0f), c + juce::Point<float> (0.0f, 8.0f) });
    EXPECT_EQ (allClicks, 1);
    EXPECT_EQ (allDrags, 1);
}

TEST (KSGridController, ExportNamesWritesOnlyConfirmedFilesAndReportsFailures)
{
    // The lane index 2 becomes "riff_3", and juce::Time counts months from 0, so 0 is January and
    // is written as 01. Both building and formatting use local time, so the result does not depend
    // on the time zone.
    EXPECT_EQ (KS::riffExportFileName (2, juce::Time (2025, 0, 31, 14, 5, 0, 0, true)), "riff_3_2025-01-31_14-05.mid");
    EXPECT_EQ (KS::allRiffsExportFileName (juce::Time (2025, 0, 31, 14, 5, 0, 0, true)), "ostrel_all_riffs_2025-01-31_14-05.mid");

    RowRig rig;
    rowtest::RecordingExportPlatform platform;
    auto& grid = rig.grid (0);

    // Cancelled: no file.
    grid.exportByClick();
    // The platform has no answer yet, which stands for a cancelled dialog. Cancelling is not a
    // failure, so no popup may appear.
    ASSERT_EQ (platform.dialogs.size(), 1u);
    EXPECT_EQ (platform.dialogs[0].title, "Export sequencer as MIDI");
    EXPECT_TRUE (platform.dialogs[0].proposed.getFileName().startsWith ("riff_1_"));
    EXPECT_TRUE (rowtest::takePopups (rig.model).empty());

    // Confirmed: written, with ".mid" added.
    const auto folder = platform.getTemporaryFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // Given without an extension, so that the file found below shows the ".mid" was added.
    platform.answer = folder.getChildFile ("groove");
    grid.exportByClick();
    EXPECT_TRUE (folder.getChildFile ("groove.mid").existsAsFile());

    // Not writable: one blank popup naming the file.
    platform.answer = juce::File ("/proc/ostrel-no-such-folder/groove.mid");
    grid.exportByClick();
    const auto popups = rowtest::takePopups (rig.model);
    ASSERT_EQ (popups.size(), 1u);
    EXPECT_EQ (popups[0].first, (int) KSPopupType::blank);
    EXPECT_TRUE (popups[0].second.contains ("groove.mid"));
}

TEST (KSGridController, ALaneExportButtonOpensTheDialogOnAClickAndDragsTheFileOnADrag)
{
    RowRig rig;
    rowtest::RecordingExportPlatform platform;
    auto& button = rig.grid (4).exportButton;
    button.setSize (30, 30);
    const juce::Point<float> c (15.0f, 15.0f);

    // Moves about 1.4 pixels, below the 3 that start a drag, so the release counts as a click and
    // opens the dialog.
    gesture (button, c, { c + juce::Point<float> (1.0f, 1.0f) });
    EXPECT_EQ (platform.dialogs.size(), 1u);
    EXPECT_TRUE (platform.drags.empty());

    gesture (button, c, { c + juce::Point<float> (0.0f, 4.0f), c + juce::Point<float> (0.0f, 20.0f) });
    EXPECT_EQ (platform.dialogs.size(), 1u) << "no dialog after a drag";
    ASSERT_EQ (platform.drags.size(), 1u);
    // The outer index picks the drag, the inner one the file within it. Lane index 4 gives the
    // name "riff_5_".
    EXPECT_TRUE (juce::File (platform.drags[0][0]).getFileName().startsWith ("riff_5_"));
    EXPECT_TRUE (juce::File (platform.drags[0][0]).existsAsFile());
}

TEST (KSGridController, DragExportsGetFoldersOfTheirOwnAndOldOnesGo)
{
    RowRig rig;
    rowtest::RecordingExportPlatform platform;
    auto& grid = rig.grid (0);

    grid.exportByDrag (grid.exportButton);
    grid.exportByDrag (grid.exportButton);
    ASSERT_EQ (platform.drags.size(), 2u);
    const juce::File first (platform.drags[0][0]), second (platform.drags[1][0]);
    EXPECT_TRUE (first.getFileName().startsWith ("riff_1_"));
    EXPECT_TRUE (first.existsAsFile());
    EXPECT_TRUE (second.existsAsFile());
    // Both files have the same name, so folders of their own are what keeps the second export from
    // overwriting the first.
    EXPECT_NE (first.getParentDirectory(), second.getParentDirectory());
    EXPECT_EQ (first.getFileName(), second.getFileName());
    EXPECT_EQ (first.getParentDirectory().getParentDirectory(), KS::getDragExportRoot());

    // A folder from two days ago goes at the next drag.
    ASSERT_TRUE (first.getParentDirectory().setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (2.0)));
    grid.exportByDrag (grid.exportButton);
    EXPECT_FALSE (first.getParentDirectory().exists());
    EXPECT_TRUE (second.existsAsFile());

    // A write that fails starts no drag and says so.
    platform.drags.clear();
    // The writer returns false, which must stop the export before a drag begins and leave one
    // popup for the user.
    EXPECT_FALSE (KS::exportByDrag (rig.model, grid.exportButton, "x.mid", [] (const juce::File&) { return false; }));
    EXPECT_TRUE (platform.drags.empty());
    EXPECT_EQ (rowtest::takePopups (rig.model).size(), 1u);
}

TEST (KSGridController, OctaveLockAndClear)
{
    RowRig rig;
    auto& grid = rig.grid (1);
    auto& lane = rig.lane (1);
    auto& slider = *grid.octaveSlider;

    // States run from 0 to 4 in octaves, with 2 as the centre, so the text is (state - 2) * 12: 3
    // gives +12 and 0 gives -24. State 9 is limited to 4, hence +24.
    grid.octaveStateChanged (1, 3);
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "+12");
    grid.octaveStateChanged (1, 0);
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "-24");
    grid.octaveStateChanged (1, 9);
    EXPECT_EQ (slider.getTextFromValue (slider.getValue()), "+24");

    // A drag across several octaves: one undo step.
    lane.setOctaveState (2, false, true);
    // Read after the lane is set to state 2, so only the drag is counted.
    const auto before = rig.undoSteps();
    grid.sliderDragStarted (&slider);
    // The synchronous notifications arrive between the start and end calls, as in a real drag,
    // which lets the three changes become one undo step. The last value wins: -12 / 12 + 2 is
    // state 1.
    for (double v : { 12.0, 24.0, -12.0 })
        slider.setValue (v, juce::sendNotificationSync);
    grid.sliderDragEnded (&slider);
    EXPECT_EQ (lane.getOctaveState(), 1);
    EXPECT_EQ (rig.undoSteps(), before + 1);

    // The lock goes through the lane and follows it.
    grid.lockButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_TRUE (lane.isLocked());
    // Now from the lane to the button. The message loop is not run here, so the button has to
    // follow at once.
    lane.setLocked (false);
    EXPECT_FALSE (grid.lockButton.getToggleState());
    lane.setLocked (true);
    EXPECT_TRUE (grid.lockButton.getToggleState());

    // Clearing a locked lane does nothing.
    lane.clearNotes();
    lane.appendNoteEngineSteps (0, 100, 60, false, false);
    grid.clearButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (lane.getNotes().size(), 1u);
    lane.setLocked (false);
    grid.clearButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_TRUE (lane.getNotes().empty());

    // The speed buttons never stay on.
    grid.halfSpeedButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_FALSE (grid.halfSpeedButton.getToggleState());
}

TEST (KSGridController, HalfSpeedUndoneThenDoubleSpeedCompressesAndRedoStretchesAgain)
{
    RowRig rig;
    auto& grid = rig.grid (1);
    auto& lane = rig.lane (1);
    auto& history = rig.model.getActionManager();
    // Two notes of length 400, at 0 and 1600, give the speed changes a known riff to work on.
    lane.clearNotes();
    lane.appendNoteEngineSteps (0, 400, 60, false, false);
    lane.appendNoteEngineSteps (1600, 400, 64, false, false);
    const auto original = lane.getNotes();

    // Calling onClick directly runs the handler at once, so this test needs no message loop.
    grid.halfSpeedButton.onClick();
    const auto stretched = lane.getNotes();
    ASSERT_EQ (lane.getNoteLengthScaleDepth(), -1);

    history.undo();
    EXPECT_EQ (lane.getNotes(), original);
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 0);
    // The scale history must be undone together with the notes. A leftover entry would make the 2x
    // button return to stored notes instead of compressing.
    EXPECT_TRUE (lane.getNoteLengthScaleHistory().empty());

    history.redo();
    EXPECT_EQ (lane.getNotes(), stretched);
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), -1);
    history.undo();

    // After the undo, 2x compresses the riff instead of stepping back to the notes it has.
    grid.doubleSpeedButton.onClick();
    // Depth 1 is one compression counted from 0, not from the undone -1. The length 400 becomes
    // 200, and the two notes become four.
    EXPECT_EQ (lane.getNoteLengthScaleDepth(), 1);
    ASSERT_EQ (lane.getNotes().size(), 4u);
    EXPECT_EQ (lane.getNotes()[0].length, 200);
}

//==============================================================================
TEST (KSLaneRows, ContactSheets)
{
    RowRig rig;
    rig.page.setSize (2048, 1536);
    kstest::ContactSheet strips ("KSRiffController");
    kstest::ContactSheet grids ("KSGridController");

    for (int i = 0; i < 6; ++i)
    {
        rig.strip (i).setBounds (0, 0, 150, 70);
        rig.grid (i).setBounds (0, 0, 150, 70);
    }

    strips.add ("lane 1, all selected", rig.strip (0));
    // Changes to the model pile up from picture to picture, so the order of these lines decides
    // what each one shows. Lane 2, for example, is still soloed when lane 3 is drawn muted.
    rig.lane (1).setSolo (true, true);
    strips.add ("lane 2 soloed", rig.strip (1));
    rig.lane (2).setMute (true, true);
    strips.add ("lane 3 muted", rig.strip (2));
    rig.model.setSelectedRiff (3);
    strips.add ("lane 4 alone selected", rig.strip (3));
    strips.add ("lane 5 not selected", rig.strip (4));
    rig.strip (5).selectorButton.itemDragEnter ({ "rs0", nullptr, {} });
    strips.add ("lane 6 under a riff drag", rig.strip (5));
    // Ends the hover begun for the picture, so the selector does not stay highlighted.
    rig.strip (5).selectorButton.itemDragExit ({ "rs0", nullptr, {} });
    strips.add ("drag image of lane 3", 75, 70, [&] (juce::Graphics& g, int w, int h)
    {
        auto& selector = rig.strip (2).selectorButton;
        // The drag image is made at the selector's current size, so the selector takes the size of
        // the sheet's cell for a moment and then gets its old bounds back.
        const auto old = selector.getBounds();
        selector.setSize (w, h);
        g.drawImageAt (selector.createDragImage(), 0, 0);
        selector.setBounds (old);
    });

    grids.add ("lane 1", rig.grid (0));
    rig.lane (1).setLocked (true);
    // State 4 is the highest octave, +24, and state 0 further down is the lowest, -24.
    rig.lane (1).setOctaveState (4, false, true);
    grids.add ("lane 2 locked, +24", rig.grid (1));
    rig.lane (2).setOctaveState (0, false, true);
    grids.add ("lane 3 at -24", rig.grid (2));

    EXPECT_TRUE (strips.write().existsAsFile());
    EXPECT_TRUE (grids.write().existsAsFile());
}

/*
 * Tests the scale popup, whose clicks change all six lanes at once as a preview that is later kept
 * or taken back. PopupRig sets up six lanes with different keys and scales, and press() works the
 * popup's buttons as the mouse would. Most tests follow one path: capture the lanes, call
 * prepareToShow, preview, leave in some way, then compare the lanes and the number of undo steps.
 * The later tests use the custom scale editor inside the popup, with its note buttons, name field,
 * saving and audition. User scales live in the shared KSUserScales, and the first one saved in a
 * test gets id 68.
 */
#include "ScaleChooserTestSupport.h"

#include "ui/look/WidgetTestSupport.h"
#include "ui/sequencer/KSScalePopup.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSHeadlessDesktop.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace
{
    using choosertest::captureLanes;
    using choosertest::scaleIds;
    using widgettest::mouseAt;

    // Factory ids count from 1, so the button or table entry of a factory scale is at id - 1.
    constexpr std::uint16_t chromatic = 1, blues = 2, major = 3, minor = 4, dorian = 5;

    /** A press and a release in the middle of a button, as the mouse gives them. */
    void press (juce::Button& button)
    {
        const auto centre = button.getLocalBounds().getCentre().toFloat();
        choosertest::mouseDownOn (button, mouseAt (button, centre));
        choosertest::mouseUpOn (button, mouseAt (button, centre, juce::ModifierKeys()));
    }

    /** A popup 600 x 450 on a model whose six lanes are in keys 0, 2, ..., 10 and on
        different scales; counts the closes.
    */
    struct PopupRig
    {
        PopupRig()
        {
            // Lanes 0, 3 and 5 share Minor and the others differ. A restore that gave every lane
            // the scale of lane 0 would therefore be caught.
            const std::uint16_t scales[] { minor, major, dorian, minor, blues, minor };

            for (int i = 0; i < KSManager::numSequencers; ++i)
            {
                models.lane (i).setKey (static_cast<std::uint8_t> (2 * i));
                models.lane (i).setScaleType (scales[i], true);
                // The notes are fitted before a test takes its first capture, so the starting
                // state already agrees with each lane's scale.
                models.lane (i).fitToScale();
            }

            // The callback only counts. The popup stays as it is, so a test can go on using it
            // after a close.
            popup = std::make_unique<KSScalePopup> (model(), [this] { ++closes; });
            popup->setBounds (0, 0, 600, 450);
        }

        KSManager& model()  { return models.model(); }
        KSSequencer& lane (int index)  { return models.lane (index); }
        KSActionManager& undo()  { return model().getActionManager(); }

        /** The grid button of a scale id (factory or user). */
        ScaleButton& scaleButton (std::uint16_t id)
        {
            // User buttons have no id of their own here: the scales and the buttons are walked
            // side by side. The grid must have been renewed since the last save, by refresh() or
            // prepareToShow(), or the walk could run past the last button.
            auto& grid = popup->getScaleGrid();

            if (id <= ScaleGrid::numFactoryButtons)
                return grid.getFactoryButton (id - 1);

            auto scales = KSUserScales::getInstance().getScales();
            auto button = grid.getUserButtons().begin();

            for (const auto& scale : scales)
            {
                if (scale.id == id)
                    return *button;

                ++button;
            }

            ADD_FAILURE() << "no button for scale " << id;
            // The failure is already recorded; a button is returned only because the reference has
            // to refer to something.
            return grid.getFactoryButton (0);
        }

        void clickScale (std::uint16_t id)  { press (scaleButton (id)); }

        /** The notes a lane plays, each as a pitch class. */
        std::set<int> pitchClasses (int lane)
        {
            std::set<int> classes;

            for (const auto& note : models.lane (lane).getNotes())
                if (! note.empty)
                    classes.insert (note.pitch % 12);

            return classes;
        }

        /** Types text into the name field as the keyboard does (with its change callback). */
        void typeName (const juce::String& text)
        {
            // TextEditor posts its change callback as a message, so the messages must be delivered
            // before a test reads the state of the SAVE button.
            popup->getNameEditor().setText (text, true);
            choosertest::deliverMessages();
        }

        // The popup works on this model and restores the lanes when it is destroyed with a preview
        // open, so the model is declared first and outlives it.
        choosertest::ModelRig models;
        std::unique_ptr<KSScalePopup> popup;
        int closes = 0;
    };
}

//==============================================================================
TEST (KSScalePopup, removeIsShownOnlyForAUserScale)
{
    PopupRig r;
    auto& remove = r.popup->getRemoveButton();

    r.popup->prepareToShow();
    EXPECT_FALSE (remove.isVisible());
    EXPECT_EQ (remove.getAlpha(), 0.0f);

    ASSERT_EQ (r.model().saveUserScale ("Mine", { 0, 1, 5 }), 68);
    // The popup's grid does not have a button for the new scale yet; without the refresh the click
    // below would find none.
    r.popup->getScaleGrid().refresh();
    r.clickScale (68);
    // Only the visibility is checked, because the alpha may still be on its way up. When the popup
    // opens on a user scale, further down, the alpha must be 1 at once.
    EXPECT_TRUE (remove.isVisible()) << "fades in";
    r.clickScale (major);
    EXPECT_FALSE (remove.isVisible());

    r.popup->cancelPendingChanges();
    // With no lane selected, the popup takes lane 0's scale as its opening scale, so changing lane
    // 0 alone is enough.
    r.lane (0).setScaleType (68, true);
    r.popup->prepareToShow();
    EXPECT_TRUE (remove.isVisible());
    EXPECT_EQ (remove.getAlpha(), 1.0f);
    EXPECT_EQ (r.popup->getOpeningScaleId(), 68);
}

TEST (KSScalePopup, previewsThenCloseLeaveEveryLaneExactlyAsBeforeWithoutAnUndoStep)
{
    PopupRig r;
    const auto before = captureLanes (r.model());
    const auto steps = r.undo().getNumUndoSteps();

    r.popup->prepareToShow();
    // The popup counts as pending from prepareToShow on, even before the first click.
    EXPECT_TRUE (r.popup->hasPendingChanges());

    r.clickScale (major);
    // One click puts all six lanes on the scale; each keeps its own key, so the notes differ from
    // lane to lane.
    EXPECT_EQ (scaleIds (r.model()), std::vector<int> (6, major));

    for (int i = 0; i < 6; ++i)
        for (auto pc : r.pitchClasses (i))
            EXPECT_TRUE (r.lane (i).getScale().isInScale (pc)) << "lane " << i << " fitted to Major";

    r.clickScale (blues);
    EXPECT_EQ (scaleIds (r.model()), std::vector<int> (6, blues));
    EXPECT_EQ (r.popup->getPendingScaleId(), blues);

    press (r.popup->getCloseButton());
    EXPECT_EQ (r.closes, 1);
    EXPECT_FALSE (r.popup->hasPendingChanges());
    // The second preview must not replace the captured state: the lanes go back to what they were
    // before Major, not to Major.
    EXPECT_TRUE (captureLanes (r.model()) == before);
    EXPECT_EQ (r.undo().getNumUndoSteps(), steps);
}

TEST (KSScalePopup, selectKeepsThePreviewOnAllSixLanesAsOneUndoStep)
{
    PopupRig r;
    const auto before = captureLanes (r.model());

    r.popup->prepareToShow();
    r.clickScale (major);
    r.clickScale (dorian);
    const auto previewed = captureLanes (r.model());
    const auto steps = r.undo().getNumUndoSteps();

    press (r.popup->getSelectButton());
    EXPECT_EQ (r.closes, 1);
    EXPECT_FALSE (r.popup->hasPendingChanges());
    EXPECT_TRUE (captureLanes (r.model()) == previewed);
    // Two previews make one step, and its undo leads to the state before the first of them.
    EXPECT_EQ (r.undo().getNumUndoSteps(), steps + 1);

    r.undo().undo();
    EXPECT_TRUE (captureLanes (r.model()) == before);
}

TEST (KSScalePopup, selectingTheOpeningScaleMakesNoUndoStep)
{
    PopupRig r;
    const auto steps = r.undo().getNumUndoSteps();

    r.popup->prepareToShow();
    r.clickScale (dorian);
    r.clickScale (minor);   // lane 0's scale when the popup opened
    press (r.popup->getSelectButton());

    EXPECT_EQ (r.undo().getNumUndoSteps(), steps);
    // The opening scale is that of lane 0 alone. Lanes 1, 2 and 4 opened on other scales and stay
    // on Minor too.
    EXPECT_EQ (scaleIds (r.model()), std::vector<int> (6, minor)) << "the last preview stays";
    EXPECT_EQ (r.closes, 1);
}

TEST (KSScalePopup, aDoubleClickPreviewsAppliesAndCloses)
{
    PopupRig r;
    const auto before = captureLanes (r.model());
    const auto steps = r.undo().getNumUndoSteps();
    r.popup->prepareToShow();

    auto& button = r.scaleButton (major);
    choosertest::doubleClick (button, { 5.0f, 5.0f });

    // The first click previews and the second selects, which must give one close and one undo
    // step, not two.
    EXPECT_EQ (r.closes, 1);
    EXPECT_EQ (scaleIds (r.model()), std::vector<int> (6, major));
    EXPECT_EQ (r.undo().getNumUndoSteps(), steps + 1);
    r.undo().undo();
    EXPECT_TRUE (captureLanes (r.model()) == before);
}

TEST (KSScalePopup, hidingAPreviewRestoresTheLanesAndHidingAfterSelectChangesNothing)
{
    PopupRig r;
    kstest::HeadlessDesktopComponent window (600, 450);
    // The popup is added without being shown. The tests below rely on real changes of visibility,
    // since hiding a component that is already hidden triggers nothing.
    window.addChildComponent (*r.popup);
    const auto before = captureLanes (r.model());

    r.popup->prepareToShow();
    r.popup->setVisible (true);
    r.clickScale (major);
    // Hiding counts as a cancel while a preview is pending. After SELECT nothing is pending, so
    // the same call further down must leave the lanes alone.
    r.popup->setVisible (false);
    EXPECT_TRUE (captureLanes (r.model()) == before);
    EXPECT_FALSE (r.popup->hasPendingChanges());

    r.popup->prepareToShow();
    r.popup->setVisible (true);
    r.clickScale (dorian);
    press (r.popup->getSelectButton());
    const auto selected = captureLanes (r.model());
    r.popup->setVisible (false);
    EXPECT_TRUE (captureLanes (r.model()) == selected);
    EXPECT_EQ (scaleIds (r.model()), std::vector<int> (6, dorian));

    // Destroying it with a preview open restores too.
    r.popup->prepareToShow();
    r.popup->setVisible (true);
    r.clickScale (blues);
    r.popup.reset();
    EXPECT_TRUE (captureLanes (r.model()) == selected);
}

TEST (KSScalePopup, removingThePreviewedUserScaleMovesItsLanesToChromaticAndHidesRemove)
{
    PopupRig r;
    ASSERT_EQ (r.model().saveUserScale ("Gone", { 0, 3, 6 }), 68);
    // The second scale shows that only the previewed one is removed, and that its button is still
    // there afterwards.
    ASSERT_EQ (r.model().saveUserScale ("Stays", { 0, 4 }), 69);
    const auto before = captureLanes (r.model());

    r.popup->prepareToShow();
    r.clickScale (68);
    const auto previewed = captureLanes (r.model());
    ASSERT_TRUE (r.popup->getRemoveButton().isVisible());

    press (r.popup->getRemoveButton());
    r.popup->getScaleGrid().refresh();   // as the page does on userScalesUpdated

    // Removal changes only the scale of the lanes. The notes stay as the preview had fitted them,
    // which the loop below compares with the capture taken before the removal.
    EXPECT_EQ (scaleIds (r.model()), std::vector<int> (6, chromatic));
    EXPECT_FALSE (r.popup->getRemoveButton().isVisible());
    EXPECT_EQ (r.popup->getScaleGrid().getUserButtons().size(), 1u);
    EXPECT_EQ (r.popup->getScaleGrid().getUserButtons().front().getButtonText(), "Stays");

    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE (r.lane (i).getNotes() == previewed[(std::size_t) i].notes) << "the lanes keep their notes";

    // SELECT of the removed id: the lanes as they were, their own scales again.
    press (r.popup->getSelectButton());
    EXPECT_TRUE (captureLanes (r.model()) == before);
}

TEST (KSScalePopup, afterRemovingTheOpeningScaleACancelledPreviewReturnsToChromatic)
{
    PopupRig r;
    ASSERT_EQ (r.model().saveUserScale ("Gone", { 0, 3, 6 }), 68);
    // Every lane uses the user scale, so it is also the opening scale, and REMOVE acts on it
    // without any click in the grid.
    r.model().forEachSequence ([] (KSSequencer& lane) { lane.setScaleType (68, true); lane.fitToScale(); });
    const auto before = captureLanes (r.model());

    r.popup->prepareToShow();
    press (r.popup->getRemoveButton());
    EXPECT_EQ (scaleIds (r.model()), std::vector<int> (6, chromatic));

    // Without the stash following the removal, the restore of the vanished scale 68 would
    // leave every lane on the Major preview.
    r.popup->getScaleGrid().refresh();
    r.clickScale (major);
    press (r.popup->getCloseButton());

    EXPECT_EQ (scaleIds (r.model()), std::vector<int> (6, chromatic));

    for (int i = 0; i < 6; ++i)
    {
        // The notes come back as they were although the scale they belonged to is gone; only the
        // scale id changes to Chromatic.
        EXPECT_TRUE (r.lane (i).getNotes() == before[(std::size_t) i].notes) << i;
        EXPECT_EQ (r.lane (i).getScale().getKey(), before[(std::size_t) i].key) << i;
    }
}

//==============================================================================
TEST (KSScalePopup, theEditorStartsFromTheSelectedLanesScaleDMinorGivingDEFGAASharpC)
{
    PopupRig r;
    // Key 2 is D. The editor must follow the selected lane, so lane 0, which is in C, would give a
    // different set of notes.
    ASSERT_EQ (r.lane (1).getScale().getKey(), 2);
    r.lane (1).setScaleType (minor, true);
    r.model().setSelectedRiff (1);

    r.popup->prepareToShow();
    press (r.popup->getSaveCustomScaleButton());

    ASSERT_TRUE (r.popup->isCustomScaleViewShown());
    EXPECT_FALSE (r.popup->getViewport().isVisible());
    EXPECT_FALSE (r.popup->getSelectButton().isVisible());
    EXPECT_FALSE (r.popup->getRemoveButton().isVisible());
    EXPECT_TRUE (r.popup->getSaveButton().isVisible());
    EXPECT_TRUE (r.popup->getNameEditor().isVisible());
    EXPECT_FALSE (r.popup->getSaveButton().isEnabled()) << "no name yet";

    std::vector<std::string> on;

    for (int k = 0; k < 12; ++k)
    {
        EXPECT_TRUE (r.popup->getNoteButton (k).isVisible());

        if (r.popup->getNoteButton (k).getToggleState())
            on.push_back (r.popup->getNoteButton (k).getButtonText().toStdString());
    }

    // The buttons stand for absolute notes from C upwards, not for steps from the root. Minor is 0
    // 2 3 5 7 8 10, and from D (2) that gives 2 4 5 7 9 10 0, listed here in button order.
    EXPECT_EQ (on, (std::vector<std::string> { "C", "D", "E", "F", "G", "A", "A#" }));
    EXPECT_EQ (r.popup->getCustomRoot(), 2);
}

TEST (KSScalePopup, aCustomPreviewGivesEveryLaneTheSamePitchClassesFromItsOwnKey)
{
    PopupRig r;
    const auto before = captureLanes (r.model());
    r.popup->prepareToShow();
    press (r.popup->getSaveCustomScaleButton());   // lane 0: C minor, C D D# F G G# A#

    // F off, E on: C D D# E G G# A#, the absolute pitch classes 0 2 3 4 7 8 10.
    press (r.popup->getNoteButton (5));
    press (r.popup->getNoteButton (4));
    const std::set<int> sounding { 0, 2, 3, 4, 7, 8, 10 };

    for (int i = 0; i < 6; ++i)
    {
        const auto key = r.lane (i).getScale().getKey();
        std::set<std::uint8_t> own;

        // A scale stores distances from its own key. In lane 1, with key 2, the sounding C becomes
        // (0 - 2 + 12) % 12 = 10; adding 12 keeps the remainder from going negative.
        for (auto pc : sounding)
            own.insert (static_cast<std::uint8_t> ((pc - key + 12) % 12));

        EXPECT_EQ (r.lane (i).getScale().getNotes(), own) << "lane " << i;
        // The lane keeps its old scale id while the notes differ from that scale, so during a
        // custom preview the id alone does not tell what the lane plays.
        EXPECT_EQ (r.lane (i).getScale().getType(), before[(std::size_t) i].scale) << "lane " << i;
        EXPECT_EQ (key, before[(std::size_t) i].key);

        for (auto pc : r.pitchClasses (i))
            EXPECT_EQ (sounding.count (pc), 1u) << "lane " << i << " pitch class " << pc;
    }

    // The last note cannot go.
    for (int k = 0; k < 12; ++k)
        if (r.popup->getNoteButton (k).getToggleState() && k != 7)
            press (r.popup->getNoteButton (k));

    // G is the only note still on, and switching it off must be refused, since a scale needs at
    // least one note. Lane 0 has key 0, so the interval left is 7 as well.
    press (r.popup->getNoteButton (7));
    EXPECT_TRUE (r.popup->getNoteButton (7).getToggleState());
    EXPECT_EQ (r.popup->getCustomIntervals(), (std::set<std::uint8_t> { 7 }));
}

TEST (KSScalePopup, cancellingTheEditorRestoresTheNotesOfTheMomentItOpened)
{
    PopupRig r;
    const auto before = captureLanes (r.model());
    r.popup->prepareToShow();
    r.clickScale (major);
    const auto previewed = captureLanes (r.model());

    press (r.popup->getSaveCustomScaleButton());
    EXPECT_EQ (r.popup->getCustomIntervals(), (std::set<std::uint8_t> { 0, 2, 4, 5, 7, 9, 11 })) << "the previewed scale";
    // C# goes on and E goes off, so the lanes differ from the Major preview in both directions.
    press (r.popup->getNoteButton (1));
    press (r.popup->getNoteButton (4));
    ASSERT_FALSE (captureLanes (r.model()) == previewed);

    press (r.popup->getCancelButton());
    EXPECT_FALSE (r.popup->isCustomScaleViewShown());
    EXPECT_TRUE (r.popup->getViewport().isVisible());
    // CANCEL goes back one level, to the Major preview that was active when the editor opened, and
    // not to the state before the popup.
    EXPECT_TRUE (captureLanes (r.model()) == previewed);

    // The scale's note set is checked as well, because a custom preview changes it without
    // changing the id.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (r.lane (i).getScale().getNotes(), KSGlobal::factoryScales[major - 1].notes) << i;

    // The owner's cancel (a click elsewhere) leaves the editor the same way and then
    // restores the lanes as the popup found them.
    press (r.popup->getSaveCustomScaleButton());
    press (r.popup->getNoteButton (1));
    r.popup->cancelPendingChanges();
    EXPECT_FALSE (r.popup->isCustomScaleViewShown());
    EXPECT_TRUE (captureLanes (r.model()) == before);
}

TEST (KSScalePopup, aNameTakenButForCaseOrOuterBlanksDisablesSave)
{
    PopupRig r;
    ASSERT_EQ (r.model().saveUserScale ("My Scale", { 0, 5 }), 68);
    r.popup->prepareToShow();
    press (r.popup->getSaveCustomScaleButton());

    // Names are compared without outer blanks and without regard to case, against factory and user
    // scales alike. An empty name disables SAVE but keeps the ordinary tooltip; only a taken name
    // gets the other one.
    const struct
    {
        const char* name;
        bool enabled;
        const char* tooltip;
    } cases[] = {
        { "",              false, KSScalePopup::nameTooltip },
        { "   ",           false, KSScalePopup::nameTooltip },
        { "minor",         false, KSScalePopup::nameExistsTooltip },
        { "  MAJOR ",      false, KSScalePopup::nameExistsTooltip },
        { "my scale  ",    false, KSScalePopup::nameExistsTooltip },
        { "My Scale 2",    true,  KSScalePopup::nameTooltip },
        { " Fresh ",       true,  KSScalePopup::nameTooltip },
    };

    for (const auto& c : cases)
    {
        // The names are typed one after another into the same open editor, so each row also checks
        // that the state left by the row before is replaced.
        r.typeName (c.name);
        EXPECT_EQ (r.popup->getSaveButton().isEnabled(), c.enabled) << "\"" << c.name << "\"";
        EXPECT_EQ (r.popup->getNameEditor().getTooltip(), c.tooltip) << "\"" << c.name << "\"";
    }
}

TEST (KSScalePopup, savingGivesAllSixLanesTheRootAndTheNewScaleInOneUndoStepThatCloseKeeps)
{
    PopupRig r;
    r.model().setSelectedRiff (2);   // key 4 (E), Dorian
    const auto before = captureLanes (r.model());
    const auto steps = r.undo().getNumUndoSteps();

    r.popup->prepareToShow();
    press (r.popup->getSaveCustomScaleButton());
    press (r.popup->getNoteButton (1));   // C#, 9 above E, off
    // Dorian is 0 2 3 5 7 9 10; without the 9 the intervals are 0 2 3 5 7 10, counted from E.
    const auto intervals = r.popup->getCustomIntervals();
    r.typeName ("Mine  ");
    ASSERT_TRUE (r.popup->getSaveButton().isEnabled());
    press (r.popup->getSaveButton());

    ASSERT_EQ (KSUserScales::getInstance().getScales().size(), 1u);
    const auto saved = KSUserScales::getInstance().getScales().front();
    EXPECT_EQ (saved.id, 68);
    EXPECT_EQ (saved.name, "Mine");
    EXPECT_EQ (saved.notes, intervals);

    EXPECT_FALSE (r.popup->isCustomScaleViewShown());
    EXPECT_EQ (scaleIds (r.model()), std::vector<int> (6, 68));

    for (int i = 0; i < 6; ++i)
    {
        // Unlike a preview, where each lane keeps its key, saving moves every lane to the root of
        // the edited scale, here 4.
        EXPECT_EQ (r.lane (i).getScale().getKey(), 4) << i;
        EXPECT_EQ (r.lane (i).getScale().getNotes(), intervals) << i;

        for (auto pc : r.pitchClasses (i))
            EXPECT_TRUE (r.lane (i).getScale().isInScale (pc)) << "lane " << i << " pitch class " << pc;
    }

    EXPECT_EQ (r.undo().getNumUndoSteps(), steps + 1);
    EXPECT_TRUE (r.popup->getRemoveButton().isVisible());
    // The saved scale becomes the new opening scale, so a later close has nothing to take back.
    EXPECT_EQ (r.popup->getOpeningScaleId(), 68);

    auto& grid = r.popup->getScaleGrid();
    ASSERT_EQ (grid.getUserButtons().size(), 1u);
    EXPECT_TRUE (grid.getUserButtons().front().getToggleState());
    // User scales come last in the grid, so the viewport must have scrolled to its lowest position
    // to show the new button.
    EXPECT_EQ (r.popup->getViewport().getViewPositionY(), grid.getHeight() - r.popup->getViewport().getViewHeight());

    const auto afterSave = captureLanes (r.model());
    press (r.popup->getCloseButton());
    EXPECT_TRUE (captureLanes (r.model()) == afterSave);

    r.undo().undo();
    EXPECT_TRUE (captureLanes (r.model()) == before);
}

TEST (KSScalePopup, aNoteSwitchedOnIsAuditionedOnlyWhileNothingPlays)
{
    PopupRig r;
    r.model().setSelectedRiff (3);
    auto& midi = r.model().getMidiManager();
    midi.setSampleRate (48000.0);
    std::array<juce::MidiBuffer, 6> buffers;

    /** What the next block's audition puts into the lanes, as "on 61 lane 3". */
    const auto nextBlock = [&]
    {
        // The audition adds to the buffers it is given, so the events of the previous block have
        // to be cleared first.
        for (auto& b : buffers)
            b.clear();

        // Each call stands for one audio block of 64 samples and takes up what the popup has
        // requested since the last one.
        midi.addScaleAuditionMessages (buffers, 64, false);
        std::vector<std::string> events;

        for (int lane = 0; lane < 6; ++lane)
            for (const auto metadata : buffers[(std::size_t) lane])
                events.push_back (std::string (metadata.getMessage().isNoteOn() ? "on " : "off ")
                                  + std::to_string (metadata.getMessage().getNoteNumber()) + " lane " + std::to_string (lane));

        return events;
    };

    r.popup->prepareToShow();
    press (r.popup->getSaveCustomScaleButton());

    // Lane 3: F# minor, without C.
    ASSERT_FALSE (r.popup->getNoteButton (0).getToggleState());
    press (r.popup->getNoteButton (0));
    // The note sounds in lane 3 because that lane is selected. Pitch class 0 is played as note 60.
    EXPECT_EQ (nextBlock(), (std::vector<std::string> { "on 60 lane 3" }));

    // Switching a note off plays nothing and ends what sounds.
    press (r.popup->getNoteButton (0));
    EXPECT_EQ (nextBlock(), (std::vector<std::string> { "off 60 lane 3" }));

    // Switches C on and off again, so each use starts and ends with the same notes. The preview is
    // read in lane 0 because it reaches every lane, not only the selected one.
    const auto previewedWithoutAudition = [&] (const char* what)
    {
        const auto notesBefore = r.lane (0).getScale().getNotes();
        press (r.popup->getNoteButton (0));
        EXPECT_NE (r.lane (0).getScale().getNotes(), notesBefore) << what << ": the note is previewed";
        EXPECT_TRUE (nextBlock().empty()) << what;
        press (r.popup->getNoteButton (0));
        // Takes up whatever the second press left behind, so it cannot show up in the next case.
        nextBlock();
    };

    r.models.rig->playhead.setPlaying (true, false);
    previewedWithoutAudition ("transport playing");
    r.models.rig->playhead.setPlaying (false, false);

    r.models.rig->playhead.previewRiff = 0;
    previewedWithoutAudition ("lane preview");
    r.models.rig->playhead.previewRiff = KSPlayhead::previewNone;

    // Leaving the editor withdraws a request not yet played.
    press (r.popup->getNoteButton (0));
    // No block has run since the press, so the request is still waiting when the editor closes and
    // must be dropped with it.
    press (r.popup->getCancelButton());
    EXPECT_TRUE (nextBlock().empty());
}

TEST (KSScalePopup, aFailedSaveMarksTheNameFieldRedUntilTheNameChanges)
{
    PopupRig r;
    const auto before = captureLanes (r.model());

    // A folder with content where the scales file goes: no file can replace it.
    ASSERT_TRUE (choosertest::userScalesFile().getChildFile ("content").create().wasOk());

    r.popup->prepareToShow();
    press (r.popup->getSaveCustomScaleButton());
    r.typeName ("Unsaved");
    press (r.popup->getSaveButton());

    auto& editor = r.popup->getNameEditor();
    // After a failed save the editor stays open with the name in place, and the scale is not kept
    // in memory either.
    EXPECT_TRUE (r.popup->isCustomScaleViewShown());
    EXPECT_EQ (editor.getTooltip(), KSScalePopup::saveFailedTooltip);
    EXPECT_EQ (editor.findColour (juce::TextEditor::outlineColourId), juce::Colours::red);
    EXPECT_EQ (editor.findColour (juce::TextEditor::focusedOutlineColourId), juce::Colours::red);
    EXPECT_EQ (KSUserScales::getInstance().size(), 0);

    // Any change of the name clears the mark, even though the cause of the failure is still there.
    r.typeName ("Unsaved 2");
    EXPECT_EQ (editor.getTooltip(), KSScalePopup::nameTooltip);
    EXPECT_EQ (editor.findColour (juce::TextEditor::outlineColourId), juce::Colours::transparentBlack);

    r.popup->cancelPendingChanges();
    EXPECT_TRUE (captureLanes (r.model()) == before);
}

TEST (KSScalePopup, returnSavesAnAllowedNameAndEscapeCancelsInTheFocusedNameField)
{
    PopupRig r;
    // Keyboard focus and key events need a component with a peer, so this test puts the popup into
    // a window.
    kstest::HeadlessDesktopComponent window (600, 450);
    window.addAndMakeVisible (*r.popup);
    const auto before = captureLanes (r.model());
    const auto key = [&] (int code)
    {
        window.getPeer()->handleKeyPress (juce::KeyPress (code));
        // The key's effect may arrive as a posted message, so the messages are delivered before
        // the next check.
        choosertest::deliverMessages();
    };

    r.popup->prepareToShow();
    press (r.popup->getSaveCustomScaleButton());
    auto& editor = r.popup->getNameEditor();
    editor.grabKeyboardFocus();
    // Without the focus the keys would go elsewhere, and the check that Return does nothing would
    // pass for the wrong reason.
    ASSERT_TRUE (editor.hasKeyboardFocus (false));

    // Return does nothing while the name is taken.
    r.typeName ("Major");
    key (juce::KeyPress::returnKey);
    EXPECT_TRUE (r.popup->isCustomScaleViewShown());
    EXPECT_EQ (KSUserScales::getInstance().size(), 0);

    press (r.popup->getNoteButton (1));
    key (juce::KeyPress::escapeKey);
    EXPECT_FALSE (r.popup->isCustomScaleViewShown());
    EXPECT_TRUE (captureLanes (r.model()) == before);

    press (r.popup->getSaveCustomScaleButton());
    // The name field was hidden when Escape closed the editor, so it has to be given the focus
    // again.
    editor.grabKeyboardFocus();
    r.typeName ("Typed");
    key (juce::KeyPress::returnKey);
    EXPECT_FALSE (r.popup->isCustomScaleViewShown());
    ASSERT_EQ (KSUserScales::getInstance().size(), 1);
    EXPECT_EQ (KSUserScales::getInstance().getScales().front().name, "Typed");
    EXPECT_EQ (scaleIds (r.model()), std::vector<int> (6, 68));
}

//==============================================================================
TEST (KSScalePopup, layoutGivesTheGridSevenRowsAndTheButtonsTheirColumns)
{
    PopupRig r;
    auto& p = *r.popup;
    r.popup->prepareToShow();

    // W 600, H 450: m 12; content (24, 12, 552, 450 - 9 - 24 = 417); viewport 85 %: 354.45.
    EXPECT_EQ (p.getViewport().getBounds(), juce::Rectangle<int> (24, 12, 552, 354));
    const auto& grid = p.getScaleGrid();
    EXPECT_EQ (grid.getWidth(), 541);                       // 552 - 11.04
    // Seven rows fill the viewport's 354.45 pixels and the grid has twelve: 12 x 354.45 / 7 =
    // 607.6, rounded to 608.
    EXPECT_EQ (grid.getHeight(), juce::roundToInt (12 * 354.45 / 7.0));
    EXPECT_EQ (p.getViewport().getScrollBarThickness(), 3);

    // The button row: r = 62.55, y = 12 + 354.45 + 15.64, height 62.55 - 18.77; gaps 541 / 100 = 5.
    const auto& saveCustom = p.getSaveCustomScaleButton();
    const auto& close = p.getCloseButton();
    EXPECT_EQ (saveCustom.getX(), 24);
    EXPECT_EQ (saveCustom.getY(), 382);
    EXPECT_EQ (saveCustom.getHeight(), 44);
    EXPECT_EQ (close.getRight(), 24 + 541);
    // Positions are rounded to whole pixels one by one, so gaps and width ratios may be off by a
    // pixel or two.
    EXPECT_NEAR (p.getSelectButton().getX() - p.getRemoveButton().getRight(), 5, 1);
    EXPECT_NEAR (saveCustom.getWidth(), 2 * close.getWidth(), 2);

    // Custom view: SAVE, name field (twice as wide), CANCEL; the keyboard inside the viewport.
    press (p.getSaveCustomScaleButton());
    EXPECT_NEAR (p.getNameEditor().getWidth(), 2 * p.getSaveButton().getWidth(), 2);
    EXPECT_EQ (p.getSaveButton().getY(), 382);
    EXPECT_EQ (p.getNameEditor().getLeftIndent(), juce::roundToInt (p.getNameEditor().getWidth() * 0.03));

    // Area x 24 + 108, width 552 - 216 = 336; keyboard 268.8 wide from 165.6: white keys 38.4.
    const auto& c = p.getNoteButton (0);
    const auto& cSharp = p.getNoteButton (1);
    const auto& d = p.getNoteButton (2);
    EXPECT_EQ (c.getWidth(), 21);                           // 0.55 x 38.4
    EXPECT_NEAR (d.getX() - c.getX(), 38.4, 1.0);
    EXPECT_EQ (cSharp.getWidth(), cSharp.getHeight());
    // The sharps sit in a row of their own above the white keys, each centred between its two
    // neighbours.
    EXPECT_LT (cSharp.getBottom(), c.getY());
    EXPECT_NEAR (cSharp.getBounds().getCentreX(), (c.getBounds().getCentreX() + d.getBounds().getCentreX()) / 2, 1);
    EXPECT_EQ (p.getNoteButton (11).getY(), c.getY());

    // Six user scales need a thirteenth row: the grid grows when the popup opens again.
    for (int i = 0; i < 6; ++i)
        ASSERT_NE (r.model().saveUserScale ("User " + juce::String (i), { 0, 7 }), 0);

    // The row holds six buttons. The 67 factory scales fill eleven rows and one place of the
    // twelfth, which leaves five places, so the sixth user scale starts row 13. The height is
    // worked out again on opening.
    p.cancelPendingChanges();
    p.prepareToShow();
    EXPECT_EQ (grid.getHeight(), juce::roundToInt (13 * 354.45 / 7.0));
    // Button 6 is the first of the second row, so its distance from button 0 is the height of one
    // row.
    const auto rowPitch = grid.getFactoryButton (6).getY() - grid.getFactoryButton (0).getY();
    EXPECT_NEAR (grid.getUserButtons().back().getY(), 12 * rowPitch, 2) << "the last user scale in row 13";
}

TEST (KSScalePopup, contactSheet)
{
    PopupRig r;
    kstest::ContactSheet sheet ("KSScalePopup");
    ASSERT_EQ (r.model().saveUserScale ("Hijaz Kar Kurd", { 0, 1, 4, 5, 7, 8, 11 }), 68);
    ASSERT_EQ (r.model().saveUserScale ("Night Market", { 0, 2, 3, 7, 9 }), 69);
    auto& p = *r.popup;

    // Each picture at 800 x 480 and at twice that; scrolled after the popup has its size.
    const auto add = [&] (const juce::String& caption, std::function<void()> scroll)
    {
        sheet.add (caption, 800, 480, [&p, scroll] (juce::Graphics& g, int width, int height)
        {
            p.setBounds (0, 0, width, height);

            if (scroll)
                scroll();

            g.drawImageAt (kstest::ContactSheet::snapshot (p), 0, 0);
        });
    };

    p.prepareToShow();
    r.clickScale (68);
    // Ends the fade of the REMOVE button at its final alpha; otherwise the picture would catch it
    // half way.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
    // The position asked for lies beyond the end of the grid; the viewport limits it, which shows
    // the last rows at either size.
    add ("grid view, the last rows: the user scale \"Hijaz Kar Kurd\" previewed, REMOVE shown",
         [&p] { p.getViewport().setViewPosition (0, p.getScaleGrid().getHeight()); });

    p.prepareToShow();
    r.clickScale (major);
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
    add ("grid view, the first rows: Major previewed", [&p] { p.getViewport().setViewPosition (0, 0); });

    // The editor starts from the previewed Major in lane 0's key, C, and the press on button 1
    // adds C#.
    press (p.getSaveCustomScaleButton());
    press (p.getNoteButton (1));
    r.typeName ("Bright Minor");
    add ("custom view: C major and C#, a new name", {});

    r.typeName ("dorian ");
    ASSERT_FALSE (p.getSaveButton().isEnabled());
    add ("custom view: a name that exists, SAVE disabled", {});

    // The two scales saved above have written this file, and it must go before a folder with the
    // same name can take its place and make the next save fail.
    ASSERT_TRUE (choosertest::userScalesFile().deleteFile());
    ASSERT_TRUE (choosertest::userScalesFile().getChildFile ("content").create().wasOk());
    r.typeName ("Unsaved");
    press (p.getSaveButton());
    // Stops here if the save did not fail, since the picture would then not show what its caption
    // says.
    ASSERT_EQ (p.getNameEditor().getTooltip(), KSScalePopup::saveFailedTooltip);
    add ("custom view: the save failed, the name field marked red", {});

    EXPECT_TRUE (sheet.write().existsAsFile());
}

/*
 * Tests of the assembled editor, driven as a user, a host or the model would drive it. A test
 * builds an EditorRig, reaches the private parts through KSEditorTestAccess, then triggers a
 * button, calls a callback or changes the model, and checks bounds, visibility, toggle states and
 * model values. A triggered click is only posted, so pump() has to run the message loop before its
 * result is checked, while callbacks called directly act at once. expectOnlyOpen is the common
 * check that one extra panel, or none, is open. Some settings and the image store outlive a rig,
 * so tests that change or count them restore or compare the starting value.
 */
#include "EditorTestSupport.h"

#include "audio/KSEditorFactory.h"
#include "midi/KSMidiManager.h"
#include "midi/KSMidiMapping.h"
#include "model/KSGlobalSettingsManager.h"
#include "presets/KSPresetManager.h"
#include "support/KSFixtureInstrument.h"
#include "ui/instrument/KSInstrumentSelector.h"
#include "ui/look/KSFontSizeSelector.h"
#include "ui/look/KSImages.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSScopedExtraFontHeight.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{
using editortest::EditorRig;
using editortest::pump;
using A = KSEditorTestAccess;
using Panel = KSEditor::ExtraPanel;

/** Whether every gategrid view of the page has its play painting suspended. */
bool sequencerPlaybackPaintingSuspended (KSEditor& editor)
{
    // Returns at the first view that still paints, so true means all of them are suspended and
    // false only that one or more is not. An empty list gives true, so a test should also see
    // false once to know that there are views.
    for (const auto& view : A::sequencer (editor).gategridViews)
        if (! view->isPlaybackPaintingSuspended())
            return false;
    return true;
}

/** Where each extra panel is: at its open rectangle, or hidden above the top edge. */
void expectOnlyOpen (KSEditor& editor, Panel open)
{
    // Read afresh on each call, so after a resize the panels are compared with the rectangles of
    // the new size.
    const auto extra = A::extraPanelBounds (editor);
    const auto info = A::infoPanelBounds (editor);

    // One panel that moves between two places. It holds a reference to the component, so a row is
    // valid only while the editor lives.
    struct Case
    {
        Panel panel;
        juce::Component& component;
        juce::Rectangle<int> openBounds;
    };

    // The MIDI-learn overlay has no row because it is shown and hidden in place; the last line of
    // this function checks it. Panel::none and Panel::midiLearn match no row, so with either of
    // them all four panels must be closed.
    const Case cases[] {
        { Panel::settings, A::settings (editor), extra },
        { Panel::library, A::library (editor), extra },
        { Panel::styles, A::styles (editor), extra },
        { Panel::info, A::info (editor), info },
    };

    EXPECT_EQ (editor.getCurrentExtraPanel(), open);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.component.getName().toStdString());

        if (c.panel == open)
        {
            EXPECT_TRUE (c.component.isVisible());
            EXPECT_EQ (c.component.getBounds(), c.openBounds);
            EXPECT_TRUE (c.component.isAlwaysOnTop());
        }
        else
        {
            // A closed panel sits its own height above the editor: at 1024 x 768 the settings
            // panel is at y = -719 with height 719, so its bottom is exactly 0. Visibility is not
            // checked here, only that nothing reaches into the editor.
            EXPECT_LE (c.component.getBottom(), 0) << "a closed panel waits above the top edge";
            EXPECT_FALSE (c.component.isAlwaysOnTop());
        }
    }

    // Compares two booleans, so it fails both when the overlay is missing and when it stays up
    // behind another panel.
    EXPECT_EQ (A::midiLearn (editor).isVisible(), open == Panel::midiLearn);
}
} // namespace

//==============================================================================
TEST (KSEditor, theProcessorBuildsItThroughTheRegisteredFactory)
{
    ASSERT_NE (KSEditorFactory::get(), nullptr) << "the ui layer registers the editor";

    // The last argument leaves the editor not showing, which is enough here: only its creation and
    // its registration with the processor are checked.
    EditorRig rig (1024, 768, false);
    EXPECT_TRUE (rig.processor.hasEditor());
    ASSERT_NE (rig.editor, nullptr);
    EXPECT_EQ (rig.processor.getActiveEditor(), rig.editor.get());
}

TEST (KSEditor, laysItselfOutExactlyAt1024x768)
{
    EditorRig rig;
    auto& e = *rig.editor;

    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 1024, 768));
    EXPECT_FLOAT_EQ (A::fontHeight (e), 6.0f);

    struct Case
    {
        const char* name;
        juce::Rectangle<int> bounds, expected;
    };

    // The rectangles depend on each other. The popups fill the editor less a 1 pixel border, and
    // both panel areas end at that border: 48 + 719 = 767 and 39 + 728 = 767. The control area
    // ends at 40 + 141 = 181 while the sequencer starts at 150, an overlap of 31 pixels, one less
    // than the top inset checked below. Changing one row usually means changing its neighbours
    // too.
    const Case cases[] {
        { "header", A::header (e).getBounds(), { 1, 1, 1022, 39 } },
        { "control", A::control (e).getBounds(), { 1, 40, 1022, 141 } },
        { "sequencer", A::sequencer (e).getBounds(), { 1, 150, 1022, 514 } },
        { "performance", A::bottom (e).getBounds(), { 9, 655, 1006, 102 } },
        { "extra panel bounds", A::extraPanelBounds (e), { 1, 48, 1022, 719 } },
        { "info panel bounds", A::infoPanelBounds (e), { 1, 39, 1022, 728 } },
        { "warning", A::warning (e).getBounds(), { 220, 292, 584, 84 } },
        { "piano roll", A::pianoRoll (e).getBounds(), { 8, 5, 1009, 755 } },
        { "popups", A::popups (e).getBounds(), { 1, 1, 1022, 766 } },
        { "midi learn", A::midiLearn (e).getBounds(), { 0, 0, 1024, 768 } },
        { "backdrop", A::backdrop (e).getBounds(), { 0, 0, 1024, 768 } },
        { "settings (closed)", A::settings (e).getBounds(), { 1, -719, 1022, 719 } },
        { "info (closed)", A::info (e).getBounds(), { 1, -728, 1022, 728 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.bounds, c.expected) << c.name;

    EXPECT_EQ (A::sequencer (e).topInset, 32);
    EXPECT_EQ (rig.model().getEditorWidth(), 1024);
    EXPECT_EQ (rig.model().getEditorHeight(), 768);

    // The dimmed area of the MIDI-learn overlay spans the first riff controller to the last
    // gategrid, in editor coordinates.
    const auto& page = A::sequencer (e);
    // The controllers' bounds are relative to the sequencer page, so the page's position is added
    // to bring the union into editor coordinates. With the page at (1, 150), a controller at y =
    // 40 lies at y = 190 in the editor.
    const auto dimmed = page.riffControllers.front()->getBounds().getUnion (page.gridControllers.back()->getBounds())
                        + A::sequencer (e).getPosition();
    // The check after this one matters as well: two empty rectangles could agree without any
    // controller having been laid out.
    EXPECT_EQ (A::midiLearn (e).dimmedArea, dimmed);
    EXPECT_FALSE (dimmed.isEmpty());
}

// A higher child index is painted later and gets the mouse first. The header therefore covers the
// panels where they meet: the info panel opens at y = 39 while the header ends at 40.
TEST (KSEditor, childrenAreInTheirOrderFrontmostLast)
{
    EditorRig rig;
    auto& e = *rig.editor;

    // The tooltip window (always on top) and the framework's corner resizer (made last,
    // always on top too) come after the panels.
    const juce::Component* expected[] {
        &A::control (e), &A::sequencer (e), &A::backdrop (e), &A::pianoRoll (e), &A::bottom (e),
        &A::midiLearn (e), &A::info (e), &A::library (e), &A::styles (e), &A::settings (e), &A::header (e),
        &A::popups (e), &A::warning (e), &A::tooltips (e), A::corner (e),
    };

    // Must stop the test on a mismatch, as the loop below indexes the expected array by child
    // number and would read past its end if the editor had more children.
    ASSERT_EQ (e.getNumChildComponents(), (int) std::size (expected));

    for (int i = 0; i < e.getNumChildComponents(); ++i)
        EXPECT_EQ (e.getChildComponent (i), expected[i]) << "child " << i;

    EXPECT_FALSE (A::backdrop (e).isVisible());
    EXPECT_FALSE (A::pianoRoll (e).isVisible());
    EXPECT_FALSE (A::midiLearn (e).isVisible());
    EXPECT_FALSE (A::popups (e).isVisible());
    EXPECT_FALSE (A::warning (e).isVisible());
    EXPECT_TRUE (A::backdrop (e).getCachedComponentImage() != nullptr) << "the backdrop is buffered";
}

TEST (KSEditor, sizeLimitsAndRatio)
{
    {
        // The limits apply after the stored size, so a tiny size opens at the minimum; the
        // ratio applies only to later resizing.
        EditorRig rig (200, 100);
        // 200 x 100 is raised on each side separately to 256 x 144. That is 16:9 and not the 4:3
        // of the constrainer, which shows that the ratio was not applied on opening.
        EXPECT_EQ (rig.editor->getWidth(), 256);
        EXPECT_EQ (rig.editor->getHeight(), 144);
        EXPECT_EQ (rig.model().getEditorWidth(), 256);
        ASSERT_NE (rig.editor->getConstrainer(), nullptr);
        EXPECT_DOUBLE_EQ (rig.editor->getConstrainer()->getFixedAspectRatio(), 4.0 / 3.0);
        EXPECT_TRUE (rig.editor->isResizable());
        EXPECT_NE (A::corner (*rig.editor), nullptr);

        // A host's resize goes through the constrainer: the ratio and the limits.
        juce::Rectangle<int> bounds (0, 0, 1600, 1000);
        // The four flags say which edges move: top and left stay, bottom and right stretch, as
        // when the bottom right corner is dragged. 1600 x 1000 has a ratio of 1.6 and must come
        // back near 1.333; the tolerance allows for whole pixels.
        rig.editor->getConstrainer()->checkBounds (bounds, rig.editor->getBounds(), {}, false, false, true, true);
        EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 4.0 / 3.0, 0.01);
    }

    // A size from a state is limited too: a crafted chunk cannot make the open editor take
    // any size it likes.
    EditorRig rig;
    // A size asked for through the model and the size the editor must end up with.
    struct Case
    {
        int width, height, expectedWidth, expectedHeight;
    };

    // Each side is limited by itself, to 256..4096 in width and 144..2304 in height, without
    // regard to the ratio: 100000 x 10 becomes 4096 x 144, and -5 x 99999 becomes 256 x 2304. The
    // first and last rows lie inside the limits and must pass unchanged.
    const Case cases[] {
        { 1600, 1200, 1600, 1200 },
        { 100000, 10, 4096, 144 },
        { -5, 99999, 256, 2304 },
        { 2048, 1536, 2048, 1536 },
    };

    for (const auto& c : cases)
    {
        // The editor follows before this call returns, as no pump comes before the checks. The
        // limited width must also be written back, so that the model does not keep the size that
        // was asked for.
        rig.model().setEditorSize (c.width, c.height, true);
        EXPECT_EQ (rig.editor->getWidth(), c.expectedWidth) << c.width << " x " << c.height;
        EXPECT_EQ (rig.editor->getHeight(), c.expectedHeight) << c.width << " x " << c.height;
        EXPECT_EQ (rig.model().getEditorWidth(), c.expectedWidth);
    }
}

TEST (KSEditor, aLoadedStateResizesTheOpenEditor)
{
    EditorRig rig;

    {
        // A second processor serves only to produce a state chunk with another editor size. It is
        // gone before the pump, so what the open editor does next can rest only on the chunk that
        // was loaded.
        KSProcessor other (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
        other.getManager().setEditorSize (1280, 960, false);
        juce::MemoryBlock chunk;
        other.getStateInformation (chunk);
        rig.processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
    }

    pump();
    EXPECT_EQ (rig.editor->getBounds(), juce::Rectangle<int> (0, 0, 1280, 960));
}

//==============================================================================
TEST (KSEditor, extraPanelsSwitchAtOnce)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& header = A::header (e);

    expectOnlyOpen (e, Panel::none);

    // Settings twice: open, then closed.
    header.settingsButton->triggerClick();
    // triggerClick posts the click and returns, so without this pump the panel would still be
    // closed at the check. The same holds for every triggered click below.
    pump();
    expectOnlyOpen (e, Panel::settings);
    EXPECT_TRUE (header.settingsButton->getToggleState());
    header.settingsButton->triggerClick();
    pump();
    expectOnlyOpen (e, Panel::none);
    EXPECT_FALSE (header.settingsButton->getToggleState());

    // Settings, then info: only info stays, settings untoggled.
    header.settingsButton->triggerClick();
    pump();
    header.infoButton->triggerClick();
    pump();
    expectOnlyOpen (e, Panel::info);
    EXPECT_FALSE (header.settingsButton->getToggleState());
    EXPECT_TRUE (header.infoButton->getToggleState());
    // The bounds check in expectOnlyOpen would accept a visible panel parked above the top, so
    // this asks for the replaced panel to be hidden as well.
    EXPECT_FALSE (A::settings (e).isVisible());

    // The settings panel's close button closes it like its header button.
    header.settingsButton->triggerClick();
    pump();
    expectOnlyOpen (e, Panel::settings);
    EXPECT_FALSE (header.infoButton->getToggleState());
    A::settings (e).closeButton->triggerClick();
    pump();
    expectOnlyOpen (e, Panel::none);

    // The library: the preset button opens the browser; save shows the form; save again
    // closes the library.
    header.presetController->presetButton->triggerClick();
    pump();
    expectOnlyOpen (e, Panel::library);
    EXPECT_FALSE (A::library (e).savePresetPanel->isVisible());
    // The save button has three outcomes, depending on what is open: with the browser open it
    // switches to the form, with the form open it closes the library, and with nothing open it
    // opens the library at the form.
    header.presetController->saveButton->triggerClick();
    pump();
    expectOnlyOpen (e, Panel::library);
    EXPECT_TRUE (A::library (e).savePresetPanel->isVisible());
    header.presetController->saveButton->triggerClick();
    pump();
    expectOnlyOpen (e, Panel::none);

    // Save with nothing open opens the library at the form; the library's close button and
    // its own onClose close it.
    header.presetController->saveButton->triggerClick();
    pump();
    expectOnlyOpen (e, Panel::library);
    EXPECT_TRUE (A::library (e).savePresetPanel->isVisible());
    A::library (e).closeButton->triggerClick();
    pump();
    expectOnlyOpen (e, Panel::none);
    header.presetController->presetButton->triggerClick();
    pump();
    // Called directly and not through a button, so the library must be closed when the call
    // returns, with no pump in between.
    A::library (e).onPresetSaved();
    expectOnlyOpen (e, Panel::none);

    // The preset button toggles the library.
    header.presetController->presetButton->triggerClick();
    pump();
    header.presetController->presetButton->triggerClick();
    pump();
    expectOnlyOpen (e, Panel::none);

    // A panel that opens is laid out at its open rectangle also in a later resize, and goes
    // back above the top at the new size when it closes.
    header.settingsButton->triggerClick();
    pump();
    // The resize happens while the settings panel is open. The panel must move to the new open
    // rectangle now, and on closing must clear the top by its new height and not by the old one.
    e.setSize (2048, 1536);
    expectOnlyOpen (e, Panel::settings);
    header.settingsButton->triggerClick();
    pump();
    expectOnlyOpen (e, Panel::none);
}

TEST (KSEditor, midiLearnOverlayOpensAndItsClosingClearsTheLearnTarget)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& header = A::header (e);
    auto& mapping = rig.model().getMidiManager().getMapping();

    header.midiLearnButton->triggerClick();
    pump();
    expectOnlyOpen (e, Panel::midiLearn);
    EXPECT_TRUE (header.midiLearnButton->getToggleState());

    // Sets the target as if a control had been picked for learning. Closing the overlay has to
    // reset it, otherwise learning would stay armed with nothing on screen to show it.
    mapping.learnTarget.store (midiCommandIdOf ("shuffle"));
    header.midiLearnButton->triggerClick();
    pump();
    expectOnlyOpen (e, Panel::none);
    EXPECT_FALSE (header.midiLearnButton->getToggleState());
    EXPECT_EQ (mapping.learnTarget.load(), noMidiCommand);

    // Another panel closes the overlay too.
    header.midiLearnButton->triggerClick();
    pump();
    // The first closing has already cleared the target, so it is set again; without this the check
    // after the switch to settings would pass whatever that switch does.
    mapping.learnTarget.store (midiCommandIdOf ("shuffle"));
    header.settingsButton->triggerClick();
    pump();
    expectOnlyOpen (e, Panel::settings);
    EXPECT_EQ (mapping.learnTarget.load(), noMidiCommand);
    EXPECT_FALSE (header.midiLearnButton->getToggleState());
}

TEST (KSEditor, stylesPanelHidesThreeHeaderButtonsUntilItCloses)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& header = A::header (e);

    // Both ways out of the styles panel must restore the header alike. Each pass opens settings
    // first, so that it also shows styles replacing an open panel and untoggling its button.
    for (auto* closing : { A::styles (e).useThisButton.get(), A::styles (e).cancelButton.get() })
    {
        SCOPED_TRACE (closing->getButtonText().toStdString());

        header.settingsButton->triggerClick();
        pump();
        header.onStylesClicked();
        expectOnlyOpen (e, Panel::styles);
        EXPECT_TRUE (header.stylesButton->getToggleState());
        EXPECT_FALSE (header.settingsButton->getToggleState());
        EXPECT_FALSE (header.infoButton->isVisible());
        EXPECT_FALSE (header.settingsButton->isVisible());
        EXPECT_FALSE (header.midiLearnButton->isVisible());

        closing->triggerClick();
        pump();
        expectOnlyOpen (e, Panel::none);
        EXPECT_FALSE (header.stylesButton->getToggleState());
        EXPECT_TRUE (header.infoButton->isVisible());
        EXPECT_TRUE (header.settingsButton->isVisible());
        EXPECT_TRUE (header.midiLearnButton->isVisible());

        // The fade-in ends at full opacity after 100 ms.
        pump (250);
        EXPECT_FLOAT_EQ (header.infoButton->getAlpha(), 1.0f);
    }

    // The styles procedure toggles the panel; a click notification of the styles button only
    // switches the genre randomisation.
    header.onStylesClicked();
    // Two calls in a row must cancel out. A procedure that only opened the panel would fail the
    // next check.
    header.onStylesClicked();
    expectOnlyOpen (e, Panel::none);

    auto& presets = rig.model().getPresetManager();
    // The setting may start either way, so the test compares with the value found here instead of
    // expecting a fixed one.
    const auto before = presets.isGenreRandomizationEnabled();
    header.stylesButton->triggerClick();
    pump();
    EXPECT_NE (presets.isGenreRandomizationEnabled(), before);
    expectOnlyOpen (e, Panel::none);
}

TEST (KSEditor, pianoRollOpensOverTheBackdropAndTakesTheMidiLearnButton)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& header = A::header (e);
    auto& roll = A::pianoRoll (e);

    header.settingsButton->triggerClick();
    pump();

    // Calls the callback the control area uses to ask for the piano roll. The roll is not an extra
    // panel, so the settings panel opened above stays the current one beneath it.
    A::control (e).onEditRiff();
    EXPECT_TRUE (roll.isVisible());
    EXPECT_TRUE (A::backdrop (e).isVisible());
    EXPECT_TRUE (sequencerPlaybackPaintingSuspended (e));
    EXPECT_EQ (e.getCurrentExtraPanel(), Panel::settings) << "the extra panel is left alone";
    EXPECT_EQ (A::backdrop (e).overlayArea, roll.getBounds());

    // With the piano roll open the MIDI-learn button drives the roll's own mapping mode.
    header.midiLearnButton->triggerClick();
    pump();
    EXPECT_TRUE (roll.isInMidiMappingMode());
    EXPECT_FALSE (A::midiLearn (e).isVisible());
    EXPECT_EQ (e.getCurrentExtraPanel(), Panel::settings);

    roll.closeButton.triggerClick();
    pump();
    EXPECT_FALSE (roll.isVisible());
    EXPECT_FALSE (A::backdrop (e).isVisible());
    // The helper gives false as soon as one view paints again, and this also shows that the page
    // has views, which the earlier true could not.
    EXPECT_FALSE (sequencerPlaybackPaintingSuspended (e));
    EXPECT_FALSE (header.midiLearnButton->getToggleState());

    // The page's own request opens it too; the styles procedure closes it first.
    A::sequencer (e).onEditRiff (3);
    EXPECT_TRUE (roll.isVisible());
    header.onStylesClicked();
    EXPECT_FALSE (roll.isVisible());
    expectOnlyOpen (e, Panel::styles);
}

TEST (KSEditor, anyListenedClickHidesTheWarning)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& warning = A::warning (e);

    A::reportError (e, "This pattern could not be generated: test");
    pump();
    ASSERT_TRUE (warning.isVisible());
    EXPECT_EQ (warning.message, "This pattern could not be generated: test");
    EXPECT_TRUE (warning.isTimerRunning());

    // A button whose click must hide the warning. The info panel is itself a button, so it can
    // stand in the table next to ordinary ones.
    struct Case
    {
        const char* name;
        juce::Button* button;
    };

    const Case cases[] {
        { "dice", A::control (e).diceButton.get() },
        { "logo", A::header (e).logoButton.get() },
        { "info panel", &A::info (e) },
        { "settings", A::header (e).settingsButton.get() },
    };

    for (const auto& c : cases)
    {
        // Reported again for each row, because the click of the row before has hidden the warning.
        // The visibility check before the click keeps a warning that never appeared from passing.
        A::reportError (e, "again");
        pump();
        ASSERT_TRUE (warning.isVisible()) << c.name;
        c.button->triggerClick();
        pump();
        EXPECT_FALSE (warning.isVisible()) << c.name;
    }

    // The fade ends by itself.
    A::reportError (e, "fades");
    pump();
    // Calls the timer's callback by hand so the test need not wait for the fade in real time.
    // After 140 steps the warning must have hidden itself and stopped its timer.
    for (int i = 0; i < 140; ++i)
        warning.timerCallback();
    EXPECT_FALSE (warning.isVisible());
    EXPECT_FALSE (warning.isTimerRunning());
}

TEST (KSEditor, onlyCommandZAndCommandShiftZUndoAndRedo)
{
    EditorRig rig;
    auto& e = *rig.editor;
    int undos = 0, redos = 0;
    // Replaces the header's own handlers with counters, so in this test no undo reaches the model.
    // The next test goes through the real handlers.
    A::header (e).undoButton->onClick = [&] { ++undos; };
    A::header (e).redoButton->onClick = [&] { ++redos; };

    const auto command = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;

    struct Case
    {
        int code, modifiers;
        bool consumed;
        int undos, redos;
    };

    // The modifiers must match exactly: adding alt to either shortcut makes the editor decline the
    // key. Both letter cases are listed because shift must be recognised from the modifiers and
    // not from a capital letter: 'Z' with command alone still undoes.
    const Case cases[] {
        { 'z', command, true, 1, 0 },
        { 'Z', command, true, 1, 0 },
        { 'z', command | shift, true, 0, 1 },
        { 'Z', command | shift, true, 0, 1 },
        { 'z', command | alt, false, 0, 0 },
        { 'z', command | shift | alt, false, 0, 0 },
        { 'z', 0, false, 0, 0 },
        { 'z', shift, false, 0, 0 },
        { 'y', command, false, 0, 0 },
        { 'x', command | shift, false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        undos = redos = 0;
        const juce::KeyPress key (c.code, juce::ModifierKeys (c.modifiers), 0);
        // The return value tells the caller at once whether the key was used, but the counters are
        // read only after the pump, since a triggered button calls onClick from the message loop.
        EXPECT_EQ (e.keyPressed (key), c.consumed) << key.getTextDescription();
        pump();
        EXPECT_EQ (undos, c.undos) << key.getTextDescription();
        EXPECT_EQ (redos, c.redos) << key.getTextDescription();
    }
}

TEST (KSEditor, theHeadersUndoAndRedoReachTheModelsHistory)
{
    EditorRig rig;
    auto& model = rig.model();
    auto* lane = model.getSequencer (0);
    ASSERT_NE (lane, nullptr);

    // Saves the whole model state, so comparing two blocks compares everything the state holds,
    // byte for byte.
    const auto chunk = [&model] {
        juce::MemoryBlock block;
        model.saveStateChunk (block);
        return block;
    };

    const auto before = chunk();
    // The start and end calls bracket the edit as one action, so a single undo and a single redo
    // are expected to cover it.
    model.getActionManager().startAction();
    lane->generatePattern (KSMode (5));
    model.getActionManager().endAction();
    const auto after = chunk();
    // If the generated pattern left the state as it was, the undo and redo checks would say
    // nothing, so the test stops here.
    ASSERT_NE (before, after);

    rig.editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0));
    pump();
    EXPECT_NE (chunk(), after) << "undone";

    rig.editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    pump();
    EXPECT_EQ (chunk(), after) << "redone";
}

TEST (KSEditor, displayHintsSwitchTheTooltipDelay)
{
    auto& settings = KSGlobalSettingsManager::getInstance();
    // The settings object is shared by the whole test program, so the value found here is put back
    // at the end; otherwise later tests would start with another tooltip delay.
    const auto initial = settings.getDisplayHints();

    {
        settings.setDisplayHints (true);
        EditorRig rig;
        EXPECT_EQ (rig.editor->getTooltipDelayMs(), 800);
        // The open editor must follow the change at once. INT_MAX milliseconds is over 24 days,
        // which in practice means no tooltip appears.
        settings.setDisplayHints (false);
        EXPECT_EQ (rig.editor->getTooltipDelayMs(), INT_MAX);
        settings.setDisplayHints (true);
        EXPECT_EQ (rig.editor->getTooltipDelayMs(), 800);
        bool clicks = true, childClicks = true;
        A::tooltips (*rig.editor).getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks);
    }

    settings.setDisplayHints (false);
    {
        EditorRig rig;
        EXPECT_EQ (rig.editor->getTooltipDelayMs(), INT_MAX) << "read at construction";
    }

    settings.setDisplayHints (initial);
}

TEST (KSEditor, thePostedFocusCallDoesNothingOnceTheEditorIsGone)
{
    juce::Component* focusedAfter = nullptr;

    {
        EditorRig rig;
        ASSERT_TRUE (rig.editor->isShowing());
        EXPECT_TRUE (rig.editor->hasKeyboardFocus (false));
        // Leaves a call in the message queue when the scope ends and the editor is destroyed. The
        // pump below then delivers it, so the call must notice that its editor no longer exists.
        rig.editor->focusEditorForKeyboardInput(); // posts one more call
    }

    // The posted calls run after the editor and its window are gone.
    pump (50);
    focusedAfter = juce::Component::getCurrentlyFocusedComponent();
    EXPECT_EQ (focusedAfter, nullptr);

    // While not showing nothing is grabbed or posted.
    EditorRig hidden (1024, 768, false);
    EXPECT_FALSE (hidden.editor->hasKeyboardFocus (true));
}

TEST (KSEditor, leavesNoListenerAndNoImageStoreUseBehind)
{
    KSProcessor processor (KSProcessor::Deliverable::plugin, createEmptyMidiDevices());
    auto& model = processor.getManager();
    // Counts are taken before the first editor opens and compared as differences, since the
    // processor and the shared settings may have listeners of their own.
    const auto modelListeners = model.getNumListeners();
    const auto playheadListeners = processor.getPlayhead().listeners.size();
    const auto settingsListeners = KSGlobalSettingsManager::getInstance().listeners.size();
    const auto popupListeners = model.getPopupController().listeners.size();
    const auto fontLookUsers = KSFontSizeSelector::getSharedLookUsers();

    // Several rounds make a listener left behind by each editor add up, and show that the image
    // store can be loaded again after it was given back.
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (model.getNumListeners(), modelListeners);
        EXPECT_GT (KSGlobalSettingsManager::getInstance().listeners.size(), settingsListeners);
        EXPECT_TRUE (KSImages::isLoaded());
        // Must come before the unique_ptr deletes the editor at the end of the pass. The processor
        // remembers its active editor, and createEditorIfNeeded would hand out the deleted one in
        // the next pass.
        processor.editorBeingDeleted (editor.get());
    }

    EXPECT_EQ (model.getNumListeners(), modelListeners);
    EXPECT_EQ (processor.getPlayhead().listeners.size(), playheadListeners);
    EXPECT_EQ (KSGlobalSettingsManager::getInstance().listeners.size(), settingsListeners);
    EXPECT_EQ (model.getPopupController().listeners.size(), popupListeners);
    EXPECT_EQ (KSFontSizeSelector::getSharedLookUsers(), fontLookUsers);
    EXPECT_FALSE (KSImages::isLoaded()) << "the last editor gives the image store back";
}

//==============================================================================
TEST (KSEditor, contactSheets)
{
    EditorRig rig;
    auto& e = *rig.editor;
    auto& header = A::header (e);

    // Each sheet paints the editor at 1024 x 768 and at 2048 x 1536 (it lays itself out again).
    {
        kstest::ContactSheet sheet ("KSEditor");
        sheet.add ("editor 1024 x 768 (and 2048 x 1536)", e);
        sheet.write();
    }

    // Opens one page, paints it to a sheet of its own and closes it again. The undo action has to
    // bring the editor back to no open panel, or the next sheet would show two pages.
    const auto open = [&] (const char* name, const std::function<void()>& action, const std::function<void()>& undo) {
        // Past the 100 ms a triggered click shows its button down and the header's fades.
        action();
        pump (250);
        kstest::ContactSheet sheet (juce::String ("KSEditor-") + name);
        sheet.add (name, e);
        EXPECT_TRUE (sheet.write().existsAsFile());
        undo();
        pump (250);
        expectOnlyOpen (e, Panel::none);
    };

    // Makes an action from a button. The inner lambda refers to the button itself and not to the
    // parameter, so it stays valid after this call for as long as the editor keeps the button.
    const auto click = [] (juce::Button& b) { return [&b] { b.triggerClick(); }; };

    open ("settings", click (*header.settingsButton), click (*header.settingsButton));
    open ("library", click (*header.presetController->presetButton), click (*header.presetController->presetButton));
    // Opened with save but closed with the preset button, which closes the library also when the
    // form is showing.
    open ("library-save-form", click (*header.presetController->saveButton), click (*header.presetController->presetButton));
    open ("info", click (*header.infoButton), click (*header.infoButton));
    open ("midi-learn", click (*header.midiLearnButton), click (*header.midiLearnButton));
    open ("styles", [&] { header.onStylesClicked(); }, [&] { header.onStylesClicked(); });
    open ("piano-roll", [&] { A::control (e).onEditRiff(); }, click (A::pianoRoll (e).closeButton));
    // The warning has no button of its own here, so a click on the dice, one of the clicks that
    // hide it, serves as the undo.
    open ("warning", [&] { A::reportError (e, "This pattern could not be generated: an example"); },
          click (*A::control (e).diceButton));

    // The editor and its pages at each font size of the settings page's selector.
    const kstest::ScopedExtraFontHeight restoreFontSize (0);
    const char* const fontSizes[] { "default", "+10", "+20" };

    for (int index = 0; index < 3; ++index)
    {
        A::settings (e).fontSizeSelector->getButton (index).triggerClick();
        pump (50);
        kstest::ContactSheet sheet (juce::String ("KSEditor-font-") + fontSizes[index]);
        sheet.add (juce::String ("main page, font size ") + fontSizes[index], e);

        // Unlike the lambda above, this adds each page to the one sheet of the current font size,
        // which is written once after the last page.
        const auto page = [&] (const char* name, const std::function<void()>& action, const std::function<void()>& undo)
        {
            action();
            pump (250);
            sheet.add (juce::String (name) + ", font size " + fontSizes[index], e);
            undo();
            pump (250);
        };

        page ("settings", click (*header.settingsButton), click (*header.settingsButton));
        page ("library", click (*header.presetController->presetButton), click (*header.presetController->presetButton));
        page ("info", click (*header.infoButton), click (*header.infoButton));
        page ("styles", [&] { header.onStylesClicked(); }, [&] { header.onStylesClicked(); });
        page ("piano roll", [&] { A::control (e).onEditRiff(); }, click (A::pianoRoll (e).closeButton));
        EXPECT_TRUE (sheet.write().existsAsFile());
        expectOnlyOpen (e, Panel::none);
    }
}

TEST (KSEditor, withoutADisplayTheInstrumentUICommandShowsNothingAndChangesNothing)
{
    // This suite runs without an X display, as a host rendering headless does. Showing the
    // hosted editor there ended the process inside JUCE's XEmbed window.
    ASSERT_FALSE (KSPluginWindow::canShowWindows());
    EditorRig rig;
    auto& track = rig.model().getAudioTrackManager();
    track.setInstrumentPlugin (fixtureinstrument::fixtureDescription());
    auto* hosted = track.getHostedPlugin();
    ASSERT_NE (hosted, nullptr);
    // Taken before any attempt to show the window, to compare with the state at the end: a command
    // that cannot show anything must not alter the instrument either.
    const auto state = fixtureinstrument::stateOf (*hosted);
    auto& slot = *A::control (*rig.editor).instrumentSelector;

    // The mapped command (as a MIDI controller sends it), the slot's button and the window itself.
    rig.model().invokeInstrumentUI();
    pump (50);
    slot.getInstrumentButton().triggerClick();
    pump (50);
    EXPECT_EQ (slot.getPluginWindow(), nullptr);

    // Asks a window directly, without the slot in between, so the refusal is shown to lie in the
    // window itself. It must not keep the instance it was given.
    KSPluginWindow window (rig.editor.get(), juce::File());
    window.showPluginWindow (hosted);
    EXPECT_FALSE (window.isVisible());
    EXPECT_EQ (window.getCurrentInstance(), nullptr);
    EXPECT_EQ (window.getCurrentEditor(), nullptr);

    EXPECT_EQ (hosted->getActiveEditor(), nullptr) << "no editor was made";
    EXPECT_EQ (track.getHostedPlugin(), hosted);
    EXPECT_EQ (fixtureinstrument::stateOf (*hosted), state);
}

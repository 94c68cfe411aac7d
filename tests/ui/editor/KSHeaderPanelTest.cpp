/*
 * Tests the editor's header, first alone in a small rig and then inside a whole editor. HeaderRig
 * builds a processor, a window-sized parent and the header. Tests click or release the header's
 * buttons on it, then read back bounds, toggles, painted pixels or the model's saved state. Clicks
 * sent with triggerClick are posted, so pump has to run the message loop before their effect is
 * read, while direct mouseUp calls act at once. The remaining tests check the look class that
 * draws the header's buttons and write contact sheets.
 */
#include "EditorTestSupport.h"

#include "model/KSActionManager.h"
#include "model/sequencer/KSSequencer.h"
#include "presets/KSPresetManager.h"
#include "ui/editor/KSHeaderPanel.h"
#include "ui/look/KSFonts.h"
#include "ui/look/KSLook.h"
#include "ui/look/WidgetTestSupport.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using editortest::pump;

/** A header on its own, inside a window-sized parent (the logo's offset follows the window). */
struct HeaderRig
{
    // The wrapper type is set from the deliverable before the processor is built, because the
    // members are initialised in the order of their declaration.
    explicit HeaderRig (KSProcessor::Deliverable deliverable = KSProcessor::Deliverable::plugin)
        : wrapper (deliverable == KSProcessor::Deliverable::standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                                      : juce::AudioProcessor::wrapperType_Undefined),
          processor (deliverable, createEmptyMidiDevices())
    {
        // The window gets its size and takes in the header before the header gets its bounds, so
        // the layout those bounds trigger already sees a window of 1024 x 768.
        window.setSize (1024, 768);
        window.addAndMakeVisible (header);
        header.setBounds (0, 0, 1000, 60);
    }

    // Runs before any member is destroyed, so the header leaves its parent while both are still
    // whole.
    ~HeaderRig() { window.removeChildComponent (&header); }

    /** The model's whole state, to tell an undo from no change. */
    juce::MemoryBlock state()
    {
        // Tests compare these blocks byte for byte, so they depend on two saves without a change
        // in between giving the same bytes.
        juce::MemoryBlock block;
        processor.getManager().saveStateChunk (block);
        return block;
    }

    /** One undoable step: a new pattern on lane 0. */
    void editOnce()
    {
        // The start and end calls bracket the change, so that a single undo takes all of it back
        // and a single redo restores it.
        auto& history = processor.getManager().getActionManager();
        history.startAction();
        processor.getManager().getSequencer (0)->generatePattern (KSMode (5));
        history.endAction();
    }

    // The order of these members matters. The image store and the wrapper type are in place before
    // the processor and the header are built, and the header, made from the processor, is
    // destroyed before it.
    kstest::ScopedImageStore images;
    widgettest::ScopedWrapperType wrapper;
    KSProcessor processor;
    juce::Component window;
    KSHeaderPanel header { processor, nullptr };
};

// Counts what a button sends its listeners, which is separate from callbacks such as
// onStylesClicked. In the tests a counter is declared after its rig and so dies first, which is
// why it is removed from the button at the end.
struct ClickCounter final : public juce::Button::Listener
{
    void buttonClicked (juce::Button*) override { ++clicks; }
    int clicks = 0;
};

/** A press on a component (the button's own handler is not public). */
void press (juce::Component& c)
{
    // Component declares mouseDown as public, and the virtual call still reaches the button's own
    // override.
    c.mouseDown (widgettest::mouseAt (c, { 5.0f, 5.0f }));
}

/** A flex item's edges as the framework sets them: both edges truncated. */
juce::Rectangle<int> truncated (float left, float top, float width, float height)
{
    // The size follows from the truncated edges and is not truncated itself. A top of 16.8 and a
    // height of 39.6 end at 56.4, which gives rows 16 to 56: 40 pixels high, not 39.
    return juce::Rectangle<int>::leftTopRightBottom ((int) left, (int) top, (int) (left + width), (int) (top + height));
}
} // namespace

//==============================================================================
TEST (KSHeaderPanel, laysOut1000x60InA1024x768Window)
{
    HeaderRig rig;
    auto& h = rig.header;

    // At half scale the logo's area is (3, 3, 124, 54). 94.5 % of it is 117.18 x 51.03, centred at
    // (6.41, 4.485); moved by (10, 3.5 + 2.4) it starts at (16.41, 10.385), which rounds to (16,
    // 10).
    EXPECT_EQ (h.logoButton->getBounds(), juce::Rectangle<int> (16, 10, 117, 51));

    // The row (130, 16.8, 870, 39.6): 710 fixed pixels, the 160 left over shared 40 : 68 : 4.
    const float left = 130.0f, top = 16.8f, height = 39.6f;
    const float grow1 = 160.0f * 40.0f / 112.0f, grow2 = 160.0f * 68.0f / 112.0f, grow3 = 160.0f * 4.0f / 112.0f;

    // One item of the row: its fixed width and the gap to its left, which is either a fixed 10
    // pixels or a share of the space left over.
    struct Case
    {
        const char* name;
        juce::Component* component;
        float width;
        float spaceBefore;
    };

    // Listed from left to right, since the loop below adds up the gaps and widths to find each
    // item's place.
    const Case cases[] {
        { "transport", h.transport.get(), 110.0f, grow1 },
        { "style selector", h.stylesButton.get(), 51.0f, 10.0f },
        { "preset bar", h.presetController.get(), 325.0f, 0.0f },
        { "undo", h.undoButton.get(), 51.0f, 10.0f },
        { "redo", h.redoButton.get(), 51.0f, 0.0f },
        { "MIDI learn", h.midiLearnButton.get(), 51.0f, grow2 },
        { "settings", h.settingsButton.get(), 51.0f, 0.0f },
    };

    auto x = left;

    for (const auto& c : cases)
    {
        // The running position stays fractional and only each item's edges are truncated, so
        // errors do not add up along the row. The transport starts at 130 + 57.14 = 187.14 and
        // gets the columns 187 to 297.
        x += c.spaceBefore;
        auto expected = truncated (x, top, c.width, height);

        if (c.component == h.stylesButton.get())
            expected = expected.translated (0, -2); // raised by 2 pixels after the row

        EXPECT_EQ (c.component->getBounds(), expected) << c.name;
        x += c.width;
    }

    // The settings button ends at about 994.29 and the last share is about 5.71.
    EXPECT_NEAR (x + grow3, 1000.0f, 0.01f) << "the last spacer ends at the right edge";
    // The row's top of 16.8 truncates to 16, and the selector is raised from there by 2; the
    // preset bar stays at 16.
    EXPECT_EQ (h.stylesButton->getY(), 14);
    EXPECT_EQ (h.presetController->getY(), 16);

    // The synth and info buttons get no place.
    EXPECT_TRUE (h.infoButton->getBounds().isEmpty());
    EXPECT_EQ (h.synthButton, nullptr) << "a plug-in has no synth button";
}

TEST (KSHeaderPanel, theLogoFollowsTheWindowsScale)
{
    HeaderRig rig;
    // The window is resized first, so that the header's new bounds are laid out with the final
    // scale.
    rig.window.setSize (2048, 1536); // s = 1
    // The sums are 32.82 and 20.77, which become 33 and 21: the logo's bounds are rounded to the
    // nearest pixel, while the items of the row are truncated.
    rig.header.setBounds (0, 0, 2000, 120);

    // Area (6, 6, 248, 108); 94.5 %: 234.36 x 102.06 centred at (12.82, 8.97), moved by
    // (20, 7 + 4.8).
    EXPECT_EQ (rig.header.logoButton->getBounds(), juce::Rectangle<int> (33, 21, 234, 102));

    // Tiny and empty headers stay clamped at zero sizes.
    rig.header.setBounds (0, 0, 0, 0);
    EXPECT_GE (rig.header.logoButton->getWidth(), 0);
    EXPECT_GE (rig.header.stylesButton->getWidth(), 0);
}

TEST (KSHeaderPanel, membersAreSetUpAsTheEditorExpects)
{
    HeaderRig rig;
    auto& h = rig.header;

    // What each button must be right after construction. The field child also stands for being
    // visible, and only the info button has neither.
    struct Case
    {
        juce::Button* button;
        const char* name;
        juce::String tooltip;
        bool toggles, child;
    };

    const Case cases[] {
        { h.undoButton.get(), "undo", KSTooltips::undo, false, true },
        { h.redoButton.get(), "redo", KSTooltips::redo, false, true },
        { h.infoButton.get(), "info", KSTooltips::info, false, false },
        { h.settingsButton.get(), "settings", KSTooltips::settings, true, true },
        { h.midiLearnButton.get(), "midiLearn", KSTooltips::midiLearn, true, true },
        { h.stylesButton.get(), "", KSHeaderPanel::styleSelectorTooltip, false, true },
        { h.logoButton.get(), "logo", {}, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.button->getName(), c.name);
        EXPECT_EQ (c.button->getTooltip(), c.tooltip);
        EXPECT_EQ (c.button->getClickingTogglesState(), c.toggles);
        EXPECT_EQ (c.button->getParentComponent() == &h, c.child);
        // A component starts out invisible until it is shown, so the info button, which is never
        // added to the header, stays invisible too.
        EXPECT_EQ (c.button->isVisible(), c.child);
        EXPECT_FALSE (c.button->getToggleState());
        EXPECT_FALSE (c.button->getWantsKeyboardFocus()) << "the editor keeps the focus for its keys";

        // Only this button class has an image margin; a button of another class skips the check.
        if (auto* icon = dynamic_cast<KSDrawableButton*> (c.button))
        {
            EXPECT_EQ (icon->imageMarginPercent, 28);
        }
    }

    EXPECT_EQ (h.transport->getParentComponent(), &h);
    EXPECT_EQ (h.presetController->getParentComponent(), &h);
}

TEST (KSHeaderPanel, theStandaloneApplicationHasASynthButtonThatOnlyTogglesItself)
{
    HeaderRig rig (KSProcessor::Deliverable::standalone);
    auto* synth = rig.header.synthButton.get();
    ASSERT_NE (synth, nullptr);

    EXPECT_EQ (synth->getName(), "synth");
    EXPECT_EQ (synth->getTooltip(), KSTooltips::synth);
    EXPECT_EQ (synth->getParentComponent(), &rig.header);
    EXPECT_TRUE (synth->getBounds().isEmpty()) << "the layout gives it no place";
    EXPECT_FALSE (synth->getToggleState());

    // The button's toggle is its own state, so the model must save the same bytes before and after
    // the click.
    const auto before = rig.state();
    synth->triggerClick();
    pump();
    EXPECT_TRUE (synth->getToggleState());
    EXPECT_EQ (rig.state(), before);
}

TEST (KSHeaderPanel, undoAndRedoActOnTheModelsHistory)
{
    HeaderRig rig;
    auto& history = rig.processor.getManager().getActionManager();

    // With an empty history both change nothing.
    const auto untouched = rig.state();
    rig.header.undoButton->triggerClick();
    rig.header.redoButton->triggerClick();
    pump();
    EXPECT_EQ (rig.state(), untouched);

    rig.editOnce();
    const auto edited = rig.state();
    // Without a real change here, the check after the undo would pass even if undo did nothing.
    ASSERT_NE (edited, untouched);

    rig.header.undoButton->triggerClick();
    pump();
    EXPECT_EQ (rig.state(), untouched);
    // The undone step must move to the redo side of the history; equal state alone would not show
    // that it can be redone.
    EXPECT_EQ (history.getNumRedoSteps(), 1u);

    rig.header.redoButton->triggerClick();
    pump();
    EXPECT_EQ (rig.state(), edited);
    EXPECT_EQ (history.getNumRedoSteps(), 0u);
}

TEST (KSHeaderPanel, theLogoClicksTheHiddenInfoButton)
{
    HeaderRig rig;
    ClickCounter info;
    // The counter listens to the info button, not to the logo, so a count of 1 shows that the logo
    // passed its click on. The info button needs no parent for this.
    rig.header.infoButton->addListener (&info);

    rig.header.logoButton->triggerClick();
    pump();
    EXPECT_EQ (info.clicks, 1);

    rig.header.infoButton->removeListener (&info);
}

TEST (KSHeaderPanel, theStyleSelectorCallsOnEveryReleaseAndFlashesFor120ms)
{
    HeaderRig rig;
    auto& selector = *rig.header.stylesButton;
    int opened = 0;
    rig.header.onStylesClicked = [&opened] { ++opened; };
    ClickCounter notifications;
    selector.addListener (&notifications);

    // Taken before any press, as the reference for the flashing picture below.
    const auto idle = kstest::ContactSheet::snapshot (selector);

    // A release outside the button after a press on it still counts.
    press (selector);
    selector.mouseUp (widgettest::mouseAt (selector, { 400.0f, -30.0f }, juce::ModifierKeys()));
    // No pump is needed, because the release runs the callback inside mouseUp.
    EXPECT_EQ (opened, 1);
    EXPECT_TRUE (selector.flashing);
    EXPECT_TRUE (selector.isTimerRunning());
    EXPECT_EQ (notifications.clicks, 0) << "a mouse release sends no click notification";

    // The flash shows the other image.
    selector.setState (juce::Button::buttonNormal);
    // Two pictures count as different if either the pixel at (25, 20) or the number of painted
    // pixels differs.
    EXPECT_FALSE (kstest::ContactSheet::snapshot (selector).getPixelAt (25, 20) == idle.getPixelAt (25, 20)
                  && kstest::countPainted (kstest::ContactSheet::snapshot (selector)) == kstest::countPainted (idle))
        << "flashing draws the inactive image";
    // Calling the timer's handler directly ends the flash without waiting for it.
    selector.timerCallback();
    EXPECT_FALSE (selector.flashing);
    EXPECT_FALSE (selector.isTimerRunning());

    // Two releases 50 ms apart: the flash lasts 120 ms from the second.
    selector.mouseUp (widgettest::mouseAt (selector, { 5.0f, 5.0f }, juce::ModifierKeys()));
    pump (50);
    selector.mouseUp (widgettest::mouseAt (selector, { 5.0f, 5.0f }, juce::ModifierKeys()));
    const auto second = juce::Time::getMillisecondCounterHiRes();
    // About 135 ms after the first release, its own period would be over by some 15 ms, while the
    // second one still has about 35 ms to run. A flash that is still on therefore shows the
    // restart.
    pump (85);
    EXPECT_TRUE (selector.flashing) << "the second release restarted the period (the first one's ends 70 ms after it)";

    // The limit of 2 seconds lets a flash that never ends fail the next check instead of hanging
    // the test.
    while (selector.flashing && juce::Time::getMillisecondCounterHiRes() - second < 2000.0)
        pump (5);

    EXPECT_FALSE (selector.flashing);
    // The framework's timers may fire a few milliseconds early.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - second, 100.0);
    // One release outside the button and two inside it.
    EXPECT_EQ (opened, 3);

    // A triggered click notifies (the editor's genre randomisation switch) but opens nothing.
    selector.triggerClick();
    pump();
    EXPECT_EQ (notifications.clicks, 1);
    EXPECT_EQ (opened, 3);

    // Disabled, itself or through a parent: inert.
    for (juce::Component* disabled : { (juce::Component*) &selector, (juce::Component*) &rig.header })
    {
        // A component counts as disabled when a parent is, so disabling the header must silence
        // the selector as well. It is enabled again before the next round, so that each case is
        // tested by itself.
        disabled->setEnabled (false);
        selector.mouseUp (widgettest::mouseAt (selector, { 5.0f, 5.0f }, juce::ModifierKeys()));
        EXPECT_EQ (opened, 3);
        EXPECT_FALSE (selector.flashing);
        disabled->setEnabled (true);
    }

    // Without a callback a release only flashes.
    rig.header.onStylesClicked = nullptr;
    selector.mouseUp (widgettest::mouseAt (selector, { 5.0f, 5.0f }, juce::ModifierKeys()));
    EXPECT_TRUE (selector.flashing);

    selector.removeListener (&notifications);
}

TEST (KSHeaderPanel, paintsOnePlateOverTheStyleSelectorAndThePresetBar)
{
    HeaderRig rig;
    auto& h = rig.header;
    // Calls only the header's own paint, so its children are not drawn and the plate is visible by
    // itself on a transparent image.
    const auto image = kstest::paintToImage (1000, 60, [&h] (juce::Graphics& g) { h.paint (g); });
    const juce::Colour plate (KSHeaderPanel::plateColour);

    const auto selector = h.stylesButton->getBounds(), bar = h.presetController->getBounds();
    // The next check samples one pixel below the selector's top, which lies above the bar only
    // while this offset holds.
    ASSERT_EQ (selector.getY(), bar.getY() - 2);

    // Inside the 2 pixels by which the selector is raised, and across the bar.
    EXPECT_TRUE (kstest::near (image.getPixelAt (selector.getCentreX(), selector.getY() + 1), plate));
    EXPECT_TRUE (kstest::near (image.getPixelAt (bar.getCentreX(), bar.getY() + 1), plate));
    EXPECT_TRUE (kstest::near (image.getPixelAt (bar.getCentreX(), bar.getBottom() - 1), plate));
    // The selector's right edge is the first column after it, where the bar begins (358 in this
    // layout), so the plate must run on without a gap.
    EXPECT_TRUE (kstest::near (image.getPixelAt (selector.getRight(), selector.getCentreY()), plate));

    // Nothing outside the union.
    EXPECT_EQ (image.getPixelAt (selector.getCentreX(), selector.getY() - 1).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (bar.getRight() + 1, bar.getCentreY()).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (selector.getX() - 1, selector.getCentreY()).getAlpha(), 0);
    // The selector covers (307, 14) to (358, 54) and the bar (358, 16) to (683, 56), so the plate
    // spans columns 307 to 683 and rows 14 to 56.
    EXPECT_EQ (kstest::paintedBounds (image), selector.getUnion (bar));
}

TEST (KSHeaderButtonLAF, drawsPillsForTheSynthAndTextButtonsByState)
{
    kstest::ScopedImageStore images;
    KSHeaderButtonLAF look;

    // Drawable buttons: a pill of the editor background for "synth" and "midiInMode" only.
    for (const auto* name : { "synth", "midiInMode", "settings" })
    {
        juce::DrawableButton button (name, juce::DrawableButton::ImageFitted);
        button.setSize (80, 30);
        const auto image = kstest::paintToImage (80, 30, [&] (juce::Graphics& g) { look.drawDrawableButton (g, button, false, false); });
        const auto pill = juce::String (name) != "settings";
        // The image starts out transparent, so for "settings" the centre must not show the pill's
        // colour.
        EXPECT_EQ (kstest::near (image.getPixelAt (40, 15), KSColours::editorBackground), pill) << name;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << name << ": the corners are round";
    }

    // Text buttons: blue when on, else the control background ("floatButton": faint editor
    // background); the bar leaves a tenth of the height free above and below.
    struct Case
    {
        const char* name;
        bool on;
        juce::Colour fill;
    };

    const Case cases[] {
        { "plain", false, KSColours::controlBackground },
        { "plain", true, KSColours::blueButtonsAndSliders },
        { "floatButton", true, KSColours::blueButtonsAndSliders },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button (c.name);
        button.setSize (100, 40);
        button.setToggleState (c.on, juce::dontSendNotification);
        const auto image = kstest::paintToImage (100, 40, [&] (juce::Graphics& g) { look.drawButtonBackground (g, button, {}, false, false); });
        EXPECT_TRUE (kstest::near (image.getPixelAt (50, 20), c.fill)) << c.name << " " << c.on;
        // A tenth of 40 is 4, so the bar covers rows 4 to 36: row 2 is free and row 5 is painted.
        EXPECT_EQ (image.getPixelAt (50, 2).getAlpha(), 0) << c.name;
        EXPECT_NE (image.getPixelAt (50, 5).getAlpha(), 0) << c.name;
    }

    // Tested apart from the table because the switched-off "floatButton" is told by its opacity:
    // 0x33 is 51 of 255, a fifth.
    juce::TextButton faint ("floatButton");
    faint.setSize (100, 40);
    const auto image = kstest::paintToImage (100, 40, [&] (juce::Graphics& g) { look.drawButtonBackground (g, faint, {}, false, false); });
    EXPECT_EQ (image.getPixelAt (50, 20).getAlpha(), 0x33);

    juce::TextButton text ("x");
    EXPECT_FLOAT_EQ (look.getTextButtonFont (text, 40).getHeight(), KSFonts::extrabold (22.0f, 0.1f).getHeight());
}

//==============================================================================
TEST (KSHeaderPanel, itsButtonsReachTheEditorWhichSwitchesItsExtraPanels)
{
    editortest::EditorRig rig;
    auto& e = *rig.editor;
    auto& header = KSEditorTestAccess::header (e);
    using Panel = KSEditor::ExtraPanel;

    // The logo opens and closes the info page as its hidden button would.
    header.logoButton->triggerClick();
    pump();
    EXPECT_EQ (e.getCurrentExtraPanel(), Panel::info);
    EXPECT_TRUE (header.infoButton->getToggleState());
    header.logoButton->triggerClick();
    pump();
    EXPECT_EQ (e.getCurrentExtraPanel(), Panel::none);
    EXPECT_FALSE (header.infoButton->getToggleState());

    // A mouse release on the style selector opens the styles page; the next one closes it.
    auto& selector = *header.stylesButton;
    press (selector);
    selector.mouseUp (widgettest::mouseAt (selector, { 5.0f, 5.0f }, juce::ModifierKeys()));
    // Read without a pump, since the release calls the editor directly; the triggered clicks in
    // this test need one.
    EXPECT_EQ (e.getCurrentExtraPanel(), Panel::styles);
    EXPECT_TRUE (selector.getToggleState());
    press (selector);
    selector.mouseUp (widgettest::mouseAt (selector, { 5.0f, 5.0f }, juce::ModifierKeys()));
    EXPECT_EQ (e.getCurrentExtraPanel(), Panel::none);
    EXPECT_FALSE (selector.getToggleState());

    // MIDI learn and settings switch their pages and the editor turns their toggles off.
    header.midiLearnButton->triggerClick();
    pump();
    EXPECT_EQ (e.getCurrentExtraPanel(), Panel::midiLearn);
    EXPECT_TRUE (header.midiLearnButton->getToggleState());
    // Settings is clicked while the MIDI-learn page is still open, so the editor has to change
    // pages directly and clear the other button's toggle.
    header.settingsButton->triggerClick();
    pump();
    EXPECT_EQ (e.getCurrentExtraPanel(), Panel::settings);
    EXPECT_FALSE (header.midiLearnButton->getToggleState());
    EXPECT_TRUE (header.settingsButton->getToggleState());
    header.settingsButton->triggerClick();
    pump();
    EXPECT_EQ (e.getCurrentExtraPanel(), Panel::none);
    EXPECT_FALSE (header.settingsButton->getToggleState());

    // The header sits in the editor's top band, its logo at the window's scale (s = 0.5):
    // area (1.95, 1.95, 128.96, 35.1), 94.5 % of it centred at x 5.5, moved right by 10.
    EXPECT_EQ (header.getBounds(), juce::Rectangle<int> (1, 1, 1022, 39));
    // The exact position is 5.496 + 10 = 15.496, which rounds to 15.
    EXPECT_EQ (header.logoButton->getX(), 15);

    // A window of another size: the logo follows once the header is in it.
    auto& window = *rig.window;
    window.removeChildComponent (rig.editor.get());
    // The editor keeps its size in here, so only the logo's shift changes, from 10 to 20: 5.496 +
    // 20 = 25.496 gives 25.
    juce::Component larger;
    larger.setSize (2048, 1536);
    larger.addAndMakeVisible (*rig.editor);
    EXPECT_EQ (header.logoButton->getX(), 25) << "moved right by 20";
    // The editor goes back to the rig's own window before the larger one is destroyed at the end
    // of the test.
    larger.removeChildComponent (rig.editor.get());
    window.addAndMakeVisible (*rig.editor);
    EXPECT_EQ (header.logoButton->getX(), 15);
}

//==============================================================================
TEST (KSHeaderPanel, contactSheets)
{
    const auto longName = juce::String ("Midnight Arpeggio Cathedral Reprise");

    // A failed ASSERT inside this lambda leaves only the lambda, so the sheet for the other
    // deliverable is still attempted.
    const auto sheetFor = [&longName] (KSProcessor::Deliverable deliverable, const char* sheetName) {
        HeaderRig rig (deliverable);
        auto& presets = rig.processor.getManager().getPresetManager();
        ASSERT_TRUE (presets.savePreset ("U" + longName, {}));
        // Saving goes on in the background, so the preset is loaded only after that work has
        // finished.
        presets.waitForBackgroundWork();
        presets.loadPreset ("U" + longName, KSPresetManager::LoadingMode::Normal);
        ASSERT_EQ (rig.header.presetController->presetButton->getButtonText(), PresetButton::displayNameFor ("U" + longName));

        kstest::ContactSheet sheet (sheetName);

        // The header at its size in an editor of 1024 x 768 (and of 2048 x 1536), in its
        // window, over the top of the editor's plate.
        const auto painter = [&rig] (juce::Graphics& g, int width, int height) {
            // Works back from the header's width to the window's size in whole numbers. A width of
            // 1022 gives exactly 1024 x 768; 638 gives 639 x 479, a pixel short of 640 x 480 each
            // way.
            rig.window.setSize (width + 2 * width / 1022, width * 768 / 1022);
            rig.header.setBounds (0, 0, width, height);
            g.fillAll (juce::Colour (0xff565c77U));
            g.drawImageAt (kstest::ContactSheet::snapshot (rig.header), 0, 0);
        };

        sheet.add ("editor 1024 x 768: header 1022 x 39, long preset name", 1022, 39, painter);

        // Set without notification, so the buttons look switched on but no click is handled.
        rig.header.settingsButton->setToggleState (true, juce::dontSendNotification);
        rig.header.midiLearnButton->setToggleState (true, juce::dontSendNotification);
        // Setting the flag directly starts no timer, so the flash stays on until it is cleared
        // below.
        rig.header.stylesButton->flashing = true;
        sheet.add ("settings and MIDI learn on, style selector flashing", 1022, 39, painter);

        rig.header.settingsButton->setToggleState (false, juce::dontSendNotification);
        rig.header.midiLearnButton->setToggleState (false, juce::dontSendNotification);
        rig.header.stylesButton->flashing = false;
        sheet.add ("editor 640 x 480: header 638 x 24", 638, 24, painter);
        sheet.add ("the layout's test case: 1000 x 60", 1000, 60, painter);

        EXPECT_TRUE (sheet.write().existsAsFile());
    };

    sheetFor (KSProcessor::Deliverable::plugin, "KSHeaderPanel");
    sheetFor (KSProcessor::Deliverable::standalone, "KSHeaderPanel-standalone");

    // The look's text buttons and the synth pill.
    kstest::ScopedImageStore images;
    KSHeaderButtonLAF look;
    kstest::ContactSheet sheet ("KSHeaderButtonLAF");
    juce::TextButton off ("plain"), on ("plain"), faint ("floatButton");
    off.setButtonText ("OFF");
    on.setButtonText ("ON");
    on.setToggleState (true, juce::dontSendNotification);
    faint.setButtonText ("FLOAT");
    juce::DrawableButton synth ("synth", juce::DrawableButton::ImageFitted);
    synth.setImages (KSImages::images().at ("synthinactive").get());

    for (auto* b : std::initializer_list<juce::Button*> { &off, &on, &faint, &synth })
    {
        b->setLookAndFeel (&look);
        b->setSize (90, 32);
        sheet.add (b->getName() + " " + b->getButtonText(), *b);
        // Detaches the look again, since a component must not be left pointing at a look that is
        // destroyed.
        b->setLookAndFeel (nullptr);
    }

    EXPECT_TRUE (sheet.write().existsAsFile());
}

/*
 * Tests the overlay that lays a box over each registered control and lets the user pick which
 * command learns the next MIDI message. Controls register through a static function that passes
 * them to the current overlay, so the overlay must exist first, and resized() then places the
 * boxes over their controls. A click on a box writes the learn target into the mapping, incoming
 * MIDI reads it there, and the mapping's notifications bring the boxes up to date. The tests also
 * cover two overlays at once, controls deleted early and learning from a second thread.
 */
#include "ui/look/KSMidiMappingPanel.h"
#include "ui/look/KSLook.h"
#include "ui/look/WidgetTestSupport.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Goes from identifier to id to row, and returns the entry of the list itself, so the reference
// stays valid.
const KSMidiCommand& commandNamed (std::string_view identifier)
{
    return midiCommandList[findMidiCommandRow (findMidiCommandId (identifier))];
}

// The three texts the info label can show: nothing is learning, a command that takes notes or
// controllers is learning, or one that takes controllers alone. They are compared whole, line
// breaks included.
const juce::String noTargetText = "Click a control to activate MIDI learn mode.";
const juce::String noteText = "Touch a controller or press a key on your MIDI device to assign it.\r\nDouble-click or long tap to remove the mapping.";
const juce::String controllerText = "Touch a controller on your MIDI device to assign it.\r\nDouble-click or long tap to remove the mapping.";

/** An editor window with one panel of controls and the overlay over everything. */
struct Rig
{
    // The overlay is added after the panel and therefore lies in front of it. It is created here,
    // before any addControl, because a registration needs an overlay to go to.
    Rig()
    {
        editor.addAndMakeVisible (panel);
        panel.setBounds (0, 0, 1024, 768);
        overlay = std::make_unique<KSMidiMappingPanel> (mapping());
        editor.addAndMakeVisible (*overlay);
        overlay->setBounds (editor.getLocalBounds());
    }

    // The overlay goes first, while the controls it covers, the editor that shows it and the
    // mapping it uses are all still there.
    ~Rig()
    {
        overlay.reset();
    }

    KSMidiMapping& mapping() { return processor.model().getMidiManager().getMapping(); }

    /** A control of the panel, registered under the commands. */
    juce::Component& addControl (juce::Rectangle<int> bounds, std::initializer_list<std::string_view> commands)
    {
        // The array owns the control, and a test can delete it early through the array. The number
        // in the name is the count of controls added before it.
        auto& control = *controls.add (new juce::TextButton ("control " + juce::String (controls.size())));
        panel.addAndMakeVisible (control);
        control.setBounds (bounds);

        // Boxes of one command are kept in the order of these calls, which is what the index of
        // box() refers to. With an empty list the control gets no box, and the caller may register
        // it later.
        for (auto identifier : commands)
            KSMidiMappingPanel::addMappingBox (commandNamed (identifier), &control);

        return control;
    }

    KSMidiMappingBox& box (std::string_view identifier, size_t index = 0)
    {
        // at() throws when the command has fewer boxes than asked for, so a missing box fails the
        // test rather than reading past the end.
        return *overlay->getBoxes (findMidiCommandId (identifier)).at (index);
    }

    // The release follows at once, so the hold timer started by the press never gets to remove a
    // binding.
    void click (KSMidiMappingBox& b)
    {
        b.mouseDown (widgettest::mouseAt (b, { 2.0f, 2.0f }));
        b.mouseUp (widgettest::mouseAt (b, { 2.0f, 2.0f }, juce::ModifierKeys()));
    }

    void clickBackground()
    {
        // triggerClick posts a message instead of clicking at once, so the message loop must run
        // for a moment before the effect can be checked.
        overlay->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    // Members are destroyed in reverse order, so the images, declared first, outlive the
    // components that may draw them.
    kstest::ScopedImageStore images;
    widgettest::ProcessorRig processor;
    kstest::HeadlessDesktopComponent editor { 1024, 768 };
    juce::Component panel;
    juce::OwnedArray<juce::Component> controls;
    std::unique_ptr<KSMidiMappingPanel> overlay;
};
} // namespace

TEST (KSMidiMappingPanel, aClickOnABoxSetsTheLearnTargetAndTheLabelASecondClickOrTheBackgroundClearsIt)
{
    Rig rig;
    rig.addControl ({ 10, 10, 80, 30 }, { "global-dice" });
    rig.addControl ({ 100, 10, 80, 30 }, { "dice-mode" });
    // The controls were added after the overlay got its bounds, so the layout has to be run again
    // to place their boxes.
    rig.overlay->resized();

    EXPECT_EQ (rig.overlay->infoLabel->getText(), noTargetText);
    EXPECT_EQ (rig.mapping().learnTarget.load(), noMidiCommand);

    rig.click (rig.box ("global-dice"));
    EXPECT_EQ (rig.mapping().learnTarget.load(), findMidiCommandId ("global-dice"));
    EXPECT_TRUE (rig.box ("global-dice").getToggleState());
    EXPECT_EQ (rig.overlay->infoLabel->getText(), noteText);

    // Learning moves to another box: controller only.
    rig.click (rig.box ("dice-mode"));
    EXPECT_EQ (rig.mapping().learnTarget.load(), findMidiCommandId ("dice-mode"));
    EXPECT_FALSE (rig.box ("global-dice").getToggleState());
    EXPECT_TRUE (rig.box ("dice-mode").getToggleState());
    EXPECT_EQ (rig.overlay->infoLabel->getText(), controllerText);

    // The same box again ends learning.
    rig.click (rig.box ("dice-mode"));
    EXPECT_EQ (rig.mapping().learnTarget.load(), noMidiCommand);
    EXPECT_FALSE (rig.box ("dice-mode").getToggleState());
    EXPECT_EQ (rig.overlay->infoLabel->getText(), noTargetText);

    // So does a click on the background (and the editor's click when it closes the page).
    rig.click (rig.box ("global-dice"));
    rig.clickBackground();
    EXPECT_EQ (rig.mapping().learnTarget.load(), noMidiCommand);
    EXPECT_FALSE (rig.box ("global-dice").getToggleState());
    EXPECT_EQ (rig.overlay->infoLabel->getText(), noTargetText);

    EXPECT_EQ (KSMidiMappingPanel::getInfoText (0x12345678u), controllerText); // unlisted: the first row

    // Closing the page ends learning: the next controller message binds nothing.
    rig.click (rig.box ("dice-mode"));
    // Ends learning without a click, as happens when the page closes while a box is still lit.
    rig.overlay->endLearning();
    EXPECT_EQ (rig.mapping().learnTarget.load(), noMidiCommand);
    EXPECT_FALSE (rig.box ("dice-mode").getToggleState());
    // Returns false because nothing is learning and controller 30 is bound to nothing; a learn
    // target left behind would have taken it.
    EXPECT_FALSE (rig.mapping().handleControlMessage (juce::MidiMessage::controllerEvent (1, 30, 64)));
    EXPECT_EQ (rig.mapping().getCCForCommandId (findMidiCommandId ("dice-mode")), KSMidiMapping::unbound);
}

TEST (KSMidiMappingPanel, oneCommandForTwoControlsLightsBothAndShowsBothRemoveButtons)
{
    Rig rig;
    rig.addControl ({ 10, 10, 80, 30 }, { "global-dice" });
    rig.addControl ({ 10, 700, 80, 30 }, { "global-dice" });
    rig.overlay->resized();

    // There is one box for each registration, not one for each command.
    ASSERT_EQ (rig.overlay->getBoxes (findMidiCommandId ("global-dice")).size(), 2u);
    EXPECT_TRUE (rig.box ("global-dice", 0).isVisible());
    EXPECT_EQ (rig.box ("global-dice", 1).getBounds(), juce::Rectangle<int> (10, 700, 80, 30));

    // The lit state belongs to the command, so the box that was not clicked lights up as well.
    rig.click (rig.box ("global-dice", 1));
    EXPECT_TRUE (rig.box ("global-dice", 0).getToggleState());
    EXPECT_TRUE (rig.box ("global-dice", 1).getToggleState());
    // Learning alone shows no remove button; that takes a binding.
    EXPECT_FALSE (rig.box ("global-dice", 0).removeButton.isVisible());

    // Set directly in the mapping, with no click and no new layout. The buttons appear because the
    // boxes follow the mapping's changes.
    rig.mapping().setKeyForCommandId (findMidiCommandId ("global-dice"), 60);
    EXPECT_TRUE (rig.box ("global-dice", 0).removeButton.isVisible());
    EXPECT_TRUE (rig.box ("global-dice", 1).removeButton.isVisible());
    EXPECT_TRUE (rig.box ("global-dice", 0).getToggleState()); // an assignment does not end learning

    // A long press on one box removes the binding and ends learning: its companion follows.
    rig.box ("global-dice", 1).timerCallback();
    EXPECT_FALSE (rig.box ("global-dice", 0).removeButton.isVisible());
    EXPECT_FALSE (rig.box ("global-dice", 0).getToggleState());
    EXPECT_EQ (rig.overlay->infoLabel->getText(), noTargetText);
}

TEST (KSMidiMappingPanel, boxesSplitTheirControlsByCommand)
{
    Rig rig;
    // Two commands share one control here, and it is the command, not the order of registration,
    // that decides which part each box covers.
    rig.addControl ({ 200, 100, 100, 20 }, { "infinity-active", "infinity-counter" });
    rig.addControl ({ 200, 200, 100, 20 }, { "step-range-start", "step-range-end" });
    rig.addControl ({ 200, 300, 100, 20 }, { "infinity-mode" });
    rig.addControl ({ 400, 300, 100, 20 }, { "infinity-mode" });
    rig.addControl ({ 400, 400, 90, 30 }, { "shuffle" });
    auto& hidden = rig.addControl ({ 500, 500, 40, 40 }, { "global-dice" });
    // A hidden control keeps its box, but the layout gives that box empty bounds.
    hidden.setVisible (false);
    rig.overlay->resized();

    // Before rounding (210, 100, 80, 9.5) and (210, 110.5, 80, 9.5); halves go to even.
    EXPECT_EQ (rig.box ("infinity-active").getBounds(), juce::Rectangle<int> (210, 100, 80, 10));
    EXPECT_EQ (rig.box ("infinity-counter").getBounds(), juce::Rectangle<int> (210, 110, 80, 10));
    // These two stand side by side and take half of the 100 pixels each, with no gap.
    EXPECT_EQ (rig.box ("step-range-start").getBounds(), juce::Rectangle<int> (200, 200, 50, 20));
    EXPECT_EQ (rig.box ("step-range-end").getBounds(), juce::Rectangle<int> (250, 200, 50, 20));
    // A tenth of the control's width, 10 pixels. The first box for this command sits at 300 - 10 =
    // 290, a later one at its control's left edge, so here the order of registration does count.
    EXPECT_EQ (rig.box ("infinity-mode", 0).getBounds(), juce::Rectangle<int> (290, 300, 10, 20)); // first: right end
    EXPECT_EQ (rig.box ("infinity-mode", 1).getBounds(), juce::Rectangle<int> (400, 300, 10, 20)); // later: left end
    EXPECT_EQ (rig.box ("shuffle").getBounds(), juce::Rectangle<int> (400, 400, 90, 30));
    EXPECT_TRUE (rig.box ("global-dice").getBounds().isEmpty());

    // The label's top at 48 % of the height, the clear button centred at 74 %.
    EXPECT_EQ (rig.overlay->infoLabel->getBounds(), juce::Rectangle<int> (0, 369, 1024, 154));
    // A fifth of 1024 is 204.8, rounded to 205; half of what remains is 409.6, so the left edge is
    // 410. The top is 74 % of 768, 568.32.
    EXPECT_EQ (rig.overlay->clearButton->getBounds(), juce::Rectangle<int> (410, 568, 205, 31));
    EXPECT_EQ (rig.overlay->clearButton->getButtonText(), "Clear Mappings");
    // Both start as true, so the false values below can come from nowhere but the call.
    bool labelTakesClicks = true, childrenTakeClicks = true;
    rig.overlay->infoLabel->getInterceptsMouseClicks (labelTakesClicks, childrenTakeClicks);
    // The label covers the full width of the overlay, so it has to let clicks through to what lies
    // behind it.
    EXPECT_FALSE (labelTakesClicks);
    EXPECT_FALSE (childrenTakeClicks);
}

TEST (KSMidiMappingPanel, clearMappingsHidesEveryRemoveButtonAndEndsLearning)
{
    Rig rig;
    rig.addControl ({ 10, 10, 80, 30 }, { "global-dice" });
    rig.addControl ({ 100, 10, 80, 30 }, { "dice-mode" });
    // One command is bound to a note and one to a controller, since clearing must deal with both
    // kinds.
    rig.mapping().setKeyForCommandId (findMidiCommandId ("global-dice"), 61);
    rig.mapping().setCCForCommandId (findMidiCommandId ("dice-mode"), 20);
    // Puts a command into learning, so that clearing has a learn target to end as well.
    rig.click (rig.box ("dice-mode"));
    ASSERT_TRUE (rig.box ("global-dice").removeButton.isVisible());

    rig.overlay->clearButton->triggerClick();
    // The button's click is only posted by triggerClick, and the mapping is cleared once this loop
    // delivers it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_FALSE (rig.box ("global-dice").removeButton.isVisible());
    EXPECT_FALSE (rig.box ("dice-mode").removeButton.isVisible());
    EXPECT_FALSE (rig.box ("dice-mode").getToggleState());
    EXPECT_EQ (rig.mapping().learnTarget.load(), noMidiCommand);
    EXPECT_EQ (rig.mapping().getKeyForCommandId (findMidiCommandId ("global-dice")), KSMidiMapping::unbound);
    EXPECT_EQ (rig.overlay->infoLabel->getText(), noTargetText);
}

TEST (KSMidiMappingPanel, aNoteLearntOnTheAudioThreadBindsTheTargetTheOverlayStored)
{
    Rig rig;
    rig.addControl ({ 10, 10, 80, 30 }, { "global-dice" });
    rig.overlay->resized();
    const auto dice = findMidiCommandId ("global-dice");

    // Tells the thread when to stop; atomic because one thread writes it while the other reads it.
    std::atomic<bool> running { true };
    // Plays the same note over and over, because the thread cannot know when the click below
    // stores the learn target. Notes that arrive before it bind nothing, and the first note-on
    // after it is learnt.
    std::thread audio ([&]
                       {
                           const auto on = juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100);
                           const auto off = juce::MidiMessage::noteOff (1, 64);

                           while (running.load())
                           {
                               rig.mapping().handleControlMessage (on);
                               rig.mapping().handleControlMessage (off);
                               std::this_thread::yield();
                           } });

    // The thread is already running, so the target is stored while messages may be coming in.
    rig.click (rig.box ("global-dice"));

    // Gives up after two seconds, so that a failure shows in the checks below and does not hang
    // the test.
    const auto end = juce::Time::getMillisecondCounter() + 2000;

    while (rig.mapping().getKeyForCommandId (dice) != 64 && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    // The thread is stopped and joined before the checks, so the mapping no longer changes under
    // them.
    running = false;
    audio.join();

    EXPECT_EQ (rig.mapping().getKeyForCommandId (dice), 64);
    // Learning a note does not end learning; the target stays until the user or the page clears
    // it.
    EXPECT_EQ (rig.mapping().learnTarget.load(), dice);

    // The posted notification reaches the box.
    rig.mapping().deliverPendingNotifications();
    // The binding was made on the other thread, while the box is a component of this one, so its
    // button changes only after the notification has been handed over here.
    EXPECT_TRUE (rig.box ("global-dice").removeButton.isVisible());
}

TEST (KSMidiMappingPanel, closingOneOfTwoEditorsKeepsTheOthersOverlayRegistered)
{
    // Two processors with a mapping each, as with two open editors, but one static pointer to the
    // current overlay for both.
    widgettest::ProcessorRig first, second;
    kstest::ScopedImageStore images;
    juce::TextButton control;
    auto a = std::make_unique<KSMidiMappingPanel> (first.model().getMidiManager().getMapping());
    EXPECT_EQ (KSMidiMappingPanel::instance, a.get());
    auto b = std::make_unique<KSMidiMappingPanel> (second.model().getMidiManager().getMapping());
    // The overlay created last takes over the registrations.
    EXPECT_EQ (KSMidiMappingPanel::instance, b.get());

    // The first editor closes: the second's overlay still takes registrations.
    a.reset();
    // An overlay that goes away may clear the pointer only if it is the current one. Clearing it
    // regardless would leave the second editor without registrations.
    EXPECT_EQ (KSMidiMappingPanel::instance, b.get());
    KSMidiMappingPanel::addMappingBox (commandNamed ("shuffle"), &control);
    // The registration went to the second overlay, which had no box before.
    EXPECT_EQ (b->getBoxes().size(), 1u);

    b.reset();
    EXPECT_EQ (KSMidiMappingPanel::instance, nullptr);
    KSMidiMappingPanel::addMappingBox (commandNamed ("shuffle"), &control); // registers nothing, says nothing
}

TEST (KSMidiMappingPanel, aControlDeletedBeforeTheOverlayLeavesAnEmptyBoxAndNoDanglingPointer)
{
    // Run under the address sanitizer: the layout must not reach the deleted control.
    Rig rig;
    auto& doomed = rig.addControl ({ 10, 10, 80, 30 }, { "global-dice" });
    rig.addControl ({ 100, 10, 80, 30 }, { "dice-mode" });
    rig.overlay->resized();
    ASSERT_FALSE (rig.box ("global-dice").getBounds().isEmpty());

    // Deletes the control while its box lives on. The box must notice this by itself, since
    // nothing tells the overlay.
    rig.controls.removeObject (&doomed);
    EXPECT_EQ (rig.box ("global-dice").getTarget(), nullptr);

    rig.overlay->resized();
    // A box without a control gets empty bounds, the same as for a hidden one, and the boxes after
    // it are still placed.
    EXPECT_TRUE (rig.box ("global-dice").getBounds().isEmpty());
    EXPECT_EQ (rig.box ("dice-mode").getBounds(), juce::Rectangle<int> (100, 10, 80, 30));

    // Its command still learns and follows the mapping.
    rig.click (rig.box ("global-dice"));
    rig.mapping().setKeyForCommandId (findMidiCommandId ("global-dice"), 70);
    EXPECT_TRUE (rig.box ("global-dice").removeButton.isVisible());
    // Paints the whole overlay once, so that drawing is tried with the missing control too.
    EXPECT_GT (kstest::countPainted (kstest::ContactSheet::snapshot (*rig.overlay)), 0);
}

TEST (KSMidiMappingPanel, paintsOnlyTheDimmedAreaAndTheClearButtonAsAPill)
{
    Rig rig;
    // Starts 60 pixels down and reaches the bottom: 60 + 708 = 768.
    rig.overlay->dimmedArea = { 0, 60, 1024, 708 };

    const auto image = kstest::ContactSheet::snapshot (*rig.overlay);
    // Row 30 lies above the dimmed area and must stay fully transparent, so what is behind it
    // shows unchanged.
    EXPECT_EQ (image.getPixelAt (5, 30).getAlpha(), 0);
    // Black at alpha 0x80, about half, with a tolerance of 2.
    EXPECT_TRUE (kstest::near (image.getPixelAt (5, 100), juce::Colour (0x80000000), 2));

    // The look is called directly with a button of the size found in the layout test, so no
    // overlay is needed for it.
    KSPanelButtonLAF look;
    juce::TextButton button ("Clear Mappings");
    button.setSize (205, 31);
    const auto pill = kstest::paintToImage (205, 31, [&] (juce::Graphics& g)
                                            { look.drawButtonBackground (g, button, {}, false, false); });
    EXPECT_TRUE (kstest::near (pill.getPixelAt (100, 15), KSColours::savePresetButton));
    // The ends are round, so the corner of the bounds is left unpainted while the middle is
    // filled.
    EXPECT_EQ (pill.getPixelAt (0, 0).getAlpha(), 0);
    // The last two arguments are the highlighted and the pressed state; this one is pressed.
    const auto down = kstest::paintToImage (205, 31, [&] (juce::Graphics& g)
                                            { look.drawButtonBackground (g, button, {}, false, true); });
    EXPECT_TRUE (kstest::near (down.getPixelAt (100, 15), KSColours::controlDown));
}

TEST (KSMidiMappingPanel, contactSheetOverAPanelWithSeveralBoxesOneLearning)
{
    Rig rig;

    // A panel of controls as the control panel might lay them out.
    struct Page : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (KSColours::editorBackground);
            g.setColour (KSColours::headerBackground);
            // The header is 60 of 768 high and grows with the page: at a height of 1536 it is 120.
            g.fillRect (0, 0, getWidth(), getHeight() * 60 / 768);
        }
    };

    // Declared after the rig and so destroyed before it, at which point it takes itself out of the
    // panel.
    Page page;
    page.setBounds (0, 0, 1024, 768);
    rig.panel.addAndMakeVisible (page);
    // Keeps the page behind the panel's other children, which it would otherwise cover.
    page.toBack();

    // One entry for each control: its bounds at 1024 x 768 and its commands. The first and the
    // last share a command, so both show its binding.
    const std::vector<std::pair<juce::Rectangle<int>, std::vector<std::string_view>>> layout {
        { { 40, 620, 120, 40 }, { "global-dice" } },
        { { 180, 620, 120, 40 }, { "dice-mode" } },
        { { 320, 630, 100, 20 }, { "infinity-active", "infinity-counter" } },
        { { 440, 620, 160, 40 }, { "step-range-start", "step-range-end" } },
        { { 620, 620, 120, 40 }, { "shuffle" } },
        { { 880, 14, 40, 32 }, { "global-dice" } },
    };

    for (const auto& [bounds, commands] : layout)
    {
        // Created without commands, because addControl takes an initializer list and the commands
        // here are in a vector. They are registered one by one just below.
        auto& control = rig.addControl (bounds, {});

        for (auto identifier : commands)
            KSMidiMappingPanel::addMappingBox (commandNamed (identifier), &control);
    }

    rig.mapping().setKeyForCommandId (findMidiCommandId ("global-dice"), 60);
    rig.mapping().setCCForCommandId (findMidiCommandId ("dice-mode"), 74);
    // Only one half of the split control is bound, so the picture shows a bound and an unbound box
    // side by side.
    rig.mapping().setCCForCommandId (findMidiCommandId ("step-range-end"), 21);
    rig.overlay->resized();
    rig.click (rig.box ("shuffle")); // learning

    // The editor laid out at the size asked for: 1024 x 768 or twice that.
    const auto paintAt = [&] (juce::Graphics& g, int w, int h)
    {
        // A whole number, 1 at a width of 1024 and 2 at 2048, so the scaled bounds stay exact
        // integers.
        const auto scale = w / 1024;
        rig.editor.setSize (w, h);
        rig.panel.setSize (w, h);
        page.setSize (w, h);

        // The controls were added in the order of the layout, so the same index fits both.
        for (size_t i = 0; i < layout.size(); ++i)
            rig.controls[(int) i]->setBounds (layout[i].first * scale);

        // Comes after the controls have moved: a change of size makes the overlay lay out its
        // boxes, and it reads the controls' bounds to do so.
        rig.overlay->setBounds (0, 0, w, h);
        // Leaves the header strip free, which is 60 pixels high times the scale.
        rig.overlay->dimmedArea = { 0, 60 * scale, w, h - 60 * scale };
        // Paints the editor with its children, so the panel, the controls and the overlay land in
        // one picture.
        rig.editor.paintEntireComponent (g, true);
    };

    kstest::ContactSheet sheet ("KSMidiMappingPanel");
    sheet.add ("MIDI learn over a panel: Global Dice (two controls) on C3, Dice Mode on CC74, step range end on CC21; Shuffle learning", 1024, 768, paintAt);
    sheet.write();
}

/*
 * Tests the box that stands for one MIDI command on top of a control: what it shows for a binding,
 * and how a click, a hold, a double click or its remove button act on the mapping. Each test binds
 * the command in the rig's mapping, builds a box over a plain target and sends it mouse events or
 * timer callbacks directly, without waiting for real time. The mapping also holds the learn
 * target, which a box may clear only when it names its own command. Label, remove button and
 * outline depend on the parent's height, so the parent is sized before the box is laid out.
 */
#include "WidgetTestSupport.h"

#include "ui/look/KSLook.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSScopedImageStore.h"
#include "ui/support/KSPaintProbe.h"
#include "ui/look/KSMidiMappingBox.h"

#include <gtest/gtest.h>

namespace
{
using widgettest::mouseAt;

/** "global-dice": a note or a controller may be bound to it. */
const KSMidiCommand& command = midiCommandList[3];

// The boxes are locals of the tests and are destroyed before this fixture, so the parent, target
// and mapping they refer to outlive them.
struct MappingBoxTest : ::testing::Test
{
    MappingBoxTest()
    {
        parent.setSize (1000, 1000);
        parent.addAndMakeVisible (target);
        parent.setVisible (true);
    }

    KSMidiMapping& mapping() { return rig.model().getMidiManager().getMapping(); }

    // Builds a new box from the present state of the mapping. The parent gets its height first and
    // the box its bounds last, after it has been added, because its layout looks at the parent's
    // height.
    std::unique_ptr<KSMidiMappingBox> makeBox (int parentHeight = 1000)
    {
        parent.setSize (1000, parentHeight);
        auto box = std::make_unique<KSMidiMappingBox> (command, &target, mapping());
        box->onClick = [this]
        { ++clicks; };
        parent.addAndMakeVisible (*box);
        box->setBounds (10, 10, 100, 50);
        return box;
    }

    void press (KSMidiMappingBox& box) { box.mouseDown (mouseAt (box, { 20.0f, 20.0f })); }
    // Passes empty modifiers, as no mouse button is down any more once it has been let go.
    void release (KSMidiMappingBox& box) { box.mouseUp (mouseAt (box, { 20.0f, 20.0f }, juce::ModifierKeys())); }

    kstest::ScopedImageStore images;
    widgettest::ProcessorRig rig;
    juce::Component parent, target;
    int clicks = 0;
};
} // namespace

TEST_F (MappingBoxTest, showsTheBoundNoteOrControllerAndTheRemoveButtonOnlyWhileBound)
{
    ASSERT_EQ (command.identifier, std::string ("global-dice"));

    {
        const auto box = makeBox();
        EXPECT_EQ (box->getAssignmentText(), "");
        EXPECT_FALSE (box->removeButton.isVisible());
        EXPECT_EQ (box->getTooltip(), "Global Dice");
        EXPECT_EQ (box->getTarget(), &target);
    }

    ASSERT_TRUE (mapping().setKeyForCommandId (command.id, 60));
    // Each call builds a fresh box, so this checks what a box reads at construction. Note 60 is
    // named C3: 60 / 12 = 5, less 2, is octave 3.
    EXPECT_EQ (makeBox()->getAssignmentText(), "C3");
    EXPECT_TRUE (makeBox()->removeButton.isVisible());

    // The note set above is not cleared by the test, yet the box now shows the controller.
    ASSERT_TRUE (mapping().setCCForCommandId (command.id, 74));
    EXPECT_EQ (makeBox()->getAssignmentText(), "CC74");
}

TEST_F (MappingBoxTest, aPressClicksAtOnceAndAReleaseBeforeTheHoldKeepsTheBinding)
{
    mapping().setKeyForCommandId (command.id, 60);
    const auto box = makeBox();

    press (*box);
    // The click comes with the press, not with the release, so learning can start while the hold
    // is still being timed.
    EXPECT_EQ (clicks, 1);
    EXPECT_TRUE (box->isTimerRunning());
    EXPECT_EQ (box->getTimerInterval(), KSMidiMappingBox::holdToRemoveMs);
    EXPECT_EQ (KSMidiMappingBox::holdToRemoveMs, 1000);
    EXPECT_FALSE (box->getToggleState()); // a click never toggles the box

    // Letting go stops the timer before it can fire, which is all that separates a click from a
    // removal.
    release (*box);
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (box->isTimerRunning());
    EXPECT_EQ (mapping().getKeyForCommandId (command.id), 60);
}

TEST_F (MappingBoxTest, holdingTheLearnTargetRemovesTheBindingOnceAndEndsLearning)
{
    mapping().setKeyForCommandId (command.id, 60);
    const auto box = makeBox();
    // There is no overlay in this test, so the state that it would set on a click is set by hand.
    mapping().learnTarget = command.id; // what the overlay does on the click
    box->setToggleState (true, juce::dontSendNotification);

    press (*box);
    // Called directly instead of waiting the 1000 ms of the hold.
    box->timerCallback(); // the hold timer fires

    EXPECT_EQ (mapping().getKeyForCommandId (command.id), KSMidiMapping::unbound);
    // The mapping can be asked by command and by key, and both ways must have forgotten the
    // binding.
    EXPECT_EQ (mapping().getCommandForKey (60), noMidiCommand);
    EXPECT_EQ (mapping().learnTarget.load(), noMidiCommand);
    EXPECT_FALSE (box->getToggleState());
    EXPECT_FALSE (box->isTimerRunning()); // fires once, however long the press lasts

    // The count stays at the one click of the press; a release after a removal adds none.
    release (*box);
    EXPECT_EQ (clicks, 1);
}

TEST_F (MappingBoxTest, removingLeavesAnotherCommandsLearnTargetArmed)
{
    mapping().setCCForCommandId (command.id, 20);
    const auto box = makeBox();
    const auto other = midiCommandList[4].id;
    mapping().learnTarget = other;
    box->setToggleState (true, juce::dontSendNotification);

    // Works without a press before it. The binding goes, but learning and the lit state stay,
    // because the learn target is not this box's command.
    box->timerCallback();

    EXPECT_EQ (mapping().getCCForCommandId (command.id), KSMidiMapping::unbound);
    EXPECT_EQ (mapping().learnTarget.load(), other);
    EXPECT_TRUE (box->getToggleState());
}

TEST_F (MappingBoxTest, aDoubleClickOrTheRemoveButtonRemovesTheBinding)
{
    // The binding is made anew in each round, since the round before removed it.
    for (const auto viaRemoveButton : { false, true })
    {
        mapping().setKeyForCommandId (command.id, 61);
        const auto box = makeBox();

        if (viaRemoveButton)
            widgettest::click (box->removeButton, { 1.0f, 1.0f });
        else
            box->mouseDoubleClick (mouseAt (*box, { 20.0f, 20.0f }, juce::ModifierKeys(), 2));

        EXPECT_EQ (mapping().getKeyForCommandId (command.id), KSMidiMapping::unbound) << viaRemoveButton;
        EXPECT_EQ (box->getAssignmentText(), "");
    }
}

TEST_F (MappingBoxTest, aLowParentGivesSmallLabelsAndNoOutline)
{
    mapping().setKeyForCommandId (command.id, 60);
    // The fill a bound box is expected to have: alpha 0x33 is 51 of 255, a fifth.
    const auto fill = KSColours::greenActive.withAlpha ((juce::uint8) 0x33);

    // Reads the leftmost pixel halfway down the 50 high box, away from the corners. An outline
    // would cover it; without one the plain fill shows.
    const auto edgePixel = [] (KSMidiMappingBox& box)
    {
        return kstest::paintToImage (box.getWidth(), box.getHeight(), [&] (juce::Graphics& g)
                                     { box.paintEntireComponent (g, false); })
            .getPixelAt (0, 25);
    };

    // 400 high: the remove button is at most 8 (s = 8, p = 0), and no outline.
    const auto low = makeBox (400);
    // Flush with the right edge: 100 - 8 = 92. Checked before the next makeBox, which changes the
    // height of the parent that both boxes share.
    EXPECT_EQ (low->removeButton.getBounds(), juce::Rectangle<int> (92, 0, 8, 8));
    EXPECT_TRUE (kstest::near (edgePixel (*low), fill));

    // 1000 high: s = 20, p = 2, and an outline of 2 pixels.
    const auto tall = makeBox (1000);
    // The padding comes off both sides, 20 - 2 * 2 = 16, and the left edge is 100 - 20 + 2 = 82.
    EXPECT_EQ (tall->removeButton.getBounds(), juce::Rectangle<int> (82, 2, 16, 16));
    EXPECT_FALSE (kstest::near (edgePixel (*tall), fill));
}

TEST_F (MappingBoxTest, contactSheet)
{
    kstest::ContactSheet sheet ("KSMidiMappingBox");

    // The box sizes its label and outline from its parent's height: the parent is ten times
    // as high as the box at both sizes.
    const auto addCase = [&] (const juce::String& caption, std::function<void()> bind, bool learning)
    {
        sheet.add (caption, 120, 60, [&] (juce::Graphics& g, int w, int h)
                   {
            // The cases share one mapping, so a binding from the case before must go first.
            mapping().clear();
            bind();
            auto box = makeBox (10 * h);
            // Replaces the bounds given by makeBox; the box then fills its cell of the sheet.
            box->setBounds (0, 0, w, h);
            box->setToggleState (learning, juce::dontSendNotification);
            g.fillAll (KSColours::headerBackground);
            box->paintEntireComponent (g, false); });
    };

    addCase (
        "unassigned", [] {}, false);
    addCase (
        "note C3", [this]
        { mapping().setKeyForCommandId (command.id, 60); },
        false);
    addCase (
        "controller 74", [this]
        { mapping().setCCForCommandId (command.id, 74); },
        false);
    // Note 90 is 7 * 12 + 6: the sixth semitone above C is F#, and 7 less 2 gives octave 5.
    addCase (
        "note F#5, learn target", [this]
        { mapping().setKeyForCommandId (command.id, 90); },
        true);
    addCase (
        "unassigned, learn target", [] {}, true);

    EXPECT_TRUE (sheet.write().existsAsFile());
}

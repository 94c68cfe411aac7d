/*
 * Drives the rows of the settings page one at a time against fake MIDI devices and checks both
 * directions: a choice in a row must reach the manager or mapping, and a change made there must
 * show in the row. Choices go through choose(), which also runs the message loop, because change
 * notifications arrive asynchronously. The device tests read the fake world's event log and empty
 * it with take() first, so that it holds just the events of the step under test. Layout tests give
 * a row a fixed size and check the bounds of its boxes and of the text it paints.
 */
#include "SettingsTestSupport.h"

#include "model/sequencer/KSMidiCommandList.h"
#include "support/FakeMidiInputs.h"
#include "ui/settings/MidiInputsModel.h"
#include "ui/settings/MidiMappingsModel.h"
#include "ui/settings/MidiOutputComponent.h"
#include "ui/settings/PerformanceKeyboardMappingComponent.h"
#include "ui/settings/SettingsPalette.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSPaintProbe.h"

#include <gtest/gtest.h>

namespace
{
using namespace settingstest;
using Strings = std::vector<std::string>;
using Feature = KSPerformanceManager::PerformanceFeature;

// Looked up from the command's text name at compile time, so the tests do not depend on the
// numeric ids.
constexpr auto triggerMode = midiCommandIdOf ("trigger-mode");
constexpr auto globalDice = midiCommandIdOf ("global-dice");
} // namespace

//==============================================================================
TEST (MidiOutputComponent, listsTheDevicesByIdentifierAndOpensWithoutNotification)
{
    ModelRig rig;
    // The second argument counts devices from 1 in list order, so 2 is "Drums", identifier B. Lane
    // numbers count from 0, which makes lane 2 the one titled "Riff 3".
    rig.midi().setOutputConnectionDevice (2, 2);
    rig.midi().setOutputConnectionChannel (2, 10);
    // Drops the "open B" logged by the setup; otherwise the check that showing the row opens
    // nothing would fail.
    rig.world.take();

    MidiOutputComponent row (rig.midi(), 2, "Riff 3");
    auto& devices = row.getDeviceBox();
    EXPECT_EQ (itemTexts (devices), juce::StringArray ({ "--", "Synth", "Drums" }));
    // Item ids are the index plus 1, because a ComboBox reserves id 0 for "nothing selected".
    EXPECT_EQ (devices.getItemId (0), 1);
    EXPECT_EQ (devices.getItemId (2), 3);
    EXPECT_EQ (devices.getText(), "Drums");
    EXPECT_EQ (row.getChannelBox().getSelectedItemIndex(), 9);
    EXPECT_EQ (row.getChannelBox().getText(), "Ch. 10");

    // A notification posted by the constructor would be handled here, so the log is read after the
    // loop has run.
    pump();
    EXPECT_EQ (rig.world.take(), Strings {}) << "showing the row reopens nothing";

    choose (devices, 1);
    // The order matters: the new device is opened before the old one is released.
    EXPECT_EQ (rig.world.take(), (Strings { "open A", "close B" }));
    EXPECT_EQ (rig.midi().getOutputConnectionIdentifier (2), "A");

    // The list changes between the list the box shows and the choice: the identifier holds.
    rig.world.outputs.insert (0, juce::MidiDeviceInfo ("New", "N"));
    rig.midi().pollDevices();
    // The box still shows the old list, where index 2 is "Drums". In the new list the second
    // device is "Synth", so passing on the position would open A instead of B.
    choose (devices, 2);
    EXPECT_EQ (rig.midi().getOutputConnectionIdentifier (2), "B") << "opened by identifier";
    EXPECT_EQ (itemTexts (devices), juce::StringArray ({ "--", "New", "Synth", "Drums" })) << "the row re-reads the list";

    // Index 0 is "--": it closes the lane's device and leaves an empty identifier.
    choose (devices, 0);
    EXPECT_EQ (rig.midi().getOutputConnectionIdentifier (2), "");
    EXPECT_EQ (devices.getText(), "--");

    // Channels count from 1 and this box has no extra first entry, so index 15 is channel 16 and
    // index 0 is channel 1.
    choose (row.getChannelBox(), 15);
    EXPECT_EQ (rig.midi().getOutputChannel (2), 16);
    choose (row.getChannelBox(), 0);
    EXPECT_EQ (rig.midi().getOutputChannel (2), 1);
}

TEST (MidiOutputComponent, aDeviceThatFailsToOpenShowsAsNotOpenAndAnAbsentOneSelectsNothing)
{
    ModelRig rig;
    // openOutput() returns null for this identifier, so the lane ends up without a device.
    rig.world.failing.add ("B");
    MidiOutputComponent row (rig.midi(), 0, "Riff 1");

    choose (row.getDeviceBox(), 2);
    EXPECT_EQ (rig.midi().getOutputConnectionIdentifier (0), "");
    // The box shows what the manager ended up with, not what was chosen.
    EXPECT_EQ (row.getDeviceBox().getText(), "--");

    // Open on A, then A leaves the list: the box shows nothing and sends nothing.
    rig.midi().setOutputConnectionDevice (1, 1);
    // Removes "Synth" from the list while lane 1 still holds it open.
    rig.world.outputs.remove (0);
    rig.midi().pollDevices();
    rig.world.take();
    MidiOutputComponent absent (rig.midi(), 1, "Riff 2");
    // Id 0 means no selection and differs from "--", which has id 1. A lane whose device is absent
    // is thus told apart from a lane set to no device.
    EXPECT_EQ (absent.getDeviceBox().getSelectedId(), 0);
    EXPECT_EQ (absent.getDeviceBox().getText(), "");
    pump();
    EXPECT_EQ (rig.world.take(), Strings {});
    EXPECT_EQ (rig.midi().getOutputConnectionIdentifier (1), "A") << "the lane keeps its device";
}

TEST (MidiOutputComponent, layoutAt600x50)
{
    ModelRig rig;
    MidiOutputComponent row (rig.midi(), 0, "Riff 1");
    row.setSize (600, 50);
    // The numbers fit columns of 120, 300 and 180 px, each box inset by 18 px at both sides: 120 +
    // 18 = 138, 300 - 36 = 264, 420 + 18 = 438 and 180 - 36 = 144.
    EXPECT_EQ (row.getDeviceBox().getBounds(), juce::Rectangle<int> (138, 7, 264, 36));
    EXPECT_EQ (row.getChannelBox().getBounds(), juce::Rectangle<int> (438, 7, 144, 36));

    const auto image = kstest::ContactSheet::snapshot (row);
    // Calls paint() alone, which leaves out the child boxes, so the painted bounds are those of
    // the name.
    const auto name = kstest::paintedBounds (kstest::paintToImage (600, 50, [&] (juce::Graphics& g) { row.paint (g); }));
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 120, 50).contains (name)) << name.toString();
    // An empty rectangle could pass the check above, so this makes sure that a name was painted at
    // all.
    EXPECT_FALSE (name.isEmpty());
    juce::ignoreUnused (image);
}

//==============================================================================
TEST (MidiInputsModel, noRowsWithoutTheApplicationAndRowsOfItsInputsWithIt)
{
    // Nothing is attached yet, so the model must cope with having neither inputs nor a callback.
    MidiInputsModel model;
    EXPECT_EQ (model.getNumRows(), 0) << "no holder: no rows";
    EXPECT_EQ (model.refreshComponentForRow (0, false, nullptr), nullptr);

    kstest::FakeMidiInputs inputs;
    struct Player : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
    } player;
    model.attach (inputs, player);
    EXPECT_EQ (model.getNumRows(), 2);

    // Passing null asks the model for a new component. The test then hands the same pointer back
    // on each refresh, as a ListBox does, and the model deletes it when its row no longer exists.
    auto* first = model.refreshComponentForRow (0, false, nullptr);
    auto* button = dynamic_cast<MidiInputsModel::MidiInputButton*> (first);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getButtonText(), "Keys In");
    EXPECT_FALSE (button->getToggleState());
    EXPECT_TRUE (button->getClickingTogglesState());

    // A click enables the input with the player connected; a second one disables it.
    button->triggerClick();
    // triggerClick() posts the click, so nothing has changed until the message loop has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (inputs.isEnabled ("keys"));
    EXPECT_TRUE (inputs.deliver ("keys", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
    // The refresh returns the same component and updates its toggle from the inputs' state.
    EXPECT_EQ (model.refreshComponentForRow (0, false, first), first) << "a row component is reused";
    EXPECT_TRUE (button->getToggleState()) << "the row shows the enabled input";
    button->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (inputs.log, (juce::StringArray { "enable keys", "disable keys" }));

    // Reusing the component for another row must replace both its name and its state; nothing of
    // "Keys In" may remain.
    EXPECT_EQ (model.refreshComponentForRow (1, false, first), first);
    EXPECT_EQ (button->getButtonText(), "Pads In");
    EXPECT_FALSE (button->getToggleState());

    // The row count follows the list at once, with no call to tell the model about it.
    inputs.inputs.remove (1);
    EXPECT_EQ (model.getNumRows(), 1) << "an unplugged device leaves the list";
    // This call deletes the component, so neither first nor button may be used after it.
    EXPECT_EQ (model.refreshComponentForRow (1, false, first), nullptr) << "and its row is deleted";
}

TEST (MidiInputsModel, theRowPaintsItsIndicatorAndName)
{
    MidiInputsModel::MidiInputButton button;
    button.setButtonText ("Keys In");
    button.setSize (200, 30);

    // m 6, k 20.68: the indicator (8, 4.5, 16.68, 21), the name in (26.68, 4.5, 167.32, 21).
    const auto paint = [&] { return kstest::ContactSheet::snapshot (button); };
    auto image = paint();
    // Pixel 16 lies at the middle of the indicator, which spans x 8 to 24.68; pixels 7 and 25 are
    // the nearest ones fully outside it.
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 16, 15), KSSettingsPalette::body));
    EXPECT_EQ (kstest::pixel (image, 7, 15).getAlpha(), 0);
    EXPECT_EQ (kstest::pixel (image, 25, 15).getAlpha(), 0);

    // The cut at x 26 leaves the indicator out, so the bounds are those of the name. It keeps the
    // full height, so y values still count from the row's top.
    const auto text = kstest::paintedBounds (image.getClippedImage ({ 26, 0, 174, 30 }));
    EXPECT_FALSE (text.isEmpty());
    // The name's area runs from y 4.5 to 25.5, which in whole pixels is 4 to 26.
    EXPECT_GE (text.getY(), 4);
    EXPECT_LE (text.getBottom(), 26);

    button.setToggleState (true, juce::dontSendNotification);
    image = paint();
    EXPECT_TRUE (kstest::near (kstest::pixel (image, 16, 15), KSSettingsPalette::rim));
}

//==============================================================================
TEST (PerformanceKeyboardMappingComponent, showsAndWritesTheFeaturesRootAndChannel)
{
    ModelRig rig;
    auto& performance = rig.model().getPerformanceManager();
    // Three rows share one manager, so a change made through one of them can be observed in the
    // others.
    PerformanceKeyboardMappingComponent riffs (performance, Feature::riffs, "Riffs");
    PerformanceKeyboardMappingComponent sequencer (performance, Feature::sequencer, "Sequencer");
    PerformanceKeyboardMappingComponent remixes (performance, Feature::remixes, "Remixes");

    EXPECT_EQ (riffs.getRootBox().getText(), "C1");
    EXPECT_EQ (sequencer.getRootBox().getText(), "C2");
    EXPECT_EQ (remixes.getRootBox().getText(), "C3");
    EXPECT_EQ (riffs.getChannelBox().getText(), "OMNI");
    // One C per octave over the MIDI range: index i stands for note i * 12, from 0 (C-2) to 120
    // (C8).
    EXPECT_EQ (riffs.getRootBox().getNumItems(), 11);
    EXPECT_EQ (riffs.getRootBox().getItemText (0), "C-2");
    EXPECT_EQ (riffs.getRootBox().getItemText (10), "C8");

    // Here the index is the channel itself, since "OMNI" takes index 0 and is stored as channel 0.
    choose (riffs.getChannelBox(), 16);
    EXPECT_EQ (performance.getPerformanceFeature (Feature::riffs).channel, 16);
    choose (riffs.getChannelBox(), 0);
    EXPECT_EQ (performance.getPerformanceFeature (Feature::riffs).channel, 0);

    // Moves the remixes away from C3, their initial root, so that the riffs can take it in the
    // next step without a collision.
    performance.setPerformanceFeatureRootNote (Feature::remixes, 84);
    choose (riffs.getRootBox(), 5);
    EXPECT_EQ (performance.getPerformanceFeature (Feature::riffs).rootNote, 60) << "C3 writes 60";
    EXPECT_EQ (riffs.getRootBox().getText(), "C3");

    // C2 for the riffs collides with the sequencer: the manager moves it, both rows follow.
    choose (riffs.getRootBox(), 4);
    pump();
    // The new root is read back rather than fixed: the test requires that the sequencer left 48,
    // not where it went.
    const auto sequencerRoot = performance.getPerformanceFeature (Feature::sequencer).rootNote;
    EXPECT_EQ (performance.getPerformanceFeature (Feature::riffs).rootNote, 48);
    EXPECT_NE (sequencerRoot, 48);
    EXPECT_EQ (riffs.getRootBox().getText(), "C2");
    // Integer division finds the C at or below the root, for example 52 / 12 * 12 = 48, and the
    // final 3 names note 60 C3.
    EXPECT_EQ (sequencer.getRootBox().getText(), juce::MidiMessage::getMidiNoteName (sequencerRoot / 12 * 12, true, true, 3));

    performance.setPerformanceFeatureRootNote (Feature::riffs, 40);
    pump();
    // The label is checked when the manager has kept 40 as the root. Its octave starts at 40 / 12
    // * 12 = 36, which reads C1.
    if (performance.getPerformanceFeature (Feature::riffs).rootNote == 40)
    {
        EXPECT_EQ (riffs.getRootBox().getText(), "C1") << "a root between two Cs shows the C of its octave";
    }
}

TEST (PerformanceKeyboardMappingComponent, layoutAt400x100)
{
    ModelRig rig;
    PerformanceKeyboardMappingComponent row (rig.model().getPerformanceManager(), Feature::riffs, "Riffs");
    row.setSize (400, 100);

    // Area (180, 30, 220, 50): each box 72.6 wide, the rest spread around them.
    const auto channel = row.getChannelBox().getBounds();
    const auto root = row.getRootBox().getBounds();
    EXPECT_EQ (channel.getY(), 30);
    EXPECT_EQ (channel.getHeight(), 50);
    EXPECT_NEAR (channel.getWidth(), 72.6, 1.0);
    EXPECT_NEAR (root.getWidth(), 72.6, 1.0);
    EXPECT_NEAR (channel.getX(), 180 + 74.8 / 4, 1.0);
    EXPECT_NEAR (root.getRight(), 400 - 74.8 / 4, 1.0);

    // Measures the strip from y 30 down, level with the boxes. The cut starts at x 0, so the right
    // edge is still in row coordinates.
    const auto title = kstest::paintedBounds (kstest::paintToImage (400, 100, [&] (juce::Graphics& g) { row.paint (g); }).getClippedImage ({ 0, 30, 400, 70 }));
    EXPECT_LE (title.getRight(), 180) << "the title keeps left of the boxes";
}

//==============================================================================
TEST (MidiMappingsModel, rowsShowTheAssignmentAndTheKindSwitchWhereANoteMayTrigger)
{
    ModelRig rig;
    MidiMappingsModel model (rig.mapping());
    EXPECT_EQ (model.getNumRows(), 220);
    // Rows count from 0, so 220 is the first index past the end.
    EXPECT_EQ (model.refreshComponentForRow (220, false, nullptr), nullptr);

    // There is no ListBox here to own the row component, so the test does.
    std::unique_ptr<juce::Component> row0 (model.refreshComponentForRow (0, false, nullptr));
    auto& trigger = dynamic_cast<MidiMappingsModel::MidiMappingComponent&> (*row0);
    EXPECT_EQ (trigger.getLabel(), "Trigger Mode");
    EXPECT_FALSE (trigger.kindButton.isVisible()) << "only a controller may trigger it";
    EXPECT_EQ (trigger.selectorBox.getText(), "--");

    rig.mapping().setCCForCommandId (triggerMode, 74);
    // No refresh and no message loop run in between: the row follows a mapping change
    // synchronously.
    EXPECT_EQ (trigger.selectorBox.getText(), "CC74");
    EXPECT_FALSE (trigger.kindButton.getToggleState());

    // The same component moves to row 3 ("Global Dice").
    ASSERT_EQ (model.refreshComponentForRow (3, false, row0.get()), row0.get());
    EXPECT_EQ (trigger.getCommand(), globalDice);
    EXPECT_TRUE (trigger.kindButton.isVisible());
    rig.mapping().setKeyForCommandId (globalDice, 60);
    EXPECT_EQ (trigger.selectorBox.getText(), "C3");
    // The switch is on for a note and off for a controller.
    EXPECT_TRUE (trigger.kindButton.getToggleState());
    rig.mapping().setCCForCommandId (triggerMode, 10);
    EXPECT_EQ (trigger.selectorBox.getText(), "C3") << "another command's change leaves the row alone";
}

TEST (MidiMappingsModel, theSelectorOffersTheCurrentKindAndWritesTheMapping)
{
    // The selector's menu needs a window to open in, so the row is placed inside the rig's page.
    PanelRig rig;
    MidiMappingsModel model (rig.mapping());
    std::unique_ptr<juce::Component> owned (model.refreshComponentForRow (3, false, nullptr));
    auto& row = dynamic_cast<MidiMappingsModel::MidiMappingComponent&> (*owned);
    rig.panel->addAndMakeVisible (row);
    row.setBounds (300, 100, 500, 40);

    rig.mapping().setKeyForCommandId (globalDice, 60);
    auto& box = row.selectorBox;
    EXPECT_EQ (box.getNumItems(), 0) << "filled when first opened";
    openPopup (box);
    // 128 notes plus "--". Note n has index n + 1 and id n + 2, so note 60 is ticked as id 62.
    EXPECT_EQ (box.getNumItems(), 129);
    EXPECT_EQ (box.getItemText (0), "--");
    EXPECT_EQ (box.getItemText (1), "C-2");
    EXPECT_EQ (box.getItemText (128), "G8");
    EXPECT_EQ (box.getSelectedId(), 62) << "the current note is ticked";
    box.hidePopup();

    // Another command held note 62: choosing it takes it over.
    constexpr auto instantRandom = midiCommandIdOf ("instant-random");
    rig.mapping().setKeyForCommandId (instantRandom, 62);
    // Index 63 is note 62, D3. A note belongs to one command at a time, so the former holder
    // becomes unbound.
    choose (box, 63);
    EXPECT_EQ (rig.mapping().getKeyForCommandId (globalDice), 62);
    EXPECT_EQ (rig.mapping().getKeyForCommandId (instantRandom), KSMidiMapping::unbound);
    EXPECT_EQ (box.getText(), "D3");

    // "--" keeps the command's mapping entry and sets its number to unbound.
    choose (box, 0);
    EXPECT_EQ (rig.mapping().getMapping (globalDice)->number, KSMidiMapping::unbound);
    EXPECT_EQ (box.getText(), "--");

    // Controller mode lists CC0 to CC127; clicking the kind moves controller 10 to note 10.
    rig.mapping().setCCForCommandId (globalDice, 10);
    EXPECT_EQ (row.kindButton.getToggleState(), false);
    openPopup (box);
    pump();
    EXPECT_EQ (box.getItemText (1), "CC0");
    EXPECT_EQ (box.getItemText (128), "CC127");
    box.hidePopup();
    // The index rule is the same for controllers: 75 - 1 = CC74.
    choose (box, 75);
    EXPECT_EQ (rig.mapping().getCCForCommandId (globalDice), 74);

    rig.mapping().setCCForCommandId (globalDice, 10);
    // The number survives the switch and just its meaning changes: controller 10 becomes note 10,
    // which is A#-2 because the lowest octave, notes 0 to 11, is numbered -2.
    row.kindButton.triggerClick();
    pump();
    EXPECT_EQ (rig.mapping().getKeyForCommandId (globalDice), 10);
    EXPECT_TRUE (row.kindButton.getToggleState());
    EXPECT_EQ (box.getText(), "A#-2");
}

TEST (MidiMappingsModel, layoutAt500x40)
{
    ModelRig rig;
    MidiMappingsModel::MidiMappingComponent row (rig.mapping(), globalDice, "Global Dice");
    row.setSize (500, 40);
    // Both controls keep 5 px free above and below. The kind switch ends at 402, 20 px before the
    // selector, which ends at 490, 10 px before the row's edge.
    EXPECT_EQ (row.kindButton.getBounds(), juce::Rectangle<int> (335, 5, 67, 30));
    EXPECT_EQ (row.selectorBox.getBounds(), juce::Rectangle<int> (422, 5, 68, 30));

    const auto label = kstest::paintedBounds (kstest::paintToImage (500, 40, [&] (juce::Graphics& g) { row.paint (g); }));
    EXPECT_TRUE (juce::Rectangle<int> (25, 0, 275, 40).contains (label)) << label.toString();
    EXPECT_LE (label.getX(), 27) << "left-aligned";

    // KEY: dark with a light rim; CC: the light plate.
    const auto button = [&] { return kstest::ContactSheet::snapshot (row.kindButton); };
    row.kindButton.setToggleState (true, juce::dontSendNotification);
    // Pixel (4, 15) lies at half height, inside the rim and near the left edge, so it samples the
    // button's fill.
    EXPECT_TRUE (kstest::near (kstest::pixel (button(), 4, 15), KSSettingsPalette::body));
    row.kindButton.setToggleState (false, juce::dontSendNotification);
    EXPECT_TRUE (kstest::near (kstest::pixel (button(), 4, 15), KSSettingsPalette::rim));
}

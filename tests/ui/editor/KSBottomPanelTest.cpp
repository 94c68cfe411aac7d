/*
 * Drives the bottom panel's three blocks (riffs, sequencer and remixes) and checks what reaches
 * the performance manager, the lanes and the screen. Each test builds its own PanelRig, which owns
 * a processor, a parent component, the MIDI-learn overlay and the panel. Tests send input by
 * clicking buttons, by handing mouse events to a keyboard or by calling the manager. Clicks and
 * the manager's notifications arrive through the message loop, so a test calls deliver() before it
 * checks their effect. Calls made directly on a keyboard or a panel callback are checked at once.
 */
#include "ui/editor/KSBottomPanel.h"
#include "ui/look/KSMidiMappingPanel.h"
#include "audio/KSMessageThreadQueue.h"
#include "model/sequencer/KSSequencerSnapshot.h"
#include "ui/look/WidgetTestSupport.h"
#include "ui/support/KSContactSheet.h"
#include "ui/support/KSHeadlessDesktop.h"
#include "ui/support/KSScopedImageStore.h"

#include <gtest/gtest.h>

namespace
{
using Feature = KSPerformanceManager::PerformanceFeature;

/** The key flags the lanes read while they render (the model hands them these). */
KSSequencerHost::KeyboardTriggers lanesSee (const KSManager& model)
{
    return model.getPerformanceManager().getKeyboardTriggers();
}

// Holds the panel at 1024 x 120, the size the expected layout figures are worked out from. The
// overlay is created before the panel and released after it, so it is there for as long as the
// panel's controls have boxes in it.
struct PanelRig
{
    PanelRig()
    {
        overlay = std::make_unique<KSMidiMappingPanel> (processor.model().getMidiManager().getMapping());
        panel = std::make_unique<KSBottomPanel> (processor.model());
        editor.addAndMakeVisible (*panel);
        panel->setBounds (0, 0, 1024, 120);
    }

    ~PanelRig()
    {
        panel.reset();
        overlay.reset();
    }

    KSManager& model() { return processor.model(); }
    KSPerformanceManager& pm() { return processor.model().getPerformanceManager(); }
    RemixesKeyboard& remixes() { return panel->getRemixesBlock().keyboard; }
    RemixesHeader& remixesHeader() { return panel->getRemixesBlock().header; }
    int remixRoot() { return panel->getRemixesBlock().getRoot(); }

    /** The centre of a white key's lower half, in the keyboard's coordinates. */
    static juce::Point<float> pointOnKey (KSPerformanceKeyboard& k, int note)
    {
        // Black keys cover only the upper part of the white ones, so a point 4 pixels above the
        // bottom edge lies on the white key alone.
        const auto r = k.getRectangleForKey (note);
        return { r.getCentreX(), r.getBottom() - 4.0f };
    }

    // Five milliseconds of message loop, for triggered clicks and posted notifications to arrive.
    void deliver() { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); }

    kstest::ScopedImageStore images;
    widgettest::ProcessorRig processor;
    kstest::HeadlessDesktopComponent editor { 1024, 768 };
    std::unique_ptr<KSMidiMappingPanel> overlay;
    std::unique_ptr<KSBottomPanel> panel;
};
} // namespace

TEST (KSBottomPanel, blocksFollowTheRootsWithWidthsByKeyCount)
{
    PanelRig rig;
    auto& riffs = rig.panel->getRiffsBlock();
    auto& sequencer = rig.panel->getSequencerBlock();
    auto& remixes = rig.panel->getRemixesBlock();

    // The three widths stand 1 : 1 : 2 and together fill the 1024 pixels, in the order of the
    // blocks' root notes.
    EXPECT_EQ (riffs.getBounds(), juce::Rectangle<int> (0, 0, 256, 120));
    EXPECT_EQ (sequencer.getBounds(), juce::Rectangle<int> (256, 0, 256, 120));
    EXPECT_EQ (remixes.getBounds(), juce::Rectangle<int> (512, 0, 512, 120));
    EXPECT_EQ (riffs.keyboard.getRangeStart(), 36);
    EXPECT_EQ (remixes.keyboard.getRangeStart(), 60);

    // Riffs above the remixes: after the notification the riffs block comes last.
    rig.pm().setPerformanceFeatureRootNote (Feature::riffs, 96);
    // The blocks change places only when the notification arrives, so the positions are read after
    // this.
    rig.deliver();
    EXPECT_GT (riffs.getX(), remixes.getX());
    EXPECT_GT (riffs.getX(), sequencer.getX());
    EXPECT_EQ (riffs.getRight(), 1024);

    // Header over keyboard: 27 % of the height, then a pixel gap.
    EXPECT_EQ (riffs.header.getHeight(), 32);
    // 0.27 x 120 = 32.4 gives a header of 32 pixels, and the gap pixel puts the keyboard at 33.
    EXPECT_EQ (riffs.keyboard.getY(), 33);
}

TEST (KSBottomPanel, blocksShowOnlyInPlaybackAndKeyboardMode)
{
    PanelRig rig;
    EXPECT_TRUE (rig.panel->getRiffsBlock().isVisible());

    // The value 2 is a mode other than playback and keyboard. The callback is called directly, so
    // the model keeps its own mode and no message loop is needed.
    rig.panel->sequencerModeChanged (static_cast<KSSequencerMode> (2));
    EXPECT_FALSE (rig.panel->getRiffsBlock().isVisible());
    EXPECT_FALSE (rig.panel->getRemixesBlock().isVisible());

    rig.panel->sequencerModeChanged (KSSequencerMode::keyboard);
    EXPECT_TRUE (rig.panel->getSequencerBlock().isVisible());
}

TEST (KSBottomPanel, remixModesAreExclusiveAndClearAllKeepsLockedSlots)
{
    PanelRig rig;
    auto& h = rig.remixesHeader();

    // Both clicks are queued and then delivered in this order, so the later one, erase, must be
    // the mode that remains.
    h.moveButton.triggerClick();
    h.eraseButton.triggerClick();
    rig.deliver();
    EXPECT_TRUE (h.eraseButton.getToggleState());
    EXPECT_FALSE (h.moveButton.getToggleState());

    h.lockButton.triggerClick();
    rig.deliver();
    EXPECT_TRUE (h.lockButton.getToggleState());
    EXPECT_FALSE (h.moveButton.getToggleState());
    EXPECT_FALSE (h.eraseButton.getToggleState());

    rig.pm().storeCurrentStateAsRemix (2);
    rig.pm().storeCurrentStateAsRemix (4);
    rig.pm().toggleRemixLock (4);
    h.eraseButton.triggerClick();
    rig.deliver();
    // Slots 2 and 4 are both filled but only 4 is locked, so 4 alone survives. Clearing all also
    // ends the erase mode, which was switched on just before.
    h.clearAllButton.triggerClick();
    rig.deliver();
    EXPECT_FALSE (h.eraseButton.getToggleState());
    EXPECT_FALSE (rig.pm().isRemixActive (2));
    EXPECT_TRUE (rig.pm().isRemixActive (4));

    // Q and HOLD write the manager; the manager's changes come back to them.
    h.quantizeButton.triggerClick();
    rig.deliver();
    EXPECT_TRUE (rig.pm().isQuantizeRemixes());
    rig.pm().setRemixesHold (true);
    rig.deliver();
    // Index 0 is the position for hold on. The manager's change selects it here, and selecting it
    // in the riffs header below switches the riffs hold on.
    EXPECT_EQ (h.holdToggle.getSelectedIndex(), 0);
    rig.panel->getRiffsBlock().header.multiToggleSelectionChanged (nullptr, 0);
    EXPECT_TRUE (rig.pm().isRiffsHold());
}

TEST (KSBottomPanel, riffsCIsDeadWhileTheSequencerCIsTheAllKey)
{
    PanelRig rig;
    auto& state = rig.pm().getKeyboardState();
    auto& riffs = rig.panel->getRiffsBlock().keyboard;
    auto& sequencer = rig.panel->getSequencerBlock().keyboard;

    // Note 36 is the root of the riffs block. Pressing it must leave the keyboard state untouched,
    // while the sequencer's root, 48, does register on channel 1.
    riffs.mouseDown (widgettest::mouseAt (riffs, PanelRig::pointOnKey (riffs, 36)));
    EXPECT_FALSE (state.isNoteOn (1, 36));
    riffs.mouseUp (widgettest::mouseAt (riffs, PanelRig::pointOnKey (riffs, 36), juce::ModifierKeys()));

    sequencer.mouseDown (widgettest::mouseAt (sequencer, PanelRig::pointOnKey (sequencer, 48)));
    EXPECT_TRUE (state.isNoteOn (1, 48));
    sequencer.mouseUp (widgettest::mouseAt (sequencer, PanelRig::pointOnKey (sequencer, 48), juce::ModifierKeys()));
    EXPECT_FALSE (state.isNoteOn (1, 48));
}

TEST (KSBottomPanel, anOnScreenKeyReachesTheLanesInTheNextBlock)
{
    PanelRig rig;
    auto& processor = rig.processor.processor;
    processor.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer midi;
    const auto block = [&]
    {
        midi.clear();
        // A host's wrapper holds the callback lock around processBlock, so the test does the same.
        const juce::ScopedLock cl (processor.getCallbackLock());
        processor.processBlock (audio, midi);
    };

    block();
    auto& riffs = rig.panel->getRiffsBlock().keyboard;
    // D: lane 1.
    riffs.mouseDown (widgettest::mouseAt (riffs, PanelRig::pointOnKey (riffs, 38)));
    // The press alone changes nothing for the lanes; the flag follows only when the next block has
    // been processed. Index 0 belongs to lane 1.
    EXPECT_FALSE (lanesSee (rig.model()).riffLaneKeys[0]);

    block();
    EXPECT_TRUE (lanesSee (rig.model()).riffLaneKeys[0]);

    riffs.mouseUp (widgettest::mouseAt (riffs, PanelRig::pointOnKey (riffs, 38), juce::ModifierKeys()));
    block();
    EXPECT_FALSE (lanesSee (rig.model()).riffLaneKeys[0]);
    processor.releaseResources();
    // Delivers what is still queued for the message thread while the rig exists.
    KSMessageThreadQueue::getInstance().deliverPending();
}

TEST (KSBottomPanel, remixKeysSendOnTheFeatureChannelAndLoadAtOnce)
{
    PanelRig rig;
    auto& k = rig.remixes();
    const auto root = rig.remixRoot();

    // Channel 5: a press on any other channel would not reach the remixes feature.
    rig.pm().setPerfoamanceFeatureChannel (Feature::remixes, 5);
    rig.pm().storeCurrentStateAsRemix (3);
    // A copy taken before the lane gets a new pattern, so the comparison below shows that the key
    // press brought the stored steps back.
    const auto stored = rig.pm().getRemixSlot (3).snapshots[0];
    rig.model().getSequencer (0)->generatePattern (KSMode::all);

    // No block is processed and no message loop runs between this press and the checks, so the
    // remix has to load within the call itself.
    k.mouseDownOnKey (root + 3, widgettest::mouseAt (k, PanelRig::pointOnKey (k, root + 3)));
    EXPECT_TRUE (rig.pm().getRemixKeys()[3]);
    EXPECT_EQ (captureSequencerSnapshot (*rig.model().getSequencer (0)).steps, stored.steps);
    EXPECT_EQ (rig.pm().getActiveRemix(), 3);

    k.mouseUpOnKey (root + 3, widgettest::mouseAt (k, PanelRig::pointOnKey (k, root + 3), juce::ModifierKeys()));
    EXPECT_FALSE (rig.pm().getRemixKeys()[3]);
    // -1 means that no key is held.
    EXPECT_EQ (k.heldKey, -1);
}

TEST (KSBottomPanel, remixGesturesMoveEraseAndStore)
{
    PanelRig rig;
    auto& k = rig.remixes();
    auto& pm = rig.pm();
    auto& h = rig.remixesHeader();
    const auto root = rig.remixRoot();
    const auto at = [&] (int slot, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    { return widgettest::mouseAt (k, PanelRig::pointOnKey (k, root + slot), mods); };

    // MOVE: 3 -> 7.
    pm.storeCurrentStateAsRemix (3);
    // Set without a notification, so no click handling runs and the other modes are not switched
    // off. The test therefore has to reset them itself, as it does before the CLEAR part.
    h.moveButton.setToggleState (true, juce::dontSendNotification);
    k.mouseDownOnKey (root + 3, at (3));
    k.mouseDraggedToKey (root + 7, at (7));
    EXPECT_TRUE (k.moving);
    EXPECT_EQ (k.moveTargetKey, root + 7);
    // The slot moves on release. Until then the drag only sets the moving flag and the target key.
    k.mouseUpOnKey (root + 7, at (7));
    EXPECT_FALSE (pm.isRemixActive (3));
    EXPECT_TRUE (pm.isRemixActive (7));

    // MOVE from an empty key moves nothing, and the key stays the target.
    k.mouseDownOnKey (root + 10, at (10));
    k.mouseUpOnKey (root + 10, at (10));
    EXPECT_TRUE (pm.isRemixActive (7));
    EXPECT_EQ (k.moveTargetKey, root + 10);

    // CLEAR: a drag that stays on a locked key unlocks it, then empties it.
    h.eraseButton.setToggleState (true, juce::dontSendNotification);
    h.moveButton.setToggleState (false, juce::dontSendNotification);
    pm.toggleRemixLock (7);
    // Starts on empty slot 1, so slot 7 is reached by the drag and not by the press. The first
    // drag event there takes the lock off and the second one empties the slot.
    k.mouseDownOnKey (root + 1, at (1));
    k.mouseDraggedToKey (root + 7, at (7));
    EXPECT_TRUE (pm.isRemixActive (7));
    EXPECT_FALSE (pm.isRemixLocked (7));
    k.mouseDraggedToKey (root + 7, at (7));
    EXPECT_FALSE (pm.isRemixActive (7));

    // No mode, right button: stores into the slot, even an occupied one.
    h.eraseButton.setToggleState (false, juce::dontSendNotification);
    k.mouseDownOnKey (root + 5, at (5, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (pm.isRemixActive (5));
    EXPECT_TRUE (pm.isRemixUser (5));
    // A right press stores without holding the key down, so there is nothing to release
    // afterwards.
    EXPECT_EQ (k.heldKey, -1);

    // No mode, a release off the keys still lets the held key go.
    k.mouseDownOnKey (root + 5, at (5));
    EXPECT_TRUE (pm.getRemixKeys()[5]);
    // Goes through mouseUp because JUCE calls mouseUpOnKey only for a position over a key, and
    // this one is outside the keyboard.
    k.mouseUp (widgettest::mouseAt (k, { -40.0f, -40.0f }, juce::ModifierKeys()));
    EXPECT_FALSE (pm.getRemixKeys()[5]);
}

TEST (KSBottomPanel, storedRemixesFlashFor160Ms)
{
    PanelRig rig;
    auto& k = rig.remixes();
    const auto root = rig.remixRoot();

    // The arguments are the riff and the slot. Riff 0 is the selected one here, so an addition to
    // riff 3 must not show.
    k.remixAdded (3, 2); // another riff is selected: no flash
    EXPECT_TRUE (k.flashLevels.empty());

    k.remixAdded (0, 2);
    ASSERT_EQ (k.flashLevels.count (root + 2), 1u);
    EXPECT_FLOAT_EQ (k.flashLevels[root + 2], 0.6f);
    EXPECT_TRUE (k.blinkDispatcher.isTimerRunning());

    // The ticks are called by hand, so the count does not depend on real time. At 10 ms each, 15
    // ticks are 150 ms and the flash is still there.
    for (int tick = 0; tick < 15; ++tick)
        k.blinkDispatcher.timerCallback();
    EXPECT_EQ (k.flashLevels.count (root + 2), 1u);

    k.blinkDispatcher.timerCallback(); // the 16th tick, 160 ms
    EXPECT_TRUE (k.flashLevels.empty());
    // The timer outlives the last flash by one tick: the 16th removes the flash, and the 17th
    // finds none and stops the timer.
    EXPECT_TRUE (k.blinkDispatcher.isTimerRunning());
    k.blinkDispatcher.timerCallback();
    EXPECT_FALSE (k.blinkDispatcher.isTimerRunning());
}

TEST (KSBottomPanel, registersTheNineMidiLearnBoxes)
{
    PanelRig rig;

    for (auto id : { "riffs-hold", "sequencer-hold", "remixes-generate", "remixes-move", "remixes-lock",
                     "remixes-erase", "remixes-clear", "remixes-quantize", "remixes-hold" })
        EXPECT_EQ (rig.overlay->getBoxes (findMidiCommandId (id)).size(), 1u) << id;

    // The loop finds one box for each of the nine commands, so a total of nine rules out a box for
    // any other command.
    EXPECT_EQ (rig.overlay->getBoxes().size(), 9u);
}

TEST (KSBottomPanel, contactSheet)
{
    PanelRig rig;
    auto& pm = rig.pm();
    auto& h = rig.remixesHeader();
    kstest::ContactSheet sheet ("KSBottomPanel");
    rig.panel->setSize (1024, 120);

    sheet.add ("default: nothing held, no remixes", *rig.panel);

    pm.setRiffsHold (true);
    pm.setSequencerHold (true);
    pm.setRemixesHold (true);
    h.quantizeButton.setToggleState (true, juce::dontSendNotification);
    h.moveButton.setToggleState (true, juce::dontSendNotification);
    // The HOLD toggles follow the manager's notifications, so these must arrive before the panel
    // is drawn.
    rig.deliver();
    sheet.add ("HOLD x3, MOVE and Q on", *rig.panel);

    h.moveButton.setToggleState (false, juce::dontSendNotification);
    h.lockButton.setToggleState (true, juce::dontSendNotification);
    pm.setRiffsHold (false);
    pm.setSequencerHold (false);
    pm.setRemixesHold (false);
    h.quantizeButton.setToggleState (false, juce::dontSendNotification);
    pm.storeCurrentStateAsRemix (0);
    pm.storeCurrentStateAsRemix (4);
    pm.toggleRemixLock (4);
    pm.toggleRemixLock (9);
    pm.generateRemixes();
    // Half a second is well past the 160 ms of a flash. Clearing the levels afterwards keeps the
    // picture free of any remainder.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    rig.remixes().flashLevels.clear();

    // Held keys: riffs D and F, the sequencer's ALL key, remix slot 4.
    pm.handleMidiMessage (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 100));
    pm.handleMidiMessage (juce::MidiMessage::noteOn (1, 41, (juce::uint8) 100));
    pm.handleMidiMessage (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100));
    // Also puts note 38 down in the on-screen keyboard's own state.
    pm.getKeyboardState().noteOn (1, 38, 0.8f);
    rig.deliver();
    sheet.add ("LOCK on, remixes stored and locked, keys held", *rig.panel);

    h.lockButton.setToggleState (false, juce::dontSendNotification);
    h.eraseButton.setToggleState (true, juce::dontSendNotification);
    auto& k = rig.remixes();
    // Writes the keyboard's drawing state directly, so the picture shows a move and a flash
    // without a real gesture or a running timer. 0.6 is the level a new flash starts at.
    k.moving = true;
    k.moveSourceKey = rig.remixRoot() + 4;
    k.moveTargetKey = rig.remixRoot() + 7;
    k.flashLevels[rig.remixRoot() + 12] = 0.6f;
    sheet.add ("CLEAR on, a move 4 -> 7 drawn, slot 12 flashing", *rig.panel);
    k.moving = false;

    EXPECT_TRUE (sheet.write().existsAsFile());
}

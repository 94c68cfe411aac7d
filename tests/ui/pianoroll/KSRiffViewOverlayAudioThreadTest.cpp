/*
 * Runs a long series of the panel's handlers on the test thread while a second thread holds the
 * processor's callback lock, and measures how long they take together. Two atomic flags order the
 * threads: held tells the test that the lock is taken, so that the timing starts after that, and
 * done tells the holder to let go once the handlers have returned. The holder also stops by itself
 * at a deadline, so a blocked handler ends in a failed time limit and not in a hang.
 */
#include "RiffViewOverlayTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// The panel's handlers never take the processor's callback lock (the audio thread holds it
// around every block): they run to their end while another thread holds it. A handler that
// took it would wait until the holder gives up, seconds later.
TEST (KSRiffViewOverlayAudioThread, noHandlerWaitsForTheCallbackLock)
{
    overlaytest::OverlayRig rig;
    auto& panel = *rig.panel;
    auto& lock = rig.rig.processor.getCallbackLock();

    std::atomic<bool> held { false }, done { false };
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (lock);
        held.store (true);
        // The deadline is twice the limit checked at the end: a handler that blocks at once gets
        // the lock after about 10 s, well over the 5000 ms allowed.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);

        while (! done.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    // Without this wait the handlers could run before the lock is taken, and the test would pass
    // without having tested anything.
    while (! held.load())
        std::this_thread::yield();

    const auto start = std::chrono::steady_clock::now();

    rig.lane (0).setBypassVolume (false);
    panel.setRiffIndex (2);
    panel.lowestPitch.valueSlider.setValue (40, juce::sendNotificationSync);
    panel.highestPitch.valueSlider.setValue (90, juce::sendNotificationSync);
    panel.pitchScroll.setValue (20, juce::sendNotificationSync);
    panel.zoomVisiblePitchRange (1);
    panel.pitchRangeLockButton.setToggleState (false, juce::sendNotificationSync);
    panel.pitchInfinityButton.setToggleState (true, juce::sendNotificationSync);
    panel.volumeInfinitySteps.setValue (4, juce::sendNotificationSync);
    panel.bendShapeSelector.getButton (2)->setToggleState (true, juce::sendNotificationSync);
    panel.incDecDragStarted (&panel.volumeOffset);
    panel.incDecValueChanged (&panel.volumeOffset, 1);
    panel.incDecDragStopped (&panel.volumeOffset);
    panel.noteDurationSlider.onDragStart();
    panel.noteDurationSlider.setValue (30, juce::sendNotificationSync);
    panel.noteDurationSlider.onDragEnd();
    panel.noteDurationLinkButton.setToggleState (true, juce::sendNotificationSync);
    panel.playbackRange.onRangeChange (1, 16);

    const std::vector<juce::Button*> buttons { &panel.transposeUpButton, &panel.transposeDownButton, &panel.shiftLeftButton,
                                               &panel.shiftRightButton, &panel.scaleFitButton, &panel.noteLockResetButton,
                                               &panel.diceButton, &panel.remixButton };

    for (auto* b : buttons)
        panel.buttonClicked (b);

    panel.setVisible (false);
    panel.setVisible (true);
    panel.setSize (panel.getWidth() + 10, panel.getHeight());
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }

    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The time is read before this line, so the holder's last 1 ms sleep and the join don't count.
    // Setting done must come before the join, which would otherwise last until the deadline.
    done.store (true);
    holder.join();

    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count(), 5000)
        << "a handler waited for the callback lock";
}

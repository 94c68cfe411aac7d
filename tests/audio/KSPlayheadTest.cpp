/*
 * Checks how a playhead turns tempo, transport, sync and keyboard changes into a position, a table
 * of note lengths and notifications. A fake owner supplies the lock and the sequencer mode and
 * counts the requests for the lock, so a test can see which calls did without it. Setters called
 * on the message thread notify the recording listener before they return, while those called on
 * another thread leave their notifications queued until the message loop is pumped.
 */
#include "audio/KSPlayhead.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{
    struct FakeProcessor : KSPlayhead::Owner
    {
        const juce::CriticalSection& getPlayheadLock() const noexcept override
        {
            // Counts requests, not acquisitions, so 0 proves that a call never got as far as the
            // lock. The counter is mutable because the getter is const.
            ++lockRequests;
            return callbackLock;
        }

        std::uint8_t getSequencerMode() const noexcept override { return sequencerMode.load(); }

        juce::CriticalSection callbackLock;
        mutable std::atomic<int> lockRequests { 0 };
        // 0 is playback mode, where the transport flag decides whether the playhead effectively
        // plays; tests store sequencerModeKeyboard to let the keyboard flag decide.
        std::atomic<std::uint8_t> sequencerMode { 0 };
    };

    struct Event
    {
        enum Kind { sync, transport, tempo } kind;
        double value;
        bool onMessageThread;
    };

    struct RecordingListener : KSPlayhead::Listener
    {
        void syncToHostChanged (bool s) override    { record (Event::sync, s ? 1.0 : 0.0); }
        void transportChanged (bool p) override     { record (Event::transport, p ? 1.0 : 0.0); }
        void tempoChanged (double bpm) override     { record (Event::tempo, bpm); }

        void record (Event::Kind kind, double value)
        {
            events.push_back ({ kind, value, juce::MessageManager::existsAndIsCurrentThread() });

            // Runs inside the notification, after the event is stored, so a test can inspect the
            // lock while the setter is still at work.
            if (onEvent)
                onEvent();
        }

        std::vector<Event> events;
        std::function<void()> onEvent;
    };

    // The member order matters: the playhead takes the processor in its constructor, so the
    // processor comes first. The listener is destroyed before the playhead, so the destructor has
    // to remove it while both still exist. The playhead starts unsynced.
    struct KSPlayheadNotifications : ::testing::Test
    {
        KSPlayheadNotifications()   { playhead.listeners.add (&listener); }
        ~KSPlayheadNotifications() override { playhead.listeners.remove (&listener); }

        FakeProcessor processor;
        KSPlayhead playhead { processor, false };
        RecordingListener listener;
    };

    // Runs the message loop for 50 ms and must be called on the message thread.
    void pumpMessages()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
}

//==============================================================================
TEST (KSPlayhead, noteLengthTablesMatchTheFiguresForEachTempoAndSampleRate)
{
    // Factors of a whole note, written out as the doubles nearest the fractions.
    const double factors[] = { 4.0, 2.0, 1.0, 0.5, 0.3333333333333333, 0.25, 0.16666666666666666, 0.125,
                               0.08333333333333333, 0.0625, 0.041666666666666664, 0.03125,
                               0.020833333333333332, 0.015625 };

    // whole is four beats in samples, 4 x 60 / tempo x rate: 150 bpm at 44100 Hz gives 4 x 0.4 x
    // 44100 = 70560.
    struct Case { double tempo, rate, whole; };
    const Case cases[] = { { 120.0, 44100.0, 88200.0 },
                           { 90.0, 48000.0, 128000.0 },
                           { 60.0, 96000.0, 384000.0 },
                           { 150.0, 44100.0, 70560.0 } };

    for (const auto& c : cases)
    {
        FakeProcessor processor;
        KSPlayhead playhead (processor, false);
        playhead.sampleRate = c.rate;
        playhead.setTempo (c.tempo, false);
        // The first case asks for the tempo the playhead already has, which setTempo ignores, so
        // the table is rebuilt explicitly.
        playhead.recomputeNoteLengths();

        for (size_t i = 0; i < KSPlayhead::numNoteLengths; ++i)
        {
            const auto single = c.whole * factors[i];
            // An exact comparison: a formula that rounds differently in the last bit would fail
            // here.
            EXPECT_EQ (playhead.noteLengths[i].load(), single) << "tempo " << c.tempo << " index " << i;
            EXPECT_EQ (playhead.doubleNoteLengths[i].load(), single + single) << "tempo " << c.tempo << " index " << i;
        }
    }

    FakeProcessor processor;
    KSPlayhead playhead (processor, false);
    // No setter has run yet, so the constructor must fill the table: 88200 x 0.25 = 22050, and
    // 88200 x 0.0625 = 5512.5, doubled to 11025.
    EXPECT_EQ (playhead.noteLengths[5].load(), 22050.0);
    EXPECT_EQ (playhead.doubleNoteLengths[9].load(), 11025.0);

    playhead.sampleRate = 48000.0;
    // No explicit recompute this time: the tempo change itself must pick up the new rate, 128000 /
    // 3 for index 4.
    playhead.setTempo (90.0, false);
    EXPECT_EQ (playhead.noteLengths[4].load(), 42666.666666666664);
}

TEST (KSPlayhead, startsWithTheInitialTransportState)
{
    FakeProcessor processor;
    // The second constructor argument is the initial syncToHost.
    KSPlayhead plugin (processor, true);
    KSPlayhead standalone (processor, false);

    EXPECT_TRUE (plugin.syncToHost.load());
    EXPECT_FALSE (standalone.syncToHost.load());
    EXPECT_EQ (plugin.tempo.load(), 120.0);
    EXPECT_EQ (plugin.sampleRate.load(), 44100.0);
    EXPECT_EQ (plugin.position.load(), 0);
    EXPECT_FALSE (plugin.playing.load());
    EXPECT_FALSE (plugin.sequencerPlaying.load());
    EXPECT_EQ (plugin.previewRiff.load(), KSPlayhead::previewNone);
}

TEST_F (KSPlayheadNotifications, invalidOrUnchangedTemposChangeAndNotifyNothing)
{
    playhead.position = 1000;

    // The last value is the next double above 120, so the comparison with the current tempo needs
    // a tolerance; the stored tempo stays exactly 120.
    for (auto bpm : { 0.0, -10.0, std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                      120.0, 120.00000000000001 })
    {
        playhead.setTempo (bpm, true);
        EXPECT_EQ (playhead.tempo.load(), 120.0) << bpm;
    }

    EXPECT_EQ (playhead.position.load(), 1000);
    EXPECT_TRUE (listener.events.empty());
    EXPECT_EQ (processor.lockRequests.load(), 0);
}

TEST_F (KSPlayheadNotifications, anUnsyncedTempoChangeKeepsTheMusicalPositionAndRecomputesTheTable)
{
    // At 120 bpm 44100 samples are two beats; at 60 bpm two beats take 88200.
    playhead.position = 44100;
    playhead.setTempo (60.0, false);

    EXPECT_EQ (playhead.position.load(), 88200);
    EXPECT_EQ (playhead.tempo.load(), 60.0);
    EXPECT_EQ (playhead.noteLengths[5].load(), 44100.0);
    EXPECT_TRUE (listener.events.empty());

    // floor of the rescaled position: 1001 x (60 / 90) = 667.33...
    playhead.position = 1001;
    playhead.setTempo (90.0, true);
    EXPECT_EQ (playhead.position.load(), 667);
    ASSERT_EQ (listener.events.size(), 1u);
    EXPECT_EQ (listener.events[0].kind, Event::tempo);
    EXPECT_EQ (listener.events[0].value, 90.0);
}

// Under sync the tempo changes but the position isn't rescaled, unlike in the unsynced test above.
TEST (KSPlayhead, aSyncedTempoChangeLeavesThePosition)
{
    FakeProcessor processor;
    KSPlayhead playhead (processor, true);
    playhead.position = 44100;
    playhead.setTempo (60.0, false);

    EXPECT_EQ (playhead.position.load(), 44100);
    EXPECT_EQ (playhead.tempo.load(), 60.0);
}

TEST_F (KSPlayheadNotifications, startingTheTransportUnsyncedResetsThePositionAndAlwaysNotifies)
{
    playhead.position = 5000;
    // The false doesn't silence the notification here, as it does for setTempo and setSyncToHost.
    playhead.setPlaying (true, false);

    EXPECT_TRUE (playhead.playing.load());
    EXPECT_EQ (playhead.position.load(), 0);
    ASSERT_EQ (listener.events.size(), 1u);
    EXPECT_EQ (listener.events[0].kind, Event::transport);
    EXPECT_EQ (listener.events[0].value, 1.0);

    playhead.position = 300;
    // Already playing, so neither the reset to 0 nor a second event may happen, even with true.
    playhead.setPlaying (true, true);
    EXPECT_EQ (listener.events.size(), 1u);
    EXPECT_EQ (playhead.position.load(), 300);

    playhead.setPlaying (false, true);
    ASSERT_EQ (listener.events.size(), 2u);
    EXPECT_EQ (listener.events[1].value, 0.0);
    EXPECT_EQ (playhead.position.load(), 300);
}

TEST (KSPlayhead, startingTheTransportSyncedKeepsThePosition)
{
    FakeProcessor processor;
    KSPlayhead playhead (processor, true);
    playhead.position = 5000;
    playhead.setPlaying (true, true);
    EXPECT_EQ (playhead.position.load(), 5000);
}

TEST_F (KSPlayheadNotifications, transportChangesRecomputeTheTable)
{
    // The processor changes the sample rate without recomputing; the next transport change does.
    playhead.sampleRate = 48000.0;
    EXPECT_EQ (playhead.noteLengths[2].load(), 88200.0);

    // Four beats at 120 bpm last 2 seconds, so the whole note becomes 2 x 48000 = 96000 samples.
    playhead.setPlaying (true, true);
    EXPECT_EQ (playhead.noteLengths[2].load(), 96000.0);

    processor.sequencerMode = KSPlayhead::sequencerModeKeyboard;
    playhead.sampleRate = 96000.0;
    playhead.setSequencerPlaying (true);
    EXPECT_EQ (playhead.noteLengths[2].load(), 192000.0);
}

TEST_F (KSPlayheadNotifications, inKeyboardModeTheTransportFlagStillNotifies)
{
    // The event carries the transport flag, 1.0, although the effective state stays off because no
    // keyboard flag is set.
    processor.sequencerMode = KSPlayhead::sequencerModeKeyboard;
    playhead.setPlaying (true, true);

    EXPECT_FALSE (playhead.isEffectivelyPlaying());
    ASSERT_EQ (listener.events.size(), 1u);
    EXPECT_EQ (listener.events[0].value, 1.0);
}

TEST_F (KSPlayheadNotifications, keyboardPlayingNotifiesOnlyWhenTheEffectiveFlagChanges)
{
    // Playback mode: the effective flag is the transport's, so the keyboard flag is only stored.
    playhead.setSequencerPlaying (true);
    EXPECT_TRUE (playhead.sequencerPlaying.load());
    EXPECT_TRUE (listener.events.empty());
    // Put the flag back, so that setting it in keyboard mode below is a real change.
    playhead.setSequencerPlaying (false);

    processor.sequencerMode = KSPlayhead::sequencerModeKeyboard;
    playhead.position = 777;
    playhead.setSequencerPlaying (true);

    EXPECT_TRUE (playhead.isEffectivelyPlaying());
    EXPECT_EQ (playhead.position.load(), 0);
    ASSERT_EQ (listener.events.size(), 1u);
    EXPECT_EQ (listener.events[0].kind, Event::transport);
    EXPECT_EQ (listener.events[0].value, 1.0);

    playhead.setSequencerPlaying (false);
    ASSERT_EQ (listener.events.size(), 2u);
    EXPECT_EQ (listener.events[1].value, 0.0);
    // Unlike setTempo, setPlaying and setSyncToHost, the keyboard flag notifies without asking for
    // the owner's lock.
    EXPECT_EQ (processor.lockRequests.load(), 0);
}

TEST_F (KSPlayheadNotifications, syncToHostNotifiesOnlyWhenAskedAndTakesNoLockWhenUnchanged)
{
    playhead.setSyncToHost (false, true);
    EXPECT_EQ (processor.lockRequests.load(), 0);
    EXPECT_TRUE (listener.events.empty());

    playhead.setSyncToHost (true, false);
    EXPECT_TRUE (playhead.syncToHost.load());
    EXPECT_TRUE (listener.events.empty());
    EXPECT_EQ (processor.lockRequests.load(), 1);

    // Setting the same value again must return before the lock, so the count stays at 1.
    playhead.setSyncToHost (true, false);
    EXPECT_EQ (processor.lockRequests.load(), 1);

    playhead.setSyncToHost (false, true);
    ASSERT_EQ (listener.events.size(), 1u);
    EXPECT_EQ (listener.events[0].kind, Event::sync);
    EXPECT_EQ (listener.events[0].value, 0.0);
}

TEST_F (KSPlayheadNotifications, directListenersRunInsideTheCallbackLock)
{
    std::vector<bool> lockFreeForOtherThreads;

    listener.onEvent = [&]
    {
        bool acquired = false;
        // The lock is re-entrant, so trying it on this thread would succeed even while the setter
        // holds it; only another thread can tell.
        std::thread other ([&]
        {
            // It has to be a try: a blocking enter would deadlock, as the setter holds the lock
            // until this callback has joined the thread.
            acquired = processor.callbackLock.tryEnter();

            if (acquired)
                processor.callbackLock.exit();
        });
        other.join();
        lockFreeForOtherThreads.push_back (acquired);
    };

    playhead.setTempo (100.0, true);
    playhead.setPlaying (true, true);
    playhead.setSyncToHost (true, true);

    EXPECT_EQ (lockFreeForOtherThreads, (std::vector<bool> { false, false, false }));
}

TEST_F (KSPlayheadNotifications, settersCalledOffTheMessageThreadPostTheirNotifications)
{
    std::thread audio ([&]
    {
        playhead.setTempo (100.0, true);
        playhead.setPlaying (true, true);
        playhead.setTempo (110.0, true);
    });
    audio.join();

    // The values change at once on the calling thread; only the notifications wait for the message
    // loop.
    EXPECT_TRUE (listener.events.empty());
    EXPECT_EQ (playhead.tempo.load(), 110.0);

    pumpMessages();

    ASSERT_EQ (listener.events.size(), 3u);
    EXPECT_EQ (listener.events[0].kind, Event::tempo);
    // The tempo was already 110 when this event arrived, so each notification carries the value of
    // its own call, and the order of the calls is kept.
    EXPECT_EQ (listener.events[0].value, 100.0);
    EXPECT_EQ (listener.events[1].kind, Event::transport);
    EXPECT_EQ (listener.events[2].value, 110.0);

    for (const auto& e : listener.events)
        EXPECT_TRUE (e.onMessageThread);
}

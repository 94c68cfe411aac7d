/*
 * Drives the model's mode setters and lane callbacks, then compares what was stored, which
 * listener events were sent and how often the owner was asked to update the host state. Each test
 * builds its own Rig, so it starts from a fresh model. Events collect in rig.listener until take()
 * hands them over, while rig.owner.hostStateUpdates keeps counting until a test resets it. Some
 * notifications are posted, and those tests read listener.events first and then pump the message
 * queue until the event arrives.
 */
#include "KSManagerTestSupport.h"
#include "ModelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using managertest::Rig;
    using Events = std::vector<std::string>;
}

//==============================================================================
TEST (KSManagerModes, aRequestForSmartDiceIsStoredAsRandom)
{
    // events and hostUpdates hold what this one request adds, not totals since the start.
    struct Step
    {
        KSDiceMode requested;
        KSDiceMode stored;
        Events events;
        int hostUpdates;
    };

    // One model, one request after another.
    const Step steps[] = {
        { KSDiceMode::smart, KSDiceMode::random, {}, 0 },
        { KSDiceMode::remix, KSDiceMode::remix, { "diceModeChanged(1)" }, 1 },
        { KSDiceMode::remix, KSDiceMode::remix, {}, 0 },
        { KSDiceMode::smart, KSDiceMode::random, { "diceModeChanged(0)" }, 1 },
        { KSDiceMode::random, KSDiceMode::random, {}, 0 },
    };

    // The rig outlives the loop, so a row starts from the mode the previous row stored. After
    // remix, a request for smart counts as random: it is a change and sends diceModeChanged(0),
    // and the random request after it is not.
    Rig rig;

    for (const auto& step : steps)
    {
        // The counter would otherwise carry over from the row before; the event list is emptied by
        // take() below.
        rig.owner.hostStateUpdates = 0;
        rig.model->setDiceMode (step.requested);

        EXPECT_EQ (rig.model->getDiceMode(), step.stored) << "request " << (int) step.requested;
        EXPECT_EQ (rig.listener.take(), step.events) << "request " << (int) step.requested;
        EXPECT_EQ (rig.owner.hostStateUpdates, step.hostUpdates) << "request " << (int) step.requested;
    }
}

TEST (KSManagerModes, lockModeAndKeyAndScaleLockNotifyOnlyChangesAndLeaveTheHostAlone)
{
    Rig rig;

    rig.model->setLockMode (KSLockMode::lockEditing);
    rig.model->setLockMode (KSLockMode::lockEditing);
    // The first false is reported, so a fresh model has this lock on. The repeated false adds
    // nothing.
    rig.model->setLockKeyAndScale (false);
    rig.model->setLockKeyAndScale (false);
    rig.model->setLockKeyAndScale (true);
    rig.model->setLockMode (KSLockMode::normalEditing);

    EXPECT_EQ (rig.model->getLockMode(), KSLockMode::normalEditing);
    EXPECT_TRUE (rig.model->getLockKeyAndScale());
    EXPECT_EQ (rig.listener.take(), (Events { "lockModeChanged(1)", "lockKeyScaleChanged(false)",
                                              "lockKeyScaleChanged(true)", "lockModeChanged(0)" }));
    EXPECT_EQ (rig.owner.hostStateUpdates, 0);
}

TEST (KSManagerModes, theEditorSizeIsAlwaysStoredAndNotifiedOnlyWhenAsked)
{
    Rig rig;

    rig.model->setEditorSize (1300, 900, false);
    EXPECT_EQ (rig.model->getEditorWidth(), 1300);
    EXPECT_EQ (rig.model->getEditorHeight(), 900);
    EXPECT_TRUE (rig.listener.take().empty());

    // The size is the same as before and still notifies: the third argument decides, not a change
    // of value.
    rig.model->setEditorSize (1300, 900, true);
    EXPECT_EQ (rig.listener.take(), (Events { "editorSizeChanged(1300,900)" }));
}

TEST (KSManagerModes, theStyleNameIsStoredWithoutNotification)
{
    Rig rig;

    rig.model->setStyleName ("Bass Hooks");

    EXPECT_EQ (rig.model->getStyleName(), "Bass Hooks");
    EXPECT_TRUE (rig.listener.take().empty());
    EXPECT_EQ (rig.owner.hostStateUpdates, 0);
}

TEST (KSManagerModes, theGategridModeAndComplexityNotifyAndMarkTheHostOnlyWhenTheyChange)
{
    Rig rig;

    // Mono and high are what a fresh model already holds, so this pair is no change.
    rig.model->setGategridPlayMode (KSManager::GategridMode::mono);
    rig.model->setGategridComplexity (KSManager::GategridComplexity::high);
    EXPECT_TRUE (rig.listener.take().empty());
    EXPECT_EQ (rig.owner.hostStateUpdates, 0);

    rig.model->setGategridPlayMode (KSManager::GategridMode::poly);
    rig.model->setGategridComplexity (KSManager::GategridComplexity::low);

    EXPECT_EQ (rig.model->getGategridMode(), KSManager::GategridMode::poly);
    EXPECT_EQ (rig.model->getGategridComplexity(), KSManager::GategridComplexity::low);
    EXPECT_EQ (rig.listener.take(), (Events { "gategridModeChanged(0)", "gategridComplexityChanged(0)" }));
    // One update for each of the two setters that changed a value.
    EXPECT_EQ (rig.owner.hostStateUpdates, 2);
}

//==============================================================================
TEST (KSManagerCallbacks, muteAndSoloOfAnyLaneReachTheListenersWithoutMarkingTheHost)
{
    Rig rig;

    rig.lane (2).setMute (true, true);
    rig.lane (5).setSolo (true, true);
    // Soloing a muted lane also clears its mute: two lane notifications.
    rig.lane (2).setSolo (true, true);

    // Four equal events: one for the mute, one for the solo of lane 5 and two for the solo of the
    // muted lane 2.
    EXPECT_EQ (rig.listener.take(), (Events (4, "notePatternChanged")));
    EXPECT_EQ (rig.owner.hostStateUpdates, 0);
}

TEST (KSManagerCallbacks, aNoteChangeReachesTheListenersAndMarksTheHost)
{
    Rig rig;

    rig.lane (4).transpose (1);

    EXPECT_EQ (rig.listener.take(), (Events { "notePatternChanged" }));
    EXPECT_EQ (rig.owner.hostStateUpdates, 1);
}

TEST (KSManagerCallbacks, aNoteChangeOnTheAudioThreadArrivesLaterOnTheMessageThread)
{
    Rig rig;

    struct Transposer : juce::Thread
    {
        explicit Transposer (KSSequencer& l) : juce::Thread ("transposer"), lane (l) {}
        void run() override { lane.transpose (-1); }
        KSSequencer& lane;
    } transposer (rig.lane (0));

    transposer.startThread();
    ASSERT_TRUE (transposer.waitForThreadToExit (5000));
    // The thread has ended, but this thread has not dispatched messages since, so the notification
    // is still queued.
    EXPECT_TRUE (rig.listener.events.empty());

    EXPECT_TRUE (modeltest::pumpMessagesUntil ([&] { return ! rig.listener.events.empty(); }));
    EXPECT_EQ (rig.listener.take(), (Events { "notePatternChanged" }));
    EXPECT_EQ (rig.owner.hostStateUpdates, 1);
}

TEST (KSManagerCallbacks, aNewInstrumentOnlyMarksTheHostState)
{
    Rig rig;

    rig.model->instrumentChanged ("Piano");

    EXPECT_TRUE (rig.listener.take().empty());
    EXPECT_EQ (rig.owner.hostStateUpdates, 1);
}

TEST (KSManagerCallbacks, invokingTheInstrumentWindowIsAlwaysPosted)
{
    Rig rig;

    // Called on the message thread, yet the event is still queued rather than sent during the
    // call.
    rig.model->invokeInstrumentUI();
    EXPECT_TRUE (rig.listener.events.empty());

    EXPECT_TRUE (modeltest::pumpMessagesUntil ([&] { return ! rig.listener.events.empty(); }));
    EXPECT_EQ (rig.listener.take(), (Events { "instrumentUIInvoked" }));
}

TEST (KSManagerCallbacks, aPostedCallPendingWhenTheModelGoesIsDropped)
{
    Rig rig;
    managertest::RecordingListener late;
    rig.model->addListener (&late);

    rig.model->invokeInstrumentUI();
    // Both listeners leave before the model is destroyed, while the call posted above is still in
    // the queue.
    rig.model->removeListener (&late);
    rig.model->removeListener (&rig.listener);
    rig.model.reset();

    // Dispatches the queue after the model is gone, so a posted call that still used the model
    // would reach a destroyed object here.
    modeltest::pumpPendingMessages();
    EXPECT_TRUE (late.events.empty());
    EXPECT_TRUE (rig.listener.events.empty());
}

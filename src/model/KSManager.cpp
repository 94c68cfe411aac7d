#include "model/KSManager.h"

#include "audio/KSPerformanceManager.h"
#include "audio/KSPlayhead.h"
#include "model/KSExposedParameter.h"
#include "model/KSStorage.h"
#include "model/sequencer/KSMidiCommandList.h"
#include "presets/KSPresetManager.h"
#include "standalone/KSPluginManager.h"

namespace
{
    constexpr auto riffSelectCommand = midiCommandIdOf ("riff-1-select");
    constexpr auto diceModeCommand = midiCommandIdOf ("dice-mode");

    constexpr std::uint8_t laneBit (std::uint8_t lane) noexcept
    {
        return static_cast<std::uint8_t> (1u << lane);
    }

    /** The lowest lane whose bit is set in a mask that is not 0. */
    std::uint8_t lowestLaneOf (std::uint8_t mask) noexcept
    {
        std::uint8_t lane = 0;

        while (lane < KSManager::numSequencers && (mask & laneBit (lane)) == 0)
            ++lane;

        return lane;
    }
}

//==============================================================================
class KSManager::ScopedSelectionUpdate
{
public:
    explicit ScopedSelectionUpdate (std::atomic<int>& counterToRaise) noexcept
        : counter (counterToRaise)
        , othersInProgress (counterToRaise.fetch_add (1))
    {
    }

    ~ScopedSelectionUpdate() { counter.fetch_sub (1); }

    /** Whether another selection update was already running when this one began. */
    bool nested() const noexcept { return othersInProgress > 0; }

private:
    // A count rather than a flag, so that each update only ever takes back its own share,
    // also when updates from two threads overlap.
    std::atomic<int>& counter;
    const int othersInProgress;

    JUCE_DECLARE_NON_COPYABLE (ScopedSelectionUpdate)
};

//==============================================================================
/** Runs the model's deferred lane work on the message thread. A lane lock held by another
    thread is released within a block or an edit, so a short period is enough; between
    deferrals a tick is one atomic read.
*/
class KSManager::DeferredWorkTimer : private juce::Timer
{
public:
    explicit DeferredWorkTimer (KSManager& model) : owner (model)  { startTimer (20); }
    ~DeferredWorkTimer() override                                  { stopTimer(); }

private:
    void timerCallback() override  { owner.runDeferredLaneWork(); }

    KSManager& owner;
};

//==============================================================================
KSManager::KSManager (Owner* owningProcessor, KSPlayhead& sharedPlayhead, std::unique_ptr<KSMidiDevices> midiDevices)
    : storageFolder (KSStorage::getInstance().applicationDataFolder)
    , processor (owningProcessor)
    , playhead (sharedPlayhead)
    // The instrument track (a member initialised by default) is built here, first.
    //== Undo history: bound to the model; it starts empty, as a reset leaves it.
    , actionManager (*this)
    , midiManager (*this, midiDevices != nullptr ? std::move (midiDevices) : createSystemMidiDevices())
    , performanceManager (std::make_unique<KSPerformanceManager> (*this))
    , userScalesFile (storageFolder.getChildFile ("scales.xml"))
    , asyncSelf (std::make_shared<KSManager*> (this))
{
    // The process-wide message-thread queue is a function's static: its first use registers the
    // destructor with the runtime, which allocates. Made here, so the audio thread's first post
    // (a playhead or lane notification in the first block) never is that first use.
    KSMessageThreadQueue::getInstance();

    // The members above hold the defaults of a new model; gategrid mode and complexity are
    // switched to mono and high below, like any later change.
    for (auto& value : globalVolume)
        value.store (80);

    for (auto& value : globalDensity)
        value.store (1);

    for (auto& kept : deferredVolumes)
        for (auto& value : kept.values)
            value.store (-1);

    // The lanes: each reaches the model through KSSequencerHost and tells it of its changes.
    for (std::uint8_t i = 0; i < numSequencers; ++i)
    {
        sequencers[i] = std::make_unique<KSSequencer> (static_cast<KSSequencerHost&> (*this), playhead, i);
        sequencers[i]->addListener (this);
    }

    midiManager.setLanes ({ sequencers[0].get(), sequencers[1].get(), sequencers[2].get(),
                            sequencers[3].get(), sequencers[4].get(), sequencers[5].get() });

    // With no explicit selection every lane counts as selected.
    syncSequencerSelectionState();

    // Here, in this order, the preset manager is created with the model and the host
    // automation parameters are built (not in the standalone application). The preset
    // manager writes "Zero State" from the lanes, which are still empty here.
    presetManager = std::make_unique<KSPresetManager> (*this, KSFactoryPresetTable::getEmbedded());

    //== Host automation parameters
    setupAutomationParameters();

    // A missing or damaged "scales.xml" leaves the process-wide list as it is.
    loadUserScalesFromStorage();

    audioTrackManager.addListener (this);

    setGategridPlayMode (GategridMode::mono);
    setGategridComplexity (GategridComplexity::high);

    // Finally every lane gets a generated pattern (nothing is selected yet, so every lane is
    // visited) and the gategrid blocks of all lanes are randomised. A generation that fails
    // leaves its lane empty; the failure reaches no listener yet, since none is registered.
    forEachSelectedAndLinkedSequences ([] (KSSequencer& lane) { lane.generatePattern (KSMode::all); });
    randomizeGategridBlocksForSelected();

    deferredWorkTimer = std::make_unique<DeferredWorkTimer> (*this);
}

KSManager::~KSManager()
{
    deferredWorkTimer.reset();
    asyncSelf.reset();

    // The processor deletes its parameters after the model: no push handed over to the
    // message thread may read the model once it is gone.
    for (auto& [command, parameter] : exposedParameters)
        parameter->cancelPendingPush();

    for (auto& [key, parameter] : exposedRiffParameters)
        parameter->cancelPendingPush();

    audioTrackManager.removeListener (this);

    // Only this model's jobs: other models in the process keep theirs queued and running.
    while (! threadPool->removeJobsOf (this, true, 1000))
    {
    }

    // It finishes its queued library write, which may queue a popup.
    presetManager.reset();
    midiManager.setLanes ({});

    for (auto& lane : sequencers)
    {
        lane->removeListener (this);
        lane.reset();
    }
}

//==============================================================================
KSSequencer* KSManager::getSequencer (std::uint8_t index) const noexcept
{
    return index < numSequencers ? sequencers[index].get() : nullptr;
}

//==============================================================================
void KSManager::syncSequencerSelectionState()
{
    const auto mask = selectedRiffsMask.load();

    for (std::uint8_t i = 0; i < numSequencers; ++i)
    {
        auto& lane = *sequencers[i];
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        lane.setSelected (mask == 0 || (mask & laneBit (i)) != 0);
    }
}

void KSManager::updateAllModeFromSelection()
{
    const bool shouldBeAllMode = selectedRiffsMask.load() == 0;

    if (allMode.exchange (shouldBeAllMode) != shouldBeAllMode)
        listeners.call (&Listener::allModeChanged, shouldBeAllMode);
}

void KSManager::setSelectedRiff (std::uint8_t lane)
{
    if (lane >= numSequencers)
        return;

    const ScopedSelectionUpdate update (selectionUpdateInProgress);

    if (update.nested())
        return;

    if (lane == selectedRiff.load() && selectedRiffsMask.load() == laneBit (lane))
        return;

    selectedRiff.store (lane);
    selectedRiffsMask.store (laneBit (lane));

    syncSequencerSelectionState();
    updateAllModeFromSelection();

    listeners.call (&Listener::selectedRiffChanged, lane);
    listeners.call (&Listener::selectionChanged, laneBit (lane));

    // The parameter reads the lane back and sets it again; the guard makes that a no-op.
    updateParameterValue (riffSelectCommand);
}

void KSManager::setSelectedRiffsMask (std::uint8_t mask)
{
    auto newMask = static_cast<std::uint8_t> (mask & allLanesMask);

    if (newMask == allLanesMask)
        newMask = 0;

    if (newMask == selectedRiffsMask.load())
        return;

    const ScopedSelectionUpdate update (selectionUpdateInProgress);
    const auto previousRiff = selectedRiff.load();

    selectedRiffsMask.store (newMask);

    if (newMask != 0 && (newMask & laneBit (previousRiff)) == 0)
        selectedRiff.store (lowestLaneOf (newMask));

    syncSequencerSelectionState();
    updateAllModeFromSelection();
    listeners.call (&Listener::selectionChanged, newMask);

    if (const auto riff = selectedRiff.load(); riff != previousRiff)
    {
        listeners.call (&Listener::selectedRiffChanged, riff);
        updateParameterValue (riffSelectCommand);
    }
}

void KSManager::toggleRiffSelected (std::uint8_t lane)
{
    if (lane >= numSequencers)
        return;

    const ScopedSelectionUpdate update (selectionUpdateInProgress);

    if (update.nested())
        return;

    const auto previousRiff = selectedRiff.load();
    const auto currentMask = selectedRiffsMask.load();
    const auto effective = currentMask == 0 ? allLanesMask : currentMask;
    std::uint8_t newMask = 0;

    if ((effective & laneBit (lane)) == 0)
    {
        newMask = static_cast<std::uint8_t> (effective | laneBit (lane));
        selectedRiff.store (lane);
    }
    else
    {
        newMask = static_cast<std::uint8_t> (effective & ~laneBit (lane));

        // The last selected lane stays selected.
        if (newMask == 0)
            return;

        if (lane == previousRiff)
            selectedRiff.store (lowestLaneOf (newMask));
    }

    if (newMask == allLanesMask)
        newMask = 0;

    selectedRiffsMask.store (newMask);

    syncSequencerSelectionState();
    updateAllModeFromSelection();
    listeners.call (&Listener::selectionChanged, newMask);

    if (const auto riff = selectedRiff.load(); riff != previousRiff)
    {
        listeners.call (&Listener::selectedRiffChanged, riff);
        updateParameterValue (riffSelectCommand);
    }
}

void KSManager::setAllMode (bool shouldBeAllMode, bool forced)
{
    if (! forced && shouldBeAllMode == allMode.load())
        return;

    allMode.store (shouldBeAllMode);

    if (! forced)
    {
        selectedRiffsMask.store (shouldBeAllMode ? std::uint8_t (0) : laneBit (selectedRiff.load()));

        // Unlinking a lane calls back here (forced), which repeats the two notifications.
        for (auto& lane : sequencers)
            lane->setLink (shouldBeAllMode);

        syncSequencerSelectionState();
    }

    listeners.call (&Listener::allModeChanged, allMode.load());
    listeners.call (&Listener::selectionChanged, selectedRiffsMask.load());
}

void KSManager::forEachSelectedAndLinkedSequences (const std::function<void (KSSequencer&)>& action)
{
    const auto mask = selectedRiffsMask.load();
    std::array<bool, numSequencers> linked {};
    bool aSelectedLaneIsLinked = false;

    // The link flags are atomic: no lane lock is taken here, so the views may list the
    // selection inside a notification, whatever locks the notifying thread holds.
    for (std::uint8_t i = 0; i < numSequencers; ++i)
    {
        linked[i] = sequencers[i]->isLinked();

        if (linked[i] && (mask & laneBit (i)) != 0)
            aSelectedLaneIsLinked = true;
    }

    for (std::uint8_t i = 0; i < numSequencers; ++i)
        if (mask == 0 || (mask & laneBit (i)) != 0 || (linked[i] && aSelectedLaneIsLinked))
            action (*sequencers[i]);
}

void KSManager::forEachSequence (const std::function<void (KSSequencer&)>& action)
{
    for (auto& lane : sequencers)
        action (*lane);
}

//==============================================================================
void KSManager::setLockMode (KSLockMode mode)
{
    if (lockMode.exchange (mode) != mode)
        listeners.call (&Listener::lockModeChanged, mode);
}

void KSManager::setLockKeyAndScale (bool shouldLock)
{
    if (lockKeyAndScale.exchange (shouldLock) != shouldLock)
        listeners.call (&Listener::lockKeyScaleChanged, shouldLock);
}

void KSManager::setDiceMode (KSDiceMode mode)
{
    // Smart is not offered as a dice mode of its own.
    const auto stored = mode == KSDiceMode::smart ? KSDiceMode::random : mode;

    if (diceMode.exchange (stored) == stored)
        return;

    listeners.call (&Listener::diceModeChanged, stored);
    updateParameterValue (diceModeCommand);
    markHostStateChanged();
}

void KSManager::setEditorSize (int width, int height, bool notify)
{
    editorWidth.store (width);
    editorHeight.store (height);

    if (notify)
        listeners.call (&Listener::editorSizeChanged, width, height);
}

juce::String KSManager::getStyleName() const
{
    const juce::SpinLock::ScopedLockType sl (styleNameLock);
    return styleName;
}

void KSManager::setStyleName (const juce::String& newStyleName)
{
    // The old text is released after the lock, so the audio thread never waits for a free.
    auto replaced = newStyleName;
    {
        const juce::SpinLock::ScopedLockType sl (styleNameLock);
        std::swap (styleName, replaced);
    }
}

//==============================================================================
std::uint8_t KSManager::getGlobalVolume (std::size_t step) const noexcept
{
    return step < numLaneSteps ? globalVolume[step].load() : std::uint8_t (0);
}

std::uint8_t KSManager::getGlobalDensity (std::size_t step) const noexcept
{
    return step < numLaneSteps ? globalDensity[step].load() : std::uint8_t (0);
}

//==============================================================================
void KSManager::markHostStateChanged()
{
    if (processor != nullptr)
        processor->markHostStateChanged();
}

//== Host automation parameters: updateParameterValue and updateRiffParameterValue are in
// KSManager.Automation.cpp.

void KSManager::invokeInstrumentUI()
{
    postToMessageThread ([] (KSManager& model) { model.listeners.call (&Listener::instrumentUIInvoked); });
}

//==============================================================================
void KSManager::notePatternUpdated()
{
    listeners.call (&Listener::notePatternChanged);
    markHostStateChanged();
}

void KSManager::muteChanged (std::uint8_t, bool)
{
    listeners.call (&Listener::notePatternChanged);
}

void KSManager::soloChanged (std::uint8_t, bool)
{
    listeners.call (&Listener::notePatternChanged);
}

void KSManager::instrumentChanged (const juce::String&)
{
    markHostStateChanged();
}

void KSManager::instrumentsFailedToLoad (const juce::StringArray& messages)
{
    popupController.addPopupMessage (KSPopupType::pluginsLoadFailed, messages.joinIntoString ("\r\n"),
                                     [weakSelf = std::weak_ptr<KSManager*> (asyncSelf)] (int answer)
    {
        if (answer != 1)
            return;

        // A rescan whose worker cannot start says why, in this model's popup queue.
        KSPluginManager::getInstance()->scanAllFormatsAsync ([weakSelf] (const juce::String& error)
        {
            if (auto self = weakSelf.lock())
                (*self)->popupController.addPopupMessage (KSPopupType::blank, error, {});
        });
    });
}

//==============================================================================
KSSequencerHost::KeyboardTriggers KSManager::getKeyboardTriggers() const noexcept
{
    // One atomic read of the performance manager's key word: never half a key change.
    return performanceManager->getKeyboardTriggers();
}

bool KSManager::letLaneStartNotes (std::uint8_t laneIndex) const noexcept
{
    return performanceManager->letLaneStartNotes (laneIndex);
}

int KSManager::getOutputChannel (std::uint8_t laneIndex) const noexcept
{
    return midiManager.getOutputChannel (laneIndex);
}

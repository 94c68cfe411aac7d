#pragma once

#include "audio/KSAudioTrackManager.h"
#include "audio/KSListenerList.h"
#include "audio/KSMessageThreadQueue.h"
#include "audio/KSPerformanceState.h"
#include "KSProjectInfo.h"
#include "midi/KSMidiManager.h"
#include "model/KSActionManager.h"
#include "model/KSDiceMode.h"
#include "model/KSLockMode.h"
#include "model/KSPopupController.h"
#include "model/KSStorage.h"
#include "model/KSThreadPool.h"
#include "model/sequencer/KSBend.h"
#include "model/sequencer/KSPresetContentCache.h"
#include "model/sequencer/KSSequencer.h"
#include "model/sequencer/KSSequencerHost.h"
#include "model/sequencer/KSSequencerTypes.h"
#include "model/sequencer/KSStep.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

class KSPlayhead;
class KSPerformanceManager;
class KSPresetManager;

//== Host automation parameters
class KSExposedParameter;
namespace juce { class AudioProcessor; }

/**
    The central model of one plug-in instance (or of the standalone application).

    It owns the six riff lanes and keeps what they share: the riff selection and all mode,
    the gategrid and infinity settings, the global volume, density and bend lanes, the global
    octave and playback speed, the dice and lock modes, the style name and the editor size;
    it also owns the popup queue and shares the process-wide thread pool and storage folders.
    The processor creates exactly one, with itself and its playhead, and destroys it with
    itself. Other objects keep references to it for its whole life, so it never moves.

    The lanes reach the model through KSSequencerHost, which it implements; the lanes'
    notifications reach it as their listener (notePatternUpdated, muteChanged, soloChanged).

    Threads: the model has no lock of its own. Its members are written on the message thread
    (editor, state loading), on the audio thread (MIDI-mapped commands, infinity) and on the
    host's parameter thread, so every member that more than one thread touches is atomic or
    guarded; an operation that must not interleave with block processing takes the owner's
    callback lock, and lane data is only touched under that lane's lock. Listener methods
    always run on the message thread (see KSListenerList): directly when the change is made
    there, otherwise posted with copies of the arguments taken when the change was made.
    Construction and destruction run on the message thread while no audio callback uses the
    model.
*/
class KSManager : public KSSequencer::Listener,
                  public KSAudioTrackManager::Listener,
                  private KSSequencerHost
{
public:
    static constexpr std::uint8_t numSequencers = 6;

    /** The gategrid's play mode: any number of active lanes per block column, or one. */
    enum class GategridMode : std::int32_t
    {
        poly = 0, ///< "POLY"
        mono = 1  ///< "MONO"
    };

    /** How busy the gategrid randomiser makes the grid. */
    enum class GategridComplexity : std::int32_t
    {
        low = 0,    ///< "LOW"
        medium = 1, ///< "MED"
        high = 2    ///< "HIGH"
    };

    //==============================================================================
    /** What the model needs of the audio processor that owns it. The processor implements it;
        the model keeps a pointer that may be null (no processor: nothing is told to a host,
        and operations that need the callback lock must not be called).
    */
    class Owner
    {
    public:
        virtual ~Owner() = default;

        /** The processor's callback lock: recursive, held by the host side around every
            audio block. Operations that must not interleave with a block take it.
        */
        virtual const juce::CriticalSection& getCallbackLock() const noexcept = 0;

        /** Tells the host that the plug-in's saved state is out of date: the processor's
            host-display update with only the non-parameter-state flag set. Any thread.
        */
        virtual void markHostStateChanged() = 0;

        //== Host automation parameters
        /** The processor that the model registers its host automation parameters with
            (juce::AudioProcessor::addParameter, which takes ownership; the processor
            deletes them after the model). Null, the default: the model has no parameters.
            The model also builds none when the processor's wrapperType is the standalone
            wrapper. Asked once, while the model is being constructed (message thread), so
            the processor may already return itself from its constructor.
        */
        virtual juce::AudioProcessor* getParameterHost() noexcept  { return nullptr; }

        //== Whole-state save and load
        /** The deliverable's product name, written into the state for identification only
            ("Ostrel 4 Midi Fx" in the Audio Unit). Any thread.
        */
        virtual juce::String getProductName() const  { return "Ostrel 4"; }

        //== Instrument track
        /** Whether a full state load restores the instrument track (false in the Audio
            Unit, whose track never plays). Any thread.
        */
        virtual bool restoresInstrumentTrack() const noexcept  { return true; }
    };

    /** Holds the processor's callback lock for its scope; nothing without a processor.
        For the model and the objects it owns (the undo history). */
    class ScopedCallbackLock
    {
    public:
        explicit ScopedCallbackLock (const Owner* owner) noexcept
            : lock (owner != nullptr ? &owner->getCallbackLock() : nullptr)
        {
            if (lock != nullptr)
                lock->enter();
        }

        ~ScopedCallbackLock()
        {
            if (lock != nullptr)
                lock->exit();
        }

    private:
        const juce::CriticalSection* const lock;

        JUCE_DECLARE_NON_COPYABLE (ScopedCallbackLock)
    };

    //==============================================================================
    /** Observers of the model (the editor's panels). Every method has an empty default and
        is called on the message thread only.
    */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void selectedRiffChanged (std::uint8_t /*lane*/) {}
        virtual void selectionChanged (std::uint8_t /*mask*/) {}
        virtual void lockKeyScaleChanged (bool /*locked*/) {}
        virtual void lockModeChanged (KSLockMode /*mode*/) {}
        /** Declared for the views; no model operation sends it. */
        virtual void collapsedChanged (bool /*collapsed*/) {}
        virtual void allModeChanged (bool /*allMode*/) {}
        /** Declared for the views; no model operation sends it. */
        virtual void multiSelectModeChanged (bool /*multiSelect*/) {}
        virtual void userScalesUpdated() {}
        virtual void editorSizeChanged (int /*width*/, int /*height*/) {}
        virtual void diceModeChanged (KSDiceMode /*mode*/) {}
        virtual void reportPatternGenerationError (const juce::String& /*text*/) {}
        virtual void gategridDivisionChanged (std::uint8_t /*numBlocks*/) {}
        virtual void gategridModeChanged (GategridMode /*mode*/) {}
        virtual void gategridComplexityChanged (GategridComplexity /*complexity*/) {}
        virtual void gategridInfinityChanged (KSInfinityMode /*mode*/, std::uint8_t /*steps*/, bool /*active*/) {}
        virtual void gategridInfinityLoopChanged (std::uint8_t /*loop*/) {}
        virtual void gategridInfinitySubdivisionChanged (std::uint8_t /*subdivision*/) {}
        virtual void riffInfinityChanged (KSInfinityMode /*mode*/, std::uint8_t /*steps*/, bool /*active*/) {}
        virtual void riffInfinityLoopChanged (std::uint8_t /*loop*/) {}
        virtual void globalOctaveChanged (std::uint8_t /*octave*/) {}
        virtual void globalPlaybackSpeedChanged (double /*multiplier*/) {}
        virtual void linkGategridRandomizationToMainRandomChanged (bool /*linked*/) {}
        virtual void linkRootGhostFillRandomizationToMainRandomChanged (bool /*linked*/) {}
        virtual void globalVolumeChanged() {}
        virtual void globalDensityChanged() {}
        virtual void globalBendsChanged() {}
        /** A lane's notes, mute or solo changed. */
        virtual void notePatternChanged() {}
        virtual void instrumentUIInvoked() {}
    };

    //==============================================================================
    /** Builds the model with its six lanes. owningProcessor may be null (then no host is
        told of state changes); the playhead must outlive the model. midiDevices are the
        MIDI devices the MIDI manager lists and opens (null: the system's). Message thread.
    */
    KSManager (Owner* owningProcessor, KSPlayhead& sharedPlayhead, std::unique_ptr<KSMidiDevices> midiDevices = nullptr);

    /** Removes this model's background jobs from the shared pool (interrupting running ones
        and waiting for them) before the lanes go. Message thread, with no audio callback
        using the model.
    */
    ~KSManager() override;

    /** Listeners are not owned; a listener removes itself before it is destroyed. Message
        thread.
    */
    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }
    /** How many listeners are registered (tests check that views leave none behind). */
    int getNumListeners() const noexcept      { return listeners.size(); }

    //==============================================================================
    // What the model owns and refers to.

    /** The lane of an index 0-5; null for any other index. The lanes live as long as the model. */
    KSSequencer* getSequencer (std::uint8_t index) const noexcept override;

    KSPlayhead& getPlayhead() const noexcept                   { return playhead; }
    /** The performance keyboard and the remix slots; built with the model, lives as long. */
    KSPerformanceManager& getPerformanceManager() const noexcept  { return *performanceManager; }
    /** The owning processor; may be null. */
    Owner* getProcessor() const noexcept                       { return processor; }
    KSPopupController& getPopupController() noexcept           { return popupController; }
    /** The lanes' MIDI devices, the plug-in MIDI queue and the MIDI mapping. */
    KSMidiManager& getMidiManager() noexcept                   { return midiManager; }
    const KSMidiManager& getMidiManager() const noexcept       { return midiManager; }
    /** The instrument track, built before the model's other parts. */
    KSAudioTrackManager& getAudioTrackManager() noexcept       { return audioTrackManager; }
    /** The performance manager's trigger mode (KSSequencerMode: 0 playback, 1 keyboard),
        which the playhead reads on any thread; also the value behind "Trigger Mode".
    */
    std::uint8_t getSequencerMode() const noexcept             { return getSequencerModeForHost(); }
    /** The background threads every model of the process shares. */
    KSThreadPool& getThreadPool() const noexcept               { return *threadPool; }
    /** The model's preset library; it lives as long as the model. */
    KSPresetManager& getPresetManager() const noexcept          { return *presetManager; }
    /** The process-wide storage folder (KSStorage::applicationDataFolder) when it was built. */
    const juce::File& getStorageFolder() const noexcept        { return storageFolder; }
    /** "scales.xml" in the storage folder. */
    const juce::File& getUserScalesFile() const noexcept       { return userScalesFile; }

    //==============================================================================
    // User scales: the process-wide KSUserScales list, stored in userScalesFile. Message
    // thread. The operations that take the callback lock (only when the model has a
    // processor) take the list's own lock inside it; other models of the process are not
    // locked. Loading reads the file before it takes any lock; saving and removing write it
    // while they hold the callback lock.

    /** Replaces the list by the scales of userScalesFile. A missing or unparsable file
        leaves the list as it is (and is not an error when missing); refused scales (bad or
        repeated ids, empty or out-of-range semitones) are left out and listed in the
        failure text. Takes the callback lock only to replace the list; notifies nobody.
    */
    juce::Result loadUserScalesFromStorage();

    /** Adds a user scale with the trimmed name and writes the file. Returns 0 and changes
        nothing when the trimmed name or the set is empty, when a semitone is 12 or more, or
        when the file cannot be written (the old file is kept, the scale taken out again).
        On success notifies userScalesUpdated (inside the callback lock) and returns the new
        id. Takes the callback lock.
    */
    std::uint16_t saveUserScale (const juce::String& name, const std::set<std::uint8_t>& semitones);

    /** Writes the whole list to userScalesFile through a temporary file; returns whether it
        was written (a failed write keeps the old file). Takes only the list lock.
    */
    bool saveUserScalesToStorage();

    /** Removes the user scale (an id of 1-67 is ignored): lanes of this model on that scale
        switch to scale 1, the other lanes take their own scale again; notifies
        userScalesUpdated inside the callback lock, then writes the file. Returns whether the
        file was written; the scale stays removed either way. Takes the callback lock.
    */
    bool removeUserScale (std::uint16_t id);

    //==============================================================================
    // Selection and all mode. Message or audio thread (MIDI-mapped commands); each lane's
    // selected flag is written under that lane's lock. Notifications are posted when the
    // caller is not on the message thread.

    /** The lane 0-5 that the editor shows as current. */
    std::uint8_t getSelectedRiff() const noexcept override  { return selectedRiff.load(); }

    /** Bit i set: lane i is selected. 0: no explicit selection, every lane counts as selected.
        All six bits are never stored (that is 0). When it is not 0 it holds the selected riff.
    */
    std::uint8_t getSelectedRiffsMask() const noexcept  { return selectedRiffsMask.load(); }

    /** True exactly when no lane is explicitly selected, unless a lane was unlinked since. */
    bool isAllMode() const noexcept                     { return allMode.load(); }

    /** Makes lane (0-5) the current lane and the only selected one. Ignored for lane 6 and
        above, while another selection update runs, and when lane is already the only
        selected lane. Tells allModeChanged (when it changes), selectedRiffChanged and
        selectionChanged, then pushes the "riff-1-select" parameter.
    */
    void setSelectedRiff (std::uint8_t lane);

    /** Selects the lanes of the mask's bits 0-5 (all six, like none, store 0). When the
        current lane is not among them, the lowest selected lane becomes current. Tells
        allModeChanged (when it changes) and selectionChanged, then selectedRiffChanged and
        the "riff-1-select" parameter push when the current lane changed. Ignored when the
        stored mask is unchanged.
    */
    void setSelectedRiffsMask (std::uint8_t mask);

    /** Adds lane (0-5) to the selection (it becomes current) or removes it (when it was
        current, the lowest remaining lane becomes current). With no explicit selection every
        lane counts as selected, so removing one leaves the other five. The last selected lane
        cannot be removed: that changes and tells nothing. Ignored for lane 6 and above and
        while another selection update runs. Notifies as setSelectedRiffsMask().
    */
    void toggleRiffSelected (std::uint8_t lane);

    /** Enters (every lane linked, no explicit selection) or leaves (no lane linked, only the
        current lane selected) all mode, then tells allModeChanged and selectionChanged.
        Ignored when the mode is unchanged.

        forced (called by a lane that was unlinked): only stores the flag and tells both
        notifications, whatever the stored flag was; the selection and the links stay.
    */
    void setAllMode (bool shouldBeAllMode, bool forced) override;

    /** All mode becomes true exactly when no lane is explicitly selected; tells
        allModeChanged when it changes.
    */
    void updateAllModeFromSelection();

    /** Writes every lane's selected flag from the mask, under that lane's lock. */
    void syncSequencerSelectionState();

    /** Calls action with each lane, in lane order, that is selected (every lane while no
        lane is explicitly selected) or is linked while at least one selected lane is linked.
        The selection and the link flags are read once, before the first call, so an action
        that changes them does not change which lanes this call visits. Runs on the caller's
        thread; takes no lock itself (the flags are atomic), and none is held while the
        action runs.
    */
    void forEachSelectedAndLinkedSequences (const std::function<void (KSSequencer&)>& action);

    /** Calls action with lanes 0 to 5 in order. */
    void forEachSequence (const std::function<void (KSSequencer&)>& action);

    //==============================================================================
    // Per-instance modes. Any thread; notifications as above.

    KSLockMode getLockMode() const noexcept     { return lockMode.load(); }
    /** Tells lockModeChanged; ignored when unchanged. */
    void setLockMode (KSLockMode mode);

    /** Whether key and scale changes apply to every lane at once. */
    bool getLockKeyAndScale() const noexcept override  { return lockKeyAndScale.load(); }
    /** Tells lockKeyScaleChanged; ignored when unchanged. */
    void setLockKeyAndScale (bool shouldLock);

    KSDiceMode getDiceMode() const noexcept override  { return diceMode.load(); }
    /** A request for smart is stored as random. When the stored mode changes: tells
        diceModeChanged, pushes the "dice-mode" parameter and marks the host state changed.
    */
    void setDiceMode (KSDiceMode mode);

    /** The editor's last size; a new editor opens at it. */
    int getEditorWidth() const noexcept         { return editorWidth.load(); }
    int getEditorHeight() const noexcept        { return editorHeight.load(); }
    /** Stores both values; with notify, tells editorSizeChanged. */
    void setEditorSize (int width, int height, bool notify);

    /** The generation style chosen in the style panel ("Hybrid" at first). Any thread: the
        copy only takes a reference, it never allocates.
    */
    juce::String getStyleName() const override;
    /** Stores the style; tells nobody and generates nothing. */
    void setStyleName (const juce::String& newStyleName);

    //==============================================================================
    // Gategrid settings.

    /** Gategrid blocks per lane, 1-16. The lanes read it on the audio thread. */
    std::uint8_t getNumGategridBlocks() const noexcept override  { return numGategridBlocks.load (std::memory_order_relaxed); }
    GategridMode getGategridMode() const noexcept                { return gategridMode.load(); }
    GategridComplexity getGategridComplexity() const noexcept    { return gategridComplexity.load(); }
    /** A block dropped on another block is copied (true) or swapped (false). */
    bool getGategridCopyMode() const noexcept                    { return gategridCopyMode.load(); }

    /** Stores the mode, tells gategridModeChanged and marks the host state changed; ignored
        when unchanged. Takes no model lock.
    */
    void setGategridPlayMode (GategridMode mode);

    /** Stores the complexity, tells gategridComplexityChanged and marks the host state
        changed; ignored when unchanged. Takes no model lock.
    */
    void setGategridComplexity (GategridComplexity complexity);

    /** The mono rule for one block column: nothing unless the mode is mono and the block is
        below the block count. Of the lanes that have the block active (in lane order), the
        first that is locked or has the block locked keeps it; failing that laneToKeep (when
        below 6 and active there); failing that one of them drawn at random. Every other of
        those lanes that is neither locked nor has the block locked switches the block off
        (setGategridBlockActive (block, false, true, false, true)). Holds every lane's lock
        while it reads and switches, taken in lane order whatever the caller holds
        (KSLaneLocks); when a lane below one the caller holds is busy on another thread, the
        rule is deferred (runDeferredLaneWork()) instead of waited for.
    */
    void enforceMonoForBlock (std::uint8_t block, std::optional<std::uint8_t> laneToKeep) override;

    //==============================================================================
    //== Deferred lane work
    // The lanes' locks are taken in lane order (KSLaneLocks). A thread that holds a lane's
    // lock and needs a lower lane that another thread holds does not wait for it: the mono
    // rule of a block, or the generated volumes bound for that lane, are kept and done later
    // by runDeferredLaneWork(), which the message thread calls from a timer (every 20 ms;
    // the lane that switched a block calls it too once it has released its lock). Nothing
    // here allocates or posts.

    /** Runs the deferred mono rules and writes the deferred generated volumes whose lane has
        not moved on since (see discardDeferredVolumeWrites()); what still finds a lane busy
        stays deferred. Any thread; cheap when nothing is deferred.
    */
    void runDeferredLaneWork() override;

    /** True while a mono rule or a lane's generated volumes wait to be done. */
    bool hasDeferredLaneWork() const noexcept;

    /** The lane's pattern was replaced as a whole (state load, undo, redo, a remix or a
        generation of the lane itself): generated volumes kept for it from an earlier
        generation are dropped, never written over the new pattern. Any thread.
    */
    void discardDeferredVolumeWrites (std::uint8_t lane) noexcept;

    //==============================================================================
    //== Gategrid operations (KSManager.Gategrid.cpp)
    // Each holds the processor's callback lock (when there is a processor) for its whole run,
    // so no audio block renders a half-changed grid; the lock is recursive, so they also run
    // inside block processing (gategrid infinity). Each lane flag is written under that
    // lane's lock. Message thread, or the audio thread (MIDI mapping, infinity).

    /** 0 becomes 1 and more than 16 becomes 16; an unchanged count does nothing. Otherwise
        stores it, rescales the blocks of all six lanes onto it, tells
        gategridDivisionChanged, applies the mono rule to every block (mono mode) and marks
        the host state changed.
    */
    void setNumGategridBlocks (std::uint8_t count);

    /** Randomises the free blocks of the selected and linked lanes that are not riff-locked
        (no such lane: nothing changes, nothing is told): mono mode deals the columns out in
        runs (4 or more blocks at low complexity, 2-4 at medium, 1 at high); poly mode
        switches blocks on by the complexity's chances, keeps every column covered, at most
        two voices per column and between the complexity's minimum and maximum number of
        two-voice columns. Locked blocks and blocks of other lanes never change; they may keep
        a column fuller than that. Each changed lane tells gategridStateChanged once, at the
        end.
    */
    void randomizeGategridBlocksForSelected();

    /** Rotates the unlocked blocks of the selected and linked lanes that are not riff-locked
        by amount places (locked blocks stay), then applies the mono rule. Nothing for 0.
    */
    void shiftGategridBlocksForSelected (int amount);

    /** Exchanges block blockA of lane laneA with block blockB of lane laneB (flags and
        content); in mono mode the moved blocks then win their new columns. Nothing when a
        lane is 6 or above or a block is not below the block count (indices from drags).
    */
    void swapGategridBlocks (std::uint8_t laneA, std::uint8_t blockA, std::uint8_t laneB, std::uint8_t blockB);

    /** Copies block sourceBlock of sourceLane over block targetBlock of targetLane; in mono
        mode a copy within one column moves the block (the source switches off) and the
        target wins its column. Nothing when a lane is 6 or above or a block is not below the
        block count.
    */
    void copyGategridBlocks (std::uint8_t sourceLane, std::uint8_t sourceBlock, std::uint8_t targetLane, std::uint8_t targetBlock);

    //==============================================================================
    // Riff and gategrid infinity settings.

    KSInfinityMode getGategridInfinityMode() const noexcept      { return gategridInfinityMode.load(); }
    std::uint8_t getGategridInfinitySteps() const noexcept       { return gategridInfinitySteps.load(); }
    bool isGategridInfinityActive() const noexcept               { return gategridInfinityActive.load(); }
    std::uint8_t getGategridInfinityLoop() const noexcept        { return gategridInfinityLoop.load(); }
    /** 1, 2 or 4 gategrid boundaries per riff. */
    std::uint8_t getGategridInfinitySubdivision() const noexcept { return gategridInfinitySubdivision.load(); }

    KSInfinityMode getRiffInfinityMode() const noexcept override { return riffInfinityMode.load(); }
    std::uint8_t getRiffInfinitySteps() const noexcept override  { return riffInfinitySteps.load(); }
    bool isRiffInfinityActive() const noexcept                   { return riffInfinityActive.load(); }
    std::uint8_t getRiffInfinityLoop() const noexcept            { return riffInfinityLoop.load(); }

    //==============================================================================
    //== Riff and gategrid infinity (KSManager.Infinity.cpp)
    // The setters run on the message thread (the MIDI mapping calls them on the audio
    // thread) and take no model lock; the lane setters they call take each lane's lock.
    // A step count of 0 is stored as 1: the evolution divides by it.

    /** Stores riff infinity (the loop returns to 0 when it is switched off or the mode or
        steps change) and gives it to every selected and linked lane, resetting their loops
        when anything changed; tells riffInfinityChanged and riffInfinityLoopChanged.
    */
    void setRiffInfinityState (KSInfinityMode mode, std::uint8_t steps, bool active) override;

    /** Stores gategrid infinity (the loop returns to 0 unless it stays active with the same
        mode and steps). Switching grow mode on (or to grow while active) first switches off
        every unlocked block of the selected and linked lanes. Tells gategridInfinityChanged
        and gategridInfinityLoopChanged; the host state is not marked.
    */
    void setGategridInfinityState (KSInfinityMode mode, std::uint8_t steps, bool active);

    /** Stores 1 (below 2), 2 or 4 (above 2); on a change restarts the loop, tells
        gategridInfinitySubdivisionChanged and gategridInfinityLoopChanged (0) and marks the
        host state changed.
    */
    void setGategridInfinitySubdivision (std::uint8_t subdivision);

    /** Called by the processor on the audio thread, inside its callback lock, once after a
        block in which a lane passed its riff end. Nothing unless riff infinity is active;
        mode 0 regenerates the selected and linked lanes' pitches and the three global lanes
        every riffInfinitySteps boundaries, modes 1 and 2 run one cycle of disintegration or
        growth on those lanes. Posts riffInfinityLoopChanged.
    */
    void handleRiffBoundary();

    /** Called by the processor on the audio thread, inside its callback lock, once per
        gategrid boundary. Nothing unless gategrid infinity is active; mode 0 re-randomises
        the gategrid every gategridInfinitySteps boundaries, modes 1 and 2 switch the unlocked
        blocks of the selected and linked lanes off or on, evenly spread over
        gategridInfinitySteps boundaries, after which gategrid infinity ends by itself
        (gategridInfinityChanged, posted). Posts gategridInfinityLoopChanged.
    */
    void handleGridBoundary();

    //==============================================================================
    // Global lanes and global settings.

    /** 0-4; every lane plays (value - 2) octaves transposed. Read on the audio thread. */
    std::uint8_t getGlobalOctaveState() const noexcept override             { return globalOctaveState.load (std::memory_order_relaxed); }
    /** 0.25-4.0; multiplies every lane's own playback speed. Read on the audio thread. */
    double getGlobalPlaybackSpeedMultiplier() const noexcept override       { return globalPlaybackSpeedMultiplier.load (std::memory_order_relaxed); }
    bool getLinkGategridRandomizationToMainRandom() const noexcept          { return linkGategridRandomizationToMainRandom.load(); }
    bool getLinkRootGhostFillRandomizationToMainRandom() const noexcept     { return linkRootGhostFillRandomizationToMainRandom.load(); }

    /** The global volume lane's value of a step 0-127 (0 for any other step). */
    std::uint8_t getGlobalVolume (std::size_t step) const noexcept;
    /** The global density lane's value of a step 0-127 (0 for any other step). */
    std::uint8_t getGlobalDensity (std::size_t step) const noexcept;
    /** A copy of the global bend lane (the audio thread may rewrite it meanwhile). Any
        thread; allocates.
    */
    KSBendList getGlobalBends() const;

    /** Copies the global volume, density and bend lanes (for the undo history). Does not
        allocate while bends has room for the bend lane (it is reserved for 128 bends, the
        most the audio thread's operations make). Any thread.
    */
    void copyGlobalLanesInto (std::array<std::uint8_t, 128>& volume, std::array<std::uint8_t, 128>& density, KSBendList& bends) const;
    /** Puts the global volume, density and bend lanes back as copyGlobalLanesInto gave them,
        without writing them into the lanes (the undo history restores the lanes' own copies),
        then tells globalVolumeChanged, globalDensityChanged and globalBendsChanged. Message
        thread.
    */
    void restoreGlobalLanes (const std::array<std::uint8_t, 128>& volume, const std::array<std::uint8_t, 128>& density, const KSBendList& bends);

    //==============================================================================
    //== Global lane operations (KSManager.GlobalLanes.cpp)
    // The model writes each global value into every lane (the lane's setStep, without
    // notifications; a lane keeps only the steps below its step count, the global arrays all
    // 128). Step indices must be 0-127: others are ignored. These take no model lock, only
    // each lane's own lock while writing it. Message thread; the three randomisers also run
    // on the audio thread (riff infinity, lane 0's volume and bend infinity, the MIDI
    // mapping) and do not allocate there (the bend lists are reserved for 128 bends).

    /** Stores the value and writes it into every lane; respecting the overrides, a lane with
        a manual override at the step keeps its value, and the global value is only taken
        when lane 0 has none there. Tells globalVolumeChanged if notify; marks the host state.
    */
    void setGlobalVolume (std::uint8_t step, std::uint8_t value, bool notify, bool respectOverrides) override;

    /** Stores the value, writes it into every lane and marks the step as set by hand in
        every lane. Tells globalVolumeChanged if notify; marks the host state.
    */
    void setManualGlobalVolumeOverride (std::uint8_t step, std::uint8_t value, bool notify);

    /** Clears every lane's manual overrides. Tells globalVolumeChanged if notify; marks the
        host state.
    */
    void clearManualGlobalVolumeOverrides (bool notify);

    /** Fills the global volume lane and every lane's 128 step volumes and clears the manual
        overrides; nothing at all while lane 0's volume bypass is on. Tells
        globalVolumeChanged if notify; marks the host state.
    */
    void setGlobalVolumeAll (std::uint8_t value, bool notify);

    /** Moves every step of the global volume lane by delta, limited to 0-127, with
        setGlobalVolume (no overrides respected); tells globalVolumeChanged once, after the
        last step. The editor's volume offset and the "overlay-volume-inc" and
        "overlay-volume-dec" commands. Any thread; does not allocate.
    */
    void nudgeGlobalVolume (int delta);

    /** Lane 0 regenerates its volumes, which become the global volume lane and every other
        lane's volumes; the manual overrides are cleared. Nothing while lane 0's volume bypass
        is on. Tells globalVolumeChanged; marks the host state.
    */
    void randomizeGlobalVolume() override;

    /** Stores the density and writes it into every lane. Tells globalDensityChanged if
        notify; marks the host state.
    */
    void setGlobalDensity (std::uint8_t step, std::uint8_t value, bool notify);
    /** Fills the global density lane and every lane's 128 step densities; globalDensityChanged if notify. */
    void setGlobalDensityAll (std::uint8_t value, bool notify);
    /** Lane 0 regenerates its densities, which become the global density lane and every other
        lane's densities. Tells globalDensityChanged.
    */
    void randomizeGlobalDensity();

    /** Adds a bend, sorts the lane by start step and copies it into every lane; tells globalBendsChanged. */
    void appendGlobalBend (const KSBend& bend);
    /** Replaces the bend at index (nothing past the end), sorts and copies; globalBendsChanged. */
    void setGlobalBend (std::uint8_t index, const KSBend& bend);
    /** Removes the bend at index (nothing past the end) and copies; globalBendsChanged. */
    void removeGlobalBend (std::uint8_t index);
    /** Empties the global bend lane and every lane's bends; globalBendsChanged. */
    void clearGlobalBends();
    /** Lane 0 regenerates its bends, which become the global bend lane (in lane 0's order)
        and every other lane's bends. Tells globalBendsChanged.
    */
    void randomizeGlobalBends() override;

    /** Writes the three global lanes into every lane; tells globalVolumeChanged,
        globalDensityChanged and globalBendsChanged.
    */
    void syncStepValuesAcrossRiffs();

    //==============================================================================
    //== Global settings (KSManager.GlobalLanes.cpp)
    // The octave, speed, quantisation and link setters hold the processor's callback lock
    // while they store and notify. Any thread.

    /** Limits to 4; on a change stores, tells globalOctaveChanged and marks the host state. */
    void setGlobalOctaveState (std::uint8_t octave);

    /** Limits to 0.25-4.0 (a value that is not a number is ignored); a value about equal to
        the stored one does nothing, otherwise stores, tells globalPlaybackSpeedChanged and
        marks the host state.
    */
    void setGlobalPlaybackSpeedMultiplier (double multiplier);

    /** Gives every lane the quantisation (each lane tells quantizationChanged); stores and
        tells nothing itself.
    */
    void setGlobalQuantization (KSNoteLength noteLength);

    /** On a change stores, tells the matching listener method and marks the host state. */
    void setLinkGategridRandomizationToMainRandom (bool linked);
    void setLinkRootGhostFillRandomizationToMainRandom (bool linked);

    /** Draws one percentage 0-100 and gives it to the dice of every selected and linked lane
        as its root ghost fill; marks the host state.
    */
    void randomizeRootGhostFillForSelectedAndLinked();

    /** Tells the listeners globalVolumeChanged. Any thread. */
    void notifyGlobalVolumeChanged() override;

    //==============================================================================
    //== MIDI file export (KSManager.MidiExport.cpp)
    // Both write a Standard MIDI File at 960 ticks per quarter note whose every track starts
    // with the playhead's tempo. The file goes to target when its extension is "mid" or
    // "midi" (any case), otherwise to target with the extension "mid". The lanes are
    // rendered under the processor's callback lock; the file is then written, without that
    // lock, to a temporary file that replaces the target only once it is complete, so a
    // failed write keeps the old file. Return false when the file could not be written.
    // Message thread.

    /** One lane (0-5, whether or not it is active) as one track; format 0, or 1 in all mode
        or without an explicit selection. False, writing nothing, for any other lane index.
    */
    bool exportRiffToMidiFile (const juce::File& target, std::uint8_t laneIndex);

    /** Every active lane, in lane order: merged into one track with singleTrack (the editor's
        choice), otherwise one track per active lane (no lane, no track). Format 1 for more
        than one track, in all mode or without an explicit selection, otherwise 0.
    */
    bool exportAllRiffsToMidiFile (const juce::File& target, bool singleTrack);

    /** The content of the presets marked SMART that the smart randomiser draws from, read
        from the preset folder ahead of time: the preset library reloads it on the shared
        thread pool whenever the smart list (or a rescan) changes it.
    */
    KSPresetContentCache& getSmartListContentCache() noexcept  { return smartListContent; }

    //==============================================================================
    // The host.

    /** Tells the host that the saved state is out of date; nothing without a processor. Any thread. */
    void markHostStateChanged();

    //==============================================================================
    //== Undo history (KSActionManager)

    /** The model's undo history; it lives as long as the model. */
    KSActionManager& getActionManager() noexcept  { return actionManager; }

    //==============================================================================
    //== Whole-state save and load (KSManager.State.cpp)
    // One object of the binary format holds the whole model: the six lanes as the child
    // objects "sequencer-0" to "sequencer-5", the shared settings and, outside preset mode,
    // the per-instance settings (editor size, lock and dice modes, key-and-scale lock, the
    // preset library's loaded preset, loaded riffs and genre tags). Preset mode serves preset
    // files and preset preview. Element ids and order: docs/formats.md.
    //
    // A load reads, checks and stages the whole object first (readState: every lane object
    // is parsed once, into a staged copy) and changes nothing when that raises; it then
    // applies what it read (applyLoadedState) holding the processor's callback lock, so no
    // audio block plays a half-loaded model: the lanes' records are copied from their staged
    // reads and the settings go through the model's and the lanes' setters, which notify and
    // mark the host state as always. Any thread: the host's for its chunk, the
    // message thread for presets. Loading leaves the undo history alone.

    using StateWriter = KSSequencer::StateWriter;

    /** "pluginVersion" of a written state: the project version (KSProjectInfo); written for
        identification, never read.
    */
    static constexpr std::int32_t stateWriterVersionNumber = KSProjectInfo::versionNumber;

    /** The loaded preset of a state that names none: the factory preset "Zero State". */
    static constexpr const char* defaultLoadedPreset = "FZero State";

    /** What a state object gives the model, read and checked, nothing applied yet. Fields
        after the marker are read in full mode only.
    */
    struct StateContent
    {
        std::uint8_t gategridBlocksCount = 8;
        std::int32_t gategridMode = 0;
        std::int32_t gategridComplexity = 0;
        KSInfinityMode gategridInfinityMode = KSInfinityMode::infinity;
        std::uint8_t gategridInfinitySteps = 1;
        bool gategridInfinityActive = false;
        std::uint8_t gategridInfinitySubdivision = 1;
        bool gategridCopyMode = true;
        std::uint8_t globalOctaveState = 2;
        double globalPlaybackSpeed = 1.0;
        bool linkGategridRandomizationToMainRandom = true;
        bool linkRootGhostFillRandomizationToMainRandom = false;

        /** "selectedRiffsMask" when stored as an unsigned small property; otherwise the
            selection comes from allMode and selectedRiff.
        */
        std::optional<std::uint8_t> selectedRiffsMask;

        /** "performanceManager", read and checked (KSPerformanceManager::readState). */
        KSPerformanceState performanceManager;
        bool allMode = true;
        std::uint8_t selectedRiff = 0;

        // Full mode only.
        juce::String loadedPreset { defaultLoadedPreset };
        /** Its file, read by readState() (see KSPresetManager::readLoadedPresetFile()):
            whether it could be read and the genre tags it gives.
        */
        bool loadedPresetFileRead = false;
        std::optional<std::array<std::uint8_t, 3>> loadedPresetGenreTags; // none: the file stores none
        std::array<juce::String, numSequencers> loadedRiffs;
        int editorWidth = 1024;
        int editorHeight = 768;
        KSLockMode lockMode = KSLockMode::normalEditing;
        KSDiceMode diceMode = KSDiceMode::random;
        /** The genre tags to select, in stored (ascending) order. */
        std::vector<std::uint8_t> selectedGenreRandomTags;
        bool keyScaleLock = true;
        /** The MIDI manager's object, read and checked. */
        KSMidiManager::StoredState midiManagerState;

        /** The six lane objects, read in full (staged once, applied by copying). */
        std::array<KSSequencer::StagedStatePtr, numSequencers> lanes;
        //== Instrument track: the stored "audioTrackManager" object, checked (full mode,
        // when the processor restores the track).
        std::optional<KSAudioTrackManager::StoredState> instrumentTrack;
    };

    /** Writes the state into the writer's current object, which the caller has opened (the
        chunk's root object, or a preset file's object behind its header). Writer errors
        propagate.
    */
    void saveState (StateWriter& writer, bool presetMode);

    /** Reads the reader's current object and applies it (see above). Raises
        tarn::SerializationError (a std::exception) for a damaged or truncated object, a
        missing or damaged lane object or, in full mode, a missing "selectedGenreRandomTags";
        the model is then exactly as it was.
    */
    void loadState (const tarn::Reader& reader, bool presetMode);

    /** The first half of loadState(): reads and checks every element (the lane objects
        included) without changing anything. Settings that are missing, or stored in another
        form, take the model's current values (the loaded preset: defaultLoadedPreset; the
        lock and dice modes: 0; the key-and-scale lock: true). Raises what loadState()
        raises.
    */
    StateContent readState (const tarn::Reader& reader, bool presetMode) const;

    /** The second half of loadState(): takes the processor's callback lock and applies
        content (from readState() of the same reader) by copying the staged lanes and
        through the model's setters; parses nothing the lanes hold. Never throws.
    */
    void applyLoadedState (const tarn::Reader& reader, const StateContent& content, bool presetMode);

    /** The part of applyLoadedState() that runs under the callback lock: applies content and
        the lane objects of reader, which readState() has checked, in the fixed order. The
        caller holds the callback lock (public for the benchmark that times the lock's hold).
    */
    void applyState (const tarn::Reader& reader, const StateContent& content, bool presetMode);

    /** Reads a version-1 XML state (the caller has checked that its tag is
        "KestrovaOstrel_State", ignoring case): false, changing nothing, unless its attribute
        "v" is 1; otherwise applies the lanes, the selection and, in full mode, the undo
        history's reset, the editor size and the lock and dice modes, and returns true.
    */
    bool loadStateCompat (const juce::XmlElement* element, bool presetMode);

    /** The host's state chunk: the magic "ksst" and a root object holding saveState (false).
        Writer errors propagate.
    */
    void saveStateChunk (juce::MemoryBlock& destination);

    /** Restores a host chunk: the binary state, failing that a version-1 XML state in the
        plug-in framework's binary XML wrapping. When neither loads it queues popup 9
        (newerVersionState, empty text, no callback) and returns false; the model is then as
        it was.
    */
    bool loadStateChunk (const void* data, int sizeInBytes);

    //==============================================================================
    //== Host automation parameters (KSManager.Automation.cpp)
    // In the plug-in builds the model exposes 123 parameters (none in the standalone
    // application, none without a parameter host, see Owner::getParameterHost()): "Trigger
    // Mode", "Dice Mode", "Riff", and per lane "Riff <n> Solo" to "Riff <n> Root Notes". A
    // host change calls the bound model setter on the host's thread; a change made through
    // a bound setter is pushed back to the host inside a change gesture. The maps are
    // filled during construction and only read afterwards, without a lock.

    static constexpr std::size_t numAutomationParameters = 123;

    /** Pushes the model-wide or per-lane-flag host parameter of a command to the host
        (solo, mute, link, "riff-1-select", "dice-mode", "trigger-mode"): the parameter
        reads the model, is set to that value, and the host is told inside a change gesture.
        Nothing when the command has no parameter. Any thread, on the thread of the setter
        that made the change; one hash lookup, no lock, no allocation.
    */
    void updateParameterValue (KSMidiCommandId commandId) override;

    /** The same for the per-lane parameter of (command, lane), such as ("shuffle", 3). */
    void updateRiffParameterValue (KSMidiCommandId commandId, std::uint8_t laneIndex) override;

    /** The parameter keyed by a command in exposedParameters; null when there is none. */
    KSExposedParameter* getExposedParameter (KSMidiCommandId commandId) const noexcept;

    /** The parameter keyed by (command, lane) in exposedRiffParameters; null when there is none. */
    KSExposedParameter* getExposedRiffParameter (KSMidiCommandId commandId, std::uint8_t laneIndex) const noexcept;

    /** The key of exposedRiffParameters, and its hash: (command << 32) | lane. */
    using RiffParameterKey = std::pair<KSMidiCommandId, std::uint8_t>;

    struct RiffParameterHash
    {
        std::size_t operator() (const RiffParameterKey& key) const noexcept
        {
            return static_cast<std::size_t> ((static_cast<std::uint64_t> (key.first) << 32) | key.second);
        }
    };

    /** exposedParameters hashes a command id to itself. */
    struct CommandIdHash
    {
        std::size_t operator() (KSMidiCommandId commandId) const noexcept  { return commandId; }
    };

    /** Asks the listeners to show the instrument's window: always posts instrumentUIInvoked,
        also on the message thread, so the listeners run later. Any thread.
    */
    void invokeInstrumentUI();

    /** Runs job (KSManager&) later on the message thread, unless the model is gone by then.

        The one way work is asked for from the audio thread and carried out off it: the
        calls that belong on the message thread (the instrument track's gain) and the
        generations that do not fit a block's budget (the 23 x 6 lane remix slots, see
        KSMidiMapping). The request side never allocates, locks, waits or does I/O: the job
        goes into a record of the process-wide KSMessageThreadQueue together with a weak
        reference to the model, so its captures must fit the record beside that reference
        (a larger job does not compile). Jobs posted by one thread run in the order posted,
        0-10 ms later. The jobs change the model, so they are kept jobs of the queue (a
        stall that drops notifications leaves room for them). Returns false when the whole
        queue was full and the job was dropped. Any thread; it always posts, also from the
        message thread.
    */
    template <typename Job>
    bool postToMessageThread (Job&& job) noexcept
    {
        return KSMessageThreadQueue::getInstance().postKept ([weakSelf = std::weak_ptr<KSManager*> (asyncSelf),
                                                          call = std::forward<Job> (job)]() mutable
                                                         {
                                                             if (auto self = weakSelf.lock())
                                                                 call (**self);
                                                         });
    }

    //==============================================================================
    // Lane callbacks (the model listens to all six lanes; message thread).

    /** Tells notePatternChanged and marks the host state changed. */
    void notePatternUpdated() override;
    /** Tell notePatternChanged; the host state is not marked. */
    void muteChanged (std::uint8_t lane, bool mute) override;
    void soloChanged (std::uint8_t lane, bool solo) override;

    /** The instrument track's callback: the instrument changed, so the host state is out of
        date. Does nothing else. Message thread.
    */
    void instrumentChanged (const juce::String& instrumentName) override;

    /** The instrument track's callback: plug-ins that could not be hosted become one popup
        10 (the lines joined by "\r\n") whose answer 1 starts a rescan of all plug-in
        formats. Message thread.
    */
    void instrumentsFailedToLoad (const juce::StringArray& messages) override;

private:
    //==============================================================================
    // KSSequencerHost: what only the lanes use.
    KeyboardTriggers getKeyboardTriggers() const noexcept override;
    bool letLaneStartNotes (std::uint8_t laneIndex) const noexcept override;
    bool isGategridMonoMode() const noexcept override  { return gategridMode.load() == GategridMode::mono; }
    void setGategridMonoMode (bool mono) override      { setGategridPlayMode (mono ? GategridMode::mono : GategridMode::poly); }
    int getOutputChannel (std::uint8_t laneIndex) const noexcept override;

    // Pattern generation (see KSSequencerHost).
    bool isLegacyRandomizationEngine() const noexcept override;
    void reportPatternGenerationError (const juce::String& text) override;
    void setGlobalVolumeFromGeneration (std::uint8_t step, std::uint8_t value, std::uint8_t generatingLane) override;
    void setGlobalVolumesFromGeneration (const GeneratedVolumes& values, std::uint8_t generatingLane) override;
    bool generateLanePattern (KSSequencer& lane, KSMode mode) override;
    /** One lane's share of a generation's volumes, under that lane's lock: every step
        without a manual override takes its value (with writeSteps); lane 0 also sets the
        global value.
    */
    void writeGeneratedVolumes (KSSequencer& lane, const GeneratedVolumes& values, bool writeSteps);
    /** Keeps values for the lane, merged over what is kept for it already (later values
        win, as writing them in turn would leave). Lock-free.
    */
    void deferGeneratedVolumes (std::uint8_t lane, const GeneratedVolumes& values) noexcept;
    /** Writes what is kept for the lane, unless it moved on since; the caller holds the
        lane's lock. True when something was written.
    */
    bool applyDeferredVolumes (KSSequencer& lane);
    /** Keeps a mono rule for later (the latest preferred lane wins). Lock-free. */
    void deferMonoRule (std::uint8_t block, std::optional<std::uint8_t> laneToKeep) noexcept;

    // MIDI import and the smart list (KSManager.MidiExport.cpp).
    void addPopupMessage (std::uint8_t popupType, const juce::String& text, std::function<void (int)> resultCallback) override;
    void setGlobalVolumeFromImport (std::uint8_t step, std::uint8_t value) override;
    std::shared_ptr<const KSPresetContentList> getSmartListContent() const override;

    // Genre randomisation: the preset library's selection and its genre presets in memory
    // (KSManager.Presets.cpp). Any thread, no file I/O.
    GenreRandomization getGenreRandomization() const override;
    bool loadRandomGenrePreset (std::uint8_t laneIndex, std::uint8_t genreTag) override;

    /** Writes the tracks as a Standard MIDI File through a temporary file (see the export). */
    static bool writeMidiFile (const juce::File& target, const juce::MidiFile& file, int format);

    /** Raises the selection re-entry guard for its scope. */
    class ScopedSelectionUpdate;

    //== Host automation parameters: private helpers (KSManager.Automation.cpp)

    /** Builds the 123 parameters, fills both maps and registers the parameters with the
        parameter host in their fixed order; nothing without a host or in the standalone
        application. Called once by the constructor, after the lanes exist.
    */
    void setupAutomationParameters();

    /** What "Trigger Mode" reads and writes: the performance manager's sequencer mode
        (setSequencerModeFromHost does nothing for an unchanged mode, otherwise stores it
        and pushes "trigger-mode").
    */
    std::uint8_t getSequencerModeForHost() const noexcept;
    void setSequencerModeFromHost (std::uint8_t mode);

    //==============================================================================
    //== Gategrid operations, global lanes and settings, infinity: private helpers


    /** Copies the global bend lane into lanes firstLane to 5 (each lane's clearBends and
        appendBend, under its lock; see writeLanesWithoutWaiting). Never holds
        globalBendsLock while it takes a lane lock.
    */
    void copyGlobalBendsIntoLanes (std::uint8_t firstLane);

    /** Runs write (lane) for lanes firstLane to 5, each under its lock. On the message thread
        it waits for each lock. Elsewhere it never waits for one: the caller may be lane 0's
        rendering (its volume and bend infinity), while a thread that holds another lane's
        lock may be waiting for lane 0's (the mono rule); a lane held by another thread is
        written on the message thread later, from the global lane of that kind as it is then
        (writeGlobalLaneInto). Defined and used in KSManager.GlobalLanes.cpp.
    */
    enum class GlobalLaneKind : std::uint8_t { volume, density, bends };

    template <typename Write>
    void writeLanesWithoutWaiting (std::uint8_t firstLane, GlobalLaneKind kind, const Write& write);

    /** Writes the global lane of that kind into lane, under its lock. Message thread. */
    void writeGlobalLaneInto (KSSequencer& lane, GlobalLaneKind kind);

    /** An empty bend list with room for 128 bends. */
    static KSBendList makeBendStorage();

    /** Posts riffInfinityLoopChanged (loop) to the message thread. */
    void postRiffInfinityLoop (std::uint8_t loop);

    /** The lanes selected by a mask, for the rules where 0 means all six. */
    static constexpr std::uint8_t allLanesMask = 0x3f;

    //== Whole-state save and load: private helpers (KSManager.State.cpp)

    /** The global volume, density and bend lanes become lane 0's; the lanes keep their own
        values, and generated volumes deferred for them are dropped. Tells globalVolumeChanged,
        globalDensityChanged and globalBendsChanged. After a state load.
    */
    void rebuildGlobalLanesFromFirstLane();

    //==============================================================================
    // Declaration order is construction order (and the reverse destruction order). The
    // parts of the model that later layers provide plug in at their marked places.

    const juce::File storageFolder;
    const juce::SharedResourcePointer<KSThreadPool> threadPool;
    Owner* const processor;
    KSPlayhead& playhead;
    std::array<std::unique_ptr<KSSequencer>, numSequencers> sequencers;

    /** The instrument track: built first among the model's parts, listened to by the model. */
    KSAudioTrackManager audioTrackManager;

    std::atomic<std::uint8_t> selectedRiff { 0 };
    std::atomic<std::uint8_t> selectedRiffsMask { 0 };
    /** Re-entry guard of the selection setters: the number of selection updates running
        (above 0: a selection update is in progress). A guard, not a lock.
    */
    std::atomic<int> selectionUpdateInProgress { 0 };

    //== Undo history
    /** Bound to the model (its lanes, its lock flag, its processor's callback lock); starts
        empty.
    */
    KSActionManager actionManager;

    /** Built before the lanes, which read their channels from it once they render. */
    KSMidiManager midiManager;

    /** The performance keyboard and the remix slots. It touches no lane while it is built. */
    std::unique_ptr<KSPerformanceManager> performanceManager;

    const juce::File userScalesFile;

    /** Guards styleName: the style panel writes it, generation may read it on the audio thread. */
    mutable juce::SpinLock styleNameLock;
    juce::String styleName { "Hybrid" };

    std::atomic<bool> allMode { true };
    std::atomic<KSLockMode> lockMode { KSLockMode::normalEditing };
    std::atomic<KSDiceMode> diceMode { KSDiceMode::random };
    std::atomic<bool> lockKeyAndScale { true };
    std::atomic<int> editorWidth { 1024 };
    std::atomic<int> editorHeight { 768 };

    /** Created in the constructor after the lanes (it writes the empty "Zero State" preset
        from them) and destroyed first in the destructor, while the popup queue and the lanes
        it uses still exist.
    */
    std::unique_ptr<KSPresetManager> presetManager;

    KSPopupController popupController;
    KSListenerList<Listener> listeners;

    //== Host automation parameters
    /** They refer to the parameters, which the processor owns once they are registered. */
    std::unordered_map<KSMidiCommandId, KSExposedParameter*, CommandIdHash> exposedParameters;
    std::unordered_map<RiffParameterKey, KSExposedParameter*, RiffParameterHash> exposedRiffParameters;
    std::atomic<std::uint8_t> numGategridBlocks { 8 };
    std::atomic<GategridMode> gategridMode { GategridMode::poly };
    std::atomic<GategridComplexity> gategridComplexity { GategridComplexity::medium };
    std::atomic<KSInfinityMode> gategridInfinityMode { KSInfinityMode::infinity };
    std::atomic<std::uint8_t> gategridInfinitySteps { 1 };
    std::atomic<bool> gategridInfinityActive { false };
    std::atomic<std::uint8_t> gategridInfinityLoop { 0 };
    std::atomic<std::uint8_t> gategridInfinitySubdivision { 1 };
    std::atomic<bool> gategridCopyMode { true };
    std::atomic<KSInfinityMode> riffInfinityMode { KSInfinityMode::infinity };
    std::atomic<std::uint8_t> riffInfinitySteps { 1 };
    std::atomic<bool> riffInfinityActive { false };
    std::atomic<std::uint8_t> riffInfinityLoop { 0 };
    std::atomic<std::uint8_t> globalOctaveState { 2 };
    std::atomic<double> globalPlaybackSpeedMultiplier { 1.0 };
    std::atomic<bool> linkGategridRandomizationToMainRandom { true };
    std::atomic<bool> linkRootGhostFillRandomizationToMainRandom { false };
    /** Written by the global-lane operations (also on the audio thread); rendering reads the
        lanes' copies, never these.
    */
    std::array<std::atomic<std::uint8_t>, numLaneSteps> globalVolume;
    std::array<std::atomic<std::uint8_t>, numLaneSteps> globalDensity;
    /** Kept sorted by start step by the global-lane operations. The audio thread rewrites it
        (randomizeGlobalBends) while the message thread reads and edits it, so every access
        holds globalBendsLock, which is only ever held to copy or change the list (never
        while a lane lock is taken). Reserved for 128 bends, so the audio thread's copy does
        not allocate.
    */
    mutable juce::SpinLock globalBendsLock;
    KSBendList globalBends { makeBendStorage() };

    /** The SMART presets' content for the smart randomiser (see getSmartListContentCache()). */
    KSPresetContentCache smartListContent { KSStorage::getInstance().presetsFolder };

    /** Posted calls hold it weakly, so that they can tell whether the model still exists. */
    std::shared_ptr<KSManager*> asyncSelf;

    //== Deferred lane work
    /** Per block: 0 for nothing deferred, 1-6 for a rule keeping lane 0-5, 7 for a rule
        without a preferred lane.
    */
    std::array<std::atomic<std::uint8_t>, KSSequencerBase::maxGategridBlocks> deferredMonoRules {};

    /** Generated volumes kept for one lane: per step the value (-1: none), the lane's epoch
        they were kept in, and whether any are waiting.
    */
    struct DeferredVolumes
    {
        std::array<std::atomic<std::int16_t>, numLaneSteps> values;
        std::atomic<std::uint32_t> epoch { 0 };
        std::atomic<bool> pending { false };
    };

    std::array<DeferredVolumes, numSequencers> deferredVolumes;
    /** Counts the times each lane moved on (discardDeferredVolumeWrites()). */
    std::array<std::atomic<std::uint32_t>, numSequencers> laneVolumeEpochs {};
    std::atomic<bool> deferredWorkPending { false };

    /** Calls runDeferredLaneWork() on the message thread; built last, destroyed first. */
    class DeferredWorkTimer;
    std::unique_ptr<DeferredWorkTimer> deferredWorkTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSManager)
};

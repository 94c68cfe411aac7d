#pragma once

#include "audio/KSKeyboardNotes.h"
#include "audio/KSListenerList.h"
#include "audio/KSPerformanceState.h"
#include "audio/KSSequencerMode.h"
#include "model/sequencer/KSRecursiveLock.h"
#include "model/sequencer/KSRemixLoader.h"
#include "model/sequencer/KSSequencerHost.h"
#include "model/sequencer/KSSequencerSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

class KSManager;

/** The live-performance state of the central model: the performance keyboard (three
    features, each a range of MIDI notes: riffs, sequencer, remixes), the trigger mode, the
    holds, the remix quantisation and the 24 remix slots.

    The model owns one and builds it with itself. The processor hands it every note that
    the MIDI mapping did not consume (handleMidiMessage) and the transport state once per
    block (updatePlayingState); the lanes read its key flags while they render, through the
    model's KSSequencerHost::getKeyboardTriggers(), which returns getKeyboardTriggers().

    Threads:
    - The key flags and the keyboard trigger state live in one atomic word: a key change is
      one compare-and-swap, so handleMidiMessage may run on the audio thread (MIDI input)
      and on the message thread (the on-screen remixes keyboard) at once, and a lane never
      sees half of a change. The three feature ranges are published the same way, in one
      atomic word; mode, holds, quantisation and activeRemix are atomics.
    - The remix slots' snapshots are read and written only while the processor's callback
      lock is held: every slot operation takes it (on the audio thread, inside the block,
      that is re-entering the lock the host already holds, which never waits), so a block
      never sees a slot half written and two threads never write one at once. The slot
      flags are atomics as well, so the getters read them without a lock.
    - The manager's own lock is taken only by setSequencerMode, the hold setters,
      clearKeyboardTriggers and the trigger-hold change of a state load.
    - Listeners are always called on the message thread (KSListenerList).

    Nothing on the audio thread allocates here: the snapshots of a pending quantised load
    and of a key press that stores the lanes are copied into storage reserved when the
    manager is built, and generateRemixes() called away from the message thread only
    posts the request (through the model's lock-free message-thread queue), and the
    generation then runs on the message thread.
*/
class KSPerformanceManager : private KSRemixLoader
{
public:
    static constexpr int numRemixSlots = 24;
    static constexpr int numLanes = 6;
    static constexpr int numFeatures = 3;
    /** The most keys of the riffs and sequencer features (an octave), and of the remixes
        feature (one per slot): key counts read from a state are limited to these.
    */
    static constexpr std::uint8_t maxLaneFeatureKeys = 12;
    static constexpr std::uint8_t maxRemixFeatureKeys = numRemixSlots;
    /** The delay between two generated remixes' deliveries: slot k arrives after k x 15 ms. */
    static constexpr int remixDeliveryIntervalMs = 15;

    /** The three keyboard features, in their fixed order. */
    enum class PerformanceFeature : std::uint8_t
    {
        riffs = 0,
        sequencer = 1,
        remixes = 2
    };

    /** One feature's note range: the notes rootNote to rootNote + numKeys - 1, on channel
        1-16 only, or on any channel when channel is 0.
    */
    struct FeatureSettings
    {
        std::uint8_t rootNote = 0;
        std::uint8_t channel = 0;
        std::uint8_t numKeys = 0;

        bool operator== (const FeatureSettings&) const noexcept = default;
    };

    using LaneSnapshots = std::array<KSSequencerSnapshot, numLanes>;

    /** One remix slot, as getRemixSlot() copies it. */
    struct RemixSlot
    {
        /** The slot holds a remix. */
        bool active = false;
        /** Storing, generating and clearing skip the slot; erasing it only unlocks it. */
        bool locked = false;
        /** Stored from the lanes by a key press rather than generated. */
        bool user = false;
        /** A key applies every lane setting (true) or the steps and notes only (false). */
        bool fullState = false;
        /** The six lanes, in lane order; default snapshots in an empty slot. */
        LaneSnapshots snapshots;
    };

    /** Observers of the manager (the performance panel). Every method has an empty default
        and is called on the message thread only. The riff argument is the model's selected
        riff when the change was made.
    */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void quantizeRemixesChanged (bool /*quantize*/) {}
        virtual void sequencerModeChanged (KSSequencerMode /*mode*/) {}
        virtual void triggerHoldChanged (bool /*hold*/) {}
        virtual void riffsHoldChanged (bool /*hold*/) {}
        virtual void sequencerHoldChanged (bool /*hold*/) {}
        virtual void remixesHoldChanged (bool /*hold*/) {}
        virtual void remixAdded (std::uint8_t /*selectedRiff*/, int /*slot*/) {}
        virtual void remixRemoved (std::uint8_t /*selectedRiff*/, int /*slot*/) {}
        virtual void remixesChanged (std::uint8_t /*selectedRiff*/) {}
        virtual void keyboardTriggerStateChanged() {}
        virtual void performanceFeaturePositionChanged() {}
    };

    //==============================================================================
    /** Every default: playback mode, holds and quantisation off, riffs 36-47, sequencer
        48-59, remixes 60-83 (all on any channel), no key down, every slot empty. Touches
        nothing of the model, which is still being built. Message thread.
    */
    explicit KSPerformanceManager (KSManager& owningManager);

    /** Pending generated remixes are dropped (their deliveries find the manager gone). */
    ~KSPerformanceManager() override;

    /** Listeners are not owned; message thread. */
    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    //==============================================================================
    //== Performance keyboard (KSPerformanceManager.cpp)

    /** The key state that the on-screen riffs and sequencer keyboards press. The processor
        merges its events into each block's MIDI before it hands the notes to
        handleMidiMessage().
    */
    juce::MidiKeyboardState& getKeyboardState() noexcept  { return keyboardState; }
    /** The notes held on the keyboard state, for the on-screen keyboards (any thread; the
        keyboards never register with the state, which the audio thread calls).
    */
    const KSKeyboardNotes& getKeyboardNotes() const noexcept  { return keyboardNotes; }

    /** Releases every note held on the keyboard state, on all 16 channels (a panic): the
        note-offs reach the next block as the on-screen keys' own would. JUCE's
        allNotesOff() grows an unreserved buffer and takes the state's lock, so away from the
        message thread (the processor's panic, on the audio thread) this only posts the
        release to the message thread (KSManager::postToMessageThread), where it runs 0-10 ms
        later. Returns false when the queue was full and nothing was released.
    */
    bool releaseKeyboardNotes() noexcept;

    /** Handles one note-on or note-off; true when a feature took it (it is then consumed).
        Riffs and sequencer: the pitch class picks the key (C all, D-B lanes 1-6; black keys
        are consumed and change nothing); remixes: note - root is the slot, a press loads an
        occupied slot (at once or quantised) or stores the lanes into an empty one. In
        keyboard mode the feature's keys start and stop the keyboard playback. Audio thread
        (MIDI input) or message thread (on-screen remixes keyboard); takes no lock of its
        own (a remix load or store takes the callback lock, see the class notes).
    */
    bool handleMidiMessage (const juce::MidiMessage& message);

    /** Once per block, audio thread: the transport's playing flag. Stopping clears the
        keyboard trigger state; playing in playback mode with no sequencer lane key down
        sets it. Each change sends keyboardTriggerStateChanged.
    */
    void updatePlayingState (bool playing);

    /** The flags the lanes decide from; one atomic read. Any thread. */
    KSSequencerHost::KeyboardTriggers getKeyboardTriggers() const noexcept;

    /** getKeyboardTriggers().letLaneStartNotes (laneIndex), decided on the key word itself
        (every lane asks once per rendered segment). Any thread.
    */
    bool letLaneStartNotes (std::uint8_t laneIndex) const noexcept
    {
        return letLaneStartNotes (keyWord.load(), sequencerMode.load(), laneIndex);
    }

    /** The two answers from a key word and a trigger mode (public for the tests). */
    static KSSequencerHost::KeyboardTriggers keyboardTriggersOf (std::uint64_t word, KSSequencerMode mode) noexcept;
    static bool letLaneStartNotes (std::uint64_t word, KSSequencerMode mode, std::uint8_t laneIndex) noexcept;

    /** Clears every key flag (riffs, sequencer, remixes); with stopKeyboardPlaying also the
        playhead's keyboard playing flag. Sends keyboardTriggerStateChanged. The keyboard
        trigger state, the key state and the slots stay. Holds the manager's lock.
    */
    void clearKeyboardTriggers (bool stopKeyboardPlaying);

    KSSequencerMode getSequencerMode() const noexcept  { return sequencerMode.load(); }
    /** Nothing for the current mode; otherwise, holding the manager's lock, stores it,
        sends sequencerModeChanged and pushes "trigger-mode" to the host.
    */
    void setSequencerMode (KSSequencerMode mode);

    bool isTriggerHold() const noexcept     { return triggerHold.load(); }
    bool isRiffsHold() const noexcept       { return riffsHold.load(); }
    bool isSequencerHold() const noexcept   { return sequencerHold.load(); }
    bool isRemixesHold() const noexcept     { return remixesHold.load(); }
    bool isQuantizeRemixes() const noexcept { return quantizeRemixes.load(); }

    /** Nothing when unchanged; otherwise, holding the manager's lock, stores the hold and
        sends its notification, then (after the lock) clears the key flags, stopping the
        keyboard playback in keyboard mode.
    */
    void setRiffsHold (bool hold);
    void setSequencerHold (bool hold);
    void setRemixesHold (bool hold);

    /** Nothing when unchanged; otherwise stores it and sends quantizeRemixesChanged. */
    void setQuantizeRemixes (bool quantize);

    /** A feature's range. Any thread. */
    FeatureSettings getPerformanceFeature (PerformanceFeature feature) const noexcept;

    /** Moves the feature's root to note, swapping roots with a feature that already starts
        there, then lays the three ranges out again in the order of their roots: the lowest
        stays, each higher one moves up by whole octaves until it starts above the one below
        it. A note outside 0-127, or a layout that would put a root above 127, changes
        nothing. Sends performanceFeaturePositionChanged. Takes no lock.
    */
    void setPerformanceFeatureRootNote (PerformanceFeature feature, int note);

    /** Stores the channel (0 any, 1-16; higher is taken as 16) and sends
        performanceFeaturePositionChanged, also when it is unchanged.
    */
    void setPerfoamanceFeatureChannel (PerformanceFeature feature, std::uint8_t channel);

    /** The key flags (latched keys count). Any thread. */
    std::array<bool, numLanes> getRiffLaneKeys() const noexcept;
    bool isRiffAllKeyDown() const noexcept;
    std::array<bool, numLanes> getSequencerLaneKeys() const noexcept;
    bool isSequencerAllKeyDown() const noexcept;
    std::array<bool, numRemixSlots> getRemixKeys() const noexcept;
    bool isAnyRemixKeyDown() const noexcept;
    bool getKeyboardTriggerState() const noexcept;

    //==============================================================================
    //== Remix slots (KSPerformanceManager.Remixes.cpp)
    // Slot indices outside 0-23 are ignored everywhere. Each operation takes the callback
    // lock for its slot work; lanes are captured and applied under their own locks.

    /** Stores the current lanes in an unlocked slot (active, user and fullState become
        true) and sends remixAdded. activeRemix stays. Any thread; on the audio thread it
        copies into the slot's reserved storage without allocating.
    */
    void storeCurrentStateAsRemix (int slot);

    /** True when the slot was loaded last, is occupied and the six lanes still equal it (whole
        snapshots for a full-state slot, steps and notes otherwise). Message thread.
    */
    bool isRemixKeyDown (int slot) const;

    /** Moves an occupied slot onto another (flags, lock and snapshots; the target is
        overwritten, locked or not); the source empties; activeRemix follows. Sends
        remixesChanged. Nothing when from == to or the source is empty. Message thread.
    */
    void moveRemix (int from, int to);

    /** Inverts the lock of a slot, empty or not; sends remixesChanged. Message thread. */
    void toggleRemixLock (int slot);

    /** A locked slot is only unlocked (remixesChanged); an occupied unlocked one is emptied
        (remixRemoved; activeRemix -1 when it was that one). Message thread.
    */
    void removeRemix (int slot);

    /** Empties every occupied unlocked slot, one remixRemoved each. Message or audio thread. */
    void clearRemixes();

    /** Fills every unlocked slot with a variation of the current lanes: slot 0 the lanes
        unchanged, the others remixed by each lane's dice (locked gategrid blocks and locked
        notes kept) and, when gategrid randomisation is linked to the main dice, with new
        gategrid blocks. The remixes are delivered on the message thread, slot k after
        k x 15 ms, each with remixAdded. On the message thread the remixes are made at
        once; from any other thread (the MIDI command, on the audio thread) this only posts
        the request to the message thread (KSManager::postToMessageThread: no allocation,
        lock or wait), which makes them 0-10 ms later; a request that finds the queue full
        is dropped.
    */
    void generateRemixes();

    /** A copy of a slot (default slot for an index outside 0-23). Allocates; not for the
        audio thread. Takes the callback lock.
    */
    RemixSlot getRemixSlot (int slot) const;

    bool isRemixActive (int slot) const noexcept;
    bool isRemixLocked (int slot) const noexcept;
    bool isRemixUser (int slot) const noexcept;
    bool isRemixFullState (int slot) const noexcept;

    /** The slot loaded last, -1 for none. */
    int getActiveRemix() const noexcept  { return activeRemix.load(); }

    /** True while a quantised load waits for the selected lane's next step. */
    bool hasPendingRemixLoad() const noexcept  { return pendingLoad->slot.load() >= 0; }

    //==============================================================================
    //== Stored form (KSPerformanceManager.State.cpp)

    using StateWriter = tarn::Writer<tarn::SerializationV2Detail::ImmediateWriterBackend>;

    /** Writes the settings and the 24 slots into the writer's current object (the model's
        "performanceManager"). Takes the callback lock only to copy the slots. Writer errors
        propagate.
    */
    void serialize_V2 (StateWriter& writer) const;

    /** Reads the reader's current object and applies it: readState() then applyState().
        Raises what readState() raises, changing nothing then.
    */
    void deserialize_V2 (const tarn::Reader& reader);

    /** Reads and checks the whole object without changing anything; the slots' byte
        blocks are read here too, so that applying needs no parsing. Raises "element not
        found" / "element type error" for a missing or mistyped "remixes" or features
        element, and tarn::SerializationFormatError for a slot index of 24 or more, more
        than three feature rows or a byte block whose length its field cannot hold. A
        damaged block fails only its own entry. Any thread.
    */
    KSPerformanceState readState (const tarn::Reader& reader) const;

    /** Applies what readState() read, after the model has loaded its lanes (their state at
        this point fills every lane a slot does not store). The slots are built as a table
        aside first (the one the previous load replaced, or a new one), which then replaces
        the current one whole under the callback lock. Notifies
        as the setters do (remixRemoved for each unlocked remix it drops), and
        remixesChanged once.
    */
    void applyState (const KSPerformanceState& state);

private:
    //==============================================================================
    /** The bits of the key word. */
    static constexpr int riffLaneBit = 0;         // 0-5
    static constexpr int riffAllBit = 6;
    static constexpr int sequencerLaneBit = 8;    // 8-13
    static constexpr int sequencerAllBit = 14;
    static constexpr int remixKeyBit = 16;        // 16-39
    static constexpr int keyboardTriggerBit = 40;

    static constexpr std::uint64_t riffKeysMask = 0x7full << riffLaneBit;
    static constexpr std::uint64_t sequencerKeysMask = 0x7full << sequencerLaneBit;
    static constexpr std::uint64_t sequencerLaneKeysMask = 0x3full << sequencerLaneBit;
    static constexpr std::uint64_t remixKeysMask = 0xffffffull << remixKeyBit;
    static constexpr std::uint64_t laneKeysMask = (0x3full << riffLaneBit) | sequencerLaneKeysMask;
    static constexpr std::uint64_t keyboardTriggerMask = 1ull << keyboardTriggerBit;

    /** The three feature ranges in one word: per feature 20 bits, root (7), channel (5),
        key count (5).
    */
    static std::uint64_t packFeatures (const std::array<FeatureSettings, numFeatures>& features) noexcept;
    static std::array<FeatureSettings, numFeatures> unpackFeatures (std::uint64_t word) noexcept;
    std::array<FeatureSettings, numFeatures> getFeatures() const noexcept  { return unpackFeatures (featureWord.load()); }

    /** Changes the key bit by the hold rule (toggle on a press under hold, else pressed)
        in one compare-and-swap; returns the words before and after the change.
    */
    std::pair<std::uint64_t, std::uint64_t> changeKey (std::uint64_t bit, bool pressed, bool hold) noexcept;

    /** Playhead position 0 for a feature's first key, then keyboard playback on while any
        of its keys is down. Keyboard mode only.
    */
    void driveKeyboardPlayback (bool wasDown, bool anyDown);

    bool setHold (std::atomic<bool>& hold, bool value, void (Listener::*method) (bool));

    //==============================================================================
    // Remix slots

    /** A remix key press (handleMidiMessage): load an occupied slot, store into an empty one. */
    void pressRemixKey (int slot);

    /** The selected lane and whether it runs with a playing playhead (a quantised key waits
        for it). Caller holds the callback lock.
    */
    KSSequencer* getRunningSelectedLane() const;

    /** Copies a slot's snapshots and its apply mode into storage. Caller holds the callback lock. */
    void copySlotForLoad (int slot, LaneSnapshots& target, KSSequencerSnapshotApplyMode& mode) const;
    /** How a slot's snapshots are applied: whole for a full-state slot, else patterns only. */
    KSSequencerSnapshotApplyMode applyModeOf (int slot) const noexcept;

    /** The load itself: one undo step, the six snapshots applied, activeRemix, remixesChanged. */
    void loadSnapshots (int slot, const LaneSnapshots& snapshots, KSSequencerSnapshotApplyMode mode);
    /** Applies the waiting load, if any, and clears it; callback lock held. */
    void takePendingLoad();

    /** The quantised loader, run by the selected lane at its next step (audio thread, the
        lane's lock and the callback lock held by the block).
    */
    void runRemixLoader (KSSequencer& lane) noexcept override;

    /** Empties an unlocked occupied slot (removeRemix, clearRemixes). Caller holds the
        callback lock. Returns whether it emptied it.
    */
    bool emptySlot (int slot);

    /** Captures every lane into the snapshots (storage reused, so no allocation once the
        bend lists have room).
    */
    void captureLanes (LaneSnapshots& target) const;

    /** The work of generateRemixes(), message thread. */
    void makeRemixes();

    /** Stores a generated remix (the delivery, message thread). */
    void deliverRemix (int slot, const LaneSnapshots& candidate);

    std::uint8_t selectedRiff() const noexcept;

    /** Slot flag bits. */
    static constexpr std::uint8_t activeFlag = 1, lockedFlag = 2, userFlag = 4, fullStateFlag = 8;

    bool hasFlag (int slot, std::uint8_t flag) const noexcept;
    void setFlags (int slot, std::uint8_t flags) noexcept  { slotFlags[(std::size_t) slot].store (flags); }
    std::uint8_t getFlags (int slot) const noexcept        { return slotFlags[(std::size_t) slot].load(); }

    static bool isValidSlot (int slot) noexcept  { return slot >= 0 && slot < numRemixSlots; }

    /** A default snapshot whose bend list has room for a lane's bends, so copies into it
        never allocate.
    */
    static KSSequencerSnapshot makeReservedSnapshot();
    static void resetSnapshots (LaneSnapshots& snapshots);

    //==============================================================================
    juce::MidiKeyboardState keyboardState;
    /** Registered with keyboardState for the manager's whole life (after it, before any audio). */
    KSKeyboardNotes keyboardNotes { keyboardState };
    KSManager& manager;
    KSRecursiveLock lock;

    std::atomic<KSSequencerMode> sequencerMode { KSSequencerMode::playback };
    std::atomic<bool> triggerHold { false };
    std::atomic<bool> riffsHold { false };
    std::atomic<bool> sequencerHold { false };
    std::atomic<bool> remixesHold { false };

    /** Every key flag and the keyboard trigger state (bits above). */
    std::atomic<std::uint64_t> keyWord { 0 };
    std::atomic<std::uint64_t> featureWord;

    /** Flags (active, locked, user, fullState bits) and snapshots of the 24 slots. The
        snapshots are touched only under the callback lock.
    */
    std::array<std::atomic<std::uint8_t>, numRemixSlots> slotFlags {};
    std::shared_ptr<std::array<LaneSnapshots, numRemixSlots>> slotSnapshots;

    /** The slot table a state load replaced, reused by the next load (as the table its
        read fills with its slots' last entries, or when applying it has none); taken and
        put back under the callback lock; null before the first load and while a load
        holds it.
    */
    mutable std::shared_ptr<std::array<LaneSnapshots, numRemixSlots>> spareTable;

    std::atomic<int> activeRemix { -1 };
    std::atomic<bool> quantizeRemixes { false };

    /** The quantised load waiting for the selected lane's next step: the snapshots copied
        at the key press, the apply mode and the slot (-1: none). Written and read under the
        callback lock; the slot is atomic so that hasPendingRemixLoad() needs no lock.
    */
    struct PendingLoad
    {
        LaneSnapshots snapshots;
        KSSequencerSnapshotApplyMode mode = KSSequencerSnapshotApplyMode::Full;
        std::atomic<int> slot { -1 };
    };

    std::unique_ptr<PendingLoad> pendingLoad;

    KSListenerList<Listener> listeners;

    /** Posted deliveries hold it weakly, so that they do nothing once the manager is gone. */
    std::shared_ptr<KSPerformanceManager*> asyncSelf;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSPerformanceManager)
};

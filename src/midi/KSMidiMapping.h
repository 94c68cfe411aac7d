#pragma once

#include "audio/KSListenerList.h"
#include "model/sequencer/KSMidiCommandList.h"
#include "model/sequencer/KSSequencer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class KSManager;

/**
    The bindings of MIDI notes and controllers to the commands of midiCommandList, MIDI learn,
    and the dispatch of incoming notes and controllers to the bound commands.

    A command is bound to at most one note or one controller, and a note number or a
    controller number binds at most one command; bindings act on every MIDI channel. A
    binding names a number 0-127: numbers 128 and above are refused wherever they come from
    (setters, stored state).

    Threads and tables:
    - handleControlMessage() runs on the audio thread. Dispatch is two lock-free loads (the
      number's table slot, then nothing else); learning writes the tables from there.
    - The setters, the removers, clear() and the state readers run on the message thread (the
      state readers also on the host's thread).
    - Every binding is one atomic word (a command's record: note/controller flag and number;
      a table slot: the command id), so a reader always sees a whole binding. Writers are
      serialised by a spin lock that the message thread takes and the audio thread only
      tries: when it is busy, a learning message is consumed without rebinding (the next one
      rebinds, as learning stays armed), so the audio thread never waits.
    - Records of ids that are not in the command list (read from a stored state) live in a
      map that only the non-audio threads touch; the audio thread only ever overwrites their
      table slot, and such a record counts as bound only while its slot still names it.

    Notifications: a change made on the message thread notifies at once (after the tables
    are consistent and unlocked, so a listener may call back in); a change made on another
    thread is queued in a fixed queue and delivered on the message thread by a timer, so the
    audio thread never allocates.
*/
class KSMidiMapping
{
public:
    /** A command's binding: a note (isKey) or a controller, number 0-127, or 255 unbound. */
    struct Mapping
    {
        bool isKey = false;
        std::uint8_t number = 255;

        bool operator== (const Mapping&) const = default;
    };

    static constexpr std::uint8_t unbound = 255;
    static constexpr int numNumbers = 128;

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The binding of that command changed. */
        virtual void midiMappingUpdated (KSMidiCommandId) {}
        /** The whole map changed (clear, load). */
        virtual void midiMapUpdated() {}
    };

    /** A mapping with every listed command unbound and nothing armed. Message thread. */
    explicit KSMidiMapping (KSManager& model);
    virtual ~KSMidiMapping();

    //==============================================================================
    /** The command armed for MIDI learn; noMidiCommand when none. The learn overlay writes it
        (exchange); handleControlMessage() loads it once per message.
    */
    std::atomic<KSMidiCommandId> learnTarget { noMidiCommand };

    /** Audio thread: offers one incoming message. True when it was consumed:
        - while a listed command is armed, a note (for a command a note may trigger) or a
          controller (for any command) binds that command to the number; learning stays armed;
        - a bound note (note-on or note-off, any channel) runs keyPressed (on is false for a
          note-off and for velocity 0);
        - a bound controller runs controllerValueChanged with its value.
        Anything else returns false. Never allocates, never waits.
    */
    bool handleControlMessage (const juce::MidiMessage& message) noexcept;

    //==============================================================================
    /** Binds the command to the note, freeing the command's old binding and the note's old
        command. False (nothing changes) for a note above 127.
    */
    bool setKeyForCommandId (KSMidiCommandId id, std::uint8_t note);

    /** The same for a controller. */
    bool setCCForCommandId (KSMidiCommandId id, std::uint8_t controller);

    /** Switches the command between a note and a controller binding of the same number: the
        number is taken over when it is free in the other table, otherwise the command ends up
        unbound. Nothing when the kind is already onKey.
    */
    void setMappedOnKey (KSMidiCommandId id, bool onKey);

    /** The bound note, or 255 when unbound, bound to a controller or unknown. */
    std::uint8_t getKeyForCommandId (KSMidiCommandId id) const noexcept;
    /** The bound controller, or 255. */
    std::uint8_t getCCForCommandId (KSMidiCommandId id) const noexcept;
    /** The command's record; none for an id that has no record. */
    std::optional<Mapping> getMapping (KSMidiCommandId id) const;

    /** The command bound to a note or controller number; noMidiCommand when free or > 127. */
    KSMidiCommandId getCommandForKey (std::uint8_t note) const noexcept;
    KSMidiCommandId getCommandForCC (std::uint8_t controller) const noexcept;

    /** Unbinds the command (notifies even when it was not bound). */
    void removeMappingForCommandId (KSMidiCommandId id);
    /** Unbind whatever command holds the number. */
    void removeMappingForKey (std::uint8_t note);
    void removeMappingForCC (std::uint8_t controller);

    /** Disarms learning and unbinds every command; tells midiMapUpdated. */
    void clear();

    //==============================================================================
    /** The execution of a bound command. The command dispatch fills these in; until then
        they do nothing. Audio thread, called by handleControlMessage().
    */
    virtual void keyPressed (KSMidiCommandId id, bool on);
    virtual void controllerValueChanged (KSMidiCommandId id, std::uint8_t value);

    //==============================================================================
    /** One stored record: command id, note/controller flag, number. */
    struct StoredRow
    {
        KSMidiCommandId id = noMidiCommand;
        bool isKey = false;
        std::uint8_t number = unbound;
    };

    using StateWriter = KSSequencer::StateWriter;

    /** Writes "midiMappings" (structured data, one 6-byte row per record) into the writer's
        current object.
    */
    void serialize_V2 (StateWriter& writer) const;

    /** Reads the rows of "midiMappings" of the reader's current object without changing
        anything; raises "element not found" or "element type error" like the reader.
    */
    static std::vector<StoredRow> readState (const tarn::Reader& reader);

    /** Replaces the whole map by stored rows: clear(), then each row in order as a binding
        (the same rules as setKeyForCommandId / setCCForCommandId: a later row naming a number
        takes it from the earlier one; numbers 128-254 bind nothing). Tells midiMapUpdated.
    */
    void applyState (const std::vector<StoredRow>& rows);

    /** readState then applyState: a damaged element raises and changes nothing. */
    void deserialize_V2 (const tarn::Reader& reader);

    /** The version-1 element ("Mapping"): its children "CC<n>" with attribute "cId" become
        controller bindings, by the same rules. Null: nothing.
    */
    void deserialize_V1 (const juce::XmlElement* element);

    //==============================================================================
    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    /** Delivers the notifications queued by changes made off the message thread; the
        mapping's timer calls it. Message thread.
    */
    void deliverPendingNotifications();

protected:
    KSManager& model;

private:
    /** The commands that act on the lanes KSManager::forEachSelectedAndLinkedSequences visits
        (mode rows, dice ranges, scale, steps, edits, piano-roll panel, modulation lanes,
        "instant-random"). Each returns true when the id is one of those commands, whatever
        the command then did. keyPressed / controllerValueChanged call them for every id they
        do not handle themselves. Audio thread.
    */
    bool selectedLaneKeyPressed (KSMidiCommandId id, bool on);
    bool selectedLaneControllerValueChanged (KSMidiCommandId id, std::uint8_t value);

    /** The selected-lane command tests call the two functions above directly. */
    friend struct KSSelectedLaneCommandsTestAccess;

    class NotificationTimer;

    /** The writers' lock and the notifications collected while holding it. */
    class Change;

    static constexpr std::uint16_t pack (Mapping m) noexcept  { return static_cast<std::uint16_t> ((m.isKey ? 0x100 : 0) | m.number); }
    static constexpr Mapping unpack (std::uint16_t v) noexcept { return { (v & 0x100) != 0, static_cast<std::uint8_t> (v & 0xff) }; }

    std::atomic<KSMidiCommandId>& slot (bool isKey, std::uint8_t number) noexcept;
    const std::atomic<KSMidiCommandId>& slot (bool isKey, std::uint8_t number) const noexcept;

    /** The record of an id, created when absent (listed ids always have one). Writers only. */
    void writeRecord (KSMidiCommandId id, Mapping m);
    std::optional<Mapping> readRecord (KSMidiCommandId id) const;

    /** The stored record of an id outside the list as it stands: bound only while its
        number's slot still names it (the audio thread may have taken the number without
        touching the map).
    */
    Mapping currentBinding (KSMidiCommandId id, Mapping stored) const noexcept;

    // The operations without their lock; each adds its notifications to the change.
    void bind (Change& change, KSMidiCommandId id, bool isKey, std::uint8_t number);
    void unbindCommand (Change& change, KSMidiCommandId id);
    void unbindNumber (Change& change, bool isKey, std::uint8_t number);
    void clearTables();

    void notify (KSMidiCommandId id);
    void notifyAll();

    /** The records of the listed commands, by row: pack (Mapping). */
    std::array<std::atomic<std::uint16_t>, numMidiCommands> records;
    /** The records of other ids (stored state); never touched by the audio thread. */
    std::unordered_map<KSMidiCommandId, Mapping> otherRecords;
    std::array<std::atomic<KSMidiCommandId>, numNumbers> keyToCommand;
    std::array<std::atomic<KSMidiCommandId>, numNumbers> ccToCommand;

    juce::SpinLock writeLock;

    // Notifications of changes made off the message thread: a fixed queue of command ids,
    // written under writeLock (so by one thread at a time) and read by the timer.
    static constexpr int pendingCapacity = 64;
    juce::AbstractFifo pendingFifo { pendingCapacity };
    std::array<KSMidiCommandId, pendingCapacity> pendingIds {};
    std::atomic<bool> pendingMapUpdate { false };

    KSListenerList<Listener> listeners;
    std::unique_ptr<NotificationTimer> notificationTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSMidiMapping)
};

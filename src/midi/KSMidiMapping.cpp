#include "midi/KSMidiMapping.h"

#include "KSMessageThread.h"

#include "midi/KSMidiCommandRows.h"

#include "serialization/tarn/Tarn.h"

#include <tuple>

namespace
{
    constexpr auto midiMappingsId = tarn::idOf ("midiMappings");
    static_assert (midiMappingsId == 0xd5130583);

    /** One stored row: command id (u32), isKey (u8), number (u8). */
    using MappingRow = std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>;

    constexpr bool isValidNumber (int number) noexcept  { return number >= 0 && number < KSMidiMapping::numNumbers; }

    /** Every listed id is the hash of its identifier, no two share an id, and none is the
        "no command" id: the tables rely on it.
    */
    constexpr bool listedIdsAreDistinct() noexcept
    {
        for (std::size_t i = 0; i < midiCommandList.size(); ++i)
        {
            if (midiCommandList[i].id == noMidiCommand
                || midiCommandList[i].id != makeMidiCommandId (midiCommandList[i].identifier))
                return false;

            for (std::size_t j = i + 1; j < midiCommandList.size(); ++j)
                if (midiCommandList[i].id == midiCommandList[j].id)
                    return false;
        }

        return true;
    }

    static_assert (listedIdsAreDistinct());
}

//==============================================================================
/** Delivers the notifications of changes made off the message thread. */
class KSMidiMapping::NotificationTimer final : public juce::Timer
{
public:
    explicit NotificationTimer (KSMidiMapping& owner) : mapping (owner)  { startTimer (50); }
    ~NotificationTimer() override                                       { stopTimer(); }

    void timerCallback() override  { mapping.deliverPendingNotifications(); }

private:
    KSMidiMapping& mapping;
};

//==============================================================================
/** One change of the tables: holds the writers' lock for its scope and collects the
    notifications, which it delivers once the tables are consistent again: on the message
    thread directly after the lock is released, from any other thread into the fixed queue
    before it is released (so the queue has one writer at a time).
*/
class KSMidiMapping::Change
{
public:
    enum class Mode
    {
        waiting,    ///< message or host thread: takes the lock
        realtime    ///< audio thread: only tries it
    };

    Change (KSMidiMapping& owner, Mode mode) noexcept
        : mapping (owner)
        , realtime (mode == Mode::realtime)
        , locked (realtime ? owner.writeLock.tryEnter() : (owner.writeLock.enter(), true))
    {
    }

    ~Change()
    {
        if (! locked)
            return;

        const bool onMessageThread = KSMessageThread::isCurrentThread();

        if (! onMessageThread)
            queue();

        mapping.writeLock.exit();

        if (onMessageThread)
        {
            for (int i = 0; i < numChanged; ++i)
                mapping.listeners.call (&Listener::midiMappingUpdated, changedIds[(std::size_t) i]);

            if (mapChanged)
                mapping.listeners.call (&Listener::midiMapUpdated);
        }
    }

    bool isLocked() const noexcept     { return locked; }
    bool isRealtime() const noexcept   { return realtime; }

    /** The binding of one command changed. */
    void changed (KSMidiCommandId id) noexcept
    {
        if (numChanged < (int) changedIds.size())
            changedIds[(std::size_t) numChanged++] = id;
        else
            mapChanged = true;
    }

    /** The whole map changed. */
    void changedAll() noexcept  { mapChanged = true; }

private:
    void queue() noexcept
    {
        for (int i = 0; i < numChanged; ++i)
        {
            const auto scope = mapping.pendingFifo.write (1);

            if (scope.blockSize1 + scope.blockSize2 == 0)
            {
                mapping.pendingMapUpdate.store (true);
                break;
            }

            mapping.pendingIds[(std::size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = changedIds[(std::size_t) i];
        }

        if (mapChanged)
            mapping.pendingMapUpdate.store (true);
    }

    KSMidiMapping& mapping;
    const bool realtime;
    const bool locked;
    std::array<KSMidiCommandId, 4> changedIds {};
    int numChanged = 0;
    bool mapChanged = false;

    JUCE_DECLARE_NON_COPYABLE (Change)
};

//==============================================================================
KSMidiMapping::KSMidiMapping (KSManager& modelToUse)
    : model (modelToUse)
{
    for (auto& record : records)
        record.store (pack ({ false, unbound }));

    clearTables();
    notificationTimer = std::make_unique<NotificationTimer> (*this);
}

KSMidiMapping::~KSMidiMapping()
{
    notificationTimer.reset();
    listeners.clear();
}

//==============================================================================
std::atomic<KSMidiCommandId>& KSMidiMapping::slot (bool isKey, std::uint8_t number) noexcept
{
    jassert (isValidNumber (number));
    return isKey ? keyToCommand[number] : ccToCommand[number];
}

const std::atomic<KSMidiCommandId>& KSMidiMapping::slot (bool isKey, std::uint8_t number) const noexcept
{
    jassert (isValidNumber (number));
    return isKey ? keyToCommand[number] : ccToCommand[number];
}

std::optional<KSMidiMapping::Mapping> KSMidiMapping::readRecord (KSMidiCommandId id) const
{
    if (const auto row = KSMidiCommandRows::rowOf (id); row < numMidiCommands)
        return unpack (records[row].load());

    Mapping mapping;

    {
        const juce::SpinLock::ScopedLockType sl (writeLock);
        const auto it = otherRecords.find (id);

        if (it == otherRecords.end())
            return std::nullopt;

        mapping = it->second;
    }

    return currentBinding (id, mapping);
}

KSMidiMapping::Mapping KSMidiMapping::currentBinding (KSMidiCommandId id, Mapping stored) const noexcept
{
    if (isValidNumber (stored.number) && slot (stored.isKey, stored.number).load() != id)
        stored.number = unbound;

    return stored;
}

void KSMidiMapping::writeRecord (KSMidiCommandId id, Mapping m)
{
    if (const auto row = KSMidiCommandRows::rowOf (id); row < numMidiCommands)
        records[row].store (pack (m));
    else
        otherRecords[id] = m;
}

//==============================================================================
void KSMidiMapping::unbindCommand (Change& change, KSMidiCommandId id)
{
    const auto row = KSMidiCommandRows::rowOf (id);
    std::optional<Mapping> record;

    if (row < numMidiCommands)
        record = unpack (records[row].load());
    else if (const auto it = otherRecords.find (id); it != otherRecords.end())
        record = it->second;

    if (record.has_value() && isValidNumber (record->number))
    {
        auto& entry = slot (record->isKey, record->number);

        if (entry.load() == id)
            entry.store (noMidiCommand);
    }

    // The audio thread binds listed commands only, so it never reaches the map here.
    if (row < numMidiCommands || ! change.isRealtime())
        writeRecord (id, { record.has_value() && record->isKey, unbound });

    change.changed (id);
}

void KSMidiMapping::unbindNumber (Change& change, bool isKey, std::uint8_t number)
{
    auto& entry = slot (isKey, number);
    const auto holder = entry.load();

    if (holder == noMidiCommand)
        return;

    entry.store (noMidiCommand);

    // A holder that is not listed keeps its record: it reads as unbound from now on, as its
    // slot no longer names it (the audio thread must not touch the map).
    if (KSMidiCommandRows::rowOf (holder) < numMidiCommands || ! change.isRealtime())
        writeRecord (holder, { isKey, unbound });

    change.changed (holder);
}

void KSMidiMapping::bind (Change& change, KSMidiCommandId id, bool isKey, std::uint8_t number)
{
    jassert (isValidNumber (number));

    unbindCommand (change, id);
    unbindNumber (change, isKey, number);
    writeRecord (id, { isKey, number });
    slot (isKey, number).store (id);
    change.changed (id);
}

void KSMidiMapping::clearTables()
{
    learnTarget.exchange (noMidiCommand);

    for (auto& record : records)
        record.store (pack ({ unpack (record.load()).isKey, unbound }));

    for (auto& entry : keyToCommand)
        entry.store (noMidiCommand);

    for (auto& entry : ccToCommand)
        entry.store (noMidiCommand);
}

//==============================================================================
bool KSMidiMapping::handleControlMessage (const juce::MidiMessage& message) noexcept
{
    if (message.getRawDataSize() < 2)
        return false;

    const auto* raw = message.getRawData();
    const auto status = raw[0];
    const auto number = raw[1];
    const auto value = message.getRawDataSize() > 2 ? raw[2] : std::uint8_t { 0 };

    const bool isNote = status >= 0x80 && status <= 0x9f;
    const bool isController = status >= 0xb0 && status <= 0xbf;

    if ((! isNote && ! isController) || ! isValidNumber (number))
        return false;

    if (const auto target = learnTarget.load(); target != noMidiCommand)
    {
        // Only listed commands are learnt here: their records exist already, so binding one
        // never allocates. A note binds only a command that a note may trigger. (The list
        // is walked here: inlining the hash table's probe made every message's dispatch
        // longer, and learning is rare.)
        const auto row = findMidiCommandRow (target);

        if (row < numMidiCommands && (isController || midiCommandList[row].keyMappable))
        {
            Change change (*this, Change::Mode::realtime);

            // While the message thread edits the tables this message binds nothing; the
            // next one does, as learning stays armed.
            if (change.isLocked())
                bind (change, target, isNote, number);

            return true;
        }
    }

    if (isNote)
    {
        const auto command = keyToCommand[number].load();

        if (command == noMidiCommand)
            return false;

        keyPressed (command, status >= 0x90 && value != 0);
        return true;
    }

    const auto command = ccToCommand[number].load();

    if (command == noMidiCommand)
        return false;

    controllerValueChanged (command, value);
    return true;
}

//==============================================================================
bool KSMidiMapping::setKeyForCommandId (KSMidiCommandId id, std::uint8_t note)
{
    if (! isValidNumber (note))
        return false;

    Change change (*this, Change::Mode::waiting);
    bind (change, id, true, note);
    return true;
}

bool KSMidiMapping::setCCForCommandId (KSMidiCommandId id, std::uint8_t controller)
{
    if (! isValidNumber (controller))
        return false;

    Change change (*this, Change::Mode::waiting);
    bind (change, id, false, controller);
    return true;
}

void KSMidiMapping::setMappedOnKey (KSMidiCommandId id, bool onKey)
{
    Change change (*this, Change::Mode::waiting);

    const auto row = KSMidiCommandRows::rowOf (id);
    Mapping record;

    if (row < numMidiCommands)
        record = unpack (records[row].load());
    else if (const auto it = otherRecords.find (id); it != otherRecords.end())
        record = it->second;

    if (record.isKey == onKey)
        return;

    if (isValidNumber (record.number))
    {
        auto& from = slot (record.isKey, record.number);

        if (from.load() == id)
        {
            from.store (noMidiCommand);
            auto& to = slot (onKey, record.number);

            if (to.load() == noMidiCommand)
                to.store (id);
            else
                record.number = unbound;
        }
        else
        {
            record.number = unbound;
        }
    }

    writeRecord (id, { onKey, record.number });
    change.changed (id);
}

std::uint8_t KSMidiMapping::getKeyForCommandId (KSMidiCommandId id) const noexcept
{
    const auto record = readRecord (id);
    return record.has_value() && record->isKey ? record->number : unbound;
}

std::uint8_t KSMidiMapping::getCCForCommandId (KSMidiCommandId id) const noexcept
{
    const auto record = readRecord (id);
    return record.has_value() && ! record->isKey ? record->number : unbound;
}

std::optional<KSMidiMapping::Mapping> KSMidiMapping::getMapping (KSMidiCommandId id) const
{
    return readRecord (id);
}

KSMidiCommandId KSMidiMapping::getCommandForKey (std::uint8_t note) const noexcept
{
    return isValidNumber (note) ? keyToCommand[note].load() : noMidiCommand;
}

KSMidiCommandId KSMidiMapping::getCommandForCC (std::uint8_t controller) const noexcept
{
    return isValidNumber (controller) ? ccToCommand[controller].load() : noMidiCommand;
}

void KSMidiMapping::removeMappingForCommandId (KSMidiCommandId id)
{
    Change change (*this, Change::Mode::waiting);
    unbindCommand (change, id);
}

void KSMidiMapping::removeMappingForKey (std::uint8_t note)
{
    if (! isValidNumber (note))
        return;

    Change change (*this, Change::Mode::waiting);
    unbindNumber (change, true, note);
}

void KSMidiMapping::removeMappingForCC (std::uint8_t controller)
{
    if (! isValidNumber (controller))
        return;

    Change change (*this, Change::Mode::waiting);
    unbindNumber (change, false, controller);
}

void KSMidiMapping::clear()
{
    Change change (*this, Change::Mode::waiting);
    clearTables();
    change.changedAll();
}

//==============================================================================
void KSMidiMapping::deliverPendingNotifications()
{
    for (;;)
    {
        KSMidiCommandId id = noMidiCommand;

        {
            const auto scope = pendingFifo.read (1);

            if (scope.blockSize1 + scope.blockSize2 == 0)
                break;

            id = pendingIds[(std::size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
        }

        listeners.call (&Listener::midiMappingUpdated, id);
    }

    if (pendingMapUpdate.exchange (false))
        listeners.call (&Listener::midiMapUpdated);
}

//==============================================================================
void KSMidiMapping::serialize_V2 (StateWriter& writer) const
{
    std::vector<std::pair<KSMidiCommandId, Mapping>> others;

    {
        const juce::SpinLock::ScopedLockType sl (writeLock);
        others.assign (otherRecords.begin(), otherRecords.end());
    }

    std::vector<MappingRow> rows;
    rows.reserve (numMidiCommands + others.size());

    for (std::size_t row = 0; row < numMidiCommands; ++row)
    {
        const auto record = unpack (records[row].load());
        rows.emplace_back (midiCommandList[row].id, record.isKey ? 1 : 0, record.number);
    }

    for (const auto& [id, stored] : others)
    {
        const auto record = currentBinding (id, stored);
        rows.emplace_back (id, record.isKey ? 1 : 0, record.number);
    }

    writer.addStructuredData (midiMappingsId, [&rows] (std::size_t row) { return rows[row]; }, rows.size());
}

std::vector<KSMidiMapping::StoredRow> KSMidiMapping::readState (const tarn::Reader& reader)
{
    std::vector<StoredRow> rows;
    rows.reserve (numMidiCommands);   // what a saved mapping holds, unless unlisted ids come along

    reader.getStructuredData (midiMappingsId, [&rows] (const MappingRow& row)
    {
        rows.push_back ({ std::get<0> (row), std::get<1> (row) != 0, std::get<2> (row) });
    });

    return rows;
}

void KSMidiMapping::applyState (const std::vector<StoredRow>& rows)
{
    // The new map is worked out in tables of its own, by the rules bind() and
    // unbindCommand() follow over cleared tables, row by row in order, and then stored into
    // the live tables once: one pass over the rows, no lookup that walks the list.
    std::array<std::uint16_t, numMidiCommands> newRecords;
    std::array<KSMidiCommandId, numNumbers> newKeys, newCCs;
    newKeys.fill (noMidiCommand);
    newCCs.fill (noMidiCommand);

    const auto entry = [&newKeys, &newCCs] (bool isKey, std::uint8_t number) -> KSMidiCommandId&
    {
        jassert (isValidNumber (number));
        return isKey ? newKeys[number] : newCCs[number];
    };

    // Records of ids outside the list live in the map as they do for a live binding (the
    // writers' lock is held while they are written).
    const auto write = [this, &newRecords] (KSMidiCommandId id, std::size_t row, Mapping m)
    {
        if (row < numMidiCommands)
            newRecords[row] = pack (m);
        else
            otherRecords[id] = m;
    };

    Change change (*this, Change::Mode::waiting);
    learnTarget.exchange (noMidiCommand);

    // Cleared: every listed command unbound, keeping its kind (clearTables()).
    for (std::size_t row = 0; row < numMidiCommands; ++row)
        newRecords[row] = pack ({ unpack (records[row].load()).isKey, unbound });

    for (const auto& stored : rows)
    {
        if (stored.id == noMidiCommand)
            continue;

        const auto row = KSMidiCommandRows::rowOf (stored.id);

        // The command's former binding of this load frees its number.
        std::optional<Mapping> former;

        if (row < numMidiCommands)
            former = unpack (newRecords[row]);
        else if (const auto it = otherRecords.find (stored.id); it != otherRecords.end())
            former = it->second;

        if (former.has_value() && isValidNumber (former->number))
            if (auto& held = entry (former->isKey, former->number); held == stored.id)
                held = noMidiCommand;

        // Unbound (255), or a number no table has (128-254): the command stays unbound.
        if (! isValidNumber (stored.number))
        {
            write (stored.id, row, { stored.isKey, unbound });
            continue;
        }

        // A later row naming a number takes it from the earlier one.
        auto& held = entry (stored.isKey, stored.number);

        if (held != noMidiCommand)
            write (held, KSMidiCommandRows::rowOf (held), { stored.isKey, unbound });

        write (stored.id, row, { stored.isKey, stored.number });
        held = stored.id;
    }

    // Only what differs is stored: the audio thread reads these words for every message.
    const auto store = [] (auto& live, auto value)
    {
        if (live.load (std::memory_order_relaxed) != value)
            live.store (value);
    };

    for (std::size_t row = 0; row < numMidiCommands; ++row)
        store (records[row], newRecords[row]);

    for (std::size_t number = 0; number < (std::size_t) numNumbers; ++number)
    {
        store (keyToCommand[number], newKeys[number]);
        store (ccToCommand[number], newCCs[number]);
    }

    change.changedAll();
}

void KSMidiMapping::deserialize_V2 (const tarn::Reader& reader)
{
    applyState (readState (reader));
}

void KSMidiMapping::deserialize_V1 (const juce::XmlElement* element)
{
    if (element == nullptr)
        return;

    std::vector<StoredRow> rows;

    for (const auto* child : element->getChildIterator())
    {
        const auto tag = child->getTagName();

        if (! tag.startsWith ("CC"))
            continue;

        const auto number = tag.getTrailingIntValue();
        const auto id = child->hasAttribute ("cId")
                          ? static_cast<KSMidiCommandId> (child->getStringAttribute ("cId").getLargeIntValue())
                          : noMidiCommand;

        // Version 1 holds controller bindings only; a number outside 0-127 binds nothing.
        rows.push_back ({ id, false, isValidNumber (number) ? static_cast<std::uint8_t> (number) : unbound });
    }

    applyState (rows);
}

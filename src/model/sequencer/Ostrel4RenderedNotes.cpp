#include "model/sequencer/Ostrel4RenderedNotes.h"

#include "model/sequencer/KSGategridLockUtils.h"
#include "model/sequencer/KSSequencer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{
    Ostrel4DebugRenderedNote defaultDetails (const std::array<std::uint8_t, numLaneSteps>& velocities, const KSNote& note)
    {
        const auto step = note.step / 100;
        Ostrel4DebugRenderedNote details;
        details.velocity = step < static_cast<int> (numLaneSteps) ? velocities[static_cast<std::size_t> (step)] : 80;
        details.detailB = step;
        return details;
    }

    Ostrel4DebugRenderedNote defaultDetails (KSSequencer& lane, const KSNote& note)
    {
        return defaultDetails (lane.getGeneratedVolumes(), note);
    }

    /** Places in the hash tables of notes below: twice the most notes, so a table is at most
        half full.
    */
    constexpr std::size_t slots = 2 * maxLaneNotes;

    /** The note's eight bytes: equal keys are equal notes (its flags are 0 or 1). */
    std::uint64_t keyOf (const KSNote& note) noexcept
    {
        static_assert (sizeof (KSNote) == sizeof (std::uint64_t) && std::has_unique_object_representations_v<KSNote>);
        std::uint64_t key;
        std::memcpy (&key, &note, sizeof (key));
        return key;
    }

    std::size_t slotOf (std::uint64_t key) noexcept
    {
        return static_cast<std::size_t> ((key * 0x9e3779b97f4a7c15ull) >> 56) % slots;
    }

    using NoteKeys = std::array<std::uint64_t, slots>;
    using NotePlaces = std::array<std::int16_t, slots>;   ///< -1: an empty slot

    /** Puts a note's key into the hash table with place as its first place, unless an equal
        note met earlier holds one (it keeps it); returns the key's slot.
    */
    std::size_t placeFirst (NoteKeys& keys, NotePlaces& places, std::uint64_t key, std::size_t place) noexcept
    {
        auto slot = slotOf (key);

        while (places[slot] >= 0 && keys[slot] != key)
            slot = (slot + 1) % slots;

        if (places[slot] < 0)
        {
            keys[slot] = key;
            places[slot] = static_cast<std::int16_t> (place);
        }

        return slot;
    }

    /** The first event (in list order) whose note equals a given note. On the first
        question each distinct note of the events goes into a small hash table with its first
        place, so each answer is a look-up instead of a walk through the list (a lane holds
        at most 128 notes; a longer list is walked).
    */
    class EventFinder
    {
    public:
        explicit EventFinder (const KSScratchVector<Ostrel4RenderedEvent>& eventsToSearch) noexcept
            : events (eventsToSearch)
        {
        }

        const Ostrel4RenderedEvent* find (const KSNote& note) noexcept
        {
            if (events.size() > maxLaneNotes)
            {
                const auto found = std::find_if (events.begin(), events.end(),
                                                 [&note] (const Ostrel4RenderedEvent& e) { return e.note == note; });
                return found != events.end() ? &*found : nullptr;
            }

            if (! built)
            {
                places.fill (-1);

                for (std::size_t i = 0; i < events.size(); ++i)
                    placeFirst (keys, places, keyOf (events[i].note), i);

                built = true;
            }

            const auto key = keyOf (note);

            for (auto slot = slotOf (key); places[slot] >= 0; slot = (slot + 1) % slots)
                if (keys[slot] == key)
                    return &events[static_cast<std::size_t> (places[slot])];

            return nullptr;
        }

    private:
        const KSScratchVector<Ostrel4RenderedEvent>& events;
        NoteKeys keys {};
        NotePlaces places {};
        bool built = false;
    };
}

KSScratchVector<Ostrel4RenderedEvent> collectOstrel4EventsFromCurrentNotes (KSSequencer& lane)
{
    const KSRecursiveLock::ScopedLockType sl (lane.getLock());
    return collectOstrel4Events (lane.getNotes(), lane.getOstrel4DebugRenderedNotes(), lane.getGeneratedVolumes());
}

KSScratchVector<Ostrel4RenderedEvent> collectOstrel4Events (const KSNoteList& notes,
                                                            std::span<const Ostrel4DebugRenderedNote> details,
                                                            const std::array<std::uint8_t, numLaneSteps>& velocities)
{
    KSScratchVector<Ostrel4RenderedEvent> events;
    events.reserve (notes.size());

    for (std::size_t i = 0; i < notes.size(); ++i)
        events.push_back (Ostrel4RenderedEvent::of (notes[i], i < details.size() ? details[i]
                                                                                : defaultDetails (velocities, notes[i])));

    return events;
}

void rebuildOstrel4DebugNotes (KSSequencer& lane,
                               const KSScratchVector<Ostrel4RenderedEvent>& earlierEvents,
                               const KSScratchVector<Ostrel4RenderedEvent>& newEvents,
                               const std::array<bool, 16>& lockedBlocks,
                               std::uint8_t stepsCount,
                               std::uint8_t blockCount)
{
    const KSRecursiveLock::ScopedLockType sl (lane.getLock());

    auto& details = lane.getOstrel4DebugRenderedNotes();
    details.clear();

    // The notes are copied: putting a velocity back may touch the step records.
    const KSNoteList notes = lane.getNotes();
    details.reserve (notes.size());

    EventFinder earlier (earlierEvents), fresh (newEvents);
    const auto blocksLocked = KSGategridLockUtils::anyBlockLocked (lockedBlocks, blockCount);

    for (const auto& note : notes)
    {
        const auto kept = note.locked || (blocksLocked && KSGategridLockUtils::touchesLockedBlock (note, lockedBlocks, stepsCount, blockCount));
        const auto* event = (kept ? earlier : fresh).find (note);

        if (event == nullptr)
        {
            details.push_back (defaultDetails (lane, note));
            continue;
        }

        details.push_back (event->details());

        const auto step = note.step / 100;

        if (note.locked && ! note.empty && step < static_cast<int> (numLaneSteps))
        {
            const auto velocity = static_cast<std::uint8_t> (std::clamp<std::int32_t> (event->velocity, 1, 127));
            lane.getGeneratedVolumes()[static_cast<std::size_t> (step)] = velocity;

            if (lane.getSteps()[static_cast<std::size_t> (step)].volume == 0)
                lane.setVolumeForOneStep (static_cast<std::uint8_t> (step), velocity);
        }
    }
}

void rebuildOstrel4DebugNotesFromOwnNotes (KSSequencer& lane)
{
    const KSRecursiveLock::ScopedLockType sl (lane.getLock());

    const auto& notes = lane.getNotes();
    const auto& velocities = lane.getGeneratedVolumes();
    auto& details = lane.getOstrel4DebugRenderedNotes();
    const auto own = details.size();

    // The first place of each distinct note, as EventFinder keeps it. Entry i only ever
    // takes that of an earlier first place, which is still its own, so the list is rebuilt
    // in place.
    NoteKeys keys;
    NotePlaces places;
    places.fill (-1);

    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const auto slot = placeFirst (keys, places, keyOf (notes[i]), i);
        const auto first = static_cast<std::size_t> (places[slot]);
        const auto entry = first < own ? details[first] : defaultDetails (velocities, notes[first]);

        if (i < own)
            details[i] = entry;
        else
            details.push_back (entry);
    }

    if (details.size() > notes.size())
        details.erase (details.begin() + static_cast<std::ptrdiff_t> (notes.size()), details.end());
}

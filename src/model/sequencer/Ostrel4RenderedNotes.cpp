#include "model/sequencer/Ostrel4RenderedNotes.h"

#include "model/sequencer/KSGategridLockUtils.h"
#include "model/sequencer/KSSequencer.h"

#include <algorithm>

namespace
{
    Ostrel4DebugRenderedNote defaultDetails (KSSequencer& lane, const KSNote& note)
    {
        const auto step = note.step / 100;
        Ostrel4DebugRenderedNote details;
        details.velocity = step < static_cast<int> (numLaneSteps) ? lane.getGeneratedVolumes()[static_cast<std::size_t> (step)] : 80;
        details.detailB = step;
        return details;
    }

    const Ostrel4RenderedEvent* findEvent (const KSScratchVector<Ostrel4RenderedEvent>& events, const KSNote& note) noexcept
    {
        const auto found = std::find_if (events.begin(), events.end(),
                                         [&note] (const Ostrel4RenderedEvent& e) { return e.note == note; });
        return found != events.end() ? &*found : nullptr;
    }
}

KSScratchVector<Ostrel4RenderedEvent> collectOstrel4EventsFromCurrentNotes (KSSequencer& lane)
{
    const KSRecursiveLock::ScopedLockType sl (lane.getLock());

    const auto& notes = lane.getNotes();
    const auto& details = lane.getOstrel4DebugRenderedNotes();

    KSScratchVector<Ostrel4RenderedEvent> events;
    events.reserve (notes.size());

    for (std::size_t i = 0; i < notes.size(); ++i)
        events.push_back (Ostrel4RenderedEvent::of (notes[i], i < details.size() ? details[i]
                                                                                : defaultDetails (lane, notes[i])));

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

    for (const auto& note : notes)
    {
        const auto kept = note.locked || KSGategridLockUtils::touchesLockedBlock (note, lockedBlocks, stepsCount, blockCount);
        const auto* event = findEvent (kept ? earlierEvents : newEvents, note);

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

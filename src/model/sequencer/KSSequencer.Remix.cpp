#include "model/sequencer/KSSequencer.h"

#include "model/sequencer/KSNotePattern.h"
#include "model/sequencer/KSStepPattern.h"
#include "serialization/tarn/TarnReader.h"

#include <algorithm>

namespace
{
    /** The lane objects of a stored state or preset, by lane index. */
    constexpr std::array<std::uint32_t, 6> laneObjectIds {
        tarn::idOf ("sequencer-0"), tarn::idOf ("sequencer-1"), tarn::idOf ("sequencer-2"),
        tarn::idOf ("sequencer-3"), tarn::idOf ("sequencer-4"), tarn::idOf ("sequencer-5")
    };

    static_assert (laneObjectIds[0] == 0xb3075f6b && laneObjectIds[5] == 0xb6076424);

    constexpr auto stepsObjectId = tarn::idOf ("steps");
    constexpr auto notesObjectId = tarn::idOf ("notes");

    static_assert (stepsObjectId == 0x2c35b134 && notesObjectId == 0x83815eca);
}

//==============================================================================
void KSSequencer::getRandomSmartPattern (KSStepArray& stepsToFill, KSNoteList& notesToFill)
{
    const ScopedLock sl (lock);

    // The list is already in memory: nothing here opens a file, so this may run under the
    // lane lock and on the audio thread.
    const auto content = host.getSmartListContent();

    if (content == nullptr || content->empty() || index >= laneObjectIds.size())
        return;

    const auto& preset = (*content)[static_cast<std::size_t> (random.nextInt (static_cast<int> (content->size())))];

    juce::MemoryInputStream stream (preset.data, false);
    const tarn::Reader root (stream);
    const auto laneObject = root.getObject (laneObjectIds[index]);

    // Read into copies first: a damaged preset raises before the caller's arrays change.
    auto readSteps = stepsToFill;
    auto readNotes = notesToFill;
    KSStepPattern::deserializePattern_V2 (readSteps, laneObject.getObject (stepsObjectId));
    KSNotePattern::deserializePattern_V2 (readNotes, laneObject.getObject (notesObjectId));

    stepsToFill = readSteps;
    notesToFill = readNotes;
}

//==============================================================================
void KSSequencer::setTemporarilyRandom (bool on, bool notify)
{
    if (on)
    {
        {
            const ScopedLock sl (lock);

            if (locked)
                return;

            const auto count = std::min<std::size_t> (stepsCount, numLaneSteps);
            std::copy_n (steps.begin(), count, temporaryRandomSteps.begin());
            temporaryRandomNotes = notes;
        }

        // Generation holds the lane lock for the whole generation itself. It is not held
        // around it here: the generation writes velocities into the other lanes after it has
        // released this lane's lock, and must not wait for them while this lane is locked.
        host.generateLanePattern (*this, KSMode::all);

        const ScopedLock sl (lock);
        temporarilyRandom = true;

        if (notify)
            listeners.call (&Listener::temporarilyRandomChanged, true);

        return;
    }

    const ScopedLock sl (lock);

    // Only a pattern that was kept is put back: an off without an on leaves the riff.
    if (! temporarilyRandom)
        return;

    const auto count = std::min<std::size_t> (stepsCount, numLaneSteps);
    std::copy_n (temporaryRandomSteps.begin(), count, steps.begin());
    notes = temporaryRandomNotes;

    notifyPatternUpdated (notesPart);
    notifyPatternUpdated (stepsPart);
    temporarilyRandom = false;

    if (notify)
        listeners.call (&Listener::temporarilyRandomChanged, false);
}

//==============================================================================
void KSSequencer::remixWithOwnDice()
{
    {
        const ScopedLock sl (lock);
        dice.remixPattern (steps, notes);
    }

    notifyPatternUpdated (stepsPart);
    notifyPatternUpdated (notesPart);
}

void KSSequencer::announceWholePattern()
{
    notifyPatternUpdated (stepsPart);
    notifyPatternUpdated (notesPart);
    notifyPatternUpdated (bendsPart);
}

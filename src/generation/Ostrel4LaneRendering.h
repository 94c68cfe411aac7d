#pragma once

#include "KSLazyMt19937.h"
#include "KSScratchArena.h"
#include "generation/KSRounding.h"
#include "generation/Ostrel4PortableGenerationSettings.h"
#include "model/sequencer/KSNote.h"
#include "model/sequencer/KSRecursiveLock.h"
#include "model/sequencer/KSStep.h"
#include "model/sequencer/Ostrel4RenderedEvent.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <cstdint>
#include <new>
#include <span>
#include <vector>

class KSSequencer;
class Ostrel4GlobalVolumeWrites;

/** How generated notes land in a lane on the style path, and what happens to them there:
    the preparation before an engine writes, the writing of one engine note, replacing the
    notes by a list of events, the root ghost fill, the snapping onto the scale and the copy
    of the velocities into the velocity lane and the global volume lane.

    Every function takes the lane lock (recursive: the generation holding it calls them) and
    runs on the generating thread, message or audio. A lane never gets more than 128 notes;
    a note that would start at engine step 3200 (the riff end) or later is dropped together
    with its details, so that detail entry i always belongs to note i.
*/
namespace Ostrel4LaneRendering
{
    /** The riff end in engine steps (32 steps of 100). */
    inline constexpr int riffEnd = 3200;

    /** The articulation of the root ghost fill's notes; a refresh drops the events that have it. */
    inline constexpr const char* rootFillArticulation = "RootFill";

    /** x rounded to the nearest integer, halves to even; saturates far outside the riff
        (at 10^15); NaN gives 0. Inline: the writers round two values per note.
    */
    using KSRounding::roundHalfEven;
}

/** Before an engine writes: clears the manual volume overrides (when any is set), the notes
    and the lane's details. Returns the scale pitches of the settings' range
    (buildScalePitchesInRange). The velocity lane, the step records and the bends stay.
*/
KSScratchVector<int> prepareLaneForOstrel4Engine (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings);

/** Writes generated notes into a lane all at once. append() takes one note (see there);
    write() then gives the lane what appending them one by one gives, with
    one notification per kind instead of two per note. The velocity-lane entry and the details
    of a note go into the lane at once (nothing reads them before write()), the notes wait on
    the stack. Holds the lane lock from construction to destruction.
*/
class Ostrel4RiffWriter
{
public:
    explicit Ostrel4RiffWriter (KSSequencer& laneToWrite);

    /** Writes what is left (see write()). */
    ~Ostrel4RiffWriter();

    /** One generated note: start 0-3199, length 1 to 3200 - start, pitch 0-127, velocity
        1-127, all already limited by the caller. The velocity becomes the volume of the start
        step and its velocity-lane entry; details goes to the lane's detail list. Returns
        false (and takes nothing) when start lies outside the riff or the lane is full,
        counting the notes the lane already holds. Inline: the generators append a note per
        engine event.
    */
    bool append (int start, int length, int pitch, int velocity, const Ostrel4DebugRenderedNote& details)
    {
        if (start < 0 || start >= Ostrel4LaneRendering::riffEnd || count >= room)
            return false;

        auto& note = *::new (static_cast<void*> (notes.items + count)) KSNote;
        note.step = static_cast<std::uint16_t> (start);
        note.length = static_cast<std::uint16_t> (std::clamp (length, 1, Ostrel4LaneRendering::riffEnd - start));
        note.pitch = static_cast<std::uint8_t> (std::clamp (pitch, 0, 127));
        const auto volume = static_cast<std::uint8_t> (std::clamp (velocity, 1, 127));
        volumes[count] = volume;
        velocities[static_cast<std::size_t> (start / 100)] = volume;
        laneDetails.push_back (details);
        ++count;
        return true;
    }

    /** The appended notes into the lane; the writer is empty afterwards. */
    void write();

    /** The notes appended and not written yet, in order. Their details are the last
        entries of the lane's detail list.
    */
    std::span<const KSNote> getPending() const noexcept  { return { notes.items, count }; }

    /** Drops the pending notes and takes their details back out of the lane (their
        velocity-lane entries stay written).
    */
    void discard();

    KSSequencer& getLane() const noexcept  { return lane; }

private:
    KSSequencer& lane;
    const KSRecursiveLock::ScopedLockType sl;
    std::array<std::uint8_t, numLaneSteps>& velocities;
    std::vector<Ostrel4DebugRenderedNote>& laneDetails;
    std::size_t room = 0;
    std::size_t count = 0;
    /** Room for the notes, made as they are appended: an array of them would set all 128
        (1 kB) for every writer.
    */
    union PendingNotes
    {
        PendingNotes() noexcept {}
        KSNote items[maxLaneNotes];
    };

    PendingNotes notes;
    std::array<std::uint8_t, maxLaneNotes> volumes;
};

/** Replaces the lane's notes and details by the events, in order: a length of 0 becomes 1,
    lengths are cut at the riff end, pitches limited to 127, velocities to 1-127 (written to
    the start step's volume and velocity-lane entry). Events at the riff end or later, and
    events past the 128th note, are dropped with their details. Afterwards every velocity-lane
    entry is its step's volume (80 where that is 0).
*/
void renderOstrel4EventsToSequencer (KSSequencer& lane, std::span<const Ostrel4RenderedEvent> events);

/** The root ghost fill's two generators for a generation seed: the fill's draws (seed ^
    0x8DA6B343) and the octave draws (seed ^ 0x3B92F47D), std::mt19937's outputs. Made
    unseeded beyond their first word: seed() seeds both as far as their first output reads,
    together; a generation that seeds its step engine's twister too seeds all three at once
    (ksSeedTogether()). Either way the draws are those of generators seeded one by one.
*/
struct Ostrel4RootFillRandoms
{
    explicit Ostrel4RootFillRandoms (std::uint32_t generationSeed) noexcept;

    /** Both seeded as far as their first output reads, side by side. */
    void seed() noexcept;

    KSShortLazyMt19937 fill;
    KSShortLazyMt19937 octave;
};

/** Adds quiet root notes on the free steps of the playback range (up to step 31), with the
    chance of the dice's root ghost-fill percentage per step, from generators seeded with the
    settings' seed; then re-renders the lane sorted by start, pitch and length. Nothing (no
    re-render either) when the percentage is 0 or the lane has no note. randoms, when given,
    are the fill's generators for the settings' seed, fresh (no output drawn yet).
*/
void applyRootGhostFillToOstrel4Notes (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings,
                                       const KSScratchVector<int>& scalePitches, Ostrel4RootFillRandoms* randoms = nullptr);

/** applyRootGhostFillToOstrel4Notes() for a riff the writer holds for a lane without notes
    and details (a prepared lane), without writing it first when the fill renders the lane anew: the lane ends as writing
    the riff and then filling gives. Otherwise the riff is written and filled as it is.
*/
void applyRootGhostFillToOstrel4Riff (Ostrel4RiffWriter& writer, const Ostrel4PortableGenerationSettings& settings,
                                      const KSScratchVector<int>& scalePitches, Ostrel4RootFillRandoms* randoms = nullptr);

/** Moves every non-empty note onto the lane's scale, inside the settings' range while the
    range holds a pitch of the scale, else to the nearest scale pitch anywhere. Notifies
    nothing.
*/
void snapOstrel4NotesToSelectedScale (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings);

/** Copies each note's detail velocity (1-127, entry i for note i) into the velocity lane and,
    where the lane has no manual override, into the step's volume; records it for the global
    volume lane in writes, with the model's notification (also when the lane has no note).
    The writes reach the other lanes when the caller applies them after releasing the lock.
*/
void syncOstrel4RenderedVelocitiesToGlobalLane (KSSequencer& lane, Ostrel4GlobalVolumeWrites& writes);

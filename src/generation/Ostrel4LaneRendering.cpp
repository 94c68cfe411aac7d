#include "KSScratchArena.h"
#include "generation/Ostrel4LaneRendering.h"

#include "KSLazyMt19937.h"

#include "generation/Ostrel4GlobalVolumeWrites.h"
#include "generation/Ostrel4ScalePitches.h"
#include "model/sequencer/KSSequencer.h"
#include "model/sequencer/Ostrel4RenderedNotes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>

namespace
{
    using ScopedLock = KSRecursiveLock::ScopedLockType;

    using Ostrel4LaneRendering::rootFillArticulation;
    constexpr std::array<int, 4> rootFillLengths { 75, 88, 100, 100 };

    int pitchClass (int pitch) noexcept
    {
        return ((pitch % 12) + 12) % 12;
    }
}

//==============================================================================
KSScratchVector<int> prepareLaneForOstrel4Engine (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings)
{
    const ScopedLock sl (lane.getLock());

    auto& overrides = lane.getManualVolumeOverrides();

    if (std::any_of (overrides.begin(), overrides.end(), [] (bool set) { return set; }))
        overrides.fill (false);

    auto scalePitches = buildScalePitchesInRange (lane.getScale(), settings.lowNote, settings.highNote);

    lane.clearNotes();
    lane.getOstrel4DebugRenderedNotes().clear();

    return scalePitches;
}

Ostrel4RiffWriter::Ostrel4RiffWriter (KSSequencer& laneToWrite)
    : lane (laneToWrite)
    , sl (laneToWrite.getLock())
    , velocities (laneToWrite.getGeneratedVolumes())
    , laneDetails (laneToWrite.getOstrel4DebugRenderedNotes())
    , room (maxLaneNotes - std::min (laneToWrite.getNotes().size(), maxLaneNotes))
{
}

Ostrel4RiffWriter::~Ostrel4RiffWriter()
{
    write();
}

void Ostrel4RiffWriter::discard()
{
    // The details and velocity-lane entries went into the lane as the notes came.
    auto& details = lane.getOstrel4DebugRenderedNotes();
    details.erase (details.end() - static_cast<std::ptrdiff_t> (count), details.end());
    count = 0;
}

void Ostrel4RiffWriter::write()
{
    if (count == 0)
        return;

    // Every note fits: append() counted the room the lane had.
    lane.appendGeneratedNotes (std::span<const KSNote> (notes.items, count),
                               std::span<const std::uint8_t> (volumes.data(), count));
    room -= count;
    count = 0;
}

void renderOstrel4EventsToSequencer (KSSequencer& lane, std::span<const Ostrel4RenderedEvent> events)
{
    const ScopedLock sl (lane.getLock());

    lane.clearNotes();
    lane.getOstrel4DebugRenderedNotes().clear();

    Ostrel4RiffWriter writer (lane);

    for (const auto& event : events)
    {
        const int start = event.note.step;

        if (start >= Ostrel4LaneRendering::riffEnd)
            continue;

        const int length = event.note.length == 0 ? 1 : std::min<int> (event.note.length, Ostrel4LaneRendering::riffEnd - start);
        writer.append (start, length, std::min<int> (event.note.pitch, 127), event.velocity, event.details());
    }

    writer.write();

    auto& velocities = lane.getGeneratedVolumes();
    const auto& steps = lane.getSteps();

    for (std::size_t s = 0; s < velocities.size(); ++s)
        velocities[s] = steps[s].volume != 0 ? steps[s].volume : std::uint8_t (80);
}

namespace
{
    /** The root ghost fill of a riff given as events (the lane's notes with their details,
        at least one), rendered into the lane. The lane lock is held.
    */
    void fillAndRender (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings,
                        const KSScratchVector<int>& scalePitches, KSScratchVector<Ostrel4RenderedEvent>& events, int percent,
                        Ostrel4RootFillRandoms* randoms);
}

Ostrel4RootFillRandoms::Ostrel4RootFillRandoms (std::uint32_t generationSeed) noexcept
    : fill (generationSeed ^ 0x8DA6B343u)
    , octave (generationSeed ^ 0x3B92F47Du)
{
}

void Ostrel4RootFillRandoms::seed() noexcept
{
    ksSeedTogether (KSShortLazyMt19937::wordsOfFirstOutput, fill, octave);
}

void applyRootGhostFillToOstrel4Notes (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings,
                                       const KSScratchVector<int>& scalePitches, Ostrel4RootFillRandoms* randoms)
{
    const ScopedLock sl (lane.getLock());

    const int percent = lane.getDice().getRootGhostFillPercent();

    if (percent == 0 || lane.getNotes().empty())
        return;

    auto events = collectOstrel4EventsFromCurrentNotes (lane);
    fillAndRender (lane, settings, scalePitches, events, percent, randoms);
}

void applyRootGhostFillToOstrel4Riff (Ostrel4RiffWriter& writer, const Ostrel4PortableGenerationSettings& settings,
                                      const KSScratchVector<int>& scalePitches, Ostrel4RootFillRandoms* randoms)
{
    auto& lane = writer.getLane();
    const int percent = lane.getDice().getRootGhostFillPercent();

    // The fill renders the whole lane anew from its events, so a riff the writer holds for
    // a lane without notes or details need not be written first: its events are its notes
    // and the details it has put into the lane.
    if (percent == 0 || writer.getPending().empty() || ! lane.getNotes().empty()
        || lane.getOstrel4DebugRenderedNotes().size() != writer.getPending().size())
    {
        writer.write();
        applyRootGhostFillToOstrel4Notes (lane, settings, scalePitches, randoms);
        return;
    }

    const auto pending = writer.getPending();
    const auto& details = lane.getOstrel4DebugRenderedNotes();
    KSScratchVector<Ostrel4RenderedEvent> events;
    events.reserve (pending.size());

    for (std::size_t i = 0; i < pending.size(); ++i)
        events.push_back (Ostrel4RenderedEvent::of (pending[i], details[i]));

    writer.discard();
    fillAndRender (lane, settings, scalePitches, events, percent, randoms);
}

namespace
{
void fillAndRender (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings,
                    const KSScratchVector<int>& scalePitches, KSScratchVector<Ostrel4RenderedEvent>& events, int percent,
                    Ostrel4RootFillRandoms* randoms)
{
    std::int64_t velocitySum = 0;

    for (const auto& e : events)
        velocitySum += e.velocity;

    const auto noteCount = static_cast<std::int64_t> (events.size());

    const int first = std::min<int> (lane.getRange().start, 31);
    const int last = std::max (std::min<int> (lane.getRange().end, 31), first);

    const int key = lane.getScale().getKey();
    std::optional<int> root;

    for (const auto& e : events)
        if (! e.note.empty && pitchClass (e.note.pitch) == key && (! root.has_value() || e.note.pitch < *root))
            root = e.note.pitch;

    if (! root.has_value())
        for (auto p : scalePitches)
            if (pitchClass (p) == key && (! root.has_value() || p < *root))
                root = p;

    if (! root.has_value())
        root = nearestScaledPitchInRange (lane.getScale(), settings.rootNote, settings.lowNote, settings.highNote);

    // The generators the caller seeded, or our own, seeded together: the octave draws come
    // with the first fill note when an octave is possible. (Ours are made with only their
    // first word set: a std::optional would clear their 5 kB.)
    Ostrel4RootFillRandoms own (static_cast<std::uint32_t> (settings.seed));
    const bool ownRandoms = randoms == nullptr;

    if (ownRandoms)
        randoms = &own;

    auto& fillRandom = randoms->fill;
    auto& octaveRandom = randoms->octave;
    std::uniform_int_distribution<int> chanceDraw (1, 100);
    std::uniform_int_distribution<int> lengthDraw (0, 3);
    std::uniform_int_distribution<int> velocityDraw (-14, 8);

    const auto average = static_cast<int> (velocitySum / noteCount) - 4;
    const auto r = *root;
    const bool octavePossible = r + 12 <= settings.highNote
                                && std::find (scalePitches.begin(), scalePitches.end(), r + 12) != scalePitches.end();

    if (ownRandoms && octavePossible)
        own.seed();

    // The steps 0-31 that a note covers at their start, marked once (linear in the notes).
    // The fill's own notes are at most one step long and never cover a later step's start.
    std::array<bool, 32> covered {};

    for (const auto& e : events)
    {
        if (e.note.empty || e.note.step > Ostrel4LaneRendering::riffEnd - 1)
            continue;

        const int end = e.note.step + e.note.length;

        for (int k = (e.note.step + 99) / 100; k < 32 && k * 100 < end; ++k)
            covered[static_cast<std::size_t> (k)] = true;
    }

    for (int k = first; k <= last; ++k)
    {
        if (chanceDraw (fillRandom) > percent)
            continue;

        const int t = k * 100;

        if (covered[static_cast<std::size_t> (k)])
            continue;

        if (events.size() >= maxLaneNotes)
            break;

        const auto length = std::max (1, std::min (rootFillLengths[static_cast<std::size_t> (lengthDraw (fillRandom))],
                                                   Ostrel4LaneRendering::riffEnd - t));
        const auto velocity = std::clamp (average + velocityDraw (fillRandom), 1, 127);

        auto pitch = r;

        if (octavePossible && std::generate_canonical<double, 53> (octaveRandom) < 0.125)
            pitch = r + 12;

        Ostrel4RenderedEvent fill;
        fill.note.step = static_cast<std::uint16_t> (t);
        fill.note.length = static_cast<std::uint16_t> (length);
        fill.note.pitch = static_cast<std::uint8_t> (std::clamp (pitch, 0, 127));
        fill.velocity = velocity;
        fill.tag = 0;
        fill.generated = 1;
        fill.detailA = 0;
        fill.detailB = k;
        fill.articulation = rootFillArticulation;
        events.push_back (fill);
    }

    ksStableSort (events.begin(), events.end(), [] (const Ostrel4RenderedEvent& a, const Ostrel4RenderedEvent& b)
    {
        if (a.note.step != b.note.step)     return a.note.step < b.note.step;
        if (a.note.pitch != b.note.pitch)   return a.note.pitch < b.note.pitch;
        return a.note.length < b.note.length;
    });

    renderOstrel4EventsToSequencer (lane, std::span<const Ostrel4RenderedEvent> (events.data(), std::min (events.size(), maxLaneNotes)));
}
}

void snapOstrel4NotesToSelectedScale (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings)
{
    const ScopedLock sl (lane.getLock());

    const auto& scale = lane.getScale();
    const auto low = std::clamp (settings.lowNote, 0, 127);
    const juce::Range<int> range (low, std::max (std::clamp (settings.highNote, 0, 127), low));
    auto& notes = lane.getNotes();

    // The snapped pitch depends on the original pitch alone: each pitch is worked out once.
    std::array<std::int16_t, 128> snapped;
    snapped.fill (-1);

    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        auto& note = notes[i];

        if (note.empty)
            continue;

        const int original = std::min<int> (note.pitch, 127);
        auto& known = snapped[static_cast<std::size_t> (original)];

        if (known >= 0)
        {
            note.pitch = static_cast<std::uint8_t> (known);
            continue;
        }

        // A pitch of the scale inside the range stays as it is: each fit below would give
        // it back unchanged.
        if (original >= range.getStart() && original <= range.getEnd() && scale.isInScale (original))
        {
            known = static_cast<std::int16_t> (original);
            note.pitch = static_cast<std::uint8_t> (original);
            continue;
        }

        auto inRange = original;
        scale.fitStepPitchToScale (inRange, &range, true);

        auto anywhere = std::clamp (inRange, 0, 127);
        scale.fitStepPitchToScale (anywhere, nullptr, true);

        auto pitch = inRange;

        if (anywhere != inRange)
        {
            // The range holds no pitch of the scale: the nearest one anywhere.
            pitch = original;
            scale.fitStepPitchToScale (pitch, nullptr, true);
        }

        // Only the pitch changes, so the steps the note covers stay as they are and no
        // notification is due here (the generation tells the listeners once at its end).
        known = static_cast<std::int16_t> (pitch);
        note.pitch = static_cast<std::uint8_t> (pitch);
    }
}

void syncOstrel4RenderedVelocitiesToGlobalLane (KSSequencer& lane, Ostrel4GlobalVolumeWrites& writes)
{
    const ScopedLock sl (lane.getLock());

    const auto& notes = lane.getNotes();
    const auto& details = lane.getOstrel4DebugRenderedNotes();
    auto& velocities = lane.getGeneratedVolumes();
    const auto& overrides = lane.getManualVolumeOverrides();
    auto& steps = lane.getSteps();

    // The steps the lane plays; beyond them a step keeps its volume (as KSSequencer::setStep does).
    const auto playedSteps = static_cast<int> (std::min<std::size_t> (lane.getStepsCount(), numLaneSteps));

    for (std::size_t i = 0; i < std::min (details.size(), notes.size()); ++i)
    {
        const auto velocity = static_cast<std::uint8_t> (std::clamp<std::int32_t> (details[i].velocity, 1, 127));
        const int step = notes[i].step / 100;

        if (step >= static_cast<int> (numLaneSteps))
            continue;

        velocities[static_cast<std::size_t> (step)] = velocity;

        // This lane's share of the global volume lane, written now under its own lock; the
        // model writes the other lanes when the generation has released it.
        if (! overrides[static_cast<std::size_t> (step)] && step < playedSteps)
            steps[static_cast<std::size_t> (step)].volume = velocity;

        writes.set (step, velocity);
    }

    writes.requestNotification();
}

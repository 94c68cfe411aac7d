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

std::int64_t Ostrel4LaneRendering::roundHalfEven (double x) noexcept
{
    constexpr double limit = 1.0e15;

    if (std::isnan (x))
        return 0;

    // Below 2^53 the whole part converts exactly and the fraction is the exact difference,
    // so this is the rounding of the value itself, in any floating-point rounding mode and
    // without a call into the maths library per note.
    const auto clamped = std::clamp (x, -limit, limit);
    auto whole = static_cast<std::int64_t> (clamped);
    const auto fraction = clamped - static_cast<double> (whole);
    const bool odd = (whole & 1) != 0;

    if (fraction > 0.5 || (fraction == 0.5 && odd))
        ++whole;
    else if (fraction < -0.5 || (fraction == -0.5 && odd))
        --whole;

    return whole;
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
    , room (maxLaneNotes - std::min (laneToWrite.getNotes().size(), maxLaneNotes))
{
}

Ostrel4RiffWriter::~Ostrel4RiffWriter()
{
    write();
}

bool Ostrel4RiffWriter::append (int start, int length, int pitch, int velocity, const Ostrel4DebugRenderedNote& noteDetails)
{
    if (start < 0 || start >= Ostrel4LaneRendering::riffEnd || count >= room)
        return false;

    auto& note = notes[count];
    note.step = static_cast<std::uint16_t> (start);
    note.length = static_cast<std::uint16_t> (std::clamp (length, 1, Ostrel4LaneRendering::riffEnd - start));
    note.pitch = static_cast<std::uint8_t> (std::clamp (pitch, 0, 127));
    volumes[count] = static_cast<std::uint8_t> (std::clamp (velocity, 1, 127));
    lane.getGeneratedVolumes()[static_cast<std::size_t> (start / 100)] = volumes[count];
    lane.getOstrel4DebugRenderedNotes().push_back (noteDetails);
    ++count;
    return true;
}

void Ostrel4RiffWriter::write()
{
    if (count == 0)
        return;

    // Every note fits: append() counted the room the lane had.
    lane.appendGeneratedNotes (std::span<const KSNote> (notes.data(), count),
                               std::span<const std::uint8_t> (volumes.data(), count));
    room -= count;
    count = 0;
}

bool appendOstrel4GeneratedNote (KSSequencer& lane, int start, int length, int pitch, int velocity,
                                 const Ostrel4DebugRenderedNote& details)
{
    Ostrel4RiffWriter writer (lane);

    if (! writer.append (start, length, pitch, velocity, details))
        return false;

    writer.write();
    return true;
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

void applyRootGhostFillToOstrel4Notes (KSSequencer& lane, const Ostrel4PortableGenerationSettings& settings,
                                       const KSScratchVector<int>& scalePitches)
{
    const ScopedLock sl (lane.getLock());

    const int percent = lane.getDice().getRootGhostFillPercent();

    if (percent == 0 || lane.getNotes().empty())
        return;

    auto events = collectOstrel4EventsFromCurrentNotes (lane);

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

    const auto seed = static_cast<std::uint32_t> (settings.seed);
    KSLazyMt19937 fillRandom (seed ^ 0x8DA6B343u);   // std::mt19937's outputs, without a block per draw
    std::optional<KSLazyMt19937> octaveRandom;   // seeded on its first draw: most fills never draw from it
    std::uniform_int_distribution<int> chanceDraw (1, 100);
    std::uniform_int_distribution<int> lengthDraw (0, 3);
    std::uniform_int_distribution<int> velocityDraw (-14, 8);

    const auto average = static_cast<int> (velocitySum / noteCount) - 4;
    const auto r = *root;
    const bool octavePossible = r + 12 <= settings.highNote
                                && std::find (scalePitches.begin(), scalePitches.end(), r + 12) != scalePitches.end();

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

        if (octavePossible)
        {
            if (! octaveRandom.has_value())
                octaveRandom.emplace (seed ^ 0x3B92F47Du);

            if (std::generate_canonical<double, 53> (*octaveRandom) < 0.125)
                pitch = r + 12;
        }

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

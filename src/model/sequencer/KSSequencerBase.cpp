/*
 * Supplies the parts of a riff lane that need no playhead: note lookups, default answers to the
 * virtual operations, and pitch-wheel arithmetic. The defaults let a lane render by itself, with
 * the transport taken as playing and positions counted in ticks. State handed between rendering
 * and its callers passes through here too: boundary counts are read and cleared, while a resync is
 * only flagged for a later rendering call. All of it relies on the caller holding the lane lock.
 */
#include "model/sequencer/KSSequencerBase.h"

#include "model/sequencer/KSGlobal.h"

#include <algorithm>
#include <cmath>

// getSamplesPerDoubleNote() indexes a KSGlobal table with an index from KSNoteLengths, so a note
// length added on one side only must stop the build.
static_assert (KSNoteLengths::count == KSGlobal::numNoteLengths);

KSSequencerBase::KSSequencerBase (std::uint8_t laneIndex)
    : index (laneIndex)
{
    // Volume bypass is on by default, so these velocities apply from the start; the member
    // initialiser alone would leave them at zero.
    generatedVolumes.fill (80);
}

KSSequencerBase::~KSSequencerBase() = default;

//==============================================================================
std::optional<std::uint8_t> KSSequencerBase::getNoteIndexAtStep (std::uint8_t step) const
{
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        const auto& note = notes[i];
        const int first = note.step / engineStepsPerStep;
        // Whole steps only: start 150 with length 100 gives first 1 and last 2, covering step 1,
        // while length 40 gives last 1 and covers nothing.
        const int last = ((note.step + note.length) / engineStepsPerStep) % 256;

        if (first <= step && step < std::max (first, last))
            return static_cast<std::uint8_t> (i);
    }

    return std::nullopt;
}

std::optional<KSNote> KSSequencerBase::getNoteAtStep (std::uint8_t step) const
{
    // The qualified call bypasses virtual dispatch, so overriding getNoteIndexAtStep() does not
    // change this lookup.
    if (const auto found = KSSequencerBase::getNoteIndexAtStep (step))
        return notes[*found];

    return std::nullopt;
}

std::optional<KSNote> KSSequencerBase::getNoteAtEngineStep (std::uint16_t position) const
{
    for (const auto& note : notes)
    {
        // The end is exclusive. A sum past 65535 wraps below the start, and the max() then leaves
        // an empty range.
        const int end = (note.step + note.length) % 65536;

        if (note.step <= position && position < std::max (end, static_cast<int> (note.step)))
            return note;
    }

    return std::nullopt;
}

//==============================================================================
std::uint8_t KSSequencerBase::getNumGategridBlocks() const
{
    return gategridBlockCount;
}

bool KSSequencerBase::getGategridBlockActive (std::uint8_t block)
{
    return block < maxGategridBlocks && gategridBlockActive[block];
}

void KSSequencerBase::insertMessage (const juce::MidiMessage&, std::uint32_t, std::uint32_t)
{
}

void KSSequencerBase::onProcessMessagesNewStep()
{
}

double KSSequencerBase::getSamplesPerDoubleNote()
{
    return KSGlobal::noteFactors[KSNoteLengths::toTableIndex (quantization)] * 8.0 * 960.0;
}

double KSSequencerBase::getPlayheadSample (std::uint32_t sampleIndex)
{
    return static_cast<double> (sampleIndex);
}

bool KSSequencerBase::isPlayheadPlaying() const
{
    return true;
}

bool KSSequencerBase::isPlayheadPreviewing() const
{
    return false;
}

bool KSSequencerBase::isMidiKeyboardNoteActive() const
{
    return true;
}

int KSSequencerBase::transposePitchIfNeeded (int pitch) const
{
    return pitch;
}

int KSSequencerBase::getOutputChannel() const
{
    return 1;
}

float KSSequencerBase::getArticulationMultiplier() const
{
    return 1.0f;
}

std::optional<KSBend> KSSequencerBase::getBendMessageForCurrentEffect()
{
    return std::nullopt;
}

//==============================================================================
KSSequencerBase::BoundaryCounts KSSequencerBase::getBoundaryCounts() const noexcept
{
    return { riffBoundary, halfPointCount, quarterPointCount };
}

KSSequencerBase::BoundaryCounts KSSequencerBase::takeBoundaryCounts() noexcept
{
    // Copy first, since the resets below would otherwise wipe the result.
    const auto counts = getBoundaryCounts();
    riffBoundary = false;
    halfPointCount = 0;
    quarterPointCount = 0;
    return counts;
}

void KSSequencerBase::requestTransportResync() noexcept
{
    resyncRequested = true;
    flushRequested = true;
    started = false;
}

void KSSequencerBase::silenceVoices() noexcept
{
    for (auto* voice : { &noteVoice, &legatoVoice, &releaseVoice })
    {
        voice->active = false;
        voice->stepsLeft = 0;
        voice->gate = 0;
        voice->sampleCounter = 0;
    }

    bendActive = false;
    flushRequested = false;
    // With the bits cleared, the lane sends no note-offs for these notes, so the caller must.
    soundingNotes.fill (0);
    soundingVelocity.store (0, std::memory_order_relaxed);
}

//==============================================================================
double KSSequencerBase::shuffleSplitFor (std::uint8_t shuffleAmount) noexcept
{
    // 0 gives an even 0.5, 40 gives 0.6 and 100 gives 0.75.
    return 0.5 + shuffleAmount * 0.25 * 0.01;
}

int KSSequencerBase::getPitchWheelValue (const KSBend& bend, double u, int currentStepIndex) noexcept
{
    if (bend.shapeIndex >= KSGlobal::numBendShapes)
        return 8192;

    const auto& shape = KSGlobal::bendShapes[bend.shapeIndex];

    // A bend at step 4 with length 8 has t = 0.25 at u = 6; the minimum of 1 prevents division by
    // zero.
    const auto t = shape.perStep ? static_cast<float> (u - currentStepIndex)
                                 : std::clamp (static_cast<float> ((u - bend.step) / std::max (static_cast<int> (bend.length), 1)), 0.0f, 1.0f);

    const auto value = shape.curve (t);
    const auto semitones = static_cast<float> (bend.amount) * (2.0f * value - 1.0f);

    // The centre 8192 has 8191 values above it and 8192 below, hence two scales: +12 semitones
    // gives 16383, -12 gives 0. Amounts beyond 12 would leave the 14-bit range.
    if (semitones > 0.0f)
        return static_cast<int> (semitones * 8191.0f / 12.0f + 8192.0f);

    return static_cast<int> ((semitones + 12.0f) * 8192.0f / 12.0f);
}

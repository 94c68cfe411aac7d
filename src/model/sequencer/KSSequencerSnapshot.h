#pragma once

#include "model/sequencer/KSSequencer.h"
#include "serialization/tarn/TarnReader.h"
#include "serialization/tarn/TarnWriter.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <span>

/** How much applySequencerSnapshot() restores. Stored nowhere; never renumber. */
enum class KSSequencerSnapshotApplyMode : std::uint8_t
{
    /** Everything a snapshot holds: the undo history and full remix slots. */
    Full = 0,
    /** The steps, both per-step volume arrays, the notes and the note-duration state. */
    PatternsOnly = 1
};

/** A value copy of the musical state of one lane: its pattern, playback settings, key and
    scale, gategrid flags and most of its dice settings. It keeps no reference to the lane.

    The undo history keeps six per step (one per lane, never stored); the performance
    manager keeps six per remix slot and stores them with serializeSequencerSnapshot_V2().
    Steps, notes and flags live in fixed-capacity storage, so a copy allocates only for the
    bends.

    Not held (and not changed by applying one): the lane's mode, mute, solo, link, riff
    lock, tune offset, infinity loop value, the per-step infinity settings, show-scale,
    staccato-all and legato-all flags, the temporarily-random flag and the note-length
    scaling; the dice's infinity pitch range (except through setPitchRange()), note-length
    percentage, articulation bypass and envelope slots. The undo history keeps those of
    them that editor gestures change as undo steps beside its snapshots
    (KSActionManager::Snapshot::LaneExtras), so this form, which the remix slots store,
    stays as it is.

    Applying one writes the step records below the steps count; the volumes of those past
    it come from the applied notes.
*/
struct KSSequencerSnapshot
{
    KSStepArray steps {};
    KSNoteList notes;
    KSSequencer::NoteDurationState noteDurationState;
    KSBendList bends;
    std::array<std::uint8_t, numLaneSteps> generatedVolumes {};
    std::array<bool, numLaneSteps> manualVolumeOverrides {};

    KSNoteLength quantization = 0;
    std::uint8_t stepsCount = 0;
    KSSequencerRange range;
    std::uint8_t shuffle = 0;
    KSMotion motion = KSMotion::forward;
    KSInfinityMode infinityMode = KSInfinityMode::infinity;
    std::uint8_t infinitySteps = 0;
    bool infinityActive = false;
    std::uint16_t scaleType = 0;
    std::uint8_t scaleKey = 0;
    std::uint8_t octave = 0;
    bool isActive = false;
    bool bypassVolume = false;
    bool bypassDensity = false;
    bool bypassBend = false;
    bool foldActive = false;
    std::array<bool, KSSequencerBase::maxGategridBlocks> gategridBlocks {};
    std::array<bool, KSSequencerBase::maxGategridBlocks> gategridLocks {};
    double gategridPlaybackSpeed = 1.0;

    bool diceLockPitch = false;
    bool diceLockVolume = false;
    bool diceLockDensity = false;
    bool diceLockBend = false;
    bool dicePitchRangeLocked = false;
    juce::Range<int> dicePitchRange;
    juce::Range<int> diceVolumeRange;
    juce::Range<int> diceDensityRange;
    juce::Range<int> diceBendRange;
    bool diceVolumeRangeUseFull = false;
    std::uint8_t diceRootNotesPercent = 0;
    std::uint8_t diceRootGhostFillPercent = 0;
    std::uint8_t diceComplexity = 0;
    bool diceRepeatNotes = false;
    std::uint8_t diceStaccatoStepsPercent = 0;
    std::uint8_t diceLegatoStepsPercent = 0;
    std::uint8_t diceDensityStepsPercent = 0;
    std::uint8_t diceBendStepsPercent = 0;
    KSBendShapeSet diceSelectedBendShapes;

    /** Every field compared by value: notes, bends and the per-step arrays element by
        element, the note-duration state by its own comparison, the playback speed
        numerically (a NaN equals nothing). The undo history drops a step equal to the one
        before it; the performance manager tells from it whether the lanes still hold a
        remix.
    */
    bool operator== (const KSSequencerSnapshot&) const = default;
};

/** Copies the lane into a snapshot: blocks past the lane's gategrid block count (the central
    model's, through the lane's host) stay false. Holds the lane lock and then the dice lock
    while it copies, so the audio thread's edits (evolving modes, MIDI-mapped commands)
    cannot leave it half old, half new. Any thread; notifies nothing. Allocates for the
    bends.
*/
KSSequencerSnapshot captureSequencerSnapshot (KSSequencer& lane);

/** The same copy into a snapshot that exists already, for the audio thread (quantised
    remixes, undo steps opened by a MIDI-mapped command): every field is overwritten, and the
    bends are assigned into the snapshot's own list, so nothing is allocated while that list
    has room (makeSequencerSnapshotStorage() gives it room for a full lane).
*/
void captureSequencerSnapshotInto (KSSequencer& lane, KSSequencerSnapshot& snapshot);

/** An empty snapshot whose bend list has room for one bend per step, so that capturing into
    it never allocates.
*/
KSSequencerSnapshot makeSequencerSnapshotStorage();

/** Puts a snapshot back through the lane's, its scale's and its dice's own operations, which
    check, clamp or refuse what they are given and notify what changes. Holds the lane lock
    for the whole apply (each operation takes its own lock as well), so a block renders the
    lane before or after, never between; the caller may hold the processor's callback lock
    too. Message thread.
*/
void applySequencerSnapshot (KSSequencer& lane, const KSSequencerSnapshot& snapshot, KSSequencerSnapshotApplyMode mode);

/** Writes the snapshot's 43 elements into the writer's current object (the remix slot's lane
    object). Writer errors propagate. No lock: the snapshot belongs to the caller.
*/
void serializeSequencerSnapshot_V2 (const KSSequencerSnapshot& snapshot,
                                    tarn::Writer<tarn::SerializationV2Detail::ImmediateWriterBackend>& writer);

/** Reads the elements of the reader's current object over the snapshot, which the caller
    has filled beforehand (the performance manager with a capture of the lane): what is not
    stored, or stored in another form, keeps its value; a missing `bypassVolume` reads as
    true, missing gategrid strings as all blocks off, missing generated volumes from the
    step volumes. The note-duration state, which is not stored, comes back empty. Reader
    errors (tarn::SerializationError) propagate and leave the snapshot as it was.
*/
void deserializeSequencerSnapshot_V2 (KSSequencerSnapshot& snapshot, const tarn::Reader& reader);

/** deserializeSequencerSnapshot_V2, telling whether the object holds an element of every
    id serializeSequencerSnapshot_V2 writes. The whole object's element headers are read: a
    fault anywhere in it raises, and leaves the snapshot as it was.

    An object as this program writes it (exactly those elements, in that order) is read in
    one pass: its headers in stored order, then each element decoded from where it lies.
    Any other object is read element by element through lookups of their ids. Both give
    every field from the same element and decode it the same way, so the result and the
    faults are the same; only the time differs.
*/
bool deserializeWholeSequencerSnapshot_V2 (KSSequencerSnapshot& snapshot, const tarn::Reader& reader);

/** deserializeWholeSequencerSnapshot_V2 for a snapshot that is a new one
    (KSSequencerSnapshot()), read straight into it instead of over a copy: a fault raises and
    leaves it a new one again. What it gives is what the copy would.
*/
bool deserializeWholeSequencerSnapshotOverDefault_V2 (KSSequencerSnapshot& snapshot, const tarn::Reader& reader);

/** The same read, always element by element through lookups (for tests that compare the
    two ways).
*/
bool deserializeWholeSequencerSnapshotByLookups_V2 (KSSequencerSnapshot& snapshot, const tarn::Reader& reader);

/** Whether the object is read in one pass: it holds exactly the elements
    serializeSequencerSnapshot_V2 writes, in that order, and nothing else.
*/
bool readsSequencerSnapshotInOnePass (const tarn::Reader& reader);

/** Whether the object's element headers are those serializeSequencerSnapshot_V2 writes,
    byte for byte but for the sizes of its notes, bends, scale type and bend shapes: such an object is read in one
    pass without decoding its headers one by one.
*/
bool readsSequencerSnapshotInWrittenShape (const tarn::Reader& reader);

/** The ids of the elements serializeSequencerSnapshot_V2 writes, in the order written. */
std::span<const std::uint32_t> sequencerSnapshotElementIds() noexcept;

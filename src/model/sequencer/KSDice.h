#pragma once

#include "KSScratchArena.h"
#include "model/sequencer/KSBend.h"
#include "model/sequencer/KSListenerList.h"
#include "model/sequencer/KSMidiCommandId.h"
#include "model/sequencer/KSNote.h"
#include "model/sequencer/KSRecursiveLock.h"
#include "model/sequencer/KSSequencerTypes.h"
#include "model/sequencer/KSStep.h"
#include "serialization/tarn/TarnReader.h"
#include "serialization/tarn/TarnWriter.h"

#include <juce_core/juce_core.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class KSScale;
class KSSequencer;
class KSSequencerHost;

/** The bend shapes (indices into KSGlobal::bendShapes) that randomisation may use. */
using KSBendShapeSet = std::bitset<13>;

/** The randomisation settings of one lane and the randomisers that rewrite the lane from them.

    Every lane owns one dice, built with it and living as long as it. The dice keeps
    references to its lane's steps, notes, bends and scale and rewrites them directly; the
    randomisers notify nothing themselves (the lane operations they call do, and their callers
    announce the new pattern).

    Locking: the dice has its own recursive, priority-inheriting lock, taken by every setter
    and by the randomisers. Where the lane lock is needed as well it is always taken first:
    the randomisers expect their caller to hold the lane lock, and the operations that write
    through the lane (the volume rescale, slice and shuffle) take it before the dice lock.
    Getters read without a lock.

    Notifications follow KSListenerList: on the message thread the listeners run at once,
    after the dice lock is released (they may call back into the dice, and may take lane
    locks, which come before it); from any other thread the call is
    posted with copies of its arguments. Setters compare first: an unchanged value changes
    nothing, notifies nobody and pushes no host parameter.
*/
class KSDice
{
public:
    /** Observers of the dice settings, called on the message thread only; lane is the lane
        index 0-5. Every method has an empty default.
    */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void lockPitchChanged (std::uint8_t /*lane*/, bool /*locked*/) {}
        virtual void lockVolumeChanged (std::uint8_t /*lane*/, bool /*locked*/) {}
        virtual void lockDensityChanged (std::uint8_t /*lane*/, bool /*locked*/) {}
        virtual void lockBendChanged (std::uint8_t /*lane*/, bool /*locked*/) {}
        virtual void pitchRangeLockChanged (std::uint8_t /*lane*/, bool /*locked*/) {}
        virtual void pitchRangeChanged (std::uint8_t /*lane*/, const juce::Range<int>& /*range*/) {}
        virtual void infinityPitchRangeChanged (std::uint8_t /*lane*/, const juce::Range<int>& /*range*/) {}
        virtual void volumeRangeChanged (std::uint8_t /*lane*/, const juce::Range<int>& /*range*/) {}
        virtual void densityRangeChanged (std::uint8_t /*lane*/, const juce::Range<int>& /*range*/) {}
        virtual void bendRangeChanged (std::uint8_t /*lane*/, const juce::Range<int>& /*range*/) {}
        virtual void volumeRangeUseFullChanged (std::uint8_t /*lane*/, bool /*useFull*/) {}
        virtual void riffComplexityChanged (std::uint8_t /*lane*/, std::uint8_t /*percent*/) {}
        virtual void rootNotesPercentChanged (std::uint8_t /*lane*/, std::uint8_t /*percent*/) {}
        virtual void rootGhostFillPercentChanged (std::uint8_t /*lane*/, std::uint8_t /*percent*/) {}
        virtual void noteLengthPercentChanged (std::uint8_t /*lane*/, std::uint8_t /*percent*/) {}
        virtual void repeatNotesChanged (std::uint8_t /*lane*/, bool /*repeat*/) {}
        virtual void staccatoStepsPercentChanged (std::uint8_t /*lane*/, std::uint8_t /*percent*/) {}
        virtual void legatoStepsPercentChanged (std::uint8_t /*lane*/, std::uint8_t /*percent*/) {}
        virtual void bypassArticulationChanged (std::uint8_t /*lane*/, bool /*bypass*/) {}
        /** Declared for the views; no dice operation sends it. */
        virtual void velocityEnvelopesChanged (std::uint8_t /*lane*/) {}
        /** Declared for the views; no dice operation sends it. */
        virtual void densityEnvelopesChanged (std::uint8_t /*lane*/) {}
        virtual void densityStepsPercentChanged (std::uint8_t /*lane*/, std::uint8_t /*percent*/) {}
        virtual void bendStepsPercentChanged (std::uint8_t /*lane*/, std::uint8_t /*percent*/) {}
        virtual void selectedBendShapesChanged (std::uint8_t /*lane*/, KSBendShapeSet /*shapes*/) {}
    };

    /** One envelope slot: empty, or 128 per-step values. Kept and stored, not used. */
    using Envelope = std::optional<std::array<std::uint8_t, numLaneSteps>>;
    static constexpr std::size_t numVelocityEnvelopes = 6;
    static constexpr std::size_t numDensityEnvelopes = 8;

    /** The fold pitch table: the pitches that the pitch range counts, ascending. Unfolded it
        holds 0-127 (index and pitch are the same); folded, the distinct in-scale pitches.
    */
    struct PitchTable
    {
        std::array<std::int32_t, 128> entries {};
        std::int32_t count = 0;
    };

    /** Builds the dice of lane (its index, steps, notes, bends and scale are taken from it)
        with every setting at its default and a randomly seeded generator. Only references are
        stored, so the lane may still be under construction.
    */
    KSDice (KSSequencer& lane, KSSequencerHost& host);

    //==============================================================================
    /** The dice lock; taken after the lane lock where both are needed. */
    const KSRecursiveLock& getLock() const noexcept  { return lock; }

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    std::uint8_t getLaneIndex() const noexcept  { return laneIndex; }

    //==============================================================================
    // Getters. Each reads under the dice lock (the setters run on the message, audio and
    // host threads); a caller that holds the lane lock may call them, since the dice lock
    // comes after it.

    bool isLockPitch() const noexcept                         { const ScopedLock sl (lock); return lockPitch; }
    bool isLockVolume() const noexcept                        { const ScopedLock sl (lock); return lockVolume; }
    bool isLockDensity() const noexcept                       { const ScopedLock sl (lock); return lockDensity; }
    bool isLockBend() const noexcept                          { const ScopedLock sl (lock); return lockBend; }
    bool isPitchRangeLocked() const noexcept                  { const ScopedLock sl (lock); return pitchRangeLocked; }
    /** Indices into the fold pitch table, both ends included (pitches while unfolded). */
    juce::Range<int> getPitchRange() const noexcept           { const ScopedLock sl (lock); return pitchRange; }
    juce::Range<int> getInfinityPitchRange() const noexcept   { const ScopedLock sl (lock); return infinityPitchRange; }
    juce::Range<int> getVolumeRange() const noexcept          { const ScopedLock sl (lock); return volumeRange; }
    juce::Range<int> getDensityRange() const noexcept         { const ScopedLock sl (lock); return densityRange; }
    juce::Range<int> getBendRange() const noexcept            { const ScopedLock sl (lock); return bendRange; }
    bool isVolumeRangeUseFull() const noexcept                { const ScopedLock sl (lock); return volumeRangeUseFull; }
    std::uint8_t getRiffComplexity() const noexcept           { const ScopedLock sl (lock); return riffComplexity; }
    std::uint8_t getRootNotesPercent() const noexcept         { const ScopedLock sl (lock); return rootNotesPercent; }
    std::uint8_t getRootGhostFillPercent() const noexcept     { const ScopedLock sl (lock); return rootGhostFillPercent; }
    std::uint8_t getNoteLengthPercent() const noexcept        { const ScopedLock sl (lock); return noteLengthPercent; }
    bool isRepeatNotes() const noexcept                       { const ScopedLock sl (lock); return repeatNotes; }
    std::uint8_t getStaccatoStepsPercent() const noexcept     { const ScopedLock sl (lock); return staccatoStepsPercent; }
    std::uint8_t getLegatoStepsPercent() const noexcept       { const ScopedLock sl (lock); return legatoStepsPercent; }
    bool isBypassArticulation() const noexcept                { const ScopedLock sl (lock); return bypassArticulation; }
    std::uint8_t getDensityStepsPercent() const noexcept      { const ScopedLock sl (lock); return densityStepsPercent; }
    std::uint8_t getBendStepsPercent() const noexcept         { const ScopedLock sl (lock); return bendStepsPercent; }
    KSBendShapeSet getSelectedBendShapes() const noexcept     { const ScopedLock sl (lock); return selectedBendShapes; }

    /** The envelope slots have no setters; the state reader fills them under the dice lock. */
    std::array<Envelope, numVelocityEnvelopes>& getVelocityEnvelopes() noexcept              { return velocityEnvelopes; }
    const std::array<Envelope, numVelocityEnvelopes>& getVelocityEnvelopes() const noexcept  { return velocityEnvelopes; }
    std::array<Envelope, numDensityEnvelopes>& getDensityEnvelopes() noexcept                { return densityEnvelopes; }
    const std::array<Envelope, numDensityEnvelopes>& getDensityEnvelopes() const noexcept    { return densityEnvelopes; }

    /** The dice's own generator; draw from it only under the dice lock. */
    juce::Random& getRandom() noexcept  { return random; }

    //==============================================================================
    // Setters. Each takes the dice lock, stores a changed value, notifies the listener
    // method of the same name and, where named, pushes the lane's host parameter.

    void setLockPitch (bool shouldLock);
    void setLockVolume (bool shouldLock);
    void setLockDensity (bool shouldLock);
    void setLockBend (bool shouldLock);
    void setPitchRangeLocked (bool shouldLock);

    /** Clamps both ends into 0-127 and orders them, stores the range (pitchRangeChanged,
        sent after the dice lock is released) and always passes it on to
        setInfinityPitchRange(), also when the pitch range itself is unchanged.
    */
    void setPitchRange (int start, int end);
    void setPitchRange (juce::Range<int> range)  { setPitchRange (range.getStart(), range.getEnd()); }

    /** Stored as given, without clamping. */
    void setInfinityPitchRange (juce::Range<int> range);

    /** The generation engines' proposal for their style: taken (through setPitchRange())
        only while the pitch range is not locked.
    */
    void setAutoGeneratedPitchRange (juce::Range<int> range);

    /** Stored as given. Clears the full-range flag first (without rescaling the steps). */
    void setVolumeRange (juce::Range<int> range);

    /** Whether the lane's step volumes span 0-127 instead of the volume range. With
        rescaleSteps the volumes of the lane's playing steps are converted between the two
        forms (under the lane lock, taken before the dice lock) and written through
        KSSequencer::setStep() with a step-pattern notification.
    */
    void setVolumeRangeUseFull (bool useFull, bool rescaleSteps);

    void setDensityRange (juce::Range<int> range);
    void setBendRange (juce::Range<int> range);

    // The percentages are stored as given (callers keep them within 0-100).
    void setRiffComplexity (std::uint8_t percent);         ///< pushes "mode-pitch-complexity"
    void setRootNotesPercent (std::uint8_t percent);       ///< pushes "root-notes"
    void setRootGhostFillPercent (std::uint8_t percent);
    void setNoteLengthPercent (std::uint8_t percent);      ///< pushes "note-length"
    void setRepeatNotes (bool shouldRepeat);               ///< pushes "mode-pitch-repeat-notes"
    void setStaccatoStepsPercent (std::uint8_t percent);   ///< pushes "mode-duration-staccato-notes"
    void setLegatoStepsPercent (std::uint8_t percent);     ///< pushes "mode-duration-legato-notes"
    void setBypassArticulation (bool shouldBypass);
    void setDensityStepsPercent (std::uint8_t percent);    ///< pushes "mode-density-note-amount"
    void setBendStepsPercent (std::uint8_t percent);       ///< pushes "mode-bend-note-amount"

    /** An empty set is refused: the stored set stays, and the listeners are still told the
        set they must show. An unchanged set returns at once.
    */
    void setSelectedBendShapes (KSBendShapeSet shapes);

    //==============================================================================
    // The fold pitch table. The lane's fold, key and scale operations rebuild it under the
    // lane lock; the dice only reads it.

    PitchTable& getPitchTable() noexcept              { return pitchTable; }
    const PitchTable& getPitchTable() const noexcept  { return pitchTable; }

    /** The table entry at index, clamped to 0..count - 1; 0 for an empty table. */
    int pitchAtTableIndex (int index) const noexcept;

    /** While set, a refresh of the table (KSSequencer::refreshFoldPitchTable()) fills it with
        the lane's in-scale pitches; otherwise with 0-127.
    */
    bool isFoldFollowsScale() const noexcept          { return foldFollowsScale; }
    void setFoldFollowsScale (bool follows) noexcept  { foldFollowsScale = follows; }

    //==============================================================================
    // Randomisers. Each takes the lane lock (generation already holds it) and then the dice
    // lock, for the whole call.

    /** Rewrites what mode names (pitch: rhythm, pitches and articulation; volume; density;
        bend; all: the four in that order), each only while its lock is clear. Duration and
        unknown modes change nothing. New notes go through KSSequencer::appendNote(); all
        other writes go straight into the lane's data without notifications.
    */
    void randomizePattern (KSMode mode);

    /** Cuts the lane into slices at its locked notes, exchanges notes of compatible length
        between slices and shuffles the notes and rests of every slice, each note keeping its
        pitch, its length and the step record of its start step. Takes the lane lock and then
        the dice lock itself. KSSequencer::sliceAndShuffle() announces the result.
    */
    void sliceAndShufflePattern();

    //==============================================================================
    //== Remix, smart and genre randomisers (KSDice.Remix.cpp)

    /** Varies a pattern (these arrays need not be the lane's own; the caller holds the lock
        of the lane they belong to): re-pitches one pair of notes per seven notes in the riff
        (unless the pitch lock is set; locked notes keep their pitch) and re-rolls the
        volume of their steps (unless locked), re-rolls the densities like the density
        randomiser (unless locked), and moves every note whose pitch the pitch range does not
        offer onto it, keeping the outliers' contour. Nothing without notes in the riff or
        without an available pitch. Takes the dice lock; draws from the dice's generator.
    */
    void remixPattern (KSStepArray& stepsToRemix, KSNoteList& notesToRemix);

    /** Builds the lane from two patterns of random smart-list presets: the low notes of one
        and the high notes of the other, each note at most one step long, then fits them to
        the scale and focuses the pitch range on them. With an empty smart list, or a first
        preset without notes for this lane, the lane is erased. A smart preset that cannot be
        read changes nothing and gives a failed result naming it. Takes the lane lock and
        then the dice lock; reads no file.
    */
    juce::Result smartPattern();

    /** The legacy genre generator's variation: the lane takes key and scale type and is
        fitted to them, every lane of the model gets this dice's pitch range, and the lane's
        pattern is remixed five times. Takes each lane's lock (and its dice's) only inside the
        operations it calls, one lane at a time; the remixes run under this lane's lock.
    */
    void randomizeGenrePattern (std::uint8_t key, std::uint16_t scaleType);

    //==============================================================================
    // Random and pitch helpers. They take no lock: call them under the dice or lane lock.

    /** A one-step bend on step for the lane's live bend effect: one of the selected bend
        shapes (shape 0 when none is selected), picked as the bend randomiser picks it, and
        an amount drawn from the bend range. Takes the dice lock; never allocates, so the
        audio thread may call it.
    */
    KSBend drawEffectBend (std::uint8_t step);

    /** stepsCount flags, min (count, stepsCount) of them 1, in random order. */
    KSScratchVector<std::uint8_t> randomSelectedSteps (std::uint8_t count) const;

    /** The start step (start / 100) of every note that starts before engine step 3200, in
        note order; duplicates stay.
    */
    KSScratchVector<std::uint8_t> getEnabledStepsIndex (const KSNoteList& notes) const;

    /** The sorted distinct in-scale pitches that the pitch range offers. */
    KSScratchVector<std::uint8_t> getAvailablePitchRange() const;

    /** The sorted distinct pitches of the notes (empty notes included). */
    KSScratchVector<std::uint8_t> getUsedPitch (const KSNoteList& notes) const;

    /** getAvailablePitchRange() without the pitches of getUsedPitch (notes). */
    KSScratchVector<std::uint8_t> getAvailablePitch (const KSNoteList& notes) const;

    //==============================================================================
    //== State (KSDice.State.cpp)
    // The dice object ("dice" inside the lane's object) of the binary state, and the "Dice"
    // element of version-1 XML state. A load reads everything it needs first and changes the
    // dice only once the whole object has been read, so a damaged object leaves the dice as
    // it was. Any thread; where the lane lock is needed as well it is taken first.

    using StateWriter = tarn::Writer<tarn::SerializationV2Detail::ImmediateWriterBackend>;

    /** Every setting the dice object stores, as a plain value. */
    struct StoredSettings
    {
        bool lockPitch = false;
        bool lockVolume = false;
        bool lockDensity = false;
        bool lockBend = false;
        bool pitchRangeLocked = false;
        juce::Range<int> pitchRange;
        juce::Range<int> volumeRange;
        juce::Range<int> densityRange;
        juce::Range<int> bendRange;
        bool volumeRangeUseFull = false;
        std::uint8_t riffComplexity = 0;
        std::uint8_t rootNotesPercent = 0;
        std::uint8_t rootGhostFillPercent = 0;
        std::uint8_t noteLengthPercent = 0;
        bool repeatNotes = false;
        std::uint8_t staccatoStepsPercent = 0;
        std::uint8_t legatoStepsPercent = 0;
        std::uint8_t densityStepsPercent = 0;
        std::uint8_t bendStepsPercent = 0;
        std::array<Envelope, numVelocityEnvelopes> velocityEnvelopes {};
        std::array<Envelope, numDensityEnvelopes> densityEnvelopes {};
        KSBendShapeSet selectedBendShapes { 1 };

        bool operator== (const StoredSettings&) const = default;
    };

    /** Writes the dice's 22 elements into the writer's current object (the lane's "dice"
        child object). Takes the dice lock while it reads the settings; writer errors
        propagate.
    */
    void serialize_V2 (StateWriter& writer) const;

    /** Reads the reader's current object (the lane's "dice" child object) and applies it
        through the setters, which notify what changed; the envelope slots that the object
        names are written directly. A missing or mistyped setting takes its default.
        Raises tarn::SerializationError for a missing envelope dictionary ("element not
        found"), a non-dictionary under its id ("element type error") or a badly sized
        `index` or range ("wrong property size"); the dice is then unchanged.
    */
    void deserialize_V2 (const tarn::Reader& reader);

    /** Reads a version-1 "Dice" element (attribute form or base64 data-block form) and
        resets everything that form does not hold; then tells 19 listener methods, whatever
        changed. A null element changes and tells nothing.
    */
    void deserialize_V1 (const juce::XmlElement* element);

    /** The dice's current stored settings, read under the dice lock. */
    StoredSettings getStoredSettings() const;

    /** Reads a dice object over settings, which gives every envelope slot the object does
        not name. Touches no dice; raises what deserialize_V2() raises.
    */
    static void readStoredSettings_V2 (StoredSettings& settings, const tarn::Reader& reader);

    /** The ids of the elements serialize_V2 writes, in the order written: an object that holds
        exactly these is read in one pass. */
    static std::span<const std::uint32_t> storedElementIds() noexcept;

    /** Applies settings as deserialize_V2() does, under the dice lock; the listeners are
        told (and the host parameters pushed) once the lock is released. Never throws.
    */
    void applyStoredSettings (const StoredSettings& settings);

    /** Calls edit with the current settings under the dice lock and applies what it leaves,
        as applyStoredSettings() does (a remix key's snapshot applies part of the settings
        so). Allocates nothing; edit must not throw.
    */
    template <typename Edit>
    void editStoredSettings (Edit&& edit)
    {
        AppliedSettings applied;

        {
            const ScopedLock sl (lock);
            auto staged = getStoredSettings();
            edit (staged);
            applied = applyStoredSettingsLocked (staged);
        }

        notifyAppliedSettings (applied);
    }

private:
    using ScopedLock = KSRecursiveLock::ScopedLockType;

    /** The common setter: under the lock, stores a changed value; then, with the lock
        released, notifies method and, when commandId is not 0, pushes the lane's host
        parameter of that command.
    */
    template <typename Value, typename Param>
    void setAndNotify (Value& field, Value newValue, void (Listener::*method) (std::uint8_t, Param),
                       KSMidiCommandId commandId = 0);

    /** What a stored-settings load changed, for the notifications sent once the dice lock
        is released.
    */
    struct AppliedSettings
    {
        StoredSettings before, after;
        juce::Range<int> infinityRangeBefore;
        KSBendShapeSet requestedBendShapes;
    };

    /** Stores the settings as the setters would; the caller holds the dice lock. */
    AppliedSettings applyStoredSettingsLocked (const StoredSettings& settings);
    /** Tells what changed (and pushes the host parameters the setters push); the caller
        does not hold the dice lock.
    */
    void notifyAppliedSettings (const AppliedSettings& applied);

    /** An integer in [a, b] from the dice's generator; a when b < a. */
    int drawBetween (int a, int b);
    /** An integer in [0, bound) from the dice's generator; 0 when bound <= 0. */
    int drawBelow (int bound);

    /** The pitch range as pitches: its two ends looked up in the fold pitch table. */
    juce::Range<int> getPitchRangeAsPitches() const noexcept;

    void randomizePitchBlock (int targetNotes);
    void randomizeVolumeBlock();
    void randomizeDensityBlock();
    void randomizeBendBlock();

    bool lockPitch = false;
    bool lockVolume = false;
    bool lockDensity = false;
    bool lockBend = false;
    bool pitchRangeLocked = false;
    juce::Range<int> pitchRange { 48, 84 };
    juce::Range<int> infinityPitchRange { 0, 127 };
    juce::Range<int> volumeRange { 60, 127 };
    juce::Range<int> densityRange { 1, 4 };
    juce::Range<int> bendRange { 1, 3 };
    bool volumeRangeUseFull = false;
    std::uint8_t riffComplexity = 40;
    std::uint8_t rootNotesPercent = 35;
    std::uint8_t rootGhostFillPercent = 0;
    std::uint8_t noteLengthPercent = 50;
    bool repeatNotes = true;
    std::uint8_t staccatoStepsPercent = 50;
    std::uint8_t legatoStepsPercent = 50;
    bool bypassArticulation = false;
    std::uint8_t densityStepsPercent = 0;
    std::uint8_t bendStepsPercent = 0;
    std::array<Envelope, numVelocityEnvelopes> velocityEnvelopes {};
    std::array<Envelope, numDensityEnvelopes> densityEnvelopes {};
    KSBendShapeSet selectedBendShapes { 1 };
    juce::Random random;

    KSSequencer& sequencer;
    KSSequencerHost& host;
    KSStepArray& steps;
    KSNoteList& notes;
    KSBendList& bends;
    KSScale& scale;
    const std::uint8_t laneIndex;

    PitchTable pitchTable;
    bool foldFollowsScale = false;

    KSRecursiveLock lock;
    KSListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSDice)
};

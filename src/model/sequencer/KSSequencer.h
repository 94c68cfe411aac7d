#pragma once

#include "model/sequencer/KSDice.h"
#include "model/sequencer/KSListenerList.h"
#include "model/sequencer/KSRecursiveLock.h"
#include "model/sequencer/KSRemixLoader.h"
#include "model/sequencer/KSScale.h"
#include "model/sequencer/KSSequencerBase.h"
#include "model/sequencer/KSSequencerHost.h"
#include "model/sequencer/Ostrel4DebugRenderedNote.h"
#include "KSScratchArena.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>
#include <set>

class KSPlayhead;

/** One riff lane of the model.

    The lane adds to its data and renderer (KSSequencerBase) the lane lock, its key and
    scale, its listener list, its playback and evolving-mode settings and every operation
    that changes it. The central model builds six of them (indices 0-5), registers itself
    as a listener of each and keeps them until it is destroyed; it implements
    KSSequencerHost, through which the lane reaches the model, the performance keyboard and
    the MIDI manager.

    Locking: every operation that reads or writes lane data takes the lane lock (recursive
    and priority-inheriting), so the audio thread, which holds it around each rendered
    segment, sees every edit whole. Code outside the lane that touches its data directly
    (the processor's per-block flags, the central model's selection, snapshots) takes
    getLock() first.

    Notifications: operations notify while they still hold the lock; on the message thread
    the listeners run at once (inside the lock, and may call back into the lane), from any
    other thread the call is posted to the message thread with copies of the arguments.
    setMode(), setPlaybackSpeedMultiplier() and blinkDiceButton() notify without the lock.
*/
class KSSequencer : public KSSequencerBase
{
public:
    /** Observers of a lane, called on the message thread only. Every method has an empty
        default; lane is the lane index 0-5.
    */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void activeStateChanged (bool /*active*/) {}
        virtual void muteChanged (std::uint8_t /*lane*/, bool /*mute*/) {}
        virtual void soloChanged (std::uint8_t /*lane*/, bool /*solo*/) {}
        /** Declared for the views; no lane operation sends it. */
        virtual void playingStateChanged (std::uint8_t /*lane*/, bool /*playing*/) {}
        virtual void modeChanged (std::uint8_t /*lane*/, KSMode /*mode*/) {}
        virtual void stepChanged (std::uint8_t /*step*/) {}
        virtual void stepPatternUpdated() {}
        virtual void notePatternUpdated() {}
        virtual void bendPatternUpdated() {}
        /** Never sent: the step count is always 32. */
        virtual void stepsCountChanged (std::uint8_t /*lane*/, std::uint8_t /*count*/) {}
        virtual void rangeChanged (std::uint8_t /*lane*/, const KSSequencerRange& /*range*/) {}
        virtual void quantizationChanged (std::uint8_t /*lane*/, KSNoteLength /*quantization*/) {}
        virtual void shuffleChanged (std::uint8_t /*lane*/, std::uint8_t /*shuffle*/) {}
        virtual void motionChanged (std::uint8_t /*lane*/, KSMotion /*motion*/) {}
        virtual void staccatoAllChanged (std::uint8_t /*lane*/, bool /*staccato*/) {}
        virtual void legatoAllChanged (std::uint8_t /*lane*/, bool /*legato*/) {}
        virtual void infinityModeChanged (std::uint8_t /*lane*/, KSInfinityMode /*mode*/) {}
        virtual void infinityStepsChanged (std::uint8_t /*lane*/, std::uint8_t /*steps*/) {}
        virtual void infinityActiveChanged (std::uint8_t /*lane*/, bool /*active*/) {}
        virtual void infinityLoopChanged (std::uint8_t /*lane*/, std::uint8_t /*loop*/) {}
        virtual void volumeInfinityActiveChanged (std::uint8_t /*lane*/, bool /*active*/) {}
        virtual void volumeInfinityStepsChanged (std::uint8_t /*lane*/, std::uint8_t /*steps*/) {}
        virtual void volumeInfinityLoopChanged (std::uint8_t /*lane*/, std::uint8_t /*loop*/) {}
        virtual void pitchInfinityActiveChanged (std::uint8_t /*lane*/, bool /*active*/) {}
        virtual void pitchInfinityStepsChanged (std::uint8_t /*lane*/, std::uint8_t /*steps*/) {}
        virtual void pitchInfinityLoopChanged (std::uint8_t /*lane*/, std::uint8_t /*loop*/) {}
        virtual void bendInfinityActiveChanged (std::uint8_t /*lane*/, bool /*active*/) {}
        virtual void bendInfinityStepsChanged (std::uint8_t /*lane*/, std::uint8_t /*steps*/) {}
        virtual void bendInfinityLoopChanged (std::uint8_t /*lane*/, std::uint8_t /*loop*/) {}
        virtual void octaveStateChanged (std::uint8_t /*lane*/, std::uint8_t /*octave*/) {}
        virtual void bypassVolumeChanged (std::uint8_t /*lane*/, bool /*bypass*/) {}
        virtual void bypassDensityChanged (std::uint8_t /*lane*/, bool /*bypass*/) {}
        virtual void bypassBendChanged (std::uint8_t /*lane*/, bool /*bypass*/) {}
        virtual void showScaleActiveChanged (std::uint8_t /*lane*/, bool /*active*/) {}
        virtual void foldActiveChanged (std::uint8_t /*lane*/, bool /*active*/) {}
        /** Declared for the views; no lane operation sends it. */
        virtual void disintegrationActiveChanged (std::uint8_t /*lane*/, bool /*active*/) {}
        /** Declared for the views; no lane operation sends it. */
        virtual void growActiveChanged (std::uint8_t /*lane*/, bool /*active*/) {}
        /** Declared for the views; no lane operation sends it. */
        virtual void disintegrationGrowTimesChanged (std::uint8_t /*lane*/, std::uint8_t /*times*/) {}
        virtual void disintegrationGrowLoopChanged (std::uint8_t /*lane*/, std::uint8_t /*loop*/) {}
        virtual void linkChanged (std::uint8_t /*lane*/, bool /*link*/) {}
        /** The riff lock (setLocked) changed. */
        virtual void riffLockChanged (std::uint8_t /*lane*/, bool /*locked*/) {}
        virtual void temporarilyRandomChanged (bool /*random*/) {}
        virtual void tuneOffsetChanged (std::uint8_t /*lane*/, std::int32_t /*offset*/) {}
        virtual void gategridStateChanged (std::uint8_t /*lane*/) {}
        virtual void playbackSpeedChanged (std::uint8_t /*lane*/, double /*multiplier*/) {}
        virtual void patternGenerated (std::uint8_t /*lane*/) {}
        virtual void noteDurationChanged (std::uint8_t /*lane*/) {}
    };

    /** The settings of one per-step evolving lane (volume, pitch or bend infinity). */
    struct StepInfinity
    {
        // Written under the lane lock (mapped commands on the audio thread among others),
        // read by the views without it.
        KSRelaxedAtomic<bool> active { false };
        KSRelaxedAtomic<std::uint8_t> steps { 1 };
        KSRelaxedAtomic<std::uint8_t> loop { 0 };
    };

    /** Builds lane laneIndex (0-5) of the host's model; the host and the playhead outlive it.
        All 16 gategrid blocks start switched on.
    */
    KSSequencer (KSSequencerHost& host, KSPlayhead& playhead, std::uint8_t laneIndex);

    /** Listeners are not told. */
    ~KSSequencer() override;

    //==============================================================================
    /** The lane lock. */
    const KSRecursiveLock& getLock() const noexcept  { return lock; }

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    KSScale& getScale() noexcept              { return scale; }
    const KSScale& getScale() const noexcept  { return scale; }

    /** The lane's randomisation settings and randomisers. */
    KSDice& getDice() noexcept                { return dice; }
    const KSDice& getDice() const noexcept    { return dice; }

    /** The processor points the lane at this block's MIDI buffer before rendering (audio
        thread, under the lane lock); null drops the rendered messages. The buffer should
        have room for the block's messages, so that adding them does not allocate.
    */
    void setOutputBuffer (juce::MidiBuffer* buffer) noexcept  { outputBuffer = buffer; }

    //==============================================================================
    // Mute, solo, link, the active flag and the dice-button blink.

    /** Stores mute and makes the lane inactive while muted. With notify, tells muteChanged;
        muting a soloed lane also clears solo and tells soloChanged (false), whatever notify
        says. Pushes the lane's mute parameter. Does nothing when mute is unchanged.
    */
    void setMute (bool shouldMute, bool notify);

    /** Stores solo (with notify, tells soloChanged); soloing a muted lane clears mute (the
        active flag follows at the processor's next block) and tells muteChanged (false).
        Pushes the lane's solo parameter. Does nothing when solo is unchanged.
    */
    void setSolo (bool shouldSolo, bool notify);

    /** Stores the link flag, tells linkChanged and pushes the link parameter; unlinking a
        lane turns the model's all mode off. Does nothing when unchanged. The flag is atomic
        (written under the lane lock): isLinked() may be read on any thread without it.
    */
    void setLink (bool shouldLink);
    bool isLinked() const noexcept  { return link.load (std::memory_order_relaxed); }

    /** Whether the lane plays; the processor calls it for every lane before each block
        (audio thread) from solo and mute. A lane that turns active while the transport plays
        or the lane is previewed finds its position again at the next sample. Tells
        activeStateChanged. Takes the lane lock (the flag is compared under it too); nothing
        happens when the flag is unchanged.
    */
    void setActive (bool shouldBeActive);

    /** Tells patternGenerated, without the lock and without changing anything. */
    void blinkDiceButton();

    /** Remixes the lane's step records and notes in place with its own dice, under the lane
        lock, whatever the riff lock says (callers that honour it test isLocked() first), then
        tells stepPatternUpdated and notePatternUpdated, so every view of the lane follows.
        Message thread.
    */
    void remixWithOwnDice();

    /** Tells stepPatternUpdated, notePatternUpdated and bendPatternUpdated, for callers that
        replaced the whole pattern by operations that store without notifying (a staged lane
        state applied from a preset). Message thread.
    */
    void announceWholePattern();

    /** The riff lock: generation, remixing, importing and the evolving modes leave a
        locked lane alone. Compared and stored under the lane lock; on a change tells
        riffLockChanged (posted to the message thread when called on another thread). The
        flag is atomic, so isLocked() may be read on any thread without the lock.
    */
    void setLocked (bool shouldBeLocked);
    bool isLocked() const noexcept  { return locked.load(); }

    /** Written by the central model under the lane lock: the lane belongs to the riff
        selection (every lane does while none is selected).
    */
    void setSelected (bool isNowSelected) noexcept  { selected = isNowSelected; }
    /** Any thread, without the lane lock. */
    bool isSelected() const noexcept                { return selected; }

    //==============================================================================
    // Playback settings. Setters do nothing for an unchanged value; they notify and push
    // the host parameter named in each comment. Where a setter takes notify, only the
    // notification depends on it.

    /** The edit mode the lane's views show; no lock; tells modeChanged. */
    void setMode (KSMode newMode);
    KSMode getMode() const noexcept  { return mode.load (std::memory_order_relaxed); }

    /** Resets what a mode edits: pitch removes every note, volume sets every step volume to
        100, density every step density to 1, bend removes every bend. Duration and "all"
        do nothing.
    */
    void setResetByMode (KSMode modeToReset);

    /** Sets the density of all 128 steps to 1; tells stepPatternUpdated. */
    void resetAllDensitySteps();

    /** Tells bypassVolumeChanged. */
    void setBypassVolume (bool bypass);
    /** Tells bypassDensityChanged; pushes "mode-density-bypass". */
    void setBypassDensity (bool bypass);
    /** Tells bypassBendChanged; pushes "mode-bend-bypass". */
    void setBypassBend (bool bypass);

    /** The step count stays 32 whatever count is given; nothing is told or pushed. */
    void setStepsCount (std::uint8_t count);

    /** Stores a valid range (start <= end <= 127; see KSSequencerRange) and always tells
        rangeChanged; an invalid or unchanged range is ignored. While the lane is audible
        the sounding notes stop and the lane finds its position in the new range.
    */
    void setRange (const KSSequencerRange& newRange);
    /** Ignored unless the start changes and does not pass the end; rangeChanged if notify. */
    void setRangeStart (std::uint8_t start, bool notify);
    /** Ignored unless the end changes, does not fall below the start and stays within the
        step records; rangeChanged if notify.
    */
    void setRangeEnd (std::uint8_t end, bool notify);

    /** Values above 13 name no note length and are ignored. Switching between a straight
        and a triplet value extends a range that ends on the last step by one step.
        quantizationChanged if notify; pushes "quantization".
    */
    void setQuantization (KSNoteLength q, bool notify);

    /** Shuffle 0-100; the first step of each double note gets 0.5 + shuffle / 400 of it.
        shuffleChanged if notify; pushes "shuffle".
    */
    void setShuffle (std::uint8_t amount, bool notify);

    /** Tune offset in semitones, limited to -24..24 before it is compared. tuneOffsetChanged
        if notify.
    */
    void setTuneOffset (int semitones, bool notify);
    std::int32_t getTuneOffset() const noexcept  { return tuneOffset; }

    /** Forward and backwards set the direction; ping-pong starts forward unless the
        transport plays (then it goes on in the current direction). motionChanged if
        notify; pushes "motion-direction".
    */
    void setMotion (KSMotion newMotion, bool notify);

    /** The lane's octave (2 = no shift); with transposeNotes the notes move by 12 semitones
        per unit of change. octaveStateChanged if notify.
    */
    void setOctaveState (std::uint8_t octave, bool transposeNotes, bool notify);
    std::uint8_t getOctaveState() const noexcept  { return octaveState; }

    /** The lane's playback speed, limited to 0.5-2.0; no lock; tells playbackSpeedChanged. */
    void setPlaybackSpeedMultiplier (double multiplier);
    double getPlaybackSpeedMultiplier() const noexcept  { return playbackSpeedMultiplier.load (std::memory_order_relaxed); }

    /** Tells showScaleActiveChanged. */
    void setShowScaleActive (bool shouldShow);
    bool isShowScaleActive() const noexcept  { return showScaleActive; }

    //==============================================================================
    // Riff infinity and the per-step evolving lanes.

    /** Tells infinityModeChanged; pushes "infinity-mode". */
    void setInfinityMode (KSInfinityMode newMode);
    KSInfinityMode getInfinityMode() const noexcept  { return infinityMode.load (std::memory_order_relaxed); }

    /** The riff cycles between two evolutions; 0 is taken as 1, since the evolving modes
        divide by it. Tells infinityStepsChanged; pushes "infinity-counter".
    */
    void setInfinitySteps (std::uint8_t count);
    std::uint8_t getInfinitySteps() const noexcept  { return infinitySteps.load (std::memory_order_relaxed); }

    /** Switching on in grow mode empties the lane (steps back to their defaults, no notes)
        without step or note notifications. The loop counter returns to 0. Tells
        infinityActiveChanged and infinityLoopChanged (0); pushes "infinity-active".
    */
    void setInfinityActive (bool shouldBeActive);
    bool isInfinityActive() const noexcept  { return infinityActive.load (std::memory_order_relaxed); }

    /** Sets the loop counter to 0 and always tells infinityLoopChanged (0). */
    void resetInfinityLoop();
    /** Tells infinityLoopChanged. */
    void setInfinityLoopValue (std::uint8_t value);
    std::uint8_t getInfinityLoopValue() const noexcept  { return infinityLoopValue; }

    /** Each stores the flag, resets the lane's loop counter and tells ...ActiveChanged,
        then ...LoopChanged (0).
    */
    void setVolumeInfinityActive (bool shouldBeActive);
    void setPitchInfinityActive (bool shouldBeActive);
    void setBendInfinityActive (bool shouldBeActive);

    /** Each limits the count to 1-16, resets the loop counter and tells ...LoopChanged (0),
        then ...StepsChanged; only a count equal to the stored one is ignored.
    */
    void setVolumeInfinitySteps (std::uint8_t count);
    void setPitchInfinitySteps (std::uint8_t count);
    void setBendInfinitySteps (std::uint8_t count);

    const StepInfinity& getVolumeInfinity() const noexcept  { return volumeInfinity; }
    const StepInfinity& getPitchInfinity() const noexcept   { return pitchInfinity; }
    const StepInfinity& getBendInfinity() const noexcept    { return bendInfinity; }

    //==============================================================================
    // Editing used by the settings above.

    /** Moves every note by semitones; a note that would leave 0-127 is removed. Nothing for
        0. Tells notePatternUpdated.
    */
    void transpose (std::int8_t semitones);

    /** Sets the volume of all 128 steps (locks are not consulted); tells stepPatternUpdated. */
    void setVolumeForAllSteps (std::uint8_t volume);

    //==============================================================================
    //== Note and step editing (KSSequencer.Editing.cpp)
    // Each operation takes the lane lock for its whole run (callers may already hold it) and
    // notifies while holding it; any thread. The notes stay in list order (only setNote with
    // sort sorts them). Where the notes change, the step volumes follow: a step that a new
    // note covers and whose volume is 0 gets 80, a step that loses its last note gets 0.
    //
    // Indices that come from outside (editor gestures, files, MIDI commands) are checked: a
    // note index at or past the note count or a step index past the 128 step records does
    // nothing. A lane never holds more than 128 notes: an edit that would need more (a note
    // appended to a full lane, an insertion whose cut-off remainders do not fit, a shift whose
    // split pieces do not fit) changes nothing.

    /** Nothing while the lane is locked; otherwise every step record back to its default,
        all notes and bends removed and every manual volume override cleared. Tells
        stepPatternUpdated, notePatternUpdated, bendPatternUpdated.
    */
    void erase();

    /** Mirrors the notes about the riff (steps count x 100), the step records of the first
        (range end - range start + 1) steps and the bends about the steps count; locks are not
        consulted. A note reaching past the riff end is clipped to the riff first; a note
        lying wholly past it stays where it is. The bends stay sorted by start. Tells
        notePatternUpdated, stepPatternUpdated, bendPatternUpdated.
    */
    void reverse();

    /** Rotates the riff (3200 engine steps) by one step: later for direction >= 1, earlier
        for direction <= 0. Split pairs left by the last shift are joined first; a note that
        crosses the riff end becomes a split pair (head ending at 3200, tail from 0). Locked
        notes stay; the first steps-count step records rotate; bends stay. Tells
        stepPatternUpdated, then notePatternUpdated.
    */
    void shift (std::int8_t direction);

    /** Stores the record unless index is not below the steps count or the record is
        unchanged. Tells stepChanged (index) if notifyStep, then stepPatternUpdated if
        notifyPattern.
    */
    void setStep (std::uint8_t index, const KSStep& step, bool notifyStep, bool notifyPattern);

    /** Stores every record below the steps count that differs, under one lock, and tells
        stepPatternUpdated once when any did or when notifyPattern is set: a snapshot or
        remix puts a whole riff back at once (also on the audio thread).
    */
    void setSteps (const KSStepArray& newSteps, bool notifyPattern);

    /** Stores the records from the steps count up, which setSteps() leaves alone and whose
        volumes the note operations rewrite from the notes; tells stepPatternUpdated when
        any differed. The undo history puts a lane's whole step array back with it. Never
        allocates.
    */
    void setStepsPastCount (const KSStepArray& newSteps);

    /** Replaces the note at index (nothing for an index past the notes): replacing a split
        note dissolves every split pair; the steps it covers get their volume back; with sort
        the notes are sorted by start. Tells notePatternUpdated.
    */
    void setNote (std::uint8_t index, const KSNote& note, bool sort);

    /** Puts a one-step note (start step x 100) at a step 0-127, cutting every note that
        overlaps it; the parts of those notes after the step are appended as plain notes, in
        the order found, before the new note. With activateBlock the step's gategrid block is
        switched on first (by hand: see setGategridBlockActive). Tells notePatternUpdated.
    */
    void insertNote (std::uint8_t step, std::uint8_t pitch, bool activateBlock);

    /** Appends a note of lengthInSteps steps at step without touching other notes; with
        activateBlock the step's block is switched on first. Tells notePatternUpdated.
    */
    void appendNote (std::uint8_t step, std::uint8_t lengthInSteps, std::uint8_t pitch, bool empty, bool shouldBeLocked, bool activateBlock);

    /** Appends a note given in engine steps (split flag clear); steps start / 100 to
        (start + length) / 100 (at most 127) get volume 80 where they had 0. Tells
        notePatternUpdated. The generators fill a lane with it.
    */
    void appendNoteEngineSteps (std::uint16_t start, std::uint16_t length, std::uint8_t pitch, bool empty, bool shouldBeLocked);

    /** Generated notes, in order, up to 128 in all: for each what appendNoteEngineSteps
        (start, length, pitch, false, false) and then setVolumeForOneStep (start / 100,
        startVolumes[i]) give, with one notePatternUpdated and one stepPatternUpdated at the
        end instead of those per note (none when nothing fits). The generators write their
        riffs with it. Returns how many notes were appended.
    */
    std::size_t appendGeneratedNotes (std::span<const KSNote> newNotes, std::span<const std::uint8_t> startVolumes);

    /** appendNoteEngineSteps() for each note in turn (up to 128 in all), with one
        notePatternUpdated at the end: a snapshot or remix puts back a whole riff at once.
    */
    void appendNotesEngineSteps (const KSNoteList& notesToAppend);

    /** What clearNotes() and then appendNotesEngineSteps (newNotes) give, in one pass: the
        notes become newNotes with their split flags clear, the steps they cover get volume
        80 and all others 0. Tells notePatternUpdated once. Snapshots and remix slots put
        their riffs back with it.
    */
    void replaceNotesEngineSteps (const KSNoteList& newNotes);

    /** The index of the first note (list order) for which predicate (const KSNote&) is true. */
    template <typename Predicate>
    std::optional<std::uint8_t> getNoteIndex (Predicate&& predicate) const
    {
        const ScopedLock sl (lock);

        for (std::size_t i = 0; i < notes.size(); ++i)
            if (predicate (static_cast<const KSNote&> (notes[i])))
                return static_cast<std::uint8_t> (i);

        return std::nullopt;
    }

    /** Calls function (std::uint8_t index, KSNote&) for every note in list order, under the
        lane lock; it may change the note in place. The count is read again before each call.
        Notifies nothing. The function must not wait for a thread that needs the lane lock.
    */
    template <typename Function>
    void forEachNote (Function&& function)
    {
        const ScopedLock sl (lock);

        for (std::size_t i = 0; i < notes.size(); ++i)
            function (static_cast<std::uint8_t> (i), notes[i]);
    }

    /** Removes the notes for which predicate (const KSNote&) is true (asked once per note);
        steps that only they covered get volume 0; removing a split note dissolves every
        split pair. Tells notePatternUpdated when a note was removed.
    */
    template <typename Predicate>
    void removeNotesIf (Predicate&& predicate)
    {
        const ScopedLock sl (lock);
        std::array<bool, maxLaneNotes> matches {};

        for (std::size_t i = 0; i < notes.size(); ++i)
            matches[i] = predicate (static_cast<const KSNote&> (notes[i]));

        removeMatchingNotes (matches);
    }

    /** Removes the note at index (nothing past the notes); steps it alone covered get volume
        0. Split flags stay. Tells notePatternUpdated.
    */
    void removeNote (std::uint8_t index);

    /** Removes every note and sets the volume of all 128 steps to 0. Tells notePatternUpdated. */
    void clearNotes();

    /** Copies the 128 step records into the preview stash. Notifies nothing. */
    void stashSteps();
    /** Copies the stashed step records back; tells stepPatternUpdated. */
    void unstashSteps();
    /** Replaces the notes by the stashed notes; tells notePatternUpdated. */
    void unstashNotes();
    /** The preview stash's notes, which the scale choosers fill; the caller holds the lock. */
    KSNoteList& getStashedNotes() noexcept                  { return stashedNotes; }
    const KSStepArray& getStashedSteps() const noexcept     { return stashedSteps; }

    /** Adds a bend and keeps the bends sorted by start; tells bendPatternUpdated. */
    void appendBend (const KSBend& bend);
    /** Removes every bend; tells bendPatternUpdated. */
    void clearBends();

    /** The volume of one step 0-127 (locks are not consulted); tells stepPatternUpdated. */
    void setVolumeForOneStep (std::uint8_t step, std::uint8_t volume);
    /** The density of all 128 steps (locks are not consulted); tells stepPatternUpdated. */
    void setDensityForAllSteps (std::uint8_t density);
    /** The density of one step 0-127; tells stepPatternUpdated. */
    void setDensityForOneStep (std::uint8_t step, std::uint8_t density);

    /** Locks or unlocks one note; nothing for an index past the notes, an empty note or an
        unchanged flag. Tells notePatternUpdated on a change.
    */
    void setNoteLocked (std::uint8_t noteIndex, bool shouldBeLocked);
    /** Unlocks every note; tells notePatternUpdated. */
    void resetNoteLocks();
    /** Unlocks every note and the volume and density of every step (gategrid block locks
        stay); tells notePatternUpdated, stepPatternUpdated.
    */
    void resetLocks();

    /** The lowest and highest pitch of the notes that are not empty; (128, 128) for none. */
    std::pair<std::uint8_t, std::uint8_t> getNotePitchMinMax() const;

    /** Moves the dice's pitch range so that it shows the lane's notes: fitExactly (or notes
        wider than the range) makes it span them exactly, otherwise a range that does not
        show them all moves, keeping its width; without fitExactly a lane without playable
        notes keeps its range. The dice tells its listeners.
    */
    void focusNotes (bool fitExactly);

    /** The pitch-range rule of focusNotes(): the new range (indices into the pitch table)
        for the table (ascending pitches), the current range, the notes' (lowest, highest)
        pitch and the fold flag; empty when the range already shows the notes, or when there
        are none and fitExactly is false.
    */
    static std::optional<juce::Range<int>> getFocusedPitchRange (const std::int32_t* pitchTable, int tableSize,
                                                                 juce::Range<int> currentRange,
                                                                 std::pair<std::uint8_t, std::uint8_t> minMax,
                                                                 bool fold, bool fitExactly);

    //==============================================================================
    //== Gategrid blocks (KSSequencer.Gategrid.cpp)
    // The riff is divided into the model's block count N of blocks; the lane keeps 16
    // activity flags (which block it plays) and 16 lock flags. A block index at or above N is
    // out of range: the setters ignore it. Notifications: gategridStateChanged (lane).

    /** Sets one block's flag: nothing when block >= N, when the block is locked and
        ignoreLock is false, or when the flag is unchanged (then there is no mono enforcement
        either). With notify tells gategridStateChanged; with enforceMono in mono mode the
        model then applies the mono rule to the block, keeping this lane (while this lane's
        lock is held; a rule that finds a lower lane busy is deferred, and the lane asks the
        model to run deferred work once it has released its lock).
    */
    void setGategridBlockActive (std::uint8_t block, bool active, bool ignoreLock, bool enforceMono, bool notify);

    /** Locks or unlocks a block below N; tells gategridStateChanged on a change. */
    void setGategridBlockLocked (std::uint8_t block, bool shouldBeLocked);
    /** False for a block past 15. Any thread, without the lane lock: the flags are written
        under it (a state load writes them on a host thread, a remix key on the audio thread)
        and published as atomic bits.
    */
    bool isGategridBlockLocked (std::uint8_t block) const noexcept
    {
        return block < maxGategridBlocks && (gategridBlockLockBits.load (std::memory_order_relaxed) & (1u << block)) != 0;
    }

    /** The 16 lock flags, for the caller that holds the lane lock (setGategridBlockLocked()
        changes them).
    */
    const std::array<bool, maxGategridBlocks>& getGategridBlockLocks() const noexcept   { return gategridBlockLocked; }
    /** Stores all 16 lock flags at once (past the block count too) under the lane lock,
        without a notification.
    */
    void setGategridBlockLocks (const std::array<bool, maxGategridBlocks>& locks);
    /** The 16 activity flags (without the keyboard's riff keys), for the model's randomiser,
        snapshots and the lane state; the caller holds the lane lock to change them and then
        calls notifyGategridStateChanged().
    */
    GategridFlags& getGategridBlockActiveFlags() noexcept             { return gategridBlockActive; }
    const GategridFlags& getGategridBlockActiveFlags() const noexcept { return gategridBlockActive; }

    /** Clears all 16 lock flags and tells gategridStateChanged, also when none was set. */
    void clearGategridLocks();

    /** Only tells gategridStateChanged (held by a batch this thread has open); no lock. */
    void notifyGategridStateChanged();

    /** Rotates the activity flags of blocks 0 to N - 1 by shift places (positive: towards
        higher blocks). With keepLocked the locked blocks keep their flags and the unlocked
        ones rotate among themselves; without it a whole-turn shift changes and tells
        nothing. Flags of blocks N to 15 are cleared. Tells gategridStateChanged.
    */
    void shiftGategridBlocks (int shift, bool keepLocked);

    /** Maps both flag arrays from oldCount blocks onto newCount blocks: a new block is
        active (locked) when an old block it overlaps was. Nothing when newCount is 0 or
        equals oldCount. Tells gategridStateChanged.
    */
    void rescaleGategridBlocks (std::uint8_t oldCount, std::uint8_t newCount);

    /** Before the user switches a block on by hand: in mono mode, when another lane that has
        the block active plays a note in it, the gategrid switches to poly. Takes the other
        lanes' locks one at a time, in lane order or tried (KSLaneLocks; the caller may hold
        this lane's); a lane that another thread holds counts as playing in the block.
    */
    void prepareManualGategridBlockActivation (std::uint8_t block);

    /** Cuts every note out of the block (the parts before and after it stay) and gives the
        block's steps that no note covers any more volume 0. The caller holds the lane lock
        and notifies.
    */
    void clearNotesInBlock (std::uint8_t block);

    /** Exchanges this lane's block with other's otherBlock (other may be this lane): the
        activity and lock flags and the content (steps, notes and bends, cut at the block
        bounds). Nothing for a block at or above N. Holds both lanes' locks, taken in lane
        order (the model calls it under the processor's callback lock and no lane lock, so
        they are always available). Tells this lane's and then other's listeners
        stepPatternUpdated, notePatternUpdated, bendPatternUpdated, gategridStateChanged.
    */
    void swapGategridBlockWith (KSSequencer& other, std::uint8_t block, std::uint8_t otherBlock);

    /** Replaces this lane's block with source's sourceBlock: content and lock flag from the
        source; the activity flag too, except that in mono mode a block already active here
        stays active. Nothing when a block is out of range or empty. Holds both lanes' locks
        (see swapGategridBlockWith()). Tells stepPatternUpdated, notePatternUpdated,
        bendPatternUpdated, gategridStateChanged.
    */
    void overwriteGategridBlockFrom (const KSSequencer& source, std::uint8_t sourceBlock, std::uint8_t block);

    /** The block (0 to N - 1) that a step belongs to under the rounded block ranges. */
    std::uint8_t getGategridBlockOfStep (std::uint8_t step) const;

    //==============================================================================
    //== Note duration and articulation (KSSequencer.NoteDuration.cpp)

    /** The note-duration settings with the notes before and after the last stretch. */
    struct NoteDurationState
    {
        // Read by the views without the lane lock (getNoteDurationPercent(),
        // isNoteDurationLinked()), written under it.
        KSRelaxedAtomic<std::uint8_t> percent { 0 };
        KSRelaxedAtomic<bool> linked { false };
        KSNoteList notesBeforeDuration;
        KSNoteList notesAfterDuration;

        bool operator== (const NoteDurationState&) const = default;
    };

    /** Stretches every free note (not empty, not locked, starting in the riff, outside the
        locked gategrid blocks) by percent of the gap to the next note or locked block (at
        most to the riff end), remembering the notes before and after. With randomise and
        the link flag set it first draws a new percentage. The caller holds the lane lock.
        Tells noteDurationChanged.
    */
    void applyNoteDuration (bool randomise);

    /** The current notes with the last stretch taken back where a note is unchanged since. */
    KSNoteList getNotesBeforeDuration() const;

    /** Stores min (percent, 100) and clears the link flag; on an unlocked lane re-applies the
        duration to the unstretched notes (noteDurationChanged, then notePatternUpdated), on a
        locked one only tells noteDurationChanged.
    */
    void setNoteDurationPercent (std::uint8_t percent);
    std::uint8_t getNoteDurationPercent() const noexcept  { return noteDuration.percent; }

    /** Stores the link flag; tells noteDurationChanged. */
    void setNoteDurationLinked (bool linked);
    bool isNoteDurationLinked() const noexcept            { return noteDuration.linked; }

    NoteDurationState getNoteDurationState() const;
    /** Stores the state (the notes are not touched); tells noteDurationChanged. */
    void restoreNoteDurationState (const NoteDurationState& state);

    /** Every note played short. Switching on first switches legato off (legatoAllChanged
        (false) if it was on); tells staccatoAllChanged. Nothing when unchanged.
    */
    void setStaccatoAll (bool on);
    /** Every note played long. Switching on first switches staccato off; tells
        legatoAllChanged. Nothing when unchanged.
    */
    void setLegatoAll (bool on);

    //==============================================================================
    //== Note-length scaling (KSSequencer.NoteLengthScaling.cpp)

    /** The notes before each scaling step away from depth 0, oldest first (at most 3). */
    using NoteLengthScaleHistory = boost::container::static_vector<KSNoteList, 3>;

    /** Doubles (factor > 1: notes compressed and repeated) or halves (factor < 1: the first
        half stretched over the riff) the riff's tempo, at most three steps either way; a
        step back towards depth 0 restores the notes saved before. Locked notes stay. Nothing
        for a factor that is not positive or about 1, without notes, at the depth limit, when
        halving would leave no notes or when the result would need more than 128 notes. Any
        thread (MIDI commands call it on the audio thread); never allocates. Tells
        notePatternUpdated when the notes changed.
    */
    void scaleNoteLengths (double factor);

    std::int8_t getNoteLengthScaleDepth() const noexcept                        { return noteLengthScaleDepth; }
    const NoteLengthScaleHistory& getNoteLengthScaleHistory() const noexcept    { return noteLengthScaleHistory; }

    /** Stores a depth and history (lane state, swapping lanes); the depth is limited to
        -3..3 and the history to as many entries as the depth's size. Notifies nothing.
    */
    void setNoteLengthScaleState (std::int8_t depth, const NoteLengthScaleHistory& history);

    /** Depth 0, no history (after generation, import, copying); notifies nothing. */
    void resetNoteLengthScale();

    //==============================================================================
    //== Dice, key and scale
    // Key and scale operations, the fold pitch table and slice and shuffle. Each takes the
    // lane lock (callers may already hold it); where the dice lock is needed as well it is
    // taken after the lane lock.

    /** Moves the lane to key (0-11): nothing when it is the current key. Otherwise the scale
        takes the key, the fold pitch table is refreshed while the lane is folded, every note
        that plays within the playback range moves by the difference and is fitted to the
        scale (towards the direction of the move), notePatternUpdated is told, the lane's
        "scale-root" parameter is pushed and the dice's pitch range follows the notes.
    */
    void setKey (std::uint8_t key);

    /** Gives the scale type id (KSScale::setType), refreshes the fold pitch table and moves
        the dice's pitch range onto the notes. The notes keep their pitches: fitToScale() fits
        them.
    */
    void setScaleType (std::uint16_t id, bool flag);

    /** Moves every note (empty and locked ones too) onto the scale, preferring the pitch
        above; tells notePatternUpdated after releasing the lock.
    */
    void fitToScale();

    /** Custom-scale preview: the lane's notes become newNotes (unless it is the lane's own
        list); with customNotes the scale uses those semitones (its type id stays) and every
        note is fitted to them, without them the current type's semitones come back
        (scaleTypeChanged). Tells notePatternUpdated after releasing the lock.
    */
    void previewCustomScale (const KSNoteList& newNotes, const std::set<std::uint8_t>* customNotes);

    /** Saves the current key and scale type, for unstashKeyAndScale() to restore after a
        preview.
    */
    void stashKeyAndScale();
    /** Restores the stashed key (setKey(), with all its effects) and scale type, refreshes
        the fold pitch table and moves the dice's pitch range onto the notes.
    */
    void unstashKeyAndScale();
    std::uint8_t getStashedKey() const noexcept         { return stashedKey; }
    std::uint16_t getStashedScaleType() const noexcept  { return stashedScaleType; }

    /** Rebuilds the dice's fold pitch table (the lane's distinct in-scale pitches while the
        table follows the scale, 0-127 otherwise) and moves the dice's pitch range, which
        counts its entries, so that it starts at the first entry at or above the pitch it
        started at, keeping its length where the table allows.
    */
    void refreshFoldPitchTable();

    /** Folds the lane (the dice's pitch range then counts in-scale pitches only) or unfolds
        it; refreshes the fold pitch table and tells foldActiveChanged. Nothing when unchanged.
    */
    void setFoldActive (bool fold);
    bool isFoldActive() const noexcept  { return foldActive; }

    /** Rearranges the riff with KSDice::sliceAndShufflePattern(), then tells
        stepPatternUpdated.
    */
    void sliceAndShuffle();

    //==============================================================================
    //== Pattern generation
    // Defined by the generation layer (src/generation/KSSequencer.Generation.cpp), which sits
    // above the lane layer: code and tests of the lane layer itself cannot call these.

    /** Regenerates the lane for a mode: pitch, duration, volume, density and bend run the
        dice's randomiser of that part; all runs the central model's dice mode (Random with
        the preset-based engine: the chosen style generator; with the legacy engine: the genre
        generator or the dice; Remix; Smart). Holds the lane lock for the whole generation, so
        a block always renders the old or the new pattern; locked gategrid blocks keep their
        steps, notes, bends, velocities and manual volume overrides. Everything random is
        drawn from the lane's random generator, so the same generator state (with equal
        settings) gives the same riff.

        Returns true when the lane holds a finished pattern (also for a riff-locked lane, which
        is left alone). Returns false when the generation was refused (a locked one-note pitch
        range outside the scale) or failed; a failure reports its text through the model's
        reportPatternGenerationError and leaves the lane as it was. The velocities written
        into the global volume lane reach the other lanes after this lane's lock is released.
        Message or audio thread; call it without holding another lane's lock.
    */
    bool generatePattern (KSMode mode);

    /** The legacy genre generator: loads one riff of a random preset that carries one of the
        enabled genre tags and lets the dice vary it. False when no tag is enabled or no
        preset was loaded (the notes are then as before). Called by generatePattern() under
        the lane lock.
    */
    bool generateGenreRandomPattern();

    /** Reshapes the note lengths after the Smart and genre paths from the dice's note-length
        and staccato percentages and its articulation bypass; changes lengths only. Called by
        generatePattern() under the lane lock.
    */
    void applyGeneratedLengthControls();

    /** Redoes the root ghost fill of the current notes with the dice's current percentage,
        without generating again (the same notes always get the same fill). Message thread;
        takes the lane lock.
    */
    void refreshOstrel4RootGhostFill();

    /** The lane's per-note details: entry i belongs to note i. Each lane object has its own
        list; it is only touched under the lane lock.
    */
    /** Holds back the lane's stepPatternUpdated, notePatternUpdated, bendPatternUpdated and
        gategridStateChanged while it lives (they nest), so that an operation made of many
        edits (a generation, a snapshot applied) tells each at most once: when the outermost
        batch ends, each that was raised in it is sent once, unless discard() was called (the
        operation put the lane back as it was). Made and ended under the lane lock.
    */
    class PatternNotificationBatch
    {
    public:
        explicit PatternNotificationBatch (KSSequencer& laneToHold) noexcept;
        ~PatternNotificationBatch();

        /** Drops what was held so far instead of sending it. */
        void discard() noexcept;

    private:
        KSSequencer& lane;
        JUCE_DECLARE_NON_COPYABLE (PatternNotificationBatch)
    };

    /** Bytes of scratch memory each lane reserves for its generations. */
    static constexpr std::size_t generationScratchBytes = 256 * 1024;

    /** The scratch memory a generation of this lane works in (see KSScratchArena); used
        under the lane lock only.
    */
    KSScratchArena& getGenerationArena() noexcept  { return generationArena; }

    std::vector<Ostrel4DebugRenderedNote>& getOstrel4DebugRenderedNotes() noexcept              { return ostrel4DebugRenderedNotes; }
    const std::vector<Ostrel4DebugRenderedNote>& getOstrel4DebugRenderedNotes() const noexcept  { return ostrel4DebugRenderedNotes; }

    /** The lane's random generator, from which generation draws; under the lane lock. */
    juce::Random& getRandom() noexcept  { return random; }

    //==============================================================================
    //== Evolving modes (KSSequencer.Evolving.cpp)
    // They run on the audio thread: the per-step hook inside rendering, the per-cycle
    // operations from the central model's riff-boundary handler. They never allocate (what
    // they keep lives in fixed-size storage on the stack; the lane's bend and detail lists
    // are reserved when the lane is built), and everything they notify is posted to the
    // message thread.

    /** The renderer's per-step hook (audio thread, lane lock held): runs an installed remix
        loader once, then, at the first step of a cycle of a selected lane, advances the
        volume, pitch and bend infinity counters. Lane 0's volume and bend infinity
        regenerate the global lanes through the host; pitch infinity gives every unlocked,
        non-empty note a new pitch from the dice's infinity pitch range, fitted to the scale.
    */
    void onProcessMessagesNewStep() override;

    /** One cycle of riff disintegration (riff infinity mode 1): removes the notes of about
        1 / (cycles left) of the occupied steps; the last of infinitySteps cycles clears the
        riff, switches the lane's infinity off and posts a call that switches the model's riff
        infinity off. Locked gategrid blocks keep their steps and notes; a riff-locked lane is
        left alone. Takes the lane lock.
    */
    void disintegrateSequence();

    /** One cycle of riff growth (riff infinity mode 2): adds a share of the riff's target
        note count on free steps (the first steps are favoured while the riff is still
        empty there); the last cycle switches the lane's infinity off and posts a call that
        switches the model's riff infinity off. Locked gategrid blocks keep their steps and
        notes; a riff-locked lane is left alone. Takes the lane lock.
    */
    void growSequence();

    /** Installs a one-shot action that the lane runs at its next new step (inside rendering,
        on the audio thread), replacing one not yet run; null removes it. Takes no lock: the
        pointer is published atomically, so any thread may install it while the lane renders.
        The loader must outlive the lane (the performance manager, which the model owns).
    */
    void setRemixLoader (KSRemixLoader* loader) noexcept  { remixLoader.store (loader); }
    bool hasRemixLoader() const noexcept                  { return remixLoader.load() != nullptr; }

    //==============================================================================
    //== MIDI files (KSSequencer.MidiFile.cpp)

    /** What a caller wraps around the changes of an import (an undo step, say): it is called
        with the import and must call it once. It may run long after importMidi() returned,
        so it should capture nothing that can go away before the model.
    */
    using ImportWrapper = std::function<void (const std::function<void()>& import)>;

    /** A Standard MIDI File dropped on the lane: asks the user how to import it (popup 15,
        "Import To Sequencer" 0, "Create Whole Riff" 1, "Import As Is" 2) and imports it
        with the answer; closing the popup imports nothing. aroundImport, when given, runs
        around the lane changes of a file that was read, so nothing of it runs for an answer
        that imports nothing. Message thread.
    */
    void importMidi (const juce::URL& url, ImportWrapper aroundImport = {});

    /** Imports the file that url names (a local file) with the popup's answer. A file that
        cannot be read (missing, not a MIDI file, damaged, no ticks per quarter note, SMPTE
        timing) queues popup 13 with the file's name and changes nothing; the result then
        fails with the reason. Message thread.
    */
    juce::Result performMidiImport (const juce::URL& url, int choice, const ImportWrapper& aroundImport = {});

    /** The import itself, from a stream; fileName is what a failure popup shows. The lane
        takes the file's notes (one per start, at most 128, on its 32 steps, repeated when
        the file is shorter), default step records, no bends and the dice pitch range around
        the notes; the velocities go into the model's global volume lane. Unless choice is 2
        the notes are fitted to the scale; choice 1 copies the pattern to the other unlocked
        lanes remixed by each lane's dice, choice 2 copies it unchanged and switches the
        gategrid to mono. Notes dropped at the riff end or beyond 128 are reported in popup
        16. Takes each lane's lock only while it writes that lane (the lane's own locked flag
        does not stop an import). Message thread.
    */
    juce::Result performMidiImport (juce::InputStream& input, const juce::String& fileName, int choice,
                                    const ImportWrapper& aroundImport = {});

    /** Gives every other lane that exists and is not riff-locked this lane's step records,
        notes, range and dice pitch range (and no bends), remixed by that lane's dice when
        remix is set. Takes one lane lock at a time. Message thread.
    */
    void copyImportedPatternToOthers (bool remix);

    /** Adds the lane's notes inside its playback range to sequence (which is not cleared) as
        note-on and note-off pairs at 960 ticks per quarter note from the range start, cut to
        the active gategrid blocks, shaped by staccato or legato and split by the step
        densities, then an all-notes-off controller and the end of track at the range end;
        the sequence is sorted and its pairs matched. Bends are not exported. Takes the lane
        lock; allocates only the sequence's events.
    */
    void getMidiMessageSequence (juce::MidiMessageSequence& sequence);

    //==============================================================================
    //== Cross-lane copy, remix and swap (KSSequencer.CrossLane.cpp)
    // Message thread. These never hold two lane locks at once: the other lane is read (or
    // written) under its own lock, then this lane under its lock.

    /** Replaces the notes (cleaned as imported notes are, with the other lane's step
        velocities) and bends by the other lane's; locked gategrid blocks and locked notes
        keep their own. The note-length scaling and the note-duration state start afresh.
        Tells notePatternUpdated, bendPatternUpdated. Nothing for null.
    */
    void copyMidiFromOther (const KSSequencer* other);

    /** Takes the other lane's range, scale, key, pitch range, step records and unstretched
        notes and remixes them with this lane's dice; the bends go. Locked gategrid blocks
        keep their content; the note duration is applied again. Tells stepPatternUpdated,
        notePatternUpdated, bendPatternUpdated. Nothing for null, this lane or a riff-locked
        lane.
    */
    void remixFromOther (const KSSequencer* other);

    /** Exchanges notes, bends, generated volumes, manual volume overrides, note-length
        scaling and note-duration state with the other lane (locks are not consulted). Tells
        this lane's, then the other lane's notePatternUpdated and bendPatternUpdated. Nothing
        for null or this lane.
    */
    void swapMidiWithOther (KSSequencer* other);

    /** Copies the steps region (start inclusive, end exclusive) to region + offset within
        this lane: step records, note and bend parts; what lay in the destination is removed.
        Refused (nothing changes) when region or destination reach outside steps 0-128, the
        region ends before it starts, or the result would need more than 128 notes. Takes the
        lane lock. Tells stepPatternUpdated, notePatternUpdated, bendPatternUpdated.
    */
    void copyRegion (juce::Range<int> region, int offset);

    //==============================================================================
    //== Remix, smart and genre randomisers (KSSequencer.Remix.cpp, KSDice.Remix.cpp)

    /** Fills steps and notes with the pattern of this lane's index from a random preset of
        the host's smart list (drawn from the lane's generator); leaves them as they are when
        the list is empty. Takes the lane lock; reads no file (the list is in memory). A
        preset that is damaged or lacks the lane's objects raises the reader's
        tarn::SerializationError, with steps and notes untouched.
    */
    void getRandomSmartPattern (KSStepArray& stepsToFill, KSNoteList& notesToFill);

    /** On: keeps the first stepsCount step records and the notes, then generates the lane
        anew (KSMode::all); nothing for a riff-locked lane. Off: puts the kept steps and
        notes back (notePatternUpdated, stepPatternUpdated); nothing unless it was on. With
        notify, tells temporarilyRandomChanged with the new flag. Takes the lane lock to keep
        and restore (the generation holds it itself for the whole generation); any thread
        (MIDI commands call it on the audio thread), without another lane's lock held.
    */
    void setTemporarilyRandom (bool on, bool notify);
    bool isTemporarilyRandom() const noexcept  { return temporarilyRandom; }

    //==============================================================================
    //== State (KSSequencer.State.cpp)
    // The lane object of the binary state (the central model's "sequencer-0" to
    // "sequencer-5", presets) and the "Sequencer<n>" element of version-1 XML state. Each
    // holds the lane lock from start to end (the dice lock, where needed, after it), so a
    // block renders the old or the new lane, never a mix. Any thread; notifications follow
    // the listener rule. A binary load reads the whole object before it changes anything:
    // when the reader raises (tarn::SerializationError), the lane and its dice are exactly
    // as they were.

    using StateWriter = tarn::Writer<tarn::SerializationV2Detail::ImmediateWriterBackend>;

    /** Writes the lane into the writer's current object, which the caller has opened as
        the lane's object: the settings, the child objects "steps", "notes", "bends" and
        "dice", the gategrid strings for the model's current block count and the note-length
        scaling. Writer errors propagate.
    */
    void serialize_V2 (StateWriter& writer) const;

    /** Loads a lane object. Settings go through the lane's setters (which notify and push
        what changes); the step records, notes, bends, per-step volume arrays, gategrid
        flags, tune offset, riff lock and note-length scaling are stored without
        notification; the note-duration state starts empty. The step count stays 32 and the
        range becomes 0-31, whatever the object holds. A missing "steps", "notes", "bends"
        or "dice" object, or a damaged one, raises and changes nothing.
    */
    void deserialize_V2 (const tarn::Reader& reader);

    /** What a binary load has read of a lane object, complete, before it is applied. */
    struct StagedState;
    struct StagedStateDeleter { void operator() (StagedState* staged) const noexcept; };
    using StagedStatePtr = std::unique_ptr<StagedState, StagedStateDeleter>;

    /** The first half of deserialize_V2(), for loads that stage several objects before
        applying any: reads the whole lane object into a staged copy, for a model with
        numGategridBlocks gategrid blocks (1-16). Changes nothing; takes the lane lock only
        to copy the values that elements the object lacks keep (steps without an entry,
        the dice's envelope slots, per-step arrays stored in another form), and parses
        without it. Raises what deserialize_V2() raises. Any thread; allocates.
    */
    StagedStatePtr stageState_V2 (const tarn::Reader& reader, std::uint8_t numGategridBlocks) const;

    /** The ids of the elements serialize_V2 writes for a lane without note-length history, in
        the order written: an object that holds exactly these is staged in one pass. */
    static std::span<const std::uint32_t> storedStateElementIds() noexcept;

    /** The second half of deserialize_V2(): applies a staged lane under the lane lock, by
        copying the staged records into the lane's own storage and through the setters for
        the settings (which notify and push what changes). Reads nothing and never throws.
    */
    void applyStagedState (const StagedState& staged);

    /** Loads a version-1 "Sequencer<n>" element (null: nothing happens): settings, key and
        scale, step records and dice; notes, bends, gategrid flags and tune offset stay.
        Tells stepPatternUpdated, notePatternUpdated and bendPatternUpdated at the end.
    */
    void deserialize_V1 (const juce::XmlElement* element);

    /** Takes only the steps, notes and bends of a lane object, as the source of a random
        riff: every step's volume and density lock and every note lock cleared, generated
        volumes from the step volumes, no manual overrides, no note-length scaling. Notifies
        nothing. Raises like deserialize_V2() and then changes nothing.
    */
    void deserializeGenreSource_V2 (const tarn::Reader& reader);

    //==============================================================================
    // The renderer's view of the playhead, the model and the MIDI manager.

    std::optional<std::uint8_t> getNoteIndexAtStep (std::uint8_t step) const override;
    std::optional<KSNote> getNoteAtStep (std::uint8_t step) const override;
    std::uint8_t getNumGategridBlocks() const override;
    bool getGategridBlockActive (std::uint8_t block) override;
    void insertMessage (const juce::MidiMessage& message, std::uint32_t sampleIndex, std::uint32_t segmentStart) override;
    double getSamplesPerDoubleNote() override;
    double getPlayheadSample (std::uint32_t sampleIndex) override;
    bool isPlayheadPlaying() const override;
    bool isPlayheadPreviewing() const override;
    bool isMidiKeyboardNoteActive() const override;
    int transposePitchIfNeeded (int pitch) const override;
    int getOutputChannel() const override;

    /** The lane's live bend effect: a one-step bend on the current step, with a shape and an
        amount drawn by the lane's dice (KSDice::drawEffectBend). Takes the lane lock, then
        the dice lock; never allocates, so a MIDI-mapped command may call it on the audio
        thread. Rendering does not call it.
    */
    std::optional<KSBend> getBendMessageForCurrentEffect() override;

private:
    using ScopedLock = KSRecursiveLock::ScopedLockType;

    //==============================================================================
    //== State
    /** Copies into staged what elements a lane object lacks keep: the step records, the
        per-step volume arrays and the dice settings. */
    void keepCurrentValues (StagedState& staged) const;
    /** Reads the object over the values keepCurrentValues() put into staged; reads nothing
        of the lane. */
    void stageState_V2 (StagedState& staged, const tarn::Reader& reader, int numGategridBlocks) const;

    /** The playhead plays, or previews this lane or all lanes. */
    bool isAudible() const;

    /** Shared part of the three range setters, under the lock. */
    void applyRange (const KSSequencerRange& newRange, bool checkStart, bool checkEnd, bool notify);

    void setStepInfinityActive (StepInfinity& lane, bool shouldBeActive,
                                void (Listener::*activeChanged) (std::uint8_t, bool),
                                void (Listener::*loopChanged) (std::uint8_t, std::uint8_t));
    void setStepInfinitySteps (StepInfinity& lane, std::uint8_t count,
                               void (Listener::*loopChanged) (std::uint8_t, std::uint8_t),
                               void (Listener::*stepsChanged) (std::uint8_t, std::uint8_t));

    void pushRiffParameter (KSMidiCommandId commandId);

    KSPlayhead& playhead;
    std::atomic<KSMode> mode { KSMode::pitch };
    KSSequencerHost& host;
    KSScale scale;
    KSDice dice;   // after scale: it keeps a reference to it
    std::uint8_t stashedKey = 0;
    std::uint16_t stashedScaleType = 0;
    KSRelaxedAtomic<bool> foldActive { false };

    std::atomic<bool> locked { false };

    /** The pattern notifications a batch holds back (see PatternNotificationBatch); read and
        written only by the thread holding the lane lock.
    */
    enum PatternPart : std::uint8_t { stepsPart = 1, notesPart = 2, bendsPart = 4, gategridPart = 8 };
    int patternBatchDepth = 0;
    std::uint8_t heldPatternParts = 0;

    /** Tells the listeners that part of the pattern changed, or holds it for the batch. */
    void notifyPatternUpdated (PatternPart part);

    /** The body of appendNotesEngineSteps() for one note, which must fit (the lane lock
        held); notifies nothing.
    */
    void appendOneNoteEngineSteps (const KSNote& note) noexcept;
    KSRelaxedAtomic<bool> selected { false };

    // Written under the lane lock; read without it by commands on the audio thread and by
    // host automation, hence atomic.
    std::atomic<KSInfinityMode> infinityMode { KSInfinityMode::infinity };
    std::atomic<std::uint8_t> infinitySteps { 1 };
    std::atomic<bool> infinityActive { false };
    KSRelaxedAtomic<std::uint8_t> infinityLoopValue { 0 };
    StepInfinity volumeInfinity;
    StepInfinity pitchInfinity;
    StepInfinity bendInfinity;

    // Written under the lane lock, read by the views without it.
    KSRelaxedAtomic<std::uint8_t> octaveState { 2 };
    KSRelaxedAtomic<bool> showScaleActive { false };
    KSRelaxedAtomic<std::int32_t> tuneOffset { 0 };

    juce::Random random;
    KSRecursiveLock lock;
    KSListenerList<Listener> listeners;

    /** Scratch memory of this lane's generations, reserved with the lane. */
    KSScratchArena generationArena { generationScratchBytes };

    std::atomic<bool> link { false };
    std::atomic<double> playbackSpeedMultiplier { 1.0 };
    juce::MidiBuffer* outputBuffer = nullptr;

    //==============================================================================
    //== Note and step editing, gategrid blocks, note duration, note-length scaling

    /** Gives volume 80 to every step the note covers (start / 100 to (start + length - 1) /
        100, only start / 100 for length 0; steps 0-127) whose volume is 0.
    */
    void restoreVolumeOfCoveredSteps (const KSNote& note) noexcept;
    /** Sets volume 0 on every step from 0 to 127 that none of the lane's notes covers and
        that covered marks.
    */
    void silenceUncoveredSteps (const std::array<bool, numLaneSteps>& candidates) noexcept;
    /** removeNotesIf() with the predicate's answers. */
    void removeMatchingNotes (const std::array<bool, maxLaneNotes>& matches);
    /** insertNote() and appendNote(): switches the step's block on by hand when it is off.
        Returns true when notes of the block were cleared.
    */
    bool activateBlockOfStep (std::uint8_t step);

    /** A block's content, cut at its bounds and made relative to its start. */
    struct BlockContent
    {
        std::vector<KSStep> steps;
        KSNoteList notes;
        KSBendList bends;
    };

    BlockContent takeBlockContent (std::uint8_t block) const;
    void writeBlockContent (std::uint8_t block, const BlockContent& content);
    void notifyBlockContentChanged();

    KSStepArray stashedSteps {};
    KSNoteList stashedNotes;

    std::array<bool, maxGategridBlocks> gategridBlockLocked {};
    /** gategridBlockLocked as bits (bit b: block b), published under the lane lock after
        every change of the flags, for isGategridBlockLocked() on any thread.
    */
    std::atomic<std::uint16_t> gategridBlockLockBits { 0 };
    void publishGategridBlockLocks() noexcept;

    NoteDurationState noteDuration;

    std::int8_t noteLengthScaleDepth = 0;
    NoteLengthScaleHistory noteLengthScaleHistory;

    //==============================================================================
    //== Pattern generation
    std::vector<Ostrel4DebugRenderedNote> ostrel4DebugRenderedNotes;

    //==============================================================================
    //== Remix, smart and genre randomisers
    /** The pattern kept while the riff is temporarily random. */
    KSStepArray temporaryRandomSteps {};
    KSNoteList temporaryRandomNotes;
    bool temporarilyRandom = false;

    //==============================================================================
    //== Evolving modes
    /** Reserves the bend and detail lists for the most entries a lane holds, so that the
        evolving modes and the global bend lane can rewrite them on the audio thread without
        allocating. Runs once, as evolvingStorageReserved is initialised (after the lists it
        reserves, which are declared before it).
    */
    bool reserveEvolvingStorage();

    std::atomic<KSRemixLoader*> remixLoader { nullptr };
    /** Calls posted to the message thread hold it weakly, to skip a lane destroyed since. */
    std::shared_ptr<KSSequencer*> asyncSelf { std::make_shared<KSSequencer*> (this) };
    const bool evolvingStorageReserved = reserveEvolvingStorage();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSSequencer)
};

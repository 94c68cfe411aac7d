#pragma once

#include "model/sequencer/KSListenerList.h"
#include "model/sequencer/KSRecursiveLock.h"
#include "model/sequencer/KSScale.h"
#include "model/sequencer/KSSequencerBase.h"
#include "model/sequencer/KSSequencerHost.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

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
        bool active = false;
        std::uint8_t steps = 1;
        std::uint8_t loop = 0;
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
        lane turns the model's all mode off. Does nothing when unchanged.
    */
    void setLink (bool shouldLink);
    bool isLinked() const noexcept  { return link; }

    /** Whether the lane plays; the processor calls it for every lane before each block
        (audio thread) from solo and mute. A lane that turns active while the transport plays
        or the lane is previewed finds its position again at the next sample. Tells
        activeStateChanged. Returns at once, without locking, when nothing changes.
    */
    void setActive (bool shouldBeActive);

    /** Tells patternGenerated, without the lock and without changing anything. */
    void blinkDiceButton();

    /** The riff lock: generation, remixing, importing and the evolving modes leave a
        locked lane alone. Takes the lane lock; notifies nothing.
    */
    void setLocked (bool shouldBeLocked);
    bool isLocked() const noexcept  { return locked; }

    /** Written by the central model under the lane lock: the lane belongs to the riff
        selection (every lane does while none is selected).
    */
    void setSelected (bool isNowSelected) noexcept  { selected = isNowSelected; }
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
    KSInfinityMode getInfinityMode() const noexcept  { return infinityMode; }

    /** The riff cycles between two evolutions; 0 is taken as 1, since the evolving modes
        divide by it. Tells infinityStepsChanged; pushes "infinity-counter".
    */
    void setInfinitySteps (std::uint8_t count);
    std::uint8_t getInfinitySteps() const noexcept  { return infinitySteps; }

    /** Switching on in grow mode empties the lane (steps back to their defaults, no notes)
        without step or note notifications. The loop counter returns to 0. Tells
        infinityActiveChanged and infinityLoopChanged (0); pushes "infinity-active".
    */
    void setInfinityActive (bool shouldBeActive);
    bool isInfinityActive() const noexcept  { return infinityActive; }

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

private:
    using ScopedLock = KSRecursiveLock::ScopedLockType;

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

    bool locked = false;
    bool selected = false;

    KSInfinityMode infinityMode = KSInfinityMode::infinity;
    std::uint8_t infinitySteps = 1;
    bool infinityActive = false;
    std::uint8_t infinityLoopValue = 0;
    StepInfinity volumeInfinity;
    StepInfinity pitchInfinity;
    StepInfinity bendInfinity;

    std::uint8_t octaveState = 2;
    bool showScaleActive = false;
    std::int32_t tuneOffset = 0;

    juce::Random random;
    KSRecursiveLock lock;
    KSListenerList<Listener> listeners;

    bool link = false;
    std::atomic<double> playbackSpeedMultiplier { 1.0 };
    juce::MidiBuffer* outputBuffer = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSSequencer)
};

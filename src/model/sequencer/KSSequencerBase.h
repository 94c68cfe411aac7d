#pragma once

#include "model/sequencer/KSBend.h"
#include "model/sequencer/KSNote.h"
#include "model/sequencer/KSRelaxedAtomic.h"
#include "model/sequencer/KSSequencerRange.h"
#include "model/sequencer/KSSequencerTypes.h"
#include "model/sequencer/KSStep.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

/** The data of one riff lane and its real-time rendering into MIDI.

    The base owns the lane's pattern (128 step records, at most 128 notes, the bends, the two
    per-step volume arrays, the gategrid switches), its playback settings and the playback
    state that the audio thread keeps between blocks. generateMidiMessages() renders the lane
    sample by sample into note-on, note-off, expression (controller 11) and pitch-wheel
    messages.

    Everything rendering needs from outside the lane is reached through the virtual
    operations below; their base versions are self-contained defaults and KSSequencer
    overrides them to consult the playhead, the central model and the MIDI manager.

    Threads: all data is guarded by the lane lock that KSSequencer adds. The processor calls
    generateMidiMessages() on the audio thread holding that lock; everything else that reads
    or writes lane data holds it too. Only getPlayPosition() may be read without it.
*/
class KSSequencerBase
{
public:
    /** A sounding (or silently counting) note of the renderer. */
    struct Voice
    {
        bool active = false;
        /** The note-on that was sent (channel, note number, velocity). */
        juce::MidiMessage message { 0x90, 0, 0 };
        /** New steps to pass before the final-step rules apply. */
        std::uint32_t stepsLeft = 0;
        /** 0: stop at endPosition; above 0: a share of the final step (a percentage until
            the final step, a sample count from there on); below 0: legato overlap
            percentage, negated.
        */
        std::int32_t gate = 0;
        /** Samples counted in the final step. */
        std::int32_t sampleCounter = 0;
        std::uint16_t startPosition = 0;
        std::uint16_t endPosition = 0;
    };

    /** What the processor reads after the last segment of a block. */
    struct BoundaryCounts
    {
        /** The lane arrived at the first step of a cycle. */
        bool riffBoundary = false;
        /** Arrivals at the middle step of the range. */
        std::uint8_t halfPointCount = 0;
        /** Arrivals at one of the quarter points of the range. */
        std::uint8_t quarterPointCount = 0;
    };

    /** Engine steps per sequencer step. */
    static constexpr int engineStepsPerStep = 100;
    /** The highest engine position rendering produces (128 steps). */
    static constexpr int maxEnginePosition = 12800;
    /** The number of gategrid switches a lane keeps. */
    static constexpr int maxGategridBlocks = 16;
    /** The per-block activity flags: relaxed atomics, so the views may read them without the
        lane lock while the audio thread switches blocks under it.
    */
    using GategridFlags = std::array<KSRelaxedAtomic<bool>, maxGategridBlocks>;

    /** Copies plain flags into the atomic ones. */
    static void copyFlags (GategridFlags& target, const std::array<bool, maxGategridBlocks>& source) noexcept
    {
        for (std::size_t b = 0; b < target.size(); ++b)
            target[b] = source[b];
    }

    explicit KSSequencerBase (std::uint8_t laneIndex);
    virtual ~KSSequencerBase();

    //==============================================================================
    /** Renders samples 0 to numSamples - 1 of the segment that starts at sample segmentStart
        of the current audio block; every message goes out through insertMessage().

        Audio thread, with the lane lock held and the output buffer set. Never allocates,
        never blocks and notifies nobody (only onProcessMessagesNewStep() may post).
    */
    void generateMidiMessages (std::uint32_t numSamples, std::uint32_t segmentStart);

    /** With true, rendering visits every sample instead of passing over the quiet ones; the
        output is the same either way (a test compares the two). Lane lock held.
    */
    void setRendersEverySample (bool everySample) noexcept  { rendersEverySample = everySample; }

    //==============================================================================
    // Note lookups; the views and the editing operations use them too. Empty notes are not
    // excluded.

    /** The index of the first note (in list order) that covers the step: start / 100 <= step
        < max (start / 100, (start + length) / 100), the upper bound taken modulo 256. A note
        shorter than the rest of its start step covers no step.
    */
    virtual std::optional<std::uint8_t> getNoteIndexAtStep (std::uint8_t step) const;

    /** The first note that covers the step, as getNoteIndexAtStep() finds it. */
    virtual std::optional<KSNote> getNoteAtStep (std::uint8_t step) const;

    /** The first note with start <= position < max ((start + length) mod 65536, start). */
    virtual std::optional<KSNote> getNoteAtEngineStep (std::uint16_t position) const;

    //==============================================================================
    // What rendering needs from outside the lane. The base versions are defaults that need
    // nothing else; all are called on the audio thread during rendering.

    /** The gategrid block count; the base uses its own gategridBlockCount. */
    virtual std::uint8_t getNumGategridBlocks() const;

    /** Whether gategrid block (0-15) plays; the base reads its own switch (false beyond 15). */
    virtual bool getGategridBlockActive (std::uint8_t block);

    /** Receives every rendered message; sampleIndex counts from segmentStart. The base drops it. */
    virtual void insertMessage (const juce::MidiMessage& message, std::uint32_t sampleIndex, std::uint32_t segmentStart);

    /** Called at the first sample of every new step, before the step's bend and notes are
        processed. The base does nothing.
    */
    virtual void onProcessMessagesNewStep();

    /** The length of two steps in samples; the base answers in ticks at 960 per quarter. */
    virtual double getSamplesPerDoubleNote();

    /** The transport position of the segment's sample sampleIndex; it must count on by one
        per sample (getPlayheadSample (0) + sampleIndex), since rendering asks once for every
        run of samples it times together.
    */
    virtual double getPlayheadSample (std::uint32_t sampleIndex);

    virtual bool isPlayheadPlaying() const;
    virtual bool isPlayheadPreviewing() const;

    /** Whether the performance keyboard lets the lane start notes. */
    virtual bool isMidiKeyboardNoteActive() const;

    /** The note number sent for a pitch of the lane, 0-127. */
    virtual int transposePitchIfNeeded (int pitch) const;

    /** The MIDI channel of new messages, 1-16. */
    virtual int getOutputChannel() const;

    /** Scales every started note's length; the base keeps it (1.0). */
    virtual float getArticulationMultiplier() const;

    /** A one-step bend for live effects; the base has none. Rendering does not call it. */
    virtual std::optional<KSBend> getBendMessageForCurrentEffect();

    //==============================================================================
    // Reached by the processor and the MIDI manager every block, under the lane lock.

    std::uint8_t getIndex() const noexcept  { return index; }
    /** Any thread: the flag is atomic (written under the lane lock). */
    bool isActive() const noexcept          { return active.load (std::memory_order_relaxed); }
    /** The running flag: set when rendering starts a step while the playhead plays, cleared
        at the end of a block in which it no longer plays.
    */
    bool isRunning() const noexcept         { return started; }

    BoundaryCounts getBoundaryCounts() const noexcept;

    /** Returns the boundary flag and grid-point counts and clears them. Rendering only ever
        raises them, so they accumulate over the segments of a block.
    */
    BoundaryCounts takeBoundaryCounts() noexcept;

    /** After a transport start or jump: the next call stops every voice and the next sample
        finds the step from the position again.
    */
    void requestTransportResync() noexcept;

    /** Panic: makes the three voices inactive and zeroes their counters, ends the bend and
        drops a pending flush, and takes every note as ended. Sends nothing (the caller sends
        its own note-offs).
    */
    void silenceVoices() noexcept;

    /** The channel (1-16) and note number of the note whose note-off the lane still owes. */
    struct SoundingNote
    {
        int channel = 1;
        int noteNumber = 0;
    };

    /** The lane's sounding note (its main voice's note-on), if any. Under the lane lock. */
    std::optional<SoundingNote> getSoundingNote() const noexcept
    {
        if (! noteVoice.active)
            return std::nullopt;

        return SoundingNote { noteVoice.message.getChannel(), noteVoice.message.getNoteNumber() };
    }

    /** The lane forgets its sounding note: it will send no note-off of its own for it (the
        caller has sent one). Under the lane lock.
    */
    void forgetSoundingNote() noexcept;

    /** Drops a requested transport resynchronisation (panic). Under the lane lock. */
    void cancelTransportResync() noexcept  { resyncRequested = false; }

    /** The play position in steps for the views: the current step plus the fraction reached
        (one minus it on a backward ping-pong pass). Any thread, without the lane lock.
    */
    double getPlayPosition() const noexcept  { return playPosition.load (std::memory_order_relaxed); }

    /** The velocity (1-127) of the note the lane sounds, 0 while none sounds; rendering
        publishes it for the lane's level meter. Any thread, without the lane lock.
    */
    std::uint8_t getSoundingVelocity() const noexcept  { return soundingVelocity.load (std::memory_order_relaxed); }

    //==============================================================================
    // The pattern, for the lane's operations and for the code that copies lanes (snapshots,
    // state, dice). The caller holds the lane lock.

    KSStepArray& getSteps() noexcept                                        { return steps; }
    const KSStepArray& getSteps() const noexcept                            { return steps; }
    KSNoteList& getNotes() noexcept                                         { return notes; }
    const KSNoteList& getNotes() const noexcept                             { return notes; }
    /** Kept sorted by start step and not overlapping; rendering searches them by halving. */
    KSBendList& getBends() noexcept                                         { return bends; }
    const KSBendList& getBends() const noexcept                             { return bends; }
    /** Per-step velocities of the generators, played while the volume bypass is on. */
    std::array<std::uint8_t, numLaneSteps>& getGeneratedVolumes() noexcept  { return generatedVolumes; }
    /** Per step: the volume was set by hand in the global volume lane and always plays. */
    std::array<bool, numLaneSteps>& getManualVolumeOverrides() noexcept     { return manualVolumeOverrides; }

    //==============================================================================
    // Playback settings; KSSequencer's setters change them. The range, quantization,
    // shuffle and the density and bend bypasses may be read on any thread without the lane
    // lock (each is one atomic value; read the range once to have both its ends agree).

    std::uint8_t getStepsCount() const noexcept     { return stepsCount; }
    KSSequencerRange getRange() const noexcept      { return range; }
    KSNoteLength getQuantization() const noexcept   { return quantization; }
    std::uint8_t getShuffle() const noexcept        { return shuffle; }
    double getShuffleSplit() const noexcept         { return shuffleSplit; }
    KSMotion getMotion() const noexcept             { return motion; }
    bool isStaccatoAll() const noexcept             { return staccatoAll; }
    bool isLegatoAll() const noexcept               { return legatoAll; }
    bool isBypassVolume() const noexcept            { return bypassVolume; }
    bool isBypassDensity() const noexcept           { return bypassDensity; }
    bool isBypassBend() const noexcept              { return bypassBend; }
    /** Any thread: mute and solo are atomic (written under the lane lock), because the
        processor reads them every block without it while host automation writes them.
    */
    bool isMuted() const noexcept                   { return mute.load (std::memory_order_relaxed); }
    bool isSoloed() const noexcept                  { return solo.load (std::memory_order_relaxed); }

    //==============================================================================
    /** The 14-bit pitch-wheel value of a bend at position u (in steps) while the lane plays
        currentStepIndex: the bend's curve at t (within the step for a per-step shape,
        across the bend's length otherwise), scaled by the amount in semitones over a
        12-semitone wheel range. 8192 is no bend. An unknown shape index plays no bend.
    */
    static int getPitchWheelValue (const KSBend& bend, double u, int currentStepIndex) noexcept;

protected:
    /** The share of the first step of each double note for a shuffle of 0-100. */
    static double shuffleSplitFor (std::uint8_t shuffleAmount) noexcept;

    // Boundary flags: raised by rendering, read and cleared by the processor.
    const std::uint8_t index;
    bool riffBoundary = false;
    std::uint8_t halfPointCount = 0;
    std::uint8_t quarterPointCount = 0;

    // Per-step and per-sample flags of the renderer.
    bool cycleStart = false;
    bool noteFound = false;
    bool noteStartsInStep = false;
    bool rendersEverySample = false;
    bool newStep = false;
    bool positionChanged = false;
    bool startNow = false;
    bool ratchetDue = false;

    // The pattern.
    KSStepArray steps {};
    KSNoteList notes;
    KSBendList bends;
    std::array<std::uint8_t, numLaneSteps> generatedVolumes {};
    std::array<bool, numLaneSteps> manualVolumeOverrides {};

    // The bend that covers the current step.
    bool bendActive = false;
    std::int32_t bendCountdown = 0;
    KSBend currentBend { 0, 1, 0, 1 };

    // Playing and settings. Active, mute and solo are read by the processor and the views
    // without the lane lock; their writers hold it. The range, quantization, shuffle and the
    // density and bend bypasses are written under the lane lock too (by the audio thread's
    // remix loads among others) and read by the views without it, hence relaxed atomics.
    std::atomic<bool> active { true };
    std::atomic<bool> mute { false };
    std::atomic<bool> solo { false };
    bool started = false;
    std::uint8_t stepsCount = 32;
    KSRelaxedAtomic<KSSequencerRange> range;
    KSRelaxedAtomic<KSNoteLength> quantization { KSNoteLengths::sixteenth };
    KSRelaxedAtomic<std::uint8_t> shuffle { 0 };
    KSRelaxedAtomic<KSMotion> motion { KSMotion::forward };

    // Position.
    std::uint16_t enginePosition = 0;
    std::uint8_t currentStep = 0;
    double stepFraction = 0.0;
    std::uint64_t lastAbsoluteStep = 0;
    std::uint8_t currentBlock = 0;
    double stepShare = 0.0;

    // The note of the current step; a start of 3200 means none.
    KSNote currentNote;
    std::uint8_t currentPitch = 60;
    float currentVelocity = 1.0f;
    std::uint8_t currentDensity = 1;
    std::int32_t lastTriggerPosition = -1;

    bool pingPongBackward = false;
    std::int8_t stepIncrement = 1;
    bool blockActive = true;
    bool previousBlockActive = true;
    KSRelaxedAtomic<double> shuffleSplit { 0.5 };
    std::atomic<double> playPosition { 0.0 };
    std::atomic<std::uint8_t> soundingVelocity { 0 };

    // Written under the lane lock, read by the views without it.
    KSRelaxedAtomic<bool> staccatoAll { false };
    KSRelaxedAtomic<bool> legatoAll { false };
    KSRelaxedAtomic<bool> bypassVolume { true };
    KSRelaxedAtomic<bool> bypassDensity { false };
    KSRelaxedAtomic<bool> bypassBend { false };

    Voice noteVoice;
    Voice legatoVoice;
    Voice releaseVoice;
    std::uint16_t releaseEnd = 0;

    /** The notes this lane has sent a note-on for and no note-off since: one bit per channel
        (16) and note number (128), kept by send(). The lane sends a note-off only for a note
        whose bit is set.
    */
    std::array<std::uint64_t, 16 * 128 / 64> soundingNotes {};

    bool resyncRequested = false;
    bool flushRequested = false;

    /** Written under the lane lock (by the audio thread's remix loads and mapped commands
        among others), read by the views without it: one relaxed atomic per block.
    */
    GategridFlags gategridBlockActive {};
    std::uint8_t gategridBlockCount = 8;

private:
    /** What one rendering call reads once: none of it can change during a call. */
    struct CallContext
    {
        std::uint32_t segmentStart = 0;
        double samplesPerDoubleNote = 0.0;
        bool audible = false;           ///< playing or previewed
        bool playing = false;
        bool keyboardActive = false;
        std::uint8_t statusChannel = 0; ///< channel bits of new messages
        int rangeLength = 1;
        int halfPoint = -1;
        int quarterPoints[3] { -1, -1, -1 };
    };

    /** Where one sample lies: its step of the double note and the fraction reached. */
    struct SampleTiming
    {
        std::uint64_t absoluteStep = 0;
        double fraction = 0.0;
        double share = 1.0;
        bool beforeStart = false;   ///< the transport position is negative
    };

    /** Samples that share one transport position read: sample k of a chunk lies at the
        position of its first sample plus k.
    */
    static constexpr std::uint32_t timingChunk = 64;

    /** The timing of sample k of a chunk whose first sample lies at chunkStart. */
    SampleTiming timingAt (double chunkStart, std::uint32_t k) const noexcept;

    /** The engine position a sample of this timing reaches inside the current step. */
    std::uint16_t enginePositionOf (const SampleTiming& timing) const noexcept;

    /** Renders the samples from k of the chunk on (at most available) for which nothing
        happens, all at once, and returns how many they were (0 when sample k must be
        rendered on its own). See the comment at the definition.
    */
    std::uint32_t skipQuietSamples (double chunkStart, std::uint32_t k, std::uint32_t available, bool moving) noexcept;

    void renderSample (std::uint32_t i, const SampleTiming* timing);
    void resync (std::uint64_t absoluteStep);
    void advance();
    void updateBlock();
    void findNoteForStep();
    void processNewStep (std::uint32_t i);
    void processNoteInsideStep (std::uint32_t i);
    void startNote (std::uint32_t i, int step, bool stepNote);
    void handOver (Voice& voice, std::uint16_t end, std::uint32_t i);
    void sendPitchWheel (std::uint32_t i);

    std::uint8_t densityOfStep (int step) const noexcept;
    std::uint8_t volumeOfStep (int step) const noexcept;

    void send (const juce::MidiMessage& message, std::uint32_t i);
    void sendNoteOff (const Voice& voice, std::uint32_t i);
    /** Whether the note of the voice's message (its channel and number) is sounding. */
    bool isSounding (const Voice& voice) const noexcept;
    void sendCentredPitchWheel (std::uint32_t i);

    CallContext context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSSequencerBase)
};

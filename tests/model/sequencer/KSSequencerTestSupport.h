#pragma once

#include "audio/KSPlayhead.h"
#include "model/sequencer/KSSequencer.h"
#include "model/sequencer/KSSequencerHost.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KSSequencerTest
{
    /** A lane's gategrid activity flags (relaxed atomics) as plain flags, for comparisons. */
    inline std::array<bool, 16> plainFlags (const KSSequencerBase::GategridFlags& flags)
    {
        std::array<bool, 16> plain {};

        // Each flag is read on its own, so if another thread is writing meanwhile the result can
        // mix older and newer values.
        for (std::size_t b = 0; b < plain.size(); ++b)
            plain[b] = flags[b];

        return plain;
    }

    /** The lane's host as a test drives it: plain fields for what the lane reads, and a
        record of what the lane asked of it.
    */
    class Host : public KSSequencerHost
    {
    public:
        Host()
        {
            // A running transport in playback mode with no keys down lets every lane play.
            triggers.freePlay = true;
        }

        KeyboardTriggers getKeyboardTriggers() const noexcept override  { return triggers; }
        std::uint8_t getNumGategridBlocks() const noexcept override      { return gategridBlocks; }
        double getGlobalPlaybackSpeedMultiplier() const noexcept override { return globalSpeed; }
        std::uint8_t getGlobalOctaveState() const noexcept override      { return globalOctave; }
        // The lane index is ignored: every lane gets the same channel.
        int getOutputChannel (std::uint8_t) const noexcept override      { return channel; }

        // Only records the request; nothing is passed on to the other lanes, so a test sees what
        // was asked but not its usual consequences.
        void setAllMode (bool allMode, bool fromLane) override
        {
            allModeCalls.push_back ({ allMode, fromLane });
        }

        void updateParameterValue (KSMidiCommandId commandId) override
        {
            singlePushes.push_back (commandId);
        }

        void updateRiffParameterValue (KSMidiCommandId commandId, std::uint8_t laneIndex) override
        {
            riffPushes.push_back ({ commandId, laneIndex });
        }

        // Gategrid: the mode is a plain flag, mono enforcement is only recorded, and the
        // lanes are those the rig registered.
        bool isGategridMonoMode() const noexcept override  { return gategridMono; }
        // Updates the flag as well as the record, so a lane that sets the mode reads it back at
        // once. A test that assigns gategridMono directly sets the mode without leaving an entry
        // in monoModeCalls.
        void setGategridMonoMode (bool mono) override      { gategridMono = mono; monoModeCalls.push_back (mono); }

        // An empty laneToKeep is stored as it came, so a test can tell "keep no particular lane"
        // from "keep lane 0".
        void enforceMonoForBlock (std::uint8_t block, std::optional<std::uint8_t> laneToKeep) override
        {
            monoEnforcements.push_back ({ block, laneToKeep });
        }

        // Gives null both for an index past the array and for a slot with no registered lane. In a
        // rig with two lanes, index 1 finds a lane while indices 2 to 5 and 6 upwards give null.
        KSSequencer* getSequencer (std::uint8_t laneIndex) const noexcept override
        {
            return laneIndex < sequencers.size() ? sequencers[laneIndex] : nullptr;
        }

        KeyboardTriggers triggers;
        std::uint8_t gategridBlocks = 8;
        double globalSpeed = 1.0;
        std::uint8_t globalOctave = 2;
        int channel = 1;

        // Each pair holds allMode first, then fromLane.
        std::vector<std::pair<bool, bool>> allModeCalls;
        std::vector<KSMidiCommandId> singlePushes;
        std::vector<std::pair<KSMidiCommandId, std::uint8_t>> riffPushes;

        bool gategridMono = false;
        std::vector<bool> monoModeCalls;
        std::vector<std::pair<std::uint8_t, std::optional<std::uint8_t>>> monoEnforcements;
        // Non-owning: the rig owns the lanes and fills these slots as it creates them.
        std::array<KSSequencer*, 6> sequencers {};

        //== Evolving modes: the global-lane regenerations are counted, riff infinity is a
        // plain record of the last call.
        void randomizeGlobalVolume() override                                  { ++globalVolumeRandomisations; }
        void randomizeGlobalBends() override                                   { ++globalBendRandomisations; }
        KSInfinityMode getRiffInfinityMode() const noexcept override          { return riffInfinityMode; }
        std::uint8_t getRiffInfinitySteps() const noexcept override           { return riffInfinitySteps; }

        // Appends the call and leaves riffInfinityMode and riffInfinitySteps untouched, so the
        // getters keep returning what the test put there, even after a lane has asked for another
        // state.
        void setRiffInfinityState (KSInfinityMode mode, std::uint8_t steps, bool active) override
        {
            riffInfinityCalls.push_back ({ mode, steps, active });
        }

        struct RiffInfinityCall
        {
            KSInfinityMode mode;
            std::uint8_t steps;
            bool active;
        };

        int globalVolumeRandomisations = 0;
        int globalBendRandomisations = 0;
        KSInfinityMode riffInfinityMode = KSInfinityMode::infinity;
        std::uint8_t riffInfinitySteps = 1;
        std::vector<RiffInfinityCall> riffInfinityCalls;
    };

    /** The processor side of the playhead. */
    class PlayheadOwner : public KSPlayhead::Owner
    {
    public:
        const juce::CriticalSection& getPlayheadLock() const noexcept override  { return callbackLock; }
        std::uint8_t getSequencerMode() const noexcept override                 { return sequencerMode; }

        // Handed out by reference, so a test that locks it holds the very lock the playhead gets
        // from its owner.
        juce::CriticalSection callbackLock;
        std::uint8_t sequencerMode = 0;
    };

    /** A lane that lets a test look at the renderer's private state. */
    class InspectableLane : public KSSequencer
    {
    public:
        using KSSequencer::KSSequencer;

        using KSSequencerBase::currentStep;
        using KSSequencerBase::flushRequested;
        using KSSequencerBase::gategridBlockActive;
        using KSSequencerBase::pingPongBackward;
        using KSSequencerBase::quantization;
        using KSSequencerBase::resyncRequested;
        using KSSequencerBase::staccatoAll;
        using KSSequencerBase::legatoAll;
        using KSSequencerBase::started;
        using KSSequencerBase::stepIncrement;
        using KSSequencerBase::steps;
    };

    /** One rendered message at its absolute transport sample. */
    struct Event
    {
        std::int64_t sample = 0;
        juce::MidiMessage message;

        // By JUCE's defaults a note-on with velocity 0 counts as a note-off, so such a message
        // passes isNoteOff and fails isNoteOn.
        bool isNoteOn() const   { return message.isNoteOn(); }
        bool isNoteOff() const  { return message.isNoteOff(); }
        // Meaningful for note messages only; for others, such as pitch wheel, the number is just a
        // data byte.
        int note() const        { return message.getNoteNumber(); }
    };

    /** Six-lane-capable rig: one playhead at 120 BPM and 48 kHz, a host and lanes that render
        the way the processor drives them (lane lock around each call, playhead advanced after
        each block).
    */
    class Rig
    {
    public:
        explicit Rig (int numLanes = 1)
            : playhead (owner, false)
        {
            // The rate goes in before the note lengths are recomputed, so they are worked out for
            // 48 kHz. At 120 BPM a quarter note then lasts half a second, or 24000 samples.
            playhead.sampleRate = 48000.0;
            playhead.recomputeNoteLengths();
            playhead.setPlaying (true, false);
            // Set after setPlaying, so rendering starts at sample 0 whatever position that call
            // left behind.
            playhead.position = 0;

            for (int i = 0; i < numLanes; ++i)
            {
                // Lanes sit behind unique_ptr, so when the vector grows only the pointers move and
                // the raw addresses given to the host stay valid.
                lanes.push_back (std::make_unique<InspectableLane> (host, playhead, static_cast<std::uint8_t> (i)));

                // The host has six slots. Further lanes are still rendered, but getSequencer
                // cannot find them.
                if (i < static_cast<int> (host.sequencers.size()))
                    host.sequencers[static_cast<std::size_t> (i)] = lanes.back().get();
            }

            // Space is allocated once here; clearing the buffer between lanes keeps it.
            buffer.ensureSize (4096);
        }

        // The index is not checked: i must be from 0 to one less than the number of lanes.
        InspectableLane& lane (int i = 0)  { return *lanes[static_cast<std::size_t> (i)]; }

        /** Renders numSamples in blocks of blockSize and returns what lane 0 sent. */
        std::vector<Event> render (std::int64_t numSamples, int blockSize = 64)
        {
            std::vector<Event> events;

            while (numSamples > 0)
            {
                // The last block is cut to what remains: 150 samples in blocks of 64 render as 64,
                // 64 and 22. blockSize must be above zero, because the loop ends only by
                // subtracting n.
                const auto n = static_cast<int> (std::min<std::int64_t> (blockSize, numSamples));
                // Makes room for 64 more events before the lane lock is taken, so appending up to
                // that many needs no allocation while it is held.
                events.reserve (events.size() + 64);
                renderBlock (n, &events);
                numSamples -= n;
            }

            return events;
        }

        /** Renders one block of every lane; lane 0's messages are appended to events. */
        void renderBlock (int n, std::vector<Event>* events)
        {
            // Read once before the loop, so every lane renders the same stretch of the transport.
            const auto start = playhead.position.load();

            for (auto& l : lanes)
            {
                // All lanes share this buffer, so the previous lane's messages must go first or
                // they would be counted as this lane's.
                buffer.clear();
                const KSRecursiveLock::ScopedLockType sl (l->getLock());
                l->setOutputBuffer (&buffer);
                l->generateMidiMessages (static_cast<std::uint32_t> (n), 0);

                // Other lanes' messages are dropped at the next clear. With a null events pointer
                // the block is rendered and the playhead moves on, but nothing is collected.
                // Buffer positions count from the block start, so a message at offset 10 in a
                // block starting at 128 is stored at sample 138.
                if (events != nullptr && l.get() == lanes.front().get())
                    for (const auto metadata : buffer)
                        events->push_back ({ start + metadata.samplePosition, metadata.getMessage() });
            }

            // Moved only after the last lane; advancing inside the loop would shift later lanes by
            // a block.
            playhead.position = start + n;
        }

        // The declaration order matters: the playhead is built from the owner, and the lanes from
        // the host and playhead. Destruction runs in reverse, so the lanes go while everything
        // they were given still exists.
        PlayheadOwner owner;
        KSPlayhead playhead;
        Host host;
        std::vector<std::unique_ptr<InspectableLane>> lanes;
        juce::MidiBuffer buffer;
    };

    // Copies the matching events in their original order. The predicate is a plain function
    // pointer, so it takes the functions below or a lambda without captures.
    inline std::vector<Event> only (const std::vector<Event>& events, bool (*predicate) (const Event&))
    {
        std::vector<Event> result;

        for (const auto& e : events)
            if (predicate (e))
                result.push_back (e);

        return result;
    }

    inline bool isNoteOn (const Event& e)      { return e.isNoteOn(); }
    inline bool isNoteOff (const Event& e)     { return e.isNoteOff(); }
    inline bool isPitchWheel (const Event& e)  { return e.message.isPitchWheel(); }

    inline std::vector<std::int64_t> samplesOf (const std::vector<Event>& events)
    {
        std::vector<std::int64_t> samples;

        for (const auto& e : events)
            samples.push_back (e.sample);

        return samples;
    }

    // Filter to note events first, since every event contributes a number here, whatever its type.
    inline std::vector<int> notesOf (const std::vector<Event>& events)
    {
        std::vector<int> result;

        for (const auto& e : events)
            result.push_back (e.note());

        return result;
    }

    /** Puts a note straight into the lane's list (the lane lock is taken). */
    inline void addNote (KSSequencer& lane, std::uint16_t start, std::uint16_t length, std::uint8_t pitch)
    {
        const KSRecursiveLock::ScopedLockType sl (lane.getLock());
        KSNote note;
        // Positions and lengths use 100 units per step, as addStepNotes shows. Fields not set here
        // keep KSNote's defaults.
        note.step = start;
        note.length = length;
        note.pitch = pitch;
        // Appended at the end with no sorting and no check for overlaps or duplicates, so the list
        // order is the order of the calls.
        lane.getNotes().push_back (note);
    }

    /** A note on each of the first count steps, one step long, pitch 60 + step. */
    inline void addStepNotes (KSSequencer& lane, int count)
    {
        // A count of 3 gives starts 0, 100 and 200 with pitches 60, 61 and 62. Counts up to 68
        // stay within MIDI's top note, 127; zero adds nothing. The lock is taken anew for each
        // note, so a lane rendering on another thread could see a partly filled pattern.
        for (int s = 0; s < count; ++s)
            addNote (lane, static_cast<std::uint16_t> (s * 100), 100, static_cast<std::uint8_t> (60 + s));
    }
}

namespace KSSequencerTest
{
    /** Records the notifications it receives as short texts, such as "mute 0 1". */
    class RecordingListener : public KSSequencer::Listener
    {
    public:
        // Carries no lane number, so the text is "active 1" or "active 0".
        void activeStateChanged (bool a) override                                    { add ("active", a); }
        void muteChanged (std::uint8_t lane, bool m) override                        { add ("mute", lane, m); }
        void soloChanged (std::uint8_t lane, bool s) override                        { add ("solo", lane, s); }
        // Enum values are written as their integers, so expected texts depend on the order of the
        // enumerators.
        void modeChanged (std::uint8_t lane, KSMode m) override                      { add ("mode", lane, static_cast<int> (m)); }
        void stepPatternUpdated() override                                           { calls.push_back ("steps"); }
        void notePatternUpdated() override                                           { calls.push_back ("notes"); }
        void bendPatternUpdated() override                                           { calls.push_back ("bends"); }
        void stepsCountChanged (std::uint8_t lane, std::uint8_t c) override          { add ("stepsCount", lane, c); }
        void rangeChanged (std::uint8_t lane, const KSSequencerRange& r) override    { add ("range", lane, r.start, r.end); }
        void quantizationChanged (std::uint8_t lane, KSNoteLength q) override        { add ("quantization", lane, q); }
        void shuffleChanged (std::uint8_t lane, std::uint8_t s) override             { add ("shuffle", lane, s); }
        void motionChanged (std::uint8_t lane, KSMotion m) override                  { add ("motion", lane, static_cast<int> (m)); }
        void infinityModeChanged (std::uint8_t lane, KSInfinityMode m) override      { add ("infinityMode", lane, static_cast<int> (m)); }
        void infinityStepsChanged (std::uint8_t lane, std::uint8_t s) override       { add ("infinitySteps", lane, s); }
        void infinityActiveChanged (std::uint8_t lane, bool a) override              { add ("infinityActive", lane, a); }
        void infinityLoopChanged (std::uint8_t lane, std::uint8_t l) override        { add ("infinityLoop", lane, l); }
        void volumeInfinityActiveChanged (std::uint8_t lane, bool a) override        { add ("volumeInfinityActive", lane, a); }
        void volumeInfinityStepsChanged (std::uint8_t lane, std::uint8_t s) override { add ("volumeInfinitySteps", lane, s); }
        void volumeInfinityLoopChanged (std::uint8_t lane, std::uint8_t l) override  { add ("volumeInfinityLoop", lane, l); }
        void pitchInfinityActiveChanged (std::uint8_t lane, bool a) override         { add ("pitchInfinityActive", lane, a); }
        void pitchInfinityStepsChanged (std::uint8_t lane, std::uint8_t s) override  { add ("pitchInfinitySteps", lane, s); }
        void pitchInfinityLoopChanged (std::uint8_t lane, std::uint8_t l) override   { add ("pitchInfinityLoop", lane, l); }
        void bendInfinityActiveChanged (std::uint8_t lane, bool a) override          { add ("bendInfinityActive", lane, a); }
        void bendInfinityStepsChanged (std::uint8_t lane, std::uint8_t s) override   { add ("bendInfinitySteps", lane, s); }
        void bendInfinityLoopChanged (std::uint8_t lane, std::uint8_t l) override    { add ("bendInfinityLoop", lane, l); }
        void octaveStateChanged (std::uint8_t lane, std::uint8_t o) override         { add ("octave", lane, o); }
        void bypassVolumeChanged (std::uint8_t lane, bool b) override                { add ("bypassVolume", lane, b); }
        void bypassDensityChanged (std::uint8_t lane, bool b) override               { add ("bypassDensity", lane, b); }
        void bypassBendChanged (std::uint8_t lane, bool b) override                  { add ("bypassBend", lane, b); }
        void showScaleActiveChanged (std::uint8_t lane, bool b) override             { add ("showScale", lane, b); }
        void linkChanged (std::uint8_t lane, bool l) override                        { add ("link", lane, l); }
        void tuneOffsetChanged (std::uint8_t lane, std::int32_t t) override          { add ("tune", lane, t); }
        // Bypasses add, whose cast to int would turn a speed of 0.5 into 0.
        void playbackSpeedChanged (std::uint8_t lane, double s) override             { calls.push_back ("speed " + std::to_string (lane) + " " + juce::String (s).toStdString()); }
        void patternGenerated (std::uint8_t lane) override                           { add ("generated", lane); }

        // In order of arrival and without a lock, so it must not be read while another thread may
        // still be notifying.
        std::vector<std::string> calls;

    private:
        template <typename... Values>
        void add (const char* name, Values... values)
        {
            // The fold appends the values from left to right, each after a space: add ("range", 1,
            // 0, 16) gives "range 1 0 16". The cast to int lets flags, enums and small integers
            // share one path, with true written as 1.
            std::string text (name);
            ((text += " " + std::to_string (static_cast<int> (values))), ...);
            calls.push_back (text);
        }
    };

    /** Lets the message loop deliver what other threads posted. */
    inline void deliverPostedNotifications()
    {
        // Call this on the message thread, which JUCE requires for running the dispatch loop. The
        // queue is emptied directly first, then the loop runs for about 50 ms to handle messages
        // already posted or arriving in that time; anything posted later waits for another call.
        KSMessageThreadQueue::getInstance().deliverPending();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
}

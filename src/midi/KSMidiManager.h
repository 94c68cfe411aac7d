#pragma once

#include "audio/KSListenerList.h"
#include "midi/KSMidiDevices.h"
#include "midi/KSMidiMapping.h"
#include "model/sequencer/KSRecursiveLock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KSManager;

/**
    The lanes' MIDI connections apart from the host: one output device and channel per lane,
    the lists of MIDI devices (polled every 3 seconds), the messages queued for the plug-in's
    MIDI output, which lane reaches that output, panic, a one-note scale audition, and the
    MIDI mapping. Owned by the central model, built and destroyed with it.

    Threads:
    - Message thread: construction, the setters, the device poll, the listeners. The state
      readers run on the message thread or the host's thread.
    - Audio thread (the processor's block): handleControlMessage() of the mapping,
      sendOutputBuffer(), drainPendingPluginMessages(), panic(), addScaleAuditionMessages()
      and the atomic fields. These only ever TRY the manager's lock: while a setter holds it
      they skip their work for the block (device output is dropped for that block; queued
      plug-in messages, a panic and the audition wait for the next block), so the audio
      thread never waits for a device being switched. A device switch holds the lock only
      to detach and to attach a device; stopping the old device (up to 5 s) and opening the
      new one happen without it.
    - Lock order: the manager's lock, then one lane's lock at a time inside it; never the
      other way round.
*/
class KSMidiManager : private juce::Timer
{
public:
    static constexpr std::uint8_t numLanes = 6;
    /** pluginMidiOutputRiff's value for "every lane reaches the plug-in output". */
    static constexpr std::uint8_t allLanes = 6;
    static constexpr int devicePollIntervalMs = 3000;
    static constexpr int deviceStopTimeoutMs = 5000;

    /** One lane's device output. name and identifier are the message thread's; the audio
        thread reads only channel and, under the lock, output.
    */
    struct OutputConnection
    {
        juce::String name;
        juce::String identifier;
        std::atomic<std::uint8_t> channel { 1 };
        std::unique_ptr<KSMidiOutputDevice> output;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void midiInputsUpdated() {}
        virtual void midiOutputsUpdated() {}
        virtual void midiConnectionsUpdated() {}
    };

    /** Fills the device lists from devices, gives lanes 0-5 the channels 1-6 and starts the
        device poll. Message thread.
    */
    KSMidiManager (KSManager& model, std::unique_ptr<KSMidiDevices> devices);
    ~KSMidiManager() override;

    /** The six lanes whose sounding notes the manager ends (null entries: no lane). The
        model hands over its lanes once it has built them, and takes them back before it
        destroys them. Message thread, while no audio callback runs.
    */
    void setLanes (const std::array<KSSequencer*, numLanes>& lanesToUse) noexcept  { lanes = lanesToUse; }

    //==============================================================================
    // Message thread.

    /** deviceIndex 0: no device; k: the k-th entry (from 1) of the output list. A lane
        sounding a note first sends its note-off to the old device. A device that does not
        open leaves the lane without one. Lanes above 5 are ignored.
    */
    void setOutputConnectionDevice (std::uint8_t lane, std::uint8_t deviceIndex);

    /** The same by the device's identifier, so that a list re-read between a user's choice
        and this call cannot open another device: the output list's entry with that
        identifier, or no device for an empty or unknown identifier.
    */
    void setOutputConnectionDeviceByIdentifier (std::uint8_t lane, const juce::String& identifier);

    /** The lane's channel, limited to 1-16. A sounding note of the lane gets its note-off on
        the old channel, on the lane's device and in the plug-in queue, and the lane forgets it.
    */
    void setOutputConnectionChannel (std::uint8_t lane, std::uint8_t channel);

    /** 0-5: that lane alone reaches the plug-in output; 6 (or more): all lanes. The lanes that
        stop reaching it get note-offs for their sounding notes in the plug-in queue.
    */
    void setPluginMidiOutputRiff (std::uint8_t lane);

    /** Asks for the audition of a note (0-127) on a lane's channel, or for its end. */
    void requestScaleAudition (std::uint8_t note, std::uint8_t lane);
    void stopScaleAudition();

    /** The device poll (the timer runs it every 3 s): refreshes the device lists and tells
        midiInputsUpdated / midiOutputsUpdated when they changed; connections are not touched.
    */
    void pollDevices();

    /** The poll's period while it runs (3000 ms), 0 when it does not. */
    int getDevicePollIntervalMs() const noexcept  { return isTimerRunning() ? getTimerInterval() : 0; }

    /** Copies of the device lists as the last poll found them. */
    juce::Array<juce::MidiDeviceInfo> getMidiInputs() const;
    juce::Array<juce::MidiDeviceInfo> getMidiOutputs() const;

    /** The name of the lane's device; empty without one. */
    juce::String getOutputConnectionName (std::uint8_t lane) const;

    /** The identifier of the device the lane has open; empty when none is open (also when
        the stored device failed to open).
    */
    juce::String getOutputConnectionIdentifier (std::uint8_t lane) const;

    //==============================================================================
    // Any thread.

    /** The lane's output channel 1-16 (1 for a lane above 5); the lanes render on it. */
    int getOutputChannel (std::uint8_t lane) const noexcept;

    std::uint8_t getPluginMidiOutputRiff() const noexcept  { return pluginMidiOutputRiff.load(); }

    /** Whether a lane's buffer goes to the host's MIDI output. */
    bool reachesPluginOutput (std::uint8_t lane) const noexcept;

    /** The settings page's "MIDI CC Channel": 0 omni, 1-16 a channel. Stored and shown; the
        mapping does not filter by it.
    */
    std::atomic<std::uint8_t> inputChannel { 0 };

    /** Set by the settings page's panic button; the processor runs panic() at its next block. */
    std::atomic<bool> panicRequested { false };

    KSMidiMapping& getMapping() noexcept              { return mapping; }
    const KSMidiMapping& getMapping() const noexcept  { return mapping; }

    //==============================================================================
    // Audio thread. None of these allocates or waits (see the class comment).

    /** Hands the lane's rendered block to the lane's device, timed from now at the current
        sample rate. Nothing without a device, for a lane above 5, or when the lock is busy.
    */
    void sendOutputBuffer (std::uint8_t lane, const juce::MidiBuffer& buffer) const noexcept;

    /** Appends the queued plug-in messages to destination at their positions, in queue
        order, and empties the queue. False (queue kept for the next block) when the lock is
        busy.
    */
    bool drainPendingPluginMessages (juce::MidiBuffer& destination) noexcept;

    /** Cancels the audition, makes every lane forget its sounding notes, sends all-notes-off
        (controller 123, value 0) to every open device on its lane's channel, replaces the
        plug-in queue by all-notes-off on channels 1-16 and clears panicRequested. False
        (nothing done, panicRequested kept) when the lock is busy: the next block retries.
    */
    bool panic() noexcept;

    /** Serves the audition at the start of a block (see the .cpp). busy: the transport or a
        lane preview plays. Nothing when the lock is busy.
    */
    void addScaleAuditionMessages (std::array<juce::MidiBuffer, numLanes>& laneBuffers, int numSamples, bool busy) noexcept;

    /** The sample rate of the lane buffers; the processor's prepareToPlay sets it. */
    void setSampleRate (double rate) noexcept;

    //==============================================================================
    // State (the "midiManager" object of the processor's state; never in presets).

    /** What a stored "midiManager" object holds, read and checked before anything changes. */
    struct StoredState
    {
        std::optional<std::uint8_t> inputChannel;
        std::uint8_t outputRiff = allLanes;
        /** The rows of "outputConnections": device name and channel, lane 0 first. */
        std::vector<std::pair<juce::String, std::uint8_t>> connections;
        std::vector<KSMidiMapping::StoredRow> mappingRows;
    };

    using StateWriter = KSMidiMapping::StateWriter;

    void serialize_V2 (StateWriter& writer) const;

    /** Reads the reader's current object; raises "element not found" / "element type error"
        for a missing or mistyped "outputConnections" or "midiMappings". Changes nothing.
    */
    static StoredState readState (const tarn::Reader& reader);

    /** Applies a state that readState() gave. */
    void applyState (const StoredState& state);

    /** readState then applyState: a damaged object raises and changes nothing. */
    void deserialize_V2 (const tarn::Reader& reader);

    /** The version-1 element (children "Inputs", "Outputs", "Mapping"). Null: nothing. */
    void deserialize_V1 (const juce::XmlElement* element);

    //==============================================================================
    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

private:
    void timerCallback() override  { pollDevices(); }

    /** The lane's sequencer, or null (before the model has built its lanes). */
    KSSequencer* laneOf (std::uint8_t lane) const noexcept;

    /** Opens the first output named name for the lane (all of them in list order with
        everyMatch); false when no output has that name.
    */
    bool openOutputByName (std::uint8_t lane, const juce::String& name, bool everyMatch);

    /** Ends the lane's device (after its sounding note's note-off) and opens the one of
        info (none when info is null).
    */
    void switchOutputDevice (std::uint8_t lane, const juce::MidiDeviceInfo* info);

    static std::uint8_t limitChannel (int channel) noexcept;

    using ScopedLock = KSRecursiveLock::ScopedLockType;
    using ScopedTryLock = juce::GenericScopedTryLock<KSRecursiveLock>;

    /** Guarded by lock; the message thread adds to it, the audio thread drains it. */
    juce::MidiBuffer pendingPluginMessages;

    KSManager& manager;
    std::array<KSSequencer*, numLanes> lanes {};
    std::unique_ptr<KSMidiDevices> devices;
    KSMidiMapping mapping;
    std::atomic<double> sampleRate { 44100.0 };

    /** The device lists, guarded by listsLock (the poll on the message thread replaces them;
        a state reader on the host's thread reads them).
    */
    juce::CriticalSection listsLock;
    juce::Array<juce::MidiDeviceInfo> midiInputs;
    juce::Array<juce::MidiDeviceInfo> midiOutputs;

    /** One device switch at a time (message thread and state readers; never the audio thread). */
    juce::CriticalSection switchLock;
    std::array<OutputConnection, numLanes> outputConnections;
    std::atomic<std::uint8_t> pluginMidiOutputRiff { allLanes };

    KSRecursiveLock lock;

    // The scale audition, guarded by lock.
    enum class AuditionRequest { none, stop, note };
    AuditionRequest auditionRequest = AuditionRequest::none;
    std::uint8_t requestedNote = 0;
    std::uint8_t requestedLane = 0;
    bool auditionSounding = false;
    std::uint8_t auditionNote = 0;
    std::uint8_t auditionLane = 0;
    int auditionChannel = 1;
    std::int64_t auditionSamplesLeft = 0;

    /** One message for a device from the audio thread, with room made once. */
    mutable juce::MidiBuffer deviceScratch;

    KSListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSMidiManager)
};

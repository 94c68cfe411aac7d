#pragma once

#include "audio/KSAudioTrackManager.h"
#include "audio/KSCheckedStateLoad.h"
#include "audio/KSPlayhead.h"
#include "audio/KSPluginOutputNotes.h"
#include "model/KSManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

/** The host-facing audio processor: one per plug-in instance (or one in the standalone
    application). It owns the shared playhead and the central model and turns the host's
    transport and incoming MIDI into the six lanes' MIDI every block: it follows the host
    transport, renders the lanes segment by segment between incoming MIDI events, routes
    each incoming event (MIDI mapping, performance keyboard, else the host output with its
    note moved into the selected lane's scale), drives the model's riff and grid boundary
    handlers, sends the lanes to the host output, and lets the instrument track render the
    block's audio (not in the Audio Unit).

    Everything goes through the juce::AudioProcessor interface, so any format wrapper can
    host it. The deliverable (plug-in, Audio Unit, standalone) is taken from the running
    wrapper, or given explicitly (tests, hand-written wrappers).

    Threads: processBlock runs on the audio thread with the callback lock held by the
    caller; it never allocates, never does I/O, and takes only the lane locks (one at a
    time, around each lane's rendering) and the locks of the parts it calls (the playhead's
    setters re-enter the callback lock; the instrument track only tries its own). The state
    calls run on the host's threads; construction and destruction on the message thread.
*/
class KSProcessor : public juce::AudioProcessor,
                    public KSManager::Owner,
                    public KSPlayhead::Owner,
                    public KSCheckedStateLoad
{
public:
    /** The differences between the deliverables that the processor acts on. */
    enum class Deliverable
    {
        plugin,    ///< VST3, CLAP, AAX: synced to the host at first, renders the instrument track
        audioUnit, ///< position from the musical position; no instrument track audio or restore
        standalone ///< own transport (not synced at first)
    };

    /** The deliverable of the running wrapper: an Audio Unit (v2 or v3) when the framework
        reports one, the standalone application when its application factory is set (or the
        framework reports the standalone wrapper), a plug-in otherwise.
    */
    static Deliverable detectDeliverable();

    /** Builds the playhead (44100 Hz, position 0, tempo 120, synced unless standalone), the
        model, and the playhead that hosted instruments see. Message thread.
    */
    KSProcessor();

    /** midiDevices: the MIDI devices the model's MIDI manager uses; null means the system's. */
    explicit KSProcessor (Deliverable deliverable, std::unique_ptr<KSMidiDevices> midiDevices = nullptr);

    /** Destroys the model (its instrument track lets go of the shared plug-in manager; the
        last user stops its rescan and deletes it) and then the playhead. Message thread.
    */
    ~KSProcessor() override;

    //==============================================================================
    const juce::String getName() const override             { return "Ostrel 4"; }
    bool acceptsMidi() const override                       { return true; }
    bool producesMidi() const override                      { return true; }
    bool isMidiEffect() const override                      { return false; }
    double getTailLengthSeconds() const override            { return 0.0; }
    int getNumPrograms() override                           { return 1; }
    int getCurrentProgram() override                        { return 0; }
    void setCurrentProgram (int) override                   {}
    const juce::String getProgramName (int) override        { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    /** True where the user interface registered its editor (KSEditorFactory): in the
        plug-ins and the standalone application always; not in the core's own tests.
    */
    bool hasEditor() const override;
    /** A KSEditor on this processor, built through KSEditorFactory (null where none is
        registered). The host owns it; the processor and its model outlive it.
    */
    juce::AudioProcessorEditor* createEditor() override;

    /** Output bus 0 mono or stereo; any further output bus disabled (mono or stereo is
        accepted there too); input buses are not examined.
    */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    /** "ksst" and the model's full state (see KSManager::saveStateChunk). */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** The binary state, else a version-1 XML state; else popup 9. A failed load changes
        nothing.
    */
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** The same load, telling a format wrapper whether the chunk was taken. */
    bool loadStateChunk (const void* data, size_t size) override;

    /** The longest event, in bytes, that a juce::MidiBuffer of JUCE 7.0.5 walks correctly: it
        steps over an event by its size plus its 6-byte header kept in 16 bits, which wraps
        for 65530 bytes and more (to 0 at 65530, so that adding an event after it never ends).
        Every path into the processor (its own buffers, the CLAP wrapper, the standalone
        player) drops a longer message.
    */
    static constexpr int longestEventDataBytes = 65529;

    /** Events of the host's blocks that were not passed on: longer than
        longestEventDataBytes, or beyond the room reserved for a block. Any thread.
    */
    std::uint32_t getNumDroppedEvents() const noexcept { return droppedEvents.load (std::memory_order_relaxed); }

    //==============================================================================
    KSManager& getManager() noexcept               { return manager; }
    KSPlayhead& getPlayhead() noexcept             { return playhead; }
    Deliverable getDeliverable() const noexcept    { return deliverable; }
    bool isAudioUnitDeliverable() const noexcept   { return deliverable == Deliverable::audioUnit; }

    /** Grid boundaries of a block: 1 for a riff boundary, plus the largest quarter-point
        count (subdivision 4) or half-point count (subdivision 2) among the active lanes.
    */
    static int countGridBoundaries (bool riffBoundary, std::uint8_t subdivision,
                                    std::uint8_t largestHalfPointCount, std::uint8_t largestQuarterPointCount) noexcept;

    //==============================================================================
    // KSManager::Owner and KSPlayhead::Owner.
    const juce::CriticalSection& getCallbackLock() const noexcept override  { return juce::AudioProcessor::getCallbackLock(); }
    const juce::CriticalSection& getPlayheadLock() const noexcept override  { return juce::AudioProcessor::getCallbackLock(); }
    void markHostStateChanged() override;
    juce::AudioProcessor* getParameterHost() noexcept override              { return this; }
    juce::String getProductName() const override;
    bool restoresInstrumentTrack() const noexcept override                  { return ! isAudioUnitDeliverable(); }
    std::uint8_t getSequencerMode() const noexcept override;

private:
    /** Copies the host transport into the playhead (first step of every block). */
    void updatePlayhead();

    /** Every lane stops its notes and finds its step from the position again. */
    void resyncAllLanes();

    /** Renders samples [start, start + length) of the block on lanes 0-5, each under its lock. */
    void renderLanes (std::uint32_t length, std::uint32_t start);

    /** Routes one incoming event (see the class comment). */
    void handleIncomingEvent (const juce::MidiMessageMetadata& event, int samplePosition);

    /** Moves a note-on's number into the selected lane's scale and remembers it, so that the
        note's note-off goes out with the same number.
    */
    void moveNoteIntoScale (juce::MidiMessage& message);

    /** Reads and clears the active lanes' boundary flags and calls the model's handlers. */
    void handleBoundaries();

    const Deliverable deliverable;
    /** Set once the model is built: the playhead asks for the trigger mode before that. */
    std::atomic<bool> managerReady { false };

    KSPlayhead playhead;
    KSManager manager;
    KSAudioTrackManager::LaneBuffers laneBuffers;
    juce::MidiBuffer thruBuffer;
    /** The block's incoming events with the on-screen keyboard's notes merged in. */
    juce::MidiBuffer inputBuffer;

    /** Per incoming channel and note: the note number its note-on went out with, or
        noNote. Audio thread only.
    */
    static constexpr std::uint8_t noNote = 0xff;
    std::array<std::array<std::uint8_t, 128>, 16> movedNotes;

    /** What each lane sounds at the host's MIDI output, so that none of its note-offs ends
        a note there twice. Audio thread only.
    */
    KSPluginOutputNotes pluginOutputNotes;

    /** Bytes reserved in each of the processor's MIDI buffers. */
    static constexpr std::size_t midiBufferBytes = 16384;
    /** What the longest event a juce::MidiBuffer holds takes in it, header included: the
        input and pass-through buffers have this much room on top of midiBufferBytes, so a
        block's system-exclusive message of any length up to longestEventDataBytes fits
        without growing them.
    */
    static constexpr std::size_t longestEventBytes = (std::size_t) longestEventDataBytes + 6;

    /** The longest event the block's input buffer takes: a channel message. */
    static constexpr int maxChannelMessageBytes = 3;

    /** Bytes reserved in inputBuffer and thruBuffer (written while no block runs). */
    std::size_t reservedEventBytes = 0;

    /** Adds an event from its bytes when the buffer's reserved room holds it, so that the
        buffer never grows on the audio thread; an event that would not fit is not added.
    */
    bool addEventInReservedRoom (juce::MidiBuffer& buffer, const juce::uint8* data, int numBytes, int samplePosition) noexcept;

    std::atomic<std::uint32_t> droppedEvents { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSProcessor)
};

/** The factory the plug-in format wrappers call: a processor for the running wrapper. The
    caller owns it.
*/
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

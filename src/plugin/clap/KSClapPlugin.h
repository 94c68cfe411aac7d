#pragma once

#include "plugin/clap/KSClapAbi.h"
#include "plugin/clap/KSClapEventLoop.h"
#include "plugin/clap/KSClapParameters.h"
#include "plugin/clap/KSClapPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

//==============================================================================
/** One CLAP plug-in instance around a juce::AudioProcessor made by createPluginFilter().

    What it does for the host:
    - clap_plugin: init creates the processor; activate passes the sample rate and the largest
      block to prepareToPlay; process turns CLAP note and MIDI events into a juce::MidiBuffer
      at their sample offsets, the host transport into the processor's play head, calls
      processBlock under the processor's callback lock and returns the processor's MIDI as
      CLAP MIDI events in time order, and its audio in the host's output buffers.
    - extensions: audio-ports and note-ports (from the processor's buses and MIDI flags),
      params (KSClapParameters), state (the processor's state chunk over CLAP streams),
      latency, tail, timer-support / posix-fd-support, which drive JUCE's message loop
      (KSClapEventLoop; Linux only), and gui: the processor's editor embedded in a host's X11
      window, or Win32 window on Windows (see the gui section below).

    Hosts that misbehave are tolerated: deactivate without stop_processing, destroy while
    active, process before start_processing or with zero frames, blocks longer than the
    maximum given to activate (cut into pieces), a state stream that moves one byte at a time.

    Threads: as CLAP defines them. process, reset and (while active) flush run on the audio
    thread and never allocate; everything else runs on the main thread, JUCE's message thread.
*/
class KSClapPlugin final : private juce::AudioProcessorListener,
                           private juce::ComponentListener
{
public:
    /** Main thread (the factory's create_plugin). Initialises JUCE for this instance. */
    KSClapPlugin (const clap_host_t* host, const clap_plugin_descriptor_t* descriptor);
    ~KSClapPlugin() override;

    const clap_plugin_t* getClapPlugin() const noexcept { return &plugin; }

    /** Largest state chunk a host may load (the stream is read to its end first). */
    static constexpr size_t maximumStateSize = 256u * 1024u * 1024u;

    /** The longest MIDI message passed to the processor: the longest a juce::MidiBuffer of
        JUCE 7.0.5 walks correctly (it steps over an event by its size plus a 6-byte header
        kept in 16 bits). A longer system-exclusive message is dropped.
    */
    static constexpr int longestEventBytes = 65529;

    /** Bytes of a block's incoming events (each with its 6-byte header) passed to the
        processor: one message of longestEventBytes and 16 KiB of others. Events beyond it
        are dropped (and counted), so that the buffer never grows on the audio thread.
    */
    static constexpr size_t midiInputRoom = 16u * 1024u + (size_t) longestEventBytes + 6u;

    /** Bytes kept for the MIDI of one block: its input, with room on top for what the
        processor adds to it.
    */
    static constexpr size_t midiCapacity = midiInputRoom + 64u * 1024u;

private:
    static KSClapPlugin& from (const clap_plugin_t* p) noexcept { return *static_cast<KSClapPlugin*> (p->plugin_data); }

    // clap_plugin
    bool init();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process (const clap_process_t& process);
    const void* getExtension (const char* id) const;
    void onMainThread();

    // processing
    void handleInputEvent (const clap_event_header_t& event, uint32_t blockStart, uint32_t length);
    /** Adds an event to the block's MIDI when it fits midiInputRoom; else counts it as dropped. */
    void addInputEvent (const uint8_t* data, int numBytes, int offset) noexcept;
    void renderPiece (const clap_process_t& process, uint32_t start, uint32_t length);
    void sendMidi (const clap_output_events_t& out, uint32_t start, uint32_t length);

    // extensions
    uint32_t audioPortCount (bool isInput) const;
    bool audioPortInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info) const;
    uint32_t notePortCount (bool isInput) const;
    bool notePortInfo (uint32_t index, bool isInput, clap_note_port_info_t& info) const;
    bool getParameterValue (clap_id id, double& value) const;
    bool parameterValueToText (clap_id id, double value, char* text, uint32_t capacity) const;
    bool parameterTextToValue (clap_id id, const char* text, double& value) const;
    void flushParameters (const clap_input_events_t* in, const clap_output_events_t* out);
    bool saveState (const clap_ostream_t& stream);
    bool loadState (const clap_istream_t& stream);
    uint32_t getLatency() const;
    uint32_t getTail() const;

    // gui: the processor's editor as a child window of the host's X11 (Win32) window (embedded only).
    // A processor without an editor, a floating window or another window API is refused.
    // Sizes go through the editor's constrainer (limits and fixed ratio); the editor's own
    // corner resizer asks the host through request_resize. No thread of its own: the X
    // connection is one of the descriptors KSClapEventLoop serves.
    bool guiIsApiSupported (const char* api, bool isFloating) const;
    bool guiCreate (const char* api, bool isFloating);
    void guiDestroy();
    bool guiGetSize (uint32_t& width, uint32_t& height) const;
    bool guiCanResize() const;
    bool guiGetResizeHints (clap_gui_resize_hints_t& hints) const;
    bool guiAdjustSize (uint32_t& width, uint32_t& height) const;
    bool guiSetSize (uint32_t width, uint32_t height);
    bool guiSetParent (const clap_window_t& window);
    bool guiShow();
    bool guiHide();
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    // juce::AudioProcessorListener (any thread)
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void requestParameterFlush();
    void requestMainThreadCallback();

    template <typename Extension>
    const Extension* getHostExtension (const char* id) const;

    //==============================================================================
    // The C tables the host calls, one set for every instance.
    static const clap_plugin_audio_ports_t audioPortsExtension;
    static const clap_plugin_note_ports_t notePortsExtension;
    static const clap_plugin_params_t paramsExtension;
    static const clap_plugin_state_t stateExtension;
    static const clap_plugin_latency_t latencyExtension;
    static const clap_plugin_tail_t tailExtension;
    static const clap_plugin_timer_support_t timerSupportExtension;
    static const clap_plugin_posix_fd_support_t posixFdSupportExtension;
    static const clap_plugin_gui_t guiExtension;

    //==============================================================================
    // Declared first: JUCE is initialised before, and shut down after, everything below.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const clap_host_t* const host;
    clap_plugin_t plugin {};

    const clap_host_params_t* hostParams = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_gui_t* hostGui = nullptr;

    std::shared_ptr<KSClapEventLoop> eventLoop;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<KSClapParameters> parameters;
    KSClapPlayHead playHead;

    std::unique_ptr<juce::AudioProcessorEditor> editor;   // main thread
    bool sizingFromHost = false;

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    /** Incoming events that did not fit midiInputRoom or were too long (audio thread). */
    std::atomic<uint32_t> droppedInputEvents { 0 };
    double sampleRate = 44100.0;
    uint32_t maximumFrames = 0;
    bool active = false;
    std::atomic<bool> processing { false };

    // Changes the host hears about on its main thread (set on any thread).
    std::atomic<bool> latencyChanged { false }, parameterTextsChanged { false }, stateChanged { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSClapPlugin)
};

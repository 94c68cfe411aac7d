/*
 * Wraps one JUCE processor as a CLAP plugin instance. Static C tables find the instance through
 * plugin_data and forward to its members; init creates the processor and its parameter table,
 * activate sizes the buffers, and process then feeds events in, renders and sends events out.
 * Parameter changes made by the processor wait in the parameter table until process or flush sends
 * them. Latency, text and state changes set atomic flags that onMainThread passes to the host. The
 * editor lives between guiCreate and guiDestroy and needs the processor for all that time.
 */
#include "plugin/clap/KSClapPlugin.h"

#include "audio/KSCheckedStateLoad.h"
#include "plugin/clap/KSClapPluginConfig.h"
#include "plugin/clap/KSClapX11.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

namespace
{
    /** True while this thread is inside process or flush: parameter changes made there are
        sent at the end of the same call, so no flush request is needed. */
    thread_local bool insideProcessCall = false;

    // Restores the former value instead of writing false, so a flush called from within process on
    // the same thread leaves the flag set for the rest of process.
    struct ScopedProcessCall
    {
        ScopedProcessCall() noexcept : previous (std::exchange (insideProcessCall, true)) {}
        ~ScopedProcessCall() noexcept { insideProcessCall = previous; }
        const bool previous;
    };

    /** Copies a text into a host buffer, cut at a character boundary. */
    void copyName (char* destination, size_t capacity, const juce::String& text) noexcept
    {
        // The capacity counts the terminating null, so the text itself gets at most capacity - 1
        // bytes.
        text.copyToUTF8 (destination, capacity);
    }

    // CLAP uses -1 for an unspecified channel. That value, like one above 15, becomes channel 0,
    // which is MIDI channel 1 once the caller adds one.
    int16_t clampedChannel (int16_t channel) noexcept { return channel >= 0 && channel < 16 ? channel : 0; }

    // The one window API of the platform: the editor is a child of the host's window.
#if defined (_WIN32)
    constexpr const char* windowApi = CLAP_WINDOW_API_WIN32;
    void* parentHandle (const clap_window_t& window) noexcept { return window.win32; }
#else
    constexpr const char* windowApi = CLAP_WINDOW_API_X11;
    // An X11 window is a number, not a pointer, so it is widened through uintptr_t. Window 0 turns
    // into a null handle, which guiSetParent refuses.
    void* parentHandle (const clap_window_t& window) noexcept { return (void*) (uintptr_t) window.x11; }
#endif
}

//==============================================================================
// The C tables: each entry finds its instance through plugin_data.

const clap_plugin_audio_ports_t KSClapPlugin::audioPortsExtension {
    [] (const clap_plugin_t* p, bool isInput) { return from (p).audioPortCount (isInput); },
    [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
    { return info != nullptr && from (p).audioPortInfo (index, isInput, *info); },
};

// The tables test the host's pointers before they forward, because the members take references and
// cannot test them any more.
const clap_plugin_note_ports_t KSClapPlugin::notePortsExtension {
    [] (const clap_plugin_t* p, bool isInput) { return from (p).notePortCount (isInput); },
    [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_note_port_info_t* info)
    { return info != nullptr && from (p).notePortInfo (index, isInput, *info); },
};

// A host may ask before init has made the parameter table: the count is then 0 and lookups fail,
// instead of following a null pointer.
const clap_plugin_params_t KSClapPlugin::paramsExtension {
    [] (const clap_plugin_t* p) { return from (p).parameters != nullptr ? from (p).parameters->count() : 0u; },
    [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
    { return info != nullptr && from (p).parameters != nullptr && from (p).parameters->getInfo (index, *info); },
    [] (const clap_plugin_t* p, clap_id id, double* value) { return value != nullptr && from (p).getParameterValue (id, *value); },
    [] (const clap_plugin_t* p, clap_id id, double value, char* text, uint32_t capacity)
    { return from (p).parameterValueToText (id, value, text, capacity); },
    [] (const clap_plugin_t* p, clap_id id, const char* text, double* value)
    { return text != nullptr && value != nullptr && from (p).parameterTextToValue (id, text, *value); },
    [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) { from (p).flushParameters (in, out); },
};

const clap_plugin_state_t KSClapPlugin::stateExtension {
    [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return stream != nullptr && from (p).saveState (*stream); },
    [] (const clap_plugin_t* p, const clap_istream_t* stream)
    {
        // A state may carry another editor size: the open editor resizes its window.
        const KSClapX11::ScopedErrorHandler xErrors;
        return stream != nullptr && from (p).loadState (*stream);
    },
};

// The value is read afresh at each query. When it changes, audioProcessorChanged sets a flag and
// onMainThread tells the host to ask again.
const clap_plugin_latency_t KSClapPlugin::latencyExtension {
    [] (const clap_plugin_t* p) { return from (p).getLatency(); },
};

const clap_plugin_tail_t KSClapPlugin::tailExtension {
    [] (const clap_plugin_t* p) { return from (p).getTail(); },
};

const clap_plugin_timer_support_t KSClapPlugin::timerSupportExtension {
    [] (const clap_plugin_t* p, clap_id id)
    {
        auto& self = from (p);
        const KSClapX11::ScopedErrorHandler xErrors;   // the editor's X events, paints and resizes

        // The loop comes from getShared and is not this instance's own, so the host is passed
        // along with the timer id.
        if (self.eventLoop != nullptr)
            self.eventLoop->onTimer (self.host, id);
    },
};

const clap_plugin_posix_fd_support_t KSClapPlugin::posixFdSupportExtension {
    [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t)
    {
        const KSClapX11::ScopedErrorHandler xErrors;

        if (auto& loop = from (p).eventLoop)
            loop->onFd (fd);
    },
};

const clap_plugin_gui_t KSClapPlugin::guiExtension {
    [] (const clap_plugin_t* p, const char* api, bool floating) { return from (p).guiIsApiSupported (api, floating); },
    [] (const clap_plugin_t* p, const char** api, bool* floating)
    {
        // Asks the same question as the is_api_supported entry, so the API named here is one that
        // guiCreate accepts.
        if (api == nullptr || floating == nullptr || ! from (p).guiIsApiSupported (windowApi, false))
            return false;

        *api = windowApi;
        *floating = false;
        return true;
    },
    [] (const clap_plugin_t* p, const char* api, bool floating) { return from (p).guiCreate (api, floating); },
    [] (const clap_plugin_t* p) { from (p).guiDestroy(); },
    [] (const clap_plugin_t*, double) { return false; }, // the editor follows the display's scale itself
    [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h) { return w != nullptr && h != nullptr && from (p).guiGetSize (*w, *h); },
    [] (const clap_plugin_t* p) { return from (p).guiCanResize(); },
    [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints) { return hints != nullptr && from (p).guiGetResizeHints (*hints); },
    [] (const clap_plugin_t* p, uint32_t* w, uint32_t* h) { return w != nullptr && h != nullptr && from (p).guiAdjustSize (*w, *h); },
    [] (const clap_plugin_t* p, uint32_t w, uint32_t h) { return from (p).guiSetSize (w, h); },
    [] (const clap_plugin_t* p, const clap_window_t* window) { return window != nullptr && from (p).guiSetParent (*window); },
    [] (const clap_plugin_t*, const clap_window_t*) { return false; }, // embedded only
    [] (const clap_plugin_t*, const char*) {},
    [] (const clap_plugin_t* p) { return from (p).guiShow(); },
    [] (const clap_plugin_t* p) { return from (p).guiHide(); },
};

//==============================================================================
KSClapPlugin::KSClapPlugin (const clap_host_t* clapHost, const clap_plugin_descriptor_t* descriptor)
    : host (clapHost)
{
    // The host's main thread is JUCE's message thread (a host may create instances on a
    // thread other than the one that created the first).
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    // The lambdas below capture nothing, which lets them convert to plain C function pointers.
    // They reach the instance through plugin_data, so that must be set before the host gets the
    // table.
    plugin.desc = descriptor;
    plugin.plugin_data = this;
    plugin.init = [] (const clap_plugin_t* p) { return from (p).init(); };
    plugin.destroy = [] (const clap_plugin_t* p)
    {
        // The editor's windows go, and with the last instance JUCE's X connection.
        const KSClapX11::ScopedErrorHandler xErrors;
        // The error handler is a local of this lambda and stays in place until the destructor has
        // finished. The plugin struct is a member of the deleted object, so p must not be used
        // after this.
        delete &from (p);
    };
    plugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
    { return from (p).activate (rate, minFrames, maxFrames); };
    plugin.deactivate = [] (const clap_plugin_t* p) { from (p).deactivate(); };
    plugin.start_processing = [] (const clap_plugin_t* p) { return from (p).startProcessing(); };
    plugin.stop_processing = [] (const clap_plugin_t* p) { from (p).stopProcessing(); };
    plugin.reset = [] (const clap_plugin_t* p) { from (p).reset(); };
    plugin.process = [] (const clap_plugin_t* p, const clap_process_t* process)
    { return process != nullptr ? from (p).process (*process) : CLAP_PROCESS_ERROR; };
    plugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return id != nullptr ? from (p).getExtension (id) : nullptr; };
    plugin.on_main_thread = [] (const clap_plugin_t* p) { from (p).onMainThread(); };
}

KSClapPlugin::~KSClapPlugin()
{
    // A host may destroy the instance with its editor still open.
    guiDestroy();

    // The order matters from here on. Processing ends first, then the processor loses its links to
    // this object (listener and play head), both of which would dangle. The parameter table goes
    // before the processor because it holds raw pointers to the processor's parameters. The event
    // loop stays attached until the processor is gone.
    if (processor != nullptr)
    {
        deactivate();
        processor->removeListener (this);
        processor->setPlayHead (nullptr);
    }

    parameters.reset();
    processor.reset();

    if (eventLoop != nullptr)
    {
        eventLoop->detach (host);
        eventLoop.reset();
    }
}

template <typename Extension>
const Extension* KSClapPlugin::getHostExtension (const char* id) const
{
    // Null when the host lacks the extension or has no lookup function. Callers therefore test the
    // table, and then the function in it, before each use.
    return host->get_extension != nullptr ? static_cast<const Extension*> (host->get_extension (host, id)) : nullptr;
}

//==============================================================================
bool KSClapPlugin::init()
{
    // A repeated init keeps the processor it has and reports success.
    if (processor != nullptr)
        return true;

    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    // Looked up here and not in the constructor, because CLAP does not allow a plugin to query
    // host extensions before init.
    hostParams = getHostExtension<clap_host_params_t> (CLAP_EXT_PARAMS);
    hostState = getHostExtension<clap_host_state_t> (CLAP_EXT_STATE);
    hostLatency = getHostExtension<clap_host_latency_t> (CLAP_EXT_LATENCY);
    hostGui = getHostExtension<clap_host_gui_t> (CLAP_EXT_GUI);

    // Attached before the processor is created, so the loop covers the processor's whole life. If
    // creation fails below, the destructor still detaches it.
    eventLoop = KSClapEventLoop::getShared();
    eventLoop->attach (host);

    // An exception must not cross the C interface into the host, so a constructor that throws ends
    // up as a failed init.
    try
    {
        processor.reset (createPluginFilter());
    }
    catch (...)
    {
        processor.reset();
    }

    if (processor == nullptr)
        return false;

    processor->setPlayHead (&playHead);
    // Provisional figures for a processor that asks before activate, which replaces both.
    processor->setRateAndBufferSizeDetails (sampleRate, 512);
    parameters = std::make_unique<KSClapParameters> (*processor);
    // Registered last, so the callbacks start only once the parameter table they write to exists.
    processor->addListener (this);
    return true;
}

bool KSClapPlugin::activate (double newSampleRate, uint32_t, uint32_t maxFrames)
{
    // The frame count is cast to int below, so anything larger than an int is refused here, as is
    // a rate that is NaN, infinite, zero or negative.
    if (processor == nullptr || ! std::isfinite (newSampleRate) || newSampleRate <= 0.0 || maxFrames == 0
        || maxFrames > (uint32_t) std::numeric_limits<int>::max())
        return false;

    // A second activate without a deactivate releases first, so each prepareToPlay is matched by
    // one releaseResources.
    if (active)
        deactivate();

    sampleRate = newSampleRate;
    maximumFrames = maxFrames;

    // processBlock gets input and output in the same buffer, so it needs the larger of the two
    // counts: 2 inputs and 6 outputs take 6 channels. A processor without audio still gets one.
    const auto channels = std::max ({ 1, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels() });
    // Memory for the longest piece is taken here, off the audio thread. renderPiece then only
    // changes the length within it.
    buffer.setSize (channels, (int) maxFrames, false, true);
    midi.ensureSize (midiCapacity);
    midi.clear();

    processor->setRateAndBufferSizeDetails (sampleRate, (int) maxFrames);
    processor->prepareToPlay (sampleRate, (int) maxFrames);
    // Set last: process and startProcessing refuse to run until the processor is prepared.
    active = true;
    return true;
}

void KSClapPlugin::deactivate()
{
    if (! active)
        return;

    // Some hosts deactivate without stopping first (at shutdown): stop on their behalf.
    if (processing.load())
        stopProcessing();

    // Called after processing has been stopped and only while active, so a second deactivate, such
    // as the destructor's, does nothing.
    processor->releaseResources();
    active = false;

    // The audio thread only counts dropped events. The count is taken and zeroed here, where
    // building a string and writing a log cannot hold up rendering.
    if (const auto dropped = droppedInputEvents.exchange (0))
        juce::Logger::writeToLog ("CLAP: " + juce::String (dropped) + " incoming MIDI events dropped (too long, or beyond a block's room)");
}

bool KSClapPlugin::startProcessing()
{
    if (! active)
        return false;

    // Lets deactivate find out whether the host has left out stop_processing.
    processing.store (true);
    return true;
}

void KSClapPlugin::stopProcessing()
{
    processing.store (false);
}

void KSClapPlugin::reset()
{
    if (processor != nullptr)
    {
        // The same lock as around processBlock in renderPiece, so the processor is not reset in
        // the middle of a block.
        const juce::ScopedLock lock (processor->getCallbackLock());
        processor->reset();
    }
}

//==============================================================================
clap_process_status KSClapPlugin::process (const clap_process_t& p)
{
    // Without activate there is neither a prepared processor nor a buffer of the right size.
    if (! active)
        return CLAP_PROCESS_ERROR;

    const juce::ScopedNoDenormals noDenormals;
    const ScopedProcessCall inside;

    const auto frames = p.frames_count;
    const auto* in = p.in_events;
    // A list that is null or lacks a function counts as empty, so the loops below never reach
    // in->get without a valid list.
    const auto numEvents = in != nullptr && in->size != nullptr && in->get != nullptr ? in->size (in) : 0u;
    // Counts across all pieces of the block, so each event is handled once. This relies on the
    // host's list being sorted by time, as CLAP demands.
    uint32_t next = 0;

    playHead.setTransport (p.transport, sampleRate);

    // The events are handled with a length of 1, not 0, because handleInputEvent computes length -
    // 1 in unsigned arithmetic and 0 would wrap round. Other events, such as notes, are passed
    // over since no processBlock follows to take them.
    if (frames == 0)
    {
        // Nothing to render: parameter changes still go both ways.
        for (; next < numEvents; ++next)
            if (const auto* event = in->get (in, next))
                if (event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE)
                    handleInputEvent (*event, 0, 1);

        midi.clear();

        if (p.out_events != nullptr)
            parameters->sendPendingChanges (*p.out_events, 0);

        return CLAP_PROCESS_CONTINUE;
    }

    // A block longer than activate's maximum is cut into pieces the processor was prepared for.
    for (uint32_t start = 0; start < frames;)
    {
        // With a maximum of 512, a block of 1000 frames becomes a piece of 512 from frame 0 and
        // one of 488 from frame 512.
        const auto length = std::min (maximumFrames, frames - start);
        const auto end = start + length;
        midi.clear();

        for (; next < numEvents; ++next)
        {
            const auto* event = in->get (in, next);

            if (event == nullptr)
                continue;

            // An event for a later piece stays at next and is read again there: at time 600 it
            // waits for the piece that starts at 512. In the last piece end equals frames, so the
            // test fails and an event stamped past the block is still taken, not lost.
            if (event->time >= end && end < frames)
                break;

            handleInputEvent (*event, start, length);
        }

        // Sent before the piece's MIDI and stamped with its start, so the times in the output list
        // never run backwards, as CLAP requires. The final call below uses the last frame for the
        // same reason.
        if (p.out_events != nullptr)
            parameters->sendPendingChanges (*p.out_events, start);

        renderPiece (p, start, length);

        // processBlock leaves its MIDI output in the buffer that held the input, so this must come
        // after rendering and before the next clear. The test on producesMidi keeps a processor
        // that leaves its input there from echoing it to the host.
        if (p.out_events != nullptr && processor->producesMidi())
            sendMidi (*p.out_events, start, length);

        // Moved on only after rendering, so each piece sees the position of its own first sample.
        playHead.advance (length);
        start = end;
    }

    // Changes the processor made while rendering.
    if (p.out_events != nullptr)
        parameters->sendPendingChanges (*p.out_events, frames - 1);

    return CLAP_PROCESS_CONTINUE;
}

// Translates one host event: notes, MIDI and sysex go into the midi buffer at their offset in the
// piece, while parameter values and transports act at once. Each case compares the header's size
// with the full struct before the cast, since a shorter event would be read past its end.
void KSClapPlugin::handleInputEvent (const clap_event_header_t& event, uint32_t start, uint32_t length)
{
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;

    // The offset within the piece, held inside it. For a piece from 512 with 488 frames, time 600
    // gives 88, time 500 gives 0 and time 2000 gives 487. Testing the time against start first
    // keeps the unsigned subtraction from wrapping.
    const auto offset = (int) (event.time > start ? std::min (event.time - start, length - 1) : 0);

    switch (event.type)
    {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        {
            if (event.size < sizeof (clap_event_note_t))
                return;

            const auto& note = reinterpret_cast<const clap_event_note_t&> (event);

            // CLAP's wildcard key -1 stands for many notes at once and has no single MIDI note to
            // stand in for it, so it is ignored.
            if (note.key < 0 || note.key > 127)
                return;

            // JUCE numbers MIDI channels from 1 to 16, CLAP from 0 to 15.
            const auto channel = clampedChannel (note.channel) + 1;
            // CLAP velocity runs from 0 to 1: 0.5 gives 63.5, which rounds to 64. Values outside
            // that range are held to 0 and 127.
            const auto velocity = (uint8_t) juce::jlimit (0, 127, (int) std::lround (note.velocity * 127.0));

            // A CLAP note-on with velocity 0 is still a note-on: send the softest one MIDI has.
            const auto message = event.type == CLAP_EVENT_NOTE_ON
                                     ? juce::MidiMessage::noteOn (channel, note.key, (uint8_t) std::max<int> (1, velocity))
                                     : juce::MidiMessage::noteOff (channel, note.key, velocity);
            addInputEvent (message.getRawData(), message.getRawDataSize(), offset);

            return;
        }

        case CLAP_EVENT_MIDI:
        {
            if (event.size < sizeof (clap_event_midi_t))
                return;

            const auto& message = reinterpret_cast<const clap_event_midi_t&> (event);

            // A first byte below 0x80 is not a status byte, so the message has no kind. Sysex
            // start and end are left out because three bytes cannot hold such a message; it comes
            // as its own event type below.
            if (message.data[0] < 0x80 || message.data[0] == 0xf0 || message.data[0] == 0xf7)
                return;

            // The CLAP event has three bytes whatever the message. A program change uses two, so
            // the third is not passed on; the minimum keeps the read inside the array.
            const auto bytes = juce::MidiMessage::getMessageLengthFromFirstByte (message.data[0]);
            addInputEvent (message.data, std::min (bytes, 3), offset);
            return;
        }

        case CLAP_EVENT_MIDI_SYSEX:
        {
            if (event.size < sizeof (clap_event_midi_sysex_t))
                return;

            const auto& sysex = reinterpret_cast<const clap_event_midi_sysex_t&> (event);

            // The bytes must open with the sysex status, or the buffer would hold a message of
            // another kind.
            if (sysex.buffer == nullptr || sysex.size < 2 || sysex.buffer[0] != 0xf0)
                return;

            // Compared while still unsigned: a huge size cast to int first could turn negative and
            // slip under the limit in addInputEvent.
            if (sysex.size > (uint32_t) longestEventBytes)
                droppedInputEvents.fetch_add (1, std::memory_order_relaxed);
            else
                addInputEvent (sysex.buffer, (int) sysex.size, offset);

            return;
        }

        case CLAP_EVENT_PARAM_VALUE:
        {
            if (event.size < sizeof (clap_event_param_value_t))
                return;

            const auto& change = reinterpret_cast<const clap_event_param_value_t&> (event);
            // The result is -1 for a parameter this plugin does not have, and the event is then
            // ignored.
            const auto index = parameters->indexOf (change);

            // Takes effect before the piece is rendered, whatever the event's offset. While it
            // runs, isApplyingHostValue is true, which makes audioProcessorParameterChanged drop
            // the echo.
            if (index >= 0)
                parameters->applyHostValue (index, change.value);

            return;
        }

        case CLAP_EVENT_TRANSPORT:
        {
            // Replaces the position set at the start of the block. Later pieces advance from this
            // one.
            if (event.size >= sizeof (clap_event_transport_t))
                playHead.setTransport (&reinterpret_cast<const clap_event_transport_t&> (event), sampleRate);

            return;
        }

        default:
            // Chokes, note expressions, modulation, gestures and MIDI 2 mean nothing to the processor.
            return;
    }
}

void KSClapPlugin::addInputEvent (const uint8_t* data, int numBytes, int offset) noexcept
{
    // The 6 is what a MidiBuffer stores ahead of each event's bytes, a 4-byte position and a
    // 2-byte length, so a three-byte note takes 9. An event that would pass the limit is counted
    // and dropped, which keeps host input from growing the buffer without bound on the audio
    // thread.
    if (numBytes > longestEventBytes || (size_t) midi.data.size() + 6u + (size_t) numBytes > midiInputRoom)
    {
        droppedInputEvents.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    // addEvent copies the bytes, so the caller's message may go out of scope right after.
    midi.addEvent (data, numBytes, offset);
}

// Renders one piece: host inputs are copied into the work buffer, the processor works on it in
// place, and the result is copied out. Both copies start at the piece's own frame in the host's
// buffers, while the work buffer begins at 0 each time.
void KSClapPlugin::renderPiece (const clap_process_t& p, uint32_t start, uint32_t length)
{
    const auto numIn = processor->getTotalNumInputChannels();
    const auto numOut = processor->getTotalNumOutputChannels();
    const auto n = (int) length;

    // The last argument keeps the memory allocated by activate, so a shorter piece, and the return
    // to a longer one, does not allocate on the audio thread.
    buffer.setSize (buffer.getNumChannels(), n, false, false, true);

    // Host inputs, port by port, into the processor's input channels; the rest is silence.
    int channel = 0;

    // Ports are laid end to end: a stereo port followed by a mono one fills channels 0, 1 and 2.
    // Host channels beyond the processor's inputs are not read.
    for (uint32_t port = 0; p.audio_inputs != nullptr && port < p.audio_inputs_count && channel < numIn; ++port)
    {
        const auto& input = p.audio_inputs[port];

        for (uint32_t c = 0; c < input.channel_count && channel < numIn; ++c, ++channel)
        {
            // A channel without float data is silent but still takes its number, so the channels
            // after it keep their places.
            if (input.data32 != nullptr && input.data32[c] != nullptr)
                buffer.copyFrom (channel, 0, input.data32[c] + start, n);
            else
                buffer.clear (channel, 0, n);
        }
    }

    // Output channels without a matching input would otherwise show the processor the audio of the
    // previous piece.
    for (; channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, n);

    {
        // Held over both the suspended test and the rendering, so a thread that takes this lock
        // cannot change the processor between the two.
        const juce::ScopedLock lock (processor->getCallbackLock());

        if (processor->isSuspended())
        {
            // The MIDI is emptied along with the audio, or sendMidi would send the input events
            // back out as if the processor had made them.
            buffer.clear();
            midi.clear();
        }
        else
        {
            processor->processBlock (buffer, midi);
        }
    }

    // Counts across the output ports in the same way as for the inputs.
    channel = 0;

    for (uint32_t port = 0; p.audio_outputs != nullptr && port < p.audio_outputs_count; ++port)
    {
        auto& output = p.audio_outputs[port];

        for (uint32_t c = 0; c < output.channel_count; ++c, ++channel)
        {
            // The loop still raises the channel number on a skip, so a missing buffer does not
            // shift the outputs after it.
            if (output.data32 == nullptr || output.data32[c] == nullptr)
                continue;

            // Host channels beyond the processor's outputs are written with silence, since their
            // memory may hold anything. In a stereo processor, channel 2 and up get zeros.
            if (channel < numOut)
                std::memcpy (output.data32[c] + start, buffer.getReadPointer (channel), sizeof (float) * length);
            else
                std::memset (output.data32[c] + start, 0, sizeof (float) * length);
        }

        // A set bit would tell the host that a channel holds one constant value. Nothing here
        // checks for that, so no such claim is made.
        output.constant_mask = 0;
    }
}

void KSClapPlugin::sendMidi (const clap_output_events_t& out, uint32_t start, uint32_t length)
{
    for (const auto metadata : midi)
    {
        // Turns the offset in the piece back into a block time: position 10 in the piece from 512
        // becomes 522. Positions outside the piece are held to its first or last frame.
        const auto time = start + (uint32_t) juce::jlimit (0, (int) length - 1, metadata.samplePosition);

        // Up to three bytes fit into the short MIDI event, where unused bytes stay zero. Anything
        // longer goes out as sysex.
        if (metadata.numBytes <= 3)
        {
            clap_event_midi_t event {};
            event.header = { sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
            event.port_index = 0;
            std::memcpy (event.data, metadata.data, (size_t) metadata.numBytes);

            if (! out.try_push (&out, &event.header))
                return;
        }
        else
        {
            clap_event_midi_sysex_t event {};
            event.header = { sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI_SYSEX, 0 };
            event.port_index = 0;
            // Only a pointer into the midi buffer, whose contents process discards before the next
            // piece, so the buffer must stay untouched during the push.
            event.buffer = metadata.data;
            event.size = (uint32_t) metadata.numBytes;

            if (! out.try_push (&out, &event.header))
                return;
        }
    }
}

//==============================================================================
const void* KSClapPlugin::getExtension (const char* id) const
{
    // Ids are compared by their text, as the host's string need not be at the same address. The
    // tables returned are static, so their addresses outlast any one instance.
    if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &audioPortsExtension;
    if (std::strcmp (id, CLAP_EXT_NOTE_PORTS) == 0)
        return &notePortsExtension;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &paramsExtension;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &stateExtension;
    if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
        return &latencyExtension;
    if (std::strcmp (id, CLAP_EXT_TAIL) == 0)
        return &tailExtension;
#if ! defined (_WIN32)
    // The host's main thread runs JUCE's Linux event loop through these; on Windows the
    // host's own message loop delivers JUCE's messages to its message window.
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timerSupportExtension;
    if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
        return &posixFdSupportExtension;
#endif
    // A processor without an editor offers no gui at all.
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return processor != nullptr && processor->hasEditor() ? &guiExtension : nullptr;

    // Null tells the host that the plugin does not support the extension.
    return nullptr;
}

//==============================================================================
bool KSClapPlugin::guiIsApiSupported (const char* api, bool isFloating) const
{
    return api != nullptr && ! isFloating && std::strcmp (api, windowApi) == 0
           && processor != nullptr && processor->hasEditor();
}

bool KSClapPlugin::guiCreate (const char* api, bool isFloating)
{
    // One editor at a time: a second create fails until guiDestroy has run.
    if (editor != nullptr || ! guiIsApiSupported (api, isFloating))
        return false;

    KSClapX11::prepareConnection();
    const KSClapX11::ScopedErrorHandler xErrors;
    // The processor keeps its own note of the active editor, but this object owns it. That is why
    // guiDestroy has to report the deletion.
    editor.reset (processor->createEditorIfNeeded());

    if (editor == nullptr)
        return false;

    // Hidden until the host shows it; a window of its own once it has a parent.
    editor->setVisible (false);
    // From here on, componentMovedOrResized hears when the editor changes its own size.
    editor->addComponentListener (this);
    return true;
}

void KSClapPlugin::guiDestroy()
{
    // Makes repeated calls harmless: the destructor calls this whether or not the host has already
    // closed the editor.
    if (editor == nullptr)
        return;

    const KSClapX11::ScopedErrorHandler xErrors;
    // Taken off first, so nothing that happens while the window is torn down reaches the host as a
    // resize request.
    editor->removeComponentListener (this);
    editor->setVisible (false);
    editor->removeFromDesktop();
    // Must come before the editor is deleted, or the processor would go on holding a pointer to a
    // dead editor.
    processor->editorBeingDeleted (editor.get());
    editor.reset();
}

bool KSClapPlugin::guiGetSize (uint32_t& width, uint32_t& height) const
{
    if (editor == nullptr)
        return false;

    width = (uint32_t) editor->getWidth();
    height = (uint32_t) editor->getHeight();
    return true;
}

bool KSClapPlugin::guiCanResize() const
{
    return editor != nullptr && editor->isResizable();
}

bool KSClapPlugin::guiGetResizeHints (clap_gui_resize_hints_t& hints) const
{
    if (! guiCanResize())
        return false;

    hints = {};
    hints.can_resize_horizontally = true;
    hints.can_resize_vertically = true;

    // The fixed ratio as the smallest whole numbers that give it (4/3 -> 4 x 3).
    if (auto* constrainer = editor->getConstrainer(); constrainer != nullptr && constrainer->getFixedAspectRatio() > 0.0)
    {
        // Tries each height from 1 up until the width comes out whole: for 16/9 the heights 1 to 8
        // fail and 9 gives 16, hence 16 x 9. If no height up to 1000 fits, the hint stays unset
        // and guiAdjustSize alone keeps the ratio.
        const auto ratio = constrainer->getFixedAspectRatio();

        for (uint32_t d = 1; d <= 1000; ++d)
        {
            const auto n = std::round (ratio * (double) d);

            // The tolerance grows with d, so the error allowed in the ratio itself stays at one
            // millionth. Requiring n to be at least 1 rules out a width of zero.
            if (std::abs (ratio * (double) d - n) < 1.0e-6 * (double) d && n >= 1.0)
            {
                hints.preserve_aspect_ratio = true;
                hints.aspect_ratio_width = (uint32_t) n;
                hints.aspect_ratio_height = d;
                break;
            }
        }
    }

    return true;
}

bool KSClapPlugin::guiAdjustSize (uint32_t& width, uint32_t& height) const
{
    if (! guiCanResize())
        return false;

    auto* constrainer = editor->getConstrainer();

    // With no constrainer there are no limits, so the size asked for stands.
    if (constrainer == nullptr)
        return true;

    const auto clampWidth = [constrainer] (double w) { return juce::jlimit ((double) constrainer->getMinimumWidth(), (double) constrainer->getMaximumWidth(), w); };
    const auto clampHeight = [constrainer] (double h) { return juce::jlimit ((double) constrainer->getMinimumHeight(), (double) constrainer->getMaximumHeight(), h); };

    // Held to the int range first, since JUCE sizes are ints. The rest is done in double so that
    // rounding happens once, at the end.
    auto w = clampWidth ((double) juce::jmin (width, (uint32_t) std::numeric_limits<int>::max()));
    auto h = clampHeight ((double) juce::jmin (height, (uint32_t) std::numeric_limits<int>::max()));

    // At a ratio of 1.5, a request for 900 x 400 is too wide and becomes 600 x 400, while 600 x
    // 600 is too tall and becomes 600 x 400 as well.
    if (const auto ratio = constrainer->getFixedAspectRatio(); ratio > 0.0)
    {
        // The largest size of the ratio inside the one asked for, then inside the limits.
        if (w / h > ratio)
            w = h * ratio;
        else
            h = w / ratio;

        // Each step may upset the one before, so the width is derived again from the limited
        // height. With a ratio of 1.5 and a minimum height of 300, 300 x 200 first gets the height
        // 300 and then the width 450. The last step is a limit, so limits win over the ratio where
        // both cannot hold.
        w = clampWidth (w);
        h = clampHeight (w / ratio);
        w = clampWidth (h * ratio);
    }

    width = (uint32_t) std::lround (w);
    height = (uint32_t) std::lround (h);
    return true;
}

bool KSClapPlugin::guiSetSize (uint32_t width, uint32_t height)
{
    if (editor == nullptr)
        return false;

    auto w = width, h = height;

    // A resizable editor takes the nearest size it allows. A fixed one accepts only the size it
    // already has.
    if (guiCanResize())
        guiAdjustSize (w, h);
    else if (w != (uint32_t) editor->getWidth() || h != (uint32_t) editor->getHeight())
        return false;

    // Set while setSize runs, so componentMovedOrResized does not ask the host for the size the
    // host is just setting. It goes back to its former value at the end of the scope.
    const juce::ScopedValueSetter<bool> fromHost (sizingFromHost, true);
    const KSClapX11::ScopedErrorHandler xErrors;
    editor->setSize ((int) w, (int) h);
    // False when the size had to be adjusted. The editor has still been resized by then, and
    // guiGetSize gives the size it really has.
    return w == width && h == height;
}

bool KSClapPlugin::guiSetParent (const clap_window_t& window)
{
    if (editor == nullptr || window.api == nullptr || std::strcmp (window.api, windowApi) != 0 || parentHandle (window) == nullptr)
        return false;

    // A child window of the host's; it maps when the host shows the editor (its visibility),
    // and follows the host's window when that one maps.
    KSClapX11::prepareConnection();
    const KSClapX11::ScopedErrorHandler xErrors;

    // The host may give a new parent while the editor still has a window in the old one, so that
    // window goes first.
    if (editor->isOnDesktop())
        editor->removeFromDesktop();

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0, parentHandle (window));
    // Reports whether JUCE really made the window, not merely that the call was made.
    return editor->isOnDesktop();
}

bool KSClapPlugin::guiShow()
{
    if (editor == nullptr)
        return false;

    const KSClapX11::ScopedErrorHandler xErrors;
    editor->setVisible (true);
    return true;
}

bool KSClapPlugin::guiHide()
{
    if (editor == nullptr)
        return false;

    const KSClapX11::ScopedErrorHandler xErrors;
    editor->setVisible (false);
    return true;
}

// Called for each move or resize between guiCreate and guiDestroy. Plain moves are ignored,
// because the position inside the host's window is the host's affair, and so are sizes set through
// guiSetSize.
void KSClapPlugin::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // The editor resized itself (its corner resizer, a loaded state's size): the host sizes
    // its window. A host calls set_size back inside request_resize, which lands here again
    // with the size it already has.
    if (! wasResized || sizingFromHost || &component != editor.get() || hostGui == nullptr || hostGui->request_resize == nullptr)
        return;

    hostGui->request_resize (host, (uint32_t) component.getWidth(), (uint32_t) component.getHeight());
}

// Runs after requestMainThreadCallback has asked for it, and passes on what other threads have
// left in the flags.
void KSClapPlugin::onMainThread()
{
    if (eventLoop != nullptr)
        eventLoop->onMainThread();

    // The flag is cleared before the host is told, so a change that arrives during the call sets
    // it again and asks for another callback. As the exchange stands first, the flag is also
    // cleared for a host without the extension; otherwise it would stay set and block later
    // requests.
    if (latencyChanged.exchange (false) && hostLatency != nullptr && hostLatency->changed != nullptr)
        hostLatency->changed (host);

    if (parameterTextsChanged.exchange (false) && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT);

    if (stateChanged.exchange (false) && hostState != nullptr && hostState->mark_dirty != nullptr)
        hostState->mark_dirty (host);
}

//==============================================================================
uint32_t KSClapPlugin::audioPortCount (bool isInput) const
{
    return processor != nullptr ? (uint32_t) processor->getBusCount (isInput) : 0u;
}

bool KSClapPlugin::audioPortInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info) const
{
    // Also covers a missing processor, for which the count is 0, so the processor can be used
    // freely below.
    if (index >= audioPortCount (isInput))
        return false;

    auto* bus = processor->getBus (isInput, (int) index);

    if (bus == nullptr)
        return false;

    std::memset (&info, 0, sizeof (info));
    info.id = index;
    copyName (info.name, sizeof (info.name), bus->getName());
    info.flags = index == 0 ? (uint32_t) CLAP_AUDIO_PORT_IS_MAIN : 0u;
    info.channel_count = (uint32_t) bus->getNumberOfChannels();
    // CLAP names only the mono and stereo layouts used here. For other counts the type is null and
    // the host goes by channel_count.
    info.port_type = info.channel_count == 2 ? CLAP_PORT_STEREO : info.channel_count == 1 ? CLAP_PORT_MONO : nullptr;
    // Offers no in-place pairing: the host is not invited to use one buffer for both an input and
    // an output port.
    info.in_place_pair = CLAP_INVALID_ID;
    return true;
}

uint32_t KSClapPlugin::notePortCount (bool isInput) const
{
    if (processor == nullptr)
        return 0;

    return (isInput ? processor->acceptsMidi() : processor->producesMidi()) ? 1u : 0u;
}

bool KSClapPlugin::notePortInfo (uint32_t index, bool isInput, clap_note_port_info_t& info) const
{
    if (index >= notePortCount (isInput))
        return false;

    std::memset (&info, 0, sizeof (info));
    // There is at most one note port in each direction, so the id can be fixed.
    info.id = 0;
    // handleInputEvent understands both dialects. MIDI is the preferred one, and it is the form in
    // which sendMidi writes its events.
    info.supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info.preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    copyName (info.name, sizeof (info.name), isInput ? "MIDI In" : "MIDI Out");
    return true;
}

bool KSClapPlugin::getParameterValue (clap_id id, double& value) const
{
    const auto index = parameters != nullptr ? parameters->indexOf (id) : -1;

    if (index < 0)
        return false;

    // Read live from the JUCE parameter, so a change not yet sent to the host already shows here.
    value = parameters->toClap (index, parameters->getParameter (index).getValue());
    return true;
}

bool KSClapPlugin::parameterValueToText (clap_id id, double value, char* text, uint32_t capacity) const
{
    const auto index = parameters != nullptr ? parameters->indexOf (id) : -1;

    if (index < 0 || text == nullptr || capacity == 0)
        return false;

    // The conversion builds strings and may run the parameter's own code, either of which can
    // throw. The host gets false instead of an exception.
    try
    {
        copyName (text, capacity, parameters->valueToText (index, value));
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool KSClapPlugin::parameterTextToValue (clap_id id, const char* text, double& value) const
{
    const auto index = parameters != nullptr ? parameters->indexOf (id) : -1;

    if (index < 0)
        return false;

    try
    {
        return parameters->textToValue (index, juce::String::fromUTF8 (text), value);
    }
    catch (...)
    {
        return false;
    }
}

// Exchanges parameter changes while no process call does it. Only parameter values are taken from
// the input: a note would land in the midi buffer with no rendering to follow.
void KSClapPlugin::flushParameters (const clap_input_events_t* in, const clap_output_events_t* out)
{
    if (parameters == nullptr)
        return;

    // Changes the processor makes in answer to these events leave through the send below, so they
    // need not ask for another flush.
    const ScopedProcessCall inside;

    if (in != nullptr && in->size != nullptr && in->get != nullptr)
    {
        const auto numEvents = in->size (in);

        for (uint32_t i = 0; i < numEvents; ++i)
            if (const auto* event = in->get (in, i))
                if (event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE)
                    handleInputEvent (*event, 0, 1);
    }

    if (out != nullptr && out->try_push != nullptr)
        parameters->sendPendingChanges (*out, 0);
}

bool KSClapPlugin::saveState (const clap_ostream_t& stream)
{
    if (processor == nullptr || stream.write == nullptr)
        return false;

    juce::MemoryBlock chunk;

    try
    {
        processor->getStateInformation (chunk);
    }
    catch (...)
    {
        return false;
    }

    // A stream may take fewer bytes than offered: write until all are taken.
    auto* data = static_cast<const char*> (chunk.getData());
    // If a stream takes at most 4096 bytes at a time, 10000 bytes go out as 4096, 4096 and 1808.
    auto remaining = (uint64_t) chunk.getSize();

    while (remaining > 0)
    {
        const auto written = stream.write (&stream, data, remaining);

        // Zero counts as failure too, or a stream that takes nothing would keep the loop running
        // for ever. A count above what was offered would wrap the unsigned remainder.
        if (written <= 0 || (uint64_t) written > remaining)
            return false;

        data += written;
        remaining -= (uint64_t) written;
    }

    return true;
}

bool KSClapPlugin::loadState (const clap_istream_t& stream)
{
    if (processor == nullptr || stream.read == nullptr)
        return false;

    // Read the whole chunk first (a stream may give fewer bytes than asked for, down to one
    // at a time): a chunk cut off by a stream error is never applied.
    juce::MemoryBlock chunk;
    char piece[8192];

    for (;;)
    {
        const auto got = stream.read (&stream, piece, sizeof (piece));

        // Zero marks the regular end of the stream; errors are negative.
        if (got == 0)
            break;

        // The sign is tested first because the casts after it would turn a negative count into a
        // huge one. The size limit stops a stream that never ends from using up the memory.
        if (got < 0 || (uint64_t) got > sizeof (piece) || chunk.getSize() + (size_t) got > maximumStateSize)
            return false;

        chunk.append (piece, (size_t) got);
    }

    // A stream that ends at once holds no state: the load fails and the processor keeps what it
    // has.
    if (chunk.isEmpty())
        return false;

    try
    {
        // A processor with this interface can report that it rejected the chunk.
        // setStateInformation returns nothing, so on that path true means only that it did not
        // throw.
        if (auto* checked = dynamic_cast<KSCheckedStateLoad*> (processor.get()))
            return checked->loadStateChunk (chunk.getData(), chunk.getSize());

        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());
        return true;
    }
    catch (...)
    {
        return false;
    }
}

uint32_t KSClapPlugin::getLatency() const
{
    // JUCE's latency is a signed int. A negative one would become a huge number in the cast, so it
    // is raised to 0.
    return processor != nullptr ? (uint32_t) std::max (0, processor->getLatencySamples()) : 0u;
}

uint32_t KSClapPlugin::getTail() const
{
    if (processor == nullptr)
        return 0;

    const auto seconds = processor->getTailLengthSeconds();

    // An infinite tail gives the largest value, which CLAP reads as endless. NaN, zero and
    // negative lengths fail the inner comparison and give 0.
    if (! std::isfinite (seconds) || seconds <= 0.0)
        return seconds > 0.0 ? UINT32_MAX : 0u;

    // Two seconds at 48000 Hz give 96000 samples. A finite tail is held one below the value used
    // for an endless one.
    return (uint32_t) std::min (seconds * sampleRate, (double) UINT32_MAX - 1.0);
}

//==============================================================================
void KSClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    // A value the host itself just set is not sent back to it.
    if (parameters == nullptr || KSClapParameters::isApplyingHostValue())
        return;

    // The change is recorded before the flush is requested, so a host that flushes at once already
    // finds it.
    parameters->noteValueChanged (index, newValue);
    requestParameterFlush();
}

void KSClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    if (parameters == nullptr)
        return;

    // Tells the host that a user's edit starts. sendPendingChanges places the values that follow
    // inside this gesture.
    parameters->noteGestureBegin (index);
    requestParameterFlush();
}

void KSClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    if (parameters == nullptr)
        return;

    parameters->noteGestureEnd (index);
    requestParameterFlush();
}

// May be called from any thread, so it only sets flags and leaves the host calls to onMainThread.
// A callback is requested only when a flag goes from false to true, so a burst of changes asks
// once.
void KSClapPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    bool any = false;

    if (details.latencyChanged)
        any = ! latencyChanged.exchange (true);

    // The exchange has to stand to the left of the ||: with any first, an earlier latency change
    // would skip it and this flag would never be set.
    if (details.parameterInfoChanged || details.programChanged)
        any = ! parameterTextsChanged.exchange (true) || any;

    if (details.nonParameterStateChanged)
        any = ! stateChanged.exchange (true) || any;

    if (any)
        requestMainThreadCallback();
}

// The flag is per thread, so a change made on another thread during process still asks for a
// flush. The early return also keeps request_flush off the audio thread during process, where CLAP
// does not allow it.
void KSClapPlugin::requestParameterFlush()
{
    // Inside process or flush the change leaves with the same call.
    if (insideProcessCall)
        return;

    if (hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);
}

void KSClapPlugin::requestMainThreadCallback()
{
    // CLAP lets any thread call this. The host answers later by calling on_main_thread, which runs
    // onMainThread.
    if (host->request_callback != nullptr)
        host->request_callback (host);
}

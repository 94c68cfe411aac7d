#pragma once

// A small CLAP host for tests: loads a .clap with dlopen, offers the host extensions the
// wrapper uses (params, state, latency, timer-support, posix-fd-support, thread-check, log),
// runs its main-thread duties on demand (pump), and builds process calls with a transport
// and event lists whose storage is reserved up front, so that a test can count the
// plug-in's allocations during process.

#include "plugin/clap/KSClapAbi.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <map>
#if defined (_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
 #include <poll.h>
#endif
#include <string>
#include <thread>
#include <vector>

namespace ClapTest
{
//==============================================================================
/** Counts operator new calls while armed (defined in the test's main file). */
struct AllocationCounter
{
    static std::atomic<bool> armed;
    static std::atomic<long> count;

    struct Scope
    {
        Scope() { count = 0; armed = true; }
        ~Scope() { armed = false; }
        long allocations() const { return count.load(); }
    };
};

/** Counts malloc, calloc and realloc calls while armed (JUCE's buffers grow with realloc,
    which operator new never sees), where the test executable stands in for them: glibc
    without a sanitizer. Elsewhere `counted` is false and nothing is counted.
*/
struct HeapCounter
{
    static const bool counted;
    static std::atomic<bool> armed;
    static std::atomic<long> count;

    struct Scope
    {
        Scope() { count = 0; armed = true; }
        ~Scope() { armed = false; }
        long calls() const { return count.load(); }
    };
};

//==============================================================================
/** A loaded .clap. By default it stays mapped after dlclose (RTLD_NODELETE): the plug-in's
    MIDI device lists make ALSA build its process-wide configuration cache, which only process
    exit frees; unmapping ALSA with the plug-in would leave that cache unreachable and look
    like a leak to LeakSanitizer. A test of unloading itself passes keepLoaded = false. */
class Library
{
public:
    explicit Library (const std::string& file, bool keepLoaded = true) : path (file)
    {
#if defined (_WIN32)
        // A host loads a CLAP DLL by its wide-character path.
        (void) keepLoaded;
        std::wstring widePath (path.begin(), path.end());
        handle = ::LoadLibraryW (widePath.c_str());

        if (handle == nullptr)
        {
            error = "LoadLibraryW failed with error " + std::to_string (::GetLastError());
            return;
        }

        entry = reinterpret_cast<const clap_plugin_entry_t*> (::GetProcAddress (static_cast<HMODULE> (handle), "clap_entry"));
#else
        handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL | (keepLoaded ? RTLD_NODELETE : 0));

        if (handle == nullptr)
        {
            error = ::dlerror();
            return;
        }

        entry = static_cast<const clap_plugin_entry_t*> (::dlsym (handle, "clap_entry"));
#endif

        if (entry != nullptr && entry->init (path.c_str()))
        {
            initialised = true;
            factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
        }
    }

    ~Library()
    {
        if (initialised)
            entry->deinit();

        if (handle != nullptr)
        {
#if defined (_WIN32)
            ::FreeLibrary (static_cast<HMODULE> (handle));
#else
            ::dlclose (handle);
#endif
        }
    }

    bool isLoaded() const { return factory != nullptr; }
    const clap_plugin_factory_t* getFactory() const { return factory; }
    const clap_plugin_entry_t* getEntry() const { return entry; }
    std::string error;

private:
    std::string path;
    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    bool initialised = false;
};

//==============================================================================
/** One host per plug-in instance (CLAP gives each instance its own clap_host). */
class Host
{
public:
    Host()
    {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "ostrel-test-host";
        host.vendor = "ostrel";
        host.url = "";
        host.version = "1.0";
        host.get_extension = [] (const clap_host_t* h, const char* id) { return self (h).getExtension (id); };
        host.request_restart = [] (const clap_host_t* h) { ++self (h).restartRequests; };
        host.request_process = [] (const clap_host_t* h) { ++self (h).processRequests; };
        host.request_callback = [] (const clap_host_t* h) { self (h).callbackRequested = true; };

        params.rescan = [] (const clap_host_t* h, clap_param_rescan_flags) { ++self (h).rescans; };
        params.clear = [] (const clap_host_t*, clap_id, clap_param_clear_flags) {};
        params.request_flush = [] (const clap_host_t* h) { ++self (h).flushRequests; };
        state.mark_dirty = [] (const clap_host_t* h) { ++self (h).dirtyMarks; };
        latency.changed = [] (const clap_host_t*) {};
        threadCheck.is_main_thread = [] (const clap_host_t* h) { return std::this_thread::get_id() == self (h).mainThread; };
        threadCheck.is_audio_thread = [] (const clap_host_t* h) { return std::this_thread::get_id() != self (h).mainThread; };
        log.log = [] (const clap_host_t*, clap_log_severity, const char*) {};

        timers.register_timer = [] (const clap_host_t* h, uint32_t period, clap_id* id)
        {
            auto& s = self (h);
            s.expectMainThread();
            *id = s.nextTimerId++;
            // A host may serve every timer from one shared timer of its own, no faster than it ticks.
            period = std::max (period, s.minimumTimerPeriodMs);
            s.timerList[*id] = { period, std::chrono::steady_clock::now() + std::chrono::milliseconds (period) };
            return true;
        };
        timers.unregister_timer = [] (const clap_host_t* h, clap_id id)
        {
            auto& s = self (h);
            s.expectMainThread();
            return s.timerList.erase (id) == 1;
        };
        fds.register_fd = [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
        {
            auto& s = self (h);
            s.expectMainThread();
            return s.fdList.emplace (fd, flags).second;
        };
        fds.modify_fd = [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t flags)
        {
            auto& s = self (h);
            s.expectMainThread();
            auto it = s.fdList.find (fd);
            return it != s.fdList.end() && ((it->second = flags), true);
        };
        gui.resize_hints_changed = [] (const clap_host_t*) {};
        gui.request_resize = [] (const clap_host_t* h, uint32_t width, uint32_t height)
        {
            // As a real host does: the plug-in's set_size runs before request_resize returns.
            auto& s = self (h);
            s.resizeRequests.emplace_back (width, height);
            auto* ext = s.guiPlugin != nullptr ? static_cast<const clap_plugin_gui_t*> (s.guiPlugin->get_extension (s.guiPlugin, CLAP_EXT_GUI)) : nullptr;
            return ext != nullptr && ext->set_size (s.guiPlugin, width, height);
        };
        gui.request_show = [] (const clap_host_t*) { return false; };
        gui.request_hide = [] (const clap_host_t*) { return false; };
        gui.closed = [] (const clap_host_t*, bool) {};
        fds.unregister_fd = [] (const clap_host_t* h, int fd)
        {
            auto& s = self (h);
            s.expectMainThread();
            return s.fdList.erase (fd) == 1;
        };
    }

    const clap_host_t* get() const { return &host; }

    /** Runs the host's main-thread duties for a while: descriptors, timers, callbacks. */
    void pump (const clap_plugin_t* plugin, std::chrono::milliseconds duration)
    {
        const auto deadline = std::chrono::steady_clock::now() + duration;

        do
        {
#if defined (_WIN32)
            // No file descriptors on Windows: the thread's window messages (JUCE's posted
            // messages and the editor's windows), then the plug-in's timers and callbacks.
            MSG message;

            while (::PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
            {
                ::TranslateMessage (&message);
                ::DispatchMessageW (&message);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
#else
            std::vector<pollfd> polled;

            for (auto& [fd, flags] : fdList)
                polled.push_back ({ fd, POLLIN, 0 });

            if (! polled.empty())
                ::poll (polled.data(), (nfds_t) polled.size(), 2);
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (2));

            auto* fdExt = static_cast<const clap_plugin_posix_fd_support_t*> (plugin->get_extension (plugin, CLAP_EXT_POSIX_FD_SUPPORT));

            for (auto& p : polled)
                if ((p.revents & POLLIN) != 0 && fdExt != nullptr && (fdCallbacksLeft < 0 || fdCallbacksLeft-- > 0))
                    fdExt->on_fd (plugin, p.fd, CLAP_POSIX_FD_READ);
#endif

            const auto now = std::chrono::steady_clock::now();
            auto* timerExt = static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));

            for (auto& [id, timer] : std::map<clap_id, Timer> (timerList))
            {
                if (now >= timer.due && timerExt != nullptr)
                {
                    timerList[id].due = now + std::chrono::milliseconds (timer.period);
                    timerExt->on_timer (plugin, id);
                }
            }

            if (callbackRequested.exchange (false))
                plugin->on_main_thread (plugin);
        } while (std::chrono::steady_clock::now() < deadline);
    }

    /** Runs the main-thread duties until the condition holds; false only when it still does
        not after a minute (a bound for a broken plug-in, never reached on a busy machine that
        merely delivers late).
    */
    template <typename Condition>
    bool pumpUntil (const clap_plugin_t* plugin, Condition&& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (1);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            pump (plugin, std::chrono::milliseconds (5));
        }

        return true;
    }

    bool offerFdSupport = true;
    bool offerTimerSupport = true;
    bool offerGuiSupport = true;
    /** on_fd calls the host still makes (negative: no limit); some hosts stop after one or two. */
    int fdCallbacksLeft = -1;
    uint32_t minimumTimerPeriodMs = 0;
    /** The plug-in whose set_size the host calls back from request_resize. */
    const clap_plugin_t* guiPlugin = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    std::thread::id mainThread = std::this_thread::get_id();

    std::atomic<int> flushRequests { 0 }, restartRequests { 0 }, processRequests { 0 }, rescans { 0 }, dirtyMarks { 0 };
    std::atomic<bool> callbackRequested { false };
    std::atomic<int> wrongThreadCalls { 0 };

    struct Timer
    {
        uint32_t period;
        std::chrono::steady_clock::time_point due;
    };

    std::map<int, clap_posix_fd_flags_t> fdList;
    std::map<clap_id, Timer> timerList;

private:
    static Host& self (const clap_host_t* h) { return *static_cast<Host*> (h->host_data); }

    void expectMainThread()
    {
        if (std::this_thread::get_id() != mainThread)
            ++wrongThreadCalls;
    }

    const void* getExtension (const char* id) const
    {
        if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
            return &params;
        if (std::strcmp (id, CLAP_EXT_STATE) == 0)
            return &state;
        if (std::strcmp (id, CLAP_EXT_LATENCY) == 0)
            return &latency;
        if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)
            return &threadCheck;
        if (std::strcmp (id, CLAP_EXT_LOG) == 0)
            return &log;
        if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0 && offerTimerSupport)
            return &timers;
        if (std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0 && offerFdSupport)
            return &fds;
        if (std::strcmp (id, CLAP_EXT_GUI) == 0 && offerGuiSupport)
            return &gui;
        return nullptr;
    }

    clap_host_t host {};
    clap_host_params_t params {};
    clap_host_state_t state {};
    clap_host_latency_t latency {};
    clap_host_thread_check_t threadCheck {};
    clap_host_log_t log {};
    clap_host_timer_support_t timers {};
    clap_host_posix_fd_support_t fds {};
    clap_host_gui_t gui {};

public:
    clap_id nextTimerId = 1;
};

//==============================================================================
/** Input events in reserved storage. */
class InputEvents
{
public:
    InputEvents() { storage.reserve (1 << 16); offsets.reserve (1024); }

    template <typename Event>
    void add (const Event& event)
    {
        offsets.push_back (storage.size());
        const auto* bytes = reinterpret_cast<const uint8_t*> (&event);
        storage.insert (storage.end(), bytes, bytes + sizeof (Event));
        storage.resize ((storage.size() + 7) & ~size_t (7));
    }

    void clear() { storage.clear(); offsets.clear(); }
    const clap_input_events_t* get() { list.ctx = this; return &list; }

private:
    static InputEvents& self (const clap_input_events_t* l) { return *static_cast<InputEvents*> (l->ctx); }

    std::vector<uint8_t> storage;
    std::vector<size_t> offsets;
    clap_input_events_t list {
        this,
        [] (const clap_input_events_t* l) { return (uint32_t) self (l).offsets.size(); },
        [] (const clap_input_events_t* l, uint32_t i)
        {
            auto& s = self (l);
            return i < s.offsets.size() ? reinterpret_cast<const clap_event_header_t*> (s.storage.data() + s.offsets[i]) : nullptr;
        },
    };
};

/** Output events copied into reserved storage (a sysex's bytes are copied too). */
class OutputEvents
{
public:
    struct Event
    {
        uint16_t type;
        uint32_t time;
        clap_id paramId;
        double value;
        uint8_t midi[3];
        uint32_t sysexSize;
    };

    OutputEvents() { events.reserve (1 << 14); }

    void clear() { events.clear(); refuseAfter = -1; }
    const clap_output_events_t* get() { list.ctx = this; return &list; }

    std::vector<Event> events;
    int refuseAfter = -1; // a host whose queue takes only so many events

private:
    clap_output_events_t list {
        this,
        [] (const clap_output_events_t* l, const clap_event_header_t* h)
        {
            auto& s = *static_cast<OutputEvents*> (l->ctx);

            if (s.refuseAfter >= 0 && (int) s.events.size() >= s.refuseAfter)
                return false;

            if (s.events.size() == s.events.capacity())
                return false;

            Event e {};
            e.type = h->type;
            e.time = h->time;

            if (h->type == CLAP_EVENT_PARAM_VALUE)
            {
                auto* v = reinterpret_cast<const clap_event_param_value_t*> (h);
                e.paramId = v->param_id;
                e.value = v->value;
            }
            else if (h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END)
            {
                e.paramId = reinterpret_cast<const clap_event_param_gesture_t*> (h)->param_id;
            }
            else if (h->type == CLAP_EVENT_MIDI)
            {
                std::memcpy (e.midi, reinterpret_cast<const clap_event_midi_t*> (h)->data, 3);
            }
            else if (h->type == CLAP_EVENT_MIDI_SYSEX)
            {
                e.sysexSize = reinterpret_cast<const clap_event_midi_sysex_t*> (h)->size;
            }

            s.events.push_back (e);
            return true;
        },
    };
};

//==============================================================================
inline clap_event_note_t makeNote (uint16_t type, uint32_t time, int16_t key, double velocity = 0.8, int16_t channel = 0)
{
    clap_event_note_t e {};
    e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
    e.note_id = -1;
    e.port_index = 0;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}

inline clap_event_midi_t makeMidi (uint32_t time, uint8_t b0, uint8_t b1, uint8_t b2)
{
    clap_event_midi_t e {};
    e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0 };
    e.port_index = 0;
    e.data[0] = b0;
    e.data[1] = b1;
    e.data[2] = b2;
    return e;
}

inline clap_event_param_value_t makeParamValue (uint32_t time, clap_id id, double value)
{
    clap_event_param_value_t e {};
    e.header = { sizeof (e), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

/** A transport at a beat position, playing or not. */
inline clap_event_transport_t makeTransport (double beats, double bpm, bool playing)
{
    clap_event_transport_t t {};
    t.header = { sizeof (t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0 };
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE
              | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | (playing ? (uint32_t) CLAP_TRANSPORT_IS_PLAYING : 0u);
    t.song_pos_beats = (clap_beattime) std::llround (beats * (double) CLAP_BEATTIME_FACTOR);
    t.song_pos_seconds = (clap_sectime) std::llround (beats * 60.0 / bpm * (double) CLAP_SECTIME_FACTOR);
    t.tempo = bpm;
    t.bar_start = (clap_beattime) (std::floor (beats / 4.0) * 4.0 * (double) CLAP_BEATTIME_FACTOR);
    t.bar_number = (int32_t) std::floor (beats / 4.0);
    t.tsig_num = 4;
    t.tsig_denom = 4;
    return t;
}

//==============================================================================
/** Stereo output buffers and one process call's structure. */
class Block
{
public:
    explicit Block (uint32_t maxFrames) : left (maxFrames, -1.0f), right (maxFrames, -1.0f)
    {
        channels[0] = left.data();
        channels[1] = right.data();
        output.data32 = channels;
        output.channel_count = 2;
    }

    clap_process_t make (uint32_t frames, const clap_event_transport_t* transport)
    {
        clap_process_t p {};
        p.steady_time = steadyTime;
        steadyTime += frames;
        p.frames_count = frames;
        p.transport = transport;
        p.audio_outputs = &output;
        p.audio_outputs_count = 1;
        p.in_events = in.get();
        p.out_events = out.get();
        return p;
    }

    std::vector<float> left, right;
    InputEvents in;
    OutputEvents out;

private:
    float* channels[2] {};
    clap_audio_buffer_t output {};
    int64_t steadyTime = 0;
};

//==============================================================================
/** Streams that move at most `step` bytes per call (0 = everything), or fail. */
struct MemoryOStream
{
    std::vector<uint8_t> bytes;
    uint64_t step = 0;

    clap_ostream_t stream {
        this,
        [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
        {
            auto& self = *static_cast<MemoryOStream*> (s->ctx);
            const auto n = self.step > 0 ? std::min (size, self.step) : size;
            auto* b = static_cast<const uint8_t*> (buffer);
            self.bytes.insert (self.bytes.end(), b, b + n);
            return (int64_t) n;
        },
    };
};

struct MemoryIStream
{
    std::vector<uint8_t> bytes;
    uint64_t step = 0;
    size_t position = 0;
    long failAfter = -1; // bytes after which read returns -1

    clap_istream_t stream {
        this,
        [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
        {
            auto& self = *static_cast<MemoryIStream*> (s->ctx);

            if (self.failAfter >= 0 && (long) self.position >= self.failAfter)
                return -1;

            auto n = std::min<uint64_t> (size, self.bytes.size() - self.position);

            if (self.step > 0)
                n = std::min (n, self.step);

            if (n > 0)
                std::memcpy (buffer, self.bytes.data() + self.position, (size_t) n);
            self.position += (size_t) n;
            return (int64_t) n;
        },
    };
};

//==============================================================================
template <typename Extension>
const Extension* extension (const clap_plugin_t* plugin, const char* id)
{
    return static_cast<const Extension*> (plugin->get_extension (plugin, id));
}
} // namespace ClapTest

/*
 * Declares, in plain C, the function tables and data structs through which a host and a plug-in
 * call each other. The host finds clap_entry, asks it for the plug-in factory, and the factory
 * turns a plug-in id and a clap_host_t into a clap_plugin_t. Further abilities are found by name:
 * one side passes an id string to the other's get_extension and casts the result to the struct
 * that belongs to that id. During process, audio travels in clap_audio_buffer_t and timed data in
 * events that begin with a clap_event_header_t. Member order, widths and enum values are a binary
 * contract with separately built hosts.
 */
#pragma once

/*  The part of the CLAP 1.2 plug-in ABI that the wrapper uses: version, entry, plug-in factory,
    plug-in and host, process, events, streams, and the extensions audio-ports, note-ports,
    params, state, latency, tail, timer-support, posix-fd-support, gui, thread-check and log.

    CLAP is a stable C ABI. Every name, value and struct layout below is the one the ABI
    defines, so that code written against this header compiles unchanged against any other
    declaration of the same ABI. Nothing here is specific to this program.
*/

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
 // Spelled out because a 32-bit Windows build can change its default calling convention, and a
 // mismatch with the host would corrupt the stack.
 #define CLAP_ABI __cdecl
 #define CLAP_EXPORT __declspec(dllexport)
#else
 #define CLAP_ABI
 // Keeps the symbol visible to the host's dynamic loader even when the library is built with
 // hidden visibility by default.
 #define CLAP_EXPORT __attribute__((visibility ("default")))
#endif

#ifdef __cplusplus
 // C++ gets compile-time constants; in C the macro is empty, and the static const beside it
 // remains.
 #define CLAP_CONSTEXPR constexpr
extern "C" {
#else
 #define CLAP_CONSTEXPR
#endif

//==============================================================================
// version

typedef struct clap_version
{
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

#define CLAP_VERSION_MAJOR 1
#define CLAP_VERSION_MINOR 2
#define CLAP_VERSION_REVISION 2

// A brace list rather than a value, so it can also initialise a clap_version member inside a
// larger static struct, in C as well as in C++.
#define CLAP_VERSION_INIT { (uint32_t) CLAP_VERSION_MAJOR, (uint32_t) CLAP_VERSION_MINOR, (uint32_t) CLAP_VERSION_REVISION }

static const CLAP_CONSTEXPR clap_version_t CLAP_VERSION = CLAP_VERSION_INIT;

// Looks at the major number alone: 1.0.0 passes whatever its minor and revision, 0.26.0 does not.
static inline CLAP_CONSTEXPR bool clap_version_is_compatible (const clap_version_t v)
{
    // Versions 0.x.y were pre-releases.
    return v.major >= 1;
}

//==============================================================================
// string sizes, ids, fixed point

enum
{
    // Both sizes count the terminating null, so a name holds at most 255 bytes of text. They are
    // also array lengths inside structs below; another value would shift the members that follow.
    CLAP_NAME_SIZE = 256,
    CLAP_PATH_SIZE = 1024,
};

typedef uint32_t clap_id;
// All bits set, which leaves 0 free as an ordinary id.
static const CLAP_CONSTEXPR clap_id CLAP_INVALID_ID = UINT32_MAX;

/** Beat and second positions are fixed point: value * 2^31. */
#define CLAP_BEATTIME_FACTOR (1LL << 31)
// The LL suffix matters: 1 shifted by 31 does not fit a 32-bit int. A position of 1.5 is stored as
// 3221225472.
#define CLAP_SECTIME_FACTOR (1LL << 31)

// Signed, so positions before the start of the song can be expressed. Divide by the factor as a
// double to keep the fractional part.
typedef int64_t clap_beattime;
typedef int64_t clap_sectime;

//==============================================================================
// events

typedef struct clap_event_header
{
    // Lets a reader copy or step over an event whose type it does not know.
    uint32_t size;     // event size including this header
    // Events in a list are ordered by this offset, so a block can be rendered in slices from one
    // event to the next.
    uint32_t time;     // sample offset within the block
    uint16_t space_id; // event space
    uint16_t type;     // event type
    uint32_t flags;    // clap_event_flags
} clap_event_header_t;

// Type numbers have a meaning within their space, so compare space_id with this value before
// looking at type; another space may reuse the same numbers.
static const CLAP_CONSTEXPR uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum clap_event_flags
{
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// The first four types share clap_event_note_t, and the two gesture types share
// clap_event_param_gesture_t; the others have a struct of their own. NOTE_END goes from plug-in to
// host and reports that a voice has finished, whereas NOTE_OFF merely releases it.
enum
{
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};
typedef int32_t clap_event_type;

typedef struct clap_event_note
{
    // Has to stay the first member: the cast between header pointer and event pointer relies on
    // both having the same address.
    clap_event_header_t header;

    // In note_id, port_index, channel and key, -1 acts as a wildcard when an event is matched
    // against sounding notes: key 60 with channel -1 means key 60 on any channel.
    int32_t note_id;    // -1 if unspecified
    int16_t port_index;
    int16_t channel;    // 0..15
    int16_t key;        // 0..127
    // Aligned to 8 bytes on common 64-bit targets: the header takes 16 bytes, the ids run to byte
    // 26, and after 6 bytes of padding velocity begins at 32.
    double velocity;    // 0..1
} clap_event_note_t;

typedef int32_t clap_note_expression;

typedef struct clap_event_note_expression
{
    clap_event_header_t header;

    clap_note_expression expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_note_expression_t;

typedef struct clap_event_param_value
{
    clap_event_header_t header;

    clap_id param_id;
    // The pointer the plug-in gave in clap_param_info_t::cookie, handed back to spare it a search
    // by param_id. It may be null, and then param_id has to be looked up.
    void* cookie;

    // With note_id, port, channel and key all -1 the change applies to the whole parameter;
    // otherwise it addresses the matching voices.
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;

    // A plain value in the parameter's own range from min_value to max_value, not normalised to
    // 0..1.
    double value;
} clap_event_param_value_t;

typedef struct clap_event_param_mod
{
    clap_event_header_t header;

    clap_id param_id;
    void* cookie;

    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;

    // An offset on top of the parameter's value, which itself stays as it was: value 0.5 with
    // amount 0.2 sounds as 0.7, and amount 0 ends the modulation.
    double amount;
} clap_event_param_mod_t;

// Begin and end bracket one user movement of a control, so that a host can record the values
// between them as a single automation pass.
typedef struct clap_event_param_gesture
{
    clap_event_header_t header;

    clap_id param_id;
} clap_event_param_gesture_t;

enum clap_transport_flags
{
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

typedef struct clap_event_transport
{
    clap_event_header_t header;

    // Tells which of the members below hold data; for example, tempo has a meaning when
    // CLAP_TRANSPORT_HAS_TEMPO is set, so test the flag before reading.
    uint32_t flags; // clap_transport_flags

    // Fixed point, as are the loop and bar positions: beat 2 arrives as 4294967296.
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;

    double tempo;     // in bpm
    double tempo_inc; // tempo increment per sample until the next transport event

    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;

    clap_beattime bar_start;
    int32_t bar_number;

    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

typedef struct clap_event_midi
{
    clap_event_header_t header;

    uint16_t port_index;
    // Status byte first. A two-byte message such as a program change still occupies three bytes
    // here.
    uint8_t data[3];
} clap_event_midi_t;

typedef struct clap_event_midi_sysex
{
    clap_event_header_t header;

    uint16_t port_index;
    const uint8_t* buffer; // valid for the process call (host to plug-in) or the try_push call
    // Length of the buffer in bytes. The size in the header covers this struct with its pointer,
    // not the bytes pointed to.
    uint32_t size;
} clap_event_midi_sysex_t;

typedef struct clap_event_midi2
{
    clap_event_header_t header;

    uint16_t port_index;
    // Room for the longest Universal MIDI Packet, 128 bits; shorter packets use the leading words.
    uint32_t data[4];
} clap_event_midi2_t;

// A view of the host's queue. Valid indices run from 0 to size - 1, and the event returned by get
// belongs to the list, so copy whatever has to outlive the call.
typedef struct clap_input_events
{
    void* ctx;
    uint32_t (CLAP_ABI* size) (const struct clap_input_events* list);
    const clap_event_header_t* (CLAP_ABI* get) (const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events
{
    void* ctx;
    // Returns false when the event could not be queued. Events are to be pushed in order of their
    // time, which means merging several sources before pushing.
    bool (CLAP_ABI* try_push) (const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

//==============================================================================
// audio buffer, process

typedef struct clap_audio_buffer
{
    // One pointer per channel, indexed data32[channel][frame]. Which of data32 and data64 is in
    // use depends on the sample size agreed through the audio port flags.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit c says that channel c holds one value for the whole block; 3 marks both channels of a
    // stereo port. It is a hint, and the samples still have to be written.
    uint64_t constant_mask;
} clap_audio_buffer_t;

// Tells the host whether to go on calling process. CONTINUE_IF_NOT_QUIET leaves that to the output
// level, TAIL to the tail extension, and SLEEP allows a pause until a new event or input arrives.
enum
{
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};
typedef int32_t clap_process_status;

typedef struct clap_process
{
    // A running sample counter, or -1 when the host has none. It is independent of the song
    // position in transport.
    int64_t steady_time;
    // Stays within the minimum and maximum passed to activate, so buffers sized for the maximum
    // there are large enough.
    uint32_t frames_count;
    // State at the first sample of the block, or null in a host without a transport. Changes
    // inside the block arrive as CLAP_EVENT_TRANSPORT events.
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

//==============================================================================
// host

typedef struct clap_host
{
    clap_version_t clap_version;

    // Belongs to the host; a plug-in passes the clap_host pointer back unchanged and leaves this
    // member alone.
    void* host_data;

    const char* name;
    const char* vendor;
    const char* url;
    const char* version;

    // Gives null for an extension the host lacks. It may be called from the plug-in's init on, not
    // yet while the factory is creating the plug-in.
    const void* (CLAP_ABI* get_extension) (const struct clap_host* host, const char* extension_id);
    // The three requests return at once and are answered later: a restart by deactivate and
    // activate, a callback by on_main_thread. They may be made from any thread.
    void (CLAP_ABI* request_restart) (const struct clap_host* host);
    void (CLAP_ABI* request_process) (const struct clap_host* host);
    void (CLAP_ABI* request_callback) (const struct clap_host* host);
} clap_host_t;

//==============================================================================
// plug-in

typedef struct clap_plugin_descriptor
{
    clap_version_t clap_version;

    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;

    const char* const* features; // null-terminated
} clap_plugin_descriptor_t;

// The calls nest: init, activate, start_processing, process as often as needed, stop_processing,
// deactivate, destroy. Starting, stopping, reset and process belong to the audio thread; init,
// destroy, activate and deactivate to the main thread.
typedef struct clap_plugin
{
    const clap_plugin_descriptor_t* desc;

    // Free for the plug-in's own use, typically the pointer to its object, since the callbacks
    // receive nothing but this struct.
    void* plugin_data;

    // Host extensions are queried here rather than during creation. After a false result the host
    // still calls destroy.
    bool (CLAP_ABI* init) (const struct clap_plugin* plugin);
    void (CLAP_ABI* destroy) (const struct clap_plugin* plugin);
    // The place to allocate for the sample rate and the largest block, because process has to run
    // without waiting for memory.
    bool (CLAP_ABI* activate) (const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count, uint32_t max_frames_count);
    void (CLAP_ABI* deactivate) (const struct clap_plugin* plugin);
    bool (CLAP_ABI* start_processing) (const struct clap_plugin* plugin);
    void (CLAP_ABI* stop_processing) (const struct clap_plugin* plugin);
    // Clears voices, delay lines and similar running state while parameter values stay.
    void (CLAP_ABI* reset) (const struct clap_plugin* plugin);
    clap_process_status (CLAP_ABI* process) (const struct clap_plugin* plugin, const clap_process_t* process);
    const void* (CLAP_ABI* get_extension) (const struct clap_plugin* plugin, const char* id);
    void (CLAP_ABI* on_main_thread) (const struct clap_plugin* plugin);
} clap_plugin_t;

static CLAP_CONSTEXPR const char CLAP_PLUGIN_FEATURE_INSTRUMENT[] = "instrument";
static CLAP_CONSTEXPR const char CLAP_PLUGIN_FEATURE_NOTE_EFFECT[] = "note-effect";

//==============================================================================
// plug-in factory, entry

static CLAP_CONSTEXPR const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

// Descriptors can be listed without creating a plug-in; the id found in one is what create_plugin
// takes. An id it does not know gives null.
typedef struct clap_plugin_factory
{
    uint32_t (CLAP_ABI* get_plugin_count) (const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t* (CLAP_ABI* get_plugin_descriptor) (const struct clap_plugin_factory* factory, uint32_t index);
    const clap_plugin_t* (CLAP_ABI* create_plugin) (const struct clap_plugin_factory* factory, const clap_host_t* host, const char* plugin_id);
} clap_plugin_factory_t;

typedef struct clap_plugin_entry
{
    clap_version_t clap_version;

    // Runs once the library is loaded and before get_factory; a false result means the library
    // cannot be used, and deinit is the counterpart of a successful call.
    bool (CLAP_ABI* init) (const char* plugin_path);
    void (CLAP_ABI* deinit) (void);
    const void* (CLAP_ABI* get_factory) (const char* factory_id);
} clap_plugin_entry_t;

/** The one symbol a CLAP plug-in exports. */
CLAP_EXPORT extern const clap_plugin_entry_t clap_entry;

//==============================================================================
// streams

typedef struct clap_istream
{
    // Owner's data for the callback, which gets the stream pointer itself. A read may deliver
    // fewer bytes than asked for, so callers repeat it until 0 or -1.
    void* ctx;
    /** Returns the number of bytes read: 0 at the end of the stream, -1 on error. */
    int64_t (CLAP_ABI* read) (const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

// A write may likewise accept part of the data: if 4096 of 10000 bytes are taken, the caller goes
// on with the remaining 5904.
typedef struct clap_ostream
{
    void* ctx;
    /** Returns the number of bytes written, -1 on error. */
    int64_t (CLAP_ABI* write) (const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

//==============================================================================
// extension: audio-ports

static CLAP_CONSTEXPR const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
// Port types are compared as text, not by address, since host and plug-in each have their own copy
// of these arrays.
static CLAP_CONSTEXPR const char CLAP_PORT_MONO[] = "mono";
static CLAP_CONSTEXPR const char CLAP_PORT_STEREO[] = "stereo";

enum
{
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info
{
    clap_id id;
    // Stored inside the struct, so the plug-in copies its text in, cut to fit with the terminating
    // null.
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // The id of the port in the opposite direction that may share its buffer with this one, or
    // CLAP_INVALID_ID when input and output must be separate.
    clap_id in_place_pair;
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports
{
    // Inputs and outputs are numbered separately, each from 0, so the same index with the other
    // is_input value names another port.
    uint32_t (CLAP_ABI* count) (const clap_plugin_t* plugin, bool is_input);
    bool (CLAP_ABI* get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

//==============================================================================
// extension: note-ports

static CLAP_CONSTEXPR const char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

enum clap_note_dialect
{
    CLAP_NOTE_DIALECT_CLAP = 1 << 0,
    CLAP_NOTE_DIALECT_MIDI = 1 << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1 << 3,
};

typedef struct clap_note_port_info
{
    clap_id id;
    // A union of dialect bits: CLAP and MIDI together give 3. The preferred dialect below is a
    // single bit out of this set.
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports
{
    uint32_t (CLAP_ABI* count) (const clap_plugin_t* plugin, bool is_input);
    bool (CLAP_ABI* get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

//==============================================================================
// extension: params

static CLAP_CONSTEXPR const char CLAP_EXT_PARAMS[] = "clap.params";

// Bits that are combined; the per-note, per-key, per-channel and per-port bits refine the
// automatable or modulatable bit they accompany.
enum
{
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
typedef uint32_t clap_param_info_flags;

typedef struct clap_param_info
{
    clap_id id;
    clap_param_info_flags flags;
    // Comes back in value and modulation events, so whatever it points to must stay valid until
    // the host is told to rescan the parameter infos.
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    // Stepped parameters use doubles as well, with whole numbers as their values; a two-way switch
    // runs from 0 to 1.
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params
{
    uint32_t (CLAP_ABI* count) (const clap_plugin_t* plugin);
    // Takes a position from 0 to count - 1, while the functions after it take the id found in the
    // info. The id has to stay the same between sessions, the position need not.
    bool (CLAP_ABI* get_info) (const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (CLAP_ABI* get_value) (const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // The capacity includes the terminating null, so text that is too long must be cut.
    bool (CLAP_ABI* value_to_text) (const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer, uint32_t out_buffer_capacity);
    bool (CLAP_ABI* text_to_value) (const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text, double* out_value);
    // Exchanges parameter events when no process call is running to carry them; it never overlaps
    // with process.
    void (CLAP_ABI* flush) (const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;

// Names how much the host has to read again. RESCAN_ALL covers changes such as added or removed
// parameters and requires a deactivated plug-in.
enum
{
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;

enum
{
    CLAP_PARAM_CLEAR_ALL = 1 << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};
typedef uint32_t clap_param_clear_flags;

typedef struct clap_host_params
{
    void (CLAP_ABI* rescan) (const clap_host_t* host, clap_param_rescan_flags flags);
    void (CLAP_ABI* clear) (const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    // Asks for a flush or a process call soon, so that values changed in the editor reach the host
    // even while audio is stopped.
    void (CLAP_ABI* request_flush) (const clap_host_t* host);
} clap_host_params_t;

//==============================================================================
// extension: state

static CLAP_CONSTEXPR const char CLAP_EXT_STATE[] = "clap.state";

// Both directions work through the streams above, with their partial reads and writes. False
// reports failure to the host.
typedef struct clap_plugin_state
{
    bool (CLAP_ABI* save) (const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (CLAP_ABI* load) (const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

typedef struct clap_host_state
{
    // For changes of state that the host cannot see otherwise; a parameter change sent as an event
    // already counts as one.
    void (CLAP_ABI* mark_dirty) (const clap_host_t* host);
} clap_host_state_t;

//==============================================================================
// extensions: latency, tail

static CLAP_CONSTEXPR const char CLAP_EXT_LATENCY[] = "clap.latency";

// Counted in samples. A new value takes effect around activation, so an active plug-in asks for
// request_restart first.
typedef struct clap_plugin_latency
{
    uint32_t (CLAP_ABI* get) (const clap_plugin_t* plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency
{
    void (CLAP_ABI* changed) (const clap_host_t* host);
} clap_host_latency_t;

static CLAP_CONSTEXPR const char CLAP_EXT_TAIL[] = "clap.tail";

// Samples that still sound after the input ends; values from INT32_MAX up stand for an endless
// tail.
typedef struct clap_plugin_tail
{
    uint32_t (CLAP_ABI* get) (const clap_plugin_t* plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail
{
    void (CLAP_ABI* changed) (const clap_host_t* host);
} clap_host_tail_t;

//==============================================================================
// extensions: timer-support, posix-fd-support

static CLAP_CONSTEXPR const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

typedef struct clap_plugin_timer_support
{
    void (CLAP_ABI* on_timer) (const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support
{
    // Writes the new id to timer_id; on_timer receives the same id, which tells several timers
    // apart, and unregister_timer ends it.
    bool (CLAP_ABI* register_timer) (const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    bool (CLAP_ABI* unregister_timer) (const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

static CLAP_CONSTEXPR const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

enum
{
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};
typedef uint32_t clap_posix_fd_flags_t;

// Lets the host's event loop watch a descriptor, such as an X11 connection, and report it on the
// main thread. The flags passed to on_fd say which conditions are met.
typedef struct clap_plugin_posix_fd_support
{
    void (CLAP_ABI* on_fd) (const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support
{
    bool (CLAP_ABI* register_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (CLAP_ABI* modify_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (CLAP_ABI* unregister_fd) (const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

//==============================================================================
// extension: gui

static CLAP_CONSTEXPR const char CLAP_EXT_GUI[] = "clap.gui";

static CLAP_CONSTEXPR const char CLAP_WINDOW_API_WIN32[] = "win32";
static CLAP_CONSTEXPR const char CLAP_WINDOW_API_COCOA[] = "cocoa";
static CLAP_CONSTEXPR const char CLAP_WINDOW_API_X11[] = "x11";
static CLAP_CONSTEXPR const char CLAP_WINDOW_API_WAYLAND[] = "wayland";

// Plain stand-alone types keep the Windows, Cocoa and X11 headers out of the code that includes
// this one.
typedef void* clap_hwnd;
typedef void* clap_nsview;
typedef unsigned long clap_xwnd;

typedef struct clap_window
{
    const char* api;
    // The string in api decides which member is valid: "x11" means x11, "win32" means win32.
    // Reading another one would misinterpret the handle.
    union
    {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
} clap_window_t;

// The two aspect numbers form a ratio, such as 16 and 9, and count when preserve_aspect_ratio is
// set.
typedef struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

// An embedded editor goes through create, set_scale, the size calls, set_parent and show; a
// floating one uses set_transient and suggest_title instead of set_parent. destroy ends either,
// after which create may be called again.
typedef struct clap_plugin_gui
{
    bool (CLAP_ABI* is_api_supported) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (CLAP_ABI* get_preferred_api) (const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (CLAP_ABI* create) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (CLAP_ABI* destroy) (const clap_plugin_t* plugin);
    bool (CLAP_ABI* set_scale) (const clap_plugin_t* plugin, double scale);
    bool (CLAP_ABI* get_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (CLAP_ABI* can_resize) (const clap_plugin_t* plugin);
    bool (CLAP_ABI* get_resize_hints) (const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // Changes width and height in place to the nearest size the editor can take, without resizing
    // it; set_size then applies the result.
    bool (CLAP_ABI* adjust_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (CLAP_ABI* set_size) (const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (CLAP_ABI* set_parent) (const clap_plugin_t* plugin, const clap_window_t* window);
    bool (CLAP_ABI* set_transient) (const clap_plugin_t* plugin, const clap_window_t* window);
    void (CLAP_ABI* suggest_title) (const clap_plugin_t* plugin, const char* title);
    bool (CLAP_ABI* show) (const clap_plugin_t* plugin);
    bool (CLAP_ABI* hide) (const clap_plugin_t* plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui
{
    void (CLAP_ABI* resize_hints_changed) (const clap_host_t* host);
    // True means the host accepts the request, which it may carry out later, so the new size is
    // not necessarily in force on return.
    bool (CLAP_ABI* request_resize) (const clap_host_t* host, uint32_t width, uint32_t height);
    bool (CLAP_ABI* request_show) (const clap_host_t* host);
    bool (CLAP_ABI* request_hide) (const clap_host_t* host);
    // When was_destroyed is true, the host answers with the plug-in's gui destroy, so that both
    // sides agree the editor is gone.
    void (CLAP_ABI* closed) (const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

//==============================================================================
// extensions: thread-check, log

static CLAP_CONSTEXPR const char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

typedef struct clap_host_thread_check
{
    bool (CLAP_ABI* is_main_thread) (const clap_host_t* host);
    bool (CLAP_ABI* is_audio_thread) (const clap_host_t* host);
} clap_host_thread_check_t;

static CLAP_CONSTEXPR const char CLAP_EXT_LOG[] = "clap.log";

// Severities rise from DEBUG to FATAL; the last two instead name the side that broke the rules of
// the ABI.
enum
{
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};
typedef int32_t clap_log_severity;

typedef struct clap_host_log
{
    void (CLAP_ABI* log) (const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

#ifdef __cplusplus
}
#endif

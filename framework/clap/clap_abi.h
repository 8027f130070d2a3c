// The part of the CLAP 1.2.2 C ABI that the wrapper and the test host use, declared from
// the published layouts. Names follow the standard's own spelling.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clap {

extern "C" {

using clap_id = uint32_t;
// The all-ones value is kept out of the ids in use, so a field such as in_place_pair can say
// "none" without a separate flag.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
// Array capacity in bytes, terminator included, so at most 255 bytes of text fit. Changing it
// moves the fields behind each name array and breaks the layout shared with the host.
inline constexpr uint32_t CLAP_NAME_SIZE = 256;
inline constexpr uint32_t CLAP_PATH_SIZE = 1024;

struct clap_version_t {
    uint32_t major, minor, revision;
};
inline constexpr clap_version_t CLAP_VERSION{1, 2, 2};

// The plugin owns these strings and the host reads them through the pointer, so they must outlive
// the call that returns the descriptor. The features array has no count: a null pointer ends it.
struct clap_plugin_descriptor_t {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;
};

// The host fills this table and hands it to create_plugin. The plugin passes the same pointer back
// as the first argument of these calls, which is how the host finds its own state in host_data. A
// request only asks: request_callback, for instance, is answered later by on_main_thread.
struct clap_host_t {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const clap_host_t* host, const char* extension_id);
    void (*request_restart)(const clap_host_t* host);
    void (*request_process)(const clap_host_t* host);
    void (*request_callback)(const clap_host_t* host);
};

// Events
inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
// Comes first in the event structs, so a pointer to it can be cast to the full event once space_id
// and type have been checked. The size covers the whole event, not just these 16 bytes. The time
// is a sample offset within the current block.
struct clap_event_header_t {
    uint32_t size;
    uint32_t time;
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
};
// The 16-bit underlying type matches the header's type field. NOTE_OFF lets a voice release while
// NOTE_CHOKE cuts it at once; NOTE_END travels the other way, from plugin to host, when a voice
// has finished.
enum : uint16_t {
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
enum : uint32_t { CLAP_EVENT_IS_LIVE = 1u << 0, CLAP_EVENT_DONT_RECORD = 1u << 1 };

// The address fields are signed because -1 is a wildcard. With note_id -1, port 0, channel 0 and
// key 60, a note-off reaches the matching voices on key 60 whatever their ids.
struct clap_event_note_t {
    clap_event_header_t header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double velocity;
};
struct clap_event_param_value_t {
    clap_event_header_t header;
    clap_id param_id;
    // The pointer the plugin gave out in clap_param_info_t, handed back to save a lookup by
    // param_id. It may be null, so the id has to remain a working way to find the parameter.
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};
// Same layout as the value event, but the amount is an offset on top of the parameter's value: the
// stored value stays as it was, and an amount of 0 removes the modulation.
struct clap_event_param_mod_t {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
};
// One struct serves both gesture ends; only header.type tells begin from end.
struct clap_event_param_gesture_t {
    clap_event_header_t header;
    clap_id param_id;
};

using clap_beattime = int64_t;
using clap_sectime = int64_t;
// Song positions are fixed point with 31 fractional bits: 1.5 beats is stored as 3221225472.
// Divide by the factor as a double to get beats back. The LL suffix matters, since a 32-bit 1
// shifted by 31 would not give a positive 2147483648.
inline constexpr int64_t CLAP_BEATTIME_FACTOR = 1LL << 31;
inline constexpr int64_t CLAP_SECTIME_FACTOR = 1LL << 31;
// These bits say which transport fields carry meaning. Test HAS_TEMPO before reading tempo, for
// example, as a host may leave out what it doesn't know.
enum : uint32_t {
    CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
};
struct clap_event_transport_t {
    clap_event_header_t header;
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};
// A short message with its status byte first: 0x90, 60, 100 is a note-on for key 60 on the first
// channel. System exclusive data has its own event type because it doesn't fit in three bytes.
struct clap_event_midi_t {
    clap_event_header_t header;
    uint16_t port_index;
    uint8_t data[3];
};

// Events are read by index from 0 to size - 1, in order of their time, so a block can be rendered
// in slices from one event to the next.
struct clap_input_events_t {
    void* ctx;
    uint32_t (*size)(const clap_input_events_t* list);
    const clap_event_header_t* (*get)(const clap_input_events_t* list, uint32_t index);
};
// A false return means the event was not taken, so the sender must not assume that the host has
// seen it.
struct clap_output_events_t {
    void* ctx;
    bool (*try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

// Process
struct clap_audio_buffer_t {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit n set hints that channel n holds one constant value for the block. The samples must
    // still be filled in, because a reader may ignore the hint.
    uint64_t constant_mask;
};
using clap_process_status = int32_t;
inline constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
inline constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
inline constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
inline constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;
// Valid for the one process call. The transport pointer may be null when the host runs freely, so
// check it before reading tempo or position.
struct clap_process_t {
    int64_t steady_time;
    uint32_t frames_count;
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};

// The order of calls is init, activate, start_processing, process as often as needed,
// stop_processing, deactivate, destroy. Buffers can be allocated in activate from
// max_frames_count, leaving process free of allocation. The members' order is the binary contract:
// a slot moved or inserted makes the host call the wrong function.
struct clap_plugin_t {
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin_t* plugin);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*activate)(const clap_plugin_t* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin_t* plugin);
    bool (*start_processing)(const clap_plugin_t* plugin);
    void (*stop_processing)(const clap_plugin_t* plugin);
    void (*reset)(const clap_plugin_t* plugin);
    clap_process_status (*process)(const clap_plugin_t* plugin, const clap_process_t* process);
    const void* (*get_extension)(const clap_plugin_t* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin_t* plugin);
};

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";
// Reached as an untyped pointer from the entry's get_factory, by the id string above. A host
// counts, reads descriptors by index, then creates by the descriptor's id rather than by its
// index; create_plugin gives null on failure.
struct clap_plugin_factory_t {
    uint32_t (*get_plugin_count)(const clap_plugin_factory_t* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory_t* factory,
                                                             uint32_t index);
    const clap_plugin_t* (*create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                          const char* plugin_id);
};

// The library's one exported object. Its init runs before get_factory is used, and deinit comes
// after the plugins are destroyed.
struct clap_plugin_entry_t {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    const void* (*get_factory)(const char* factory_id);
};

// Extension: audio ports
inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";
enum : uint32_t {
    CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};
struct clap_audio_port_info_t {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // The id of the opposite-direction port that may share this one's buffer, or CLAP_INVALID_ID
    // when processing in place is not supported.
    clap_id in_place_pair;
};
struct clap_plugin_audio_ports_t {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
};

// Extension: note ports
inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";
enum : uint32_t {
    CLAP_NOTE_DIALECT_CLAP = 1u << 0,
    CLAP_NOTE_DIALECT_MIDI = 1u << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1u << 3,
};
struct clap_note_port_info_t {
    clap_id id;
    uint32_t supported_dialects;
    // One dialect bit, which should also be set in supported_dialects; that field is a mask and
    // may hold several.
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};
struct clap_plugin_note_ports_t {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
};

// Extension: params
inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";
// Independent bits to be combined. The per-note, per-key, per-channel and per-port bits refine the
// plain automatable or modulatable bit and match the address fields of the parameter events.
enum : uint32_t {
    CLAP_PARAM_IS_STEPPED = 1u << 0,
    CLAP_PARAM_IS_PERIODIC = 1u << 1,
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_BYPASS = 1u << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9,
    CLAP_PARAM_IS_MODULATABLE = 1u << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1u << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1u << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
    CLAP_PARAM_IS_ENUM = 1u << 16,
};
// The id, not the index, identifies a parameter in events and saved automation, so it must stay
// the same between releases even if the list is reordered.
struct clap_param_info_t {
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};
struct clap_plugin_params_t {
    uint32_t (*count)(const clap_plugin_t* plugin);
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // Carries parameter events while process isn't running, and must not run at the same time as
    // process. Output events go through the second list, as they do in a block.
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t* out);
};

// Extension: state
inline constexpr char CLAP_EXT_STATE[] = "clap.state";
// A read may return fewer bytes than asked for without being at the end, so loop until 0 or -1.
// The same goes for short counts from write.
struct clap_istream_t {
    void* ctx;
    // Bytes read, 0 at the end, -1 on error.
    int64_t (*read)(const clap_istream_t* stream, void* buffer, uint64_t size);
};
struct clap_ostream_t {
    void* ctx;
    // Bytes written, -1 on error.
    int64_t (*write)(const clap_ostream_t* stream, const void* buffer, uint64_t size);
};
struct clap_plugin_state_t {
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};

// Extension: latency
inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";
struct clap_plugin_latency_t {
    uint32_t (*get)(const clap_plugin_t* plugin);
};
struct clap_host_latency_t {
    void (*changed)(const clap_host_t* host);
};

// Extension: tail (samples; INT32_MAX and above mean an infinite tail)
inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";
struct clap_plugin_tail_t {
    uint32_t (*get)(const clap_plugin_t* plugin);
};

// Extension: host params (only request_flush is used)
struct clap_host_params_t {
    // This slot and the next keep request_flush at its place, third in the table.
    void (*rescan)(const clap_host_t* host, uint32_t flags);
    void (*clear)(const clap_host_t* host, clap_id param_id, uint32_t flags);
    void (*request_flush)(const clap_host_t* host);
};

// Extension: gui
inline constexpr char CLAP_EXT_GUI[] = "clap.gui";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
// The api string selects the union member to read. Compare its text, not its address, since host
// and plugin hold separate copies of the literal.
struct clap_window_t {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};
struct clap_gui_resize_hints_t {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};
// The create call comes before sizing, parenting and showing. An embedded window takes set_parent,
// a floating one set_transient. The width and height of adjust_size are both input and output: the
// plugin changes the proposed size to the nearest one it can use.
struct clap_plugin_gui_t {
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
};
struct clap_host_gui_t {
    void (*resize_hints_changed)(const clap_host_t* host);
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host_t* host);
    bool (*request_hide)(const clap_host_t* host);
    // With was_destroyed true the window is already gone, and the host answers with the plugin's
    // gui destroy to finish the cleanup.
    void (*closed)(const clap_host_t* host, bool was_destroyed);
};

} // extern "C"

// These checks stop the build when a layout drifts. Those that count pointers as 8 bytes hold on
// 64-bit targets only.
static_assert(sizeof(clap_event_header_t) == 16);
// 16 for the header, 4 for note_id and 6 for three 16-bit fields make 26; the double aligns to 32
// and ends at 40.
static_assert(sizeof(clap_event_note_t) == 40);
// The param_id ends at 20, the cookie aligns to 24, and the key ends at 42, so the double lands on
// 48.
static_assert(offsetof(clap_event_param_value_t, value) == 48);
// The data bytes end at 21; the header's 4-byte alignment rounds the size up to 24.
static_assert(sizeof(clap_event_midi_t) == 24);
// The flags end at 20 and pad to 24, then two 8-byte positions lead to 40.
static_assert(offsetof(clap_event_transport_t, tempo) == 40);
static_assert(sizeof(clap_plugin_t) == 12 * sizeof(void*));
static_assert(sizeof(clap_window_t) == 16);
static_assert(sizeof(clap_plugin_gui_t) == 15 * sizeof(void*));
static_assert(offsetof(clap_param_info_t, min_value) == 8 + 8 + 256 + 1024);

} // namespace clap

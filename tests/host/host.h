// Our test host: loads the built plug-in library with dlopen, as a host does, and drives one
// instance through CLAP or VST3 behind one small interface.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace host {

enum class Api { Clap, Vst3 };
const char* api_name(Api api);

struct ParamInfo {
    uint32_t id = 0;
    std::string name;
    std::string module;                     // CLAP module / VST3 unit path
    double min = 0.0, max = 1.0, def = 0.0; // in the standard's own units
    uint32_t steps = 0;                     // 0: continuous
    bool hidden = false;
    bool automatable = false;
};

struct NoteEvent {
    enum class Kind { On, Off, Choke, Cc, PitchBend, Pressure };
    uint32_t offset = 0;
    Kind kind = Kind::On;
    int key = 60; // CLAP may pass -1 (every note); VST3 passes it as given
    int channel = 0;
    double value = 1.0; // velocity, controller value 0..1, bend 0..1 (0.5 centre)
    int cc = 0;
};

struct ParamEvent {
    uint32_t offset = 0;
    uint32_t id = 0;
    double value = 0.0;      // in the standard's units (CLAP: 0..max, VST3: normalised)
    bool modulation = false; // CLAP only
};

struct Block {
    uint32_t frames = 0;
    std::vector<NoteEvent> notes;
    std::vector<ParamEvent> params;
    std::optional<double> tempo;
    // CLAP only: tempo changes within the block (offset, bpm).
    std::vector<std::pair<uint32_t, double>> tempo_changes;
};

struct GuiSize {
    uint32_t width = 0, height = 0; // device pixels
    friend bool operator==(const GuiSize&, const GuiSize&) = default;
};

// A parameter gesture the plug-in sent to the host.
struct Gesture {
    enum class Kind { Begin, Value, End };
    Kind kind = Kind::Begin;
    uint32_t id = 0;
    double value = 0.0;          // Value: in the standard's units
    bool on_main_thread = false; // received on the thread that created the instance
    bool in_flush = false;       // CLAP: drained by params.flush (else by process)
};

class Instance {
  public:
    virtual ~Instance() = default;
    virtual bool activate(double sample_rate, uint32_t max_block) = 0;
    virtual void deactivate() = 0;
    // Renders one block into `out` (channels x frames); false when the plug-in refused it.
    virtual bool process(const Block& block, std::span<float* const> out) = 0;
    virtual std::vector<ParamInfo> params() = 0;
    virtual std::optional<double> value(uint32_t id) = 0;
    virtual std::optional<std::string> value_to_text(uint32_t id, double value) = 0;
    virtual std::optional<double> text_to_value(uint32_t id, const std::string& text) = 0;
    // Sets a value outside processing (CLAP: params.flush, VST3: setParamNormalized).
    virtual bool set_value(uint32_t id, double value) = 0;
    virtual std::optional<std::string> save_state() = 0;
    virtual bool load_state(const std::string& bytes) = 0;
    virtual uint32_t latency() = 0;
    // The tail in samples (CLAP: the tail extension, none without it; VST3: getTailSamples).
    virtual std::optional<uint32_t> tail() = 0;
    // CLAP: the status the last process call returned; VST3: none.
    virtual std::optional<int> process_status() const { return std::nullopt; }
    // Host main-thread work: runs the plug-in's requested callbacks / timers.
    virtual void idle() = 0;
    // Latency reports the plug-in made to the host so far.
    virtual int latency_reports() const = 0;
    // VST3: timers the plug-in holds in the host's run loop.
    virtual int run_loop_timers() const { return 0; }

    // The editor, embedded into the X11 window `parent` at `scale` (CLAP: gui create, set_scale,
    // set_parent, show; VST3: createView, setContentScaleFactor, setFrame, attached).
    virtual bool gui_open(uint32_t parent, double scale) = 0;
    virtual std::optional<GuiSize> gui_size() = 0;
    // Asks for a new size (CLAP: adjust_size then set_size; VST3: checkSizeConstraint then
    // onSize); returns the size given, or none when refused.
    virtual std::optional<GuiSize> gui_resize(uint32_t width, uint32_t height) = 0;
    // CLAP: hide and destroy; VST3: removed, setFrame(null), release.
    virtual void gui_close() = 0;
    // Gestures received so far (taken: the list starts empty again).
    virtual std::vector<Gesture> take_gestures() = 0;
    // CLAP: the plug-in's request_flush calls so far.
    virtual int flush_requests() const { return 0; }
};

class Library {
  public:
    virtual ~Library() = default;
    // Loads the CLAP file or the VST3 bundle (or its .so); null with `error` set on failure.
    static std::unique_ptr<Library> open(Api api, const std::string& path, std::string* error);
    virtual Api api() const = 0;
    virtual std::unique_ptr<Instance> create() = 0;
    virtual void* handle() const = 0;
};

// Called with true right before the plug-in's process call and with false right after it
// (allocation counting in tests).
extern void (*process_hook)(bool entering);
// VST3: whether the host context offers its run loop (IRunLoop) to new instances.
extern bool vst3_offer_run_loop;

// The built plug-in: the CLAP file or the VST3 bundle in the build dir.
std::string plugin_path(Api api);
// The test-only plug-in built from the same wrappers (parameters of every kind).
std::string fake_plugin_path(Api api);

// A note script "t:key:vel:len,..." (seconds, MIDI key, velocity 0..1, seconds).
struct ScriptNote {
    double time = 0.0;
    int key = 60;
    double velocity = 0.8;
    double length = 0.5;
};
std::optional<std::vector<ScriptNote>> parse_notes(const std::string& text, std::string* error);

// Renders a note script offline: stereo, `seconds` long, in blocks of `block` frames
// (0: a varying size per call). Returns interleaved-free channel buffers.
struct Render {
    std::vector<float> left, right;
};
std::optional<Render> render(Instance& inst, const std::vector<ScriptNote>& notes, double sample_rate,
                             double seconds, uint32_t block, std::optional<double> tempo = std::nullopt);

// What a render starts from, applied before activation in this order: a saved state, a
// factory sound, then single parameters typed as a host's user would (display name and
// text, through the plug-in's text-to-value).
struct RenderSettings {
    std::string state_file;
    std::optional<int> preset;                             // factory sound 0..99
    std::vector<std::pair<std::string, std::string>> sets; // name, text
};
// Parses "NAME=TEXT" (the name may not be empty) into `settings.sets`.
bool parse_set(const std::string& arg, RenderSettings& settings, std::string* error);
// False with `error` set when the state file cannot be read or the plug-in refuses it, the
// preset number is out of range, a name matches no parameter (or several), or a text is
// not a value of its parameter. `bad_input` is set to whether the fault was the caller's
// (a bad argument) rather than the plug-in's.
bool apply_settings(Instance& inst, const RenderSettings& settings, std::string* error, bool* bad_input);

// 32-bit float stereo WAV.
bool write_wav(const std::string& path, const Render& r, double sample_rate);

} // namespace host

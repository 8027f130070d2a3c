/*
 * Presents one framework plug-in to a CLAP host. The host gets the factory from entry_get_factory,
 * and its create_plugin makes an Instance and hands out the clap_plugin_t inside it; the C
 * callbacks find the object again through plugin_data. Host events become framework events that
 * process renders, while moves made in the editor travel the other way, through a gesture queue
 * that process or a parameter flush empties. Atomic flags carry requests over to on_main_thread.
 * Process refuses to work until init, activate and start_processing have succeeded in that order.
 */
#include "framework/clap/clap_wrapper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "framework/log.h"
#include "framework/numeric.h"
#include "framework/state.h"
#include "framework/wrapper/blocks.h"
#include "framework/wrapper/editor_glue.h"

namespace fw::clap_wrapper {
namespace {

using namespace clap;

// Room for the events of one block; more are dropped rather than allocated.
constexpr size_t kEventCapacity = 16384;
static_assert(kEventCapacity > EventBuffer::kReleaseKinds, "a full buffer must keep every release");
// Tempo changes honoured within one block (each splits the block).
constexpr size_t kMaxTempoChanges = 64;

// Continuous parameters travel as normalised 0..1, stepped ones as their step index.
// Continuous values keep the host precision of the parameter (see Param::host_normalized).
double to_host(const Param& p, double normalized) {
    // With 4 steps, 0.75 rounds to k = 3, and 3 / 4 equals the input, so 3 is returned exactly. An
    // in-between 0.6 rounds to k = 2, which does not match, so the result is about 2.4.
    const uint32_t steps = p.step_count();
    if (!steps) return normalized;
    // A whole step is its index exactly (k / steps need not multiply back to k); an in-between
    // value the host sent comes back near what it was (get_value gives it exactly).
    const double k = std::round(normalized * steps);
    return normalized == k / steps ? k : normalized * steps;
}
// Inverse of to_host. NaN and infinity are refused with the output left untouched; finite values
// outside the range are clamped, so 5 on a parameter of 4 steps gives 1.25 and then 1.0.
bool from_host(const Param& p, double value, double& normalized) {
    if (!std::isfinite(value)) return false;
    const uint32_t steps = p.step_count();
    const double n = steps ? value / steps : value;
    normalized = num::clamp(n, 0.0, 1.0);
    return true;
}
// Top of the range shown to the host; the bottom is 0. A step count of 4 therefore means five
// positions, 0 to 4.
double host_max(const Param& p) {
    return p.step_count() ? static_cast<double>(p.step_count()) : 1.0;
}

struct Factory;

// One plug-in as the host sees it. Its own address is stored in clap_.plugin_data, in step_values_
// and in the gesture callback, so an object must stay where it was created.
class Instance {
  public:
    // The initialisers build on each other: params_ comes from plugin_, map_ from params_, table_
    // from map_, and sent_ takes its length from table_. Members are initialised in the order they
    // are declared, so that order must be kept. A plug-in without params gets an empty table.
    Instance(const PluginExport& exp, const clap_host_t* host, const clap_plugin_descriptor_t* desc)
        : host_(host), info_(exp.info()), desc_(*desc), plugin_(exp.create()), params_(plugin_->params()),
          map_(params_ ? params_->param_map() : std::vector<ParamMapEntry>{}), table_(map_),
          sent_(std::make_unique<std::atomic<double>[]>(table_.size())) {
        // NaN stands for "nothing sent". from_host refuses it, so value_of can never take it for a
        // real value.
        for (uint32_t i = 0; i < table_.size(); ++i)
            sent_[i].store(std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed);
        // The editor is optional, and the gesture queue exists only along with it. That is why the
        // processing calls test gestures_ before they use it.
        editor_ = plugin_->editor();
        if (editor_)
            gestures_ =
                std::make_unique<QueuedHostContext>(PluginApi::Clap, table_, [this] { gestures_queued(); });
        // Lambdas without captures convert to the plain function pointers CLAP wants, so each one
        // has to reach its object through plugin_data.
        clap_.desc = &desc_;
        clap_.plugin_data = this;
        clap_.init = [](const clap_plugin_t* p) {
            return guarded("clap init", false, [&] { return self(p)->init(); });
        };
        // The host owns the instance and ends it here. clap_ lies inside the object, so the host's
        // pointer is dead once this returns.
        clap_.destroy = [](const clap_plugin_t* p) {
            guarded("clap destroy", 0, [&] {
                if (p && p->plugin_data) delete self(p);
                return 0;
            });
        };
        clap_.activate = [](const clap_plugin_t* p, double rate, uint32_t min_frames, uint32_t max_frames) {
            return guarded("clap activate", false,
                           [&] { return checked(p) && self(p)->activate(rate, min_frames, max_frames); });
        };
        clap_.deactivate = [](const clap_plugin_t* p) {
            guarded("clap deactivate", 0, [&] {
                if (checked(p)) self(p)->deactivate();
                return 0;
            });
        };
        // This call and the next three belong to the audio side and use guarded_rt; the
        // main-thread calls use guarded.
        clap_.start_processing = [](const clap_plugin_t* p) {
            return guarded_rt("clap start_processing", false,
                              [&] { return checked(p) && self(p)->start_processing(); });
        };
        clap_.stop_processing = [](const clap_plugin_t* p) {
            guarded_rt("clap stop_processing", 0, [&] {
                if (checked(p)) self(p)->stop_processing();
                return 0;
            });
        };
        clap_.reset = [](const clap_plugin_t* p) {
            guarded_rt("clap reset", 0, [&] {
                if (checked(p)) self(p)->reset();
                return 0;
            });
        };
        clap_.process = [](const clap_plugin_t* p, const clap_process_t* proc) {
            return guarded_rt("clap process", CLAP_PROCESS_ERROR,
                              [&] { return checked(p) ? self(p)->process(proc) : CLAP_PROCESS_ERROR; });
        };
        clap_.get_extension = [](const clap_plugin_t* p, const char* id) {
            return guarded("clap get_extension", static_cast<const void*>(nullptr),
                           [&] { return checked(p) ? self(p)->extension(id) : nullptr; });
        };
        clap_.on_main_thread = [](const clap_plugin_t* p) {
            guarded("clap on_main_thread", 0, [&] {
                if (checked(p)) self(p)->on_main_thread();
                return 0;
            });
        };
    }

    // The editor has to close while the gesture queue and the parameters still exist, so this
    // happens before any member is destroyed.
    ~Instance() {
        gui_destroy();
        active_ = false;
        processing_ = false;
    }

    const clap_plugin_t* clap() const { return &clap_; }

  private:
    static Instance* self(const clap_plugin_t* p) { return static_cast<Instance*>(p->plugin_data); }
    static bool checked(const clap_plugin_t* p) { return p && p->plugin_data; }

    // The host extensions are looked up here and not in the constructor, because CLAP forbids host
    // callbacks during create_plugin. A pointer stays null when the host lacks the extension, so
    // users of these two test them first. A second init is refused.
    bool init() {
        if (initialized_) return false;
        if (host_->get_extension) {
            host_latency_ =
                static_cast<const clap_host_latency_t*>(host_->get_extension(host_, CLAP_EXT_LATENCY));
            host_params_ =
                static_cast<const clap_host_params_t*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
        }
        initialized_ = true;
        return true;
    }

    // Needs a successful init and an inactive instance. active_ is set last, so a failed
    // initialize leaves the instance inactive and the host can try again. Processing still has to
    // be started separately.
    bool activate(double rate, uint32_t min_frames, uint32_t max_frames) {
        if (!initialized_ || active_) return false;
        // The rate is tested as a double before it is narrowed to float. isfinite comes first
        // because NaN would pass both comparisons after it.
        if (!std::isfinite(rate) || rate <= 0.0 || rate > 1.0e7 || max_frames == 0 || min_frames > max_frames)
            return false;
        const float sr = static_cast<float>(rate);
        prepare_params(map_, sr);
        if (!plugin_->initialize(sr, max_frames)) return false;
        // Memory for events is taken here, on the main thread, so that collecting them in process
        // need not allocate.
        events_.reserve(kEventCapacity);
        max_frames_ = max_frames;
        active_ = true;
        processing_ = false;
        return true;
    }

    void deactivate() {
        active_ = false;
        processing_ = false;
    }

    // Only the change from stopped to started resets the plug-in. Calling it again while
    // processing returns true and leaves sounding notes alone.
    bool start_processing() {
        if (!active_) return false;
        if (!processing_) {
            ScopedFlushDenormals ftz;
            plugin_->reset();
            events_.clear(); // what a call of no samples kept belongs to the stream before
            processing_ = true;
        }
        return true;
    }

    void stop_processing() {
        processing_ = false;
        // Gestures queued for process now wait for a flush, which the main thread asks for.
        if (gestures_ && gestures_->pending() && host_->request_callback) {
            // The flag is stored before the callback is requested, so on_main_thread finds it set
            // however soon the host calls.
            flush_wanted_.store(true, std::memory_order_release);
            host_->request_callback(host_);
        }
    }

    // Editor thread, after gestures were queued.
    void gestures_queued() {
        if (processing_.load(std::memory_order_acquire)) return; // the next process drains them
        // The host answers with a flush, or with process if it has started again by then; both
        // drain the queue.
        if (host_params_ && host_params_->request_flush) host_params_->request_flush(host_);
    }

    // Passes queued gestures to the host as output events (audio or main thread, never both at once).
    void drain_gestures(const clap_output_events_t* out) {
        // Gestures are looked at with peek and dropped only after the host took them. A refused
        // push therefore loses nothing and keeps begin, value and end in order.
        if (!gestures_ || !out || !out->try_push) return;
        GestureEvent g;
        while (gestures_->peek(g)) {
            const HostParam* hp = table_.find(g.id);
            // An id that is not in the table can never be sent. Left at the head of the queue it
            // would block everything behind it.
            if (!hp) {
                gestures_->drop();
                continue;
            }
            bool pushed = false;
            if (g.kind == GestureEvent::Kind::Value) {
                clap_event_param_value_t v{};
                v.header = {sizeof v, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE,
                            CLAP_EVENT_IS_LIVE};
                v.param_id = g.id;
                v.cookie = nullptr;
                // In CLAP, -1 in the note fields is a wildcard: the value is meant for the
                // parameter as a whole and not for a single note.
                v.note_id = -1;
                v.port_index = v.channel = v.key = -1;
                v.value = to_host(*hp->param, g.normalized);
                pushed = out->try_push(out, &v.header);
            } else {
                clap_event_param_gesture_t e{};
                const uint16_t type = g.kind == GestureEvent::Kind::Begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                          : CLAP_EVENT_PARAM_GESTURE_END;
                e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, type, CLAP_EVENT_IS_LIVE};
                e.param_id = g.id;
                pushed = out->try_push(out, &e.header);
            }
            if (!pushed) return; // the host's list is full: the rest goes with the next call
            gestures_->drop();
        }
    }

    // Also throws away events kept from a call of no samples, which would otherwise sound after
    // the reset.
    void reset() {
        if (!active_) return;
        ScopedFlushDenormals ftz;
        plugin_->reset();
        events_.clear();
    }

    // Turns one host event into framework events; false when it is not ours.
    bool convert(const clap_event_header_t* h, uint32_t offset, Event& e) {
        // Type numbers have a meaning only within their event space, so the space is checked
        // before the switch. From the next line on, e is overwritten even if the event is refused
        // later; callers must not use it after a false.
        if (h->space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
        e = Event{};
        e.offset = offset;
        switch (h->type) {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE: {
            // The size in the header is compared before each cast, so that fields beyond what the
            // host supplied are not read.
            if (h->size < sizeof(clap_event_note_t)) return false;
            const auto* n = reinterpret_cast<const clap_event_note_t*>(h);
            // -1 is CLAP's wildcard for the key and passes through unchanged; other keys outside
            // the MIDI range 0..127 are refused.
            if (n->key < -1 || n->key > 127) return false;
            e.note = n->key;
            e.channel = n->channel;
            e.value = static_cast<float>(num::clamp(n->velocity, 0.0, 1.0));
            e.type = h->type == CLAP_EVENT_NOTE_ON    ? Event::Type::NoteOn
                     : h->type == CLAP_EVENT_NOTE_OFF ? Event::Type::NoteOff
                                                      : Event::Type::Choke;
            return true;
        }
        case CLAP_EVENT_MIDI: {
            if (h->size < sizeof(clap_event_midi_t)) return false;
            const auto* m = reinterpret_cast<const clap_event_midi_t*>(h);
            return midi_to_event(m->data, offset, e);
        }
        case CLAP_EVENT_PARAM_VALUE: {
            if (h->size < sizeof(clap_event_param_value_t)) return false;
            const auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
            const HostParam* hp = table_.find(v->param_id);
            // from_host writes the full double into e.host_value, which keeps the precision that
            // the float e.value loses. An unknown id or a non-finite value drops the event.
            if (!hp || !from_host(*hp->param, v->value, e.host_value)) return false;
            // Remembers a stepped value in host units for value_of. With 4 steps, 2.5 is stored as
            // 2.5 while the event carries 0.625. The pointer difference gives the table index and
            // relies on the entries of table_ lying next to each other. The store comes before the
            // event is applied, so value_of checks that the parameter really holds it.
            if (hp->param->step_count())
                sent_[static_cast<size_t>(hp - &table_.at(0))].store(
                    num::clamp(v->value, 0.0, host_max(*hp->param)), std::memory_order_relaxed);
            e.value = static_cast<float>(e.host_value);
            e.type = Event::Type::ParamValue;
            e.param = hp->param;
            return true;
        }
        case CLAP_EVENT_PARAM_MOD: {
            if (h->size < sizeof(clap_event_param_mod_t)) return false;
            const auto* m = reinterpret_cast<const clap_event_param_mod_t*>(h);
            const HostParam* hp = table_.find(m->param_id);
            // Modulation is accepted for continuous parameters only, matching param_info, which
            // marks no others as modulatable. The amount is an offset, so it may be negative and
            // is limited to -1..1 instead of 0..1.
            if (!hp || hp->param->step_count() != 0 || !std::isfinite(m->amount)) return false;
            e.type = Event::Type::ParamMod;
            e.param = hp->param;
            e.value = static_cast<float>(num::clamp(m->amount, -1.0, 1.0));
            return true;
        }
        default:
            return false;
        }
    }

    // A tempo counts only if the host flagged it and it is finite and above zero. Otherwise, or
    // without a transport, the default Transport is returned.
    static Transport transport_of(const clap_event_transport_t* t) {
        Transport tr;
        if (t && (t->flags & CLAP_TRANSPORT_HAS_TEMPO) && std::isfinite(t->tempo) && t->tempo > 0.0) {
            tr.has_tempo = true;
            tr.tempo = t->tempo;
        }
        return tr;
    }

    // First gathers the block's events, then passes editor gestures to the host, then renders. A
    // call outside start_processing and stop_processing gets an error.
    clap_process_status process(const clap_process_t* proc) {
        if (!active_ || !processing_ || !proc) return CLAP_PROCESS_ERROR;
        const uint32_t frames = proc->frames_count;
        OutputChannels out;
        if (proc->audio_outputs && proc->audio_outputs_count > 0) {
            const clap_audio_buffer_t& port = proc->audio_outputs[0];
            if (port.data32) {
                // kAudioPorts declares a single stereo output, so at most two channels of the
                // first port are used. A null channel ends the call before the event buffer is
                // touched.
                out.count = std::min<uint32_t>(port.channel_count, 2);
                for (uint32_t c = 0; c < out.count; ++c) {
                    out.channels[c] = port.data32[c];
                    if (!out.channels[c]) return CLAP_PROCESS_ERROR;
                }
            }
            // A set bit tells the host that a channel holds one constant value. Clearing the mask
            // makes it read the samples themselves.
            proc->audio_outputs[0].constant_mask = 0;
        }

        ScopedFlushDenormals ftz;
        // One time-ordered list of the block; tempo changes split the block where they fall.
        events_.start_block();
        TransportChange changes[kMaxTempoChanges];
        size_t change_count = 0;
        const clap_input_events_t* in = proc->in_events;
        const uint32_t count = in && in->size ? in->size(in) : 0;
        // Late events are pulled back to the last sample: in a block of 64 frames, time 70 becomes
        // 63. The test for zero frames keeps frames - 1 from wrapping round to a huge number.
        const uint32_t last = frames ? frames - 1 : 0;
        for (uint32_t i = 0; i < count; ++i) {
            const clap_event_header_t* h = in->get ? in->get(in, i) : nullptr;
            if (!h) continue;
            // A call of no samples keeps its events' times only to order them.
            const uint32_t offset = frames ? std::min(h->time, last) : h->time;
            if (h->space_id == CLAP_CORE_EVENT_SPACE_ID && h->type == CLAP_EVENT_TRANSPORT &&
                h->size >= sizeof(clap_event_transport_t)) {
                // The array lives on the stack with a fixed size. A change beyond its end is
                // skipped, but the event still counts as handled and does not reach convert.
                if (change_count < kMaxTempoChanges)
                    changes[change_count++] = {
                        offset, transport_of(reinterpret_cast<const clap_event_transport_t*>(h))};
                continue;
            }
            Event e;
            if (!convert(h, offset, e)) continue;
            // With no samples there is nothing to render, so parameter events take effect at once
            // and in list order. The host can then read the new value straight after the call.
            if (frames == 0 && is_param_event(e)) {
                apply_param_event(e);
                continue;
            }
            events_.push(e);
        }
        // Notes and controllers of a call of no samples wait for the next call's first sample.
        std::span<Event> events;
        if (frames == 0)
            events_.keep_for_next_block();
        else
            events = events_.ordered();

        // This runs for calls of no samples too. Gestures queued after this point wait for the
        // next call.
        drain_gestures(proc->out_events);
        ProcessContext context;
        // This is the transport at the start of the block; the collected changes take over from
        // their own offsets. The context lives on the stack, so its pointers to latency_ and this
        // instance are passed for this call.
        context.transport = transport_of(proc->transport);
        context.latency = &latency_;
        context.latency_changed = &Instance::latency_changed;
        context.user = this;
        run_block(*plugin_, context, out, frames, max_frames_, events, {changes, change_count});
        // Never sleep nor a tail status: a plug-in's tail (kTail) may ring on without input.
        return CLAP_PROCESS_CONTINUE;
    }

    // Audio thread: the report itself happens on the main thread.
    static void latency_changed(void* user) {
        // As in stop_processing, the flag goes first and the request second, so the callback
        // cannot arrive and find nothing to do.
        auto* self = static_cast<Instance*>(user);
        self->latency_report_.store(true, std::memory_order_release);
        if (self->host_->request_callback) self->host_->request_callback(self->host_);
    }

    // Each exchange takes its flag and clears it, so several requests made before the callback
    // lead to one report. processing_ is read again because the host may have restarted in the
    // meantime, in which case process drains the queue.
    void on_main_thread() {
        if (flush_wanted_.exchange(false, std::memory_order_acq_rel) && !processing_ && host_params_ &&
            host_params_->request_flush)
            host_params_->request_flush(host_);
        // This early return must stay below the flush request, which does not depend on a latency
        // change.
        if (!latency_report_.exchange(false, std::memory_order_acq_rel)) return;
        if (!latency_.take_pending()) return;
        // CLAP lets the latency change only around activation. An active plug-in therefore asks
        // for a restart, and an inactive one tells the host directly.
        if (active_) {
            if (host_->request_restart) host_->request_restart(host_);
        } else if (host_latency_ && host_latency_->changed) {
            host_latency_->changed(host_);
        }
    }

    // The ids are compared by content, as the host's strings have addresses of their own. The GUI
    // is offered only if the plug-in made an editor, and an unknown id gives null, CLAP's answer
    // for "not supported".
    const void* extension(const char* id) {
        if (!id) return nullptr;
        if (!std::strcmp(id, CLAP_EXT_AUDIO_PORTS)) return &kAudioPorts;
        if (!std::strcmp(id, CLAP_EXT_NOTE_PORTS)) return &kNotePorts;
        if (!std::strcmp(id, CLAP_EXT_PARAMS)) return &kParams;
        if (!std::strcmp(id, CLAP_EXT_STATE)) return &kState;
        if (!std::strcmp(id, CLAP_EXT_LATENCY)) return &kLatency;
        if (!std::strcmp(id, CLAP_EXT_TAIL)) return &kTail;
        if (!std::strcmp(id, CLAP_EXT_GUI) && editor_) return &kGui;
        return nullptr;
    }

    // Extensions
    static const clap_plugin_audio_ports_t kAudioPorts;
    static const clap_plugin_note_ports_t kNotePorts;
    static const clap_plugin_params_t kParams;
    static const clap_plugin_state_t kState;
    static const clap_plugin_latency_t kLatency;
    static const clap_plugin_tail_t kTail;
    static const clap_plugin_gui_t kGui;

    // The editor window: embedded X11 only. The window opens at set_parent (the host's window
    // exists then) and closes at destroy.
    static bool gui_api_ok(const char* api, bool floating) {
        return api && !std::strcmp(api, CLAP_WINDOW_API_X11) && !floating;
    }
    // Only marks the GUI as created. The other gui_ calls that work on the window refuse until
    // this has succeeded, and a second create needs a destroy first.
    bool gui_create(const char* api, bool floating) {
        if (!editor_ || !gui_api_ok(api, floating) || gui_created_) return false;
        gui_created_ = true;
        return true;
    }
    // May be called twice; the destructor relies on that when the host has already destroyed the
    // GUI.
    void gui_destroy() {
        if (!gui_created_) return;
        if (editor_) editor_->close(); // joins the editor's thread
        // Comes after close, when the editor's thread is gone and cannot begin another gesture. A
        // begin without its end would leave the host believing that the user still holds the
        // control.
        if (gestures_) gestures_->end_open_gestures();
        gui_created_ = false;
    }
    bool gui_set_scale(double scale) {
        if (!gui_created_ || !std::isfinite(scale) || scale <= 0.0) return false;
        // The scale is kept even while no window is open, because set_parent opens the editor with
        // it.
        gui_scale_ = sane_scale(scale);
        if (editor_->is_open()) editor_->set_scale(gui_scale_);
        return true;
    }
    // The host counts in device pixels and the editor in logical units, so sizes are converted at
    // this border with gui_scale_.
    bool gui_get_size(uint32_t* w, uint32_t* h) const {
        if (!gui_created_ || !w || !h) return false;
        const LogicalSize s = editor_->size();
        *w = device_pixels(s.width, gui_scale_);
        *h = device_pixels(s.height, gui_scale_);
        return true;
    }
    bool gui_adjust_size(uint32_t* w, uint32_t* h) const {
        if (!gui_created_ || !w || !h || !editor_->can_resize()) return false;
        const DeviceSize d = constrain_size(*editor_, {*w, *h}, gui_scale_);
        *w = d.width;
        *h = d.height;
        return true;
    }
    // The size goes through gui_adjust_size first, so a host that never asked for an adjusted size
    // still cannot set one the editor does not allow. At a scale of 1.5, a width of 1200 pixels
    // that passes unchanged becomes 800 logical units.
    bool gui_set_size(uint32_t w, uint32_t h) {
        if (!gui_created_ || !editor_->can_resize()) return false;
        uint32_t aw = w, ah = h;
        gui_adjust_size(&aw, &ah);
        editor_->set_size({aw / gui_scale_, ah / gui_scale_});
        return true;
    }
    bool gui_set_parent(const clap_window_t* window) {
        if (!gui_created_ || !window || !window->api || std::strcmp(window->api, CLAP_WINDOW_API_X11) != 0)
            return false;
        // X11 window ids fit in 32 bits and 0 means no window. A larger number is refused, since
        // the cast below would cut it down to the id of some other window.
        if (window->x11 == 0 || window->x11 > 0xFFFFFFFFul) return false;
        // A new parent while the window is open means closing and opening again. Gestures cut off
        // by the close are ended, as in gui_destroy.
        if (editor_->is_open()) {
            editor_->close();
            gestures_->end_open_gestures();
        }
        return editor_->open(static_cast<uint32_t>(window->x11), gui_scale_, *gestures_);
    }

    bool param_info(uint32_t index, clap_param_info_t* info) const {
        if (!info || index >= table_.size()) return false;
        const HostParam& hp = table_.at(index);
        const Param& p = *hp.param;
        // Clears the whole struct first, so that no field goes to the host with leftover contents.
        std::memset(info, 0, sizeof *info);
        info->id = hp.id;
        info->cookie = nullptr;
        uint32_t flags = 0;
        if (p.step_count()) flags |= CLAP_PARAM_IS_STEPPED;
        if (hp.kind == ParamKind::Enum) flags |= CLAP_PARAM_IS_ENUM;
        // A hidden parameter is never marked automatable, whatever automatable() says. Modulation
        // additionally needs the Float kind.
        if (p.hidden())
            flags |= CLAP_PARAM_IS_HIDDEN;
        else if (p.automatable()) {
            flags |= CLAP_PARAM_IS_AUTOMATABLE;
            if (hp.kind == ParamKind::Float) flags |= CLAP_PARAM_IS_MODULATABLE;
        }
        info->flags = flags;
        copy_utf8(info->name, sizeof info->name, p.name());
        copy_utf8(info->module, sizeof info->module, hp.group);
        info->min_value = 0.0;
        info->max_value = host_max(p);
        info->default_value = to_host(p, p.host_default_normalized());
        return true;
    }

    // A stepped value the host sent reads back as sent while the parameter still keeps it.
    double value_of(const HostParam& hp) const {
        const std::optional<double> kept = hp.param->host_sent();
        if (kept) {
            const double sent =
                sent_[static_cast<size_t>(&hp - &table_.at(0))].load(std::memory_order_relaxed);
            double sent_n = 0.0;
            if (from_host(*hp.param, sent, sent_n) && sent_n == *kept) return sent;
        }
        return to_host(*hp.param, kept ? *kept : hp.param->held_normalized());
    }

    // What the host reads between steps goes into the state in the host's own units (step
    // indices), so that get_value gives it back to the bit.
    class StepValues final : public HostValues {
      public:
        // Reads table_ during construction, so step_values_ has to be declared after it in
        // Instance.
        explicit StepValues(Instance& self) : self_(self) {
            for (uint32_t i = 0; i < self.table_.size(); ++i)
                index_.emplace(self.table_.at(i).param, i);
        }
        std::string_view api() const override { return "clap"; }
        std::optional<double> between_steps(const Param& p) const override {
            const auto it = index_.find(&p);
            if (it == index_.end()) return std::nullopt;
            const double v = self_.value_of(self_.table_.at(it->second));
            // If the held value alone reads the same to the host, there is nothing extra to save.
            // If the parameter holds step 2 of 4 while the host sent 2.4, then 2.4 differs from 2
            // and is returned.
            if (v == to_host(p, p.held_normalized())) return std::nullopt;
            return v;
        }
        bool restore(Param& p, double value) override {
            const auto it = index_.find(&p);
            const uint32_t steps = p.step_count();
            // The range test is written as a negation so that NaN, which fails every comparison,
            // is refused as well.
            if (it == index_.end() || !steps || !(value >= 0.0 && value <= steps)) return false;
            self_.sent_[it->second].store(value, std::memory_order_relaxed);
            // Uses the same division as from_host. Only then does the exact comparison in value_of
            // succeed and return the restored number to the bit.
            return p.keep_host_sent(value / steps);
        }
        void forget_all() override {
            for (uint32_t i = 0; i < self_.table_.size(); ++i)
                self_.sent_[i].store(std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed);
        }

      private:
        Instance& self_;
        std::unordered_map<const Param*, uint32_t> index_;
    };

    bool value_to_text(clap_id id, double value, char* out, uint32_t capacity) const {
        const HostParam* hp = table_.find(id);
        if (!hp || !out || capacity == 0) return false;
        // Out-of-range values are refused here because from_host would clamp them: 7 on a
        // parameter of 4 steps would otherwise show the text of the last step.
        if (!std::isfinite(value) || value < 0.0 || value > host_max(*hp->param)) return false;
        double n = 0.0;
        if (!from_host(*hp->param, value, n)) return false;
        copy_utf8(out, capacity, hp->param->host_normalized_to_text(n, true));
        return true;
    }

    // The text is parsed to a normalised value, clamped, and returned in host units, so a stepped
    // parameter yields its step index. Text that cannot be parsed leaves the output untouched.
    bool text_to_value(clap_id id, const char* text, double* out) const {
        const HostParam* hp = table_.find(id);
        if (!hp || !text || !out) return false;
        const auto n = hp->param->host_text_to_normalized(text);
        if (!n || !std::isfinite(*n)) return false;
        *out = to_host(*hp->param, num::clamp(*n, 0.0, 1.0));
        return true;
    }

    // Gestures go out even when the host brings no input list. Incoming parameter events are
    // applied at once, with their times ignored; notes and other events have no place in a flush
    // and are skipped.
    void flush(const clap_input_events_t* in, const clap_output_events_t* out) {
        drain_gestures(out);
        if (!in || !in->size || !in->get) return;
        const uint32_t count = in->size(in);
        for (uint32_t i = 0; i < count; ++i) {
            const clap_event_header_t* h = in->get(in, i);
            Event e;
            if (h && convert(h, 0, e) && is_param_event(e)) apply_param_event(e);
        }
    }

    // The stream may take less than it is offered, so the loop goes on from where it stopped:
    // 10000 bytes to a stream that takes 4096 at a time go out as 4096, 4096 and 1808. A result of
    // 0 counts as failure, since it would otherwise loop for ever.
    bool save(const clap_ostream_t* stream) const {
        if (!stream || !stream->write || !params_) return false;
        const std::string json = save_state(*params_, info_.version, &step_values_);
        size_t done = 0;
        while (done < json.size()) {
            const int64_t n = stream->write(stream, json.data() + done, json.size() - done);
            if (n <= 0) return false;
            // Limits the count to what was offered, so that done cannot pass the end and make the
            // remaining size wrap round.
            done += static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(json.size() - done)));
        }
        return true;
    }

    // Reads until the stream reports 0, its end; a negative result is an error and leaves the
    // parameters as they were. Nothing is applied before the whole state has been collected.
    bool load(const clap_istream_t* stream) {
        if (!stream || !stream->read || !params_) return false;
        std::string data;
        char chunk[16384];
        while (true) {
            const int64_t n = stream->read(stream, chunk, sizeof chunk);
            if (n < 0) return false;
            if (n == 0) break;
            // The count comes from the host, so it is held to the size of the chunk before that
            // many bytes are copied.
            const size_t got = static_cast<size_t>(std::min<int64_t>(n, sizeof chunk));
            data.append(chunk, got);
            if (data.size() > kMaxStateBytes) break; // refused below, without reading the rest
        }
        const StateLoadResult r = load_state(*params_, data, &step_values_);
        if (!r.ok) log::warn("state load refused: " + r.error);
        return r.ok;
    }

    const clap_host_t* host_;
    // A reference into the plug-in export, which therefore has to outlive the instance.
    const PluginInfo& info_;
    // clap_.desc points at this copy. Only the struct is copied; its strings still belong to the
    // plug-in's info.
    clap_plugin_descriptor_t desc_;
    clap_plugin_t clap_{};
    // From here down the order of declaration matters: each member is built from those above it.
    // Destruction runs backwards, so editor_ goes before gestures_, the parameters and the
    // plug-in.
    std::unique_ptr<Plugin> plugin_;
    std::shared_ptr<Params> params_;
    std::vector<ParamMapEntry> map_;
    ParamTable table_;
    // The last value the host sent to each stepped parameter, in its own units (NaN: none).
    std::unique_ptr<std::atomic<double>[]> sent_;
    StepValues step_values_{*this};
    const clap_host_latency_t* host_latency_ = nullptr;
    const clap_host_params_t* host_params_ = nullptr;
    std::unique_ptr<QueuedHostContext> gestures_; // outlives the editor's openings
    bool gui_created_ = false;
    double gui_scale_ = 1.0;
    // Set by stop_processing and taken by on_main_thread, which turns it into a flush request.
    std::atomic<bool> flush_wanted_{false};
    std::unique_ptr<Editor> editor_; // after the context: closes before the context goes
    LatencyCell latency_;
    std::atomic<bool> latency_report_{false};
    EventBuffer events_;
    // The largest block promised in activate, handed on to run_block.
    uint32_t max_frames_ = 0;
    bool initialized_ = false;
    // Set on the main thread, read by the processing calls.
    std::atomic<bool> active_{false};
    // True between start_processing and stop_processing. The editor's thread reads it too, to
    // decide whether a flush must be requested.
    std::atomic<bool> processing_{false};

    friend struct Factory;
};

// Being a function-like macro, it expands only where self is followed by a parenthesis. The
// parameters simply named self in the factory's lambdas below are left alone.
#define self(p) (static_cast<Instance*>((p)->plugin_data))

// In this and the following tables the lambdas match the members of the CLAP struct by position,
// so their order must not change. The port layout is an instrument's: no audio input and one
// stereo output.
const clap_plugin_audio_ports_t Instance::kAudioPorts = {
    [](const clap_plugin_t* p, bool is_input) -> uint32_t { return checked(p) && !is_input ? 1 : 0; },
    [](const clap_plugin_t* p, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
        if (!checked(p) || is_input || index != 0 || !info) return false;
        std::memset(info, 0, sizeof *info);
        info->id = 0;
        copy_utf8(info->name, sizeof info->name, "Output");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        // Without an input port there is no buffer that the output could share.
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
    },
};

// Both dialects are offered because convert handles CLAP notes as well as raw MIDI. CLAP notes are
// preferred.
const clap_plugin_note_ports_t Instance::kNotePorts = {
    [](const clap_plugin_t* p, bool is_input) -> uint32_t { return checked(p) && is_input ? 1 : 0; },
    [](const clap_plugin_t* p, uint32_t index, bool is_input, clap_note_port_info_t* info) {
        if (!checked(p) || !is_input || index != 0 || !info) return false;
        std::memset(info, 0, sizeof *info);
        info->id = 0;
        info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
        info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
        copy_utf8(info->name, sizeof info->name, "Notes");
        return true;
    },
};

const clap_plugin_params_t Instance::kParams = {
    [](const clap_plugin_t* p) -> uint32_t { return checked(p) ? self(p)->table_.size() : 0; },
    [](const clap_plugin_t* p, uint32_t index, clap_param_info_t* info) {
        return guarded("clap params.get_info", false,
                       [&] { return checked(p) && self(p)->param_info(index, info); });
    },
    [](const clap_plugin_t* p, clap_id id, double* out) {
        if (!checked(p) || !out) return false;
        const HostParam* hp = self(p)->table_.find(id);
        // An unknown id fails without writing to the output.
        if (!hp) return false;
        *out = self(p)->value_of(*hp);
        return true;
    },
    [](const clap_plugin_t* p, clap_id id, double value, char* out, uint32_t capacity) {
        return guarded("clap params.value_to_text", false,
                       [&] { return checked(p) && self(p)->value_to_text(id, value, out, capacity); });
    },
    [](const clap_plugin_t* p, clap_id id, const char* text, double* out) {
        return guarded("clap params.text_to_value", false,
                       [&] { return checked(p) && self(p)->text_to_value(id, text, out); });
    },
    [](const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
        // CLAP calls flush on the audio thread while the plug-in is active and on the main thread
        // otherwise, hence guarded_rt.
        guarded_rt("clap params.flush", 0, [&] {
            if (checked(p)) self(p)->flush(in, out);
            return 0;
        });
    },
};

const clap_plugin_state_t Instance::kState = {
    [](const clap_plugin_t* p, const clap_ostream_t* s) {
        return guarded("clap state.save", false, [&] { return checked(p) && self(p)->save(s); });
    },
    [](const clap_plugin_t* p, const clap_istream_t* s) {
        return guarded("clap state.load", false, [&] { return checked(p) && self(p)->load(s); });
    },
};

const clap_plugin_latency_t Instance::kLatency = {
    [](const clap_plugin_t* p) -> uint32_t { return checked(p) ? self(p)->latency_.get() : 0; },
};

const clap_plugin_tail_t Instance::kTail = {
    [](const clap_plugin_t* p) -> uint32_t { return checked(p) ? self(p)->plugin_->tail_samples() : 0; },
};

const clap_plugin_gui_t Instance::kGui = {
    [](const clap_plugin_t* p, const char* api, bool floating) {
        return checked(p) && gui_api_ok(api, floating);
    },
    [](const clap_plugin_t* p, const char** api, bool* floating) {
        // X11 and not floating is the one combination that gui_api_ok accepts, so the preferred
        // answer always passes gui.create's check.
        if (!checked(p) || !api || !floating) return false;
        *api = CLAP_WINDOW_API_X11;
        *floating = false;
        return true;
    },
    [](const clap_plugin_t* p, const char* api, bool floating) {
        return guarded("clap gui.create", false,
                       [&] { return checked(p) && self(p)->gui_create(api, floating); });
    },
    [](const clap_plugin_t* p) {
        guarded("clap gui.destroy", 0, [&] {
            if (checked(p)) self(p)->gui_destroy();
            return 0;
        });
    },
    [](const clap_plugin_t* p, double scale) {
        return guarded("clap gui.set_scale", false,
                       [&] { return checked(p) && self(p)->gui_set_scale(scale); });
    },
    [](const clap_plugin_t* p, uint32_t* w, uint32_t* h) {
        return guarded("clap gui.get_size", false, [&] { return checked(p) && self(p)->gui_get_size(w, h); });
    },
    [](const clap_plugin_t* p) { return checked(p) && self(p)->editor_ && self(p)->editor_->can_resize(); },
    [](const clap_plugin_t* p, clap_gui_resize_hints_t* hints) {
        // Fails for an editor of fixed size, so a host gets hints only when resizing is possible.
        if (!checked(p) || !hints || !self(p)->editor_ || !self(p)->editor_->can_resize()) return false;
        const fw::Editor& e = *self(p)->editor_;
        const fw::LogicalSize m = e.min_size();
        // The aspect ratio is given as the editor's smallest size. Only the proportion counts, so
        // a scale of 1.0 will do: 400 by 300 says 4 to 3. Without a fixed aspect both numbers are
        // 0.
        const bool aspect = e.keeps_aspect();
        *hints = clap_gui_resize_hints_t{true, true, aspect, aspect ? fw::device_pixels(m.width, 1.0) : 0u,
                                         aspect ? fw::device_pixels(m.height, 1.0) : 0u};
        return true;
    },
    [](const clap_plugin_t* p, uint32_t* w, uint32_t* h) {
        return guarded("clap gui.adjust_size", false,
                       [&] { return checked(p) && self(p)->gui_adjust_size(w, h); });
    },
    [](const clap_plugin_t* p, uint32_t w, uint32_t h) {
        return guarded("clap gui.set_size", false, [&] { return checked(p) && self(p)->gui_set_size(w, h); });
    },
    [](const clap_plugin_t* p, const clap_window_t* window) {
        return guarded("clap gui.set_parent", false,
                       [&] { return checked(p) && self(p)->gui_set_parent(window); });
    },
    [](const clap_plugin_t*, const clap_window_t*) { return false; }, // embedded only
    [](const clap_plugin_t*, const char*) {},
    [](const clap_plugin_t* p) {
        return guarded("clap gui.show", false, [&] {
            // Showing needs an open window, so it fails between gui.create and a successful
            // set_parent.
            if (!checked(p) || !self(p)->gui_created_ || !self(p)->editor_->is_open()) return false;
            self(p)->editor_->show();
            return true;
        });
    },
    [](const clap_plugin_t* p) {
        return guarded("clap gui.hide", false, [&] {
            if (!checked(p) || !self(p)->gui_created_ || !self(p)->editor_->is_open()) return false;
            self(p)->editor_->hide();
            return true;
        });
    },
};

// base must stay the first member. The host holds a pointer to base, and the callbacks cast it
// back to Factory, which works only while both share one address.
struct Factory {
    clap_plugin_factory_t base;
    const PluginExport* plugin;
    clap_plugin_descriptor_t desc;
};

const clap_plugin_descriptor_t* descriptor(const Factory* f) {
    return &f->desc;
}

// The static is filled from the plugin of the first call, and later calls return the same object
// whatever they pass. It keeps a pointer to the export, which has to live as long as the library.
Factory* factory_for(const PluginExport& plugin) {
    // Built once, on the first call that needs it, and kept for the life of the library.
    static Factory factory = [&] {
        Factory f{};
        f.plugin = &plugin;
        const PluginInfo& info = plugin.info();
        f.desc.clap_version = CLAP_VERSION;
        f.desc.id = info.id;
        f.desc.name = info.name;
        f.desc.vendor = info.vendor;
        f.desc.url = info.url;
        f.desc.manual_url = info.url;
        f.desc.support_url = nullptr;
        f.desc.version = info.version;
        f.desc.description = info.description;
        f.desc.features = info.clap_features;
        f.base.get_plugin_count = [](const clap_plugin_factory_t* self) -> uint32_t { return self ? 1 : 0; };
        f.base.get_plugin_descriptor = [](const clap_plugin_factory_t* self,
                                          uint32_t index) -> const clap_plugin_descriptor_t* {
            if (!self || index != 0) return nullptr;
            return descriptor(reinterpret_cast<const Factory*>(self));
        };
        f.base.create_plugin = [](const clap_plugin_factory_t* self, const clap_host_t* host,
                                  const char* id) -> const clap_plugin_t* {
            return guarded("clap create_plugin", static_cast<const clap_plugin_t*>(nullptr),
                           [&]() -> const clap_plugin_t* {
                               if (!self || !host || !id) return nullptr;
                               const auto* f = reinterpret_cast<const Factory*>(self);
                               // The id must be the one from the descriptor. Hosts with a CLAP
                               // version below 1 are turned away next, because the stable
                               // interface starts there.
                               if (std::strcmp(id, f->desc.id) != 0) return nullptr;
                               if (host->clap_version.major < 1) return nullptr;
                               // Nothing here keeps the new object: ownership passes to the host,
                               // which gives it back through clap_.destroy.
                               auto* inst = new Instance(*f->plugin, host, &f->desc);
                               return inst->clap();
                           });
        };
        return f;
    }();
    return &factory;
}

} // namespace

// The outcome of setting up the log is not passed on, so the library loads even without one.
bool entry_init(const char*) {
    guarded("clap entry init", 0, [] {
        log::init();
        return 0;
    });
    return true;
}

void entry_deinit() {}

const void* entry_get_factory(const PluginExport& plugin, const char* factory_id) {
    return guarded("clap get_factory", static_cast<const void*>(nullptr), [&]() -> const void* {
        // CLAP has other kinds of factory; null tells the host that this library does not offer
        // the one it asked for.
        if (!factory_id || std::strcmp(factory_id, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
        return &factory_for(plugin)->base;
    });
}

} // namespace fw::clap_wrapper

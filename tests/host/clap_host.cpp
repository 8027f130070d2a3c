// The CLAP half of the test host: the host record and its extensions, event lists, streams and
// the editor calls, as a CLAP host makes them.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "framework/clap/clap_abi.h"
#include "tests/host/host_detail.h"

namespace host::detail {
namespace {

using namespace clap;

// What the plug-in sees of its host. It receives the address of host and finds this record again
// through host_data, so the object must not move or die before the plug-in does. The counters and
// flags are atomic because a plug-in may make several of these requests from threads of its own.
struct ClapHostState {
    clap_host_t host{};
    clap_host_latency_t latency{};
    clap_host_params_t params{};
    // A running total for the tests to read, while flush_requested below is the pending request
    // that idle() consumes.
    std::atomic<int> flush_requests{0};
    std::atomic<bool> flush_requested{false};
    std::atomic<bool> callback_requested{false};
    std::atomic<int> restarts{0};
    std::atomic<int> latency_changed{0};
};

// Storage for one event of any kind we send.
union AnyEvent {
    // Each event struct begins with this header, so its time and type can be read whichever member
    // was filled in. The sort in process() and the list's get callback depend on that.
    clap_event_header_t header;
    clap_event_note_t note;
    clap_event_param_value_t value;
    clap_event_param_mod_t mod;
    clap_event_midi_t midi;
    clap_event_transport_t transport;
};

// An event list as the plug-in reads it, through callbacks over a live vector. Pointers given out
// by get hold until events is next changed.
struct ClapEventList {
    std::vector<AnyEvent> events;
    clap_input_events_t in{};
    ClapEventList() {
        // Ties the list to its own address: a copied or moved list would still answer from the old
        // object.
        in.ctx = this;
        in.size = [](const clap_input_events_t* l) {
            return static_cast<uint32_t>(static_cast<ClapEventList*>(l->ctx)->events.size());
        };
        in.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
            auto* self = static_cast<ClapEventList*>(l->ctx);
            // An index past the end gives null instead of reading outside the vector.
            return i < self->events.size() ? &self->events[i].header : nullptr;
        };
    }
};

// The size is that of the whole event, not of the header alone, because a reader uses it to tell
// how much data follows. Flags are left at 0.
clap_event_header_t header(uint32_t size, uint32_t time, uint16_t type) {
    return clap_event_header_t{size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

// One plug-in instance, driven through the CLAP calls in the order the standard asks for. It owns
// the plug-in and the host record. Extensions are optional, so a missing one stays null and the
// methods that use it check first.
class ClapInstance final : public Instance {
  public:
    ClapInstance(const clap_plugin_t* p, std::unique_ptr<ClapHostState> hs) : p_(p), hs_(std::move(hs)) {
        // Extensions can be asked for here because create() has already run the plug-in's init().
        params_ = static_cast<const clap_plugin_params_t*>(p_->get_extension(p_, CLAP_EXT_PARAMS));
        state_ = static_cast<const clap_plugin_state_t*>(p_->get_extension(p_, CLAP_EXT_STATE));
        latency_ = static_cast<const clap_plugin_latency_t*>(p_->get_extension(p_, CLAP_EXT_LATENCY));
        tail_ = static_cast<const clap_plugin_tail_t*>(p_->get_extension(p_, CLAP_EXT_TAIL));
        gui_ = static_cast<const clap_plugin_gui_t*>(p_->get_extension(p_, CLAP_EXT_GUI));
        out_events_.ctx = this;
        // Accepts every event, and record() copies out what it needs at once, since the plug-in's
        // event need not outlive this call.
        out_events_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* h) {
            static_cast<ClapInstance*>(l->ctx)->record(h);
            return true;
        };
    }
    // Undoes the states from the inside out: editor, processing, activation, then the plug-in
    // itself. hs_ is freed after this body, so the plug-in can still call its host while it is
    // being destroyed.
    ~ClapInstance() override {
        gui_close();
        if (processing_) p_->stop_processing(p_);
        if (active_) p_->deactivate(p_);
        p_->destroy(p_);
    }
    const clap_plugin_t* raw() const { return p_; }

    bool activate(double rate, uint32_t max_block) override {
        // Activating twice without a deactivation between is not allowed, so a new rate or block
        // size goes through a full stop first.
        if (active_) deactivate();
        if (!p_->activate(p_, rate, 1, max_block)) return false;
        active_ = true;
        // If this fails, active_ stays true, so a later deactivate() or the destructor still
        // undoes the activation.
        processing_ = p_->start_processing(p_);
        return processing_;
    }
    void deactivate() override {
        // Processing has to stop before deactivation. The two flags make the method harmless when
        // called twice or before activate().
        if (processing_) p_->stop_processing(p_);
        processing_ = false;
        if (active_) p_->deactivate(p_);
        active_ = false;
    }

    // Turns one block into CLAP events, sorts them by time and runs the plug-in once. Events are
    // gathered as tempo changes, notes, then parameters, which settles their order when they share
    // an offset. The result is false just for the error status; any other status is kept for
    // process_status().
    bool process(const Block& b, std::span<float* const> out) override {
        // The member list is reused, so its storage carries over from block to block.
        list_.events.clear();
        for (const auto& [offset, bpm] : b.tempo_changes) {
            AnyEvent e{};
            e.transport.header = header(sizeof(clap_event_transport_t), offset, CLAP_EVENT_TRANSPORT);
            e.transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
            e.transport.tempo = bpm;
            list_.events.push_back(e);
        }
        for (const NoteEvent& n : b.notes) {
            AnyEvent e{};
            if (n.kind == NoteEvent::Kind::On || n.kind == NoteEvent::Kind::Off ||
                n.kind == NoteEvent::Kind::Choke) {
                const uint16_t type = n.kind == NoteEvent::Kind::On    ? CLAP_EVENT_NOTE_ON
                                      : n.kind == NoteEvent::Kind::Off ? CLAP_EVENT_NOTE_OFF
                                                                       : CLAP_EVENT_NOTE_CHOKE;
                e.note.header = header(sizeof(clap_event_note_t), n.offset, type);
                // -1 means that the host gives the note no id; it is then matched by port, channel
                // and key.
                e.note.note_id = -1;
                e.note.port_index = 0;
                e.note.channel = static_cast<int16_t>(n.channel);
                e.note.key = static_cast<int16_t>(n.key);
                e.note.velocity = n.value;
            } else {
                e.midi.header = header(sizeof(clap_event_midi_t), n.offset, CLAP_EVENT_MIDI);
                const uint8_t ch = static_cast<uint8_t>(n.channel & 0x0F);
                // Rounds a 0 to 1 value to seven bits: 0.6 * 127 = 76.2 gives 76. The clamp keeps
                // values outside that range from spilling into the status bit.
                const int v7 = std::clamp(static_cast<int>(std::lround(n.value * 127.0)), 0, 127);
                if (n.kind == NoteEvent::Kind::Cc) {
                    e.midi.data[0] = 0xB0 | ch;
                    e.midi.data[1] = static_cast<uint8_t>(n.cc & 0x7F);
                    e.midi.data[2] = static_cast<uint8_t>(v7);
                } else if (n.kind == NoteEvent::Kind::Pressure) {
                    e.midi.data[0] = 0xD0 | ch;
                    e.midi.data[1] = static_cast<uint8_t>(v7);
                } else {
                    // Bend has 14 bits, sent low seven first. The middle, 0.5 * 16383 = 8191.5,
                    // rounds up to 8192, which gives the bytes 0 and 64, MIDI's centre position.
                    const int v14 = std::clamp(static_cast<int>(std::lround(n.value * 16383.0)), 0, 16383);
                    e.midi.data[0] = 0xE0 | ch;
                    e.midi.data[1] = static_cast<uint8_t>(v14 & 0x7F);
                    e.midi.data[2] = static_cast<uint8_t>(v14 >> 7);
                }
            }
            list_.events.push_back(e);
        }
        for (const ParamEvent& pe : b.params) {
            AnyEvent e{};
            if (pe.modulation) {
                // Modulation is an offset on top of the parameter's value, so it travels as its
                // own event type and leaves the value itself alone.
                e.mod.header = header(sizeof(clap_event_param_mod_t), pe.offset, CLAP_EVENT_PARAM_MOD);
                e.mod.param_id = pe.id;
                e.mod.note_id = -1;
                e.mod.port_index = e.mod.channel = e.mod.key = -1;
                e.mod.amount = pe.value;
            } else {
                e.value.header = header(sizeof(clap_event_param_value_t), pe.offset, CLAP_EVENT_PARAM_VALUE);
                e.value.param_id = pe.id;
                e.value.note_id = -1;
                // -1 in these fields is a wildcard: the change applies to the parameter as a
                // whole, not to one note or channel.
                e.value.port_index = e.value.channel = e.value.key = -1;
                e.value.value = pe.value;
            }
            list_.events.push_back(e);
        }
        // CLAP requires input events in time order. The sort must be stable: with a tempo change,
        // a note and a parameter all at offset 0, the plug-in sees them in that order.
        std::stable_sort(list_.events.begin(), list_.events.end(),
                         [](const AnyEvent& a, const AnyEvent& c) { return a.header.time < c.header.time; });

        clap_event_transport_t transport{};
        transport.header = header(sizeof transport, 0, CLAP_EVENT_TRANSPORT);
        // Without a tempo the flags stay 0, which tells the plug-in not to read the tempo field.
        if (b.tempo) {
            transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
            transport.tempo = *b.tempo;
        }
        clap_audio_buffer_t buffer{};
        // The cast drops the const of the pointer array; the samples behind it were writable
        // already.
        buffer.data32 = const_cast<float**>(out.data());
        buffer.channel_count = static_cast<uint32_t>(out.size());
        clap_process_t proc{};
        // The time of the block's first frame: blocks of 512 and 100 frames start at 0 and 512,
        // and the next at 612. A block of no frames leaves the clock where it is.
        proc.steady_time = steady_;
        proc.frames_count = b.frames;
        proc.transport = &transport;
        proc.audio_outputs = &buffer;
        proc.audio_outputs_count = 1;
        proc.in_events = &list_.in;
        proc.out_events = &out_events_;
        steady_ += b.frames;
        // Just the plug-in's own call runs inside hooked(); building the event list, which may
        // allocate, stays outside it.
        status_ = hooked([&] { return p_->process(p_, &proc); });
        return status_ != CLAP_PROCESS_ERROR;
    }

    std::vector<ParamInfo> params() override {
        std::vector<ParamInfo> r;
        if (!params_) return r;
        const uint32_t n = params_->count(p_);
        for (uint32_t i = 0; i < n; ++i) {
            clap_param_info_t info{};
            // A parameter that gives no info is left out, so the result can be shorter than the
            // count.
            if (!params_->get_info(p_, i, &info)) continue;
            ParamInfo pi;
            pi.id = info.id;
            pi.name = info.name;
            pi.module = info.module;
            pi.min = info.min_value;
            pi.max = info.max_value;
            pi.def = info.default_value;
            // Counts steps, not values: a stepped range of 0 to 3 gives 3 steps for four values. 0
            // marks a continuous parameter.
            pi.steps = (info.flags & CLAP_PARAM_IS_STEPPED)
                           ? static_cast<uint32_t>(info.max_value - info.min_value)
                           : 0;
            pi.hidden = info.flags & CLAP_PARAM_IS_HIDDEN;
            pi.automatable = info.flags & CLAP_PARAM_IS_AUTOMATABLE;
            r.push_back(pi);
        }
        return r;
    }
    std::optional<double> value(uint32_t id) override {
        double v = 0.0;
        if (!params_ || !params_->get_value(p_, id, &v)) return std::nullopt;
        return v;
    }
    std::optional<std::string> value_to_text(uint32_t id, double v) override {
        char buf[256];
        if (!params_ || !params_->value_to_text(p_, id, v, buf, sizeof buf)) return std::nullopt;
        return std::string(buf);
    }
    std::optional<double> text_to_value(uint32_t id, const std::string& text) override {
        double v = 0.0;
        if (!params_ || !params_->text_to_value(p_, id, text.c_str(), &v)) return std::nullopt;
        return v;
    }
    // Sends the value as a flush instead of a process call, so it needs no audio block. True means
    // that the event was sent; the plug-in's acceptance has to be checked with value().
    bool set_value(uint32_t id, double v) override {
        if (!params_) return false;
        // A local list, so the events of the last block in list_ are not disturbed.
        ClapEventList l;
        AnyEvent e{};
        e.value.header = header(sizeof(clap_event_param_value_t), 0, CLAP_EVENT_PARAM_VALUE);
        e.value.param_id = id;
        e.value.note_id = -1;
        e.value.port_index = e.value.channel = e.value.key = -1;
        e.value.value = v;
        l.events.push_back(e);
        // Marks whatever the plug-in sends back during this call as coming from a flush and not
        // from process().
        in_flush_ = true;
        params_->flush(p_, &l.in, &out_events_);
        in_flush_ = false;
        return true;
    }

    // Streams that move at most `chunk` bytes per call, as some hosts' do.
    std::optional<std::string> save_state() override {
        if (!state_) return std::nullopt;
        struct Out {
            std::string data;
        } o;
        clap_ostream_t s{&o, [](const clap_ostream_t* st, const void* buf, uint64_t size) -> int64_t {
                             // Takes 7 bytes at most and says so in the result, so a plug-in that
                             // ignores short writes loses data: 20 bytes need calls of 7, 7 and 6.
                             const uint64_t n = std::min<uint64_t>(size, 7);
                             static_cast<Out*>(st->ctx)->data.append(static_cast<const char*>(buf), n);
                             return static_cast<int64_t>(n);
                         }};
        if (!state_->save(p_, &s)) return std::nullopt;
        return o.data;
    }
    bool load_state(const std::string& bytes) override {
        if (!state_) return false;
        struct In {
            const std::string* data;
            size_t pos = 0;
        } i{&bytes};
        clap_istream_t s{&i, [](const clap_istream_t* st, void* buf, uint64_t size) -> int64_t {
                             auto* in = static_cast<In*>(st->ctx);
                             // Hands out 5 bytes at most: a state of 12 arrives as 5, 5 and 2, and
                             // the next call returns 0, the end of the stream. pos stops at the
                             // size, so the subtraction cannot wrap.
                             const uint64_t n = std::min<uint64_t>({size, 5, in->data->size() - in->pos});
                             std::memcpy(buf, in->data->data() + in->pos, n);
                             in->pos += n;
                             return static_cast<int64_t>(n);
                         }};
        return state_->load(p_, &s);
    }
    // No latency extension reads as no latency, whereas tail() keeps a missing extension apart
    // from a tail of 0.
    uint32_t latency() override { return latency_ ? latency_->get(p_) : 0; }
    std::optional<uint32_t> tail() override {
        if (!tail_) return std::nullopt;
        return tail_->get(p_);
    }
    // Empty until the first process() call.
    std::optional<int> process_status() const override { return status_; }
    void idle() override {
        // The flag is cleared before the call, so a request made during on_main_thread() is kept
        // for the next idle(). Running this first also lets a flush requested there be served
        // below in the same pass.
        if (hs_->callback_requested.exchange(false)) p_->on_main_thread(p_);
        // As a host does while not processing: a requested flush runs on the main thread.
        if (hs_->flush_requested.exchange(false) && params_) {
            ClapEventList none;
            in_flush_ = true;
            params_->flush(p_, &none.in, &out_events_);
            in_flush_ = false;
        }
    }
    // Adds both ways of announcing a change, so a plug-in that uses the two for one change counts
    // twice. Compare against an earlier reading, not a fixed number.
    int latency_reports() const override { return hs_->restarts.load() + hs_->latency_changed.load(); }

    // Opens the editor embedded in the parent window, in CLAP's order: create, scale, parent,
    // show. It refuses while an editor is already open.
    bool gui_open(uint32_t parent, double scale) override {
        if (!gui_ || gui_created_) return false;
        const char* api = nullptr;
        // Starts as true so that a plug-in which leaves it untouched is refused, not taken as
        // embeddable.
        bool floating = true;
        if (!gui_->get_preferred_api(p_, &api, &floating) || !api || floating) return false;
        if (!gui_->is_api_supported(p_, api, false) || !gui_->create(p_, api, false)) return false;
        // Set before the remaining steps so that gui_close() can undo a creation whose parenting
        // fails.
        gui_created_ = true;
        gui_->set_scale(p_, scale);
        clap_window_t w{};
        w.api = api;
        w.x11 = parent;
        if (!gui_->set_parent(p_, &w)) {
            gui_close();
            return false;
        }
        gui_->show(p_);
        return true;
    }
    std::optional<GuiSize> gui_size() override {
        GuiSize s;
        if (!gui_created_ || !gui_->get_size(p_, &s.width, &s.height)) return std::nullopt;
        return s;
    }
    std::optional<GuiSize> gui_resize(uint32_t width, uint32_t height) override {
        if (!gui_created_ || !gui_->can_resize(p_)) return std::nullopt;
        GuiSize s{width, height};
        // adjust_size() may change the request to a size the editor can take. That size is the one
        // applied and returned, so it can differ from what was asked.
        if (!gui_->adjust_size(p_, &s.width, &s.height) || !gui_->set_size(p_, s.width, s.height))
            return std::nullopt;
        return s;
    }
    // Does nothing when no editor is open, which lets the destructor and a failed gui_open() call
    // it freely.
    void gui_close() override {
        if (!gui_created_) return;
        gui_->hide(p_);
        gui_->destroy(p_);
        gui_created_ = false;
    }
    std::vector<Gesture> take_gestures() override { return log_.take(); }
    int flush_requests() const override { return hs_->flush_requests.load(); }

  private:
    void record(const clap_event_header_t* h) {
        // The type numbers have a meaning within their own event space, so events from other
        // spaces are dropped before the type is looked at.
        if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID) return;
        // The stated size is checked before the cast, so a short event is ignored instead of being
        // read past its end.
        if (h->type == CLAP_EVENT_PARAM_VALUE && h->size >= sizeof(clap_event_param_value_t)) {
            const auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
            log_.add(Gesture::Kind::Value, v->param_id, v->value, in_flush_);
        } else if ((h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) &&
                   h->size >= sizeof(clap_event_param_gesture_t)) {
            const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(h);
            // Begin and end carry no value, so 0.0 fills the place.
            log_.add(h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? Gesture::Kind::Begin : Gesture::Kind::End,
                     g->param_id, 0.0, in_flush_);
        }
    }

    const clap_plugin_t* p_;
    // Held by pointer so that the record keeps its address when ownership passes from create() to
    // this object.
    std::unique_ptr<ClapHostState> hs_;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    const clap_plugin_latency_t* latency_ = nullptr;
    const clap_plugin_tail_t* tail_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    bool gui_created_ = false;
    bool in_flush_ = false;
    GestureLog log_;
    // Filled anew by each process() call; flushes use lists of their own.
    ClapEventList list_;
    clap_output_events_t out_events_{};
    int64_t steady_ = 0;
    std::optional<int> status_;
    // Kept apart from processing_ because activation can succeed while the start of processing
    // fails.
    bool active_ = false;
    bool processing_ = false;
};

// A loaded CLAP library and its factory. Instances run code from this library and hold no
// reference to it, so they must be destroyed first.
class ClapLibrary final : public Library {
  public:
    ClapLibrary(void* handle, const clap_plugin_entry_t* entry, std::string path)
        : handle_(handle), entry_(entry), path_(std::move(path)) {}
    ~ClapLibrary() override {
        // deinit() is code inside the library, so it has to run before the handle is closed.
        entry_->deinit();
        close_library(handle_);
    }
    bool init(std::string* error) {
        if (!entry_->init(path_.c_str())) return fail(error, "clap_entry.init failed");
        // The factory is asked for after the entry's init(), as CLAP requires.
        factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (!factory_) return fail(error, "no plug-in factory");
        return true;
    }
    Api api() const override { return Api::Clap; }
    void* handle() const override { return handle_; }
    // Creates the library's first plug-in, with a fresh host record, and returns it initialised
    // but not activated. Each failure gives null.
    std::unique_ptr<Instance> create() override {
        if (factory_->get_plugin_count(factory_) < 1) return nullptr;
        const clap_plugin_descriptor_t* d = factory_->get_plugin_descriptor(factory_, 0);
        if (!d) return nullptr;
        auto hs = std::make_unique<ClapHostState>();
        // Stays valid after hs is moved into the instance, since the move passes on ownership and
        // leaves the object in place.
        ClapHostState* s = hs.get();
        hs->host.clap_version = CLAP_VERSION;
        hs->host.host_data = s;
        hs->host.name = "orvel-host";
        hs->host.vendor = "Tessworth";
        hs->host.url = "";
        hs->host.version = "0.1.0";
        hs->latency.changed = [](const clap_host_t* h) {
            static_cast<ClapHostState*>(h->host_data)->latency_changed++;
        };
        // Callbacks that do nothing still have to be set, because a plug-in that finds the
        // extension may call them.
        hs->params.rescan = [](const clap_host_t*, uint32_t) {};
        hs->params.clear = [](const clap_host_t*, clap_id, uint32_t) {};
        hs->params.request_flush = [](const clap_host_t* h) {
            auto* st = static_cast<ClapHostState*>(h->host_data);
            st->flush_requests++;
            st->flush_requested = true;
        };
        // Offers latency and parameters; any other id gets null, which tells the plug-in that this
        // host lacks the extension.
        hs->host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            if (id && !std::strcmp(id, CLAP_EXT_LATENCY))
                return &static_cast<ClapHostState*>(h->host_data)->latency;
            if (id && !std::strcmp(id, CLAP_EXT_PARAMS))
                return &static_cast<ClapHostState*>(h->host_data)->params;
            return nullptr;
        };
        // Just counts the request. Nothing restarts on its own: the caller has to activate again.
        hs->host.request_restart = [](const clap_host_t* h) {
            static_cast<ClapHostState*>(h->host_data)->restarts++;
        };
        hs->host.request_process = [](const clap_host_t*) {};
        // Leaves a flag for idle(), so the plug-in gets its main-thread call when the test runs
        // idle() and not from inside this request.
        hs->host.request_callback = [](const clap_host_t* h) {
            static_cast<ClapHostState*>(h->host_data)->callback_requested = true;
        };
        // All the host's callbacks are set by now, because the plug-in may use them from creation
        // and init() onwards.
        const clap_plugin_t* p = factory_->create_plugin(factory_, &hs->host, d->id);
        if (!p) return nullptr;
        if (!p->init(p)) {
            // A plug-in whose init() failed still has to be destroyed, and hs is alive until the
            // return.
            p->destroy(p);
            return nullptr;
        }
        return std::make_unique<ClapInstance>(p, std::move(hs));
    }

  private:
    void* handle_;
    const clap_plugin_entry_t* entry_;
    std::string path_;
    const clap_plugin_factory_t* factory_ = nullptr;
};

} // namespace

// Takes over the handle, also on failure: the caller must not close it after a null result.
std::unique_ptr<Library> open_clap(void* handle, const std::string& file, std::string* error) {
    auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
    if (!entry) {
        if (error) *error = "no clap_entry";
        // No library object exists yet to close the handle, so it is done by hand.
        dlclose(handle);
        return nullptr;
    }
    // From here the object owns the handle and closes it in its destructor.
    auto lib = std::make_unique<ClapLibrary>(handle, entry, file);
    if (!lib->init(error)) return nullptr;
    return lib;
}

} // namespace host::detail

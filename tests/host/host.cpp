#include "tests/host/host.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "framework/clap/clap_abi.h"
#include "framework/vst3/vst3_abi.h"
#include "framework/wrapper/wrapper.h"

namespace host {

void (*process_hook)(bool entering) = nullptr;
bool vst3_offer_run_loop = true;

namespace {
template <typename F> auto hooked(F&& f) {
    if (process_hook) process_hook(true);
    auto r = f();
    if (process_hook) process_hook(false);
    return r;
}
} // namespace

const char* api_name(Api api) {
    return api == Api::Clap ? "clap" : "vst3";
}

std::string plugin_path(Api api) {
    return api == Api::Clap ? std::string(ORVEL_PLUGIN_DIR "/Orvel.clap")
                            : std::string(ORVEL_PLUGIN_DIR "/Orvel.vst3");
}
std::string fake_plugin_path(Api api) {
    return api == Api::Clap ? std::string(ORVEL_FAKE_PLUGIN_DIR "/FakeSynth.clap")
                            : std::string(ORVEL_FAKE_PLUGIN_DIR "/FakeSynth.vst3");
}

namespace {

// ORVEL_HOST_KEEP_LOADED=1 keeps libraries loaded (the default in sanitizer builds): memory
// that the library's statics hold then stays reachable, and real leaks are reported with the
// library's symbols instead of an unloaded module.
void close_library(void* handle) {
#ifdef ORVEL_HOST_SANITIZED
    const bool keep_default = true;
#else
    const bool keep_default = false;
#endif
    const char* keep = std::getenv("ORVEL_HOST_KEEP_LOADED");
    if (keep ? *keep != '1' : !keep_default) dlclose(handle);
}

// ------------------------------------------------------------------ CLAP

using namespace clap;

// Gestures as the host side records them, from whichever thread they arrive on.
struct GestureLog {
    std::thread::id main = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<Gesture> list;
    void add(Gesture::Kind kind, uint32_t id, double value, bool in_flush = false) {
        std::lock_guard lock(mutex);
        list.push_back({kind, id, value, std::this_thread::get_id() == main, in_flush});
    }
    // Room reserved: recording inside the plug-in's process call allocates nothing.
    GestureLog() { list.reserve(4096); }
    std::vector<Gesture> take() {
        std::lock_guard lock(mutex);
        std::vector<Gesture> out = list;
        list.clear();
        return out;
    }
};

struct ClapHostState {
    clap_host_t host{};
    clap_host_latency_t latency{};
    clap_host_params_t params{};
    std::atomic<int> flush_requests{0};
    std::atomic<bool> flush_requested{false};
    std::atomic<bool> callback_requested{false};
    std::atomic<int> restarts{0};
    std::atomic<int> latency_changed{0};
};

// Storage for one event of any kind we send.
union AnyEvent {
    clap_event_header_t header;
    clap_event_note_t note;
    clap_event_param_value_t value;
    clap_event_param_mod_t mod;
    clap_event_midi_t midi;
    clap_event_transport_t transport;
};

struct ClapEventList {
    std::vector<AnyEvent> events;
    clap_input_events_t in{};
    ClapEventList() {
        in.ctx = this;
        in.size = [](const clap_input_events_t* l) {
            return static_cast<uint32_t>(static_cast<ClapEventList*>(l->ctx)->events.size());
        };
        in.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
            auto* self = static_cast<ClapEventList*>(l->ctx);
            return i < self->events.size() ? &self->events[i].header : nullptr;
        };
    }
};

clap_event_header_t header(uint32_t size, uint32_t time, uint16_t type) {
    return clap_event_header_t{size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

class ClapInstance final : public Instance {
  public:
    ClapInstance(const clap_plugin_t* p, std::unique_ptr<ClapHostState> hs) : p_(p), hs_(std::move(hs)) {
        params_ = static_cast<const clap_plugin_params_t*>(p_->get_extension(p_, CLAP_EXT_PARAMS));
        state_ = static_cast<const clap_plugin_state_t*>(p_->get_extension(p_, CLAP_EXT_STATE));
        latency_ = static_cast<const clap_plugin_latency_t*>(p_->get_extension(p_, CLAP_EXT_LATENCY));
        gui_ = static_cast<const clap_plugin_gui_t*>(p_->get_extension(p_, CLAP_EXT_GUI));
        out_events_.ctx = this;
        out_events_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* h) {
            static_cast<ClapInstance*>(l->ctx)->record(h);
            return true;
        };
    }
    ~ClapInstance() override {
        gui_close();
        if (processing_) p_->stop_processing(p_);
        if (active_) p_->deactivate(p_);
        p_->destroy(p_);
    }
    const clap_plugin_t* raw() const { return p_; }

    bool activate(double rate, uint32_t max_block) override {
        if (active_) deactivate();
        if (!p_->activate(p_, rate, 1, max_block)) return false;
        active_ = true;
        processing_ = p_->start_processing(p_);
        return processing_;
    }
    void deactivate() override {
        if (processing_) p_->stop_processing(p_);
        processing_ = false;
        if (active_) p_->deactivate(p_);
        active_ = false;
    }

    bool process(const Block& b, std::span<float* const> out) override {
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
                e.note.note_id = -1;
                e.note.port_index = 0;
                e.note.channel = static_cast<int16_t>(n.channel);
                e.note.key = static_cast<int16_t>(n.key);
                e.note.velocity = n.value;
            } else {
                e.midi.header = header(sizeof(clap_event_midi_t), n.offset, CLAP_EVENT_MIDI);
                const uint8_t ch = static_cast<uint8_t>(n.channel & 0x0F);
                const int v7 = std::clamp(static_cast<int>(std::lround(n.value * 127.0)), 0, 127);
                if (n.kind == NoteEvent::Kind::Cc) {
                    e.midi.data[0] = 0xB0 | ch;
                    e.midi.data[1] = static_cast<uint8_t>(n.cc & 0x7F);
                    e.midi.data[2] = static_cast<uint8_t>(v7);
                } else if (n.kind == NoteEvent::Kind::Pressure) {
                    e.midi.data[0] = 0xD0 | ch;
                    e.midi.data[1] = static_cast<uint8_t>(v7);
                } else {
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
                e.mod.header = header(sizeof(clap_event_param_mod_t), pe.offset, CLAP_EVENT_PARAM_MOD);
                e.mod.param_id = pe.id;
                e.mod.note_id = -1;
                e.mod.port_index = e.mod.channel = e.mod.key = -1;
                e.mod.amount = pe.value;
            } else {
                e.value.header = header(sizeof(clap_event_param_value_t), pe.offset, CLAP_EVENT_PARAM_VALUE);
                e.value.param_id = pe.id;
                e.value.note_id = -1;
                e.value.port_index = e.value.channel = e.value.key = -1;
                e.value.value = pe.value;
            }
            list_.events.push_back(e);
        }
        std::stable_sort(list_.events.begin(), list_.events.end(),
                         [](const AnyEvent& a, const AnyEvent& c) { return a.header.time < c.header.time; });

        clap_event_transport_t transport{};
        transport.header = header(sizeof transport, 0, CLAP_EVENT_TRANSPORT);
        if (b.tempo) {
            transport.flags = CLAP_TRANSPORT_HAS_TEMPO;
            transport.tempo = *b.tempo;
        }
        clap_audio_buffer_t buffer{};
        buffer.data32 = const_cast<float**>(out.data());
        buffer.channel_count = static_cast<uint32_t>(out.size());
        clap_process_t proc{};
        proc.steady_time = steady_;
        proc.frames_count = b.frames;
        proc.transport = &transport;
        proc.audio_outputs = &buffer;
        proc.audio_outputs_count = 1;
        proc.in_events = &list_.in;
        proc.out_events = &out_events_;
        steady_ += b.frames;
        return hooked([&] { return p_->process(p_, &proc); }) != CLAP_PROCESS_ERROR;
    }

    std::vector<ParamInfo> params() override {
        std::vector<ParamInfo> r;
        if (!params_) return r;
        const uint32_t n = params_->count(p_);
        for (uint32_t i = 0; i < n; ++i) {
            clap_param_info_t info{};
            if (!params_->get_info(p_, i, &info)) continue;
            ParamInfo pi;
            pi.id = info.id;
            pi.name = info.name;
            pi.module = info.module;
            pi.min = info.min_value;
            pi.max = info.max_value;
            pi.def = info.default_value;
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
    bool set_value(uint32_t id, double v) override {
        if (!params_) return false;
        ClapEventList l;
        AnyEvent e{};
        e.value.header = header(sizeof(clap_event_param_value_t), 0, CLAP_EVENT_PARAM_VALUE);
        e.value.param_id = id;
        e.value.note_id = -1;
        e.value.port_index = e.value.channel = e.value.key = -1;
        e.value.value = v;
        l.events.push_back(e);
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
                             const uint64_t n = std::min<uint64_t>({size, 5, in->data->size() - in->pos});
                             std::memcpy(buf, in->data->data() + in->pos, n);
                             in->pos += n;
                             return static_cast<int64_t>(n);
                         }};
        return state_->load(p_, &s);
    }
    uint32_t latency() override { return latency_ ? latency_->get(p_) : 0; }
    void idle() override {
        if (hs_->callback_requested.exchange(false)) p_->on_main_thread(p_);
        // As a host does while not processing: a requested flush runs on the main thread.
        if (hs_->flush_requested.exchange(false) && params_) {
            ClapEventList none;
            in_flush_ = true;
            params_->flush(p_, &none.in, &out_events_);
            in_flush_ = false;
        }
    }
    int latency_reports() const override { return hs_->restarts.load() + hs_->latency_changed.load(); }

    bool gui_open(uint32_t parent, double scale) override {
        if (!gui_ || gui_created_) return false;
        const char* api = nullptr;
        bool floating = true;
        if (!gui_->get_preferred_api(p_, &api, &floating) || !api || floating) return false;
        if (!gui_->is_api_supported(p_, api, false) || !gui_->create(p_, api, false)) return false;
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
        if (!gui_->adjust_size(p_, &s.width, &s.height) || !gui_->set_size(p_, s.width, s.height))
            return std::nullopt;
        return s;
    }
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
        if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID) return;
        if (h->type == CLAP_EVENT_PARAM_VALUE && h->size >= sizeof(clap_event_param_value_t)) {
            const auto* v = reinterpret_cast<const clap_event_param_value_t*>(h);
            log_.add(Gesture::Kind::Value, v->param_id, v->value, in_flush_);
        } else if ((h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || h->type == CLAP_EVENT_PARAM_GESTURE_END) &&
                   h->size >= sizeof(clap_event_param_gesture_t)) {
            const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(h);
            log_.add(h->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? Gesture::Kind::Begin : Gesture::Kind::End,
                     g->param_id, 0.0, in_flush_);
        }
    }

    const clap_plugin_t* p_;
    std::unique_ptr<ClapHostState> hs_;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    const clap_plugin_latency_t* latency_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    bool gui_created_ = false;
    bool in_flush_ = false;
    GestureLog log_;
    ClapEventList list_;
    clap_output_events_t out_events_{};
    int64_t steady_ = 0;
    bool active_ = false;
    bool processing_ = false;
};

class ClapLibrary final : public Library {
  public:
    ClapLibrary(void* handle, const clap_plugin_entry_t* entry, std::string path)
        : handle_(handle), entry_(entry), path_(std::move(path)) {}
    ~ClapLibrary() override {
        entry_->deinit();
        close_library(handle_);
    }
    bool init(std::string* error) {
        if (!entry_->init(path_.c_str())) return fail(error, "clap_entry.init failed");
        factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (!factory_) return fail(error, "no plug-in factory");
        return true;
    }
    Api api() const override { return Api::Clap; }
    void* handle() const override { return handle_; }
    std::unique_ptr<Instance> create() override {
        if (factory_->get_plugin_count(factory_) < 1) return nullptr;
        const clap_plugin_descriptor_t* d = factory_->get_plugin_descriptor(factory_, 0);
        if (!d) return nullptr;
        auto hs = std::make_unique<ClapHostState>();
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
        hs->params.rescan = [](const clap_host_t*, uint32_t) {};
        hs->params.clear = [](const clap_host_t*, clap_id, uint32_t) {};
        hs->params.request_flush = [](const clap_host_t* h) {
            auto* st = static_cast<ClapHostState*>(h->host_data);
            st->flush_requests++;
            st->flush_requested = true;
        };
        hs->host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            if (id && !std::strcmp(id, CLAP_EXT_LATENCY))
                return &static_cast<ClapHostState*>(h->host_data)->latency;
            if (id && !std::strcmp(id, CLAP_EXT_PARAMS))
                return &static_cast<ClapHostState*>(h->host_data)->params;
            return nullptr;
        };
        hs->host.request_restart = [](const clap_host_t* h) {
            static_cast<ClapHostState*>(h->host_data)->restarts++;
        };
        hs->host.request_process = [](const clap_host_t*) {};
        hs->host.request_callback = [](const clap_host_t* h) {
            static_cast<ClapHostState*>(h->host_data)->callback_requested = true;
        };
        const clap_plugin_t* p = factory_->create_plugin(factory_, &hs->host, d->id);
        if (!p) return nullptr;
        if (!p->init(p)) {
            p->destroy(p);
            return nullptr;
        }
        return std::make_unique<ClapInstance>(p, std::move(hs));
    }

  private:
    static bool fail(std::string* error, const char* what) {
        if (error) *error = what;
        return false;
    }
    void* handle_;
    const clap_plugin_entry_t* entry_;
    std::string path_;
    const clap_plugin_factory_t* factory_ = nullptr;
};

// ------------------------------------------------------------------ VST3

using namespace vst3;

bool same_iid(const TUID a, const Iid& b) {
    return b.matches(a);
}

template <typename I> class Unknown : public I {
  public:
    uint32 addRef() override { return ++refs_; }
    uint32 release() override { return --refs_; } // owned by the host objects, never freed here

  private:
    std::atomic<uint32> refs_{1};
};

// The host's run loop (Linux): timers fire when the host idles.
class RunLoop final : public Unknown<IRunLoop> {
  public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (same_iid(iid, kFUnknownIid) || same_iid(iid, kIRunLoopIid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    tresult registerEventHandler(IEventHandler*, FileDescriptor) override { return kNotImplemented; }
    tresult unregisterEventHandler(IEventHandler*) override { return kNotImplemented; }
    tresult registerTimer(ITimerHandler* h, TimerInterval) override {
        if (!h) return kInvalidArgument;
        h->addRef();
        timers_.push_back(h);
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* h) override {
        auto it = std::find(timers_.begin(), timers_.end(), h);
        if (it == timers_.end()) return kInvalidArgument;
        timers_.erase(it);
        h->release();
        return kResultOk;
    }
    void fire() {
        const auto copy = timers_;
        for (ITimerHandler* t : copy)
            t->onTimer();
    }
    int timers() const { return static_cast<int>(timers_.size()); }

  private:
    std::vector<ITimerHandler*> timers_;
};

// The context handed to initialize: the host application, and its run loop when offered.
class HostApp final : public Unknown<IHostApplication> {
  public:
    explicit HostApp(RunLoop* loop) : loop_(loop) {}
    tresult queryInterface(const TUID iid, void** obj) override {
        if (same_iid(iid, kFUnknownIid) || same_iid(iid, kIHostApplicationIid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        if (loop_ && same_iid(iid, kIRunLoopIid)) return loop_->queryInterface(iid, obj);
        *obj = nullptr;
        return kNoInterface;
    }
    tresult getName(String128 name) override {
        const char16_t n[] = u"orvel-host";
        std::memcpy(name, n, sizeof n);
        return kResultOk;
    }
    tresult createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        return kResultFalse;
    }

  private:
    RunLoop* loop_;
};

struct HostContext {
    RunLoop loop;
    HostApp app;
    explicit HostContext(bool with_loop) : app(with_loop ? &loop : nullptr) {}
};

class Handler final : public Unknown<IComponentHandler> {
  public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (same_iid(iid, kFUnknownIid) || same_iid(iid, kIComponentHandlerIid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    tresult beginEdit(ParamID id) override {
        log.add(Gesture::Kind::Begin, id, 0.0);
        return kResultOk;
    }
    tresult performEdit(ParamID id, ParamValue v) override {
        log.add(Gesture::Kind::Value, id, v);
        return kResultOk;
    }
    tresult endEdit(ParamID id) override {
        log.add(Gesture::Kind::End, id, 0.0);
        return kResultOk;
    }
    GestureLog log;
    tresult restartComponent(int32 flags) override {
        if (flags & kLatencyChanged) ++latency_restarts;
        return kResultOk;
    }
    std::atomic<int> latency_restarts{0};
};

// The view's frame; it offers the host's run loop, as Linux hosts do.
class PlugFrame final : public Unknown<IPlugFrame> {
  public:
    explicit PlugFrame(RunLoop& loop) : loop_(loop) {}
    tresult queryInterface(const TUID iid, void** obj) override {
        if (same_iid(iid, kFUnknownIid) || same_iid(iid, kIPlugFrameIid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        if (same_iid(iid, kIRunLoopIid)) return loop_.queryInterface(iid, obj);
        *obj = nullptr;
        return kNoInterface;
    }
    tresult resizeView(IPlugView* view, ViewRect* r) override {
        return view && r ? view->onSize(r) : kInvalidArgument;
    }

  private:
    RunLoop& loop_;
};

// A memory stream that moves at most `chunk` bytes per call.
class MemoryStream final : public Unknown<IBStream> {
  public:
    explicit MemoryStream(std::string data = {}, int32 chunk = 1 << 30)
        : data_(std::move(data)), chunk_(chunk) {}
    tresult queryInterface(const TUID iid, void** obj) override {
        if (same_iid(iid, kFUnknownIid) || same_iid(iid, kIBStreamIid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    tresult read(void* buffer, int32 n, int32* got) override {
        if (n < 0) return kInvalidArgument;
        const size_t k =
            std::min<size_t>({static_cast<size_t>(n), static_cast<size_t>(chunk_), data_.size() - pos_});
        std::memcpy(buffer, data_.data() + pos_, k);
        pos_ += k;
        if (got) *got = static_cast<int32>(k);
        return kResultOk;
    }
    tresult write(void* buffer, int32 n, int32* wrote) override {
        if (n < 0) return kInvalidArgument;
        const size_t k = std::min<size_t>(static_cast<size_t>(n), static_cast<size_t>(chunk_));
        data_.append(static_cast<const char*>(buffer), k);
        if (wrote) *wrote = static_cast<int32>(k);
        return kResultOk;
    }
    tresult seek(int64 pos, int32 mode, int64* result) override {
        int64 base = mode == kIBSeekSet   ? 0
                     : mode == kIBSeekCur ? static_cast<int64>(pos_)
                                          : static_cast<int64>(data_.size());
        const int64 p = std::clamp<int64>(base + pos, 0, static_cast<int64>(data_.size()));
        pos_ = static_cast<size_t>(p);
        if (result) *result = p;
        return kResultOk;
    }
    tresult tell(int64* pos) override {
        if (pos) *pos = static_cast<int64>(pos_);
        return kResultOk;
    }
    const std::string& data() const { return data_; }

  private:
    std::string data_;
    size_t pos_ = 0;
    int32 chunk_;
};

class ValueQueue final : public Unknown<IParamValueQueue> {
  public:
    explicit ValueQueue(ParamID id) : id_(id) {}
    tresult queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    ParamID getParameterId() override { return id_; }
    int32 getPointCount() override { return static_cast<int32>(points_.size()); }
    tresult getPoint(int32 i, int32& offset, ParamValue& value) override {
        if (i < 0 || i >= getPointCount()) return kInvalidArgument;
        offset = points_[static_cast<size_t>(i)].first;
        value = points_[static_cast<size_t>(i)].second;
        return kResultOk;
    }
    tresult addPoint(int32 offset, ParamValue value, int32& index) override {
        points_.emplace_back(offset, value);
        index = getPointCount() - 1;
        return kResultOk;
    }

  private:
    ParamID id_;
    std::vector<std::pair<int32, ParamValue>> points_;
};

class Changes final : public Unknown<IParameterChanges> {
  public:
    tresult queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    int32 getParameterCount() override { return static_cast<int32>(queues_.size()); }
    IParamValueQueue* getParameterData(int32 i) override {
        return i >= 0 && i < getParameterCount() ? queues_[static_cast<size_t>(i)].get() : nullptr;
    }
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override {
        for (size_t i = 0; i < queues_.size(); ++i)
            if (queues_[i]->getParameterId() == id) {
                index = static_cast<int32>(i);
                return queues_[i].get();
            }
        queues_.push_back(std::make_unique<ValueQueue>(id));
        index = getParameterCount() - 1;
        return queues_.back().get();
    }
    void clear() { queues_.clear(); }

  private:
    std::vector<std::unique_ptr<ValueQueue>> queues_;
};

class Events final : public Unknown<IEventList> {
  public:
    tresult queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    int32 getEventCount() override { return static_cast<int32>(events_.size()); }
    tresult getEvent(int32 i, vst3::Event& e) override {
        if (i < 0 || i >= getEventCount()) return kInvalidArgument;
        e = events_[static_cast<size_t>(i)];
        return kResultOk;
    }
    tresult addEvent(vst3::Event& e) override {
        events_.push_back(e);
        return kResultOk;
    }
    void clear() { events_.clear(); }

  private:
    std::vector<vst3::Event> events_;
};

// The plug-in's own parameter id for a MIDI controller (IMidiMapping), if any.
std::optional<ParamID> midi_param(IMidiMapping* mm, int16 controller) {
    ParamID id = 0;
    if (!mm || mm->getMidiControllerAssignment(0, 0, controller, id) != kResultTrue) return std::nullopt;
    return id;
}

class Vst3Instance final : public Instance {
  public:
    Vst3Instance(IComponent* c, std::unique_ptr<HostContext> ctx) : c_(c), ctx_(std::move(ctx)) {
        void* p = nullptr;
        if (c_->queryInterface(kIAudioProcessorIid.bytes, &p) == kResultOk)
            ap_ = static_cast<IAudioProcessor*>(p);
        p = nullptr;
        if (c_->queryInterface(kIEditControllerIid.bytes, &p) == kResultOk)
            ec_ = static_cast<IEditController*>(p);
        p = nullptr;
        if (c_->queryInterface(kIMidiMappingIid.bytes, &p) == kResultOk) mm_ = static_cast<IMidiMapping*>(p);
        if (ec_) ec_->setComponentHandler(&handler_);
    }
    ~Vst3Instance() override {
        gui_close();
        deactivate();
        if (ec_) ec_->setComponentHandler(nullptr);
        c_->terminate();
        if (mm_) mm_->release();
        if (ec_) ec_->release();
        if (ap_) ap_->release();
        c_->release();
    }
    IComponent* component() const { return c_; }
    IAudioProcessor* processor() const { return ap_; }
    IEditController* controller() const { return ec_; }
    IMidiMapping* midi_mapping() const { return mm_; }
    Handler& handler() { return handler_; }
    uint32_t channels = 2;

    bool activate(double rate, uint32_t max_block) override {
        if (!ap_) return false;
        deactivate();
        ProcessSetup setup{kRealtime, kSample32, static_cast<int32>(max_block), rate};
        if (ap_->setupProcessing(setup) != kResultOk) return false;
        if (c_->setActive(1) != kResultOk) return false;
        active_ = true;
        if (ap_->setProcessing(1) != kResultOk) return false;
        processing_ = true;
        return true;
    }
    void deactivate() override {
        if (processing_) ap_->setProcessing(0);
        processing_ = false;
        if (active_) c_->setActive(0);
        active_ = false;
    }
    bool process(const Block& b, std::span<float* const> out) override {
        changes_.clear();
        events_.clear();
        for (const ParamEvent& pe : b.params) {
            int32 qi = 0, pi = 0;
            changes_.addParameterData(pe.id, qi)->addPoint(static_cast<int32>(pe.offset), pe.value, pi);
        }
        for (const NoteEvent& n : b.notes) {
            if (n.kind == NoteEvent::Kind::On || n.kind == NoteEvent::Kind::Off ||
                n.kind == NoteEvent::Kind::Choke) {
                vst3::Event e;
                std::memset(&e, 0, sizeof e);
                e.sample_offset = static_cast<int32>(n.offset);
                if (n.kind == NoteEvent::Kind::On) {
                    e.type = vst3::Event::kNoteOnEvent;
                    e.note_on.channel = static_cast<int16>(n.channel);
                    e.note_on.pitch = static_cast<int16>(n.key);
                    e.note_on.velocity = static_cast<float>(n.value);
                    e.note_on.note_id = -1;
                } else {
                    // VST3 has no choke: a note-off with zero velocity stands in.
                    e.type = vst3::Event::kNoteOffEvent;
                    e.note_off.channel = static_cast<int16>(n.channel);
                    e.note_off.pitch = static_cast<int16>(n.key);
                    e.note_off.velocity = n.kind == NoteEvent::Kind::Off ? static_cast<float>(n.value) : 0.0f;
                    e.note_off.note_id = -1;
                }
                events_.addEvent(e);
            } else {
                const int16 ctrl = n.kind == NoteEvent::Kind::Cc         ? static_cast<int16>(n.cc)
                                   : n.kind == NoteEvent::Kind::Pressure ? static_cast<int16>(kAfterTouch)
                                                                         : static_cast<int16>(kPitchBend);
                if (auto id = midi_param(mm_, ctrl)) {
                    int32 qi = 0, pi = 0;
                    changes_.addParameterData(*id, qi)->addPoint(static_cast<int32>(n.offset), n.value, pi);
                }
            }
        }
        vst3::ProcessContext ctx{};
        ctx.sample_rate = 48000.0;
        if (b.tempo) {
            ctx.state |= vst3::ProcessContext::kTempoValid;
            ctx.tempo = *b.tempo;
        }
        AudioBusBuffers bus{};
        bus.num_channels = static_cast<int32>(out.size());
        bus.channel_buffers32 = const_cast<float**>(out.data());
        ProcessData d{};
        d.process_mode = kRealtime;
        d.symbolic_sample_size = kSample32;
        d.num_samples = static_cast<int32>(b.frames);
        d.num_outputs = 1;
        d.outputs = &bus;
        d.input_parameter_changes = &changes_;
        d.input_events = &events_;
        d.process_context = &ctx;
        return ap_ && hooked([&] { return ap_->process(d); }) == kResultOk;
    }
    std::vector<ParamInfo> params() override {
        std::vector<ParamInfo> r;
        if (!ec_) return r;
        const int32 n = ec_->getParameterCount();
        for (int32 i = 0; i < n; ++i) {
            ParameterInfo info{};
            if (ec_->getParameterInfo(i, info) != kResultOk) continue;
            ParamInfo pi;
            pi.id = info.id;
            pi.name = fw::utf16_to_utf8(info.title, 128);
            pi.module = std::to_string(info.unit_id);
            pi.min = 0.0;
            pi.max = 1.0;
            pi.def = info.default_normalized_value;
            pi.steps = static_cast<uint32_t>(std::max(0, info.step_count));
            pi.hidden = info.flags & ParameterInfo::kIsHidden;
            pi.automatable = info.flags & ParameterInfo::kCanAutomate;
            r.push_back(pi);
        }
        return r;
    }
    std::optional<double> value(uint32_t id) override {
        if (!ec_ || !known(id)) return std::nullopt;
        return ec_->getParamNormalized(id);
    }
    std::optional<std::string> value_to_text(uint32_t id, double v) override {
        String128 s{};
        if (!ec_ || ec_->getParamStringByValue(id, v, s) != kResultOk) return std::nullopt;
        return fw::utf16_to_utf8(s, 128);
    }
    std::optional<double> text_to_value(uint32_t id, const std::string& text) override {
        std::u16string u(text.size() + 1, u'\0');
        fw::utf8_to_utf16(text, u.data(), u.size());
        ParamValue v = 0.0;
        if (!ec_ || ec_->getParamValueByString(id, u.data(), v) != kResultOk) return std::nullopt;
        return v;
    }
    bool set_value(uint32_t id, double v) override {
        return ec_ && ec_->setParamNormalized(id, v) == kResultOk;
    }
    std::optional<std::string> save_state() override {
        MemoryStream s({}, 7);
        if (c_->getState(&s) != kResultOk) return std::nullopt;
        return s.data();
    }
    bool load_state(const std::string& bytes) override {
        MemoryStream s(bytes, 5);
        return c_->setState(&s) == kResultOk;
    }
    uint32_t latency() override { return ap_ ? ap_->getLatencySamples() : 0; }
    void idle() override {
        if (ctx_->loop.timers() > 0)
            ctx_->loop.fire();
        else if (ec_)
            ec_->getParamNormalized(0); // a main-thread call: the plug-in reports pending work
    }
    int run_loop_timers() const override { return ctx_->loop.timers(); }
    int latency_reports() const override { return handler_.latency_restarts.load(); }

    bool gui_open(uint32_t parent, double scale) override {
        if (!ec_ || view_) return false;
        view_ = ec_->createView(kEditorViewName);
        if (!view_) return false;
        if (view_->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue) {
            gui_close();
            return false;
        }
        void* cs = nullptr;
        if (view_->queryInterface(kIPlugViewContentScaleSupportIid.bytes, &cs) == kResultOk && cs) {
            static_cast<IPlugViewContentScaleSupport*>(cs)->setContentScaleFactor(static_cast<float>(scale));
            static_cast<IPlugViewContentScaleSupport*>(cs)->release();
        }
        view_->setFrame(&frame_);
        if (view_->attached(reinterpret_cast<void*>(static_cast<uintptr_t>(parent)),
                            kPlatformTypeX11EmbedWindowID) != kResultOk) {
            gui_close();
            return false;
        }
        attached_ = true;
        return true;
    }
    std::optional<GuiSize> gui_size() override {
        ViewRect r{};
        if (!view_ || view_->getSize(&r) != kResultOk) return std::nullopt;
        return GuiSize{static_cast<uint32_t>(r.width()), static_cast<uint32_t>(r.height())};
    }
    std::optional<GuiSize> gui_resize(uint32_t width, uint32_t height) override {
        if (!view_ || view_->canResize() != kResultTrue) return std::nullopt;
        ViewRect r{0, 0, static_cast<int32>(width), static_cast<int32>(height)};
        if (view_->checkSizeConstraint(&r) != kResultTrue || view_->onSize(&r) != kResultOk)
            return std::nullopt;
        return GuiSize{static_cast<uint32_t>(r.width()), static_cast<uint32_t>(r.height())};
    }
    void gui_close() override {
        if (!view_) return;
        if (attached_) view_->removed();
        attached_ = false;
        view_->setFrame(nullptr);
        view_->release();
        view_ = nullptr;
    }
    std::vector<Gesture> take_gestures() override { return handler_.log.take(); }

  private:
    bool known(uint32_t id) {
        if (ids_.empty())
            for (const ParamInfo& p : params())
                ids_.push_back(p.id);
        return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
    }
    IComponent* c_;
    std::unique_ptr<HostContext> ctx_;
    IAudioProcessor* ap_ = nullptr;
    IEditController* ec_ = nullptr;
    IMidiMapping* mm_ = nullptr;
    Handler handler_;
    PlugFrame frame_{ctx_->loop};
    IPlugView* view_ = nullptr;
    bool attached_ = false;
    Changes changes_;
    Events events_;
    std::vector<uint32_t> ids_;
    bool active_ = false;
    bool processing_ = false;
};

class Vst3Library final : public Library {
  public:
    Vst3Library(void* handle) : handle_(handle) {}
    ~Vst3Library() override {
        if (factory_) factory_->release();
        if (auto exit = reinterpret_cast<ModuleExitProc>(dlsym(handle_, "ModuleExit"))) exit();
        close_library(handle_);
    }
    bool init(std::string* error) {
        auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(handle_, "ModuleEntry"));
        auto get = reinterpret_cast<GetFactoryProc>(dlsym(handle_, "GetPluginFactory"));
        if (!entry || !get) return fail(error, "missing VST3 module functions");
        if (!entry(handle_)) return fail(error, "ModuleEntry failed");
        factory_ = get();
        if (!factory_) return fail(error, "GetPluginFactory gave null");
        return true;
    }
    Api api() const override { return Api::Vst3; }
    void* handle() const override { return handle_; }
    IPluginFactory* factory() const { return factory_; }
    std::unique_ptr<Instance> create() override {
        PClassInfo info{};
        if (factory_->countClasses() < 1 || factory_->getClassInfo(0, &info) != kResultOk) return nullptr;
        void* obj = nullptr;
        if (factory_->createInstance(info.cid, kIComponentIid.bytes, &obj) != kResultOk || !obj)
            return nullptr;
        auto* c = static_cast<IComponent*>(obj);
        auto ctx = std::make_unique<HostContext>(vst3_offer_run_loop);
        if (c->initialize(&ctx->app) != kResultOk) {
            c->release();
            return nullptr;
        }
        // A host initialises the controller face too; the same object must accept it.
        void* ec = nullptr;
        if (c->queryInterface(kIEditControllerIid.bytes, &ec) == kResultOk && ec) {
            static_cast<IEditController*>(ec)->initialize(&ctx->app);
            static_cast<IEditController*>(ec)->release();
        }
        return std::make_unique<Vst3Instance>(c, std::move(ctx));
    }

  private:
    static bool fail(std::string* error, const char* what) {
        if (error) *error = what;
        return false;
    }
    void* handle_;
    IPluginFactory* factory_ = nullptr;
};

} // namespace

std::unique_ptr<Library> Library::open(Api api, const std::string& path, std::string* error) {
    std::string file = path;
    if (api == Api::Vst3 && file.size() > 5 && file.substr(file.size() - 5) == ".vst3") {
        const std::string stem =
            file.substr(file.find_last_of('/') + 1, file.size() - file.find_last_of('/') - 6);
        file += "/Contents/x86_64-linux/" + stem + ".so";
    }
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        if (error) *error = dlerror();
        return nullptr;
    }
    if (api == Api::Clap) {
        auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(h, "clap_entry"));
        if (!entry) {
            if (error) *error = "no clap_entry";
            dlclose(h);
            return nullptr;
        }
        auto lib = std::make_unique<ClapLibrary>(h, entry, file);
        if (!lib->init(error)) return nullptr;
        return lib;
    }
    auto lib = std::make_unique<Vst3Library>(h);
    if (!lib->init(error)) return nullptr;
    return lib;
}

std::optional<std::vector<ScriptNote>> parse_notes(const std::string& text, std::string* error) {
    std::vector<ScriptNote> notes;
    std::stringstream all(text);
    std::string item;
    while (std::getline(all, item, ',')) {
        if (item.empty()) continue;
        ScriptNote n;
        char c1 = 0, c2 = 0, c3 = 0;
        std::stringstream s(item);
        if (!(s >> n.time >> c1 >> n.key >> c2 >> n.velocity >> c3 >> n.length) || c1 != ':' || c2 != ':' ||
            c3 != ':' || !(s >> std::ws).eof() || !(n.time >= 0) || n.key < 0 || n.key > 127 ||
            !(n.velocity > 0 && n.velocity <= 1) || !(n.length > 0)) {
            if (error) *error = "bad note '" + item + "' (want t:key:vel:len, seconds, key 0..127, vel 0..1)";
            return std::nullopt;
        }
        notes.push_back(n);
    }
    return notes;
}

std::optional<Render> render(Instance& inst, const std::vector<ScriptNote>& notes, double rate,
                             double seconds, uint32_t block, std::optional<double> tempo) {
    const uint64_t total = static_cast<uint64_t>(std::llround(seconds * rate));
    struct Timed {
        uint64_t at;
        bool on;
        int key;
        double vel;
    };
    std::vector<Timed> timeline;
    for (const ScriptNote& n : notes) {
        timeline.push_back({static_cast<uint64_t>(std::llround(n.time * rate)), true, n.key, n.velocity});
        timeline.push_back(
            {static_cast<uint64_t>(std::llround((n.time + n.length) * rate)), false, n.key, 0.0});
    }
    std::stable_sort(timeline.begin(), timeline.end(),
                     [](const Timed& a, const Timed& b) { return a.at < b.at; });
    Render r;
    r.left.assign(total, 0.0f);
    r.right.assign(total, 0.0f);
    std::mt19937 rng(1234);
    size_t next = 0;
    for (uint64_t pos = 0; pos < total;) {
        uint32_t frames = block ? block : 1 + rng() % 700;
        frames = static_cast<uint32_t>(std::min<uint64_t>(frames, total - pos));
        Block b;
        b.frames = frames;
        b.tempo = tempo;
        while (next < timeline.size() && timeline[next].at < pos + frames) {
            const Timed& t = timeline[next++];
            NoteEvent e;
            e.offset = static_cast<uint32_t>(t.at < pos ? 0 : t.at - pos);
            e.kind = t.on ? NoteEvent::Kind::On : NoteEvent::Kind::Off;
            e.key = t.key;
            e.value = t.on ? t.vel : 0.0;
            b.notes.push_back(e);
        }
        float* out[2] = {r.left.data() + pos, r.right.data() + pos};
        if (!inst.process(b, out)) return std::nullopt;
        inst.idle();
        pos += frames;
    }
    return r;
}

bool write_wav(const std::string& path, const Render& r, double rate) {
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    const uint32_t frames = static_cast<uint32_t>(r.left.size());
    const uint32_t data_bytes = frames * 2 * 4;
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + data_bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 8);
    u16(8);
    u16(32);
    f.write("data", 4);
    u32(data_bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        f.write(reinterpret_cast<const char*>(&r.left[i]), 4);
        f.write(reinterpret_cast<const char*>(&r.right[i]), 4);
    }
    return static_cast<bool>(f);
}

} // namespace host

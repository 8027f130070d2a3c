// The VST3 half of the test host: the host context and run loop, component handler, frame,
// streams, parameter changes and events, as a VST3 host makes them.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "framework/vst3/vst3_abi.h"
#include "framework/wrapper/wrapper.h"
#include "tests/host/host_detail.h"

namespace host::detail {
namespace {

using namespace vst3;

// Loads a VST3 module and drives it through its COM-style interfaces as a host would. open_vst3
// wraps the module in a Vst3Library, whose create makes and initialises a component and hands it
// to a Vst3Instance. That instance turns the test host's calls into VST3 ones: process refills one
// Changes and one Events list per block, state travels through a MemoryStream, and edits come back
// through the Handler's log. The HostContext with its run loop must outlive the component, and
// instances must go before their library.
bool same_iid(const TUID a, const Iid& b) {
    return b.matches(a);
}

// Counts references for the host's own interface objects without tying their lifetime to the
// count. They are members, locals or held by unique_ptr, so a plug-in that releases once too often
// cannot delete them, and one that keeps a reference cannot keep them alive. The count is atomic
// because a plug-in may call from several threads.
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
    // Follows the COM rule: a pointer handed out carries a new reference for the caller, and a
    // refused request sets the result to null.
    tresult queryInterface(const TUID iid, void** obj) override {
        if (same_iid(iid, kFUnknownIid) || same_iid(iid, kIRunLoopIid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The loop watches no file descriptors; a plug-in gets timers from it and nothing else.
    tresult registerEventHandler(IEventHandler*, FileDescriptor) override { return kNotImplemented; }
    tresult unregisterEventHandler(IEventHandler*) override { return kNotImplemented; }
    // The interval is ignored: a handler runs once for each fire(), so the test decides how fast
    // time passes. A handler registered twice is listed twice and has to be unregistered twice.
    tresult registerTimer(ITimerHandler* h, TimerInterval) override {
        if (!h) return kInvalidArgument;
        // This reference keeps the handler alive while it is listed; unregisterTimer gives it
        // back.
        h->addRef();
        timers_.push_back(h);
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* h) override {
        auto it = std::find(timers_.begin(), timers_.end(), h);
        if (it == timers_.end()) return kInvalidArgument;
        // Erased before the release, since the release may destroy the handler and the list must
        // not still point to it.
        timers_.erase(it);
        h->release();
        return kResultOk;
    }
    void fire() {
        // Walks a copy, because a handler may register or unregister timers from inside onTimer,
        // which would invalidate the iterators of the real list.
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
    // A null loop means that the plug-in finds no run loop through the context.
    explicit HostApp(RunLoop* loop) : loop_(loop) {}
    tresult queryInterface(const TUID iid, void** obj) override {
        if (same_iid(iid, kFUnknownIid) || same_iid(iid, kIHostApplicationIid)) {
            *obj = this;
            addRef();
            return kResultOk;
        }
        // The answer is the loop object itself, so the new reference is counted there and not on
        // this object.
        if (loop_ && same_iid(iid, kIRunLoopIid)) return loop_->queryInterface(iid, obj);
        *obj = nullptr;
        return kNoInterface;
    }
    // sizeof covers the terminating null: 11 units, 22 bytes, well inside the 128 units of a
    // String128.
    tresult getName(String128 name) override {
        const char16_t n[] = u"orvel-host";
        std::memcpy(name, n, sizeof n);
        return kResultOk;
    }
    // This host makes no objects, such as messages, for the plug-in, so a plug-in must manage
    // without them.
    tresult createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        return kResultFalse;
    }

  private:
    RunLoop* loop_;
};

// `loop` is declared before `app` so that it exists before and after the object that points to it.
// The loop is present even when `app` does not offer it, because PlugFrame offers it on its own.
struct HostContext {
    RunLoop loop;
    HostApp app;
    explicit HostContext(bool with_loop) : app(with_loop ? &loop : nullptr) {}
};

// Receives what the plug-in's editor does to parameters and writes it to the log in the order of
// arrival. Begin and end carry no value, so 0.0 stands in their entries.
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
    // `flags` is a bit mask. A change of latency is counted for latency_reports; the other flags
    // are accepted and have no effect here.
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
    // Grants the size that was asked for at once. The view's onSize therefore runs inside the
    // plug-in's own call to resizeView.
    tresult resizeView(IPlugView* view, ViewRect* r) override {
        return view && r ? view->onSize(r) : kInvalidArgument;
    }

  private:
    RunLoop& loop_;
};

// A memory stream that moves at most `chunk` bytes per call.
class MemoryStream final : public Unknown<IBStream> {
  public:
    // A small chunk forces short transfers, which a plug-in must handle by looping on the returned
    // count: 12 bytes read with a chunk of 5 arrive as 5, 5 and 2. The default of 1 << 30 leaves
    // ordinary sizes whole.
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
    // The end of the data is no error: the call succeeds with a count of 0, so a reader has to
    // look at `got` to know when to stop.
    tresult read(void* buffer, int32 n, int32* got) override {
        if (n < 0) return kInvalidArgument;
        // pos_ stays at or below the data size, here and through the clamp in seek, so the
        // unsigned subtraction cannot wrap.
        const size_t k =
            std::min<size_t>({static_cast<size_t>(n), static_cast<size_t>(chunk_), data_.size() - pos_});
        std::memcpy(buffer, data_.data() + pos_, k);
        pos_ += k;
        if (got) *got = static_cast<int32>(k);
        return kResultOk;
    }
    // Adds at the end of the data and leaves pos_, the read position, where it was. With a chunk
    // of 7, a request for 20 bytes takes 7, and the caller has to send the other 13 again.
    tresult write(void* buffer, int32 n, int32* wrote) override {
        if (n < 0) return kInvalidArgument;
        const size_t k = std::min<size_t>(static_cast<size_t>(n), static_cast<size_t>(chunk_));
        data_.append(static_cast<const char*>(buffer), k);
        if (wrote) *wrote = static_cast<int32>(k);
        return kResultOk;
    }
    // A mode that is neither set nor current counts from the end. The target is clamped to the
    // data: with 10 bytes and the position at 4, moving on by 20 stops at 10.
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

// The points of one parameter within a block, kept in the order they were added. Nothing sorts
// them by offset, so the caller must add them in time order.
class ValueQueue final : public Unknown<IParamValueQueue> {
  public:
    explicit ValueQueue(ParamID id) : id_(id) {}
    // Offers no interface at all: the plug-in gets this object by pointer for the length of a
    // process call and has nothing to query. Changes and Events do the same.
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

// Holds one queue per parameter for the current block. The queues sit behind unique_ptr so that a
// pointer handed out stays valid when the vector grows; clear() ends them.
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
    // Returns the existing queue for an id seen before, so two changes of one parameter in a block
    // become two points in one queue and not two queues.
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

// Keeps copies of the block's events in the order they were added; getEvent copies one out and
// refuses an index out of range.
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
    // Asks about bus 0 and channel 0. No mapping interface and no assignment give the same empty
    // answer, which process takes as a reason to drop the event.
    ParamID id = 0;
    if (!mm || mm->getMidiControllerAssignment(0, 0, controller, id) != kResultTrue) return std::nullopt;
    return id;
}

// Owns the component reference that create obtained, plus one for each further interface it finds.
// ap_, ec_ and mm_ stay null when the component lacks that interface, so the methods test them
// before use.
class Vst3Instance final : public Instance {
  public:
    Vst3Instance(IComponent* c, std::unique_ptr<HostContext> ctx) : c_(c), ctx_(std::move(ctx)) {
        void* p = nullptr;
        if (c_->queryInterface(kIAudioProcessorIid.bytes, &p) == kResultOk)
            ap_ = static_cast<IAudioProcessor*>(p);
        // Cleared before the next query, so that a pointer from the previous one cannot be taken
        // for its result.
        p = nullptr;
        if (c_->queryInterface(kIEditControllerIid.bytes, &p) == kResultOk)
            ec_ = static_cast<IEditController*>(p);
        p = nullptr;
        if (c_->queryInterface(kIMidiMappingIid.bytes, &p) == kResultOk) mm_ = static_cast<IMidiMapping*>(p);
        if (ec_) ec_->setComponentHandler(&handler_);
    }
    // Takes things down in the reverse order of use: the view, then processing, then the handler,
    // then terminate, and the references last. The host objects are members and live until this
    // body has ended, so the plug-in can still call them during terminate.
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

    // The setup has to be given while the component is inactive, so a running one is stopped
    // first; calling this again with another rate is therefore fine. The flags are set step by
    // step: if setProcessing fails, active_ is true and processing_ false, and a later deactivate
    // undoes just the activation.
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
    // Stops processing before the component is made inactive, the reverse of activate. The flags
    // make a second call do nothing.
    void deactivate() override {
        if (processing_) ap_->setProcessing(0);
        processing_ = false;
        if (active_) c_->setActive(0);
        active_ = false;
    }
    bool process(const Block& b, std::span<float* const> out) override {
        // The lists are reused from block to block; without clearing, old changes and notes would
        // be sent again.
        changes_.clear();
        events_.clear();
        // Parameter changes go in before those made from MIDI controllers below, so when both
        // reach the same parameter, its points stand in that order whatever their offsets.
        for (const ParamEvent& pe : b.params) {
            int32 qi = 0, pi = 0;
            changes_.addParameterData(pe.id, qi)->addPoint(static_cast<int32>(pe.offset), pe.value, pi);
        }
        for (const NoteEvent& n : b.notes) {
            if (n.kind == NoteEvent::Kind::On || n.kind == NoteEvent::Kind::Off ||
                n.kind == NoteEvent::Kind::Choke) {
                vst3::Event e;
                // Clears the whole event, so the fields not set below hold zero and not leftover
                // stack bytes.
                std::memset(&e, 0, sizeof e);
                e.sample_offset = static_cast<int32>(n.offset);
                if (n.kind == NoteEvent::Kind::On) {
                    e.type = vst3::Event::kNoteOnEvent;
                    e.note_on.channel = static_cast<int16>(n.channel);
                    e.note_on.pitch = static_cast<int16>(n.key);
                    e.note_on.velocity = static_cast<float>(n.value);
                    // -1 means that the note has no id of its own, so the plug-in has to pair a
                    // note-off with its note by channel and pitch.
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
                // VST3 delivers no controller events to a plug-in; a controller arrives as a
                // change of the parameter that the plug-in has mapped to it. Kinds other than
                // notes, Cc and Pressure are taken as pitch bend.
                const int16 ctrl = n.kind == NoteEvent::Kind::Cc         ? static_cast<int16>(n.cc)
                                   : n.kind == NoteEvent::Kind::Pressure ? static_cast<int16>(kAfterTouch)
                                                                         : static_cast<int16>(kPitchBend);
                // A controller without a mapping is dropped. The value is passed on as it is, so
                // it must already be normalised to 0..1.
                if (auto id = midi_param(mm_, ctrl)) {
                    int32 qi = 0, pi = 0;
                    changes_.addParameterData(*id, qi)->addPoint(static_cast<int32>(n.offset), n.value, pi);
                }
            }
        }
        vst3::ProcessContext ctx{};
        ctx.sample_rate = 48000.0;
        // The tempo counts only with its flag set; without one the plug-in sees a context that
        // makes no statement about tempo.
        if (b.tempo) {
            ctx.state |= vst3::ProcessContext::kTempoValid;
            ctx.tempo = *b.tempo;
        }
        AudioBusBuffers bus{};
        bus.num_channels = static_cast<int32>(out.size());
        // The cast drops the const of the pointer array, as the ABI's field demands; the samples
        // behind the pointers are writable anyway.
        bus.channel_buffers32 = const_cast<float**>(out.data());
        ProcessData d{};
        d.process_mode = kRealtime;
        d.symbolic_sample_size = kSample32;
        d.num_samples = static_cast<int32>(b.frames);
        // One output bus and, as `d` starts zeroed, no input bus. The structures named here are
        // locals or reused members, so the plug-in may use them during this call and not after it.
        d.num_outputs = 1;
        d.outputs = &bus;
        d.input_parameter_changes = &changes_;
        d.input_events = &events_;
        d.process_context = &ctx;
        return ap_ && hooked([&] { return ap_->process(d); }) == kResultOk;
    }
    // Lists the controller's parameters in VST3 terms, where values run from 0 to 1. An index
    // whose info call fails is left out, so the list can be shorter than the reported count. A
    // step count of 0 means continuous, and a negative one is raised to 0.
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
    // getParamNormalized returns a bare number and cannot report an unknown id, so the id is
    // looked up first.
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
        // One unit per byte plus the null is enough, because UTF-8 never needs fewer bytes than
        // UTF-16 needs units: a two-byte letter becomes one unit, a four-byte character two.
        std::u16string u(text.size() + 1, u'\0');
        fw::utf8_to_utf16(text, u.data(), u.size());
        ParamValue v = 0.0;
        if (!ec_ || ec_->getParamValueByString(id, u.data(), v) != kResultOk) return std::nullopt;
        return v;
    }
    // Goes to the controller interface at once, with no sample offset; changes timed within a
    // block travel through Block::params.
    bool set_value(uint32_t id, double v) override {
        return ec_ && ec_->setParamNormalized(id, v) == kResultOk;
    }
    std::optional<std::string> save_state() override {
        // The 7-byte limit, and the 5-byte one in load_state, make the plug-in save and load in
        // pieces; one that ignores the returned count loses data and fails the test.
        MemoryStream s({}, 7);
        if (c_->getState(&s) != kResultOk) return std::nullopt;
        return s.data();
    }
    bool load_state(const std::string& bytes) override {
        MemoryStream s(bytes, 5);
        return c_->setState(&s) == kResultOk;
    }
    // Without a processor this gives 0, whereas tail gives no value, so 0 there is a real answer.
    uint32_t latency() override { return ap_ ? ap_->getLatencySamples() : 0; }
    std::optional<uint32_t> tail() override {
        if (!ap_) return std::nullopt;
        return ap_->getTailSamples();
    }
    // A registered timer does the plug-in's main-thread work when there is one. Otherwise the
    // parameter query is made for its side effect and the value is dropped.
    void idle() override {
        if (ctx_->loop.timers() > 0)
            ctx_->loop.fire();
        else if (ec_)
            ec_->getParamNormalized(0); // a main-thread call: the plug-in reports pending work
    }
    int run_loop_timers() const override { return ctx_->loop.timers(); }
    int latency_reports() const override { return handler_.latency_restarts.load(); }

    // Refuses a second view while one is open. From createView on, each failure goes through
    // gui_close, which leaves out removed() as long as attached_ is false.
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
            // The scale is given before the view is attached, so it is known when the view builds
            // its window. The interface is optional, and its reference is given back straight
            // away.
            static_cast<IPlugViewContentScaleSupport*>(cs)->setContentScaleFactor(static_cast<float>(scale));
            static_cast<IPlugViewContentScaleSupport*>(cs)->release();
        }
        // The frame comes before attached, since a view may ask it for the run loop while
        // attaching.
        view_->setFrame(&frame_);
        // The X11 window id is passed as the pointer's value; it is not an address to read from.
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
    // checkSizeConstraint may change the rectangle, so the size returned is the one the view
    // settled on and can differ from the one asked for. No value means that the view is missing,
    // cannot be resized or refused.
    std::optional<GuiSize> gui_resize(uint32_t width, uint32_t height) override {
        if (!view_ || view_->canResize() != kResultTrue) return std::nullopt;
        ViewRect r{0, 0, static_cast<int32>(width), static_cast<int32>(height)};
        if (view_->checkSizeConstraint(&r) != kResultTrue || view_->onSize(&r) != kResultOk)
            return std::nullopt;
        return GuiSize{static_cast<uint32_t>(r.width()), static_cast<uint32_t>(r.height())};
    }
    // Does nothing without a view, so the destructor and the failure paths can call it freely. The
    // frame is taken back before the release, so the view no longer points to it.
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
    // Fetches the ids on first use and keeps them, so ids a plug-in adds later are not seen. A
    // list that comes back empty is asked for again on the next call.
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
    // Reads ctx_ in its initialiser, so it must stay declared after ctx_; members are built in the
    // order of declaration.
    PlugFrame frame_{ctx_->loop};
    IPlugView* view_ = nullptr;
    bool attached_ = false;
    Changes changes_;
    Events events_;
    std::vector<uint32_t> ids_;
    bool active_ = false;
    bool processing_ = false;
};

// Owns the module handle and the factory. Instances run code from the module, so they must be
// destroyed before this object.
class Vst3Library final : public Library {
  public:
    Vst3Library(void* handle) : handle_(handle) {}
    // The factory's code lives in the module, so it is released before ModuleExit, and the handle
    // is closed last.
    ~Vst3Library() override {
        if (factory_) factory_->release();
        if (auto exit = reinterpret_cast<ModuleExitProc>(dlsym(handle_, "ModuleExit"))) exit();
        close_library(handle_);
    }
    // Both required functions are looked up before either is called, so a file that lacks one is
    // turned down without being started. ModuleEntry has to succeed before the factory is asked
    // for.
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
    // Makes the first class the factory lists and asks for its component interface. The result is
    // null when a step fails.
    std::unique_ptr<Instance> create() override {
        PClassInfo info{};
        if (factory_->countClasses() < 1 || factory_->getClassInfo(0, &info) != kResultOk) return nullptr;
        void* obj = nullptr;
        if (factory_->createInstance(info.cid, kIComponentIid.bytes, &obj) != kResultOk || !obj)
            return nullptr;
        auto* c = static_cast<IComponent*>(obj);
        // The flag is read here, so changing it later affects new instances and not existing ones.
        auto ctx = std::make_unique<HostContext>(vst3_offer_run_loop);
        if (c->initialize(&ctx->app) != kResultOk) {
            // The component refused to initialise, so its reference is given back here; otherwise
            // the instance takes it over below.
            c->release();
            return nullptr;
        }
        // A host initialises the controller face too; the same object must accept it.
        void* ec = nullptr;
        if (c->queryInterface(kIEditControllerIid.bytes, &ec) == kResultOk && ec) {
            static_cast<IEditController*>(ec)->initialize(&ctx->app);
            // This reference was just for the call; Vst3Instance queries the controller again and
            // keeps its own.
            static_cast<IEditController*>(ec)->release();
        }
        return std::make_unique<Vst3Instance>(c, std::move(ctx));
    }

  private:
    void* handle_;
    IPluginFactory* factory_ = nullptr;
};

} // namespace

// Takes over the handle on failure as well: when init fails, the library object is destroyed here
// and closes it, so the caller must not close it again.
std::unique_ptr<Library> open_vst3(void* handle, std::string* error) {
    auto lib = std::make_unique<Vst3Library>(handle);
    if (!lib->init(error)) return nullptr;
    return lib;
}

} // namespace host::detail

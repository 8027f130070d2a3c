#include "framework/vst3/vst3_wrapper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "framework/log.h"
#include "framework/numeric.h"
#include "framework/state.h"
#include "framework/wrapper/blocks.h"
#include "framework/wrapper/editor_glue.h"
#include "framework/wrapper/vst3_unknown.h"

namespace fw::vst3_wrapper {
namespace {

using namespace vst3;

constexpr size_t kEventCapacity = 16384;
constexpr size_t kMaxStateBytes = 64u << 20;
constexpr const char* kSdkVersion = "VST 3.6.14";
constexpr const char* kCategory = "Audio Module Class";
constexpr uint32 kClassFlags = 2;
constexpr uint32 kDefaultMaxBlock = 4096;
constexpr uint32 kMaxBlockLimit = 1u << 20;

struct Proxy {
    CtrlNumber controller;
    const char* name;
    float default_value;
};
constexpr Proxy kProxies[] = {
    {1, "MIDI CC 1", 0.0f},
    {2, "MIDI CC 2", 0.0f},
    {11, "MIDI CC 11", 1.0f},
    {64, "MIDI CC 64", 0.0f},
    {120, "MIDI CC 120", 0.0f},
    {123, "MIDI CC 123", 0.0f},
    {kAfterTouch, "Channel Pressure", 0.0f},
    {kPitchBend, "Pitch Bend", 0.5f},
};
constexpr int32 kProxyCount = static_cast<int32>(std::size(kProxies));

int proxy_index(ParamID id) {
    for (int i = 0; i < kProxyCount; ++i)
        if (proxy_param_id(kProxies[i].controller) == id) return i;
    return -1;
}

// IComponent and IEditController both name setState/getState with one signature: these two
// faces route each to its own method.
class ComponentFace : public IComponent {
  public:
    tresult setState(IBStream* s) override { return component_set_state(s); }
    tresult getState(IBStream* s) override { return component_get_state(s); }
    virtual tresult component_set_state(IBStream* s) = 0;
    virtual tresult component_get_state(IBStream* s) = 0;
};
class ControllerFace : public IEditController {
  public:
    tresult setState(IBStream* s) override { return controller_set_state(s); }
    tresult getState(IBStream* s) override { return controller_get_state(s); }
    virtual tresult controller_set_state(IBStream* s) = 0;
    virtual tresult controller_get_state(IBStream* s) = 0;
};

class Component final
    : public Unknown<Component, ComponentFace, IAudioProcessor, ControllerFace, IMidiMapping, IUnitInfo> {
  public:
    static constexpr const char* kReleaseCall = "vst3 release";

    explicit Component(const PluginExport& exp)
        : info_(exp.info()), plugin_(exp.create()), params_(plugin_->params()),
          map_(params_ ? params_->param_map() : std::vector<ParamMapEntry>{}), table_(map_) {
        editor_ = plugin_->editor();
        if (editor_) gestures_ = std::make_unique<QueuedHostContext>(PluginApi::Vst3, table_, nullptr);
        for (int i = 0; i < kProxyCount; ++i)
            proxy_values_[i].store(kProxies[i].default_value);
    }
    ~Component() {
        // A host that releases without terminate: drop what the host lent us.
        if (frame_loop_) {
            frame_loop_->unregisterTimer(&timer_);
            frame_loop_->release();
        }
        if (run_loop_) {
            run_loop_->unregisterTimer(&timer_);
            run_loop_->release();
        }
        if (handler_) handler_->release();
    }

    // FUnknown: IPluginBase and FUnknown itself answer with the component face.
    auto faces() {
        IComponent* component = this;
        return std::array{
            Face{kFUnknownIid, component},
            Face{kIPluginBaseIid, component},
            Face{kIComponentIid, component},
            Face{kIAudioProcessorIid, static_cast<IAudioProcessor*>(this)},
            Face{kIEditControllerIid, static_cast<IEditController*>(this)},
            Face{kIMidiMappingIid, static_cast<IMidiMapping*>(this)},
            Face{kIUnitInfoIid, static_cast<IUnitInfo*>(this)},
        };
    }

    // IPluginBase (shared by the component and controller faces)
    tresult initialize(FUnknown* context) override {
        return guarded("vst3 initialize", static_cast<tresult>(kInternalError), [&]() -> tresult {
            if (initialized_) return kResultOk; // the controller face of the same object
            initialized_ = true;
            if (context) {
                void* loop = nullptr;
                if (context->queryInterface(kIRunLoopIid.bytes, &loop) == kResultOk && loop) {
                    run_loop_ = static_cast<IRunLoop*>(loop);
                    if (run_loop_->registerTimer(&timer_, 50) != kResultOk) {
                        run_loop_->release();
                        run_loop_ = nullptr;
                    }
                }
            }
            return kResultOk;
        });
    }
    tresult terminate() override {
        return guarded("vst3 terminate", static_cast<tresult>(kInternalError), [&]() -> tresult {
            if (run_loop_) {
                run_loop_->unregisterTimer(&timer_);
                run_loop_->release();
                run_loop_ = nullptr;
            }
            if (handler_) {
                handler_->release();
                handler_ = nullptr;
            }
            active_ = false;
            processing_ = false;
            initialized_ = false;
            return kResultOk;
        });
    }

    // IComponent
    tresult getControllerClassId(TUID) override { return kResultFalse; }
    tresult setIoMode(IoMode) override { return kResultOk; }
    int32 getBusCount(MediaType type, BusDirection dir) override {
        if (type == kAudio) return dir == kOutput ? 1 : 0;
        if (type == kEvent) return dir == kInput ? 1 : 0;
        return 0;
    }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override {
        if (index != 0) return kInvalidArgument;
        std::memset(&bus, 0, sizeof bus);
        bus.media_type = type;
        bus.direction = dir;
        bus.bus_type = kMain;
        bus.flags = BusInfo::kDefaultActive;
        if (type == kAudio && dir == kOutput) {
            bus.channel_count = output_arrangement_ == kArrMono ? 1 : 2;
            utf8_to_utf16("Output", bus.name, 128);
            return kResultOk;
        }
        if (type == kEvent && dir == kInput) {
            bus.channel_count = 16;
            utf8_to_utf16("MIDI In", bus.name, 128);
            return kResultOk;
        }
        return kInvalidArgument;
    }
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool) override {
        if (index != 0) return kInvalidArgument;
        if ((type == kAudio && dir == kOutput) || (type == kEvent && dir == kInput)) return kResultOk;
        return kInvalidArgument;
    }
    tresult setActive(TBool state) override {
        return guarded("vst3 setActive", static_cast<tresult>(kInternalError), [&]() -> tresult {
            poll_main_thread();
            if (!state) {
                active_ = false;
                processing_ = false;
                return kResultOk;
            }
            if (!initialized_) return kNotInitialized;
            if (active_) return kResultOk;
            prepare_params(map_, static_cast<float>(sample_rate_));
            if (!plugin_->initialize(static_cast<float>(sample_rate_), max_block_)) return kResultFalse;
            events_.reserve(kEventCapacity);
            active_ = true;
            processing_ = false;
            return kResultOk;
        });
    }
    tresult component_set_state(IBStream* stream) override {
        return guarded("vst3 setState", static_cast<tresult>(kInternalError), [&]() -> tresult {
            poll_main_thread();
            if (!stream || !params_) return kInvalidArgument;
            std::string data;
            char chunk[16384];
            while (true) {
                int32 got = 0;
                const tresult r = stream->read(chunk, sizeof chunk, &got);
                if (got < 0 || got > static_cast<int32>(sizeof chunk)) return kResultFalse;
                if (got > 0) {
                    if (data.size() + static_cast<size_t>(got) > kMaxStateBytes) return kResultFalse;
                    data.append(chunk, static_cast<size_t>(got));
                }
                if (r != kResultOk || got == 0) break;
            }
            const StateLoadResult res = load_state(*params_, data);
            if (!res.ok) {
                log::warn("state load refused: " + res.error);
                return kResultFalse;
            }
            return kResultOk;
        });
    }
    tresult component_get_state(IBStream* stream) override {
        return guarded("vst3 getState", static_cast<tresult>(kInternalError), [&]() -> tresult {
            poll_main_thread();
            if (!stream || !params_) return kInvalidArgument;
            std::string json = save_state(*params_, info_.version);
            size_t done = 0;
            while (done < json.size()) {
                const int32 want = static_cast<int32>(std::min<size_t>(json.size() - done, 1u << 20));
                int32 wrote = 0;
                if (stream->write(json.data() + done, want, &wrote) != kResultOk || wrote <= 0)
                    return kResultFalse;
                done += static_cast<size_t>(std::min(wrote, want));
            }
            return kResultOk;
        });
    }

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 num_ins, SpeakerArrangement* outputs,
                               int32 num_outs) override {
        if (active_) return kResultFalse;
        if (num_ins < 0 || num_outs < 0) return kInvalidArgument;
        (void)inputs;
        if (num_ins != 0 || num_outs != 1 || !outputs) return kResultFalse;
        if (outputs[0] != kArrStereo && outputs[0] != kArrMono) return kResultFalse;
        output_arrangement_ = outputs[0];
        return kResultTrue;
    }
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override {
        if (dir != kOutput || index != 0) return kInvalidArgument;
        arr = output_arrangement_;
        return kResultOk;
    }
    tresult canProcessSampleSize(int32 size) override {
        return size == kSample32 ? kResultTrue : kResultFalse;
    }
    uint32 getLatencySamples() override { return latency_.get(); }
    tresult setupProcessing(ProcessSetup& setup) override {
        if (active_) return kResultFalse;
        if (setup.symbolic_sample_size != kSample32) return kResultFalse;
        if (!std::isfinite(setup.sample_rate) || setup.sample_rate <= 0.0 || setup.sample_rate > 1.0e7)
            return kInvalidArgument;
        if (setup.max_samples_per_block <= 0) return kInvalidArgument;
        sample_rate_ = setup.sample_rate;
        max_block_ = std::min<uint32>(static_cast<uint32>(setup.max_samples_per_block), kMaxBlockLimit);
        return kResultOk;
    }
    tresult setProcessing(TBool state) override {
        return guarded_rt("vst3 setProcessing", static_cast<tresult>(kInternalError), [&]() -> tresult {
            if (!state) {
                processing_ = false;
                return kResultOk;
            }
            if (!active_) return kNotInitialized;
            if (!processing_) {
                ScopedFlushDenormals ftz;
                plugin_->reset();
                processing_ = true;
            }
            return kResultOk;
        });
    }
    tresult process(ProcessData& data) override {
        return guarded_rt("vst3 process", static_cast<tresult>(kInternalError),
                          [&] { return process_block(data); });
    }
    uint32 getTailSamples() override { return 0; }

    // IEditController
    tresult setComponentState(IBStream*) override {
        poll_main_thread();
        return kResultOk; // one object: the component state is already applied
    }
    // The controller keeps no state of its own: everything is in the component state.
    tresult controller_set_state(IBStream*) override { return kResultOk; }
    tresult controller_get_state(IBStream*) override { return kResultOk; }
    int32 getParameterCount() override { return static_cast<int32>(table_.size()) + kProxyCount; }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override {
        return guarded("vst3 getParameterInfo", static_cast<tresult>(kInternalError), [&]() -> tresult {
            poll_main_thread();
            if (index < 0 || index >= getParameterCount()) return kInvalidArgument;
            std::memset(&info, 0, sizeof info);
            if (static_cast<uint32>(index) < table_.size()) {
                const HostParam& hp = table_.at(static_cast<uint32>(index));
                const Param& p = *hp.param;
                info.id = hp.id;
                utf8_to_utf16(p.name(), info.title, 128);
                utf8_to_utf16(p.name(), info.short_title, 128);
                utf8_to_utf16(p.unit(), info.units, 128);
                info.step_count = static_cast<int32>(p.step_count());
                info.default_normalized_value = p.host_default_normalized();
                info.unit_id = hp.unit;
                int32 flags = 0;
                if (p.hidden())
                    flags |= ParameterInfo::kIsHidden;
                else if (p.automatable())
                    flags |= ParameterInfo::kCanAutomate;
                if (hp.kind == ParamKind::Enum) flags |= ParameterInfo::kIsList;
                info.flags = flags;
                return kResultOk;
            }
            const Proxy& proxy = kProxies[index - static_cast<int32>(table_.size())];
            info.id = proxy_param_id(proxy.controller);
            utf8_to_utf16(proxy.name, info.title, 128);
            utf8_to_utf16(proxy.name, info.short_title, 128);
            info.step_count = 0;
            info.default_normalized_value = proxy.default_value;
            info.unit_id = kRootUnitId;
            // Live controller input, not state: not offered for automation, so a host neither
            // records it nor expects a saved state to bring it back.
            info.flags = ParameterInfo::kIsHidden;
            return kResultOk;
        });
    }
    tresult getParamStringByValue(ParamID id, ParamValue value, String128 string) override {
        return guarded("vst3 getParamStringByValue", static_cast<tresult>(kInternalError), [&]() -> tresult {
            if (!string) return kInvalidArgument;
            if (!std::isfinite(value) || value < 0.0 || value > 1.0) return kInvalidArgument;
            if (const HostParam* hp = table_.find(id)) {
                utf8_to_utf16(hp->param->host_normalized_to_text(value, false), string, 128);
                return kResultOk;
            }
            if (proxy_index(id) >= 0) {
                utf8_to_utf16(num::shortest(static_cast<float>(value)), string, 128);
                return kResultOk;
            }
            return kInvalidArgument;
        });
    }
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value) override {
        return guarded("vst3 getParamValueByString", static_cast<tresult>(kInternalError), [&]() -> tresult {
            if (!string) return kInvalidArgument;
            const std::string text = utf16_to_utf8(string, 1024);
            if (const HostParam* hp = table_.find(id)) {
                const auto n = hp->param->host_text_to_normalized(text);
                if (!n || !std::isfinite(*n)) return kResultFalse;
                value = num::clamp(*n, 0.0, 1.0);
                return kResultOk;
            }
            if (proxy_index(id) >= 0) {
                const auto v = parse_decimal(trim(text));
                if (!v || !std::isfinite(*v)) return kResultFalse;
                value = num::clamp(*v, 0.0f, 1.0f);
                return kResultOk;
            }
            return kInvalidArgument;
        });
    }
    ParamValue normalizedParamToPlain(ParamID id, ParamValue value) override {
        return guarded("vst3 normalizedParamToPlain", 0.0, [&]() -> double {
            const HostParam* hp = table_.find(id);
            if (!hp) {
                const int pi = proxy_index(id);
                if (pi < 0) return 0.0;
                return std::isfinite(value) ? num::clamp(value, 0.0, 1.0) : kProxies[pi].default_value;
            }
            return hp->param->host_normalized_to_plain(
                std::isfinite(value) ? num::clamp(value, 0.0, 1.0) : hp->param->host_default_normalized());
        });
    }
    ParamValue plainParamToNormalized(ParamID id, ParamValue plain) override {
        return guarded("vst3 plainParamToNormalized", 0.0, [&]() -> double {
            const HostParam* hp = table_.find(id);
            if (!hp) {
                const int pi = proxy_index(id);
                if (pi < 0) return 0.0;
                return std::isnan(plain) ? kProxies[pi].default_value : num::clamp(plain, 0.0, 1.0);
            }
            return num::clamp(hp->param->host_plain_to_normalized(plain), 0.0, 1.0);
        });
    }
    ParamValue getParamNormalized(ParamID id) override {
        poll_main_thread();
        if (const HostParam* hp = table_.find(id)) return hp->param->host_normalized();
        const int pi = proxy_index(id);
        return pi >= 0 ? proxy_values_[pi].load() : 0.0;
    }
    tresult setParamNormalized(ParamID id, ParamValue value) override {
        poll_main_thread();
        if (!std::isfinite(value)) return kInvalidArgument;
        const double n = num::clamp(value, 0.0, 1.0);
        if (const HostParam* hp = table_.find(id)) {
            hp->param->set_host_normalized(n);
            return kResultOk;
        }
        const float v = static_cast<float>(n);
        const int pi = proxy_index(id);
        if (pi < 0) return kInvalidArgument;
        proxy_values_[pi].store(v);
        return kResultOk;
    }
    tresult setComponentHandler(IComponentHandler* handler) override {
        if (handler == handler_) return kResultOk;
        if (handler) handler->addRef();
        if (handler_) handler_->release();
        handler_ = handler;
        poll_main_thread();
        return kResultOk;
    }
    IPlugView* createView(FIDString name) override;

    // IMidiMapping
    tresult getMidiControllerAssignment(int32 bus_index, int16 channel, CtrlNumber controller,
                                        ParamID& id) override {
        if (bus_index != 0 || channel < 0 || channel > 15) return kResultFalse;
        for (const Proxy& p : kProxies)
            if (p.controller == controller) {
                id = proxy_param_id(controller);
                return kResultTrue;
            }
        return kResultFalse;
    }

    // IUnitInfo
    int32 getUnitCount() override { return static_cast<int32>(table_.units().size()); }
    tresult getUnitInfo(int32 index, UnitInfo& info) override {
        if (index < 0 || index >= getUnitCount()) return kInvalidArgument;
        const HostUnit& u = table_.units()[static_cast<size_t>(index)];
        std::memset(&info, 0, sizeof info);
        info.id = u.id;
        info.parent_unit_id = u.parent;
        utf8_to_utf16(u.name, info.name, 128);
        info.program_list_id = kNoProgramListId;
        return kResultOk;
    }
    int32 getProgramListCount() override { return 0; }
    tresult getProgramListInfo(int32, ProgramListInfo&) override { return kInvalidArgument; }
    tresult getProgramName(ProgramListID, int32, String128) override { return kInvalidArgument; }
    tresult getProgramInfo(ProgramListID, int32, const char8*, String128) override {
        return kInvalidArgument;
    }
    tresult hasProgramPitchNames(ProgramListID, int32) override { return kResultFalse; }
    tresult getProgramPitchName(ProgramListID, int32, int16, String128) override { return kResultFalse; }
    UnitID getSelectedUnit() override { return selected_unit_; }
    tresult selectUnit(UnitID id) override {
        for (const HostUnit& u : table_.units())
            if (u.id == id) {
                selected_unit_ = id;
                return kResultOk;
            }
        return kInvalidArgument;
    }
    tresult getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& id) override {
        id = kRootUnitId;
        return kResultOk;
    }
    tresult setUnitProgramData(int32, int32, IBStream*) override { return kNotImplemented; }

  private:
    // The timer that reports a latency change on the host's UI thread.
    class Timer final : public ITimerHandler {
      public:
        explicit Timer(Component& owner) : owner_(owner) {}
        // Lives inside the component: the component's count keeps it alive.
        tresult queryInterface(const TUID iid, void** obj) override {
            ITimerHandler* timer = this;
            return query_faces(*this, iid, obj,
                               std::array{Face{kFUnknownIid, timer}, Face{kITimerHandlerIid, timer}});
        }
        uint32 addRef() override { return owner_.addRef(); }
        uint32 release() override { return owner_.release(); }
        void onTimer() override {
            guarded("vst3 onTimer", 0, [&] {
                owner_.poll_main_thread();
                return 0;
            });
        }

      private:
        Component& owner_;
    };

    friend class PlugView;

    // UI thread: passes a pending latency change and the editor's gestures to the host.
    void poll_main_thread() {
        deliver_gestures();
        if (!handler_ || !latency_report_.load(std::memory_order_acquire)) return;
        latency_report_.store(false, std::memory_order_release);
        if (latency_.take_pending()) handler_->restartComponent(kLatencyChanged);
    }

    void deliver_gestures() {
        if (!gestures_) return;
        GestureEvent g;
        while (gestures_->queue().pop(g)) {
            if (!handler_) continue; // nobody to tell: the parameter already holds the value
            switch (g.kind) {
            case GestureEvent::Kind::Begin:
                handler_->beginEdit(g.id);
                break;
            case GestureEvent::Kind::Value:
                handler_->performEdit(g.id, g.normalized);
                break;
            case GestureEvent::Kind::End:
                handler_->endEdit(g.id);
                break;
            }
        }
    }

    // The view's frame may carry the host's run loop when the context did not: the gestures
    // are then delivered by a timer there.
    void use_frame_loop(FUnknown* frame) {
        if (frame_loop_) {
            frame_loop_->unregisterTimer(&timer_);
            frame_loop_->release();
            frame_loop_ = nullptr;
        }
        if (!frame || run_loop_) return;
        void* loop = nullptr;
        if (frame->queryInterface(kIRunLoopIid.bytes, &loop) != kResultOk || !loop) return;
        frame_loop_ = static_cast<IRunLoop*>(loop);
        if (frame_loop_->registerTimer(&timer_, 16) != kResultOk) {
            frame_loop_->release();
            frame_loop_ = nullptr;
        }
    }

    static void latency_changed(void* user) {
        static_cast<Component*>(user)->latency_report_.store(true, std::memory_order_release);
    }

    bool push_event(const Event& e) { return events_.push(e); }

    tresult process_block(ProcessData& data) {
        if (!active_ || !processing_) return kNotInitialized;
        if (data.symbolic_sample_size != kSample32) return kInvalidArgument;
        if (data.num_samples < 0) return kInvalidArgument;
        const uint32 frames = static_cast<uint32>(data.num_samples);

        OutputChannels out; // none for a block of no samples: its buffers may be null
        if (data.outputs && data.num_outputs > 0) {
            AudioBusBuffers& bus = data.outputs[0];
            if (bus.channel_buffers32 && bus.num_channels > 0 && frames > 0) {
                out.count = std::min<uint32>(static_cast<uint32>(bus.num_channels), 2);
                for (uint32 c = 0; c < out.count; ++c) {
                    out.channels[c] = bus.channel_buffers32[c];
                    if (!out.channels[c]) return kInvalidArgument;
                }
            }
            bus.silence_flags = 0;
        }

        ScopedFlushDenormals ftz;
        events_.clear();
        const uint32 last = frames ? frames - 1 : 0;
        auto at = [&](int32 offset) {
            return static_cast<uint32>(std::clamp<int32>(offset, 0, static_cast<int32>(last)));
        };

        if (IParameterChanges* changes = data.input_parameter_changes) {
            const int32 count = changes->getParameterCount();
            for (int32 i = 0; i < count; ++i) {
                IParamValueQueue* q = changes->getParameterData(i);
                if (!q) continue;
                const ParamID id = q->getParameterId();
                const HostParam* hp = table_.find(id);
                const int pi = hp ? -1 : proxy_index(id);
                if (!hp && pi < 0) continue;
                const int32 points = q->getPointCount();
                for (int32 k = 0; k < points; ++k) {
                    int32 offset = 0;
                    ParamValue value = 0.0;
                    if (q->getPoint(k, offset, value) != kResultOk || !std::isfinite(value)) continue;
                    const float v = static_cast<float>(num::clamp(value, 0.0, 1.0));
                    Event e;
                    e.offset = at(offset);
                    e.value = v;
                    if (hp) {
                        e.type = Event::Type::ParamValue;
                        e.host_value = num::clamp(value, 0.0, 1.0);
                        e.param = hp->param;
                        if (frames == 0) {
                            apply_param_event(e);
                            continue;
                        }
                    } else {
                        proxy_values_[pi].store(v, std::memory_order_relaxed);
                        const CtrlNumber c = kProxies[pi].controller;
                        if (c == kAfterTouch)
                            e.type = Event::Type::ChannelPressure;
                        else if (c == kPitchBend)
                            e.type = Event::Type::PitchBend;
                        else {
                            e.type = Event::Type::ControlChange;
                            e.cc = static_cast<uint8_t>(c);
                        }
                        if (frames == 0) continue;
                    }
                    push_event(e);
                }
            }
        }

        if (IEventList* list = data.input_events; list && frames > 0) {
            const int32 count = list->getEventCount();
            for (int32 i = 0; i < count; ++i) {
                vst3::Event ve;
                std::memset(&ve, 0, sizeof ve);
                if (list->getEvent(i, ve) != kResultOk) continue;
                Event e;
                e.offset = at(ve.sample_offset);
                if (ve.type == vst3::Event::kNoteOnEvent) {
                    if (ve.note_on.pitch < 0 || ve.note_on.pitch > 127) continue;
                    e.type = Event::Type::NoteOn;
                    e.note = ve.note_on.pitch;
                    e.channel = ve.note_on.channel;
                    e.value = num::clamp(ve.note_on.velocity, 0.0f, 1.0f);
                } else if (ve.type == vst3::Event::kNoteOffEvent) {
                    if (ve.note_off.pitch < 0 || ve.note_off.pitch > 127) continue;
                    e.type = Event::Type::NoteOff;
                    e.note = ve.note_off.pitch;
                    e.channel = ve.note_off.channel;
                    e.value = num::clamp(ve.note_off.velocity, 0.0f, 1.0f);
                } else {
                    continue;
                }
                push_event(e);
            }
        }

        fw::ProcessContext context;
        if (const vst3::ProcessContext* pc = data.process_context;
            pc && (pc->state & vst3::ProcessContext::kTempoValid) && std::isfinite(pc->tempo) &&
            pc->tempo > 0.0) {
            context.transport.has_tempo = true;
            context.transport.tempo = pc->tempo;
        }
        context.latency = &latency_;
        context.latency_changed = &Component::latency_changed;
        context.user = this;
        run_block(*plugin_, context, out, frames, max_block_, events_.ordered());
        return kResultOk;
    }

    const PluginInfo& info_;
    std::unique_ptr<Plugin> plugin_;
    std::shared_ptr<Params> params_;
    std::vector<ParamMapEntry> map_;
    ParamTable table_;
    std::unique_ptr<QueuedHostContext> gestures_; // outlives the editor's openings
    std::unique_ptr<Editor> editor_;
    class PlugView* view_ = nullptr; // the one live view, if any
    IRunLoop* frame_loop_ = nullptr;
    double view_scale_ = 1.0;
    std::atomic<float> proxy_values_[kProxyCount];
    Timer timer_{*this};
    IRunLoop* run_loop_ = nullptr;
    IComponentHandler* handler_ = nullptr;
    LatencyCell latency_;
    std::atomic<bool> latency_report_{false};
    EventBuffer events_;
    SpeakerArrangement output_arrangement_ = kArrStereo;
    double sample_rate_ = 44100.0;
    uint32 max_block_ = kDefaultMaxBlock;
    UnitID selected_unit_ = kRootUnitId;
    bool initialized_ = false;
    // Set on the main thread, read by the processing call.
    std::atomic<bool> active_{false};
    std::atomic<bool> processing_{false};
};

// The editor view. It holds a reference to its component; attached opens the editor's window,
// removed closes it and joins the editor's thread.
class PlugView final : public Unknown<PlugView, IPlugView, IPlugViewContentScaleSupport> {
  public:
    static constexpr const char* kReleaseCall = "vst3 view release";

    explicit PlugView(Component& owner) : owner_(owner) {
        owner_.addRef();
        owner_.view_ = this;
    }

    auto faces() {
        IPlugView* view = this;
        return std::array{
            Face{kFUnknownIid, view},
            Face{kIPlugViewIid, view},
            Face{kIPlugViewContentScaleSupportIid, static_cast<IPlugViewContentScaleSupport*>(this)},
        };
    }

    tresult isPlatformTypeSupported(FIDString type) override {
        return type && !std::strcmp(type, kPlatformTypeX11EmbedWindowID) ? kResultTrue : kResultFalse;
    }
    tresult attached(void* parent, FIDString type) override {
        return guarded("vst3 view attached", static_cast<tresult>(kInternalError), [&]() -> tresult {
            if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kInvalidArgument;
            const auto window = reinterpret_cast<uintptr_t>(parent);
            if (window > 0xFFFFFFFFu) return kInvalidArgument;
            if (attached_) return kResultFalse;
            if (!editor().open(static_cast<uint32_t>(window), owner_.view_scale_, *owner_.gestures_))
                return kResultFalse;
            attached_ = true;
            return kResultOk;
        });
    }
    tresult removed() override {
        return guarded("vst3 view removed", static_cast<tresult>(kInternalError), [&]() -> tresult {
            close();
            return kResultOk;
        });
    }
    tresult onWheel(float) override { return kResultFalse; }
    tresult onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult getSize(ViewRect* size) override {
        if (!size) return kInvalidArgument;
        const LogicalSize s = editor().size();
        *size = ViewRect{0, 0, static_cast<int32>(device_pixels(s.width, owner_.view_scale_)),
                         static_cast<int32>(device_pixels(s.height, owner_.view_scale_))};
        return kResultOk;
    }
    tresult onSize(ViewRect* new_size) override {
        return guarded("vst3 view onSize", static_cast<tresult>(kInternalError), [&]() -> tresult {
            if (!new_size) return kInvalidArgument;
            ViewRect r = *new_size;
            if (!editor().can_resize()) return kResultFalse;
            checkSizeConstraint(&r);
            editor().set_size({r.width() / owner_.view_scale_, r.height() / owner_.view_scale_});
            return kResultOk;
        });
    }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame* frame) override {
        return guarded("vst3 view setFrame", static_cast<tresult>(kInternalError), [&]() -> tresult {
            if (frame) frame->addRef();
            if (frame_) frame_->release();
            frame_ = frame;
            owner_.use_frame_loop(frame);
            return kResultOk;
        });
    }
    tresult canResize() override { return editor().can_resize() ? kResultTrue : kResultFalse; }
    tresult checkSizeConstraint(ViewRect* rect) override {
        if (!rect) return kInvalidArgument;
        if (!editor().can_resize()) return getSize(rect) == kResultOk ? kResultTrue : kResultFalse;
        const auto dim = [](int32 v) { return v > 0 ? static_cast<uint32_t>(v) : 0u; };
        const DeviceSize d =
            constrain_size(editor(), {dim(rect->width()), dim(rect->height())}, owner_.view_scale_);
        rect->right = rect->left + static_cast<int32>(std::min<uint32_t>(d.width, INT32_MAX));
        rect->bottom = rect->top + static_cast<int32>(std::min<uint32_t>(d.height, INT32_MAX));
        return kResultTrue;
    }
    tresult setContentScaleFactor(float factor) override {
        if (!std::isfinite(factor) || factor <= 0.0f) return kInvalidArgument;
        owner_.view_scale_ = sane_scale(factor);
        if (attached_) editor().set_scale(owner_.view_scale_);
        return kResultOk;
    }

  private:
    friend class Unknown<PlugView, IPlugView, IPlugViewContentScaleSupport>; // the last release deletes
    ~PlugView() {
        close();
        if (frame_) {
            owner_.use_frame_loop(nullptr);
            frame_->release();
        }
        owner_.view_ = nullptr;
        owner_.release();
    }
    Editor& editor() { return *owner_.editor_; }
    void close() {
        if (!attached_) return;
        attached_ = false;
        editor().close(); // joins the editor's thread
        owner_.gestures_->end_open_gestures();
        owner_.deliver_gestures(); // removed runs on the UI thread: the ends go out now
    }

    Component& owner_;
    IPlugFrame* frame_ = nullptr;
    bool attached_ = false;
};

IPlugView* Component::createView(FIDString name) {
    return guarded("vst3 createView", static_cast<IPlugView*>(nullptr), [&]() -> IPlugView* {
        poll_main_thread();
        if (!editor_ || !name || std::strcmp(name, kEditorViewName) != 0 || view_) return nullptr;
        return new PlugView(*this);
    });
}

class Factory final : public Unknown<Factory, IPluginFactory3> {
  public:
    static constexpr const char* kReleaseCall = "vst3 factory release";

    explicit Factory(const PluginExport& exp) : exp_(exp) {}

    // Each factory version answers with the newest face.
    auto faces() {
        IPluginFactory3* factory = this;
        return std::array{
            Face{kFUnknownIid, factory},
            Face{kIPluginFactoryIid, factory},
            Face{kIPluginFactory2Iid, factory},
            Face{kIPluginFactory3Iid, factory},
        };
    }

    tresult getFactoryInfo(PFactoryInfo* info) override {
        if (!info) return kInvalidArgument;
        const PluginInfo& pi = exp_.info();
        std::memset(info, 0, sizeof *info);
        copy_utf8(info->vendor, sizeof info->vendor, pi.vendor);
        copy_utf8(info->url, sizeof info->url, pi.url);
        copy_utf8(info->email, sizeof info->email, pi.support_email);
        info->flags = PFactoryInfo::kUnicode;
        return kResultOk;
    }
    int32 countClasses() override { return 1; }
    tresult getClassInfo(int32 index, PClassInfo* info) override {
        if (index != 0 || !info) return kInvalidArgument;
        const PluginInfo& pi = exp_.info();
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, pi.vst3_class_id, 16);
        info->cardinality = PClassInfo::kManyInstances;
        copy_utf8(info->category, sizeof info->category, kCategory);
        copy_utf8(info->name, sizeof info->name, pi.name);
        return kResultOk;
    }
    tresult getClassInfo2(int32 index, PClassInfo2* info) override {
        if (index != 0 || !info) return kInvalidArgument;
        const PluginInfo& pi = exp_.info();
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, pi.vst3_class_id, 16);
        info->cardinality = PClassInfo::kManyInstances;
        copy_utf8(info->category, sizeof info->category, kCategory);
        copy_utf8(info->name, sizeof info->name, pi.name);
        info->class_flags = kClassFlags;
        copy_utf8(info->sub_categories, sizeof info->sub_categories, pi.vst3_subcategories);
        copy_utf8(info->vendor, sizeof info->vendor, pi.vendor);
        copy_utf8(info->version, sizeof info->version, pi.version);
        copy_utf8(info->sdk_version, sizeof info->sdk_version, kSdkVersion);
        return kResultOk;
    }
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override {
        if (index != 0 || !info) return kInvalidArgument;
        const PluginInfo& pi = exp_.info();
        std::memset(info, 0, sizeof *info);
        std::memcpy(info->cid, pi.vst3_class_id, 16);
        info->cardinality = PClassInfo::kManyInstances;
        copy_utf8(info->category, sizeof info->category, kCategory);
        utf8_to_utf16(pi.name, info->name, 64);
        info->class_flags = kClassFlags;
        copy_utf8(info->sub_categories, sizeof info->sub_categories, pi.vst3_subcategories);
        utf8_to_utf16(pi.vendor, info->vendor, 64);
        utf8_to_utf16(pi.version, info->version, 64);
        utf8_to_utf16(kSdkVersion, info->sdk_version, 64);
        return kResultOk;
    }
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override {
        return guarded("vst3 createInstance", static_cast<tresult>(kInternalError), [&]() -> tresult {
            if (!obj) return kInvalidArgument;
            *obj = nullptr;
            if (!cid || !iid) return kInvalidArgument;
            if (std::memcmp(cid, exp_.info().vst3_class_id, 16) != 0) return kNoInterface;
            auto* c = new Component(exp_);
            const tresult r = c->queryInterface(iid, obj);
            c->release(); // the caller's reference, if any, keeps it alive
            return r;
        });
    }
    tresult setHostContext(FUnknown*) override { return kResultOk; }

  private:
    const PluginExport& exp_;
};

} // namespace

IPluginFactory* get_plugin_factory(const PluginExport& plugin) {
    return guarded("vst3 GetPluginFactory", static_cast<IPluginFactory*>(nullptr),
                   [&]() -> IPluginFactory* { return new Factory(plugin); });
}

bool module_entry(void*) {
    guarded("vst3 ModuleEntry", 0, [] {
        log::init();
        return 0;
    });
    return true;
}

bool module_exit() {
    return true;
}

} // namespace fw::vst3_wrapper

// The VST3 plug-in object, shared by the files that implement it: one object answers as the
// component, the audio processor, the edit controller, the MIDI mapping and the unit info.
// vst3_component.cpp holds its lifetime, buses, state and processing; vst3_controller.cpp its
// parameters, units and the host's UI-thread calls; vst3_view.cpp the editor view;
// vst3_wrapper.cpp the factory and the module functions.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/state.h"
#include "framework/vst3/vst3_wrapper.h"
#include "framework/wrapper/blocks.h"
#include "framework/wrapper/editor_glue.h"
#include "framework/wrapper/vst3_unknown.h"

namespace fw::vst3_wrapper {

using namespace vst3;

constexpr size_t kEventCapacity = 16384;
static_assert(kEventCapacity > EventBuffer::kReleaseKinds, "a full buffer must keep every release");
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

inline int proxy_index(ParamID id) {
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

    explicit Component(const PluginExport& exp);
    ~Component();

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
    tresult initialize(FUnknown* context) override;
    tresult terminate() override;

    // IComponent
    tresult getControllerClassId(TUID) override { return kResultFalse; }
    tresult setIoMode(IoMode) override { return kResultOk; }
    int32 getBusCount(MediaType type, BusDirection dir) override;
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
    tresult getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool) override;
    tresult setActive(TBool state) override;
    tresult component_set_state(IBStream* stream) override;
    tresult component_get_state(IBStream* stream) override;

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 num_ins, SpeakerArrangement* outputs,
                               int32 num_outs) override;
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    tresult canProcessSampleSize(int32 size) override;
    uint32 getLatencySamples() override { return latency_.get(); }
    tresult setupProcessing(ProcessSetup& setup) override;
    tresult setProcessing(TBool state) override;
    tresult process(ProcessData& data) override;
    uint32 getTailSamples() override {
        const uint32 tail = plugin_->tail_samples();
        return tail == fw::kInfiniteTail ? vst3::kInfiniteTail : tail;
    }

    // IEditController
    tresult setComponentState(IBStream*) override;
    // The controller keeps no state of its own: everything is in the component state.
    tresult controller_set_state(IBStream*) override { return kResultOk; }
    tresult controller_get_state(IBStream*) override { return kResultOk; }
    int32 getParameterCount() override { return static_cast<int32>(table_.size()) + kProxyCount; }
    tresult getParameterInfo(int32 index, ParameterInfo& info) override;
    tresult getParamStringByValue(ParamID id, ParamValue value, String128 string) override;
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& value) override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue value) override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plain) override;
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult setComponentHandler(IComponentHandler* handler) override;
    IPlugView* createView(FIDString name) override;

    // IMidiMapping
    tresult getMidiControllerAssignment(int32 bus_index, int16 channel, CtrlNumber controller,
                                        ParamID& id) override;

    // IUnitInfo
    int32 getUnitCount() override { return static_cast<int32>(table_.units().size()); }
    tresult getUnitInfo(int32 index, UnitInfo& info) override;
    int32 getProgramListCount() override { return 0; }
    tresult getProgramListInfo(int32, ProgramListInfo&) override { return kInvalidArgument; }
    tresult getProgramName(ProgramListID, int32, String128) override { return kInvalidArgument; }
    tresult getProgramInfo(ProgramListID, int32, const char8*, String128) override;
    tresult hasProgramPitchNames(ProgramListID, int32) override { return kResultFalse; }
    tresult getProgramPitchName(ProgramListID, int32, int16, String128) override { return kResultFalse; }
    UnitID getSelectedUnit() override { return selected_unit_; }
    tresult selectUnit(UnitID id) override;
    tresult getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& id) override;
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
                owner_.take_ui_thread(); // the host's run loop runs on its UI thread
                owner_.poll_main_thread();
                return 0;
            });
        }

      private:
        Component& owner_;
    };

    friend class PlugView;

    // UI thread: passes a pending latency change and the editor's gestures to the host. Called
    // from many entries; on any other thread (a host saving state on its own) it does nothing.
    void poll_main_thread();

    // The editor's gestures reach the host only on its UI thread, one caller at a time: the
    // queue has a single consumer, and the host's handler expects its UI thread.
    void deliver_gestures();
    // The host's UI thread: the one that initialised the component, then the one that runs its
    // run loop's timer or opens its views (which the standard puts on the UI thread).
    void take_ui_thread() { ui_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    bool on_ui_thread() const {
        return std::this_thread::get_id() == ui_thread_.load(std::memory_order_relaxed);
    }

    // The view's frame may carry the host's run loop when the context did not: the gestures
    // are then delivered by a timer there.
    void use_frame_loop(FUnknown* frame);

    static void latency_changed(void* user);

    bool push_event(const Event& e) { return events_.push(e); }

    tresult process_block(ProcessData& data);

    const PluginInfo& info_;
    std::unique_ptr<Plugin> plugin_;
    std::shared_ptr<Params> params_;
    std::vector<ParamMapEntry> map_;
    ParamTable table_;
    NormalizedHostValues host_values_{"vst3"};    // what the host reads between steps, in the state
    std::unique_ptr<QueuedHostContext> gestures_; // outlives the editor's openings
    std::atomic<std::thread::id> ui_thread_{};
    std::atomic<bool> delivering_{false};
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

} // namespace fw::vst3_wrapper

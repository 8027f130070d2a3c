// The plug-in object as edit controller, MIDI mapping and unit info: parameters and their
// texts, units, and the host's UI-thread calls that pass on gestures and latency changes.
#include "framework/vst3/vst3_component.h"

#include <cmath>
#include <cstring>

#include "framework/numeric.h"

namespace fw::vst3_wrapper {

tresult Component::setComponentState(IBStream*) {
    return kResultOk; // one object: the component state is already applied
}

// Indices run through the table's parameters first and the MIDI proxies after them, the same order
// getParameterCount adds up. With 10 table parameters and the 8 proxies, index 10 is the proxy for
// controller 1, index 17 is pitch bend and index 18 is refused.
tresult Component::getParameterInfo(int32 index, ParameterInfo& info) {
    return guarded("vst3 getParameterInfo", static_cast<tresult>(kInternalError), [&]() -> tresult {
        poll_main_thread();
        if (index < 0 || index >= getParameterCount()) return kInvalidArgument;
        // Clears what a branch leaves unset, such as the units text of a proxy.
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
            // Hidden wins over automatable: a hidden parameter is not offered for automation even
            // when automatable() is true.
            if (p.hidden())
                flags |= ParameterInfo::kIsHidden;
            else if (p.automatable())
                flags |= ParameterInfo::kCanAutomate;
            // Tested apart from the chain above, so a hidden Enum parameter is still marked as a
            // list.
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

tresult Component::getParamStringByValue(ParamID id, ParamValue value, String128 string) {
    return guarded("vst3 getParamStringByValue", static_cast<tresult>(kInternalError), [&]() -> tresult {
        if (!string) return kInvalidArgument;
        // Strict here, unlike normalizedParamToPlain: NaN or 1.2 is an error and writes no text,
        // rather than being clamped.
        if (!std::isfinite(value) || value < 0.0 || value > 1.0) return kInvalidArgument;
        if (const HostParam* hp = table_.find(id)) {
            utf8_to_utf16(hp->param->host_normalized_to_text(value, false), string, 128);
            return kResultOk;
        }
        // A proxy has no text form of its own: it shows the normalized value as a float, and
        // getParamValueByString reads a plain decimal back.
        if (proxy_index(id) >= 0) {
            utf8_to_utf16(num::shortest(static_cast<float>(value)), string, 128);
            return kResultOk;
        }
        return kInvalidArgument;
    });
}

tresult Component::getParamValueByString(ParamID id, TChar* string, ParamValue& value) {
    return guarded("vst3 getParamValueByString", static_cast<tresult>(kInternalError), [&]() -> tresult {
        if (!string) return kInvalidArgument;
        const std::string text = utf16_to_utf8(string, 1024);
        if (const HostParam* hp = table_.find(id)) {
            const auto n = hp->param->host_text_to_normalized(text);
            // Text that cannot be parsed gives kResultFalse and leaves value untouched;
            // kInvalidArgument is kept for a null string or an unknown id.
            if (!n || !std::isfinite(*n)) return kResultFalse;
            value = num::clamp(*n, 0.0, 1.0);
            return kResultOk;
        }
        if (proxy_index(id) >= 0) {
            const auto v = parse_decimal(trim(text));
            if (!v || !std::isfinite(*v)) return kResultFalse;
            // Typed numbers beyond the range land on its ends: "2" for a proxy gives 1.0.
            value = num::clamp(*v, 0.0f, 1.0f);
            return kResultOk;
        }
        return kInvalidArgument;
    });
}

// The return type has no room for an error, so each bad input gets a usable number: an unknown id
// gives 0.0, a value outside 0..1 is clamped, and NaN or an infinity becomes the default. For a
// proxy, plain and normalized are the same number, so NaN for pitch bend gives 0.5.
ParamValue Component::normalizedParamToPlain(ParamID id, ParamValue value) {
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

ParamValue Component::plainParamToNormalized(ParamID id, ParamValue plain) {
    return guarded("vst3 plainParamToNormalized", 0.0, [&]() -> double {
        const HostParam* hp = table_.find(id);
        if (!hp) {
            const int pi = proxy_index(id);
            if (pi < 0) return 0.0;
            // Only NaN falls back to the default here; an infinity has a direction and clamps to
            // that end, so +infinity gives 1.0.
            return std::isnan(plain) ? kProxies[pi].default_value : num::clamp(plain, 0.0, 1.0);
        }
        return num::clamp(hp->param->host_plain_to_normalized(plain), 0.0, 1.0);
    });
}

// An unknown id reads as 0.0, which the host cannot tell from a real zero. The host may call this
// from inside performEdit; the nested poll then finds the gesture queue taken and goes on without
// it.
ParamValue Component::getParamNormalized(ParamID id) {
    poll_main_thread();
    if (const HostParam* hp = table_.find(id)) return hp->param->host_normalized();
    const int pi = proxy_index(id);
    return pi >= 0 ? proxy_values_[pi].load() : 0.0;
}

tresult Component::setParamNormalized(ParamID id, ParamValue value) {
    // Gestures already queued by the editor go to the host before the new value is stored.
    poll_main_thread();
    // Non-finite values are refused before the clamp; finite ones are pulled into range, so 1.5 is
    // stored as 1.0. The handler is not told, since the value came from the host.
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

tresult Component::setComponentHandler(IComponentHandler* handler) {
    // Setting the same handler again must not touch its count; past this line the old and new
    // pointers differ.
    if (handler == handler_) return kResultOk;
    if (handler) handler->addRef();
    if (handler_) handler_->release();
    handler_ = handler;
    // A latency change that came up while there was no handler is still flagged, and goes out
    // here.
    poll_main_thread();
    return kResultOk;
}

// The channel is only checked for range, so all 16 channels of bus 0 share one proxy per
// controller: controller 64 on channel 0 and on channel 9 both give kReservedIdBase + 64.
// Controllers outside kProxies return kResultFalse and leave id unwritten.
tresult Component::getMidiControllerAssignment(int32 bus_index, int16 channel, CtrlNumber controller,
                                               ParamID& id) {
    if (bus_index != 0 || channel < 0 || channel > 15) return kResultFalse;
    for (const Proxy& p : kProxies)
        if (p.controller == controller) {
            id = proxy_param_id(controller);
            return kResultTrue;
        }
    return kResultFalse;
}

tresult Component::getUnitInfo(int32 index, UnitInfo& info) {
    if (index < 0 || index >= getUnitCount()) return kInvalidArgument;
    const HostUnit& u = table_.units()[static_cast<size_t>(index)];
    std::memset(&info, 0, sizeof info);
    info.id = u.id;
    info.parent_unit_id = u.parent;
    utf8_to_utf16(u.name, info.name, 128);
    // Agrees with getProgramListCount, which reports no lists.
    info.program_list_id = kNoProgramListId;
    return kResultOk;
}

tresult Component::getProgramInfo(ProgramListID, int32, const char8*, String128) {
    return kInvalidArgument;
}

// Only ids found in the table are accepted, so getSelectedUnit keeps its last valid answer after a
// refused call.
tresult Component::selectUnit(UnitID id) {
    for (const HostUnit& u : table_.units())
        if (u.id == id) {
            selected_unit_ = id;
            return kResultOk;
        }
    return kInvalidArgument;
}

tresult Component::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& id) {
    id = kRootUnitId;
    return kResultOk;
}

void Component::poll_main_thread() {
    if (!on_ui_thread()) return;
    deliver_gestures();
    // Without a handler the flag stays set, so the report waits for setComponentHandler instead of
    // being lost.
    if (!handler_ || !latency_report_.load(std::memory_order_acquire)) return;
    // Cleared before the pending change is taken: a report raised from here on sets the flag again
    // and is seen by the next poll. Clearing it afterwards could wipe out that newer report.
    latency_report_.store(false, std::memory_order_release);
    if (latency_.take_pending()) handler_->restartComponent(kLatencyChanged);
}

void Component::deliver_gestures() {
    // The thread is checked here as well because the view's close() calls this directly, without
    // going through poll_main_thread.
    if (!gestures_ || !on_ui_thread()) return;
    // A handler that calls back into us (a parameter query inside performEdit) finds the queue
    // taken: the outer call delivers the rest.
    if (delivering_.exchange(true, std::memory_order_acquire)) return;
    // Frees the queue however the loop ends; a flag left true would stop gesture delivery for
    // good. It is built after the early return, so a nested call never clears the flag its outer
    // call holds.
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag.store(false, std::memory_order_release); }
    } release{delivering_};
    GestureEvent g;
    while (gestures_->pop(g)) {
        // Tested for each event, since a callback may replace or remove the handler. Without one
        // the events are consumed, not saved for a later handler.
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

// Any earlier frame loop is let go first, so a null frame simply detaches the timer.
void Component::use_frame_loop(FUnknown* frame) {
    if (frame_loop_) {
        frame_loop_->unregisterTimer(&timer_);
        frame_loop_->release();
        frame_loop_ = nullptr;
    }
    // The run loop from the context takes precedence; the frame's loop is only the fallback.
    if (!frame || run_loop_) return;
    void* loop = nullptr;
    // A successful query hands over a reference, which frame_loop_ holds until the next call here.
    if (frame->queryInterface(kIRunLoopIid.bytes, &loop) != kResultOk || !loop) return;
    frame_loop_ = static_cast<IRunLoop*>(loop);
    // The interval is in milliseconds, about 60 calls a second. If registering fails, the pointer
    // is cleared too, so a later call does not unregister a timer that was never accepted.
    if (frame_loop_->registerTimer(&timer_, 16) != kResultOk) {
        frame_loop_->release();
        frame_loop_ = nullptr;
    }
}

} // namespace fw::vst3_wrapper

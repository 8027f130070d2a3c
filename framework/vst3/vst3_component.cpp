// The plug-in object as component and audio processor: lifetime, buses, state and processing.
#include "framework/vst3/vst3_component.h"

#include <cmath>
#include <cstring>

#include "framework/log.h"
#include "framework/numeric.h"
#include "framework/state.h"

namespace fw::vst3_wrapper {

// Members are initialised in the order the class declares them, not in the order of this list. The
// declaration must keep plugin_ before params_ and map_ before table_, as each is read by the
// next. create() must yield an object, since it is used at once, but params() may be null: the map
// is then empty and the state methods refuse.
Component::Component(const PluginExport& exp)
    : info_(exp.info()), plugin_(exp.create()), params_(plugin_->params()),
      map_(params_ ? params_->param_map() : std::vector<ParamMapEntry>{}), table_(map_) {
    editor_ = plugin_->editor();
    // Stays null for a plug-in without an editor, so check it before use.
    if (editor_) gestures_ = std::make_unique<QueuedHostContext>(PluginApi::Vst3, table_, nullptr);
    for (int i = 0; i < kProxyCount; ++i)
        proxy_values_[i].store(kProxies[i].default_value);
}

Component::~Component() {
    // A host that releases without terminate: drop what the host lent us.
    if (frame_loop_) {
        // Unregister comes before release, as the loop may go away with our reference. Skipping it
        // would leave the loop with a pointer to timer_, which dies with this object.
        frame_loop_->unregisterTimer(&timer_);
        frame_loop_->release();
    }
    // terminate sets run_loop_ and handler_ to null, so after a regular shutdown neither is
    // released a second time here.
    if (run_loop_) {
        run_loop_->unregisterTimer(&timer_);
        run_loop_->release();
    }
    if (handler_) handler_->release();
}

tresult Component::initialize(FUnknown* context) {
    return guarded("vst3 initialize", static_cast<tresult>(kInternalError), [&]() -> tresult {
        if (initialized_) return kResultOk; // the controller face of the same object
        // Set before the run loop is looked up, so a repeated call returns early and never takes a
        // second reference or registers the timer twice.
        initialized_ = true;
        take_ui_thread();
        // A null context, or one without a run loop, is not an error: the component then works
        // without this timer.
        if (context) {
            void* loop = nullptr;
            if (context->queryInterface(kIRunLoopIid.bytes, &loop) == kResultOk && loop) {
                run_loop_ = static_cast<IRunLoop*>(loop);
                // Asks for a tick every 50 ms, about 20 a second. If the loop refuses, the
                // reference is given back at once, so a non-null run_loop_ always means that the
                // timer is registered, which terminate and the destructor rely on.
                if (run_loop_->registerTimer(&timer_, 50) != kResultOk) {
                    run_loop_->release();
                    run_loop_ = nullptr;
                }
            }
        }
        return kResultOk;
    });
}

tresult Component::terminate() {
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
        // With the flags cleared, process and setActive(true) answer kNotInitialized until the
        // host goes through initialize again.
        active_ = false;
        processing_ = false;
        initialized_ = false;
        return kResultOk;
    });
}

// The layout is fixed: one audio output and one event input. getBusInfo and activateBus accept
// exactly the same two pairs at index 0 and must change together with this.
int32 Component::getBusCount(MediaType type, BusDirection dir) {
    if (type == kAudio) return dir == kOutput ? 1 : 0;
    if (type == kEvent) return dir == kInput ? 1 : 0;
    return 0;
}

tresult Component::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    if (index != 0) return kInvalidArgument;
    // Clears the struct before the pair is checked, so for an unknown pair at index 0 the caller's
    // struct is overwritten although the result is kInvalidArgument.
    std::memset(&bus, 0, sizeof bus);
    bus.media_type = type;
    bus.direction = dir;
    bus.bus_type = kMain;
    bus.flags = BusInfo::kDefaultActive;
    if (type == kAudio && dir == kOutput) {
        // Follows the arrangement last accepted by setBusArrangements, so the answer may change
        // while the component is inactive.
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

tresult Component::activateBus(MediaType type, BusDirection dir, int32 index, TBool) {
    if (index != 0) return kInvalidArgument;
    if ((type == kAudio && dir == kOutput) || (type == kEvent && dir == kInput)) return kResultOk;
    return kInvalidArgument;
}

// Call order is initialize, setupProcessing, setActive, setProcessing, process. Switching off
// works in every state and also ends processing; switching on while active returns without
// initialising the plug-in again.
tresult Component::setActive(TBool state) {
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
        // On failure active_ stays false, so process keeps refusing and the host may try again
        // with another setup.
        if (!plugin_->initialize(static_cast<float>(sample_rate_), max_block_)) return kResultFalse;
        // Reserved before active_ is set, as setProcessing and process refuse until then and so
        // never meet an unprepared queue.
        events_.reserve(kEventCapacity);
        active_ = true;
        processing_ = false;
        return kResultOk;
    });
}

tresult Component::component_set_state(IBStream* stream) {
    // No gestures are passed on here: hosts save and load state on threads of their own.
    return guarded("vst3 setState", static_cast<tresult>(kInternalError), [&]() -> tresult {
        if (!stream || !params_) return kInvalidArgument;
        std::string data;
        // The size limit is tested after each chunk, so data can exceed kMaxStateBytes by at most
        // these 16384 bytes.
        char chunk[16384];
        while (true) {
            int32 got = 0;
            const tresult r = stream->read(chunk, sizeof chunk, &got);
            // The count comes from the host; a value outside the chunk would make append read
            // beyond the buffer.
            if (got < 0 || got > static_cast<int32>(sizeof chunk)) return kResultFalse;
            // Appended before the result is looked at, so bytes delivered together with an
            // end-of-stream code still count.
            if (got > 0) data.append(chunk, static_cast<size_t>(got));
            // Over the limit: refused below, without reading the rest.
            if (r != kResultOk || got == 0 || data.size() > kMaxStateBytes) break;
        }
        const StateLoadResult res = load_state(*params_, data, &host_values_);
        if (!res.ok) {
            log::warn("state load refused: " + res.error);
            return kResultFalse;
        }
        return kResultOk;
    });
}

tresult Component::component_get_state(IBStream* stream) {
    return guarded("vst3 getState", static_cast<tresult>(kInternalError), [&]() -> tresult {
        if (!stream || !params_) return kInvalidArgument;
        std::string json = save_state(*params_, info_.version, &host_values_);
        size_t done = 0;
        while (done < json.size()) {
            // Writes pieces of at most 1 MiB, which also keeps the cast to int32 in range. A state
            // of 2.5 MiB goes out as 1, 1 and 0.5 MiB if the host takes each piece whole.
            const int32 want = static_cast<int32>(std::min<size_t>(json.size() - done, 1u << 20));
            int32 wrote = 0;
            // A short write is fine and the loop continues from there, but a write of zero bytes
            // counts as failure, since it would otherwise repeat forever.
            if (stream->write(json.data() + done, want, &wrote) != kResultOk || wrote <= 0)
                return kResultFalse;
            // Capped at what was offered: a host that reports more than that would make the loop
            // skip bytes it never sent.
            done += static_cast<size_t>(std::min(wrote, want));
        }
        return kResultOk;
    });
}

tresult Component::setBusArrangements(SpeakerArrangement* inputs, int32 num_ins, SpeakerArrangement* outputs,
                                      int32 num_outs) {
    // The arrangement can't change while active. A refusal at this or a later check leaves the
    // previous arrangement in place, which the host can read back with getBusArrangement.
    if (active_) return kResultFalse;
    if (num_ins < 0 || num_outs < 0) return kInvalidArgument;
    (void)inputs;
    if (num_ins != 0 || num_outs != 1 || !outputs) return kResultFalse;
    if (outputs[0] != kArrStereo && outputs[0] != kArrMono) return kResultFalse;
    output_arrangement_ = outputs[0];
    return kResultTrue;
}

tresult Component::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (dir != kOutput || index != 0) return kInvalidArgument;
    arr = output_arrangement_;
    return kResultOk;
}

tresult Component::canProcessSampleSize(int32 size) {
    return size == kSample32 ? kResultTrue : kResultFalse;
}

tresult Component::setupProcessing(ProcessSetup& setup) {
    if (active_) return kResultFalse;
    if (setup.symbolic_sample_size != kSample32) return kResultFalse;
    // The finite test is needed on its own because NaN makes both comparisons false and would
    // pass.
    if (!std::isfinite(setup.sample_rate) || setup.sample_rate <= 0.0 || setup.sample_rate > 1.0e7)
        return kInvalidArgument;
    if (setup.max_samples_per_block <= 0) return kInvalidArgument;
    sample_rate_ = setup.sample_rate;
    // Capped, so a block may be longer than max_block_; run_block receives both lengths. Values
    // are stored only after the checks, so a refused setup leaves the earlier one intact.
    max_block_ = std::min<uint32>(static_cast<uint32>(setup.max_samples_per_block), kMaxBlockLimit);
    return kResultOk;
}

tresult Component::setProcessing(TBool state) {
    return guarded_rt("vst3 setProcessing", static_cast<tresult>(kInternalError), [&]() -> tresult {
        if (!state) {
            processing_ = false;
            return kResultOk;
        }
        if (!active_) return kNotInitialized;
        // Resets only on the change from stopped to running; a repeated call with true doesn't cut
        // off sounding notes.
        if (!processing_) {
            ScopedFlushDenormals ftz;
            plugin_->reset();
            events_.clear(); // what a call of no samples kept belongs to the stream before
            processing_ = true;
        }
        return kResultOk;
    });
}

tresult Component::process(ProcessData& data) {
    return guarded_rt("vst3 process", static_cast<tresult>(kInternalError),
                      [&] { return process_block(data); });
}

// A plain function pointer can't carry an object, so process_block passes this as user and it
// comes back here. It only raises a flag and doesn't call the host from the processing path.
void Component::latency_changed(void* user) {
    static_cast<Component*>(user)->latency_report_.store(true, std::memory_order_release);
}

tresult Component::process_block(ProcessData& data) {
    if (!active_ || !processing_) return kNotInitialized;
    if (data.symbolic_sample_size != kSample32) return kInvalidArgument;
    if (data.num_samples < 0) return kInvalidArgument;
    const uint32 frames = static_cast<uint32>(data.num_samples);

    OutputChannels out; // none for a block of no samples: its buffers may be null
    if (data.outputs && data.num_outputs > 0) {
        AudioBusBuffers& bus = data.outputs[0];
        if (bus.channel_buffers32 && bus.num_channels > 0 && frames > 0) {
            // At most two channels are used: a bus of six gets its first two passed on, and a bus
            // of one gives mono.
            out.count = std::min<uint32>(static_cast<uint32>(bus.num_channels), 2);
            for (uint32 c = 0; c < out.count; ++c) {
                out.channels[c] = bus.channel_buffers32[c];
                // Returns before the event queue is touched, so a refused block leaves no
                // half-filled queue behind.
                if (!out.channels[c]) return kInvalidArgument;
            }
        }
        // Cleared so that the host doesn't take a channel for silent because of bits left from
        // before.
        bus.silence_flags = 0;
    }

    ScopedFlushDenormals ftz;
    events_.start_block();
    // A call of no samples keeps its events' times only to order them.
    const int32 last = frames ? static_cast<int32>(frames - 1) : INT32_MAX;
    // Forces offsets into the block. With 64 frames last is 63, so -5 becomes 0 and 100 becomes
    // 63; an event is moved to the edge rather than lost.
    auto at = [&](int32 offset) { return static_cast<uint32>(std::clamp<int32>(offset, 0, last)); };

    if (IParameterChanges* changes = data.input_parameter_changes) {
        const int32 count = changes->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            IParamValueQueue* q = changes->getParameterData(i);
            if (!q) continue;
            const ParamID id = q->getParameterId();
            // Real parameters come first, and the controller proxies are tried only for an id the
            // table doesn't know. An id found in neither is skipped.
            const HostParam* hp = table_.find(id);
            const int pi = hp ? -1 : proxy_index(id);
            if (!hp && pi < 0) continue;
            const int32 points = q->getPointCount();
            for (int32 k = 0; k < points; ++k) {
                int32 offset = 0;
                ParamValue value = 0.0;
                // Non-finite values are dropped here because clamping doesn't reliably repair a
                // NaN.
                if (q->getPoint(k, offset, value) != kResultOk || !std::isfinite(value)) continue;
                const float v = static_cast<float>(num::clamp(value, 0.0, 1.0));
                Event e;
                e.offset = at(offset);
                e.value = v;
                if (hp) {
                    e.type = Event::Type::ParamValue;
                    // Keeps the host's value in double precision; e.value holds the same number
                    // rounded to float.
                    e.host_value = num::clamp(value, 0.0, 1.0);
                    e.param = hp->param;
                    // With no samples to place it on, a parameter change takes effect at once and
                    // isn't queued, unlike the notes and controllers kept for the next block.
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
                        // Reached only once 128 and 129 have been split off above.
                        e.cc = static_cast<uint8_t>(c);
                    }
                }
                push_event(e);
            }
        }
    }

    if (IEventList* list = data.input_events) {
        const int32 count = list->getEventCount();
        for (int32 i = 0; i < count; ++i) {
            vst3::Event ve;
            // Fields the host leaves unwritten then read as zero instead of stack garbage.
            std::memset(&ve, 0, sizeof ve);
            if (list->getEvent(i, ve) != kResultOk) continue;
            Event e;
            e.offset = at(ve.sample_offset);
            if (ve.type == vst3::Event::kNoteOnEvent) {
                // Pitches outside the MIDI range, such as -1 or 128, are dropped and not clamped,
                // since clamping would play a different note.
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
    // Tempo is passed on only if the host marks it valid and it is finite and positive; otherwise
    // has_tempo keeps its default.
    if (const vst3::ProcessContext* pc = data.process_context;
        pc && (pc->state & vst3::ProcessContext::kTempoValid) && std::isfinite(pc->tempo) &&
        pc->tempo > 0.0) {
        context.transport.has_tempo = true;
        context.transport.tempo = pc->tempo;
    }
    context.latency = &latency_;
    context.latency_changed = &Component::latency_changed;
    context.user = this;
    // Notes and controllers of a call of no samples wait for the next call's first sample.
    std::span<Event> events;
    // Parameter changes were pushed before notes, parameter by parameter, so the queue isn't in
    // time order until ordered() is called.
    if (frames == 0)
        events_.keep_for_next_block();
    else
        events = events_.ordered();
    // Also runs for a call of no samples, then with no output channels and an empty event span.
    run_block(*plugin_, context, out, frames, max_block_, events);
    return kResultOk;
}

} // namespace fw::vst3_wrapper

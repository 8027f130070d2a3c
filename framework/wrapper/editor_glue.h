// What the CLAP and VST3 editor glue share: the host context that queues the editor's
// parameter gestures for the wrapper to pass on, and the device-pixel size arithmetic.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "framework/editor.h"
#include "framework/wrapper/wrapper.h"

namespace fw {

struct GestureEvent {
    enum class Kind : uint8_t { Begin, Value, End };
    Kind kind = Kind::Begin;
    uint32_t id = 0;         // host parameter id
    double normalized = 0.0; // Value only, at the host's precision (Param::host_normalized)
};

// Fixed-capacity ring: producers are serialised by the context's mutex, the one consumer (the
// audio thread in CLAP process, or the main thread) pops without locking or allocating.
class GestureQueue {
  public:
    explicit GestureQueue(size_t capacity);
    bool push(const GestureEvent& e);
    bool pop(GestureEvent& e);
    // The oldest event without taking it; `drop` then takes it.
    bool peek(GestureEvent& e) const;
    void drop();
    size_t size() const;
    size_t capacity() const { return slots_.size() - 1; }

  private:
    std::vector<GestureEvent> slots_;
    std::atomic<size_t> head_{0}; // next to pop
    std::atomic<size_t> tail_{0}; // next to push
};

class QueuedHostContext final : public HostContext {
  public:
    // `notify` is called (on the editor's thread) after events were queued.
    QueuedHostContext(PluginApi api, const ParamTable& table, std::function<void()> notify,
                      size_t capacity = 8192);
    PluginApi plugin_api() const override { return api_; }
    void begin_set_parameter(Param& param) override;
    void set_parameter_normalized(Param& param, float normalized) override;
    void end_set_parameter(Param& param) override;

    // Ends every gesture still open (the window closed with a drag in progress).
    void end_open_gestures();
    size_t open_gestures() const;
    GestureQueue& queue() { return queue_; }

  private:
    struct Open {
        uint32_t id;
        Param* param;
        bool lost_value; // a value did not fit the queue: resend the final one at the end
    };
    const HostParam* find(const Param& p) const;
    void end_locked(size_t index);

    PluginApi api_;
    std::vector<std::pair<const Param*, const HostParam*>> by_param_; // sorted by pointer
    std::function<void()> notify_;
    GestureQueue queue_;
    mutable std::mutex mutex_;
    std::vector<Open> open_;
};

// Device pixels of a logical length at `scale`, at least 1.
uint32_t device_pixels(double logical, double scale);
// A host's requested size in device pixels brought within the editor's constraints: at least
// the minimum size and, for an editor that keeps its aspect, the largest size of that aspect
// that fits the request (never below the minimum).
struct DeviceSize {
    uint32_t width = 0, height = 0;
};
DeviceSize constrain_size(const Editor& editor, DeviceSize requested, double scale);
// A usable scale: clamped to 0.25..8; NaN and non-positive values give 1.
double sane_scale(double scale);

} // namespace fw

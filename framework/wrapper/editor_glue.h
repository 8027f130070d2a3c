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

// The editor's gestures on their way to the host. They queue in order while the queue has room.
// When the host drains late and the queue is full, each parameter's further events are folded
// into a backlog that keeps what the host must still hear: the gesture's begin if it has not
// seen it, the newest value, the end. The backlog follows into the queue as room frees, so that
// once the host has drained everything its gestures are balanced and its values are the
// instrument's.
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

    // The consumer's side (the audio thread in CLAP process, or the main thread; one at a time):
    // never blocks or allocates. When the queue runs dry the backlog is moved in, if the editor
    // does not hold the lock at that moment (else it comes with the next call).
    bool pop(GestureEvent& e);
    bool peek(GestureEvent& e);
    void drop() { queue_.drop(); }
    // Whether anything waits for the host, queued or in the backlog.
    bool pending() const;
    const GestureQueue& queue() const { return queue_; }

  private:
    struct Slot {
        uint32_t id = 0;
        bool host_open = false; // the queue holds a begin of this parameter without its end
        bool listed = false;    // has a backlog (in backlog_order_)
        bool begin = false, value = false, end = false;
        double normalized = 0.0;
    };
    struct Open {
        uint32_t index; // into slots_
        Param* param;
    };
    // Slot index of a parameter, or -1 when the host does not know it.
    int64_t find(const Param& p) const;
    void emit_locked(uint32_t index, GestureEvent::Kind kind, double normalized);
    void push_locked(uint32_t index, GestureEvent::Kind kind, double normalized);
    void refill_locked();
    void end_locked(size_t open_index);
    size_t room() const { return queue_.capacity() - queue_.size(); }

    PluginApi api_;
    std::vector<std::pair<const Param*, uint32_t>> by_param_; // sorted by pointer
    std::function<void()> notify_;
    GestureQueue queue_;
    mutable std::mutex mutex_;
    std::vector<Open> open_;
    std::vector<Slot> slots_;              // by table index
    std::vector<uint32_t> backlog_order_;  // slots with a backlog, oldest first; never reallocates
    std::atomic<size_t> backlog_count_{0}; // backlog_order_.size(), for the lock-free check
};

// Device pixels of a logical length at `scale`, at least 1.
uint32_t device_pixels(double logical, double scale);
// A host's requested size in device pixels brought within the editor's constraints: at least
// the minimum size, at most kMaxEditorPixels a side and, for an editor that keeps its aspect,
// the largest size of that aspect that fits the request (never below the minimum).
struct DeviceSize {
    uint32_t width = 0, height = 0;
};
DeviceSize constrain_size(const Editor& editor, DeviceSize requested, double scale);
// A usable scale: clamped to 0.25..8; NaN and non-positive values give 1.
double sane_scale(double scale);

} // namespace fw

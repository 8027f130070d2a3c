/*
 * Carries parameter edits from the editor to the host's consumer and does the editor's size
 * arithmetic. Each edit finds its slot by parameter pointer, takes the mutex, moves older backlog
 * into the ring and then emits its own events; the notify callback runs once the lock is released.
 * The consumer reads the ring without the lock and tries for the mutex only when the ring is empty
 * and a backlog is waiting.
 */
#include "framework/wrapper/editor_glue.h"

#include <algorithm>
#include <cmath>

#include "framework/numeric.h"

namespace fw {

// One slot stays empty so that head equal to tail means empty and never full. The minimum of 3
// lets a begin, value and end always fit together in an empty ring, which refill_locked needs to
// make progress.
GestureQueue::GestureQueue(size_t capacity) : slots_(std::max<size_t>(capacity, 3) + 1) {}

bool GestureQueue::push(const GestureEvent& e) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t next = (tail + 1) % slots_.size();
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail] = e;
    // Published after the slot is written; the release pairs with the consumer's acquire of the
    // tail, so the event is complete when it becomes visible.
    tail_.store(next, std::memory_order_release);
    return true;
}

bool GestureQueue::pop(GestureEvent& e) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    e = slots_[head];
    // The head moves only after the copy, since from then on the producer may overwrite this slot.
    head_.store((head + 1) % slots_.size(), std::memory_order_release);
    return true;
}

bool GestureQueue::peek(GestureEvent& e) const {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    e = slots_[head];
    return true;
}

void GestureQueue::drop() {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return;
    head_.store((head + 1) % slots_.size(), std::memory_order_release);
}

size_t GestureQueue::size() const {
    const size_t h = head_.load(std::memory_order_acquire);
    const size_t t = tail_.load(std::memory_order_acquire);
    // Adding the slot count keeps the unsigned difference from wrapping: 9 slots, head 7 and tail
    // 2 give (2 + 9 - 7) % 9 = 4. Under the mutex the tail stands still, so a concurrent pop can
    // only make room() too small, never too large.
    return (t + slots_.size() - h) % slots_.size();
}

QueuedHostContext::QueuedHostContext(PluginApi api, const ParamTable& table, std::function<void()> notify,
                                     size_t capacity)
    : api_(api), notify_(std::move(notify)), queue_(capacity), slots_(table.size()) {
    by_param_.reserve(table.size());
    for (uint32_t i = 0; i < table.size(); ++i) {
        by_param_.emplace_back(table.at(i).param, i);
        slots_[i].id = table.at(i).id;
    }
    // std::less gives a total order over unrelated pointers, which the built-in comparison does
    // not promise; find must search with the same order.
    std::sort(by_param_.begin(), by_param_.end(),
              [](const auto& a, const auto& b) { return std::less<const Param*>()(a.first, b.first); });
    open_.reserve(16);
    backlog_order_.reserve(table.size());
}

int64_t QueuedHostContext::find(const Param& p) const {
    auto it = std::lower_bound(by_param_.begin(), by_param_.end(), &p, [](const auto& a, const Param* b) {
        return std::less<const Param*>()(a.first, b);
    });
    return it != by_param_.end() && it->first == &p ? int64_t(it->second) : -1;
}

// The push result is not looked at, so callers check room() first. host_open follows what was
// queued, not what the host has already taken.
void QueuedHostContext::push_locked(uint32_t index, GestureEvent::Kind kind, double normalized) {
    Slot& s = slots_[index];
    queue_.push({kind, s.id, normalized});
    if (kind == GestureEvent::Kind::Begin) s.host_open = true;
    if (kind == GestureEvent::Kind::End) s.host_open = false;
}

// Moves backlogs into the queue, oldest first, each whole or not at all.
void QueuedHostContext::refill_locked() {
    size_t done = 0;
    for (; done < backlog_order_.size(); ++done) {
        Slot& s = slots_[backlog_order_[done]];
        const size_t need = size_t(s.begin) + size_t(s.value) + size_t(s.end);
        // Stops rather than skipping to a smaller backlog, which would overtake an older one.
        if (room() < need) break;
        const uint32_t index = backlog_order_[done];
        // Begin, value, end is the only order the host can accept, whatever order the flags were
        // set in.
        if (s.begin) push_locked(index, GestureEvent::Kind::Begin, 0.0);
        if (s.value) push_locked(index, GestureEvent::Kind::Value, s.normalized);
        if (s.end) push_locked(index, GestureEvent::Kind::End, 0.0);
        s.begin = s.value = s.end = s.listed = false;
    }
    if (done == 0) return;
    backlog_order_.erase(backlog_order_.begin(), backlog_order_.begin() + std::ptrdiff_t(done));
    backlog_count_.store(backlog_order_.size(), std::memory_order_release);
}

// One event of the editor's stream for one parameter: into the queue while it has room and the
// parameter has no backlog (its order kept), else folded into its backlog.
void QueuedHostContext::emit_locked(uint32_t index, GestureEvent::Kind kind, double normalized) {
    Slot& s = slots_[index];
    // A listed parameter must not use the ring even when it has room, or its new event would pass
    // those still in its backlog.
    if (!s.listed && room() > 0) {
        push_locked(index, kind, normalized);
        return;
    }
    if (!s.listed) {
        s.listed = true;
        backlog_order_.push_back(index); // within its reserve: one entry per parameter at most
        backlog_count_.store(backlog_order_.size(), std::memory_order_release);
    }
    switch (kind) {
    case GestureEvent::Kind::Begin:
        // A gesture the host has open (its end still in the backlog) simply goes on.
        if (!s.host_open) s.begin = true;
        // A new begin cancels a waiting end, so two gestures in the backlog merge into one longer
        // one, and the host still sees a single begin and a single end.
        s.end = false;
        break;
    case GestureEvent::Kind::Value:
        s.value = true;
        s.normalized = normalized;
        break;
    case GestureEvent::Kind::End:
        s.end = true;
        break;
    }
}

void QueuedHostContext::begin_set_parameter(Param& param) {
    const int64_t index = find(param);
    if (index < 0) return;
    {
        std::lock_guard lock(mutex_);
        // A second begin for an open gesture is ignored, without a notification.
        for (const Open& o : open_)
            if (o.index == uint32_t(index)) return;
        // Older backlog gets the freed room before the new event is placed.
        refill_locked();
        open_.push_back({uint32_t(index), &param});
        emit_locked(uint32_t(index), GestureEvent::Kind::Begin, 0.0);
    }
    // Called outside the lock, because the mutex is not recursive and a callback that drains
    // through pop may need it.
    if (notify_) notify_();
}

void QueuedHostContext::set_parameter_normalized(Param& param, float normalized) {
    const int64_t index = find(param);
    if (index < 0) return;
    param.set_normalized(num::clamp(normalized, 0.0f, 1.0f));
    const double v = param.host_normalized(); // as the parameter holds it (stepped values snap)
    {
        std::lock_guard lock(mutex_);
        refill_locked();
        const uint32_t i = uint32_t(index);
        const bool open =
            std::any_of(open_.begin(), open_.end(), [&](const Open& o) { return o.index == i; });
        if (open) {
            emit_locked(i, GestureEvent::Kind::Value, v);
        } else {
            // Outside a gesture: one complete gesture.
            emit_locked(i, GestureEvent::Kind::Begin, 0.0);
            emit_locked(i, GestureEvent::Kind::Value, v);
            emit_locked(i, GestureEvent::Kind::End, 0.0);
        }
    }
    if (notify_) notify_();
}

void QueuedHostContext::end_locked(size_t open_index) {
    const uint32_t index = open_[open_index].index;
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(open_index));
    emit_locked(index, GestureEvent::Kind::End, 0.0);
}

void QueuedHostContext::end_set_parameter(Param& param) {
    const int64_t index = find(param);
    if (index < 0) return;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(open_.begin(), open_.end(),
                               [&](const Open& o) { return o.index == uint32_t(index); });
        // An end without an open begin is dropped, so the host gets no unmatched end.
        if (it == open_.end()) return;
        refill_locked();
        end_locked(static_cast<size_t>(it - open_.begin()));
    }
    if (notify_) notify_();
}

void QueuedHostContext::end_open_gestures() {
    {
        std::lock_guard lock(mutex_);
        if (open_.empty()) return;
        refill_locked();
        // Taking the last entry each time means the erase shifts nothing.
        while (!open_.empty())
            end_locked(open_.size() - 1);
    }
    if (notify_) notify_();
}

size_t QueuedHostContext::open_gestures() const {
    std::lock_guard lock(mutex_);
    return open_.size();
}

// False can also mean that the editor held the lock, so pending() may still be true afterwards.
bool QueuedHostContext::peek(GestureEvent& e) {
    if (queue_.peek(e)) return true;
    // The atomic count spares the mutex when there is no backlog.
    if (backlog_count_.load(std::memory_order_acquire) == 0) return false;
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    refill_locked();
    return queue_.peek(e);
}

bool QueuedHostContext::pop(GestureEvent& e) {
    // Going through peek lets pop bring in the backlog too.
    if (!peek(e)) return false;
    queue_.drop();
    return true;
}

bool QueuedHostContext::pending() const {
    return queue_.size() > 0 || backlog_count_.load(std::memory_order_acquire) > 0;
}

uint32_t device_pixels(double logical, double scale) {
    // Rounds to the nearest pixel: 100.3 at scale 1.5 is 150.45, which gives 150.
    const double px = std::round(logical * scale);
    return std::max<uint32_t>(1, num::saturate_cast<uint32_t>(px));
}

// Clamps each side first, then shrinks to the minimum's aspect if needed. With a 400 by 300
// minimum at scale 1, and sides below the maximum, a request of 1000 by 600 has ratios 2.5 and 2,
// so it becomes 800 by 600.
DeviceSize constrain_size(const Editor& editor, DeviceSize requested, double scale) {
    const LogicalSize m = editor.min_size();
    const uint32_t min_w = device_pixels(m.width, scale), min_h = device_pixels(m.height, scale);
    // The minimum wins over the largest side (a huge scale), so a size always exists.
    const uint32_t max_w = std::max(min_w, kMaxEditorPixels), max_h = std::max(min_h, kMaxEditorPixels);
    DeviceSize out{std::clamp(requested.width, min_w, max_w), std::clamp(requested.height, min_h, max_h)};
    // A minimum with a zero or negative side has no aspect to keep.
    if (!editor.keeps_aspect() || m.width <= 0.0 || m.height <= 0.0) return out;
    // A size that already has the aspect to the pixel stays, so adjusting twice changes nothing.
    const double aspect = m.width / m.height;
    // Either side may be the one that was rounded, so both directions count: for 4:3, 401 by 301
    // passes because 401 / 1.333 = 300.75 rounds to 301.
    if (std::round(double(out.width) / aspect) == double(out.height) ||
        std::round(double(out.height) * aspect) == double(out.width))
        return out;
    // The smaller ratio fits the request; both are at least 1 after the minimum above.
    const double k = std::fmin(double(out.width) / double(min_w), double(out.height) / double(min_h));
    // Scaled from the logical minimum, not from its rounded pixels, so rounding happens once; the
    // clamp catches a result a pixel outside the limits.
    out.width = std::clamp(device_pixels(m.width * k, scale), min_w, max_w);
    out.height = std::clamp(device_pixels(m.height * k, scale), min_h, max_h);
    return out;
}

double sane_scale(double scale) {
    // NaN needs its own test because every ordered comparison with it is false.
    if (std::isnan(scale) || scale <= 0.0) return 1.0;
    return num::clamp(scale, 0.25, 8.0);
}

} // namespace fw

#include "framework/wrapper/editor_glue.h"

#include <algorithm>
#include <cmath>

#include "framework/numeric.h"

namespace fw {

// Room kept for begins and ends: a full queue drops values first.
constexpr size_t kReserve = 64;

GestureQueue::GestureQueue(size_t capacity) : slots_(std::max<size_t>(capacity, 2 * kReserve) + 1) {}

bool GestureQueue::push(const GestureEvent& e) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    const size_t next = (tail + 1) % slots_.size();
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail] = e;
    tail_.store(next, std::memory_order_release);
    return true;
}

bool GestureQueue::pop(GestureEvent& e) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    e = slots_[head];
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
    return (t + slots_.size() - h) % slots_.size();
}

QueuedHostContext::QueuedHostContext(PluginApi api, const ParamTable& table, std::function<void()> notify,
                                     size_t capacity)
    : api_(api), notify_(std::move(notify)), queue_(capacity) {
    by_param_.reserve(table.size());
    for (uint32_t i = 0; i < table.size(); ++i)
        by_param_.emplace_back(table.at(i).param, &table.at(i));
    std::sort(by_param_.begin(), by_param_.end(),
              [](const auto& a, const auto& b) { return std::less<const Param*>()(a.first, b.first); });
    open_.reserve(16);
}

const HostParam* QueuedHostContext::find(const Param& p) const {
    auto it = std::lower_bound(by_param_.begin(), by_param_.end(), &p, [](const auto& a, const Param* b) {
        return std::less<const Param*>()(a.first, b);
    });
    return it != by_param_.end() && it->first == &p ? it->second : nullptr;
}

void QueuedHostContext::begin_set_parameter(Param& param) {
    const HostParam* hp = find(param);
    if (!hp) return;
    {
        std::lock_guard lock(mutex_);
        for (const Open& o : open_)
            if (o.id == hp->id) return;
        if (!queue_.push({GestureEvent::Kind::Begin, hp->id, 0.0f})) return;
        open_.push_back({hp->id, &param, false});
    }
    if (notify_) notify_();
}

void QueuedHostContext::set_parameter_normalized(Param& param, float normalized) {
    const HostParam* hp = find(param);
    if (!hp) return;
    param.set_normalized(num::clamp(normalized, 0.0f, 1.0f));
    const double v = param.host_normalized(); // as the parameter holds it (stepped values snap)
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.id == hp->id; });
        if (it == open_.end()) {
            // Outside a gesture: one complete gesture, or nothing when it cannot fit whole.
            if (queue_.capacity() - queue_.size() < 3) return;
            queue_.push({GestureEvent::Kind::Begin, hp->id, 0.0});
            queue_.push({GestureEvent::Kind::Value, hp->id, v});
            queue_.push({GestureEvent::Kind::End, hp->id, 0.0});
        } else if (queue_.capacity() - queue_.size() <= kReserve ||
                   !queue_.push({GestureEvent::Kind::Value, hp->id, v})) {
            it->lost_value = true;
        }
    }
    if (notify_) notify_();
}

void QueuedHostContext::end_locked(size_t index) {
    const Open o = open_[index];
    if (o.lost_value) queue_.push({GestureEvent::Kind::Value, o.id, o.param->host_normalized()});
    queue_.push({GestureEvent::Kind::End, o.id, 0.0});
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(index));
}

void QueuedHostContext::end_set_parameter(Param& param) {
    const HostParam* hp = find(param);
    if (!hp) return;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(open_.begin(), open_.end(), [&](const Open& o) { return o.id == hp->id; });
        if (it == open_.end()) return;
        end_locked(static_cast<size_t>(it - open_.begin()));
    }
    if (notify_) notify_();
}

void QueuedHostContext::end_open_gestures() {
    {
        std::lock_guard lock(mutex_);
        if (open_.empty()) return;
        while (!open_.empty())
            end_locked(open_.size() - 1);
    }
    if (notify_) notify_();
}

size_t QueuedHostContext::open_gestures() const {
    std::lock_guard lock(mutex_);
    return open_.size();
}

uint32_t device_pixels(double logical, double scale) {
    const double px = std::round(logical * scale);
    return std::max<uint32_t>(1, num::saturate_cast<uint32_t>(px));
}

DeviceSize constrain_size(const Editor& editor, DeviceSize requested, double scale) {
    const LogicalSize m = editor.min_size();
    const uint32_t min_w = device_pixels(m.width, scale), min_h = device_pixels(m.height, scale);
    DeviceSize out{std::max(requested.width, min_w), std::max(requested.height, min_h)};
    if (!editor.keeps_aspect() || m.width <= 0.0 || m.height <= 0.0) return out;
    // A size that already has the aspect to the pixel stays, so adjusting twice changes nothing.
    const double aspect = m.width / m.height;
    if (std::round(double(out.width) / aspect) == double(out.height) ||
        std::round(double(out.height) * aspect) == double(out.width))
        return out;
    // The smaller ratio fits the request; both are at least 1 after the minimum above.
    const double k = std::fmin(double(out.width) / double(min_w), double(out.height) / double(min_h));
    out.width = std::max(min_w, device_pixels(m.width * k, scale));
    out.height = std::max(min_h, device_pixels(m.height * k, scale));
    return out;
}

double sane_scale(double scale) {
    if (std::isnan(scale) || scale <= 0.0) return 1.0;
    return num::clamp(scale, 0.25, 8.0);
}

} // namespace fw

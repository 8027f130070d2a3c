#include "quillkit/src/osc_buffer/osc_buffer.h"

static_assert(std::atomic<float>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

OscBuffer::OscBuffer() {
    for (auto& s : samples_)
        s.store(0.0f, std::memory_order_relaxed);
}

void OscBuffer::push(float x) {
    constexpr uint32_t mask = kSize - 1;
    static_assert((kSize & mask) == 0);
    const uint32_t w = write_index_.load(std::memory_order_relaxed);
    int32_t trigger = pending_trigger_.load(std::memory_order_relaxed);

    if (trigger < 0 && x > kTriggerLevel && previous_ <= 0.0f) trigger = static_cast<int32_t>(w);
    previous_ = x;
    samples_[w].store(x, std::memory_order_relaxed);

    const uint32_t start = display_start_.load(std::memory_order_relaxed);
    if (trigger >= 0 && ((w + 1 - static_cast<uint32_t>(trigger)) & mask) >= kWindow) {
        // The window from the crossing on is complete: show it.
        display_start_.store(static_cast<uint32_t>(trigger), std::memory_order_relaxed);
        trigger = -1;
    } else if (start == ((w + 2) & mask)) {
        // The writer is about to run into the shown window: move it to the newest samples.
        display_start_.store((w + kWindow + 1) & mask, std::memory_order_relaxed);
    }
    pending_trigger_.store(trigger, std::memory_order_relaxed);
    write_index_.store((w + 1) & mask, std::memory_order_relaxed);
}

std::array<float, OscBuffer::kWindow> OscBuffer::snapshot() const {
    std::array<float, kWindow> out;
    const size_t start = display_start_.load(std::memory_order_relaxed);
    for (size_t k = 0; k < kWindow; ++k)
        out[k] = samples_[(start + k) & (kSize - 1)].load(std::memory_order_relaxed);
    return out;
}

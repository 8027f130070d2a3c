// The output scope ring: the audio thread pushes every output sample, the scope widget
// copies a 1024-sample window on every draw. One writer, any number of readers, no lock:
// every cell and index is a relaxed atomic, so a reader may see a window that mixes
// samples of two moments, which the display accepts.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class OscBuffer {
  public:
    static constexpr size_t kSize = 2048;
    static constexpr size_t kWindow = 1024;
    // A rising crossing of this level starts a triggered window.
    static constexpr float kTriggerLevel = 0.01f;

    OscBuffer();
    OscBuffer(const OscBuffer&) = delete;
    OscBuffer& operator=(const OscBuffer&) = delete;

    // Audio side, every output sample in order; never allocates or waits. A run of samples
    // goes in one call, with the indices held in registers (readers see its cells as they
    // land and the indices at its end). Inline: it runs for every sample.
    void push_run(const float* x, size_t n);
    void push(float x) { push_run(&x, 1); }

    // Editor side: the kWindow cells from the display start on, wrapping at kSize.
    std::array<float, kWindow> snapshot() const;

    size_t write_index() const { return write_index_.load(std::memory_order_relaxed); }
    size_t display_start() const { return display_start_.load(std::memory_order_relaxed); }
    // The cell of a rising crossing not yet shown, or -1.
    int32_t pending_trigger() const { return pending_trigger_.load(std::memory_order_relaxed); }

  private:
    std::array<std::atomic<float>, kSize> samples_;
    std::atomic<uint32_t> write_index_{0};
    std::atomic<uint32_t> display_start_{0};
    std::atomic<int32_t> pending_trigger_{-1};
    float previous_ = 0.0f; // writer only
};

inline void OscBuffer::push_run(const float* x, size_t n) {
    constexpr uint32_t mask = kSize - 1;
    static_assert((kSize & mask) == 0);
    if (n == 0) return;
    uint32_t w = write_index_.load(std::memory_order_relaxed);
    int32_t trigger = pending_trigger_.load(std::memory_order_relaxed);
    uint32_t start = display_start_.load(std::memory_order_relaxed); // only this side stores it
    float previous = previous_;
    for (size_t i = 0; i < n; ++i) {
        const float v = x[i];
        if (trigger < 0 && v > kTriggerLevel && previous <= 0.0f) trigger = static_cast<int32_t>(w);
        previous = v;
        samples_[w].store(v, std::memory_order_relaxed);
        if (trigger >= 0 && ((w + 1 - static_cast<uint32_t>(trigger)) & mask) >= kWindow) {
            // The window from the crossing on is complete: show it.
            start = static_cast<uint32_t>(trigger);
            display_start_.store(start, std::memory_order_relaxed);
            trigger = -1;
        } else if (start == ((w + 2) & mask)) {
            // The writer is about to run into the shown window: move it to the newest samples.
            start = (w + kWindow + 1) & mask;
            display_start_.store(start, std::memory_order_relaxed);
        }
        w = (w + 1) & mask;
    }
    previous_ = previous;
    pending_trigger_.store(trigger, std::memory_order_relaxed);
    write_index_.store(w, std::memory_order_relaxed);
}

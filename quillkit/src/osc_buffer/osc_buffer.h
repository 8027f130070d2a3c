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

    // Audio side, once per output sample; never allocates or waits.
    void push(float x);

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

// The reverb display's impulse-response envelope: its cache key, the offline run of a private
// reverb at 24 kHz, and the editor-owned worker thread that runs it, so that a knob gesture never
// waits for a run inside a frame. The view asks for a key and draws the last finished envelope
// until the asked one is done.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ui {

// The settings an envelope was computed for, in visible steps: 1/200 of each 0..1 setting and
// 1 ms of pre-delay (halves away from zero, NaN and negatives giving 0).
struct ReverbEnvelopeKey {
    uint32_t size_steps = 0;
    uint32_t damp_steps = 0;
    uint32_t width_steps = 0;
    uint32_t pre_delay_ms = 0;
    uint8_t reverb_type = 0;
    friend bool operator==(const ReverbEnvelopeKey&, const ReverbEnvelopeKey&) = default;
};

// What the view passes in, as the parameters report them.
struct ReverbSettings {
    float room_size = 0.5f;
    float damping = 0.5f;
    float stereo_width = 1.0f;
    float pre_delay = 0.0f; // seconds
    uint8_t reverb_type = 0;
};

// A type past Plate counts as Room, as the reverb takes it.
ReverbEnvelopeKey reverb_envelope_key(const ReverbSettings& s);

// The largest absolute sample of each channel over one block of 100 samples.
struct EnvelopePoint {
    float left = 0.0f;
    float right = 0.0f;
};

struct ReverbEnvelope {
    static constexpr size_t points = 480; // two seconds
    static constexpr size_t block = 100;  // samples per point
    static constexpr float sample_rate = 24000.0f;
    ReverbEnvelopeKey key;
    std::array<EnvelopePoint, points> envelope{};
};

// Runs a private reverb over a unit impulse for two seconds with the key's settings and the
// unrounded pre-delay. `cancel`, when set by another thread, cuts the run short (none is kept).
std::optional<ReverbEnvelope> compute_reverb_envelope(const ReverbEnvelopeKey& key, float pre_delay,
                                                      const std::atomic<bool>* cancel = nullptr);

// The worker: one thread, started at the first request, joined by the destructor (an unfinished
// run is abandoned at once). Only the editor's thread calls the methods.
class ReverbEnvelopes {
  public:
    // `redraw_request` is raised when a run finishes, so that the editor draws it.
    explicit ReverbEnvelopes(std::shared_ptr<std::atomic<bool>> redraw_request = nullptr);
    ~ReverbEnvelopes();
    ReverbEnvelopes(const ReverbEnvelopes&) = delete;
    ReverbEnvelopes& operator=(const ReverbEnvelopes&) = delete;

    // The finished envelope for these settings, or else the last finished one (none before the
    // first run ends) with these settings queued; a queued request replaces an older one. The
    // last few finished envelopes are kept, so a knob moved back and forth reuses them.
    std::shared_ptr<const ReverbEnvelope> get(const ReverbSettings& s);
    // Blocks until nothing is queued or running (tests, benchmarks).
    void wait_idle();
    // Runs finished so far.
    uint64_t runs() const { return runs_.load(); }

  private:
    struct Request {
        ReverbEnvelopeKey key;
        float pre_delay = 0.0f;
    };
    void run();

    std::shared_ptr<std::atomic<bool>> redraw_request_;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::optional<Request> queued_;
    std::optional<ReverbEnvelopeKey> running_;
    static constexpr size_t kept = 8;
    std::vector<std::shared_ptr<const ReverbEnvelope>> finished_; // the newest last
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> runs_{0};
    std::thread thread_;
};

} // namespace ui

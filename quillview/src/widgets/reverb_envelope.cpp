/*
 * Computes reverb envelopes on a worker thread and keeps the latest results for the editor. `get`
 * looks up the rounded key and, on a miss, leaves one request in `queued_`; `run` moves it to
 * `running_`, computes without the lock and appends the result to `finished_`. These three members
 * are shared under `mutex_`, while `stop_` is also read without it, by the computation.
 */
#include "quillview/src/widgets/reverb_envelope.h"

#include <cmath>

#include "framework/numeric.h"
#include "quillkit/src/effects/reverb/reverb.h"

namespace ui {

namespace {
// Settings within the same step share an envelope: 0.5 and 0.502 both give 100.
uint32_t steps(float v) {
    return num::round_to<uint32_t>(num::clamp(v, 0.0f, 1.0f) * 200.0f);
}
} // namespace

ReverbEnvelopeKey reverb_envelope_key(const ReverbSettings& s) {
    return {steps(s.room_size), steps(s.damping), steps(s.stereo_width),
            num::round_to<uint32_t>(s.pre_delay * 1000.0f), uint8_t(s.reverb_type <= 2 ? s.reverb_type : 0)};
}

std::optional<ReverbEnvelope> compute_reverb_envelope(const ReverbEnvelopeKey& key, float pre_delay,
                                                      const std::atomic<bool>* cancel) {
    ReverbEnvelope out;
    out.key = key;
    orvel::Reverb reverb(ReverbEnvelope::sample_rate);
    reverb.set_pre_delay(pre_delay);
    // Takes the rounded settings back from the key, so the result does not depend on which value
    // within a step was asked for first; only the pre-delay comes in unrounded.
    const float size = float(key.size_steps) / 200.0f, damp = float(key.damp_steps) / 200.0f;
    const float width = float(key.width_steps) / 200.0f;
    for (size_t p = 0; p < ReverbEnvelope::points; ++p) {
        // Checked once per point, so a cancelled run stops after at most 100 more samples.
        if (cancel && cancel->load(std::memory_order_relaxed)) return std::nullopt;
        EnvelopePoint& e = out.envelope[p];
        for (size_t i = 0; i < ReverbEnvelope::block; ++i) {
            // The unit impulse is the very first sample; the other 47,999 inputs are silence.
            const float in = p == 0 && i == 0 ? 1.0f : 0.0f;
            const orvel::StereoPair y = reverb.process(in, in, size, damp, width, key.reverb_type);
            // NaN samples are passed over and leave the maximum as it was.
            if (!std::isnan(y.left)) e.left = num::fmax(e.left, std::fabs(y.left));
            if (!std::isnan(y.right)) e.right = num::fmax(e.right, std::fabs(y.right));
        }
    }
    return out;
}

ReverbEnvelopes::ReverbEnvelopes(std::shared_ptr<std::atomic<bool>> redraw_request)
    : redraw_request_(std::move(redraw_request)) {}

ReverbEnvelopes::~ReverbEnvelopes() {
    {
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Not joinable if no envelope was ever requested.
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<const ReverbEnvelope> ReverbEnvelopes::get(const ReverbSettings& s) {
    const ReverbEnvelopeKey key = reverb_envelope_key(s);
    std::unique_lock lock(mutex_);
    for (const auto& e : finished_)
        if (e->key == key) {
            queued_.reset(); // a request for other settings is stale now
            return e;
        }
    // A run for other settings is not interrupted; its result is still kept, and this request
    // follows it.
    if (running_ != key) {
        queued_ = Request{key, s.pre_delay};
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        wake_.notify_one();
    } else {
        queued_.reset(); // the run under way is the one asked for
    }
    // The one finished last, which need not be the one last returned.
    return finished_.empty() ? nullptr : finished_.back();
}

void ReverbEnvelopes::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return stop_ || (!queued_ && !running_); });
}

void ReverbEnvelopes::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || queued_; });
        if (stop_) break;
        const Request r = *queued_;
        // Queue and `running_` change under one hold of the lock, so `wait_idle` never sees both
        // empty while work is pending.
        queued_.reset();
        running_ = r.key;
        lock.unlock();
        // The run takes no lock: the editor thread only ever waits for the swap below.
        std::optional<ReverbEnvelope> e = compute_reverb_envelope(r.key, r.pre_delay, &stop_);
        std::shared_ptr<const ReverbEnvelope> done;
        if (e) done = std::make_shared<const ReverbEnvelope>(*e);
        lock.lock();
        // Cleared under the same lock that publishes the result; otherwise `get` could find the
        // key in neither place and queue it again.
        running_.reset();
        if (done) {
            // Drops the envelope that finished earliest, however recently it was used; a view
            // still holding it keeps it alive.
            if (finished_.size() == kept) finished_.erase(finished_.begin());
            finished_.push_back(std::move(done));
            ++runs_;
            if (redraw_request_) redraw_request_->store(true);
        }
        if (!queued_) idle_.notify_all();
    }
    running_.reset();
    idle_.notify_all();
}

} // namespace ui

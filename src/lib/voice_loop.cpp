// The plug-in's voice loop: every active voice over a run of samples, built for each vector
// width (dsp/vector_width.h), the build for the processor picked at construction.
#include <array>
#include <bit>
#include <cmath>

#include "src/dsp/modulation.h"
#include "src/dsp/vector_width.h"
#include "src/lib/orvel_plugin.h"
#include "src/lib/sample_frame.h"

namespace orvel {

namespace {

// The waiting note of a stolen voice starts now.
void take_over_pending(SynthVoice& v) {
    const VoiceStart start = *v.pending_start;
    const bool released = v.pending_released;
    v.pending_start.reset();
    v.steal_fade_level = 1.0f;
    v.pending_released = false;
    v.start(start);
    if (released) v.key_released = true;
    v.fade_gain = 1.0f;
}

// The steal fade: a smoothstep down over 3 ms while a note waits, then the waiting note
// takes over. Sets the voice's fade gain.
[[gnu::always_inline]] inline void advance_steal_fade(SynthVoice& v, float step, float sample_rate) {
    float fade = 1.0f;
    if (v.pending_start) {
        if (std::isfinite(sample_rate)) v.steal_fade_level -= step;
        if (sample_rate > 0.0f && v.steal_fade_level > 0.0f) {
            const float l = v.steal_fade_level;
            fade = (3.0f - 2.0f * l) * l * l;
        } else {
            take_over_pending(v);
            fade = 1.0f;
        }
    }
    v.fade_gain = fade;
}

// The choke fade: a linear ramp down; returns this sample's gain.
[[gnu::always_inline]] inline float advance_choke_fade(SynthVoice& v, float step) {
    if (!v.choke_fading) return 1.0f;
    v.choke_fade_level -= step;
    return v.choke_fade_level > 0.0f ? v.choke_fade_level : 1.0f;
}

// Both envelopes, and the end of the note: a finished choke or a released note whose
// amplitude envelope is done. Returns false when the voice fell silent; a waiting note
// takes over instead.
[[gnu::always_inline]] inline bool advance_envelopes(SynthVoice& v, const EnvValues& env1,
                                                     const EnvValues& env2, float envelope_dt) {
    v.env1.step(v.key_released, env1, envelope_dt);
    const bool ends = (v.choke_fading && v.choke_fade_level <= 0.0f) ||
                      (v.key_released && v.env1.stage == EnvelopeStage::Idle);
    if (ends) {
        if (!v.pending_start) {
            v.active = false;
            return false;
        }
        take_over_pending(v);
        v.fade_gain = 1.0f;
    }
    v.env2.step(v.key_released, env2, envelope_dt);
    return true;
}

} // namespace

bool OrvelPlugin::any_voice_active() const {
    for (const SynthVoice& v : voices_)
        if (v.active) return true;
    return false;
}

// A voice's run as rendered, before its gains: its samples and their gains in parts of
// equal gains (a step's own sample, the samples it holds for, and the steps after it that give
// the same gains, to the bit), so that the gains are applied in long vector loops.
struct OrvelPlugin::VoiceRun {
    struct Part {
        uint32_t length;
        std::array<float, 5> gains; // amp, fade, choke, left, right
    };
    std::array<float, kRunLength> x;
    std::array<Part, kRunLength> parts;
    uint32_t count = 0;    // of parts
    uint32_t offset = 0;   // its first sample's in the run's sums
    float velocity = 0.0f; // the voice's curved velocity then

    [[gnu::always_inline]] void add_part(uint32_t length, std::array<float, 5> gains) {
        if (count > 0 && std::bit_cast<std::array<uint32_t, 5>>(gains) ==
                             std::bit_cast<std::array<uint32_t, 5>>(parts[count - 1].gains))
            parts[count - 1].length += length;
        else
            parts[count++] = {length, gains};
    }
    [[gnu::always_inline]] void add_into(float* sums_left, float* sums_right) const {
        float* const out_left = sums_left + offset;
        float* const out_right = sums_right + offset;
        uint32_t j = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const auto [amp, fade, choke, left, right] = parts[k].gains;
            for (const uint32_t part_end = j + parts[k].length; j < part_end; ++j) {
                const float out = amp * x[j] * velocity * fade * choke;
                out_left[j] += out * left;
                out_right[j] += out * right;
            }
        }
    }
};

// What the voices' render over a run of samples shares, and its voice runs.
struct OrvelPlugin::VoiceLoop {
    const SampleFrame& frame;
    const BlockRates& rates;
    Capture& capture;
    uint32_t first, end; // the run's samples of the block
    uint32_t last;       // the block's last sample
    // A voice's run goes into the sums only after the next one (of either voice) rendered: its
    // last samples' stores are done by then (a vector load of stores still under way waits for
    // all of them), and the sums still take the runs in the same order. `pending`: the run
    // waiting to go in.
    std::array<VoiceRun, 2> runs; // (their samples are not cleared: each run writes its own)
    VoiceRun* pending = nullptr;

    [[gnu::always_inline]] VoiceLoop(const SampleFrame& f, const BlockRates& r, Capture& c, uint32_t first,
                                     uint32_t end, uint32_t last)
        : frame(f), rates(r), capture(c), first(first), end(end), last(last) {}
    VoiceLoop(const VoiceLoop&) = delete;
    VoiceLoop& operator=(const VoiceLoop&) = delete;
    // The run that is not waiting.
    [[gnu::always_inline]] VoiceRun& next_run() { return pending == &runs[0] ? runs[1] : runs[0]; }
    // `run` rendered: the one waiting goes into the sums, and `run` waits.
    [[gnu::always_inline]] void hand_in(VoiceRun& run, float* sums_left, float* sums_right) {
        if (pending) pending->add_into(sums_left, sums_right);
        pending = &run;
    }
    [[gnu::always_inline]] void finish(float* sums_left, float* sums_right) const {
        if (pending) pending->add_into(sums_left, sums_right);
    }
};

// Inlined into the voice loop's builds for AVX-512, AVX2 and the baseline (the engine runs
// the widest the processor takes), with the voice's render inlined, so that the grain sum's
// vector code takes the build's width; all builds give the same results. A whole run of all
// voices goes through one call (at small blocks a call per voice was a good part of a block's
// cost).
//
// The voice goes run by run: its control steps over the run (step_controls), its render of
// the run in one call, and the run into the sums.
template <int W> [[gnu::always_inline]] inline void OrvelPlugin::render_voice(size_t n, VoiceLoop& loop) {
    SynthVoice& v = voices_[n];
    VoiceModCache& cache = mod_caches_[n];
    static_assert(kRunLength <= GrainBank::kMaxRun);
    for (uint32_t i = loop.first; v.active && i < loop.end;) {
        if (!cache.made_for(v, loop.frame.mod)) make_voice_mod_cache(v, cache, loop.frame.mod);
        VoiceRun& run = loop.next_run();
        const uint32_t from = i;
        i = step_controls(n, loop, run, i);
        if (i == from) break; // silent from its first sample
        v.render_run<W>(loop.frame.voice, cache.step.mod, loop.rates.sample_rate, dc_coefficient_, i - from,
                        run.x.data());
        run.offset = from - loop.first;
        run.velocity = v.curved_velocity;
        loop.hand_in(run, run_left_.data(), run_right_.data());
    }
}

// While no fade runs and no moving route reaches the renderer's record (only the Amp factor
// and the pan move, as with the envelope into Amp), the record holds still over the run: the
// control steps then go first for the whole run and the voice renders it in one call.
// Otherwise a sample's control step and its render alternate. A step that holds (sustain, no
// LFO read) stands for the samples after it until the frame moves: those take no step of their
// own, in this run or the next (the next block's, at small blocks).
[[gnu::always_inline]] inline uint32_t OrvelPlugin::step_controls(size_t n, VoiceLoop& loop, VoiceRun& run,
                                                                  uint32_t i) {
    SynthVoice& v = voices_[n];
    const VoiceModCache& cache = mod_caches_[n];
    const VoiceModFrame& mod = loop.frame.mod;
    const bool together = !v.pending_start && !v.choke_fading && !cache.render_moves;
    const uint32_t stop = together ? loop.end : i + 1;
    run.count = 0;
    while (i < stop) {
        // A held step stands unless the voice moved on (an editor's note-off between blocks
        // releases it).
        const bool stands = together && cache.held_at == mod.epoch && voice_modulation_holds(v, cache, mod);
        if (!stands) {
            if (!step_voice(n, loop, run, i)) break; // fell silent
            ++i;
        } else {
            run.add_part(0, {cache.step.amp, v.fade_gain, 1.0f, cache.step.pan[0], cache.step.pan[1]});
        }
        if (loop.capture.is_newest(v)) loop.capture.newest_voice = n;
        if (together && cache.held_at == mod.epoch) {
            hold_voice(n, loop, run, i, stop);
            i = stop;
        }
    }
    return i;
}

// Sample i's whole control step: the fades, the envelopes, the modulation.
[[gnu::always_inline]] inline bool OrvelPlugin::step_voice(size_t n, VoiceLoop& loop, VoiceRun& run,
                                                           uint32_t i) {
    SynthVoice& v = voices_[n];
    VoiceModCache& cache = mod_caches_[n];
    const SampleFrame& f = loop.frame;
    const BlockRates& rates = loop.rates;
    advance_steal_fade(v, rates.steal_step, rates.sample_rate);
    const float choke = advance_choke_fade(v, rates.choke_step);
    if (!advance_envelopes(v, f.env1, f.env2, rates.envelope_dt)) return false;
    // A waiting note that took over is the newest from here on.
    const VoiceModStep& m = modulate_voice(v, cache, f.mod, loop.capture.wants_sources(v, i, loop.last));
    run.add_part(1, {m.amp, v.fade_gain, choke, m.pan[0], m.pan[1]});
    cache.held_at = voice_modulation_holds(v, cache, f.mod) ? f.mod.epoch : VoiceModCache::kNotHeld;
    return true;
}

// While nothing the steps read moves, they give the step at sample i again, to the stretch's
// end. Where the newest voice works out all of its sources (the block's last sample; every
// sample while effect routes read them), the held step gives those alone: the rest of a full
// step would give the same step again.
[[gnu::always_inline]] inline void OrvelPlugin::hold_voice(size_t n, VoiceLoop& loop, VoiceRun& run,
                                                           uint32_t i, uint32_t stop) {
    SynthVoice& v = voices_[n];
    const VoiceModFrame& mod = loop.frame.mod;
    const uint32_t at = loop.capture.every_source ? i : loop.last;
    if (loop.capture.is_newest(v) && at >= i && at < stop) {
        hold_voice_modulation(v, mod, at - i);
        hold_voice_modulation_with_sources(v, mod_caches_[n], mod);
        hold_voice_modulation(v, mod, stop - at - 1);
    } else {
        hold_voice_modulation(v, mod, stop - i);
    }
    run.parts[run.count - 1].length += stop - i;
}

template <int W>
[[gnu::always_inline]] inline bool
OrvelPlugin::render_voices_at(const SampleFrame& f, const BlockRates& rates, Capture& capture, uint32_t first,
                              uint32_t end, uint32_t last) {
    // Voice by voice, each adding into every sample of the run in turn: per sample, the same
    // sum in the same voice order as sample by sample.
    VoiceLoop loop(f, rates, capture, first, end, last);
    for (size_t n = 0; n < kVoiceCount; ++n)
        if (voices_[n].active) render_voice<W>(n, loop);
    loop.finish(run_left_.data(), run_right_.data());
    return any_voice_active();
}

// Every function these reach that takes or returns a vector is always inlined: an out-of-line
// copy would be built for the baseline, which passes a vector wider than its registers another
// way than these builds do. The sanitizer builds, at -O1, where GCC inlines least, crash if one
// is missed.
template <>
[[gnu::target(ORVEL_VECTOR_TARGET_16)]] bool
OrvelPlugin::render_voices_built<16>(const SampleFrame& f, const BlockRates& rates, Capture& capture,
                                     uint32_t first, uint32_t end, uint32_t last) {
    return render_voices_at<16>(f, rates, capture, first, end, last);
}
template <>
[[gnu::target(ORVEL_VECTOR_TARGET_8)]] bool
OrvelPlugin::render_voices_built<8>(const SampleFrame& f, const BlockRates& rates, Capture& capture,
                                    uint32_t first, uint32_t end, uint32_t last) {
    return render_voices_at<8>(f, rates, capture, first, end, last);
}
template <>
bool OrvelPlugin::render_voices_built<4>(const SampleFrame& f, const BlockRates& rates, Capture& capture,
                                         uint32_t first, uint32_t end, uint32_t last) {
    return render_voices_at<4>(f, rates, capture, first, end, last);
}

bool OrvelPlugin::render_voices(const SampleFrame& f, const BlockRates& rates, Capture& capture,
                                uint32_t first, uint32_t end, uint32_t last) {
    switch (vector_width_) {
    case 16:
        return render_voices_built<16>(f, rates, capture, first, end, last);
    case 8:
        return render_voices_built<8>(f, rates, capture, first, end, last);
    default:
        return render_voices_built<4>(f, rates, capture, first, end, last);
    }
}

} // namespace orvel

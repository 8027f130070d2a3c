#include "src/dsp/modulation.h"

#include <cmath>
#include <cstring>

#include "framework/numeric.h"
#include "quillkit/src/params/enums.h"
#include "quillkit/src/params/lfo/lfo_params.h"
#include "quillkit/src/params/matrix/matrix_slot_params.h"
#include "quillkit/src/params/smoother_set.h"
#include "src/dsp/fast_math.h"
#include "src/dsp/voice.h"

namespace orvel {
namespace {

constexpr double kTwo64 = 18446744073709551616.0;
// The Amp sum's range as a gain: 0 to +12 dB.
constexpr float kMaxAmpFactor = 4.0f;
constexpr uint8_t kLastVoiceDest = uint8_t(ModDest::F2Freq);
constexpr uint8_t kLastDest = uint8_t(kModDestCount - 1);
static_assert(kLastVoiceDest + 1 == kFirstFxDest);

bool is_effect_dest(uint8_t d) {
    return d >= kFirstFxDest && d <= kLastDest;
}

float signed_unit(uint32_t x) {
    return float(int32_t(x)) * 0x1p-31f;
}

[[gnu::always_inline]] inline float shape_value(uint8_t shape, float p, float held) {
    switch (shape) {
    case uint8_t(LfoShape::Triangle):
        return p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p;
    case uint8_t(LfoShape::Saw):
        return 2.0f * p - 1.0f;
    case uint8_t(LfoShape::ReverseSaw):
        return 1.0f - 2.0f * p;
    case uint8_t(LfoShape::Square):
        return p < 0.5f ? 1.0f : -1.0f;
    case uint8_t(LfoShape::SampleAndHold):
        return held;
    default:
        return dsp::sin_turns(p);
    }
}

// One LFO step without the delay; the public lfo_tick and lfo_step share it.
[[gnu::always_inline]] inline float tick(OscillatorState& osc, float phase_offset, uint64_t increment,
                                         uint8_t shape) {
    uint64_t offset;
    if (phase_offset >= 0.0f && phase_offset < 1.0f) {
        // Exact for every offset of 2^-40 and more; below that the offset is < 2^24 of a
        // 2^64 turn and cannot show in the 24-bit phase.
        offset = uint64_t(int64_t(double(phase_offset) * 0x1p63)) << 1;
    } else {
        float reduced = std::fmod(phase_offset, 1.0f);
        if (reduced < 0.0f) reduced += 1.0f;
        offset = num::saturate_cast<uint64_t>(double(reduced) * kTwo64);
    }
    const uint64_t old = osc.phase;
    osc.phase += increment;
    const uint64_t q = offset + osc.phase;
    if (shape == uint8_t(LfoShape::SampleAndHold) && q < offset + old)
        osc.held = signed_unit(dsp::xorshift32(osc.rng));
    const float p = float(int32_t(q >> 40)) * 0x1p-24f;
    return shape_value(shape, p, osc.held);
}

[[gnu::always_inline]] inline float delay_factor(float delay_s, float time_since_start) {
    if (!(delay_s > 0.0f)) return 1.0f;
    return num::clamp((time_since_start - delay_s) / (0.5f * delay_s), 0.0f, 1.0f);
}

} // namespace

RouteSlots ModMatrix::snapshot(std::array<MatrixSlotParams, kRouteSlotCount>& slots) {
    RouteSlots out;
    read_slots(slots, out);
    for (size_t n = 0; n < kRouteSlotCount; ++n)
        out[n].amount = slots[n].amt->smoothed_next();
    return out;
}

void ModMatrix::read_slots(const std::array<MatrixSlotParams, kRouteSlotCount>& slots, RouteSlots& out) {
    for (size_t n = 0; n < kRouteSlotCount; ++n) {
        const MatrixSlotParams& s = slots[n];
        RouteSlot& r = out[n];
        r.source = route_source(s.src->value());
        r.destination = route_destination(s.dst->value());
        r.via = route_via(s.via->value());
        r.flip = s.flip->value();
        r.bypassed = s.byp->value();
    }
}

void ModMatrix::link_amounts(std::array<MatrixSlotParams, kRouteSlotCount>& slots, RouteSlots& out,
                             SmootherSet& set) {
    for (size_t n = 0; n < kRouteSlotCount; ++n)
        set.add(*slots[n].amt, out[n].amount);
}

ModDestValues ModMatrix::route_sums(const RouteSlots& slots, const ModSourceValues& sources) {
    // Cleared by vector stores: the compiler's own clearing of 256 bytes is a string
    // instruction that costs more to start than all the routes together.
    using V8 = float __attribute__((vector_size(32)));
    constexpr size_t kVectors = sizeof(ModDestValues) / sizeof(V8);
    static_assert(kVectors * sizeof(V8) == sizeof(ModDestValues));
    ModDestValues sums;
    const V8 zero = {};
#pragma GCC unroll 8
    for (size_t i = 0; i < kVectors; ++i)
        std::memcpy(sums.data() + 8 * i, &zero, sizeof zero);
    for (const RouteSlot& r : slots) {
        if (r.bypassed || r.destination == 0 || r.destination > kLastDest) continue;
        if (!std::isfinite(r.amount) || r.amount == 0.0f) continue;
        const uint8_t src = r.source < sources.size() ? r.source : 0;
        float v = sources[src];
        if (r.flip) v = is_bipolar_source(ModSource(src)) ? (v + 1.0f) * 0.5f : 2.0f * v - 1.0f;
        if (r.via < sources.size()) v *= sources[r.via];
        sums[r.destination] += r.amount * v;
    }
    return sums;
}

bool ModMatrix::has_effect_routes(const RouteSlots& slots) {
    for (const RouteSlot& r : slots)
        if (!r.bypassed && is_effect_dest(r.destination) && std::isfinite(r.amount) && r.amount != 0.0f)
            return true;
    return false;
}

float lfo_shape_value(uint8_t shape, float p, float held) {
    return shape_value(shape, p, held);
}

uint64_t lfo_increment(float rate_hz, float sample_rate) {
    return num::saturate_cast<uint64_t>(double(rate_hz) / double(sample_rate) * kTwo64);
}

LfoFrame lfo_frame(LfoParams& params, float tempo_bpm, float sample_rate) {
    return lfo_frame_at_rate(params, params.rate->smoothed_next(), tempo_bpm, sample_rate);
}

LfoFrame lfo_frame_at_rate(const LfoParams& params, float rate, float tempo_bpm, float sample_rate) {
    const int32_t shape = params.shape->value();
    const int32_t sync = params.sync->value();
    if (sync >= 1 && size_t(sync) < kSyncDivisionCount)
        if (const std::optional<float> synced = sync_rate_hz(uint8_t(sync), tempo_bpm)) rate = *synced;
    LfoFrame f;
    f.shape = (shape >= 0 && size_t(shape) < enum_count<LfoShape>()) ? uint8_t(shape) : uint8_t(0);
    f.delay_s = params.delay->value();
    f.increment = lfo_increment(rate, sample_rate);
    return f;
}

float lfo_tick(OscillatorState& osc, float phase_offset, uint64_t increment, uint8_t shape) {
    return tick(osc, phase_offset, increment, shape);
}

float lfo_delay_factor(float delay_s, float time_since_start) {
    return delay_factor(delay_s, time_since_start);
}

float lfo_step(OscillatorState& osc, float phase_offset, const LfoFrame& frame, float time_since_start) {
    return tick(osc, phase_offset, frame.increment, frame.shape) *
           delay_factor(frame.delay_s, time_since_start);
}

ModSourceValues voice_sources(SynthVoice& v, const std::array<LfoFrame, 2>& lfos,
                              const ModSourceValues& controllers, float sample_period) {
    ModSourceValues s;
    for (const ModSource c : kControllerSources)
        s[c] = controllers[c];
    s[ModSource::Env1] = v.env1.level;
    s[ModSource::Env2] = v.env2.level;
    s[ModSource::Lfo1] = tick(v.lfo1, v.lfo_phase_offsets[0], lfos[0].increment, lfos[0].shape) *
                         delay_factor(lfos[0].delay_s, v.time_since_start);
    s[ModSource::Lfo2] = tick(v.lfo2, v.lfo_phase_offsets[1], lfos[1].increment, lfos[1].shape) *
                         delay_factor(lfos[1].delay_s, v.time_since_start);
    v.time_since_start += sample_period;
    s[ModSource::Velocity] = v.velocity;
    // Middle C is 0; five octaves either side reach -1 and 1.
    s[ModSource::KeyTrack] = num::clamp((float(v.note) - 60.0f) / 60.0f, -1.0f, 1.0f);
    s[ModSource::Random] = v.random_value;
    return s;
}

VoiceModulation voice_modulation(const ModDestValues& sums, float bend_ratio) {
    VoiceModulation m;
    const float pitch = sums[ModDest::Pitch];
    m.pitch_ratio = (pitch == 0.0f ? 1.0f : std::exp2(pitch)) * bend_ratio;
    float* out = &m.vowel_x;
    for (uint8_t d = uint8_t(ModDest::VowelX); d <= kLastVoiceDest; ++d)
        *out++ = sums[d];
    return m;
}

float amp_factor(const ModDestValues& sums) {
    return num::clamp(sums[ModDest::Amp], 0.0f, kMaxAmpFactor);
}

void update_pan_gains(SynthVoice& v, float pan) {
    if (pan == v.cached_pan) return;
    v.cached_pan = pan;
    // Equal power: the pan value -1..1 sweeps a quarter circle, and sqrt 2 makes both
    // gains 1 at the centre.
    constexpr double kPi = 3.14159265358979323846;
    const double theta = (double(pan) + 1.0) * kPi / 4.0;
    v.pan_gains[0] = float(std::cos(theta) * std::sqrt(2.0));
    v.pan_gains[1] = float(std::sin(theta) * std::sqrt(2.0));
}

std::array<float, 2> voice_pan_gains(SynthVoice& v, float pan_sum, float spread) {
    update_pan_gains(v, num::clamp(pan_sum + v.pan_position * spread, -1.0f, 1.0f));
    return v.pan_gains;
}

} // namespace orvel

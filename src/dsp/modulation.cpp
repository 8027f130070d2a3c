/*
 * Turns matrix slots, LFO settings and controller values into per-voice destination sums, and
 * those into pitch ratio, renderer fields, gain and pan. Slots are compiled into a sorted route
 * program, which is then evaluated against a table of source values. That happens either whole,
 * through route_sums, or split by make_voice_mod_cache into sums fixed for the note and a shorter
 * program that modulate_voice runs per sample. LFO phases, the time since start and the pan gains
 * live in the voice, so taking its sources also moves it on.
 */
#include "src/dsp/modulation.h"

#include <cmath>
#include <numbers>

#include "framework/numeric.h"
#include "quillkit/src/params/enums.h"
#include "quillkit/src/params/lfo/lfo_params.h"
#include "quillkit/src/params/matrix/matrix_slot_params.h"
#include "quillkit/src/params/smoother_set.h"
#include "src/dsp/fast_math.h"
#include "src/dsp/voice.h"

namespace orvel {
namespace {

using namespace mod_detail;

// The voice's destinations run without a gap up to F2Freq and the effects follow at once, so a
// single comparison tells them apart; the assertion guards this when ModDest grows.
constexpr uint8_t kLastVoiceDest = uint8_t(ModDest::F2Freq);
constexpr uint8_t kLastDest = uint8_t(kModDestCount - 1);
static_assert(kLastVoiceDest + 1 == kFirstFxDest);

bool is_effect_dest(uint8_t d) {
    return d >= kFirstFxDest && d <= kLastDest;
}

// The voice's cells that hold still for the length of a note.
[[gnu::always_inline]] inline void note_sources(const SynthVoice& v, uint16_t needed, ModSourceValues& s) {
    // Written whatever `needed` says; the KeyTrack cell alone depends on its bit, and without it
    // keeps what the caller had there.
    s[ModSource::Velocity] = v.velocity;
    // Middle C is 0; five octaves either side reach -1 and 1.
    if (needed & bit(ModSource::KeyTrack))
        s[ModSource::KeyTrack] = num::clamp((float(v.note) - 60.0f) / 60.0f, -1.0f, 1.0f);
    s[ModSource::Random] = v.random_value;
}

// Not a plain read: it steps both LFOs and the voice's time, so a second call in the same sample
// would run them at double speed.
[[gnu::always_inline]] inline ModSourceValues sources_of(SynthVoice& v, const std::array<LfoFrame, 2>& lfos,
                                                         const ModSourceValues& controllers,
                                                         float sample_period, uint16_t needed) {
    ModSourceValues s = controllers;
    moving_sources(v, lfos, sample_period, needed, s.data());
    note_sources(v, needed, s);
    return s;
}

// The sums of None .. F2Freq as the renderer reads them.
[[gnu::always_inline]] inline VoiceModulation modulation_of(const float* sums, float bend_ratio) {
    VoiceModulation m;
    const float pitch = sums[uint8_t(ModDest::Pitch)];
    m.pitch_ratio = pitch_ratio_of(pitch, bend_ratio);
    // Relies on the fields from vowel_x on being floats laid out in ModDest order; a field moved
    // or inserted there would receive another destination's sum.
    float* out = &m.vowel_x;
    for (uint8_t d = uint8_t(ModDest::VowelX); d <= kLastVoiceDest; ++d)
        *out++ = sums[d];
    return m;
}

} // namespace

RouteProgram RouteProgram::compile(const RouteSlots& slots) {
    RouteProgram p;
    // The finiteness test has to stand beside the zero test: a NaN amount also compares unequal to
    // 0 and would spoil its whole sum.
    auto used = [](const RouteSlot& r) {
        return !r.bypassed && r.destination != 0 && r.destination <= kLastDest && std::isfinite(r.amount) &&
               r.amount != 0.0f;
    };
    // The used slots in destination order, slot order kept among equals (insertion sort).
    uint8_t order[kRouteSlotCount];
    uint8_t count = 0;
    for (uint8_t n = 0; n < kRouteSlotCount; ++n) {
        if (!used(slots[n])) continue;
        uint8_t k = count++;
        // The strict comparison stops at an equal destination, which keeps slot order:
        // destinations 5, 2, 5 in slots 0, 1, 2 give the order 1, 0, 2.
        for (; k > 0 && slots[order[k - 1]].destination > slots[n].destination; --k)
            order[k] = order[k - 1];
        order[k] = n;
    }
    for (uint8_t i = 0; i < count; ++i) {
        const RouteSlot& r = slots[order[i]];
        // An index out of range falls back to source 0, and below to no via, so that product()
        // cannot read beyond the source cells.
        const uint8_t src = r.source < kModSourceCount ? r.source : 0;
        const uint8_t via = r.via < kModSourceCount ? r.via : kNoVia;
        // The flip maps a source into the other range, so it depends on the source's own: an LFO
        // at -0.5 becomes 0.25, a velocity of 0.25 becomes -0.5. The via is not flipped.
        const Flip flip = !r.flip                             ? Flip::None
                          : is_bipolar_source(ModSource(src)) ? Flip::ToUnipolar
                                                              : Flip::ToBipolar;
        // evaluate() stores and resets its sum at this mark, so each group must end with exactly
        // one.
        const bool last = i + 1 == count || slots[order[i + 1]].destination != r.destination;
        p.routes[i] = {r.amount, src, via, flip, r.destination, last};
        p.sources |= uint16_t(1u << src);
        if (via != kNoVia) p.sources |= uint16_t(1u << via);
        // Effect destinations sort last, so the final voice route's index plus one is the length
        // of the voice's prefix; it stays 0 when effects alone are routed.
        if (!is_effect_dest(r.destination)) p.voice_routes = uint8_t(i + 1);
    }
    p.count = count;
    return p;
}

RouteSlots ModMatrix::snapshot(std::array<MatrixSlotParams, kRouteSlotCount>& slots) {
    RouteSlots out;
    read_slots(slots, out);
    // Bypassed slots step too, so an amount keeps gliding while its slot is off.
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
    ModDestValues sums{};
    const RouteProgram p = RouteProgram::compile(slots);
    // Destinations without a used route are not stored, and keep the 0 they were initialised with.
    p.evaluate(sources, 0, p.count, [&](uint8_t d, float sum) { sums[d] = sum; });
    return sums;
}

bool ModMatrix::has_effect_routes(const RouteSlots& slots) {
    return RouteProgram::compile(slots).has_effect_routes();
}

float lfo_shape_value(uint8_t shape, float p, float held) {
    return shape_value(shape, p, held);
}

LfoFrame lfo_frame(LfoParams& params, float tempo_bpm, float sample_rate) {
    // The rate smoother steps even when a sync division then replaces its value.
    return lfo_frame_at_rate(params, params.rate->smoothed_next(), tempo_bpm, sample_rate);
}

LfoFrame lfo_frame_at_rate(const LfoParams& params, float rate, float tempo_bpm, float sample_rate) {
    const int32_t shape = params.shape->value();
    const int32_t sync = params.sync->value();
    // Sync 0, an index out of range or a tempo that yields no rate leaves the free-running rate in
    // place.
    if (sync >= 1 && size_t(sync) < kSyncDivisionCount)
        if (const std::optional<float> synced = sync_rate_hz(uint8_t(sync), tempo_bpm)) rate = *synced;
    LfoFrame f;
    f.shape = (shape >= 0 && size_t(shape) < enum_count<LfoShape>()) ? uint8_t(shape) : uint8_t(0);
    f.delay_s = params.delay->value();
    f.increment = turn_increment(rate, sample_rate);
    return f;
}

// With a delay of 2 s the factor is 0 up to 2 s, 0.5 at 2.5 s and 1 from 3 s on.
float lfo_delay_factor(float delay_s, float time_since_start) {
    return delay_factor(delay_s, time_since_start);
}

// The phase advances during the delay as well, so the LFO fades in wherever its cycle then stands.
float lfo_step(OscillatorState& osc, float phase_offset, const LfoFrame& frame, float time_since_start) {
    return tick(osc, phase_offset, frame.increment, frame.shape) *
           delay_factor(frame.delay_s, time_since_start);
}

ModSourceValues voice_sources(SynthVoice& v, const std::array<LfoFrame, 2>& lfos,
                              const ModSourceValues& controllers, float sample_period) {
    // The controller cells only: the voice cells are all written.
    ModSourceValues c{};
    for (const ModSource k : kControllerSources)
        c[k] = controllers[k];
    return sources_of(v, lfos, c, sample_period, kAllSources);
}

VoiceModulation voice_modulation(const ModDestValues& sums, float bend_ratio) {
    return modulation_of(sums.data(), bend_ratio);
}

// A sum of 0 or less gives silence, not unity gain: a voice without an Amp route has a factor of
// 0.
float amp_factor(const ModDestValues& sums) {
    return amp_factor_of(sums[ModDest::Amp]);
}

namespace {

// Where a voice destination's sum goes in the cache.
float* target_of(VoiceModCache& c, uint8_t d) {
    static constexpr float VoiceModulation::*kFields[] = {
        &VoiceModulation::vowel_x,   &VoiceModulation::vowel_y,       &VoiceModulation::formant_shift,
        &VoiceModulation::bandwidth, &VoiceModulation::rise,          &VoiceModulation::length,
        &VoiceModulation::octave,    &VoiceModulation::vibrato_depth, &VoiceModulation::jitter,
        &VoiceModulation::breath,    &VoiceModulation::f2_freq,
    };
    // This checks the number of fields, not their order, which must follow ModDest by hand.
    static_assert(std::size(kFields) == kLastVoiceDest - uint8_t(ModDest::VowelX) + 1);
    switch (d) {
    case uint8_t(ModDest::Pitch):
        return &c.pitch_sum;
    case uint8_t(ModDest::Pan):
        return &c.pan_sum;
    case uint8_t(ModDest::Amp):
        return &c.amp_sum;
    default:
        // Needs a real voice destination: None would index before the table. compile() has dropped
        // such routes.
        return &(c.step.mod.*kFields[d - uint8_t(ModDest::VowelX)]);
    }
}

// A moving via is enough: the mod wheel scaled by an LFO changes from sample to sample although
// the wheel stands still.
bool route_moves(const RouteProgram::Route& r) {
    return (kMovingSources & bit(ModSource(r.source))) ||
           (r.via != kNoVia && (kMovingSources & bit(ModSource(r.via))));
}

} // namespace

void make_voice_mod_cache(const SynthVoice& v, VoiceModCache& c, const VoiceModFrame& f) {
    using namespace mod_detail;
    c.generation = f.generation;
    c.note_stamp = v.note_stamp;
    // A step held under the old program or note must not be repeated.
    c.held_at = VoiceModCache::kNotHeld;
    const RouteProgram& p = f.program;
    ModSourceValues still = f.controllers;
    note_sources(v, kAllSources, still);
    // No still route reads these cells, so the zeros enter no sum; moving_sources() writes the
    // real values later.
    for (const ModSource m : {ModSource::Env1, ModSource::Env2, ModSource::Lfo1, ModSource::Lfo2})
        still[m] = 0.0f;
    std::copy(still.begin(), still.end(), c.cells.begin());
    c.cells[VoiceModCache::kOneCell] = 1.0f;

    c.step = VoiceModStep{};
    c.pitch_sum = c.pan_sum = c.amp_sum = 0.0f;
    c.moving = RouteProgram{};
    c.pitch_moves = c.amp_moves = c.render_moves = false;
    // Cannot outgrow the route array: each constant stands for at least one still route, and each
    // moving route is copied once.
    uint8_t n = 0;
    // A constant route: its amount times the constant cell is the amount itself.
    const auto constant = [&](float value, uint8_t destination) {
        c.moving.routes[n++] = {value, VoiceModCache::kOneCell, kNoVia, RouteProgram::Flip::None, destination,
                                false};
    };
    for (size_t first = 0; first < p.voice_routes;) {
        size_t end = first;
        bool moves = false;
        // Ends within the voice's routes, as the last of them closes its group.
        while (true) {
            moves |= route_moves(p.routes[end]);
            if (p.routes[end++].last) break;
        }
        const uint8_t d = p.routes[first].destination;
        if (!moves) {
            p.evaluate(still, first, end, [&](uint8_t, float sum) { *target_of(c, d) = sum; });
        } else {
            c.pitch_moves |= d == uint8_t(ModDest::Pitch);
            c.amp_moves |= d == uint8_t(ModDest::Amp);
            // Pan needs no flag, since modulate_voice() works out the pan gains at each step.
            c.render_moves |= d != uint8_t(ModDest::Amp) && d != uint8_t(ModDest::Pan);
            // The still routes before the first moving one as their running sum, then each
            // still route's product on its own: the sum's additions stay as they were.
            float sum = 0.0f;
            size_t i = first;
            bool leading = true;
            for (; i < end; ++i) {
                const RouteProgram::Route& r = p.routes[i];
                if (route_moves(r)) {
                    // Still products 0.25 and 0.5, a moving route, then a still 0.125 become
                    // constant 0.75, the moving route, constant 0.125. Folding the 0.125 into the
                    // 0.75 could round differently.
                    if (leading && i > first) constant(sum, d);
                    leading = false;
                    c.moving.routes[n++] = {r.amount, r.source, r.via, r.flip, d, false};
                    c.moving.sources |=
                        uint16_t(bit(ModSource(r.source)) | (r.via != kNoVia ? bit(ModSource(r.via)) : 0));
                } else {
                    const float product = RouteProgram::product(r, still);
                    if (leading)
                        sum += product;
                    else
                        constant(product, d);
                }
            }
            // A group that gets here has at least one moving route, so n is at least 1. Targets
            // are read at such closing routes alone.
            c.moving.routes[n - 1].last = true;
            c.targets[n - 1] = target_of(c, d);
        }
        first = end;
    }
    c.moving.count = c.moving.voice_routes = n;
    // Must follow the loop, which fills the still sums. Without a moving route to Pitch or Amp,
    // modulate_voice() does not compute these again.
    c.step.mod.pitch_ratio = pitch_ratio_of(c.pitch_sum, f.bend_ratio);
    c.step.amp = amp_factor_of(c.amp_sum);
}

void set_pan_gains(SynthVoice& v, float pan) {
    // Remembered so that update_pan_gains() can skip the trigonometry while the pan stays the
    // same.
    v.cached_pan = pan;
    // Equal power: the pan value -1..1 sweeps a quarter circle, and sqrt 2 makes both
    // gains 1 at the centre.
    const double theta = (double(pan) + 1.0) * std::numbers::pi / 4.0;
    // Pan 0 gives an angle of pi/4 and 1 on both sides; pan 1 gives pi/2, so the left falls to
    // about 0 and the right rises to about 1.414.
    v.pan_gains[0] = float(std::cos(theta) * std::sqrt(2.0));
    v.pan_gains[1] = float(std::sin(theta) * std::sqrt(2.0));
}

std::array<float, 2> voice_pan_gains(SynthVoice& v, float pan_sum, float spread) {
    return pan_gains_of(v, pan_sum, spread);
}

} // namespace orvel

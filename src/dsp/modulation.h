// Voice modulation: the routing snapshot, the per-voice LFOs, the sources, the route
// sums and what the sums do to a voice (pitch ratio, renderer record, amplitude, pan).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "framework/numeric.h"
#include "quillkit/src/params/enums.h"
#include "quillkit/src/params/matrix/route_slot.h"
#include "src/dsp/fast_math.h"
#include "src/dsp/formants.h"
#include "src/dsp/voice.h"

namespace orvel {

struct MatrixSlotParams;
struct LfoParams;
struct SynthVoice;
struct OscillatorState;
class SmootherSet;

using RouteSlots = std::array<RouteSlot, kRouteSlotCount>;

// A std::array that is indexed by the enumerators of E as well as by number.
template <typename T, typename E, std::size_t N> struct EnumArray : std::array<T, N> {
    using std::array<T, N>::operator[];
    constexpr T& operator[](E e) { return (*this)[static_cast<std::size_t>(e)]; }
    constexpr const T& operator[](E e) const { return (*this)[static_cast<std::size_t>(e)]; }
};

// The cells of the destination sums: every ModDest, padded to whole 32-byte vectors
// (and published to the editor at this size); the cells past the last one stay 0.
inline constexpr std::size_t kModDestCells = 64;
static_assert(kModDestCells >= kModDestCount && kModDestCells % 8 == 0);

// The source values in ModSource order (E1 E2 L1 L2 VL KT MW PB AT RN BR PD PL).
using ModSourceValues = EnumArray<float, ModSource, kModSourceCount>;
// The destination sums indexed by ModDest; None and the padding cells stay 0.
using ModDestValues = EnumArray<float, ModDest, kModDestCells>;

// The sources that do not belong to a voice: the controllers and the pedal, the same
// for every voice in a sample.
inline constexpr std::array<ModSource, 6> kControllerSources = {
    ModSource::ModWheel, ModSource::PitchBend, ModSource::Aftertouch,
    ModSource::Breath,   ModSource::Pedal,     ModSource::PedalLatch,
};

// Whether a source is bipolar (-1..1) rather than 0..1.
constexpr bool is_bipolar_source(ModSource source) {
    return source == ModSource::Lfo1 || source == ModSource::Lfo2 || source == ModSource::KeyTrack ||
           source == ModSource::PitchBend || source == ModSource::Random;
}

// The routes of a snapshot that do something, ready to be evaluated per voice: slots that
// are bypassed, have no destination or a zero or non-finite amount are left out, and the
// rest are grouped by destination in ascending order (the voice's own destinations before
// the effects'), each group in slot order: a sum adds its routes as the slots list them.
struct RouteProgram {
    enum class Flip : uint8_t { None, ToUnipolar, ToBipolar };
    struct Route {
        float amount;
        uint8_t source;
        uint8_t via; // kNoVia or a ModSource index
        Flip flip;
        uint8_t destination;
        bool last; // of its destination's group
    };
    std::array<Route, kRouteSlotCount> routes{};
    uint8_t voice_routes = 0; // routes [0, voice_routes) reach Pitch .. F2Freq
    uint8_t count = 0;
    uint16_t sources = 0; // a bit per ModSource that some route reads, as source or via

    static RouteProgram compile(const RouteSlots& slots);
    bool has_effect_routes() const { return count > voice_routes; }

    // One route's term of its sum: the amount times the (flipped) source times the via.
    template <typename Sources>
    [[gnu::always_inline]] static float product(const Route& r, const Sources& s) {
        float v = s[r.source];
        if (r.flip == Flip::ToUnipolar)
            v = (v + 1.0f) * 0.5f;
        else if (r.flip == Flip::ToBipolar)
            v = 2.0f * v - 1.0f;
        if (r.via != kNoVia) v *= s[r.via];
        return r.amount * v;
    }

    // Calls store(destination, sum) for each destination of the routes [first, last),
    // which begin and end on group bounds (0, voice_routes, count).
    template <typename Sources, typename Store>
    [[gnu::always_inline]] void evaluate(const Sources& s, size_t first, size_t last, Store&& store) const {
        float sum = 0.0f;
        for (size_t i = first; i < last; ++i) {
            const Route& r = routes[i];
            sum += product(r, s);
            if (r.last) {
                store(r.destination, sum);
                sum = 0.0f;
            }
        }
    }
};

struct ModMatrix {
    // The eight slots of the tree, slot 1 first. Advances every slot's amount smoother
    // by one step: call exactly once per sample.
    static RouteSlots snapshot(std::array<MatrixSlotParams, kRouteSlotCount>& slots);
    // The unsmoothed fields of every slot (all but the amount).
    static void read_slots(const std::array<MatrixSlotParams, kRouteSlotCount>& slots, RouteSlots& out);
    // Links each slot's amount to its parameter (build time).
    static void link_amounts(std::array<MatrixSlotParams, kRouteSlotCount>& slots, RouteSlots& out,
                             SmootherSet& set);
    // The destination sums of one set of source values.
    static ModDestValues route_sums(const RouteSlots& slots, const ModSourceValues& sources);
    // Some slot is not bypassed, targets an effect and has a finite non-zero amount.
    static bool has_effect_routes(const RouteSlots& slots);
};

// The raw value of an LFO shape (LfoShape index; 6 or more counts as Sine) at phase p
// in [0, 1); `held` is the sample-and-hold value.
float lfo_shape_value(uint8_t shape, float p, float held = 0.0f);

// A rate in Hz as a phase step of 2^64 per cycle, saturating (negative or NaN gives 0): the
// LFOs' and the vibrato's.
using voice_detail::turn_increment;

// One LFO's settings for one sample, shared by every voice.
struct LfoFrame {
    uint64_t increment = 0;
    uint8_t shape = 0;    // LfoShape index, already limited to 0..5
    float delay_s = 0.0f; // start delay, seconds
};

// Reads one LFO group for this sample: advances the rate smoother once, takes the plain
// shape, sync division and delay; a sync division 1..12 with a rate from sync_rate_hz
// replaces the rate in Hz. Audio thread, once per sample per LFO.
LfoFrame lfo_frame(LfoParams& params, float tempo_bpm, float sample_rate);
// The same from a rate already smoothed (the group's unsmoothed values are read here).
LfoFrame lfo_frame_at_rate(const LfoParams& params, float rate_hz, float tempo_bpm, float sample_rate);

// The start delay's factor: 1 without a delay, else 0 for the first `delay_s` seconds of
// the note, rising linearly to 1 over delay_s / 2 (t is the time before this sample's
// advance).
float lfo_delay_factor(float delay_s, float time_since_start);

// One LFO of one voice for one sample: advances the phase by the frame's increment, steps the
// sample-and-hold generator when the offset phase wraps, and returns the shape's value times
// lfo_delay_factor.
float lfo_step(OscillatorState& osc, float phase_offset, const LfoFrame& frame, float time_since_start);

// The voice's modulation sources for this sample: runs its LFO 1 and LFO 2, then
// advances its time since start by `sample_period`. E1 and E2 are the envelope levels
// (tick the envelopes first). The kControllerSources are taken from `controllers`.
ModSourceValues voice_sources(SynthVoice& voice, const std::array<LfoFrame, 2>& lfos,
                              const ModSourceValues& controllers, float sample_period);

// The renderer's record: the pitch ratio 2^sum(Pitch) (1 for a sum of exactly 0) times
// `bend_ratio`, then the sums of VowelX .. F2Freq.
VoiceModulation voice_modulation(const ModDestValues& sums, float bend_ratio);

// What the voices of one sample share for their modulation.
struct VoiceModFrame {
    std::array<LfoFrame, 2> lfos;
    ModSourceValues controllers{};
    RouteProgram program;
    float bend_ratio = 1.0f;
    float spread = 0.0f;
    float sample_period = 0.0f;
    // Counts the changes of the program, the controllers and the bend ratio: the voices'
    // VoiceModCache records are valid for one value of it.
    uint64_t generation = 0;
    // Counts the samples at which the frame's values were read again or moved (a smoother's
    // step): a voice's held step stands while it stays (VoiceModCache::held_at).
    uint64_t epoch = 0;

    void changed() { ++generation; }
};

// One voice's modulation in one sample: what its rendering and mixing need.
struct VoiceModStep {
    VoiceModulation mod;
    float amp = 0.0f;           // the Amp factor
    std::array<float, 2> pan{}; // left and right gains
};

// The part of a voice's modulation that stands still between changes of the frame's
// program, controllers or bend and the voice's note: a route that reads neither an envelope
// nor an LFO (as source or via) gives the same product every sample. Destinations with only
// such routes keep their sums here; the routes of the others are kept in order, each product
// of a still route and each leading run of them folded into a constant route (the constant
// cell times its amount), so that every sum adds the same floats in the same order as the
// whole evaluation.
struct VoiceModCache {
    // The source cells: the still values, the envelopes' and LFOs' cells written per
    // sample, and the constant 1 that folded routes read.
    static constexpr uint8_t kOneCell = kModSourceCount;
    using Cells = std::array<float, kModSourceCount + 1>;

    uint64_t generation = ~uint64_t(0); // of the frame it was made for; ~0: never made
    uint64_t note_stamp = 0;            // of the note it was made for (each note has its own)
    Cells cells{};
    RouteProgram moving; // the voice destinations with a moving route
    // The step: the still sums stay in place and the moving ones are written over them,
    // each sample, so that nothing is copied.
    VoiceModStep step{};
    float pitch_sum = 0.0f, pan_sum = 0.0f, amp_sum = 0.0f; // the sums the step is made from
    // Where the sum of the moving group ending at each route goes: a field of `step.mod`
    // or one of the three sums (hence no copies of a cache).
    std::array<float*, kRouteSlotCount> targets{};
    bool pitch_moves = false, amp_moves = false;
    // Some moving route reaches the renderer's record (Pitch or VowelX .. F2Freq), so that
    // its step changes from sample to sample; else only the Amp factor and the pan move.
    bool render_moves = false;
    // The frame's epoch at the voice's latest step when that step held (voice_modulation_holds):
    // while the epoch stays, the voice's next steps give that step again. kNotHeld otherwise.
    static constexpr uint64_t kNotHeld = ~uint64_t(0);
    uint64_t held_at = kNotHeld;

    VoiceModCache() = default;
    VoiceModCache(const VoiceModCache&) = delete;
    VoiceModCache& operator=(const VoiceModCache&) = delete;

    bool made_for(const SynthVoice& v, const VoiceModFrame& f) const {
        return generation == f.generation && note_stamp == v.note_stamp;
    }
    // The voice's 13 sources in its latest step taken with every source.
    ModSourceValues sources() const {
        ModSourceValues s;
        std::copy_n(cells.begin(), s.size(), s.begin());
        return s;
    }
};

// The voice's gain factor: the Amp sum held to 0..4.
float amp_factor(const ModDestValues& sums);

// Equal-power gains for a pan value already held to -1..1, into the voice's cached
// gains; recomputed only when the value differs from the cached one.
void set_pan_gains(SynthVoice& voice, float pan); // always recomputes
inline void update_pan_gains(SynthVoice& voice, float pan) {
    if (pan != voice.cached_pan) set_pan_gains(voice, pan);
}

// Equal-power pan gains (left, right) for the Pan sum and the smoothed spread; both 1
// at the centre. Cached in the voice and recomputed only when the pan value changes.
std::array<float, 2> voice_pan_gains(SynthVoice& voice, float pan_sum, float spread);

// What a voice's per-sample modulation step is made of, inline so that the engine's voice
// loop runs it without a call.
namespace mod_detail {

using voice_detail::kTwo64;
using voice_detail::signed_unit;
// The Amp sum's range as a gain: 0 to +12 dB.
inline constexpr float kMaxAmpFactor = 4.0f;
inline float amp_factor_of(float amp_sum) {
    return num::clamp(amp_sum, 0.0f, kMaxAmpFactor);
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

// One LFO step without the delay; lfo_step and the voice loop share it. Without
// `value` only the state moves (the phase, and the held value of a sample and hold).
[[gnu::always_inline]] inline float tick(OscillatorState& osc, float phase_offset, uint64_t increment,
                                         uint8_t shape, bool value = true) {
    const bool holds = shape == uint8_t(LfoShape::SampleAndHold);
    if (!value && !holds) {
        osc.phase += increment;
        return 0.0f;
    }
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
    if (holds && q < offset + old) osc.held = signed_unit(num::xorshift32(osc.rng));
    if (!value) return 0.0f;
    const float p = float(int32_t(q >> 40)) * 0x1p-24f;
    return shape_value(shape, p, osc.held);
}

[[gnu::always_inline]] inline float delay_factor(float delay_s, float time_since_start) {
    if (!(delay_s > 0.0f)) return 1.0f;
    return num::clamp((time_since_start - delay_s) / (0.5f * delay_s), 0.0f, 1.0f);
}

constexpr uint16_t bit(ModSource s) {
    return uint16_t(1u << uint8_t(s));
}
inline constexpr uint16_t kAllSources = uint16_t((1u << kModSourceCount) - 1);

// The cells that move every sample: E1 E2 L1 L2 (the LFOs run whether they are read or
// not), and the voice's time on.
inline constexpr uint16_t kMovingSources =
    bit(ModSource::Env1) | bit(ModSource::Env2) | bit(ModSource::Lfo1) | bit(ModSource::Lfo2);
static_assert(uint8_t(ModSource::Env1) == 0 && uint8_t(ModSource::Lfo2) == 3);

[[gnu::always_inline]] inline void moving_sources(SynthVoice& v, const std::array<LfoFrame, 2>& lfos,
                                                  float sample_period, uint16_t needed, float* s) {
    // Each level read on its own, as a float: the envelope has just stored it, and a wider
    // load that spans it and its neighbour (which the compiler makes to store both cells at
    // once) could not take the value from that store.
    float e1 = v.env1.level, e2 = v.env2.level;
    asm("" : "+x"(e1), "+x"(e2));
    s[uint8_t(ModSource::Env1)] = e1;
    s[uint8_t(ModSource::Env2)] = e2;
    // An LFO that nothing reads only moves on; its cell keeps its last value.
    const bool l1 = needed & bit(ModSource::Lfo1), l2 = needed & bit(ModSource::Lfo2);
    const float lfo1 = tick(v.lfo1, v.lfo_phase_offsets[0], lfos[0].increment, lfos[0].shape, l1);
    if (l1) s[uint8_t(ModSource::Lfo1)] = lfo1 * delay_factor(lfos[0].delay_s, v.time_since_start);
    const float lfo2 = tick(v.lfo2, v.lfo_phase_offsets[1], lfos[1].increment, lfos[1].shape, l2);
    if (l2) s[uint8_t(ModSource::Lfo2)] = lfo2 * delay_factor(lfos[1].delay_s, v.time_since_start);
    v.time_since_start += sample_period;
}

[[gnu::always_inline]] inline std::array<float, 2> pan_gains_of(SynthVoice& v, float pan_sum, float spread) {
    update_pan_gains(v, num::clamp(pan_sum + v.pan_position * spread, -1.0f, 1.0f));
    return v.pan_gains;
}

inline float pitch_ratio_of(float pitch, float bend_ratio) {
    return (pitch == 0.0f ? 1.0f : std::exp2(pitch)) * bend_ratio;
}

} // namespace mod_detail

// Remakes `cache` for the frame's generation and the voice's note.
void make_voice_mod_cache(const SynthVoice& voice, VoiceModCache& cache, const VoiceModFrame& frame);

// The voice's modulation step: its LFOs and the sources the moving routes read (all 13 with
// `every_source`, which cache.sources() then gives), the sums of its destinations, and from
// them the renderer's record, the Amp factor and the pan gains. Only the routes that move
// are evaluated; `cache` is remade first when the frame's generation or the voice's note
// (its stamp) differs from what it was made for. The step is kept in `cache` until the
// voice's next one.
[[gnu::always_inline]] inline const VoiceModStep&
modulate_voice(SynthVoice& v, VoiceModCache& cache, const VoiceModFrame& f, bool every_source = false) {
    using namespace mod_detail;
    if (!cache.made_for(v, f)) [[unlikely]]
        make_voice_mod_cache(v, cache, f);
    moving_sources(v, f.lfos, f.sample_period, every_source ? kAllSources : cache.moving.sources,
                   cache.cells.data());
    const RouteProgram& p = cache.moving;
    float sum = 0.0f;
    for (size_t i = 0; i < p.count; ++i) {
        const RouteProgram::Route& r = p.routes[i];
        sum += RouteProgram::product(r, cache.cells);
        if (r.last) {
            *cache.targets[i] = sum;
            sum = 0.0f;
        }
    }
    VoiceModStep& out = cache.step;
    if (cache.pitch_moves) out.mod.pitch_ratio = pitch_ratio_of(cache.pitch_sum, f.bend_ratio);
    if (cache.amp_moves) out.amp = amp_factor_of(cache.amp_sum);
    out.pan = pan_gains_of(v, cache.pan_sum, f.spread);
    return out;
}

// Whether the voice's next modulation steps would give the step it has now: the envelopes
// hold their sustain, no moving route reads an LFO, and neither LFO samples and holds (its
// held value moves whether it is read or not).
[[gnu::always_inline]] inline bool voice_modulation_holds(const SynthVoice& v, const VoiceModCache& cache,
                                                          const VoiceModFrame& f) {
    using namespace mod_detail;
    constexpr uint8_t kHold = uint8_t(LfoShape::SampleAndHold);
    return !v.key_released && v.env1.stage == EnvelopeStage::Sustain &&
           v.env2.stage == EnvelopeStage::Sustain &&
           !(cache.moving.sources & (bit(ModSource::Lfo1) | bit(ModSource::Lfo2))) &&
           f.lfos[0].shape != kHold && f.lfos[1].shape != kHold;
}

// `t` with `d` added n times, each sum rounded to float as the additions one after another
// would round it, without n additions: while t stays within one binade (and d is not
// exactly halfway between two multiples of its ulp), every addition adds the same multiple
// of that ulp, so those steps are one exact integer product on t's significand.
inline float add_repeatedly(float t, float d, uint32_t n) {
    constexpr uint32_t kImplicit = 1u << 23, kBinade = 1u << 24; // significands in [2^23, 2^24)
    while (n > 0) {
        if (t >= 0x1p-126f && t < 0x1p126f && d >= 0x1p-126f && d < 0x1p126f) {
            const uint32_t tb = std::bit_cast<uint32_t>(t), db = std::bit_cast<uint32_t>(d);
            const uint32_t tm = (tb & (kImplicit - 1)) | kImplicit, dm = (db & (kImplicit - 1)) | kImplicit;
            // d in ulps of t is dm * 2^-shift.
            const int shift = int(tb >> 23) - int(db >> 23);
            if (shift >= 25) return t; // below half an ulp: t stands still
            uint64_t step = 0;
            bool tie = false;
            if (shift > 0) {
                const uint32_t rest = dm & ((1u << shift) - 1), half = 1u << (shift - 1);
                tie = rest == half;
                step = (dm >> shift) + (rest > half ? 1u : 0u);
                if (step == 0) return t;
            } else if (shift > -8) {
                step = uint64_t(dm) << -shift;
            }
            // Each sum stays below the binade's top, where the grid changes. Divided only
            // where the n steps would cross it: the 64-bit division's wait was a good part of
            // a held voice's cost at small blocks.
            const uint64_t room = kBinade - 1 - tm;
            const uint64_t fits = step == 0 || tie ? 0 : uint64_t(n) * step <= room ? n : room / step;
            if (fits >= 1) {
                const uint32_t m = fits < n ? uint32_t(fits) : n;
                t = std::bit_cast<float>((tb & ~(kImplicit - 1)) | uint32_t(tm + m * step - kImplicit));
                n -= m;
                continue;
            }
        }
        t += d;
        --n;
    }
    return t;
}

// What `steps` such steps move: the LFO phases and the voice's time on (as the steps would
// add it, one sample at a time).
[[gnu::always_inline]] inline void hold_voice_modulation(SynthVoice& v, const VoiceModFrame& f,
                                                         uint32_t steps) {
    v.lfo1.phase += f.lfos[0].increment * steps;
    v.lfo2.phase += f.lfos[1].increment * steps;
    v.time_since_start = add_repeatedly(v.time_since_start, f.sample_period, steps);
}

// One such step that works out all 13 sources as well (cache.sources() then gives them):
// the newest voice's at a block's last sample, or while effect routes read them. The step
// itself stays; the LFO phases and the time move on by the sample, as above.
[[gnu::always_inline]] inline void hold_voice_modulation_with_sources(SynthVoice& v, VoiceModCache& cache,
                                                                      const VoiceModFrame& f) {
    mod_detail::moving_sources(v, f.lfos, f.sample_period, mod_detail::kAllSources, cache.cells.data());
}

} // namespace orvel

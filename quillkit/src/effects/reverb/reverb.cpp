#include "quillkit/src/effects/reverb/reverb.h"

#include <cmath>
#include <numbers>

#include "framework/numeric.h"
#include "quillkit/src/effects/effect_constants.h"

namespace orvel {

namespace {
using namespace effect_constants;

// The gain estimate's octave points: 31.25 Hz doubled up to 8 kHz (nine octaves), below
// 0.45 of the rate.
constexpr double kEstimateLowHz = 31.25, kEstimateHighHz = 8000.0;
constexpr double kEstimateMaxRatio = 0.45;
// A decay time T is the time to fall 60 dB: 3 decades of amplitude.
constexpr double kDecadesPerDecay = 3.0;
// The pre-delay reaches 0.25 s; its lines hold that and 8 samples more.
constexpr float kMaxPreDelaySeconds = 0.25f;
constexpr size_t kPreDelayMargin = 8;
// Size and damping glide with 50 ms; engine and pre-delay changes cross-fade over 20 ms;
// a fading engine that stays under 1e-5 (-100 dB) for 0.1 s is silent and cleared.
constexpr float kSmoothSeconds = 0.05f;
constexpr float kEngineFadeSeconds = 0.02f;
constexpr float kSilenceSeconds = 0.1f;
constexpr float kSilentLevel = 1e-5f;
// The loops are redesigned at most every 32 samples, and only when the smoothed size or
// damping moved by more than 1e-4 (far below a step anyone hears).
constexpr uint32_t kUpdatePeriod = 32;
constexpr float kRedesignStep = 1e-4f;
// Narrowing drops the side signal; the mid gains up to 1.2 (+1.6 dB) to make up for it.
constexpr float kNarrowBoost = 0.2f;

// Decay times of the engines for size S in 0..1. Room: its comb feedback is 0.28 S + 0.7
// and its combs average 1378 samples at 44.1 kHz, so T = -3 * 1378 / (44100 log10 g).
// Hall: 12^S (1 .. 12 s). Plate: 0.8 * 10^S (0.8 .. 8 s).
constexpr double kRoomDecaySamples = 4134.0, kRoomTuningRate = 44100.0;
constexpr double kRoomFeedbackPerSize = 0.28, kRoomFeedbackBase = 0.7;
constexpr double kHallDecayBase = 12.0;
constexpr double kPlateDecayScale = 0.8;
// Damping moves the loops' lowpass from 20 kHz (0) down to 1 kHz (1): 20 kHz / 20^D.
constexpr double kDampTopHz = 20000.0, kDampRange = 20.0;
// The engines' output scales, fitted so that the three types sit at matching levels: over
// the gain estimate for Room and Hall, over a fit in T for the Plate.
constexpr double kRoomLevel = 0.0637, kHallLevel = 1.95;
constexpr double kPlateLevelPerSecond = 0.354, kPlateLevelBase = 0.82;
// The plate's decay gain h = 10^(-0.60390586 / T): 60 dB over T for each 0.2013 s stretch
// it is applied to (0.60390586 = 3 * 0.20130195); its second allpass follows the decay,
// h + 0.15 held to 0.25 .. 0.5.
constexpr double kPlateDecayExponent = 0.60390586;
constexpr double kPlateAllpassOffset = 0.15, kPlateAllpassMin = 0.25, kPlateAllpassMax = 0.5;

// Mean squared loop response over octaves from 31.25 Hz, summed as the engine's term.
double gain_estimate(const ReverbLoop* loops, int count, double sr, bool hall) {
    double D = 0.0, P = 0.0, G = 0.0;
    for (int i = 0; i < count; ++i) {
        D += loops[i].damp;
        P += loops[i].bypass;
        G += loops[i].gain;
    }
    D /= count;
    P /= count;
    G /= count;
    const double K = (1.0 - D) * (1.0 - P);
    double sum = 0.0;
    int n = 0;
    for (double f = kEstimateLowHz; f <= kEstimateHighHz && f < kEstimateMaxRatio * sr; f *= 2.0) {
        const double w = 2.0 * std::numbers::pi * f / sr;
        const double ds = D * std::sin(w), dc = 1.0 - D * std::cos(w);
        const double den = ds * ds + dc * dc;
        const double re = K * dc / den + P;
        const double im = K * ds / den;
        const double m = (re * re + im * im) * G * G;
        sum += hall ? m / (1.0 - m) : 1.0 / (1.0 - m);
        ++n;
    }
    return n > 0 ? sum / n : 1.0;
}

ReverbLoop make_loop(uint32_t delay, double T, double sr, double d) {
    const double g = std::pow(10.0, -kDecadesPerDecay * double(delay) / (T * sr));
    const double g2 = g * g;
    return {static_cast<float>(g), static_cast<float>(g2 * g2), static_cast<float>(d)};
}

void clear_diffuser(ReverbDiffuser& d) {
    d.line.clear();
}
} // namespace

Reverb::Reverb(float rate)
    : bank_a(effect_sample_rate(rate)), bank_b(effect_sample_rate(rate)), tank(effect_sample_rate(rate)) {
    const float sr = effect_sample_rate(rate);
    sample_rate = sr;
    const size_t pre_len = num::saturate_cast<size_t>(kMaxPreDelaySeconds * sr) + kPreDelayMargin;
    pre_l = DelayLine(pre_len);
    pre_r = DelayLine(pre_len);
    smooth_coef = 1.0f - std::exp(-1.0f / (kSmoothSeconds * sr));
    engine_step = 1.0f / (kEngineFadeSeconds * sr);
    pre_step = 1.0f / (kEngineFadeSeconds * sr);
    silence_limit = num::saturate_cast<uint32_t>(kSilenceSeconds * sr);
}

void Reverb::set_pre_delay(float seconds) {
    if (!std::isfinite(seconds)) return;
    const float t = num::fmin(num::fmax(seconds, 0.0f), kMaxPreDelaySeconds);
    const uint64_t n = num::round_to<uint64_t>(t * sample_rate);
    const uint64_t limit = pre_l.length() - kDelayLineMargin;
    pre_delay = n < limit ? n : limit;
}

double Reverb::decay_time(uint32_t engine, double S) {
    switch (engine) {
    case 0:
        return -kRoomDecaySamples /
               (kRoomTuningRate * std::log10(kRoomFeedbackPerSize * S + kRoomFeedbackBase));
    case 1:
        return std::pow(kHallDecayBase, S);
    default:
        return kPlateDecayScale * std::pow(10.0, S);
    }
}

void Reverb::update_engine(uint32_t engine) {
    const double S = size, Dm = damp, sr = sample_rate;
    const double T = decay_time(engine, S);
    const double fc = kDampTopHz * std::pow(kDampRange, -Dm);
    const double d = std::exp(-2.0 * std::numbers::pi * fc / sr);
    if (engine == 0) {
        for (int i = 0; i < 8; ++i) {
            bank_a.loops[i] = make_loop(bank_a.combs_l[i].delay, T, sr, d);
            bank_a.loops[8 + i] = make_loop(bank_a.combs_r[i].delay, T, sr, d);
        }
        bank_a.loops_changed();
        bank_a.out_gain =
            static_cast<float>(kRoomLevel / std::sqrt(gain_estimate(bank_a.loops, 8, sr, false)));
    } else if (engine == 1) {
        for (int k = 0; k < 8; ++k)
            bank_b.loops[k] = make_loop(bank_b.delays[k], T, sr, d);
        bank_b.out_gain =
            static_cast<float>(kHallLevel / std::sqrt(gain_estimate(bank_b.loops, 8, sr, true)));
    } else {
        const double h = std::pow(10.0, -kPlateDecayExponent / T);
        const double h2 = h * h, h4 = h2 * h2;
        tank.loop = {static_cast<float>(h), static_cast<float>(h4 * h4), static_cast<float>(d)};
        tank.decay = static_cast<float>(h);
        const float g2 = static_cast<float>(
            num::fmin(num::fmax(h + kPlateAllpassOffset, kPlateAllpassMin), kPlateAllpassMax));
        tank.halves[0].allpass_2.gain = g2;
        tank.halves[1].allpass_2.gain = g2;
        tank.out_gain = static_cast<float>(1.0 / std::sqrt(kPlateLevelPerSecond * T + kPlateLevelBase));
    }
}

void Reverb::clear_bank_a(RoomEngine& e) {
    for (int i = 0; i < 8; ++i) {
        e.combs_l[i].line.clear();
        e.combs_r[i].line.clear();
    }
    for (float& s : e.comb_state)
        s = 0.0f;
    for (int i = 0; i < 4; ++i) {
        e.allpass_l[i].line.clear();
        e.allpass_r[i].line.clear();
    }
}

void Reverb::clear_bank_b(HallEngine& e) {
    for (int k = 0; k < 8; ++k) {
        e.lines[k].clear();
        e.damp_states[k] = 0.0f;
    }
    for (int i = 0; i < 4; ++i) {
        clear_diffuser(e.diffusers_l[i]);
        clear_diffuser(e.diffusers_r[i]);
    }
}

void Reverb::clear_tank(PlateEngine& e) {
    for (ReverbDiffuser& d : e.diffusers)
        clear_diffuser(d);
    for (ReverbTank& t : e.halves) {
        t.allpass_1.line.clear();
        t.delay_1.clear();
        t.allpass_2.line.clear();
        t.delay_2.clear();
        t.damp_state = 0.0f;
        t.out = 0.0f;
    }
}

void Reverb::reset() {
    clear_bank_a(bank_a);
    clear_bank_b(bank_b);
    clear_tank(tank);
    pre_l.clear();
    pre_r.clear();
    needs_reset = true;
}

StereoPair Reverb::process(float in_l, float in_r, float size_in, float damp_in, float width,
                           uint8_t type_in) {
    // The frame keeps the type in 0..2; anything else would index past the engines.
    const uint8_t type = type_in <= 2 ? type_in : 0;
    const float x_l = std::isfinite(in_l) ? in_l : 0.0f;
    const float x_r = std::isfinite(in_r) ? in_r : 0.0f;
    const float s = std::isfinite(size_in) ? num::clamp(size_in, 0.0f, 1.0f) : size;
    const float dm = std::isfinite(damp_in) ? num::clamp(damp_in, 0.0f, 1.0f) : damp;
    const float wd = std::isfinite(width) ? num::clamp(width, 0.0f, 1.0f) : 1.0f;

    if (needs_reset) {
        needs_reset = false;
        size = s;
        damp = dm;
        for (uint32_t e = 0; e < 3; ++e) {
            engine_gain[e] = e == type ? 1.0f : 0.0f;
            engine_live[e] = e == type;
            silent_count[e] = 0;
        }
        pre_fade = 1.0f;
        pre_from = pre_to = pre_delay;
        update_engine(0);
        update_engine(1);
        update_engine(2);
        applied[0] = size;
        applied[1] = damp;
        check_count = 0;
    } else {
        size += smooth_coef * (s - size);
        damp += smooth_coef * (dm - damp);
    }

    for (uint32_t e = 0; e < 3; ++e) {
        const float target = e == type ? 1.0f : 0.0f;
        if (engine_gain[e] < target)
            engine_gain[e] = num::fmin(engine_gain[e] + engine_step, target);
        else
            engine_gain[e] = num::fmax(engine_gain[e] - engine_step, target);
    }

    if (!engine_live[type]) {
        if (type == 0) clear_bank_a(bank_a);
        if (type == 1) clear_bank_b(bank_b);
        if (type == 2) clear_tank(tank);
        engine_live[type] = true;
        silent_count[type] = 0;
        update_engine(type);
    }

    if (++check_count >= kUpdatePeriod) {
        check_count = 0;
        if (std::fabs(size - applied[0]) > kRedesignStep || std::fabs(damp - applied[1]) > kRedesignStep) {
            applied[0] = size;
            applied[1] = damp;
            for (uint32_t e = 0; e < 3; ++e)
                if (engine_live[e]) update_engine(e);
        }
    }

    pre_l.write(x_l);
    pre_r.write(x_r);
    if (pre_fade >= 1.0f && pre_to != pre_delay) {
        pre_from = pre_to;
        pre_to = pre_delay;
        pre_fade = 0.0f;
    }
    float p_l, p_r;
    if (pre_fade < 1.0f) {
        pre_fade = num::fmin(pre_fade + pre_step, 1.0f);
        p_l = (1.0f - pre_fade) * pre_l.read(pre_from) + pre_fade * pre_l.read(pre_to);
        p_r = (1.0f - pre_fade) * pre_r.read(pre_from) + pre_fade * pre_r.read(pre_to);
    } else {
        p_l = pre_l.read(pre_to);
        p_r = pre_r.read(pre_to);
    }

    float sum_l = 0.0f, sum_r = 0.0f;
    for (uint32_t e = 0; e < 3; ++e) {
        if (!engine_live[e]) continue;
        const float g = engine_gain[e];
        StereoPair y;
        if (e == 0)
            y = bank_a.step(p_l * g, p_r * g);
        else if (e == 1)
            y = bank_b.step(p_l * g, p_r * g);
        else
            y = tank.step(p_l * g, p_r * g);
        if (e != type && g == 0.0f && std::fabs(y.left) + std::fabs(y.right) < kSilentLevel) {
            if (++silent_count[e] >= silence_limit) engine_live[e] = false;
        } else {
            silent_count[e] = 0;
        }
        sum_l += y.left;
        sum_r += y.right;
    }

    const float mid = (sum_l + sum_r) * 0.5f;
    const float side = (sum_l - sum_r) * 0.5f * wd;
    const float k = 1.0f + (1.0f - wd) * kNarrowBoost;
    return {(mid + side) * k, (mid - side) * k};
}

} // namespace orvel

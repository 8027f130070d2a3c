#include "quillkit/src/effects/eq/equaliser.h"

#include <cmath>
#include <numbers>

#include "framework/numeric.h"

namespace orvel {

namespace {
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2.0;
constexpr double kSqrt2 = 1.4142135623730951;

// Corner frequencies are held to 10 Hz .. 0.49 of the rate: below Nyquist with a margin,
// so that every design keeps its poles inside the unit circle.
constexpr double kMinCornerHz = 10.0;
constexpr double kMaxCornerRatio = 0.49;
// Where the cut bands switch off: the ends of their parameter ranges.
constexpr float kLowCutOffHz = 20.0f;
constexpr float kHighCutOffHz = 20000.0f;
// Gains within 0.01 dB of flat (a factor within 0.12% of 1) switch a shelf or peak off.
constexpr float kFlatGainDb = 0.01f;
// Safety bounds well past the parameters' +/-18 dB and Q 0.3..8.
constexpr float kMaxGainDb = 30.0f;
constexpr float kMinQ = 0.1f, kMaxQ = 20.0f;
// The designs' Q floor: keeps alpha = sin(w) / 2Q finite for any stored Q.
constexpr double kDesignMinQ = 0.1;
// A section fades in and out over 10 ms.
constexpr float kFadeSeconds = 0.01f;
// States below 1e-30 (-600 dB) are flushed to zero: inaudible, and a decaying section
// stays out of denormal arithmetic.
constexpr double kFlushLevel = 1e-30;
// Input samples are held to +/-100 (+40 dB): room for any sane level, none for a blow-up.
constexpr double kInputBound = 100.0;
// A shelf within 1e-6 of unity gain (under 1e-5 dB) is the identity.
constexpr double kUnityGainTolerance = 1e-6;
// The response's floor: 10 log10(1e-24) = -240 dB, below anything the bands reach.
constexpr double kResponseFloor = 1e-24;

// The high cut's analog prototype: a Butterworth pair, damping zeta = 1/sqrt(2), so the
// poles sit at w (-zeta +/- j sqrt(1 - zeta^2)). zeta and 2 zeta are written one ulp
// below 1/sqrt(2) and sqrt(2), as first designed; kept so the coefficients stay the same.
constexpr double kCutDamping = 0.7071067811865475;
constexpr double kCutDampedFreq = 0.7071067811865476; // sqrt(1 - zeta^2)
constexpr double kCutTwiceDamping = 1.414213562373095;
// |H|^2 of the prototype at its corner: Q^2 = (1/sqrt(2))^2, the -3 dB point.
constexpr double kCutCornerPower = 0.7071067811865476 * 0.7071067811865476;

// The shelf is matched at two frequencies rho and sigma (fractions of Nyquist) on its
// slope, given by v / sqrt(a v^2 + b) for corner v: fitted constants that put them near
// 2.5 v and 1.03 v for low corners and bend them to 0.77 and 0.46 of Nyquist as the
// corner reaches it.
constexpr double kShelfRhoA = 1.543, kShelfRhoB = 0.16;
constexpr double kShelfSigmaA = 3.806, kShelfSigmaB = 0.947;

bool finite(float x) {
    return std::isfinite(x);
}

// The matched designs' weights at angular frequency w: phi0 = cos^2(w/2),
// phi1 = sin^2(w/2), phi2 = 4 phi0 phi1, so that a biquad's squared magnitude there is
// ((b0 + b1 + b2)^2 phi0 + (b0 - b1 + b2)^2 phi1 - 4 b0 b2 phi2) over the same form of
// (1, a1, a2).
struct Weights {
    double w, phi0, phi1, phi2;
};

Weights matched_weights(float freq, float sample_rate) {
    const double sr = sample_rate;
    const double fc = num::clamp(double(freq), kMinCornerHz, kMaxCornerRatio * sr);
    const double w = kTwoPi * fc / sr;
    const double s = std::sin(w / 2.0);
    const double phi1 = s * s;
    const double phi0 = 1.0 - phi1;
    return {w, phi0, phi1, 4.0 * phi0 * phi1};
}

std::optional<Biquad> matched_high_cut(float freq, float sample_rate) {
    const Weights m = matched_weights(freq, sample_rate);
    Biquad b;
    b.a1 = -2.0 * std::exp(-kCutDamping * m.w) * std::cos(kCutDampedFreq * m.w);
    b.a2 = std::exp(-kCutTwiceDamping * m.w);
    const double s0 = 1.0 + b.a1 + b.a2;
    const double A0 = s0 * s0;
    const double s1 = 1.0 - b.a1 + b.a2;
    const double A1 = s1 * s1;
    const double A2 = -4.0 * b.a2;
    const double R = (A0 * m.phi0 + A1 * m.phi1 + A2 * m.phi2) * kCutCornerPower;
    const double B1 = (R - A0 * m.phi0) / m.phi1;
    if (B1 < 0.0) return std::nullopt;
    b.b0 = (s0 + std::sqrt(B1)) / 2.0;
    b.b1 = s0 - b.b0;
    b.b2 = 0.0;
    return b;
}

std::optional<Biquad> matched_peak(float freq, float gain_db, float q, float sample_rate) {
    const Weights m = matched_weights(freq, sample_rate);
    const double G = std::pow(10.0, double(gain_db) / 20.0);
    const double zeta = 1.0 / (std::sqrt(G) * 2.0 * num::fmax(double(q), kDesignMinQ));
    const double c = zeta <= 1.0 ? std::cos(std::sqrt(1.0 - zeta * zeta) * m.w)
                                 : std::cosh(std::sqrt(zeta * zeta - 1.0) * m.w);
    Biquad b;
    b.a1 = -2.0 * std::exp(-zeta * m.w) * c;
    b.a2 = std::exp(-2.0 * zeta * m.w);
    const double s0 = 1.0 + b.a1 + b.a2;
    const double s1 = 1.0 - b.a1 + b.a2;
    const double A0 = s0 * s0, A1 = s1 * s1, A2 = -4.0 * b.a2;
    const double R1 = (A0 * m.phi0 + A1 * m.phi1 + A2 * m.phi2) * G * G;
    const double R2 = (A1 - A0 + 4.0 * (m.phi0 - m.phi1) * A2) * G * G;
    const double B0 = A0;
    const double B2 = (R1 - R2 * m.phi1 - B0) / (4.0 * m.phi1 * m.phi1);
    const double B1 = R2 + B0 + 4.0 * (m.phi1 - m.phi0) * B2;
    if (B1 < 0.0) return std::nullopt;
    const double W = (std::sqrt(B0) + std::sqrt(B1)) / 2.0;
    if (W * W + B2 < 0.0) return std::nullopt;
    b.b0 = (W + std::sqrt(W * W + B2)) / 2.0;
    b.b1 = (std::sqrt(B0) - std::sqrt(B1)) / 2.0;
    b.b2 = -B2 / (4.0 * b.b0);
    return b;
}

bool all_finite(const Biquad& b) {
    return std::isfinite(b.b0) && std::isfinite(b.b1) && std::isfinite(b.b2) && std::isfinite(b.a1) &&
           std::isfinite(b.a2);
}

bool same_values(const EqBand& a, const EqBand& b) {
    if (a.kind != b.kind) return false;
    switch (b.kind) {
    case EqLowShelf:
    case EqHighShelf:
        return a.freq == b.freq && a.gain == b.gain;
    case EqPeak:
        return a.freq == b.freq && a.gain == b.gain && a.q == b.q;
    default:
        return a.freq == b.freq;
    }
}

void clear_section(EqSection& s) {
    s = EqSection{};
}

// Transposed direct form II; restarts from zero states when it blows up.
double tick(const Biquad& c, double (&st)[2], double x) {
    const double y = c.b0 * x + st[0];
    const double n1 = c.b1 * x - c.a1 * y + st[1];
    const double n2 = c.b2 * x - c.a2 * y;
    if (!std::isfinite(y) || !std::isfinite(n1) || !std::isfinite(n2)) {
        st[0] = st[1] = 0.0;
        return x;
    }
    if (std::fabs(n1) < kFlushLevel && std::fabs(n2) < kFlushLevel) {
        st[0] = st[1] = 0.0;
    } else {
        st[0] = n1;
        st[1] = n2;
    }
    return y;
}
} // namespace

EqBands eq_bands(const EqSettings& s) {
    EqBands r;
    EqBand& lc = r.bands[0];
    lc.kind = (finite(s.low_cut) && s.low_cut > kLowCutOffHz) ? EqLowCut : EqBandOff;
    lc.freq = s.low_cut;

    EqBand& ls = r.bands[1];
    ls.kind = (finite(s.low_freq) && finite(s.low_gain) && std::fabs(s.low_gain) > kFlatGainDb) ? EqLowShelf
                                                                                                : EqBandOff;
    ls.freq = s.low_freq;
    ls.gain = num::clamp(s.low_gain, -kMaxGainDb, kMaxGainDb);

    EqBand& pk = r.bands[2];
    pk.kind =
        (finite(s.mid_freq) && finite(s.mid_gain) && finite(s.mid_q) && std::fabs(s.mid_gain) > kFlatGainDb)
            ? EqPeak
            : EqBandOff;
    pk.freq = s.mid_freq;
    pk.gain = num::clamp(s.mid_gain, -kMaxGainDb, kMaxGainDb);
    pk.q = num::clamp(s.mid_q, kMinQ, kMaxQ);

    EqBand& hs = r.bands[3];
    hs.kind = (finite(s.high_freq) && finite(s.high_gain) && std::fabs(s.high_gain) > kFlatGainDb)
                  ? EqHighShelf
                  : EqBandOff;
    hs.freq = s.high_freq;
    hs.gain = num::clamp(s.high_gain, -kMaxGainDb, kMaxGainDb);

    EqBand& hc = r.bands[4];
    hc.kind = (finite(s.high_cut) && s.high_cut < kHighCutOffHz) ? EqHighCut : EqBandOff;
    hc.freq = s.high_cut;
    return r;
}

Biquad Biquad::design(const EqBand& band, float sample_rate) {
    const double sr = sample_rate;
    const double fc = num::clamp(double(band.freq), kMinCornerHz, kMaxCornerRatio * sr);
    const double w = kTwoPi * fc / sr;
    const double sn = std::sin(w), cs = std::cos(w);
    Biquad b;
    switch (band.kind) {
    case EqLowCut:
    case EqHighCut: {
        const double alpha = sn / kSqrt2;
        const double a0 = 1.0 + alpha;
        if (band.kind == EqLowCut) {
            b.b0 = b.b2 = (1.0 + cs) / 2.0 / a0;
            b.b1 = -(1.0 + cs) / a0;
        } else {
            b.b0 = b.b2 = (1.0 - cs) / 2.0 / a0;
            b.b1 = (1.0 - cs) / a0;
        }
        b.a1 = -2.0 * cs / a0;
        b.a2 = (1.0 - alpha) / a0;
        break;
    }
    case EqPeak: {
        const double A = std::pow(10.0, double(band.gain) / 40.0);
        const double alpha = sn / (2.0 * num::fmax(double(band.q), kDesignMinQ));
        const double d = 1.0 + alpha / A;
        b.b0 = (1.0 + alpha * A) / d;
        b.b1 = -2.0 * cs / d;
        b.b2 = (1.0 - alpha * A) / d;
        b.a1 = -2.0 * cs / d;
        b.a2 = (1.0 - alpha / A) / d;
        break;
    }
    case EqLowShelf:
    case EqHighShelf: {
        const double A = std::pow(10.0, double(band.gain) / 40.0);
        const double beta = 2.0 * std::sqrt(A) * sn / kSqrt2;
        if (band.kind == EqLowShelf) {
            const double a0 = (A + 1.0) + (A - 1.0) * cs + beta;
            b.b0 = A * ((A + 1.0) - (A - 1.0) * cs + beta) / a0;
            b.b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs) / a0;
            b.b2 = A * ((A + 1.0) - (A - 1.0) * cs - beta) / a0;
            b.a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cs) / a0;
            b.a2 = ((A + 1.0) + (A - 1.0) * cs - beta) / a0;
        } else {
            const double a0 = (A + 1.0) - (A - 1.0) * cs + beta;
            b.b0 = A * ((A + 1.0) + (A - 1.0) * cs + beta) / a0;
            b.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cs) / a0;
            b.b2 = A * ((A + 1.0) + (A - 1.0) * cs - beta) / a0;
            b.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cs) / a0;
            b.a2 = ((A + 1.0) - (A - 1.0) * cs - beta) / a0;
        }
        break;
    }
    default:
        b.b0 = 1.0;
        break;
    }
    return b;
}

std::optional<Biquad> matched_shelf(bool high, float freq, float gain_db, float sample_rate) {
    double G = std::pow(10.0, double(gain_db) / 20.0);
    if (std::fabs(1.0 - G) < kUnityGainTolerance) return Biquad{1.0, 0.0, 0.0, 0.0, 0.0};
    if (!high) G = 1.0 / G;
    const double Gi = 1.0 / G;
    const double sr = sample_rate;
    const double fc = num::clamp(double(freq), kMinCornerHz, kMaxCornerRatio * sr);
    const double v = fc / (sr / 2.0);
    const double v2 = v * v, v4 = v2 * v2;
    const double rho = v / std::sqrt(kShelfRhoA * v2 + kShelfRhoB);
    const double sigma = v / std::sqrt(kShelfSigmaA * v2 + kShelfSigmaB);
    auto M = [&](double x) {
        const double x4 = x * x * x * x;
        return (G * x4 + v4) / (Gi * x4 + v4);
    };
    const double M0 = M(1.0), Mr = M(rho), Ms = M(sigma);
    const double sr_ = std::sin(rho * kHalfPi), ss = std::sin(sigma * kHalfPi);
    const double sr2 = sr_ * sr_, ss2 = ss * ss;
    const double Br = (1.0 - sr2) * (Mr - 1.0);
    const double Bs = (1.0 - ss2) * (Ms - 1.0);
    const double Wr = (M0 - Mr) * sr2 * sr2;
    const double Ws = (M0 - Ms) * ss2 * ss2;
    const double C = (Ws * Br - Wr * Bs) / (Wr * ss2 * Bs - Ws * sr2 * Br);
    const double D = Br * (1.0 + sr2 * C) / Wr;
    if (D < 0.0 || M0 * D < 0.0) return std::nullopt;
    const double E0 = (std::sqrt(M0 * D) + 1.0) / 2.0;
    const double E1 = (std::sqrt(D) + 1.0) / 2.0;
    const double F0 = E0 * E0 + (C - M0 * D) / 4.0;
    const double F1 = E1 * E1 + (C - D) / 4.0;
    if (F0 < 0.0 || F1 < 0.0) return std::nullopt;
    const double H0 = (std::sqrt(F0) + E0) / 2.0;
    const double H1 = (std::sqrt(F1) + E1) / 2.0;
    const double L = high ? 1.0 / H1 : Gi / H1;
    Biquad b;
    b.b0 = H0 * L;
    b.b1 = (1.0 - E0) * L;
    b.b2 = -(C - M0 * D) / (16.0 * H0) * L;
    b.a1 = (1.0 - E1) / H1;
    b.a2 = -(C - D) / (16.0 * H1 * H1);
    return b;
}

Biquad Biquad::design_matched(const EqBand& band, float sample_rate) {
    std::optional<Biquad> m;
    switch (band.kind) {
    case EqLowShelf:
        m = matched_shelf(false, band.freq, band.gain, sample_rate);
        break;
    case EqHighShelf:
        m = matched_shelf(true, band.freq, band.gain, sample_rate);
        break;
    case EqPeak:
        m = matched_peak(band.freq, band.gain, band.q, sample_rate);
        break;
    case EqHighCut:
        m = matched_high_cut(band.freq, sample_rate);
        break;
    default:
        break;
    }
    if (m && all_finite(*m)) return *m;
    return design(band, sample_rate);
}

void Biquad::design_f32(const EqBand& band, float sample_rate, float (&out)[5]) {
    const Biquad b = design(band, sample_rate);
    out[0] = float(b.b0);
    out[1] = float(b.b1);
    out[2] = float(b.b2);
    out[3] = float(b.a1);
    out[4] = float(b.a2);
}

float eq_response_db(const EqSettings& settings, float freq_hz, float sample_rate) {
    const EqBands bands = eq_bands(settings);
    const double s = std::sin(kTwoPi * double(freq_hz) / double(sample_rate) * 0.5);
    const double phi1 = s * s, phi0 = 1.0 - phi1, phi2 = 4.0 * phi0 * phi1;
    double sum = 0.0;
    for (const EqBand& band : bands.bands) {
        if (band.kind == EqBandOff) continue;
        const Biquad b = Biquad::design_matched(band, sample_rate);
        const double n0 = b.b0 + b.b1 + b.b2, n1 = b.b0 - b.b1 + b.b2;
        const double d0 = 1.0 + b.a1 + b.a2, d1 = 1.0 - b.a1 + b.a2;
        const double num_ = n0 * n0 * phi0 + n1 * n1 * phi1 - 4.0 * b.b0 * b.b2 * phi2;
        const double den = d0 * d0 * phi0 + d1 * d1 * phi1 - 4.0 * b.a2 * phi2;
        sum += 10.0 * std::log10(num::fmax(num_ / den, kResponseFloor));
    }
    return static_cast<float>(sum);
}

Equaliser::Equaliser(float sr)
    : step(1.0 / num::fmax(double(sr) * double(kFadeSeconds), 1.0)), sample_rate(sr) {}

void Equaliser::clear() {
    valid = 0;
    for (EqSection& s : sections)
        clear_section(s);
}

StereoPair Equaliser::process(const FxSampleParams& p, float in_l, float in_r) {
    const double xl = std::isfinite(in_l) ? num::clamp(double(in_l), -kInputBound, kInputBound) : 0.0;
    const double xr = std::isfinite(in_r) ? num::clamp(double(in_r), -kInputBound, kInputBound) : 0.0;
    const double m = std::isfinite(p.eq_mix) ? num::clamp(double(p.eq_mix), 0.0, 1.0) : 0.0;

    const EqSettings s = p.eq_settings();
    const bool changed = !(s.low_cut == cached.low_cut) || !(s.low_freq == cached.low_freq) ||
                         !(s.low_gain == cached.low_gain) || !(s.mid_freq == cached.mid_freq) ||
                         !(s.mid_gain == cached.mid_gain) || !(s.mid_q == cached.mid_q) ||
                         !(s.high_freq == cached.high_freq) || !(s.high_gain == cached.high_gain) ||
                         !(s.high_cut == cached.high_cut);
    if (valid == 0 || changed) {
        valid = 1;
        cached = s;
        const EqBands bands = eq_bands(s);
        for (int i = 0; i < 5; ++i) {
            const EqBand& band = bands.bands[i];
            EqSection& sec = sections[i];
            sec.fading_out = band.kind == EqBandOff;
            if (sec.fading_out) continue;
            if (same_values(sec.band, band)) continue;
            sec.left = sec.right = Biquad::design_matched(band, sample_rate);
            sec.band = band;
        }
    }

    double L = xl, R = xr;
    for (EqSection& sec : sections) {
        if (sec.band.kind == EqBandOff) continue;
        sec.fade = sec.fading_out ? num::fmax(sec.fade - step, 0.0) : num::fmin(sec.fade + step, 1.0);
        if (sec.fade == 0.0) {
            clear_section(sec);
            continue;
        }
        const double yl = tick(sec.left, sec.left_state, L);
        const double yr = tick(sec.right, sec.right_state, R);
        L = L + (yl - L) * sec.fade;
        R = R + (yr - R) * sec.fade;
    }
    return {static_cast<float>(xl + (L - xl) * m), static_cast<float>(xr + (R - xr) * m)};
}

} // namespace orvel

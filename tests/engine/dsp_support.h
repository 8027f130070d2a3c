// Measurement helpers for rendered audio.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace orvel::test {

// Fundamental by normalised autocorrelation over [from, from + len), searching lags for
// frequencies in [lo_hz, hi_hz], with parabolic interpolation of the best lag.
inline double fundamental_hz(const std::vector<float>& x, size_t from, size_t len, double rate, double lo_hz,
                             double hi_hz) {
    const size_t min_lag = static_cast<size_t>(rate / hi_hz);
    const size_t max_lag = static_cast<size_t>(rate / lo_hz) + 1;
    std::vector<double> r(max_lag + 2, 0.0);
    for (size_t lag = min_lag - 1; lag <= max_lag + 1; ++lag) {
        double s = 0, e0 = 0, e1 = 0;
        for (size_t i = from; i < from + len; ++i) {
            s += double(x[i]) * x[i + lag];
            e0 += double(x[i]) * x[i];
            e1 += double(x[i + lag]) * x[i + lag];
        }
        r[lag] = s / std::sqrt(e0 * e1 + 1e-30);
    }
    // The first lag whose correlation comes within 2% of the best: the true period,
    // not a multiple of it.
    double best = -2;
    for (size_t lag = min_lag; lag <= max_lag; ++lag)
        best = std::max(best, r[lag]);
    size_t pick = min_lag;
    for (size_t lag = min_lag; lag <= max_lag; ++lag) {
        if (r[lag] >= best - 0.02 && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            pick = lag;
            break;
        }
    }
    const double a = r[pick - 1], b = r[pick], c = r[pick + 1];
    const double denom = a - 2 * b + c;
    const double shift = denom != 0 ? 0.5 * (a - c) / denom : 0.0;
    return rate / (double(pick) + shift);
}

inline double dft_magnitude(const std::vector<float>& x, size_t from, size_t len, double f, double rate) {
    std::complex<double> acc = 0;
    for (size_t i = 0; i < len; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(len - 1));
        acc += w * double(x[from + i]) * std::polar(1.0, -2 * std::numbers::pi * f * double(i) / rate);
    }
    return std::abs(acc);
}

// The frequency of the strongest harmonic k * f0 within [lo, hi].
inline double harmonic_peak(const std::vector<float>& x, size_t from, size_t len, double rate, double f0,
                            double lo, double hi) {
    double best = -1, best_f = lo;
    for (int k = std::max(1, int(std::ceil(lo / f0))); k * f0 <= hi; ++k) {
        const double m = dft_magnitude(x, from, len, k * f0, rate);
        if (m > best) best = m, best_f = k * f0;
    }
    return best_f;
}

} // namespace orvel::test

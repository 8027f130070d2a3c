/*
 * Measures stereo sound for tests: loudness, peaks, jumps, spectra, harmonic purity and bursts.
 * The spectral measures mix to mono, zero-pad to a power of two, run the shared FFT and sum
 * squared magnitudes over bins; the loudness and low-band measures run the shared biquad over the
 * samples instead. Sample ranges are half-open, from first up to but not including last. The
 * functions keep no state between calls apart from a table of interpolation filters that is built
 * once.
 */
#include "tests/support/audio_measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace test_support {
namespace {

using cplx = std::complex<double>;

// In-place radix-2 FFT; the size is a power of two.
void fft(std::vector<cplx>& a) {
    const size_t n = a.size();
    // Puts the input in bit-reversed order, with j counting from the top bit down: for n = 8, i =
    // 1, 2, 3 gives j = 4, 2, 6. The test i < j swaps a pair once; without it the second visit
    // would undo the swap.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Merges transforms of length len / 2 into length len, which works in place because of the
    // reordering above.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * std::numbers::pi / static_cast<double>(len);
        const cplx wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            cplx w(1);
            for (size_t k = 0; k < len / 2; ++k, w *= wl) {
                const cplx u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Power spectrum of a Hann-windowed stretch of the mono sum, zero-padded to fft_size.
std::vector<double> power_spectrum(const Stereo& s, size_t first, size_t count, size_t fft_size) {
    // The buffer starts at zero, so the padding and any samples past the sound's end count as
    // silence. count must not exceed fft_size.
    std::vector<cplx> buf(fft_size);
    for (size_t i = 0; i < count && first + i < s.size(); ++i) {
        // The half-sample offset keeps the window symmetric over the stretch.
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / count);
        buf[i] = w * 0.5 * (double(s.left[first + i]) + s.right[first + i]);
    }
    fft(buf);
    // The input is real, so the upper half would mirror the lower one; the Nyquist bin is left out
    // too.
    std::vector<double> p(fft_size / 2);
    for (size_t k = 0; k < p.size(); ++k)
        p[k] = std::norm(buf[k]);
    return p;
}

// Second-order filter with coefficients already divided by a0. It carries state from sample to
// sample, so a signal must be fed in order and each channel needs an instance of its own.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;
    double run(double x) {
        const double y = b0 * x + z1;
        // z1 takes the old z2, so it must be updated first.
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// K-weighting at 48 kHz: the head's high shelf, then the revised low-frequency B curve.
std::vector<double> k_weighted_square(const std::vector<float>& x) {
    Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585};
    Biquad hp{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    std::vector<double> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const double y = hp.run(shelf.run(x[i]));
        out[i] = y * y;
    }
    return out;
}

} // namespace

double loudness_lufs(const Stereo& s) {
    const size_t block = 19200, step = 4800; // 400 ms, 75 % overlap
    const std::vector<double> l = k_weighted_square(s.left), r = k_weighted_square(s.right);
    std::vector<double> powers;
    // A sound of 48000 samples gives 7 overlapping blocks, starting at 0 to 28800. One shorter
    // than a block gives none and ends as minus infinity.
    for (size_t start = 0; start + block <= s.size(); start += step) {
        double sum = 0;
        for (size_t i = start; i < start + block; ++i)
            sum += l[i] + r[i];
        // The two channels' powers are added, not averaged, so the same signal in both reads about
        // 3 dB above one channel alone.
        powers.push_back(sum / block);
    }
    const auto lufs = [](double p) { return -0.691 + 10 * std::log10(p); };
    const auto gated_mean = [&](double threshold) {
        double sum = 0;
        size_t n = 0;
        for (double p : powers)
            if (p > 0 && lufs(p) > threshold) sum += p, ++n;
        return n ? sum / n : 0.0;
    };
    // The mean of the blocks above -70 sets the next threshold, 10 dB below it, so that pauses do
    // not pull down the result.
    const double ungated = gated_mean(-70.0);
    if (ungated <= 0) return -std::numeric_limits<double>::infinity();
    const double gated = gated_mean(lufs(ungated) - 10.0);
    return lufs(gated);
}

float peak(const Stereo& s) {
    float p = 0;
    for (size_t i = 0; i < s.size(); ++i)
        p = std::max({p, std::fabs(s.left[i]), std::fabs(s.right[i])});
    return p;
}

float largest_jump(const Stereo& s) {
    float j = 0;
    for (size_t i = 1; i < s.size(); ++i)
        j = std::max({j, std::fabs(s.left[i] - s.left[i - 1]), std::fabs(s.right[i] - s.right[i - 1])});
    return j;
}

Spectrogram third_octave_spectrogram(const Stereo& s, double rate) {
    const size_t frame = 1024, fft_size = 8192; // padded for the narrow low bands
    // At 48 kHz a bin is 5.86 Hz wide, and the lowest band, about 44.2 to 55.7 Hz, gets bins 8 and
    // 9. Without padding both its edges would round to bin 1 and leave it empty.
    const double bin_hz = rate / fft_size;
    std::vector<std::pair<size_t, size_t>> bands;
    // The 26 centres run from about 49.6 Hz to 16 kHz in third-octave steps. A band ends where the
    // next begins, and the half-open bin ranges keep a bin from counting twice.
    for (int k = -13; k <= 12; ++k) {
        const double centre = 1000.0 * std::pow(2.0, k / 3.0);
        bands.emplace_back(static_cast<size_t>(std::lround(centre * std::pow(2.0, -1.0 / 6) / bin_hz)),
                           static_cast<size_t>(std::lround(centre * std::pow(2.0, 1.0 / 6) / bin_hz)));
    }
    Spectrogram out;
    // 0 dB is a full-scale sine: the Hann window keeps 3/8 of the power.
    const double scale = 4.0 / (0.375 * double(frame) * fft_size);
    // Frames do not overlap, and an incomplete last frame is dropped.
    for (size_t start = 0; start + frame <= s.size(); start += frame) {
        const std::vector<double> p = power_spectrum(s, start, frame, fft_size);
        std::vector<float> row;
        for (auto [lo, hi] : bands) {
            double e = 0;
            for (size_t k = lo; k < hi && k < p.size(); ++k)
                e += p[k];
            // The tiny addend keeps the logarithm finite for an empty band; the floor is then -100
            // dB.
            row.push_back(static_cast<float>(std::max(-100.0, 10 * std::log10(e * scale + 1e-30))));
        }
        out.push_back(std::move(row));
    }
    return out;
}

double spectral_distance_db(const Spectrogram& a, const Spectrogram& b) {
    // Where both are silent, the sounds agree trivially: such cells would make every pair of
    // short sounds alike.
    constexpr float kAudibleDb = -90.0f;
    double sum = 0;
    size_t n = 0;
    // Compares the frames and bands that both have, so extra length in one sound does not add to
    // the distance.
    for (size_t f = 0; f < std::min(a.size(), b.size()); ++f)
        for (size_t k = 0; k < std::min(a[f].size(), b[f].size()); ++k)
            if (std::max(a[f][k], b[f][k]) > kAudibleDb) sum += std::fabs(a[f][k] - b[f][k]), ++n;
    return n ? sum / n : 0.0;
}

double energy_share(const Stereo& s, size_t first, size_t last, double rate,
                    const std::vector<double>& freqs_hz) {
    size_t fft_size = 1;
    // first must lie below last, as the difference is unsigned.
    while (fft_size < 2 * (last - first))
        fft_size <<= 1;
    const std::vector<double> p = power_spectrum(s, first, last - first, fft_size);
    const double bin_hz = rate / fft_size;
    double total = 0, inside = 0;
    // Skips bin 0, which would keep a constant offset in the total and has no logarithm.
    for (size_t k = 1; k < p.size(); ++k) {
        total += p[k];
        const double f = k * bin_hz;
        // A bin counts if it lies within 1/24 octave of a listed frequency, so 440 Hz covers about
        // 427.5 to 452.9 Hz. The break keeps a bin near two listed frequencies from counting
        // twice.
        for (double c : freqs_hz)
            if (std::fabs(std::log2(f / c)) <= 1.0 / 24) {
                inside += p[k];
                break;
            }
    }
    return total > 0 ? inside / total : 0.0;
}

// ---- Harmonic purity and note onsets ----

double off_harmonic_db(const Stereo& s, size_t first, size_t last, double rate, double f0_hz,
                       double guard_bins) {
    const size_t count = last - first;
    size_t fft_size = 1;
    while (fft_size < 2 * count)
        fft_size <<= 1;
    std::vector<cplx> buf(fft_size);
    // Samples are read without a bounds check, so last must not exceed the sound's size.
    for (size_t i = 0; i < count; ++i) {
        // This four-term window has much lower side lobes than the Hann window, so leakage from
        // strong harmonics does not pass for off-harmonic energy.
        const double x = 2 * std::numbers::pi * (i + 0.5) / count;
        const double w =
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        buf[i] = w * 0.5 * (double(s.left[first + i]) + s.right[first + i]);
    }
    fft(buf);
    // The guard is measured in bins of the unpadded stretch, as that sets the width of a peak: 4
    // guard bins over 4800 samples at 48 kHz give 40 Hz each side.
    const double bin_hz = rate / fft_size, guard_hz = guard_bins * rate / count;
    double total = 0, off = 0;
    for (size_t k = 0; k <= fft_size / 2; ++k) {
        const double p = std::norm(buf[k]), f = k * bin_hz;
        total += p;
        // Measures the distance to the nearest multiple of f0: with f0 = 100, 260 Hz is 40 Hz away
        // from 300. Multiple 0 counts as well, so energy near DC is not off-harmonic.
        if (std::fabs(f - std::round(f / f0_hz) * f0_hz) > guard_hz) off += p;
    }
    return 10 * std::log10(std::max(off / std::max(total, 1e-300), 1e-30));
}

double low_band_peak_db(const Stereo& s, double rate, double cutoff_hz) {
    std::vector<double> y(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        y[i] = 0.5 * (double(s.left[i]) + s.right[i]);
    // The peak must be taken before the filters overwrite y.
    double whole = 0;
    for (double v : y)
        whole = std::max(whole, std::fabs(v));
    const double w = 2 * std::numbers::pi * cutoff_hz / rate, cw = std::cos(w), sw = std::sin(w);
    for (double q : {0.54119610, 1.3065630}) { // two sections: fourth-order Butterworth
        const double alpha = sw / (2 * q), a0 = 1 + alpha;
        Biquad lp{(1 - cw) / 2 / a0, (1 - cw) / a0, (1 - cw) / 2 / a0, -2 * cw / a0, (1 - alpha) / a0};
        for (double& v : y)
            v = lp.run(v);
    }
    double low = 0;
    for (double v : y)
        low = std::max(low, std::fabs(v));
    // The result is relative to the unfiltered peak; for silence both floors are equal and it is 0
    // dB.
    return 20 * std::log10(std::max(low, 1e-30) / std::max(whole, 1e-30));
}

double largest_burst_db(const Stereo& s, size_t first, size_t frame, size_t reach) {
    std::vector<double> level;
    for (size_t b = first; b + frame <= s.size(); b += frame) {
        double e = 0;
        for (size_t i = b; i < b + frame; ++i) {
            const double v = 0.5 * (double(s.left[i]) + s.right[i]);
            e += v * v;
        }
        level.push_back(10 * std::log10(e / double(frame) + 1e-30));
    }
    // Takes a copy because nth_element reorders it. An even count gives the upper of the two
    // middle values, and an empty range is not allowed, so reach must be at least 1.
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    // Stays at minus infinity when there are fewer than 2 * reach + 1 frames.
    double worst = -HUGE_VAL;
    for (size_t f = reach; f + reach < level.size(); ++f) {
        const double before = median({level.begin() + long(f - reach), level.begin() + long(f)});
        const double after = median({level.begin() + long(f + 1), level.begin() + long(f + 1 + reach)});
        // Comparing with the louder side keeps a lasting step from counting as a burst: with -60
        // dB before and -20 after, a frame at -20 scores 0.
        worst = std::max(worst, level[f] - std::max(before, after));
    }
    return worst;
}

// ---- Meter peaks and low-band shares

namespace {

// Four phases of a Blackman-windowed sinc over 16 input samples each side: the three
// in-between points of every sample step.
constexpr int kOversample = 4, kHalfTaps = 16;

std::vector<std::vector<double>> interpolation_phases() {
    std::vector<std::vector<double>> phases(kOversample);
    // Phase 0 stays empty, since it would be the input sample itself.
    for (int p = 1; p < kOversample; ++p) {
        const double frac = double(p) / kOversample;
        double sum = 0;
        for (int k = -kHalfTaps + 1; k <= kHalfTaps; ++k) {
            // frac is 0.25, 0.5 or 0.75, so x is never 0 and the division below is defined.
            const double x = k - frac; // distance from input sample k
            const double sinc = std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            const double u = (x + kHalfTaps) / (2.0 * kHalfTaps);
            const double w =
                0.42 - 0.5 * std::cos(2 * std::numbers::pi * u) + 0.08 * std::cos(4 * std::numbers::pi * u);
            phases[p].push_back(sinc * w);
            sum += sinc * w;
        }
        for (double& c : phases[p])
            c /= sum; // unity gain at DC
    }
    return phases;
}

float channel_true_peak(const std::vector<float>& x) {
    static const std::vector<std::vector<double>> phases = interpolation_phases();
    float peak = 0;
    const auto n = static_cast<ptrdiff_t>(x.size());
    for (ptrdiff_t i = 0; i < n; ++i) {
        peak = std::max(peak, std::fabs(x[i]));
        for (int p = 1; p < kOversample; ++p) {
            double y = 0;
            const std::vector<double>& c = phases[p];
            for (int k = -kHalfTaps + 1; k <= kHalfTaps; ++k) {
                const ptrdiff_t j = i + k;
                // k = -15 maps to coefficient 0 and k = 16 to 31. Input beyond the ends counts as
                // zero.
                if (j >= 0 && j < n) y += c[k + kHalfTaps - 1] * x[j];
            }
            peak = std::max(peak, static_cast<float>(std::fabs(y)));
        }
    }
    return peak;
}

} // namespace

float true_peak(const Stereo& s) {
    return std::max(channel_true_peak(s.left), channel_true_peak(s.right));
}

double energy_share_below(const Stereo& s, size_t first, size_t last, double rate, double below_hz) {
    last = std::min(last, s.size());
    if (last <= first) return 0.0;
    size_t fft_size = 1;
    // Here the stretch is padded just to the next power of two and gets no window.
    while (fft_size < last - first)
        fft_size <<= 1;
    std::vector<cplx> buf(fft_size);
    for (size_t i = first; i < last; ++i)
        buf[i - first] = 0.5 * (double(s.left[i]) + s.right[i]);
    fft(buf);
    double total = 0, low = 0;
    // DC and the Nyquist bin stay out of both sums, so a constant offset does not count as
    // low-band energy.
    for (size_t k = 1; k < fft_size / 2; ++k) {
        const double e = std::norm(buf[k]);
        total += e;
        if (k * rate / fft_size < below_hz) low += e;
    }
    return total > 0 ? low / total : 0.0;
}

} // namespace test_support

// Measurements on rendered audio for the sound checks: loudness (K-weighted and gated,
// as broadcast meters measure it), peaks, sample jumps, third-octave spectrograms and the
// share of energy at given frequencies.
#pragma once

#include <cstddef>
#include <vector>

namespace test_support {

struct Stereo {
    std::vector<float> left, right;
    size_t size() const { return left.size(); }
};

/// Integrated loudness in LUFS of a 48 kHz stereo signal: K-weighting, 400 ms blocks at
/// 100 ms steps, the absolute gate at -70 LUFS and the relative gate 10 LU below.
/// Returns -inf when no block passes the gates.
double loudness_lufs(const Stereo& s);

/// The largest absolute sample of either channel.
float peak(const Stereo& s);

/// The largest step between neighbouring samples of either channel.
float largest_jump(const Stereo& s);

/// Third-octave band levels in dB (50 Hz to 16 kHz) of the mono sum, one row per frame of
/// 1024 samples (21 ms at 48 kHz), floored at -100 dB.
using Spectrogram = std::vector<std::vector<float>>;
Spectrogram third_octave_spectrogram(const Stereo& s, double rate);

/// The mean absolute difference in dB over the bands and frames both spectrograms have,
/// counting only the cells where at least one of them is above -90 dB.
double spectral_distance_db(const Spectrogram& a, const Spectrogram& b);

/// The share (0..1) of the mono sum's energy between first and last sample that lies within
/// a quarter tone of any of the given frequencies (Hann window, one spectrum).
double energy_share(const Stereo& s, size_t first, size_t last, double rate,
                    const std::vector<double>& freqs_hz);

// ---- Harmonic purity and note onsets ----

/// The share in dB of the mono sum's energy between first and last sample that lies more
/// than `guard_bins` bins (of the stretch's own resolution, rate / (last - first)) from
/// every multiple of `f0_hz` (DC included): aliasing and noise between the harmonics of a
/// steady tone. Blackman-Harris window, one spectrum.
double off_harmonic_db(const Stereo& s, size_t first, size_t last, double rate, double f0_hz,
                       double guard_bins = 8.0);

/// The peak of the mono sum below `cutoff_hz` (fourth-order Butterworth low-pass) in dB
/// re the mono sum's own peak: a thump or DC swing under a sound.
double low_band_peak_db(const Stereo& s, double rate, double cutoff_hz);

/// The largest burst of the mono sum in dB: a frame's level (frames of `frame` samples) over
/// the louder of the median levels of the `reach` frames before it and of those after it, so
/// that a step between two steady levels reads 0. Frames from `first` on.
double largest_burst_db(const Stereo& s, size_t first, size_t frame, size_t reach);

// ---- Meter peaks and low-band shares (the factory library's survey)

/// The true peak as a meter reads it: the largest absolute value of either channel after
/// 4x oversampling by a windowed-sinc interpolator (inter-sample peaks included).
float true_peak(const Stereo& s);

/// The share (0..1) of the mono sum's energy between first and last sample that lies below
/// `below_hz`. No window: meant for a sound that starts and ends in silence (a drum hit),
/// whose attack a window would hide.
double energy_share_below(const Stereo& s, size_t first, size_t last, double rate, double below_hz);

} // namespace test_support

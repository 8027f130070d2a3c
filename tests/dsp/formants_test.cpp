/*
 * Checks the path from voice parameters to five formants, and from formants to grain amplitudes.
 * `at` builds parameters for a table and a pad position, `dsp::compute_formants` joins them with a
 * modulation record into a FormantSet, and `dsp::formant_gains` takes that set with a pitch and a
 * rise time. The blend is compared with `reference`, and the amplitudes with numerical integrals
 * of the grain envelope. Two further tests cover the ways of filling VoiceParams, of which
 * `next_smoothed` moves the smoothers on, so the number of calls matters there.
 */
#include "src/dsp/formants.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "src/dsp/vowel_tables.h"
#include "src/params/synth_params.h"

namespace {

using namespace orvel;

// The blend worked out in double precision from the tables, as an independent check.
FormantSet reference(int table, double x, double y) {
    const auto& t = dsp::kVowelTables[table];
    double w[5], total = 0;
    for (int v = 0; v < 5; ++v) {
        // A vowel's place comes from undoing the pad's mapping: x = 1 stands for F2 at 500 Hz and
        // y = 1 for F1 at 850 Hz. A vowel with F2 at 1500 Hz sits at x = 0.5, and one outside the
        // range is held at the edge.
        const double xv = std::clamp((2500.0 - t[v][1].freq_hz) / 2000.0, 0.0, 1.0);
        const double yv = std::clamp((t[v][0].freq_hz - 250.0) / 600.0, 0.0, 1.0);
        // Weights fall with the square of the distance. The small constant keeps the weight finite
        // when the point lies exactly on a vowel, where it peaks at 100000.
        w[v] = 1.0 / ((xv - x) * (xv - x) + (yv - y) * (yv - y) + 0.00001);
        total += w[v];
    }
    FormantSet out;
    out.vowel_x = float(x);
    out.vowel_y = float(y);
    for (int k = 0; k < 5; ++k) {
        double level = 0, bw = 0, logf = 0;
        for (int v = 0; v < 5; ++v) {
            // Levels are averaged in dB and bandwidths in Hz, but frequencies as logarithms: equal
            // weights on 2000 and 4500 Hz give 3000 Hz, not 3250.
            level += w[v] / total * t[v][k].level_db;
            bw += w[v] / total * t[v][k].bandwidth_hz;
            logf += w[v] / total * std::log(double(t[v][k].freq_hz));
        }
        // The blended frequency is used from the third formant on; the first two follow the
        // position directly.
        const double f = k == 0 ? 250 + 600 * y : k == 1 ? 2500 - 2000 * x : std::exp(logf);
        out.formants[k] = {float(f), float(bw), float(level)};
    }
    return out;
}

// Other fields keep their defaults, so a comparison with `reference` also relies on those defaults
// adding no offset and no bandwidth scaling.
VoiceParams at(uint8_t table, float x, float y) {
    VoiceParams p;
    p.table = table;
    p.vowel_x = x;
    p.vowel_y = y;
    return p;
}

// The frequency tolerance grows with the value, to 0.11 Hz at 3000 Hz, as single-precision error
// does. The position must match exactly, and `reference` copies it unclamped, so this fits only
// points inside the pad.
void expect_close(const FormantSet& got, const FormantSet& want, const char* what) {
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(got.formants[k].freq, want.formants[k].freq, 0.05 + 2e-5 * want.formants[k].freq)
            << what << k;
        EXPECT_NEAR(got.formants[k].bandwidth, want.formants[k].bandwidth, 1e-3) << what << k;
        EXPECT_NEAR(got.formants[k].level, want.formants[k].level, 1e-3) << what << k;
    }
    EXPECT_EQ(got.vowel_x, want.vowel_x);
    EXPECT_EQ(got.vowel_y, want.vowel_y);
}

// Corners and centre of the vowel pad, every table.
TEST(ComputeFormants, BlendsTheTablesAcrossThePad) {
    const float points[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 0.5f}};
    for (int t = 0; t < 4; ++t)
        for (auto& pt : points) {
            const FormantSet got = dsp::compute_formants(at(uint8_t(t), pt[0], pt[1]), VoiceModulation{});
            expect_close(got, reference(t, pt[0], pt[1]), "formant ");
        }
}

// Hand-worked: at the pad's corners F1/F2 come from the position alone.
TEST(ComputeFormants, PositionGivesF1AndF2) {
    struct Case {
        float x, y, f1, f2;
    };
    // The third case works out as 250 + 600 x 0.67 = 652 and 2500 - 2000 x 0.71 = 1080.
    for (Case c : {Case{0, 0, 250, 2500}, Case{1, 1, 850, 500}, Case{0.71f, 0.67f, 652, 1080}}) {
        const FormantSet s = dsp::compute_formants(at(1, c.x, c.y), VoiceModulation{});
        EXPECT_NEAR(s.formants[0].freq, c.f1, 0.01f);
        EXPECT_NEAR(s.formants[1].freq, c.f2, 0.01f);
    }
}

// On a vowel's own place its weight dominates: the row comes out of the blend.
TEST(ComputeFormants, OnAVowelItsRowDominates) {
    const auto& tenor = dsp::kVowelTables[1];
    for (int v = 0; v < 5; ++v) {
        const float x = std::clamp((2500.0f - tenor[v][1].freq_hz) / 2000.0f, 0.0f, 1.0f);
        const float y = std::clamp((tenor[v][0].freq_hz - 250.0f) / 600.0f, 0.0f, 1.0f);
        const FormantSet s = dsp::compute_formants(at(1, x, y), VoiceModulation{});
        for (int k = 0; k < 5; ++k) {
            // F1 and F2 are left out because they follow the position, which the clamp above can
            // hold away from the row's own values.
            if (k >= 2) {
                EXPECT_NEAR(s.formants[k].freq, tenor[v][k].freq_hz, 0.003 * tenor[v][k].freq_hz);
            }
            // The other four vowels still add a little, hence the loose bounds. On its own place a
            // vowel weighs about 100000, while one 0.3 away on the pad weighs about 11.
            EXPECT_NEAR(s.formants[k].bandwidth, tenor[v][k].bandwidth_hz, 0.01 * tenor[v][k].bandwidth_hz);
            EXPECT_NEAR(s.formants[k].level, tenor[v][k].level_db, 0.1);
        }
    }
}

TEST(ComputeFormants, ModulationOffsetsAndClamps) {
    const VoiceParams base = at(1, 0.71f, 0.67f);
    const FormantSet plain = dsp::compute_formants(base, VoiceModulation{});

    // The shift is in octaves and moves all five formants, with 12000 Hz as the ceiling.
    VoiceModulation shift;
    shift.formant_shift = 1.0f;
    const FormantSet up = dsp::compute_formants(base, shift);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(up.formants[k].freq, std::fmin(plain.formants[k].freq * 2.0f, 12000.0f)) << k;

    // This one is in octaves too, but its neighbours must stay exactly where they were.
    VoiceModulation f2;
    f2.f2_freq = 1.0f;
    const FormantSet f2up = dsp::compute_formants(base, f2);
    EXPECT_EQ(f2up.formants[1].freq, plain.formants[1].freq * 2.0f);
    EXPECT_EQ(f2up.formants[0].freq, plain.formants[0].freq);
    EXPECT_EQ(f2up.formants[2].freq, plain.formants[2].freq);

    // At y = 0 F1 is 250 Hz, and the offset would take it to -750, so the 50 Hz floor applies.
    // With the octave shift the result is 100 Hz, which shows that the floor comes before the
    // shift.
    VoiceParams low = at(1, 0.5f, 0.0f);
    low.freq_offset[0] = -1000.0f;
    EXPECT_EQ(dsp::compute_formants(low, VoiceModulation{}).formants[0].freq, 50.0f);
    EXPECT_EQ(dsp::compute_formants(low, shift).formants[0].freq, 100.0f);

    // Pad modulation adds to the position and the sum is clamped: 0.71 + 5 ends at 1 and 0.67 - 5
    // at 0. The set reports the clamped position.
    VoiceModulation pad;
    pad.vowel_x = 5.0f;
    pad.vowel_y = -5.0f;
    const FormantSet clamped = dsp::compute_formants(base, pad);
    EXPECT_EQ(clamped.vowel_x, 1.0f);
    EXPECT_EQ(clamped.vowel_y, 0.0f);

    // Bass u (F1 bandwidth 40 Hz) scaled by 0.1 hits the 5 Hz floor.
    VoiceParams narrow = at(0, 0.95f, 1.0f / 6.0f);
    narrow.bandwidth_scale = 0.1f;
    EXPECT_EQ(dsp::compute_formants(narrow, VoiceModulation{}).formants[0].bandwidth, 5.0f);

    VoiceParams levels = base;
    levels.level_offset[2] = -24.0f;
    EXPECT_NEAR(dsp::compute_formants(levels, VoiceModulation{}).formants[2].level,
                plain.formants[2].level - 24.0f, 1e-4);

    // Here 0.5 already doubles the width, whereas the frequency modulations above need 1.0 to
    // double.
    VoiceModulation wide;
    wide.bandwidth = 0.5f;
    EXPECT_FLOAT_EQ(dsp::compute_formants(base, wide).formants[3].bandwidth,
                    plain.formants[3].bandwidth * 2.0f);
}

// The editor's path: the plain values of the tree, converted; the Init position on the
// Tenor table gives F1 652 Hz and F2 1080 Hz.
TEST(VoiceParams, FromParamsConvertsThePlainValues) {
    SynthParams params;
    // Times are set in milliseconds and read back in seconds. No smoother is prepared or stepped
    // in this test, as `from_params` must see the new values at once.
    params.rise->set_plain(5.0f);
    params.len->set_plain(40.0f);
    params.formants[2].hz->set_plain(120.0f);
    params.formants[4].db->set_plain(-6.0f);
    params.model->set_plain(1);
    const VoiceParams v = VoiceParams::from_params(params);
    EXPECT_FLOAT_EQ(v.rise, 0.005f);
    EXPECT_FLOAT_EQ(v.length, 0.04f);
    EXPECT_EQ(v.freq_offset[2], 120.0f);
    EXPECT_EQ(v.level_offset[4], -6.0f);
    EXPECT_EQ(v.table, 1);
    EXPECT_TRUE(v.vosim);
    EXPECT_FLOAT_EQ(v.vowel_x, 0.71f);
    EXPECT_FLOAT_EQ(v.vibrato_depth, 15.0f);
    const FormantSet s = dsp::compute_formants(v, VoiceModulation{});
    EXPECT_NEAR(s.formants[0].freq, 652.0f, 0.01f);
    EXPECT_NEAR(s.formants[1].freq, 1080.0f, 0.01f);
}

// The block processing's fill advances each smoother once and converts like the
// editor's.
TEST(VoiceParams, NextSmoothedAdvancesEachSmootherOnce) {
    SynthParams params;
    // Only float parameters are prepared here, and this has to happen before the new targets are
    // set so that the changes are ramped at 48 kHz.
    for (const auto& e : params.param_map())
        if (auto* f = e.param.as_float()) f->prepare(48000.0f);
    params.rise->set_plain(9.0f); // from 3 ms over 20 ms at 48 kHz: 960 steps
    // Starting from 0 dB, one of 960 steps toward -9.6 is -0.01 dB, which the first call must
    // return.
    params.formants[1].db->set_plain(-9.6f);
    const VoiceParams v = VoiceParams::next_smoothed(params);
    EXPECT_NEAR(v.rise, (3.0f + 6.0f / 960.0f) * 0.001f, 1e-8f);
    EXPECT_NEAR(v.level_offset[1], -0.01f, 1e-6f);
    EXPECT_FLOAT_EQ(v.length, 0.02f);
    EXPECT_EQ(v.table, 1);
    EXPECT_FALSE(v.vosim);
    // The second call must stand two steps along, at 3.0125 ms. A smoother stepped twice per call
    // would already be at four.
    EXPECT_NEAR(VoiceParams::next_smoothed(params).rise, (3.0f + 12.0f / 960.0f) * 0.001f, 1e-8f);
}

TEST(ComputeFormants, BadTableIndexReadsBass) {
    const FormantSet bass = dsp::compute_formants(at(0, 0.3f, 0.4f), VoiceModulation{});
    // An index past the last table falls back to table 0 instead of reading beyond the array; 4 is
    // the first such index, and negative ones go the same way.
    const FormantSet bad = dsp::compute_formants(at(7, 0.3f, 0.4f), VoiceModulation{});
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(bad.formants[k].level, bass.formants[k].level);
    EXPECT_EQ(VoiceParams::table_index(4), 0);
    EXPECT_EQ(VoiceParams::table_index(-1), 0);
    EXPECT_EQ(VoiceParams::table_index(3), 3);
}

// Integrals of the grain envelope, numerically, for the energy identity below.
double envelope_integral(double bandwidth, double rise, int power) {
    // A resonance of bandwidth B decays as exp(-pi B t). The integral stops 40 time constants
    // after the rise, where the envelope is below 1e-17 and the rest no longer counts.
    const double a = std::numbers::pi * bandwidth;
    const double end = rise + 40.0 / a;
    const int steps = 400000;
    double sum = 0;
    for (int i = 0; i < steps; ++i) {
        // Midpoint rule: each step is sampled at its centre. The rise is half a cosine from 0 to
        // 1, multiplied by the decay, which runs from t = 0 and not from the end of the rise.
        const double t = (i + 0.5) * end / steps;
        double env = t < rise ? 0.5 * (1 - std::cos(std::numbers::pi * t / rise)) : 1.0;
        env *= std::exp(-a * t);
        sum += power == 1 ? env : env * env;
    }
    return sum * end / steps;
}

// The summed grain energy per second, f0 x sum(amp^2 J), equals sum(g^2) / (2 pi): the
// loudness does not follow pitch (within 20..400 Hz) or bandwidth.
TEST(FormantGains, KeepTheEnergyPerSecond) {
    const FormantSet set = dsp::compute_formants(at(1, 0.71f, 0.67f), VoiceModulation{});
    for (float f0 : {50.0f, 220.0f}) {
        const float rise = 0.003f;
        const auto amp = dsp::formant_gains(set, f0, rise);
        double energy = 0, g2 = 0;
        for (int k = 0; k < 5; ++k) {
            // The identity holds only while no amplitude reaches the limit of 4, so this is
            // asserted before the sums are used.
            ASSERT_LT(amp[k], 4.0f);
            const double J = envelope_integral(set.formants[k].bandwidth, rise, 2);
            energy += double(amp[k]) * amp[k] * J;
            const double g = std::pow(10.0, set.formants[k].level / 20.0);
            g2 += g * g;
            // Dividing by the area gives each grain a spectral peak proportional to its level.
            const double K = envelope_integral(set.formants[k].bandwidth, rise, 1);
            // The ratio is taken against formant 0 but compared with the plain `g`, so the first
            // formant's level has to be 0 dB at this position.
            EXPECT_NEAR(amp[k] * K / (amp[0] * envelope_integral(set.formants[0].bandwidth, rise, 1)), g,
                        1e-3 * g);
        }
        EXPECT_NEAR(f0 * energy, g2 / (2 * std::numbers::pi), 1e-3 * g2);
    }
}

TEST(FormantGains, EdgeCases) {
    FormantSet set = dsp::compute_formants(at(1, 0.5f, 0.5f), VoiceModulation{});
    // Pitch is limited to 20..400 Hz before it is used, so pitches beyond either end must give
    // exactly the gains of that end.
    const auto a400 = dsp::formant_gains(set, 400.0f, 0.003f);
    EXPECT_EQ(dsp::formant_gains(set, 1000.0f, 0.003f), a400);
    EXPECT_EQ(dsp::formant_gains(set, 5.0f, 0.003f), dsp::formant_gains(set, 20.0f, 0.003f));

    // The threshold is inclusive: a formant at exactly -60 dB is already silent. With all five
    // below it the result is plain zeros, with no division by an empty sum showing through.
    set.formants[4].level = -60.0f;
    EXPECT_EQ(dsp::formant_gains(set, 200.0f, 0.003f)[4], 0.0f);
    for (auto& f : set.formants)
        f.level = -61.0f;
    EXPECT_EQ(dsp::formant_gains(set, 200.0f, 0.003f), (std::array<float, 5>{}));

    FormantSet narrow = dsp::compute_formants(at(1, 0.5f, 0.5f), VoiceModulation{});
    for (auto& f : narrow.formants)
        f.bandwidth = 5.0f;
    for (float amp : dsp::formant_gains(narrow, 400.0f, 0.0003f))
        EXPECT_LE(amp, 4.0f);
}

// Values no parameter can reach still give finite amplitudes in 0..4.
TEST(FormantGains, NonFiniteInputsGiveFiniteAmplitudes) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] = {nan, inf, -inf, 0.0f, -1.0f, 1e30f, 1e-30f};
    const FormantSet base = dsp::compute_formants(at(1, 0.5f, 0.5f), VoiceModulation{});
    for (float s : specials)
        for (int field = 0; field < 5; ++field) {
            // Each pass spoils one input of a good set, so a failure message names the field that
            // caused it.
            FormantSet set = base;
            if (field == 0) set.formants[1].level = s;
            if (field == 1) set.formants[2].bandwidth = s;
            if (field == 2) set.formants[0].freq = s;
            const float f0 = field == 3 ? s : 200.0f;
            const float rise = field == 4 ? s : 0.003f;
            for (float a : dsp::formant_gains(set, f0, rise)) {
                EXPECT_TRUE(std::isfinite(a)) << s << " field " << field;
                EXPECT_GE(a, 0.0f);
                EXPECT_LE(a, 4.0f);
            }
        }
}

TEST(ComputeFormants, NonFiniteInputsGiveUsableFormants) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float s : {nan, inf, -inf}) {
        VoiceParams p = at(2, s, s);
        p.bandwidth_scale = s;
        p.freq_offset = {s, s, s, s, s};
        VoiceModulation m;
        m.formant_shift = s;
        m.f2_freq = s;
        m.bandwidth = s;
        const FormantSet set = dsp::compute_formants(p, m);
        // EXPECT_GE and EXPECT_LE fail on a NaN, so these bounds also show that none of the bad
        // inputs came through as one.
        for (const Formant& f : set.formants) {
            EXPECT_GE(f.freq, 50.0f);
            EXPECT_LE(f.freq, 12000.0f);
            EXPECT_GE(f.bandwidth, 5.0f);
        }
        EXPECT_GE(set.vowel_x, 0.0f);
        EXPECT_LE(set.vowel_x, 1.0f);
    }
}

} // namespace

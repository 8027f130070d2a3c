#include "src/dsp/jump_smoother.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace orvel {

namespace {

// The band-limited step for JumpSmoother: a Kaiser-windowed sinc whose stop band starts at
// Nyquist, integrated once (the step), twice (the ramp) and three times (the parabola t^2/2)
// over +-kHalf samples, less the naive step, ramp and parabola. The residuals are kept as
// rows of the line's 2 kHalf taps for kSteps + 1 positions of the jump within a sample, so
// that a jump reads two rows and interpolates between them (on each tap's side of the jump
// the residuals are smooth).
struct StepTables {
    static constexpr int kHalf = JumpSmoother::kHalf;
    static constexpr int kTaps = 2 * kHalf;
    static constexpr int kSteps = JumpSmoother::kSteps;
    static_assert(kTaps == JumpSmoother::kTaps);
    using Row = std::array<float, kTaps>;
    std::array<Row, kSteps + 1> step{}, ramp{}, parabola{};

    StepTables() {
        constexpr double kCutoff = 0.38; // of the sample rate: the kernel's -6 dB point
        constexpr double kBeta = 8.0;
        const auto bessel_i0 = [](double x) {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 40; ++k) {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        const auto kernel = [&](double t) {
            const double u = t / kHalf;
            if (std::fabs(u) >= 1.0) return 0.0;
            const double x = 2.0 * std::numbers::pi * kCutoff * t;
            const double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(x) / x;
            return 2.0 * kCutoff * sinc * bessel_i0(kBeta * std::sqrt(1.0 - u * u));
        };
        // Integrated with the midpoint rule on 16 sub-steps of each grid step.
        constexpr int kPoints = kTaps * kSteps + 1;
        constexpr int kSub = 16;
        const double dt = 1.0 / (kSteps * kSub);
        std::vector<double> s(kPoints), r(kPoints), q(kPoints);
        double acc = 0.0;
        for (int i = 1; i < kPoints; ++i) {
            const double t0 = -kHalf + double(i - 1) / kSteps;
            for (int j = 0; j < kSub; ++j)
                acc += kernel(t0 + (j + 0.5) * dt) * dt;
            s[size_t(i)] = acc;
        }
        for (double& v : s)
            v /= acc; // the step rises exactly to 1
        for (int i = 1; i < kPoints; ++i)
            r[size_t(i)] = r[size_t(i - 1)] + 0.5 * (s[size_t(i - 1)] + s[size_t(i)]) / kSteps;
        for (int i = 1; i < kPoints; ++i)
            q[size_t(i)] = q[size_t(i - 1)] + 0.5 * (r[size_t(i - 1)] + r[size_t(i)]) / kSteps;
        // The band-limited parabola ends above the naive one by half the kernel's second
        // moment; that offset is taken off along the band-limited step, so that the residual
        // ends at 0 within the line (a corner's lasting offset is that small DC, which the
        // voice's DC blocker removes anyway).
        const double offset = q[size_t(kPoints - 1)] - 0.5 * double(kHalf) * double(kHalf);
        for (int k = 0; k < kTaps; ++k) {
            const bool after = k >= kHalf; // the tap's whole sample lies after the jump
            for (int j = 0; j <= kSteps; ++j) {
                const size_t i = size_t(k * kSteps + j);
                const double t = double(k - kHalf) + double(j) / kSteps;
                step[size_t(j)][size_t(k)] = float(s[i] - (after ? 1.0 : 0.0));
                ramp[size_t(j)][size_t(k)] = float(r[i] - (after ? t : 0.0));
                parabola[size_t(j)][size_t(k)] = float(q[i] - offset * s[i] - (after ? 0.5 * t * t : 0.0));
            }
        }
    }
    // The rows around a jump `ago` (0..1) samples before a tap's sample, and the fraction
    // between them.
    static void locate(float ago, size_t& j, float& f) { JumpSmoother::locate(ago, j, f); }
};

// Built when the library loads, never on the audio thread.
const StepTables kStepTables;

} // namespace

const float* const JumpSmoother::kBendRows = kStepTables.parabola[0].data();

void JumpSmoother::add_jump(float step, float slope, float curve, float ago) {
    silent = false;
    size_t j;
    float f;
    StepTables::locate(ago, j, f);
    const StepTables::Row &s0 = kStepTables.step[j], &s1 = kStepTables.step[j + 1];
    const StepTables::Row &r0 = kStepTables.ramp[j], &r1 = kStepTables.ramp[j + 1];
    const StepTables::Row &q0 = kStepTables.parabola[j], &q1 = kStepTables.parabola[j + 1];
    float* out = &line[pos - uint32_t(kHalf)];
    for (size_t t = 0; t < size_t(StepTables::kTaps); ++t) {
        const float sr = s0[t] + f * (s1[t] - s0[t]);
        const float rr = r0[t] + f * (r1[t] - r0[t]);
        const float qr = q0[t] + f * (q1[t] - q0[t]);
        out[t] += step * sr + slope * rr + curve * qr;
    }
}

void JumpSmoother::slide() {
    constexpr uint32_t kLive = 2 * kHalf; // from pos - kHalf to pos + kHalf - 1
    const uint32_t first = pos - uint32_t(kHalf);
    for (uint32_t i = 0; i < kLive; ++i)
        line[i] = line[first + i];
    for (uint32_t i = kLive; i < kSize; ++i)
        line[i] = 0.0f;
    pos = kStart;
}

} // namespace orvel

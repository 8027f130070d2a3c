/*
 * Checks how parameters hold, convert, smooth and share their values. The early tests drive
 * Smoother and the range types on their own with tables of worked cases. The later ones go through
 * FloatParam, IntParam, BoolParam and EnumParam, where a value enters by one setter (plain,
 * normalised, host or text) and is read back through the others, which must agree. The last group
 * races setters on several threads and counts allocations on the calls meant for audio. Exact
 * comparison is the rule; where a tolerance appears, float rounding makes equality impossible.
 */
#include "framework/params.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace fw;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- Smoother -------------------------------------------------------------------------

int expected_steps(float ms, float rate) {
    // Multiplying in double before dividing keeps halves exact: 175 * 44100 / 1000 is 7717.5,
    // which lround takes away from zero to 7718. The smoother has to round the same way for the
    // counts below to match.
    return static_cast<int>(std::lround(double(ms) * rate / 1000.0));
}

TEST(Smoother, LinearLandsExactlyAfterTheRoundedStepCount) {
    struct Case {
        float ms, rate, from, to;
        int steps;
    };
    // Each row gives the count worked out by hand, so the helper and the smoother are both held to
    // it. The rows cover rising and falling ramps, an exact half, a span much smaller than its
    // start value and a ramp too short to exist.
    const Case cases[] = {
        {20.0f, 44100.0f, 0.0f, 1.0f, 882},   {20.0f, 48000.0f, 1.0f, -3.0f, 960},
        {10.0f, 44150.0f, 0.1f, 0.7f, 442},   // 441.5 rounds up
        {175.0f, 44100.0f, 0.0f, 2.0f, 7718}, // 7717.5 exactly: ms / 1000 first would round down
        {1.0f, 22050.0f, 5.0f, 5.25f, 22},    // 22.05
        {0.01f, 44100.0f, 0.0f, 1.0f, 0},     // under half a sample: jumps
        {50.0f, 96000.0f, 0.3f, 0.29f, 4800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms at " << c.rate);
        // Tests the row against the formula first, so a mistake in the table is not taken for one
        // in the smoother.
        ASSERT_EQ(expected_steps(c.ms, c.rate), c.steps);
        Smoother s(Smoothing::linear(c.ms));
        s.reset(c.from);
        s.set_target(c.rate, c.to);
        // 0.01 ms at 44100 Hz is 0.441 of a sample and rounds to no steps, so set_target takes the
        // target at once. Leaving here also keeps the division by c.steps below from dividing by
        // zero.
        if (c.steps == 0) {
            EXPECT_FALSE(s.is_smoothing());
            EXPECT_EQ(s.next(), c.to);
            continue;
        }
        // For 1 to -3 over 960 steps this is -4 / 960, about -0.00417 a sample.
        const float step = (c.to - c.from) / float(c.steps);
        float prev = c.from;
        // Runs one step short of the end, because the last step is held to exact equality after
        // the loop. Reaching the target any earlier is a failure too.
        for (int i = 1; i < c.steps; ++i) {
            const float v = s.next();
            ASSERT_NE(v, c.to) << i;
            // The relative part covers large steps and the absolute part small ones: 0.3 to 0.29
            // over 4800 steps moves only about 2e-6 a step, near the rounding of the floats being
            // added.
            ASSERT_NEAR(v - prev, step, std::fabs(step) * 1e-3f + 1e-6f) << i; // equal added steps
            prev = v;
        }
        // The final step must give the target itself, not a sum of rounded steps that comes close.
        // Further calls then hold it.
        EXPECT_EQ(s.next(), c.to);
        EXPECT_FALSE(s.is_smoothing());
        EXPECT_EQ(s.next(), c.to);
    }
}

TEST(Smoother, LogarithmicStepsAreGeometric) {
    Smoother s(Smoothing::logarithmic(10.0f));
    s.reset(0.125f);
    s.set_target(48000.0f, 8.0f); // 480 steps, ratio 64
    float prev = 0.125f;
    // The ratio is constant from step to step: 480 multiplications by 64^(1/480), about 1.0087,
    // take 0.125 to 8.
    const double ratio = std::pow(64.0, 1.0 / 480.0);
    for (int i = 1; i < 480; ++i) {
        const float v = s.next();
        ASSERT_NEAR(v / prev, ratio, 1e-5) << i;
        // Half the steps multiply by the square root of 64, so 0.125 * 8 = 1. A linear ramp would
        // be near 4.06 here.
        if (i == 240) {
            EXPECT_NEAR(v, 1.0f, 1e-3f); // the geometric midpoint
        }
        prev = v;
    }
    EXPECT_EQ(s.next(), 8.0f);

    // Ends of different signs (or zero) have no geometric path: equal added steps instead.
    s.reset(0.0f);
    // No constant factor leads away from 0, so the logarithmic smoother must add 1/480 a step here
    // and still land exactly on step 480.
    s.set_target(48000.0f, 1.0f);
    EXPECT_FLOAT_EQ(s.next(), 1.0f / 480.0f);
    for (int i = 2; i < 480; ++i)
        s.next();
    EXPECT_EQ(s.next(), 1.0f);
}

TEST(Smoother, NoneAndDegenerateRatesJump) {
    Smoother none(Smoothing::none());
    none.reset(0.0f);
    // With no smoothing the target is current as soon as it is set, before next() is called.
    none.set_target(44100.0f, 0.75f);
    EXPECT_FALSE(none.is_smoothing());
    EXPECT_EQ(none.next(), 0.75f);
    // None of these rates gives a usable step count. The smoother must jump rather than stay where
    // it is or turn the value into NaN.
    for (float rate : {0.0f, -44100.0f, kNaN, kInf}) {
        Smoother s(Smoothing::linear(20.0f));
        s.reset(0.0f);
        s.set_target(rate, 0.5f);
        EXPECT_EQ(s.next(), 0.5f) << rate;
    }
    // The same holds for the time: zero, negative and NaN lengths all mean no ramp.
    for (float ms : {0.0f, -5.0f, kNaN}) {
        Smoother s(Smoothing::linear(ms));
        s.reset(0.0f);
        s.set_target(44100.0f, 0.5f);
        EXPECT_EQ(s.next(), 0.5f) << ms;
    }
}

TEST(Smoother, NewTargetMidRampStartsAFullRampFromHere) {
    Smoother s(Smoothing::linear(1.0f)); // 48 steps at 48 kHz
    s.reset(0.0f);
    s.set_target(48000.0f, 1.0f);
    // 12 of 48 steps cover a quarter of the way from 0 to 1, hence 0.25 below.
    for (int i = 0; i < 12; ++i)
        s.next();
    const float here = s.current();
    EXPECT_NEAR(here, 0.25f, 1e-6f);
    // The new ramp starts at the value reached, not at the old target, and takes all 48 steps
    // rather than the 36 that were left. Each step is now -1.25 / 48, about -0.026, so there is no
    // jump in the output.
    s.set_target(48000.0f, -1.0f);
    EXPECT_EQ(s.steps_left(), 48);
    EXPECT_NEAR(s.next(), here + (-1.0f - here) / 48.0f, 1e-6f);
    // Steps 2 to 47 must stay above the target; only step 48 may reach it.
    for (int i = 2; i < 48; ++i)
        ASSERT_GT(s.next(), -1.0f);
    EXPECT_EQ(s.next(), -1.0f);
}

TEST(Smoother, FloatParamSmoothsTowardItsValueOnTheAudioThread) {
    FloatParam p("Level", 0.0f, FloatRange::linear(0.0f, 1.0f));
    p.with_smoother(Smoothing::linear(1.0f));
    // The smoother needs the sample rate to turn its time into steps, so prepare comes before the
    // first advance: 1 ms at 48 kHz is 48 steps of 0.96 / 48 = 0.02.
    p.prepare(48000.0f);
    p.set_plain(0.96f);
    EXPECT_EQ(p.smoothed_current(), 0.0f); // nothing moves until the audio thread advances
    EXPECT_NEAR(p.smoothed_next(), 0.02f, 1e-6f);
    for (int i = 2; i < 48; ++i)
        p.smoothed_next();
    EXPECT_EQ(p.smoothed_next(), 0.96f);
    p.prepare(44100.0f); // activation jumps to the value
    // This value is set but never advanced to. The second prepare must end at 0.5 directly, with
    // no ramp left over from 0.96.
    p.set_plain(0.5f);
    p.prepare(44100.0f);
    EXPECT_EQ(p.smoothed_current(), 0.5f);
}

// ---- Ranges ---------------------------------------------------------------------------

TEST(FloatRange, MappingsAndClamping) {
    // In decibels, 20 * log10(x), the gain range runs from -60 (0.001) to +12 (3.98). The factor
    // puts the middle, -24 dB or 0.0631, at 0.5: (0.0621 / 3.98)^0.1666 is about 0.5.
    const float gain_factor = 0.16660678f, gain_max = 3.9810719f;
    const FloatRange lin = FloatRange::linear(-10.0f, 30.0f);
    const FloatRange skew = FloatRange::skewed(20.0f, 20000.0f, 0.25f);
    const FloatRange gain = FloatRange::skewed(0.001f, gain_max, gain_factor);
    const FloatRange rev = FloatRange::reversed(FloatRange::linear(0.0f, 4.0f));
    const FloatRange rev_skew = FloatRange::reversed(skew);
    // The cases refer to the ranges above rather than holding copies, so those ranges have to
    // outlive the table.
    struct Case {
        const char* what;
        const FloatRange& r;
        float plain, normalized;
    };
    // Skewed ranges raise the linear proportion to the factor: one sixteenth of the span to the
    // power 0.25 is 0.5. Reversed ranges take one minus the inner result, so 1 in 0..4 goes from
    // 0.25 to 0.75, and the reversed skew still has its midpoint at the same plain value.
    const Case cases[] = {
        {"linear low", lin, -10.0f, 0.0f},
        {"linear mid", lin, 10.0f, 0.5f},
        {"linear high", lin, 30.0f, 1.0f},
        {"skewed low", skew, 20.0f, 0.0f},
        {"skewed quarter power", skew, 20.0f + 19980.0f / 16.0f, 0.5f},
        {"skewed high", skew, 20000.0f, 1.0f},
        {"gain dB midpoint", gain, 0.063095726f, 0.5f},
        {"gain max", gain, gain_max, 1.0f},
        {"reversed low", rev, 0.0f, 1.0f},
        {"reversed", rev, 1.0f, 0.75f},
        {"reversed high", rev, 4.0f, 0.0f},
        {"reversed skewed", rev_skew, 20.0f + 19980.0f / 16.0f, 0.5f},
        {"reversed skewed low", rev_skew, 20.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(c.r.normalize(c.plain), c.normalized, 2e-6f);
        // The tolerance grows with the value because floats near 20000 lie about 0.002 apart. The
        // fixed part serves plain values of 0, where a relative tolerance would vanish.
        EXPECT_NEAR(c.r.unnormalize(c.normalized), c.plain, std::fabs(c.plain) * 2e-6f + 1e-6f);
    }
    // Outside values clamp to the ends; a NaN normalised value counts as 0.
    struct Clamp {
        const FloatRange& r;
        float plain, normalized;
    };
    // Clamping has to come before the power: -1 lies below the gain range, and a negative
    // proportion raised to a fractional power is NaN. The ends are compared exactly, without a
    // tolerance.
    const Clamp clamps[] = {{lin, -11.0f, 0.0f}, {lin, 1e30f, 1.0f}, {lin, kInf, 1.0f},  {lin, -kInf, 0.0f},
                            {skew, 0.0f, 0.0f},  {skew, 1e9f, 1.0f}, {rev, -1.0f, 1.0f}, {rev, 5.0f, 0.0f},
                            {gain, 0.0f, 0.0f},  {gain, -1.0f, 0.0f}};
    for (const Clamp& c : clamps)
        EXPECT_EQ(c.r.normalize(c.plain), c.normalized) << c.plain;
    EXPECT_EQ(lin.unnormalize(-0.5f), -10.0f);
    EXPECT_EQ(lin.unnormalize(1.5f), 30.0f);
    EXPECT_EQ(lin.unnormalize(kNaN), -10.0f);
    // Counting NaN as 0 happens before the reversal, so a reversed range answers with its high
    // plain end, 4, where the linear one above gives its low end.
    EXPECT_EQ(rev.unnormalize(kNaN), 4.0f);
    EXPECT_EQ(skew.unnormalize(kInf), 20000.0f);
    // Mapping stays inside the range all the way through.
    for (int i = 0; i <= 1000; ++i) {
        // Steps through 1001 positions, both ends included.
        const float n = float(i) / 1000.0f;
        for (const FloatRange* r : {&lin, &skew, &gain, &rev, &rev_skew}) {
            const float x = r->unnormalize(n);
            // These bounds have no tolerance. A rounding error in the power or the multiplication
            // that pushed x just past an end would fail here.
            ASSERT_GE(x, r->min());
            ASSERT_LE(x, r->max());
            // Near the low plain end a steep skew maps a stretch of travel onto one float.
            if (n >= 0.05f && n <= 0.95f) {
                // For the reversed skew the low plain end lies at n = 1, so the band stops short
                // of both ends of the travel.
                ASSERT_NEAR(r->normalize(x), n, 1e-4f) << i;
            }
        }
    }
}

// Hosts hold normalised values as doubles: every plain float comes back exactly from its own
// normalised value, and so do the defaults a host was given.
TEST(FloatRange, HostPrecisionRoundTripIsExact) {
    struct Case {
        const char* name;
        FloatRange range;
    };
    const Case cases[] = {
        {"linear", FloatRange::linear(-24.0f, 24.0f)},
        {"gain", FloatRange::skewed(0.0f, 2.0f, 0.5f)},
        {"frequency", FloatRange::skewed(20.0f, 20000.0f, 0.25f)},
        {"steep", FloatRange::skewed(0.001f, 10.0f, 6.0f)},
        {"reversed", FloatRange::reversed(FloatRange::skewed(1.0f, 5000.0f, 0.3f))},
        {"wide", FloatRange::linear(-1.0e6f, 1.0e6f)},
    };
    // A fixed seed makes a failing value come up again on the next run.
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FloatRange& r = c.range;
        for (int i = 0; i < 20000; ++i) {
            const float p = std::uniform_real_distribution<float>(r.min(), r.max())(rng);
            // Equality is possible because a double carries 53 significant bits against a float's
            // 24, which leaves room for the rounding of the power and its inverse.
            ASSERT_EQ(r.unnormalize_precise(r.normalize_precise(p)), p) << p;
        }
        // Random draws are unlikely to hit the ends or the floats right beside them, where
        // clamping meets rounding, so these four are tried by name.
        for (const float p :
             {r.min(), r.max(), std::nextafter(r.min(), r.max()), std::nextafter(r.max(), r.min())})
            EXPECT_EQ(r.unnormalize_precise(r.normalize_precise(p)), p) << p;
    }
    // The defaults that landed a float step off through single precision.
    FloatParam gain("Gain", 1.0f, FloatRange::skewed(0.0f, 2.0f, 0.5f));
    FloatParam high("High Freq", 6000.0f, FloatRange::skewed(20.0f, 20000.0f, 0.25f));
    for (FloatParam* p : {&gain, &high}) {
        // Moves the value away from the default first; otherwise a host set that did nothing would
        // pass the checks below.
        p->set_plain(p->range().min());
        p->set_host_normalized(p->host_default_normalized());
        EXPECT_EQ(p->unmodulated_value(), p->default_value()) << p->name();
        EXPECT_EQ(p->host_normalized_to_plain(p->host_default_normalized()), p->default_value()) << p->name();
        EXPECT_EQ(p->host_plain_to_normalized(p->default_value()), p->host_default_normalized()) << p->name();
        p->set_host_normalized(kNaN);
        EXPECT_EQ(p->unmodulated_value(), p->default_value()) << p->name();
    }
}

TEST(IntRange, MappingsRoundAndClamp) {
    // With 24 steps a plain value is its distance from the low end over 24, and the way back
    // multiplies by 24 and rounds: 0.5 gives 12.
    const IntRange r{0, 24};
    EXPECT_EQ(r.normalize(2), 2.0f / 24.0f);
    EXPECT_EQ(r.normalize(-5), 0.0f);
    EXPECT_EQ(r.normalize(99), 1.0f);
    EXPECT_EQ(r.unnormalize(0.5f), 12);
    EXPECT_EQ(r.unnormalize(0.52f), 12);       // 12.48
    EXPECT_EQ(r.unnormalize(1.0f / 48.0f), 1); // 0.5: half away from zero
    EXPECT_EQ(r.unnormalize(-3.0f), 0);
    EXPECT_EQ(r.unnormalize(kNaN), 0);
    EXPECT_EQ(r.step_count(), 24u);
    // The span here is 2^32 - 1, which does not fit an int32_t. Subtracting the ends as int would
    // overflow, so the difference needs a wider or unsigned type.
    const IntRange wide{INT32_MIN, INT32_MAX}; // no overflow in the span
    EXPECT_NEAR(wide.normalize(0), 0.5f, 1e-6f);
    EXPECT_EQ(wide.normalize(INT32_MAX), 1.0f);
    EXPECT_EQ(wide.unnormalize(1.0f), INT32_MAX);
    EXPECT_EQ(wide.unnormalize(0.0f), INT32_MIN);
    EXPECT_EQ(wide.step_count(), UINT32_MAX);
    // A range of one value has a span of zero. It must answer 0 rather than divide 0 by 0.
    EXPECT_EQ((IntRange{3, 3}).normalize(3), 0.0f);
    // Host precision: the quotient in double, rounding of the double itself.
    EXPECT_EQ((IntRange{0, 49}).normalize_precise(1), 1.0 / 49.0);
    // 0 lies five steps above -5 in a range of fifteen.
    EXPECT_EQ((IntRange{-5, 10}).normalize_precise(0), 5.0 / 15.0);
    // 0.5 / 24 is exactly half a step and rounds up to 1, while the double just below it must
    // round down. Narrowing to float first would merge the two.
    EXPECT_EQ(r.unnormalize_precise(0.5 / 24.0), 1);
    EXPECT_EQ(r.unnormalize_precise(std::nextafter(0.5 / 24.0, 0.0)), 0); // the float would give 1
    EXPECT_EQ(r.unnormalize_precise(std::nan("")), 0);
    EXPECT_EQ(r.unnormalize_precise(7.0), 24);
    EXPECT_EQ((IntRange{3, 3}).normalize_precise(3), 0.0);
}

TEST(FloatParam, StepSnapping) {
    FloatParam p("Step", 1.0f, FloatRange::linear(0.0f, 10.0f));
    p.with_step_size(0.5f);
    // Snapping goes to the nearest multiple: 2.3 / 0.5 is 4.6, rounded to 5, so 2.5.
    p.set_plain(2.3f);
    EXPECT_EQ(p.unmodulated_value(), 2.5f);
    p.set_normalized(0.26f); // 2.6
    EXPECT_EQ(p.unmodulated_value(), 2.5f);
    // The normalised value is derived from the snapped one: 2.5 in 0..10 reads as 0.25, not as the
    // 0.26 that was set.
    EXPECT_EQ(p.normalized(), 0.25f);
    // Typed text and previews snap as well: 7.74 is 15.48 steps and goes to 15, and 0.999 means
    // 9.99, which goes to 10.
    EXPECT_EQ(p.parse_text("7.74"), 7.5f);
    EXPECT_EQ(p.preview_plain(0.999f), 10.0f);
    p.set_plain(11.0f);
    EXPECT_EQ(p.unmodulated_value(), 10.0f);
    // Dividing by any of these would give no usable step, so the parameter must stay continuous
    // and keep 2.3 as it is.
    for (float bad : {0.0f, -1.0f, kNaN, kInf}) {
        FloatParam q("NoStep", 1.0f, FloatRange::linear(0.0f, 10.0f));
        q.with_step_size(bad); // ignored
        q.set_plain(2.3f);
        EXPECT_EQ(q.unmodulated_value(), 2.3f) << bad;
    }
}

// ---- Values of every kind: plain, normalised, modulated, NaN ---------------------------

const char* const kNames[] = {"Bass", "Tenor", "Alto"};
// Position ties the two tables together: kIds[k] belongs to kNames[k]. They differ only in the
// case of the first letter, so a lookup in the wrong table shows at once.
const char* const kIds[] = {"bass", "tenor", "alto"};

// A host value on a stepped parameter reads back as sent while it denotes the step held; any
// set that is not the host's forgets it, whether or not it changes the step. Cases: the kind, a
// value between steps, the step it denotes, another step.
TEST(SteppedParams, HostValueReadsBackWhileItDenotesTheStep) {
    // The range has 15 steps from -5, so 0.34 is 5.1 steps, rounded to 5, which is plain 0.
    IntParam i("I", 2, IntRange{-5, 10});
    BoolParam b("B", false);
    EnumParam e("E", 0, kNames, kIds);
    struct Case {
        Param* p;
        double sent;
        int32_t step, other;
    };
    // An EnumParam passes the cast to IntParam too, so only the BoolParam reaches the static_cast.
    // A FloatParam must not be put in the table, since that cast would then be wrong.
    auto step_of = [](Param* p) -> int32_t {
        if (auto* ip = dynamic_cast<IntParam*>(p)) return ip->value();
        return static_cast<BoolParam*>(p)->value() ? 1 : 0;
    };
    auto set_step = [](Param* p, int32_t v) {
        if (auto* ip = dynamic_cast<IntParam*>(p))
            ip->set_plain(v);
        else
            static_cast<BoolParam*>(p)->set_plain(v != 0);
    };
    // 0.341865 over the enumeration's two steps is 0.68, which rounds to index 1. The boolean
    // appears twice, once on each side of its threshold.
    const Case cases[] = {{&i, 0.34, 0, 7}, {&b, 0.34, 0, 1}, {&b, 0.77, 1, 0}, {&e, 0.341865, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p->name() + " " + std::to_string(c.sent));
        c.p->set_host_normalized(c.sent);
        EXPECT_EQ(step_of(c.p), c.step);
        // The host gets its own number back, 0.34 for the integer, although the step held lies at
        // 5/15.
        EXPECT_EQ(c.p->host_normalized(), c.sent);
        EXPECT_EQ(c.p->normalized(), c.p->plain_to_normalized(c.step)) << "the editor sees the step";
        EXPECT_EQ(c.p->host_normalized_to_plain(c.sent), c.step);
        EXPECT_EQ(c.p->host_normalized_to_text(c.sent, true), c.p->normalized_to_text(c.p->normalized()));
        EXPECT_EQ(c.p->host_sent(), c.sent);
        // A state load or an editor edit ends what the host sent, even when it keeps the step...
        const double own = c.p->host_plain_to_normalized(c.step);
        // held_normalized ignores what the host sent, so it already differs from host_normalized
        // here.
        EXPECT_EQ(c.p->held_normalized(), own);
        set_step(c.p, c.step);
        EXPECT_EQ(c.p->host_normalized(), own);
        EXPECT_FALSE(c.p->host_sent());
        // Sends the value again, since the set above dropped it and set_normalized needs something
        // to forget.
        c.p->set_host_normalized(c.sent);
        c.p->set_normalized(c.p->normalized());
        EXPECT_EQ(c.p->host_normalized(), own);
        // ...and a restored host value is kept only while it denotes the step held.
        EXPECT_FALSE(c.p->keep_host_sent(1.5));
        // This position denotes the other step, so keeping it would let the host read a value that
        // contradicts the parameter.
        EXPECT_FALSE(c.p->keep_host_sent(c.p->host_plain_to_normalized(c.other)));
        EXPECT_EQ(c.p->host_normalized(), own);
        EXPECT_TRUE(c.p->keep_host_sent(c.sent));
        EXPECT_EQ(c.p->host_normalized(), c.sent);
        c.p->forget_host_sent();
        EXPECT_EQ(c.p->host_normalized(), own);
        // One that changes it reports the new step, and forgets: back again is the step's own.
        c.p->set_host_normalized(c.sent);
        // Changing the step and then returning to it must not bring the old host value back: the
        // return reads as the step's own position.
        set_step(c.p, c.other);
        EXPECT_EQ(c.p->host_normalized(), c.p->host_plain_to_normalized(c.other));
        set_step(c.p, c.step);
        EXPECT_EQ(c.p->host_normalized(), own);
        c.p->set_host_normalized(c.sent);
        c.p->set_normalized(c.p->plain_to_normalized(c.other));
        EXPECT_EQ(c.p->host_normalized(), c.p->host_plain_to_normalized(c.other));
        // NaN gives the default and its own value; out of range clamps.
        c.p->set_host_normalized(c.sent);
        // c.sent is in place just before, so this shows that NaN both moves to the default and
        // drops the host value. The 1.5 after it is held as 1.0, not as sent.
        c.p->set_host_normalized(std::nan(""));
        EXPECT_EQ(c.p->host_normalized(), c.p->host_default_normalized());
        c.p->set_host_normalized(1.5);
        EXPECT_EQ(c.p->host_normalized(), 1.0);
    }
    // Whole steps in double precision: a host computing k / steps gets that very number.
    i.set_host_normalized(0.0);
    // The default 2 is seven steps above -5 and the text "3" is eight, each over 15.
    EXPECT_EQ(i.host_default_normalized(), 7.0 / 15.0);
    EXPECT_EQ(i.host_text_to_normalized("3"), 8.0 / 15.0);
    EXPECT_EQ(e.host_text_to_normalized("Tenor"), 0.5);
    // Over two steps 0.74 is 1.48 and 0.76 is 1.52, so they fall on either side of the rounding
    // point between Tenor and Alto.
    EXPECT_EQ(e.host_normalized_to_text(0.74, true), "Tenor");
    EXPECT_EQ(e.host_normalized_to_text(0.76, true), "Alto");
    // As a float this value would round to 0.5 and read Off, so the comparison has to be made in
    // double.
    EXPECT_EQ(b.host_normalized_to_text(std::nextafter(0.5, 1.0), true), "On");
}

TEST(Params, NaNNormalisedGivesTheDefault) {
    FloatParam f("F", 0.25f, FloatRange::skewed(0.0f, 1.0f, 0.5f));
    IntParam i("I", 2, IntRange{0, 24});
    BoolParam b("B", true);
    EnumParam e("E", 1, kNames, kIds);
    // Every parameter is moved off its default first, so that falling back to it can be seen.
    f.set_plain(0.9f);
    i.set_plain(20);
    b.set_plain(false);
    e.set_plain(2);
    for (Param* p : std::initializer_list<Param*>{&f, &i, &b, &e}) {
        p->set_normalized(kNaN);
        EXPECT_EQ(p->normalized(), p->default_normalized()) << p->name();
        EXPECT_EQ(p->plain_to_normalized(std::nan("")), p->default_normalized()) << p->name();
        EXPECT_EQ(p->normalized_to_plain(kNaN), p->normalized_to_plain(p->default_normalized())) << p->name();
    }
    EXPECT_EQ(f.unmodulated_value(), 0.25f);
    EXPECT_EQ(f.preview_normalized(kNaN), f.default_normalized());
    // Repeats the move because the loop left the default in place, then checks that a NaN plain
    // value is treated like a NaN normalised one.
    f.set_plain(0.9f);
    f.set_plain(kNaN);
    EXPECT_EQ(f.unmodulated_value(), 0.25f);
    EXPECT_EQ(i.value(), 2);
    EXPECT_TRUE(b.value());
    EXPECT_EQ(e.value(), 1);
    EXPECT_STREQ(e.id(), "tenor");
    // Host plain values beyond float range clamp.
    EXPECT_EQ(f.plain_to_normalized(1e300), 1.0f);
    // Converting 1e300 to float or int32_t is undefined in C++, so the clamp has to happen while
    // the value is still a double.
    EXPECT_EQ(f.plain_to_normalized(-1e300), 0.0f);
    EXPECT_EQ(i.plain_to_normalized(1e300), 1.0f);
}

TEST(Params, DefaultsOutsideTheRangeAreClamped) {
    FloatParam high("F", 5.0f, FloatRange::linear(0.0f, 1.0f));
    EXPECT_EQ(high.default_value(), 1.0f);
    EXPECT_EQ(high.value(), 1.0f);
    EXPECT_EQ(high.normalized(), 1.0f);
    // A NaN default leaves nothing to fall back on, so the low end of the range is taken, and the
    // smoother starts there as well.
    FloatParam nan("F", kNaN, FloatRange::linear(-1.0f, 1.0f));
    EXPECT_EQ(nan.value(), -1.0f);
    EXPECT_EQ(nan.smoothed_current(), -1.0f);
    IntParam i("I", 99, IntRange{0, 24});
    EXPECT_EQ(i.value(), 24);
    EXPECT_EQ(i.default_value(), 24);
    // The index is clamped to the last entry, 2, which keeps id() inside the three-entry table.
    EnumParam e("E", 7, kNames, kIds);
    EXPECT_EQ(e.value(), 2);
    EXPECT_STREQ(e.id(), "alto");
    // A skew factor that is not a positive number maps linearly.
    for (float factor : {0.0f, -1.0f, kNaN, kInf}) {
        // Factor 0 would send every position to 1 and NaN would spread to each result. Linear
        // mapping gives 2.5 / 10 = 0.25 instead.
        const FloatRange r = FloatRange::skewed(0.0f, 10.0f, factor);
        EXPECT_EQ(r.normalize(2.5f), 0.25f) << factor;
        EXPECT_EQ(r.unnormalize(0.75f), 7.5f) << factor;
    }
}

TEST(Params, ValuesOfEachKind) {
    FloatParam f("F", 0.0f, FloatRange::linear(0.0f, 4.0f));
    f.set_normalized(0.25f);
    EXPECT_EQ(f.unmodulated_value(), 1.0f);
    EXPECT_EQ(f.value(), 1.0f);
    f.set_normalized(7.0f);
    EXPECT_EQ(f.unmodulated_value(), 4.0f);
    // Zero steps stands for a continuous parameter; the stepped kinds below report their number of
    // entries minus one.
    EXPECT_EQ(f.step_count(), 0u);

    IntParam i("I", 2, IntRange{-12, 12});
    // 0.75 of 24 steps is 18, and 18 above -12 is 6.
    i.set_normalized(0.75f);
    EXPECT_EQ(i.value(), 6);
    EXPECT_EQ(i.normalized(), 0.75f);
    // Converts without setting: i still holds 6 and only the answer is the middle of the range.
    EXPECT_EQ(i.normalized_to_plain(0.5f), 0.0);
    EXPECT_EQ(i.plain_to_normalized(-11.6), 0.0f); // rounds to -12
    i.set_plain(100);
    EXPECT_EQ(i.value(), 12);
    EXPECT_EQ(i.step_count(), 24u);

    BoolParam b("B", false);
    // The threshold is strict: 0.5 itself is still false. Values outside 0..1 go to the nearer
    // end.
    const std::pair<float, bool> bool_cases[] = {{0.5f, false}, {0.51f, true}, {-1.0f, false}, {2.0f, true}};
    for (auto [n, v] : bool_cases) {
        b.set_normalized(n);
        EXPECT_EQ(b.value(), v) << n;
        EXPECT_EQ(b.normalized(), v ? 1.0f : 0.0f);
    }
    EXPECT_EQ(b.step_count(), 1u);

    EnumParam e("E", 1, kNames, kIds);
    EXPECT_EQ(e.count(), 3);
    EXPECT_EQ(e.step_count(), 2u);
    e.set_normalized(1.0f);
    EXPECT_STREQ(e.id(), "alto");
    // Ids and names are looked up separately and by exact case, so the name "Bass" is no id.
    EXPECT_EQ(e.index_of_id("bass"), 0);
    EXPECT_EQ(e.index_of_id("Bass"), std::nullopt);
    EXPECT_EQ(e.index_of_name("Bass"), 0);

    // A ParamRef points at the parameter itself and hands it out only as a kind it really is, with
    // null for the rest.
    ParamRef rf(f), ri(i), rb(b), re(e);
    EXPECT_EQ(rf.as_float(), &f);
    EXPECT_EQ(ri.as_int(), &i);
    EXPECT_EQ(ri.as_enum(), nullptr);
    EXPECT_EQ(re.as_int(), &e); // an enumeration is an integer index
    EXPECT_EQ(re.as_enum(), &e);
    EXPECT_EQ(rb.as_float(), nullptr);
    // Fixes the number behind the kind, so reordering the enumeration fails here.
    EXPECT_EQ(static_cast<uint64_t>(re.kind), 3u);
}

TEST(Params, HostModulationIsExposedBesideThePlainValue) {
    FloatParam f("F", 1.0f, FloatRange::linear(0.0f, 4.0f));
    // The offset is added to the normalised value, and the sum is clamped and mapped: 0.25 + 0.25
    // is 0.5, or 2 in 0..4. The unmodulated value and normalized() must not move with it.
    f.set_modulation_offset(0.25f);
    EXPECT_EQ(f.unmodulated_value(), 1.0f);
    EXPECT_EQ(f.normalized(), 0.25f);
    EXPECT_EQ(f.value(), 2.0f);
    EXPECT_EQ(f.modulated_normalized(), 0.5f);
    f.set_plain(3.0f); // modulation follows the new value
    EXPECT_EQ(f.value(), 4.0f);
    EXPECT_EQ(f.modulated_normalized(), 1.0f);
    // 0.75 - 2 falls below 0 and clamps to the low end.
    f.set_modulation_offset(-2.0f);
    EXPECT_EQ(f.value(), 0.0f);
    // A NaN offset becomes 0, which brings back the plain 3 rather than the default.
    f.set_modulation_offset(kNaN);
    EXPECT_EQ(f.modulation_offset(), 0.0f);
    EXPECT_EQ(f.value(), 3.0f);
    IntParam i("I", 2, IntRange{0, 4});
    i.set_modulation_offset(0.5f); // only floats take modulation
    EXPECT_EQ(i.value(), 2);
    EXPECT_EQ(i.modulated_normalized(), i.normalized());
}

TEST(Params, FlagsAndUnit) {
    FloatParam f("F", 0.0f, FloatRange::linear(0.0f, 1.0f));
    EXPECT_TRUE(f.automatable());
    EXPECT_FALSE(f.hidden());
    f.with_flags(kFlagNotAutomatable).with_unit(" Hz");
    EXPECT_FALSE(f.automatable());
    EXPECT_FALSE(f.hidden());
    EXPECT_EQ(f.unit(), " Hz");
    EnumParam e("E", 0, kNames, kIds);
    e.with_flags(kFlagHidden);
    EXPECT_TRUE(e.hidden());
    EXPECT_TRUE(e.automatable());
    BoolParam b("B", false);
    b.with_flags(kFlagHidden | kFlagNotAutomatable);
    EXPECT_EQ(b.flags(), uint32_t(kFlagHidden | kFlagNotAutomatable));
}

// ---- Texts ----------------------------------------------------------------------------

TEST(ParseDecimal, Grammar) {
    struct Case {
        const char* text;
        std::optional<float> want; // NaN means "a NaN"
    };
    const std::string tiny = "0." + std::string(60, '0') + "1"; // 1e-61, no exponent
    // 1e60 is far above the largest float, about 3.4e38, and is written out in digits so that a
    // check of the exponent alone would miss it.
    const std::string huge = "1" + std::string(60, '0') + ".5";
    // Well-formed numbers out of range become infinity or zero; nullopt is kept for bad grammar.
    // Size is judged by the whole number, not the exponent: 100000e-52 is 1e-47 and rounds to 0,
    // while 1e-45 is nearer to the smallest denormal, about 1.4e-45, than to 0.
    const Case cases[] = {
        {"1.", 1.0f},
        {".5", 0.5f},
        {"1e5", 1e5f},
        {"+3", 3.0f},
        {"-2.5E-3", -2.5e-3f},
        {"007", 7.0f},
        {"inf", kInf},
        {"-Infinity", -kInf},
        {"INF", kInf},
        {"NaN", kNaN},
        {"-nan", kNaN},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0.0f},
        {tiny.c_str(), 0.0f},
        {huge.c_str(), kInf},
        {"0.0001e-45", 0.0f},
        {"100000e-52", 0.0f},
        {"1e-45", std::numeric_limits<float>::denorm_min()},
        {"3.4028235e38", std::numeric_limits<float>::max()},
        {"0e999999", 0.0f},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"e5", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-.", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"infinit", std::nullopt},
        {"nan(1)", std::nullopt},
        {"1e5.0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parse_decimal(c.text);
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        // NaN is unequal to itself, so it needs a branch of its own.
        if (std::isnan(*c.want))
            EXPECT_TRUE(std::isnan(*got));
        else
            EXPECT_EQ(*got, *c.want);
    }
}

TEST(ParseInteger, Grammar) {
    // An integer that does not fit int32_t is refused rather than clamped; clamping to a
    // parameter's range comes later, in parse_text.
    const std::pair<const char*, std::optional<int32_t>> cases[] = {
        {"+3", 3},
        {"-0", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", {}},
        {"99999999999", {}},
        {"1.0", {}},
        {"", {}},
        {"-", {}},
        {" 1", {}},
        {"1e3", {}},
    };
    for (auto [text, want] : cases)
        EXPECT_EQ(parse_integer(text), want) << text;
    // Only the outer white space goes; the space before the unit stays.
    EXPECT_EQ(trim(" \t 12 st \n"), "12 st");
    EXPECT_EQ(trim("   "), "");
}

TEST(TypedText, FloatIntBoolEnum) {
    FloatParam f("F", 100.0f, FloatRange::linear(20.0f, 20000.0f));
    f.with_unit(" Hz");
    struct Case {
        const char* text;
        std::optional<float> plain;
    };
    // The unit includes its leading space, so "440Hz" keeps its letters and fails as a number.
    // Finite values clamp to the range, but infinities and NaN are refused: 1e400 reads as
    // infinity and gives nothing, while 1e-400 reads as 0 and clamps to 20.
    const Case float_cases[] = {
        {"440", 440.0f},
        {"440 Hz", 440.0f},
        {"440 Hz Hz", 440.0f},
        {"  440 Hz  ", 440.0f},
        {"1e3", 1000.0f},
        {"5", 20.0f},
        {"1e30", 20000.0f},
        {"1e-400", 20.0f},
        {"440Hz", {}},
        {"inf", {}},
        {"-inf", {}},
        {"NaN", {}},
        {"1e400", {}},
        {"abc", {}},
        {"", {}},
        {" Hz", {}},
    };
    for (const Case& c : float_cases) {
        EXPECT_EQ(f.parse_text(c.text), c.plain) << c.text;
        EXPECT_EQ(f.text_to_normalized(c.text).has_value(), c.plain.has_value()) << c.text;
    }
    EXPECT_EQ(f.unmodulated_value(), 100.0f); // parsing never sets

    FloatParam custom("C", 0.5f, FloatRange::linear(0.0f, 1.0f));
    // A custom parser replaces the built-in one, but its result is still checked: NaN and infinity
    // must not reach the value.
    custom.with_string_to_value([](std::string_view t) -> std::optional<float> {
        if (t == "nan") return kNaN;
        if (t == "big") return kInf;
        return 0.25f;
    });
    EXPECT_EQ(custom.parse_text("nan"), std::nullopt);
    EXPECT_EQ(custom.parse_text("big"), std::nullopt);
    EXPECT_EQ(custom.parse_text(" x "), 0.25f);

    IntParam i("Bend Range", 2, IntRange{0, 24});
    i.with_unit(" st");
    // Out-of-range integers clamp, 30 to 24 and -3 to 0, while "2.5" is refused rather than
    // rounded.
    const std::pair<const char*, std::optional<int32_t>> int_cases[] = {
        {"5", 5}, {"5 st", 5}, {" 7 st ", 7}, {"30", 24}, {"-3", 0}, {"2.5", {}}, {"x", {}}, {"5st", {}},
    };
    for (auto [text, want] : int_cases)
        EXPECT_EQ(i.parse_text(text), want) << text;
    EXPECT_EQ(i.text_to_normalized("12"), 0.5f);

    BoolParam b("B", false);
    // Letter case does not matter for the boolean words, unlike the enumeration names further
    // down.
    EXPECT_EQ(b.text_to_normalized(" On "), 1.0f);
    EXPECT_EQ(b.text_to_normalized("off"), 0.0f);
    EXPECT_EQ(b.text_to_normalized("maybe"), std::nullopt);

    EnumParam e("Table", 0, kNames, kIds);
    EXPECT_EQ(e.text_to_normalized("Tenor"), 0.5f);
    EXPECT_EQ(e.text_to_normalized(" Alto "), 1.0f);
    EXPECT_EQ(e.text_to_normalized("tenor"), std::nullopt); // letter case counts
    // A number is not taken as an index; only the names count.
    EXPECT_EQ(e.text_to_normalized("1"), std::nullopt);
}

TEST(DisplayText, EachKind) {
    FloatParam f("F", 0.25f, FloatRange::linear(0.0f, 1.0f));
    f.with_unit(" s");
    EXPECT_EQ(f.text(), "0.25 s");
    EXPECT_EQ(f.normalized_to_text(1.0f, false), "1");
    // The custom formatter replaces the digits alone: 0.5 gives "50" and the unit is still added
    // after it.
    f.with_value_to_string([](float x) { return std::to_string(int(x * 100)); });
    EXPECT_EQ(f.normalized_to_text(0.5f), "50 s");

    IntParam i("I", 2, IntRange{0, 24});
    i.with_unit(" st");
    EXPECT_EQ(i.text(), "2 st");
    EXPECT_EQ(i.normalized_to_text(1.0f), "24 st");

    BoolParam b("B", false);
    EXPECT_EQ(b.normalized_to_text(0.5f), "Off");
    EXPECT_EQ(b.normalized_to_text(0.6f), "On");

    EnumParam e("E", 1, kNames, kIds);
    EXPECT_EQ(e.text(), "Tenor");
    EXPECT_EQ(e.normalized_to_text(1.0f), "Alto");
    // A NaN shows the default entry, index 1, just as setting one would choose it.
    EXPECT_EQ(e.normalized_to_text(kNaN), "Tenor");
}

// ---- Threads and the audio path -------------------------------------------------------

TEST(ParamThreads, ModulationOnTheAudioThreadNeverUndoesASet) {
    // Every whole number up to 100000 is exact in a float, so the comparison below can ask for
    // equality.
    FloatParam f("F", 0.0f, FloatRange::linear(0.0f, 100000.0f));
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int k = 0; !done.load(); ++k)
            f.set_modulation_offset(k % 2 ? 0.001f : 0.0f);
    });
    int lost = 0;
    for (int v = 1; v <= 100000; ++v) {
        f.set_plain(float(v));
        // Only this thread sets the plain value, so any other reading means that a modulation
        // write put an older one back.
        if (f.unmodulated_value() != float(v)) ++lost;
    }
    // The audio loop ends only on this flag, so it has to be set before the join.
    done.store(true);
    audio.join();
    EXPECT_EQ(lost, 0);
    f.set_modulation_offset(0.0f);
    EXPECT_EQ(f.value(), 100000.0f);
}

TEST(ParamThreads, ConcurrentSettersLeaveAConsistentParameter) {
    FloatParam f("F", 0.5f, FloatRange::skewed(0.0f, 1.0f, 0.25f));
    for (int round = 0; round < 300; ++round) {
        // Holds the three threads back until all have arrived, so that their sets really overlap.
        // A new counter is needed each round, since it is never counted down.
        std::atomic<int> ready{0};
        auto setter = [&](float base, bool modulate) {
            ready.fetch_add(1);
            while (ready.load() < 3) {
            }
            for (int k = 0; k < 50; ++k) {
                f.set_plain(base + float(k) * 1e-3f);
                // Only the third thread modulates, so the last offset is known: k = 49 leaves 49 %
                // 3 = 1, which gives 0.1.
                if (modulate) f.set_modulation_offset(float(k % 3) * 0.1f);
            }
        };
        std::thread a(setter, 0.1f, false), b(setter, 0.6f, false), c(setter, 0.3f, true);
        a.join();
        b.join();
        c.join();
        const float plain = f.unmodulated_value();
        // Which thread wins is open, but the pair must come from a single set: the normalised
        // value has to be the one that belongs to the plain value read. Reading after the joins
        // means nothing changes in between.
        ASSERT_EQ(f.normalized(), f.range().normalize(plain)) << round;
        const float offset = f.modulation_offset();
        ASSERT_EQ(f.value(), offset == 0.0f ? plain : f.preview_plain(f.normalized() + offset)) << round;
    }
}

// A host sending an in-between value while the editor sets another step: whichever lands
// last, what the host reads denotes the step the parameter holds.
TEST(ParamThreads, HostValueAlwaysDenotesTheStepHeld) {
    // Over three steps the host's 0.3 is 0.9, which rounds to step 1; the editor's step 3 lies at
    // 1.0. The state to rule out is step 3 with 0.3 still reported.
    IntParam p("I", 0, IntRange{0, 3});
    // round opens each race and done counts finished sets, two per round, so the main thread
    // touches the parameter only while both racers wait.
    std::atomic<int> round{0}, done{0};
    constexpr int kRounds = 20000;
    auto racer = [&](bool host) {
        for (int r = 1; r <= kRounds; ++r) {
            // Yield while waiting: with more threads than cores a bare spin waits out whole
            // time slices.
            while (round.load() < r)
                std::this_thread::yield();
            if (host)
                p.set_host_normalized(0.3); // step 1
            else
                p.set_plain(3);
            done.fetch_add(1);
        }
    };
    std::thread host(racer, true), editor(racer, false);
    int wrong = 0;
    for (int r = 1; r <= kRounds; ++r) {
        // Goes back to step 0 before opening the round, so that both racers change the step every
        // time.
        p.set_plain(0);
        round.store(r);
        while (done.load() < 2 * r)
            std::this_thread::yield();
        // Both sets of this round are complete and the next round is not open, so the two reads
        // see one settled state.
        if (p.host_normalized_to_plain(p.host_normalized()) != p.value()) ++wrong;
    }
    host.join();
    editor.join();
    EXPECT_EQ(wrong, 0);
}

TEST(ParamThreads, AudioThreadCallsDoNotAllocate) {
    FloatParam f("F", 0.0f, FloatRange::skewed(0.001f, 4.0f, 0.1666f));
    f.with_smoother(Smoothing::logarithmic(50.0f)).with_step_size(0.001f);
    IntParam i("I", 2, IntRange{0, 24});
    BoolParam b("B", false);
    EnumParam e("E", 1, kNames, kIds);
    f.prepare(48000.0f);
    // Counting starts here, after construction and prepare, which are free to allocate.
    alloc_counter::Guard guard;
    float sum = 0.0f;
    for (int k = 0; k < 4800; ++k) {
        // Changes every kind 48 times over the run, so the ramp restarts in mid-flight and the
        // setters are counted along with the reads.
        if (k % 100 == 0) {
            f.set_normalized(float(k) / 4800.0f);
            f.set_modulation_offset(float(k % 7) * 0.01f);
            i.set_normalized(0.3f);
            b.set_normalized(0.7f);
            e.set_normalized(0.0f);
            // These lie between steps (0.61 * 24 is 14.64), so keeping a host value is covered by
            // the count too.
            i.set_host_normalized(0.61);
            b.set_host_normalized(0.2);
            e.set_host_normalized(0.9);
        }
        // Adding up the results puts every read to use and lets one check at the end show that
        // none was NaN or infinite.
        sum += f.smoothed_next() + f.value() + float(i.value()) + float(e.value());
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

} // namespace

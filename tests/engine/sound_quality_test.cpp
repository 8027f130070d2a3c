// Effect starts and parameter steps, measured from rendered audio: the dry signal holds
// while an effect fades in, and neither a start nor a step adds a burst above 10 kHz
// over the renders held at the values before and after. Prints the figures.
#include <gtest/gtest.h>
#include <numbers>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "engine_fixture.h"

namespace orvel::test {
namespace {

constexpr float kRate = 48000.0f;
constexpr uint32_t kEventAt = 24000; // 0.5 s into a held note
constexpr uint32_t kFrame = 480;     // 10 ms
constexpr float kMix = 0.5f;
// A step may raise the energy above 10 kHz by at most this much (dB) in any frame.
constexpr double kMaxHfRiseDb = 3.0;

using ParamSetup = std::function<void(SynthParams&)>;
using Script = std::function<void(SynthParams&, std::vector<fw::Event>&)>;

fw::Event param_event(uint32_t offset, fw::Param& p, float normalized) {
    fw::Event e;
    e.type = fw::Event::Type::ParamValue;
    e.offset = offset;
    e.param = &p;
    e.value = normalized;
    return e;
}

fw::Event plain_event(uint32_t offset, fw::FloatParam& p, float plain) {
    return param_event(offset, p, p.preview_normalized(plain));
}

// C4 at velocity 0.8 from the first sample on the Init sound without vibrato, settings applied before
// activation (no smoothing ramps), `script` adding its events after the note-on.
Render render_with(const ParamSetup& setup, const Script& script, uint32_t total) {
    auto plugin = std::make_unique<OrvelPlugin>();
    SynthParams& s = plugin->synth_params();
    // A steady tone: breath noise and jitter would make the frames' energies scatter.
    s.vib_d->set_plain(0.0f);
    s.jitter->set_plain(0.0f);
    s.breath->set_plain(0.0f);
    setup(s);
    EXPECT_TRUE(plugin->initialize(kRate, 4096));
    plugin->reset();
    std::vector<fw::Event> events{note_on(0, 60, 0.8f)};
    if (script) script(s, events);
    return render(*plugin, std::move(events), total);
}

// A fourth-order Butterworth high-pass at 10 kHz (two sections), in double precision.
std::vector<double> above_10k(const std::vector<float>& x) {
    std::vector<double> y(x.begin(), x.end());
    const double w = 2 * std::numbers::pi * 10000.0 / kRate, cw = std::cos(w), sw = std::sin(w);
    for (double q : {0.54119610, 1.3065630}) {
        const double alpha = sw / (2 * q), a0 = 1 + alpha;
        const double b0 = (1 + cw) / 2 / a0, b1 = -(1 + cw) / a0, b2 = b0;
        const double a1 = -2 * cw / a0, a2 = (1 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y) {
            const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = out, v = out;
        }
    }
    return y;
}

// Energy above 10 kHz (both channels) per frame.
std::vector<double> hf_frames(const Render& r) {
    const std::vector<double> l = above_10k(r.left), rr = above_10k(r.right);
    std::vector<double> e(l.size() / kFrame, 0.0);
    for (size_t i = 0; i < e.size() * kFrame; ++i)
        e[i / kFrame] += l[i] * l[i] + rr[i] * rr[i];
    return e;
}

// The largest rise (dB) of `test`'s energy above 10 kHz over the louder of the two
// references, frame by frame, from 20 ms before the event on.
double worst_hf_rise_db(const Render& test, const Render& before, const Render& after) {
    const std::vector<double> t = hf_frames(test), b = hf_frames(before), a = hf_frames(after);
    double worst = -HUGE_VAL;
    for (size_t f = kEventAt / kFrame - 2; f < t.size(); ++f) {
        const double ref = std::max({b[f], a[f], 1e-20});
        worst = std::max(worst, 10 * std::log10(std::max(t[f], 1e-20) / ref));
    }
    return worst;
}

// The lowest level (dB) of `test` against the dry render, over 1 ms windows of the first
// `ms` milliseconds after the event.
double deepest_dip_db(const Render& test, const Render& dry, uint32_t ms) {
    double worst = HUGE_VAL;
    for (uint32_t w = 0; w < ms; ++w) {
        const size_t from = kEventAt + w * 48, to = from + 48;
        const double t = rms(test.left, from, to) + rms(test.right, from, to);
        const double d = rms(dry.left, from, to) + rms(dry.right, from, to);
        worst = std::min(worst, 20 * std::log10(std::max(t, 1e-12) / std::max(d, 1e-12)));
    }
    return worst;
}

struct EffectRefs {
    const char* name;
    EffectKind kind;
    std::function<fw::BoolParam&(SynthParams&)> on;
    std::function<fw::FloatParam&(SynthParams&)> mix;
};

const EffectRefs kEffects[] = {
    {"filter", EffectKind::Filter, [](SynthParams& s) -> fw::BoolParam& { return *s.fx.filter.on; },
     [](SynthParams& s) -> fw::FloatParam& { return *s.fx.filter.mix; }},
    {"distortion", EffectKind::Distortion, [](SynthParams& s) -> fw::BoolParam& { return *s.fx.dist.on; },
     [](SynthParams& s) -> fw::FloatParam& { return *s.fx.dist.mix; }},
    {"chorus", EffectKind::Chorus, [](SynthParams& s) -> fw::BoolParam& { return *s.fx.chorus.on; },
     [](SynthParams& s) -> fw::FloatParam& { return *s.fx.chorus.mix; }},
    {"flanger", EffectKind::Flanger, [](SynthParams& s) -> fw::BoolParam& { return *s.fx.flanger.on; },
     [](SynthParams& s) -> fw::FloatParam& { return *s.fx.flanger.mix; }},
    {"delay", EffectKind::Delay, [](SynthParams& s) -> fw::BoolParam& { return *s.fx.delay.on; },
     [](SynthParams& s) -> fw::FloatParam& { return *s.fx.delay.mix; }},
    {"reverb", EffectKind::Reverb, [](SynthParams& s) -> fw::BoolParam& { return *s.fx.reverb.on; },
     [](SynthParams& s) -> fw::FloatParam& { return *s.fx.reverb.mix; }},
    {"eq", EffectKind::Eq, [](SynthParams& s) -> fw::BoolParam& { return *s.fx.eq.on; },
     [](SynthParams& s) -> fw::FloatParam& { return *s.fx.eq.mix; }},
    {"rotary", EffectKind::Rotary, [](SynthParams& s) -> fw::BoolParam& { return *s.fx.rotary.on; },
     [](SynthParams& s) -> fw::FloatParam& { return *s.fx.rotary.mix; }},
};

// How an effect starts or stops: its mix stepping up from 0 (the 20 ms smoothing ramps it),
// its mix automated up from 0 over 0.5 s, its switch turning on at mix 0.5, or off.
struct Change {
    const char* name;
    bool on_before;
    float mix_before;
    bool by_mix; // the Distortion, never gated by its mix, takes only the switch changes
    // For how long the mix stays so low that the output must be the dry signal (within
    // 0.5 dB): 1 ms of the 20 ms mix ramp, 20 ms of the 0.5 s one; 0 where the wet takes over.
    uint32_t dry_ms;
    std::function<void(fw::BoolParam&, fw::FloatParam&, std::vector<fw::Event>&)> events;
};

const Change kChanges[] = {
    {"mix step", true, 0.0f, true, 1,
     [](fw::BoolParam&, fw::FloatParam& mix, std::vector<fw::Event>& ev) {
         ev.push_back(plain_event(kEventAt, mix, kMix));
     }},
    {"mix ramp", true, 0.0f, true, 20,
     [](fw::BoolParam&, fw::FloatParam& mix, std::vector<fw::Event>& ev) {
         for (uint32_t i = 1; i <= 375; ++i) // every 64 samples for 0.5 s
             ev.push_back(plain_event(kEventAt + 64 * (i - 1), mix, kMix * static_cast<float>(i) / 375.0f));
     }},
    {"switch on", false, kMix, false, 0,
     [](fw::BoolParam& on, fw::FloatParam&, std::vector<fw::Event>& ev) {
         ev.push_back(param_event(kEventAt, on, 1.0f));
     }},
    {"switch off", true, kMix, false, 0,
     [](fw::BoolParam& on, fw::FloatParam&, std::vector<fw::Event>& ev) {
         ev.push_back(param_event(kEventAt, on, 0.0f));
     }},
};

TEST(SoundQuality, EffectStartsKeepTheDryPathAndAddNoBurst) {
    constexpr uint32_t total = kEventAt + 9600; // 200 ms after the change
    const Render dry = render_with([](SynthParams&) {}, nullptr, total);
    std::printf("%-11s %-10s %12s %12s\n", "effect", "change", "dry dip dB", "HF rise dB");
    for (const EffectRefs& fx : kEffects) {
        const Render held = render_with(
            [&](SynthParams& s) {
                fx.on(s).set_plain(true);
                fx.mix(s).set_plain(kMix);
            },
            nullptr, total);
        for (const Change& c : kChanges) {
            if (fx.kind == EffectKind::Distortion && c.by_mix) continue;
            const Render r = render_with(
                [&](SynthParams& s) {
                    fx.on(s).set_plain(c.on_before);
                    fx.mix(s).set_plain(c.mix_before);
                },
                [&](SynthParams& s, std::vector<fw::Event>& ev) { c.events(fx.on(s), fx.mix(s), ev); },
                total);
            const double rise = worst_hf_rise_db(r, dry, held);
            const double dip = c.dry_ms ? deepest_dip_db(r, dry, c.dry_ms) : 0.0;
            std::printf("%-11s %-10s %12.2f %12.2f\n", fx.name, c.name, dip, rise);
            SCOPED_TRACE(std::string(fx.name) + " " + c.name);
            // While the mix is a sliver the output is the dry signal: a dip is the dry path cut.
            EXPECT_GT(dip, -0.5);
            EXPECT_LE(rise, kMaxHfRiseDb);
        }
    }
}

struct StepCase {
    const char* name;
    ParamSetup effect;
    std::function<fw::FloatParam&(SynthParams&)> param;
    float from, to;
};

TEST(SoundQuality, ParameterStepsAddNoBurstAboveTenKilohertz) {
    const ParamSetup delay = [](SynthParams& s) {
        s.fx.delay.on->set_plain(true);
        s.fx.delay.mix->set_plain(kMix);
    };
    const ParamSetup chorus = [](SynthParams& s) {
        s.fx.chorus.on->set_plain(true);
        s.fx.chorus.mix->set_plain(kMix);
    };
    const ParamSetup dist = [](SynthParams& s) {
        s.fx.dist.on->set_plain(true);
        s.fx.dist.mix->set_plain(1.0f);
    };
    const ParamSetup fold = [&](SynthParams& s) {
        dist(s);
        s.fx.dist.shape->set_plain(2);
    };
    const ParamSetup fast_wet_chorus = [](SynthParams& s) {
        s.fx.chorus.on->set_plain(true);
        s.fx.chorus.mix->set_plain(1.0f);
        s.fx.chorus.delay->set_plain(20.0f);
        s.fx.chorus.rate->set_plain(3.0f);
    };
    const auto delay_time = [](SynthParams& s) -> fw::FloatParam& { return *s.fx.delay.time; };
    const auto chorus_depth = [](SynthParams& s) -> fw::FloatParam& { return *s.fx.chorus.depth; };
    const auto dist_drive = [](SynthParams& s) -> fw::FloatParam& { return *s.fx.dist.drive; };
    const StepCase cases[] = {
        {"Delay Time down", delay, delay_time, 0.3f, 0.1f},
        {"Delay Time up", delay, delay_time, 0.3f, 0.6f},
        {"Chorus Depth up", chorus, chorus_depth, 2.0f, 12.0f},
        {"Chorus Depth down", chorus, chorus_depth, 12.0f, 2.0f},
        {"Dist Drive up", dist, dist_drive, 2.0f, 12.0f},
        {"Dist Drive down", dist, dist_drive, 12.0f, 2.0f},
        {"Dist Drive fold", fold, dist_drive, 1.0f, 20.0f},
        {"Chorus Depth wet", fast_wet_chorus, chorus_depth, 0.0f, 15.0f},
    };
    constexpr uint32_t total = kEventAt + 48000; // 1 s after the step
    std::printf("%-18s %12s\n", "step", "HF rise dB");
    for (const StepCase& c : cases) {
        const auto held = [&](float v) {
            return render_with(
                [&](SynthParams& s) {
                    c.effect(s);
                    c.param(s).set_plain(v);
                },
                nullptr, total);
        };
        const Render before = held(c.from), after = held(c.to);
        const Render r = render_with(
            [&](SynthParams& s) {
                c.effect(s);
                c.param(s).set_plain(c.from);
            },
            [&](SynthParams& s, std::vector<fw::Event>& ev) {
                ev.push_back(plain_event(kEventAt, c.param(s), c.to));
            },
            total);
        const double rise = worst_hf_rise_db(r, before, after);
        std::printf("%-18s %12.2f\n", c.name, rise);
        EXPECT_LE(rise, kMaxHfRiseDb) << c.name;
    }
}

} // namespace
} // namespace orvel::test

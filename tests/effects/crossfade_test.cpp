// Changes of type, shape, voice count and order while a note sounds: no step in the
// output larger than the signal's own, and fades as long as their step arithmetic.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "effect_test_util.h"

namespace orvel {
namespace {

constexpr float kRate = 48000.0f;

// The first function runs ahead of sample 0 and the second once, mid-note. Both get the chain and
// the parameters, since switches and order are kept in the chain while types and shapes come in
// with the parameters.
struct SwitchCase {
    const char* what;
    std::function<void(FxChain&, FxSampleParams&)> before;
    std::function<void(FxChain&, FxSampleParams&)> after;
};

// A tone of three partials, so that no change can hide in a lucky phase.
float tone(size_t n) {
    return test::sine(n, 180.0f, kRate, 0.4f) + test::sine(n, 467.0f, kRate, 0.1f) +
           test::sine(n, 1130.0f, kRate, 0.05f);
}

// Largest output step in the 0.1 s after the change, against the signal's own: the
// largest step of the input and of the output in steady stretches before and after.
void expect_no_click(const SwitchCase& c) {
    auto chain = std::make_unique<FxChain>(kRate);
    FxSampleParams p;
    c.before(*chain, p);
    std::vector<float> in_l, in_r, out_l, out_r;
    // The change falls at sample 24137, is watched for 4800 samples and followed by 24000 more.
    // The last 12000, used as the steady stretch, start 16800 samples after the change, when even
    // the tape delay's 200 ms fade (9600 samples) is over.
    const size_t change = 24137, total = change + 4800 + 24000;
    for (size_t n = 0; n < total; ++n) {
        if (n == change) c.after(*chain, p);
        const float x = tone(n);
        in_l.push_back(x);
        in_r.push_back(0.8f * x);
        const StereoPair y = chain->process_sample(p, x, 0.8f * x);
        out_l.push_back(y.left);
        out_r.push_back(y.right);
    }
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<float>& in = ch == 0 ? in_l : in_r;
        const std::vector<float>& out = ch == 0 ? out_l : out_r;
        // The yardstick is the largest of three steps: the input's, the output's before the change
        // and the output's after it. An effect that steepens the signal in steady use therefore
        // does not fail for that alone.
        const float own =
            std::fmax(test::max_step(in, 0, total), std::fmax(test::max_step(out, change - 12000, change),
                                                              test::max_step(out, total - 12000, total)));
        // Begins one sample early, so that the step from the last old output to the first new one
        // is counted.
        const float at_change = test::max_step(out, change - 1, change + 4800);
        EXPECT_LE(at_change, 1.1f * own) << c.what << (ch == 0 ? " left" : " right");
        // Setting FX_PRINT in the environment prints the ratio for each channel; it has no
        // influence on the result.
        if (std::getenv("FX_PRINT"))
            printf("%s: %.4f / %.4f = %.2f\n", c.what, at_change, own, at_change / own);
    }
}

void only(FxChain& chain, EffectKind k) {
    test::enable_only(chain, k);
}

TEST(CrossFade, ChangesMidNoteDoNotClick) {
    const SwitchCase cases[] = {
        {"delay Digital to BBD",
         [](FxChain& ch, FxSampleParams& p) {
             only(ch, EffectKind::Delay);
             // At 0.05 s the echo returns every 2400 samples. About ten repeats pass before the
             // change, and 0.4 to the tenth power is near 0.0001, so the feedback has settled by
             // then.
             p.delay_mix = 0.5f, p.delay_time = 0.05f, p.delay_feedback = 0.4f;
         },
         [](FxChain&, FxSampleParams& p) { p.delay_type = kDelayBbd; }},
        {"delay BBD to Digital",
         [](FxChain& ch, FxSampleParams& p) {
             only(ch, EffectKind::Delay);
             p.delay_mix = 0.5f, p.delay_time = 0.05f, p.delay_feedback = 0.4f, p.delay_type = kDelayBbd;
         },
         [](FxChain&, FxSampleParams& p) { p.delay_type = kDelayDigital; }},
        {"delay Digital to Tape",
         [](FxChain& ch, FxSampleParams& p) {
             only(ch, EffectKind::Delay);
             p.delay_mix = 0.5f, p.delay_time = 0.05f, p.delay_feedback = 0.4f;
         },
         [](FxChain&, FxSampleParams& p) { p.delay_type = kDelayTape; }},
        {"delay Digital to Ping-Pong",
         [](FxChain& ch, FxSampleParams& p) {
             only(ch, EffectKind::Delay);
             p.delay_mix = 0.5f, p.delay_time = 0.05f, p.delay_feedback = 0.4f;
         },
         [](FxChain&, FxSampleParams& p) { p.delay_type = kDelayPingPong; }},
        {"distortion Soft to Fold",
         [](FxChain& ch, FxSampleParams& p) {
             only(ch, EffectKind::Distortion);
             p.dist_mix = 1.0f, p.dist_drive = 4.0f;
         },
         [](FxChain&, FxSampleParams& p) { p.dist_shape = kDistFold; }},
        {"distortion Hard to Soft",
         [](FxChain& ch, FxSampleParams& p) {
             only(ch, EffectKind::Distortion);
             p.dist_mix = 1.0f, p.dist_drive = 6.0f, p.dist_shape = kDistHard;
         },
         [](FxChain&, FxSampleParams& p) { p.dist_shape = kDistSoft; }},
        {"chorus 2 to 3 voices",
         [](FxChain& ch, FxSampleParams& p) {
             only(ch, EffectKind::Chorus);
             p.chorus_mix = 0.5f, p.chorus_voices = 2;
         },
         [](FxChain&, FxSampleParams& p) { p.chorus_voices = 3; }},
        {"chorus Sine to Triangle",
         [](FxChain& ch, FxSampleParams& p) {
             only(ch, EffectKind::Chorus);
             p.chorus_mix = 0.5f, p.chorus_depth = 8.0f, p.chorus_rate = 2.0f;
         },
         [](FxChain&, FxSampleParams& p) { p.chorus_triangle = 1; }},
        {"flanger Sine to Triangle",
         [](FxChain& ch, FxSampleParams& p) {
             only(ch, EffectKind::Flanger);
             p.flanger_mix = 0.5f, p.flanger_depth = 5.0f, p.flanger_rate = 0.3f, p.flanger_feedback = 0.0f;
         },
         [](FxChain&, FxSampleParams& p) { p.flanger_triangle = 1; }},
        {"filter Lowpass to Highpass",
         [](FxChain& ch, FxSampleParams& p) {
             only(ch, EffectKind::Filter);
             // 300 Hz lies between the tone's partials at 180 and 467 Hz, so the two modes favour
             // different partials and an abrupt change would show.
             p.filter_mix = 1.0f, p.filter_cutoff = 300.0f;
         },
         [](FxChain&, FxSampleParams& p) { p.filter_mode = 1; }},
        {"reverb Room to Plate",
         [](FxChain& ch, FxSampleParams& p) {
             only(ch, EffectKind::Reverb);
             p.reverb_mix = 0.5f;
         },
         [](FxChain&, FxSampleParams& p) { p.reverb_type = 2; }},
        {"slot order chorus and delay swapped",
         [](FxChain& ch, FxSampleParams& p) {
             EffectSwitches on{};
             on[static_cast<size_t>(EffectKind::Chorus)] = on[static_cast<size_t>(EffectKind::Delay)] = true;
             ch.set_enabled_and_order(on, kDefaultEffectOrder);
             p.chorus_mix = 0.5f, p.delay_mix = 0.5f, p.delay_time = 0.03f, p.delay_feedback = 0.3f;
         },
         [](FxChain& ch, FxSampleParams&) {
             EffectOrder o = kDefaultEffectOrder;
             // Positions 2 and 4 hold the chorus and the delay. Passing the chain's own switches
             // back leaves them as they are, so only the order changes.
             std::swap(o[2], o[4]);
             ch.set_enabled_and_order(ch.enabled, o);
         }},
        {"slot order filter after distortion",
         [](FxChain& ch, FxSampleParams& p) {
             EffectSwitches on{};
             on[static_cast<size_t>(EffectKind::Filter)] = on[static_cast<size_t>(EffectKind::Distortion)] =
                 true;
             ch.set_enabled_and_order(on, kDefaultEffectOrder);
             // At drive 8 the distortion is far from linear, so filtering before it and filtering
             // after it give different waveforms.
             p.filter_mix = 1.0f, p.filter_cutoff = 400.0f, p.dist_mix = 1.0f, p.dist_drive = 8.0f;
         },
         [](FxChain& ch, FxSampleParams&) {
             EffectOrder o = kDefaultEffectOrder;
             std::swap(o[0], o[1]);
             ch.set_enabled_and_order(ch.enabled, o);
         }},
        {"switching the EQ on",
         [](FxChain& ch, FxSampleParams& p) {
             ch.set_enabled_and_order(EffectSwitches{}, kDefaultEffectOrder);
             // Mix and gain are set from the start, so at the change only the switch moves. The
             // boost sits at 400 Hz, near the partial at 467 Hz.
             p.eq_mix = 1.0f, p.eq_mid_gain = 12.0f, p.eq_mid_freq = 400.0f;
         },
         [](FxChain& ch, FxSampleParams&) { only(ch, EffectKind::Eq); }},
    };
    for (const SwitchCase& c : cases)
        expect_no_click(c);
}

TEST(CrossFade, FadeLengthsFollowTheirFloatSteps) {
    struct Case {
        const char* what;
        size_t got, want;
    };
    std::vector<Case> cases;

    { // Delay: BBD 20 ms, Tape 200 ms, Ping-Pong 10 ms.
        struct Fade {
            uint8_t type;
            float StereoDelay::*mix;
            float seconds;
        };
        for (const Fade f :
             {Fade{kDelayBbd, &StereoDelay::bbd_mix, 0.02f}, Fade{kDelayTape, &StereoDelay::tape_mix, 0.2f},
              Fade{kDelayPingPong, &StereoDelay::ping_pong_mix, 0.01f}}) {
            StereoDelay d(kRate, 2.5f);
            FxSampleParams p;
            p.delay_mix = 1.0f;
            // Settles the delay in its default type first; the change of type after this starts
            // the fade being timed.
            d.process(p, 0.0f, 0.0f);
            p.delay_type = f.type;
            size_t n = 0;
            // The cap of 100000 ends the loop if the mix does not arrive at 1. The count then
            // differs from the wanted length, and the test fails instead of hanging.
            while (d.*f.mix < 1.0f && n < 100000)
                d.process(p, 0.0f, 0.0f), ++n;
            // By the seconds alone the lengths are 960, 9600 and 480 samples. The wanted count is
            // worked out from the float step instead, since adding a rounded step many times can
            // arrive slightly early or late.
            cases.push_back({"delay type", n, test::float_fade_length(1.0f / (f.seconds * kRate))});
        }
    }
    { // Distortion shape: 10 ms, the first step already taken in the changing sample.
        DistortionChannel ch;
        DistortionSettings s;
        s.mix = 1.0f;
        ch.process(s, 0.1f, kRate);
        s.shape = kDistFold;
        size_t n = 0;
        // A finished fade stands at 1, so checking before the first call could end the loop at a
        // count of 0. The body therefore runs once before the value is looked at.
        do
            ch.process(s, 0.1f, kRate), ++n;
        while (ch.shape_fade < 1.0f && n < 100000);
        cases.push_back({"distortion shape", n, test::float_fade_length(1.0f / (0.01f * kRate))});
    }
    { // Chorus shape 20 ms and voice count 10 ms.
        Chorus c(kRate);
        FxSampleParams p;
        p.chorus_mix = 1.0f;
        c.process(p, 0.0f, 0.0f);
        p.chorus_triangle = 1;
        p.chorus_voices = 3;
        size_t n = 0, voices_done = 0;
        while (c.shape_mix < 1.0f && n < 100000) {
            c.process(p, 0.0f, 0.0f), ++n;
            // One loop times both fades, because the voice fade (about 480 samples) ends before
            // the shape fade (about 960). A count of 0 means "not finished yet"; once set, it is
            // not overwritten while the shape fade goes on.
            if (voices_done == 0 && c.voice_fade == 1.0f) voices_done = n;
        }
        cases.push_back({"chorus shape", n, test::float_fade_length(1.0f / (0.02f * kRate))});
        cases.push_back({"chorus voices", voices_done, test::float_fade_length(1.0f / (0.01f * kRate))});
    }
    { // Reverb type: 20 ms.
        auto r = std::make_unique<Reverb>(kRate);
        r->process(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0);
        size_t n = 0;
        // The last argument selects the reverb type. The call above settled type 0, so the gain of
        // engine 1 has to climb to 1 here, in about 960 samples.
        while (r->engine_gain[1] < 1.0f && n < 100000)
            r->process(0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1), ++n;
        cases.push_back({"reverb type", n, test::float_fade_length(1.0f / (0.02f * kRate))});
    }
    { // Chain slot: 10 ms at 44.1 kHz too.
        auto chain = std::make_unique<FxChain>(44100.0f);
        // As in the chain tests, one sample with the switches off keeps the EQ from starting at
        // full level. At this rate 10 ms is 441 samples.
        chain->set_enabled_and_order(EffectSwitches{}, kDefaultEffectOrder);
        FxSampleParams p;
        p.eq_mix = 1.0f;
        chain->process_sample(p, 0.0f, 0.0f);
        test::enable_only(*chain, EffectKind::Eq);
        size_t n = 0;
        while (chain->level[static_cast<size_t>(EffectKind::Eq)] < 1.0f && n < 100000)
            chain->process_sample(p, 0.0f, 0.0f), ++n;
        cases.push_back({"chain slot at 44.1 kHz", n, test::float_fade_length(1.0f / (44100.0f * 0.01f))});
    }
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

} // namespace
} // namespace orvel

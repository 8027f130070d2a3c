#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "dsp_support.h"
#include "engine_fixture.h"
#include "quillkit/src/osc_buffer/voice_snapshot.h"

namespace orvel::test {
namespace {

constexpr float kRate = 48000.0f;

std::unique_ptr<OrvelPlugin> make_plugin(float rate = kRate) {
    auto p = std::make_unique<OrvelPlugin>();
    EXPECT_TRUE(p->initialize(rate, 4096));
    p->reset();
    return p;
}

// A steady tone: no vibrato, jitter or breath (set before activation: no ramps).
std::unique_ptr<OrvelPlugin> make_steady_plugin() {
    auto p = std::make_unique<OrvelPlugin>();
    SynthParams& s = p->synth_params();
    s.vib_d->set_plain(0.0f);
    s.jitter->set_plain(0.0f);
    s.breath->set_plain(0.0f);
    EXPECT_TRUE(p->initialize(kRate, 4096));
    p->reset();
    return p;
}

size_t active_voices(const OrvelPlugin& p) {
    size_t n = 0;
    for (const auto& v : p.voices())
        n += v.active;
    return n;
}

TEST(Engine, RefusesUnusableSampleRates) {
    OrvelPlugin p;
    for (float bad : {0.0f, -48000.0f, NAN, INFINITY}) {
        EXPECT_FALSE(p.initialize(bad, 512));
        EXPECT_EQ(p.sample_rate(), 44100.0f);
        EXPECT_FLOAT_EQ(p.dc_coefficient(), 0.99786514f);
    }
    EXPECT_TRUE(p.initialize(48000.0f, 512));
    EXPECT_NEAR(p.dc_coefficient(), 0.9980384f, 1e-6f);
}

TEST(Engine, PitchFollowsNoteBendOctaveAndGlide) {
    struct Case {
        const char* name;
        int note;
        float bend_value; // host pitch-bend value 0..1
        float octave;
        double expected_hz;
    };
    const Case cases[] = {
        {"A4", 69, 0.5f, 0.0f, 440.0},
        {"A3", 57, 0.5f, 0.0f, 220.0},
        {"bend up two semitones", 69, 1.0f, 0.0f, 440.0 * std::exp2(2.0 / 12.0)},
        {"bend down two semitones", 69, 0.0f, 0.0f, 440.0 * std::exp2(-2.0 / 12.0)},
        {"octave morph one down", 69, 0.5f, 1.0f, 220.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = std::make_unique<OrvelPlugin>();
        SynthParams& s = p->synth_params();
        s.vib_d->set_plain(0.0f);
        s.jitter->set_plain(0.0f);
        s.breath->set_plain(0.0f);
        s.oct->set_plain(c.octave);
        ASSERT_TRUE(p->initialize(kRate, 4096));
        Render r = render(*p, {bend(0, c.bend_value), note_on(0, c.note)}, 24000);
        EXPECT_NEAR(fundamental_hz(r.left, 12000, 8192, kRate, 60.0, 1000.0), c.expected_hz,
                    c.expected_hz * 0.002);
    }
}

TEST(Engine, GlideMovesFromThePreviousNote) {
    auto p = std::make_unique<OrvelPlugin>();
    SynthParams& s = p->synth_params();
    s.vib_d->set_plain(0.0f);
    s.jitter->set_plain(0.0f);
    s.breath->set_plain(0.0f);
    s.glide->set_plain(0.2f);
    ASSERT_TRUE(p->initialize(kRate, 4096));
    // 220 Hz, choked, then 440 Hz gliding in log2 frequency with a 0.2 s time constant.
    Render r = render(*p, {note_on(0, 57), choke(11000, 57), note_on(12000, 69)}, 12000 + 72000);
    const double after_100ms = 220.0 * std::exp2(1.0 - std::exp(-0.5));
    EXPECT_NEAR(fundamental_hz(r.left, 12000 + 4800 - 512, 1024, kRate, 150.0, 600.0), after_100ms,
                after_100ms * 0.03);
    EXPECT_NEAR(fundamental_hz(r.left, 12000 + 60000, 8192, kRate, 150.0, 600.0), 440.0, 1.0);
}

TEST(Engine, NoteStartsAtItsSampleOffset) {
    auto a = make_steady_plugin();
    auto b = make_steady_plugin();
    Render at0 = render(*a, {note_on(0, 60)}, 2048);
    Render at17 = render(*b, {note_on(17, 60)}, 2048 + 17);
    for (size_t i = 0; i < 17; ++i)
        ASSERT_EQ(at17.left[i], 0.0f) << i;
    // The same note, 17 samples later, sample for sample.
    for (size_t i = 0; i < 2048; ++i)
        ASSERT_EQ(at17.left[i + 17], at0.left[i]) << i;
    EXPECT_GT(rms(at0.left), 0.0f);
}

TEST(Engine, ReleaseLastsAboutTheReleaseTime) {
    auto p = make_plugin();
    // A release from the sustain level s lasts s x release (0.8 x 0.6 s by default).
    const float release = p->synth_params().env1.rel->value() * p->synth_params().env1.sus->value();
    const uint32_t off_at = 24000;
    render(*p, {note_on(0, 60), note_off(off_at, 60)},
           off_at + static_cast<uint32_t>(release * kRate * 0.9f));
    EXPECT_EQ(active_voices(*p), 1u);
    render(*p, {}, static_cast<uint32_t>(release * kRate * 0.2f) + 64);
    EXPECT_EQ(active_voices(*p), 0u);
}

TEST(Engine, LateEventsAndEmptyBlocksNeverDropNotes) {
    auto p = make_plugin();
    // An offset past the block's end is applied at its last sample.
    std::vector<fw::Event> late = {note_on(1000, 60)};
    float l[64] = {}, r[64] = {};
    float* ch[2] = {l, r};
    fw::AudioBuffer buf{ch, 2, 64};
    fw::ProcessContext ctx;
    ctx.events = late;
    p->process(buf, ctx);
    EXPECT_EQ(active_voices(*p), 1u);
    // A zero-length block still applies its events.
    std::vector<fw::Event> off = {note_off(0, 60), control(0, 64, 1.0f)};
    fw::AudioBuffer empty{ch, 2, 0};
    ctx.events = off;
    p->process(empty, ctx);
    EXPECT_TRUE(p->voices()[0].key_released);
    EXPECT_TRUE(p->controllers().pedal_down);
}

TEST(Engine, NinthNoteStealsTheOldestHeldVoice) {
    auto p = make_plugin();
    std::vector<fw::Event> ev;
    for (int i = 0; i < 8; ++i)
        ev.push_back(note_on(static_cast<uint32_t>(i), 60 + i));
    render(*p, ev, 256);
    ASSERT_EQ(active_voices(*p), 8u);
    render(*p, {note_on(0, 80)}, 1);
    const SynthVoice& v0 = p->voices()[0];
    ASSERT_TRUE(v0.pending_start.has_value());
    EXPECT_EQ(v0.pending_start->note, 80);
    EXPECT_EQ(v0.note, 60); // still fading out
    // 3 ms later the waiting note has taken over.
    render(*p, {}, static_cast<uint32_t>(0.003f * kRate) + 2);
    EXPECT_FALSE(p->voices()[0].pending_start.has_value());
    EXPECT_EQ(p->voices()[0].note, 80);

    // Released voices go before held ones, the lower Env 1 level first.
    render(*p, {}, 24000); // every envelope at its sustain level
    render(*p, {note_off(0, 63), note_off(4800, 65)}, 9600);
    render(*p, {note_on(0, 90)}, 1);
    const SynthVoice& v3 = p->voices()[3];
    const SynthVoice& v5 = p->voices()[5];
    const SynthVoice& stolen = v3.pending_start ? v3 : v5;
    ASSERT_TRUE(stolen.pending_start.has_value());
    EXPECT_EQ(stolen.note, 63); // released earlier: lower level in the release
}

TEST(Engine, PedalChokeAndPanicControllers) {
    struct Step {
        std::vector<fw::Event> events;
        uint32_t samples;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        size_t expected_active;
        bool expect_released;
    };
    const uint32_t fade = static_cast<uint32_t>(0.003f * kRate) + 2;
    const Case cases[] = {
        {"sustain holds a released note",
         {{{control(0, 64, 1.0f), note_on(0, 60), note_off(100, 60)}, 4800}},
         1,
         false},
        {"pedal up releases it",
         {{{control(0, 64, 1.0f), note_on(0, 60), note_off(100, 60)}, 4800}, {{control(0, 64, 0.0f)}, 1}},
         1,
         true},
        {"choke ends the voice within 3 ms", {{{note_on(0, 60)}, 4800}, {{choke(0, 60)}, fade}}, 0, false},
        {"all sound off chokes every voice",
         {{{note_on(0, 60), note_on(0, 64), note_on(0, 67)}, 4800}, {{control(0, 120, 0.0f)}, fade}},
         0,
         false},
        {"all notes off releases through the pedal",
         {{{control(0, 64, 1.0f), note_on(0, 60), note_off(10, 60)}, 4800}, {{control(0, 123, 0.0f)}, 1}},
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = make_plugin();
        for (const Step& s : c.steps)
            render(*p, s.events, s.samples);
        EXPECT_EQ(active_voices(*p), c.expected_active);
        if (c.expected_active > 0) {
            EXPECT_EQ(p->voices()[0].key_released, c.expect_released);
        }
    }
}

TEST(Engine, SameScriptRendersBitIdentically) {
    const std::vector<fw::Event> script = {note_on(0, 60, 0.7f),  note_on(300, 64, 0.9f),
                                           control(500, 1, 0.8f), bend(700, 0.9f),
                                           note_off(20000, 60),   note_on(21000, 72, 0.4f)};
    auto a = make_plugin();
    auto b = make_plugin();
    Render ra = render(*a, script, 30000, 128);
    Render rb = render(*b, script, 30000, 128);
    EXPECT_EQ(ra.left, rb.left);
    EXPECT_EQ(ra.right, rb.right);
    EXPECT_GT(rms(ra.left), 0.0f);
}

// The editor is shown the newest voice's sources and sums as they stand at the block's
// end, whatever the block size: an LFO that only the editor reads is worked out then too,
// also by a voice that holds its step (no route reads an LFO, both envelopes at their sustain).
TEST(Engine, PublishedSourcesAndSumsAreTheNewestVoicesAtTheBlockEnd) {
    for (const bool holds : {false, true}) {
        std::vector<std::vector<float>> sources, sums;
        for (uint32_t block : {1u, 37u, 256u}) {
            // Routes set before activation: their amounts do not ramp.
            auto p = std::make_unique<OrvelPlugin>();
            SynthParams& s = p->synth_params();
            if (holds) {
                for (EnvParams* e : {&s.env1, &s.env2}) {
                    e->atk->set_plain(0.001f);
                    e->dec->set_plain(0.001f);
                }
            } else {
                s.mod[5].src->set_plain(int32_t(ModSource::Lfo2));
                s.mod[5].dst->set_plain(int32_t(ModDest::VowelX));
                s.mod[5].amt->set_plain(0.5f);
            }
            s.mod[6].src->set_plain(int32_t(ModSource::KeyTrack));
            s.mod[6].dst->set_plain(int32_t(ModDest::FxFilterCutoff));
            s.mod[6].amt->set_plain(-0.25f);
            ASSERT_TRUE(p->initialize(kRate, 4096));
            p->reset();
            render(*p, {note_on(0, 60, 0.7f), note_on(500, 67, 0.9f)}, 3000, block);
            sources.push_back(p->source_values()->to_vec());
            sums.push_back(p->dest_sums()->to_vec());

            const SynthVoice* newest = &p->voices()[0];
            for (const SynthVoice& v : p->voices())
                if (v.active && v.note_stamp > newest->note_stamp) newest = &v;
            ModSourceValues got;
            std::copy_n(sources.back().begin(), got.size(), got.begin());
            EXPECT_EQ(got[ModSource::Env1], newest->env1.level) << block;
            EXPECT_EQ(got[ModSource::Velocity], 0.9f) << block;
            EXPECT_NE(got[ModSource::Lfo2], 0.0f) << block;
            EXPECT_NE(got[ModSource::Lfo1], 0.0f) << block; // which no route reads
            if (holds) {
                EXPECT_EQ(newest->env2.stage, EnvelopeStage::Sustain) << block;
            }
            RouteSlots slots;
            ModMatrix::read_slots(s.mod, slots);
            for (size_t n = 0; n < slots.size(); ++n)
                slots[n].amount = s.mod[n].amt->value();
            const ModDestValues want = ModMatrix::route_sums(slots, got);
            EXPECT_EQ(sums.back(), std::vector<float>(want.begin(), want.end())) << block;
        }
        EXPECT_EQ(sources[0], sources[1]) << holds;
        EXPECT_EQ(sources[0], sources[2]) << holds;
    }
}

// A reset between blocks lets the pedal go (the mod wheel stays), and the next block's
// sources follow with no event to bring them: the held voice's pedal is 0 again.
TEST(Engine, ControllersResetBetweenBlocksReachTheNextBlock) {
    auto p = make_plugin();
    render(*p, {note_on(0, 60, 0.8f), control(0, 1, 0.6f), control(0, 64, 1.0f)}, 4096, 64);
    const auto source = [&](ModSource s) { return p->source_values()->get(size_t(s)); };
    const float wheel = source(ModSource::ModWheel);
    EXPECT_GT(wheel, 0.5f);
    EXPECT_EQ(source(ModSource::Pedal), 1.0f);
    p->reset();
    render(*p, {}, 64, 64);
    EXPECT_EQ(source(ModSource::ModWheel), wheel);
    EXPECT_EQ(source(ModSource::Pedal), 0.0f);
    EXPECT_TRUE(p->voices()[0].active);
}

// A value set between blocks (as the editor sets it) counts from the next block's first
// sample, exactly like a host event at offset 0 of that block; settled smoothers are
// skipped in between and must not miss it.
// Between blocks the editor sets values and queues notes; a block then starts as if they had
// come as events at its first sample. Held voices keep their step from block to block while
// nothing changes: a sustain level set, or a release from the editor, must still reach them.
TEST(Engine, ValuesSetBetweenBlocksActLikeEventsAtTheBlockStart) {
    auto by_event = make_plugin(), by_set = make_plugin();
    SynthParams& se = by_event->synth_params();
    SynthParams& ss = by_set->synth_params();
    // Both envelopes reach their sustain within the first blocks.
    for (SynthParams* s : {&se, &ss})
        for (EnvParams* e : {&s->env1, &s->env2}) {
            e->atk->set_plain(0.001f);
            e->dec->set_plain(0.001f);
        }
    struct Change {
        uint32_t block;
        fw::FloatParam* event_param;
        fw::FloatParam* set_param;
        float normalized;
    };
    const Change changes[] = {
        {3, se.vx.get(), ss.vx.get(), 0.1f},
        {3, se.mod[0].amt.get(), ss.mod[0].amt.get(), 0.8f},
        {9, se.lfo1.rate.get(), ss.lfo1.rate.get(), 0.9f},
        {9, se.gain.get(), ss.gain.get(), 0.4f},
        {40, se.vx.get(), ss.vx.get(), 0.7f}, // long after the first ramp settled
        {41, se.env1.rel.get(), ss.env1.rel.get(), 0.2f},
        {43, se.env1.sus.get(), ss.env1.sus.get(), 0.3f}, // the voices hold their sustain
    };
    constexpr uint32_t kBlock = 64, kBlocks = 80;
    std::vector<float> le(kBlock), re(kBlock), ls(kBlock), rs(kBlock);
    float* ce[2] = {le.data(), re.data()};
    float* cs[2] = {ls.data(), rs.data()};
    fw::AudioBuffer be{ce, 2, kBlock}, bs{cs, 2, kBlock};
    for (uint32_t b = 0; b < kBlocks; ++b) {
        std::vector<fw::Event> events;
        if (b == 0) events = {note_on(0, 57, 0.8f), note_on(0, 64, 0.8f)};
        std::vector<fw::Event> set_events = events;
        if (b == 62) { // all settled: the voices hold their step
            events = {note_off(0, 57), note_off(0, 64)};
            for (const uint8_t note : {57, 64})
                ASSERT_TRUE(by_set->note_queue()->push(GuiNoteEvent::note_off(note)));
        }
        for (const Change& c : changes) {
            if (c.block != b) continue;
            fw::Event e;
            e.type = fw::Event::Type::ParamValue;
            e.param = c.event_param;
            e.value = c.normalized;
            events.push_back(e);
            c.set_param->set_normalized(c.normalized);
        }
        fw::ProcessContext ctx_e, ctx_s;
        ctx_e.events = events;
        ctx_s.events = set_events;
        by_event->process(be, ctx_e);
        by_set->process(bs, ctx_s);
        ASSERT_EQ(le, ls) << "block " << b;
        ASSERT_EQ(re, rs) << "block " << b;
    }
    EXPECT_GT(rms(le), 0.0f);
}

TEST(Engine, PresetSwitchSilencesVoices) {
    auto p = make_plugin();
    render(*p, {note_on(0, 60), note_on(0, 67)}, 4800);
    ASSERT_EQ(active_voices(*p), 2u);
    p->synth_params().mark_preset_applied();
    render(*p, {}, 64);
    EXPECT_EQ(active_voices(*p), 0u);
    // A changed preset index switches too.
    render(*p, {note_on(0, 60)}, 64);
    p->synth_params().preset->set_plain(5);
    render(*p, {}, 64);
    EXPECT_EQ(active_voices(*p), 0u);
}

TEST(Engine, FuzzedParametersAndEventsStayBounded) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int round = 0; round < 6; ++round) {
        auto p = make_plugin();
        auto map = p->synth_params().param_map();
        std::vector<fw::Event> script;
        for (uint32_t t = 0; t < 48000; t += 97) {
            fw::Event e;
            e.offset = t;
            switch (rng() % 6) {
            case 0:
                e = note_on(t, int(rng() % 140), unit(rng) * 1.5f);
                break;
            case 1:
                e = note_off(t, int(rng() % 128));
                break;
            case 2:
                e = control(t, uint8_t(rng() % 128), unit(rng));
                break;
            case 3:
                e = bend(t, unit(rng));
                break;
            default:
                e.type = fw::Event::Type::ParamValue;
                e.param = map[rng() % map.size()].param.param;
                e.value = (rng() % 20 == 0) ? NAN : unit(rng);
                break;
            }
            script.push_back(e);
        }
        Render r = render(*p, script, 48000, 1 + rng() % 700);
        for (size_t i = 0; i < r.left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(r.left[i]) && std::fabs(r.left[i]) <= 4.0f) << round << " " << i;
            ASSERT_TRUE(std::isfinite(r.right[i]) && std::fabs(r.right[i]) <= 4.0f) << round << " " << i;
        }
    }
}

TEST(Engine, SpectralEnvelopeFollowsTheFormants) {
    double peaks[2][2] = {};
    for (int shifted = 0; shifted < 2; ++shifted) {
        SCOPED_TRACE(shifted ? "FormantShift sum 1" : "Init");
        auto p = std::make_unique<OrvelPlugin>();
        SynthParams& s = p->synth_params();
        s.vib_d->set_plain(0.0f);
        s.jitter->set_plain(0.0f);
        s.breath->set_plain(0.0f);
        // Slot 4 routes velocity to FormantShift; at velocity 1 and amount 1 the sum is 1.
        s.mod[3].amt->set_plain(shifted ? 1.0f : 0.0f);
        s.mod[4].amt->set_plain(0.0f); // no velocity -> bandwidth
        ASSERT_TRUE(p->initialize(kRate, 4096));
        const int note = 43; // ~98 Hz: dense harmonics
        Render r = render(*p, {note_on(0, note, 1.0f)}, 48000);
        const auto snap = p->voice_snapshot()->to_vec();
        const double f0 = snap[VoiceSnapshot::kF0];
        const double f1 = snap[VoiceSnapshot::formant_freq(0)];
        const double f2 = snap[VoiceSnapshot::formant_freq(1)];
        ASSERT_GT(f1, 0.0);
        peaks[shifted][0] = harmonic_peak(r.left, 24000, 16384, kRate, f0, f1 * 0.6, (f1 + f2) * 0.5);
        peaks[shifted][1] = harmonic_peak(r.left, 24000, 16384, kRate, f0, (f1 + f2) * 0.5, f2 * 1.3);
        EXPECT_NEAR(peaks[shifted][0], f1, 1.5 * f0);
        EXPECT_NEAR(peaks[shifted][1], f2, 1.5 * f0);
    }
    // A shift of 1 is one octave up.
    EXPECT_NEAR(peaks[1][0] / peaks[0][0], 2.0, 0.25);
    EXPECT_NEAR(peaks[1][1] / peaks[0][1], 2.0, 0.25);
}

} // namespace
} // namespace orvel::test

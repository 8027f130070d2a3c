// The FOF grains of one voice: up to 32 per formant, 160 in all. The grains born at one
// period start share their length, rise, fade and sub-sample offset, hence their whole
// envelope: they form a group, and the envelope is computed once per group. The groups
// sit in blocks of eight; in a block, group j's grain of formant k is lane j of that
// formant's row, and rows go in pairs (formants 1 and 2, 3 and 4, 5 and none) as one
// 16-lane vector, so the per-sample sum runs as vector code over fixed arrays. A group's
// rise/hold/fade changes and its end fall at known samples and are applied only then, to
// the groups that fall due.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "src/dsp/formants.h"
#include "src/dsp/vector_width.h"

namespace orvel {

// One grain as a record (a view of a grain in the bank).
struct GrainSlot {
    uint32_t age = 0;           // samples since birth
    uint32_t length = 0;        // L
    uint32_t rise = 0;          // R
    uint32_t release_start = 0; // L - D
    float amplitude = 0.0f;
    float osc_re = 0.0f, osc_im = 0.0f;           // damped complex oscillator
    float rotation_re = 0.0f, rotation_im = 0.0f; // r cos w, r sin w
    float env_re = 0.0f, env_im = 0.0f;           // envelope phasor
    float step_re = 0.0f, step_im = 0.0f;         // rise step, then release step
    float release_step_re = 0.0f, release_step_im = 0.0f;
    float release_phasor_re = 0.0f, release_phasor_im = 0.0f;
    bool active = false;
};

// The envelope shared by the grains of one period.
struct GrainEnvelope {
    uint32_t length = 4;                  // L >= 4
    uint32_t rise = 1;                    // 1 <= R <= L / 2
    uint32_t release_start = 3;           // R <= L - D < L
    float env_re = 1.0f, env_im = 0.0f;   // cos, sin (pi o / R)
    float step_re = 1.0f, step_im = 0.0f; // cos, sin (pi / R)
    float release_step_re = 1.0f, release_step_im = 0.0f;
    float release_phasor_re = 1.0f, release_phasor_im = 0.0f;
    float offset = 0.0f; // samples from the period's true start to the birth sample (0..1)
};

class GrainBank {
  public:
    static constexpr int kFormants = int(kFormantCount); // rows
    static constexpr int kPerFormant = 32;               // also the number of groups
    static constexpr int kLanes = 8;
    static constexpr int kBlocks = kPerFormant / kLanes;

    void clear();

    // Applies the stage changes and ends that fall due at the current sample. Call once
    // per sample before births and before render_sample().
    void process_events() {
        if (now_ >= next_event_) apply_events();
    }
    // Opens a group born at the current sample and returns it. With 32 groups alive the
    // oldest gives way (each formant then loses its oldest grain).
    int open_group(const GrainEnvelope& e);
    // Group `group`'s grain of formant `formant` (0 .. kFormants - 1).
    void add(int group, int formant, float amplitude, float osc_re, float osc_im, float rot_re, float rot_im);
    // Formant `formant`'s grains as if they had sounded at another formant since their
    // birth: amplitudes times `gain`, each oscillator at e^((decay + i omega) t) for its time
    // t since its period's start (samples), rotating by (rot_re, rot_im) from now on.
    void retune(int formant, float gain, float omega, float decay, float rot_re, float rot_im);
    // The most samples one render_run takes.
    static constexpr uint32_t kMaxRun = 256;
    // The sums of all grains for the next n (1 .. kMaxRun) samples, when no stage change
    // falls due after the first of them (samples_to_event() >= n); then n samples on. Each
    // sum goes through `tail` (float -> float), in sample order, into out[0 .. n): the
    // caller's own work per sample runs in the same loop as the last block's grains, so
    // that its serial steps overlap theirs. Each block's state stays in registers (of W
    // floats: dsp/vector_width.h).
    template <int W = dsp::kBuildWidth, class Tail>
    [[gnu::always_inline]] void render_run(uint32_t n, float* out, Tail&& tail);
    // The sum of all grains for the current sample; then advances one sample.
    float render_sample() {
        float x;
        render_run(1, &x, [](float sum) { return sum; });
        return x;
    }
    // Samples from the current one to the next stage change or end (at least 1 once the
    // current sample's changes are applied).
    uint64_t samples_to_event() const { return next_event_ - now_; }

    int count() const;
    int count(int formant) const { return per_formant_[formant]; }
    // Grain i (0..count()-1) as it stands now, and its formant.
    GrainSlot slot(int i) const;
    int formant_of(int i) const;

  private:
    using V = float __attribute__((vector_size(kLanes * sizeof(float))));
    using V2 = float __attribute__((vector_size(2 * kLanes * sizeof(float)))); // a pair of rows
    // Envelope = c0 + c1 * env_re: (0.5, -0.5) rising, (1, 0) holding, (0.5, 0.5) fading;
    // (0, 0) for a free group.
    struct EnvBlock {
        V c0, c1, env_re, env_im, step_re, step_im;
    };
    // Two formants' rows of a block: lanes 0-7 the first, 8-15 the second.
    struct RowPair {
        V2 amp, osc_re, osc_im, rot_re, rot_im;
    };
    static constexpr int kPairs = (kFormants + 1) / 2;
    struct Block {
        EnvBlock env;
        std::array<RowPair, kPairs> rows; // the last pair's second half stays zero
    };
    // A row pair's lanes in registers over a run: all of them (W = V2), or one row (W = V:
    // `half` 0 the pair's first row, 1 its second).
    template <class W> struct Rows {
        W amp, osc_re, osc_im, rot_re, rot_im;

        [[gnu::always_inline]] void load(const RowPair& g, size_t half = 0) {
            load_part(amp, g.amp, half);
            load_part(osc_re, g.osc_re, half);
            load_part(osc_im, g.osc_im, half);
            load_part(rot_re, g.rot_re, half);
            load_part(rot_im, g.rot_im, half);
        }
        [[gnu::always_inline]] void store(RowPair& g, size_t half = 0) const {
            std::memcpy(reinterpret_cast<char*>(&g.osc_re) + half * sizeof(W), &osc_re, sizeof osc_re);
            std::memcpy(reinterpret_cast<char*>(&g.osc_im) + half * sizeof(W), &osc_im, sizeof osc_im);
        }
        // This sample's values under the envelope, and the oscillators advanced. Rows of
        // silent formants hold zeros: running them costs less than testing.
        [[gnu::always_inline]] W advance(const W& env) {
            const W out = env * amp * osc_im;
            const W re = osc_re * rot_re - osc_im * rot_im, im = osc_re * rot_im + osc_im * rot_re;
            osc_re = re;
            osc_im = im;
            return out;
        }

      private:
        [[gnu::always_inline]] static void load_part(W& to, const V2& from, size_t half) {
            std::memcpy(&to, reinterpret_cast<const char*>(&from) + half * sizeof(W), sizeof to);
        }
    };
    // A block's envelopes, held in registers over a run.
    struct EnvLanes {
        V er, ei, c0, c1, sr, si;

        [[gnu::always_inline]] explicit EnvLanes(const EnvBlock& e)
            : er(e.env_re), ei(e.env_im), c0(e.c0), c1(e.c1), sr(e.step_re), si(e.step_im) {}
        [[gnu::always_inline]] void store(EnvBlock& e) const {
            e.env_re = er;
            e.env_im = ei;
        }
        // This sample's envelopes, and the phasors advanced.
        [[gnu::always_inline]] V step() {
            const V env = c0 + c1 * er;
            const V nr = er * sr - ei * si;
            ei = er * si + ei * sr;
            er = nr;
            return env;
        }
    };
    // A block's rows in registers of 16 floats: each pair of rows one register, as stored.
    struct PairedRows {
        Rows<V2> r12, r34;
        Rows<V> r5; // the first half only: the second is empty

        [[gnu::always_inline]] explicit PairedRows(const Block& k) {
            r12.load(k.rows[0]);
            r34.load(k.rows[1]);
            r5.load(k.rows[2]);
        }
        [[gnu::always_inline]] void store(Block& k) const {
            r12.store(k.rows[0]);
            r34.store(k.rows[1]);
            r5.store(k.rows[2]);
        }
        // The block's sum of this sample, lane by lane: (1 + 2) + (3 + 4), then 5.
        [[gnu::always_inline]] V sum(V env) {
            static_assert(kFormants == 5 && kPairs == 3, "five formants in three pairs below");
            const V2 env2 = __builtin_shufflevector(env, env, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
            const V2 p12 = r12.advance(env2), p34 = r34.advance(env2);
            const V f5 = r5.advance(env);
            const V f1 = __builtin_shufflevector(p12, p12, 0, 1, 2, 3, 4, 5, 6, 7);
            const V f2 = __builtin_shufflevector(p12, p12, 8, 9, 10, 11, 12, 13, 14, 15);
            const V f3 = __builtin_shufflevector(p34, p34, 0, 1, 2, 3, 4, 5, 6, 7);
            const V f4 = __builtin_shufflevector(p34, p34, 8, 9, 10, 11, 12, 13, 14, 15);
            return ((f1 + f2) + (f3 + f4)) + f5;
        }
    };
    // In narrower registers each row apart: a pair's envelope put together from two copies
    // of one went through memory lane by lane, and the pairs' values through general
    // registers (a third of a FOF voice's time with AVX2).
    struct SingleRows {
        Rows<V> r1, r2, r3, r4, r5;

        [[gnu::always_inline]] explicit SingleRows(const Block& k) {
            r1.load(k.rows[0], 0);
            r2.load(k.rows[0], 1);
            r3.load(k.rows[1], 0);
            r4.load(k.rows[1], 1);
            r5.load(k.rows[2], 0);
        }
        [[gnu::always_inline]] void store(Block& k) const {
            r1.store(k.rows[0], 0);
            r2.store(k.rows[0], 1);
            r3.store(k.rows[1], 0);
            r4.store(k.rows[1], 1);
            r5.store(k.rows[2], 0);
        }
        // The same sums in the same order as PairedRows::sum.
        [[gnu::always_inline]] V sum(V env) {
            const V f1 = r1.advance(env), f2 = r2.advance(env), f3 = r3.advance(env), f4 = r4.advance(env);
            const V f5 = r5.advance(env);
            return ((f1 + f2) + (f3 + f4)) + f5;
        }
    };
    // A block's envelopes and rows, held in registers over a run.
    template <class R> struct Lanes {
        EnvLanes env;
        R rows;

        [[gnu::always_inline]] explicit Lanes(const Block& k) : env(k.env), rows(k) {}
        [[gnu::always_inline]] void store(Block& k) const {
            env.store(k.env);
            rows.store(k);
        }
        // The block's sum of this sample, lane by lane.
        [[gnu::always_inline]] V step() { return rows.sum(env.step()); }
    };
    struct Group {
        uint64_t birth = 0;
        uint32_t length = 0, rise = 0, release_start = 0;
        float release_step_re = 0.0f, release_step_im = 0.0f;
        float release_phasor_re = 0.0f, release_phasor_im = 0.0f;
        uint8_t members = 0; // bit k: a grain of formant k
        float offset = 0.0f; // of the period's start before the birth sample
    };
    static constexpr uint64_t kNever = ~uint64_t(0);

    // Formant `formant`'s lane of group `group`, in the field `field` of its row pair.
    float& lane(V2 RowPair::*field, int group, int formant) {
        return (blocks_[size_t(group / kLanes)].rows[size_t(formant / 2)].*
                field)[(formant % 2) * kLanes + group % kLanes];
    }
    float lane(V2 RowPair::*field, int group, int formant) const {
        return const_cast<GrainBank*>(this)->lane(field, group, formant);
    }
    void apply_events();
    void apply_block_events(int b);
    void close_group(int g);
    // Grain i's group and formant.
    bool locate(int i, int& group, int& formant) const;
    void set_env(int g, float c0, float c1, float er, float ei, float sr, float si);
    // Blocks up to the highest live group.
    void update_blocks_used() { blocks_used_ = (std::bit_width(live_) + kLanes - 1) / kLanes; }

    std::array<Block, kBlocks> blocks_{};
    std::array<Group, kPerFormant> groups_{};
    // Each group's next change (a sample), kNever for a free group, and for each block of
    // eight groups a sample no later than its groups' earliest change: a change falling due
    // touches only its own block.
    std::array<uint64_t, kPerFormant> due_ = fill_never();
    std::array<uint64_t, kBlocks> block_next_ = fill_never<kBlocks>();
    std::array<int, kFormants> per_formant_{};
    uint32_t live_ = 0;   // bit g: group g is open
    int blocks_used_ = 0; // blocks holding a live group
    uint64_t now_ = 0;    // samples rendered since clear()
    uint64_t next_event_ = kNever;

    template <size_t N = kPerFormant> static constexpr std::array<uint64_t, N> fill_never() {
        std::array<uint64_t, N> a{};
        a.fill(kNever);
        return a;
    }
};

// Always inlined, so that it takes the vector width of the caller's build: with registers of
// 16 floats (W) a pair of rows is one register, narrower each row is apart. Each lane does
// what a grain alone would, and the formants are added in a fixed order, so every width gives
// the same sums. Block by block, each over every sample of the run, adding into the samples'
// lane sums in block order: the same sums as sample by sample.
template <int W, class Tail>
[[gnu::always_inline]] inline void GrainBank::render_run(uint32_t n, float* out, Tail&& tail) {
    using BlockLanes = Lanes<std::conditional_t<dsp::WidthPlan<W>::kTwoRowsOfEight, PairedRows, SingleRows>>;
    // Lanes summed in a fixed order: (0+4, 1+5, 2+6, 3+7), then pairs, then the two halves.
    const auto lane_sum = [](V a) __attribute__((always_inline)) {
        const V h4 = a + __builtin_shufflevector(a, a, 4, 5, 6, 7, 0, 1, 2, 3);
        const V h2 = h4 + __builtin_shufflevector(h4, h4, 2, 3, 0, 1, 6, 7, 4, 5);
        return h2[0] + h2[1];
    };
    // One block over the run: f(sample, the block's lane sums of that sample).
    const auto over_run = [&](int b, auto&& f) __attribute__((always_inline)) {
        BlockLanes l(blocks_[size_t(b)]);
        for (uint32_t s = 0; s < n; ++s)
            f(s, l.step());
        l.store(blocks_[size_t(b)]);
    };
    const int blocks = blocks_used_;
    now_ += n;
    if (blocks == 0) {
        for (uint32_t s = 0; s < n; ++s)
            out[s] = tail(lane_sum(V{}));
    } else if (blocks == 1) {
        over_run(
            0, [&](uint32_t s, V x) __attribute__((always_inline)) { out[s] = tail(lane_sum(V{} + x)); });
    } else {
        V acc[kMaxRun];
        over_run(
            0, [&](uint32_t s, V x) __attribute__((always_inline)) { acc[s] = V{} + x; });
        for (int b = 1; b + 1 < blocks; ++b)
            over_run(
                b, [&](uint32_t s, V x) __attribute__((always_inline)) { acc[s] += x; });
        over_run(
            blocks - 1, [&](uint32_t s, V x)
                            __attribute__((always_inline)) { out[s] = tail(lane_sum(acc[s] + x)); });
    }
}

} // namespace orvel

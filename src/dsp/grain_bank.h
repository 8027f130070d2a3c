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

#include "src/dsp/formants.h"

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
    // that its serial steps overlap theirs. Each block's state stays in registers.
    template <class Tail> void render_run(uint32_t n, float* out, Tail&& tail);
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
    // The first lanes of a pair of rows, as many as W has, held in registers over a run.
    template <class W> struct Rows {
        W amp, osc_re, osc_im, rot_re, rot_im;

        [[gnu::always_inline]] void load(const RowPair& g) {
            std::memcpy(&amp, &g.amp, sizeof amp);
            std::memcpy(&osc_re, &g.osc_re, sizeof osc_re);
            std::memcpy(&osc_im, &g.osc_im, sizeof osc_im);
            std::memcpy(&rot_re, &g.rot_re, sizeof rot_re);
            std::memcpy(&rot_im, &g.rot_im, sizeof rot_im);
        }
        [[gnu::always_inline]] void store(RowPair& g) const {
            std::memcpy(&g.osc_re, &osc_re, sizeof osc_re);
            std::memcpy(&g.osc_im, &osc_im, sizeof osc_im);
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
    };
    // A block's envelopes and rows, held in registers over a run.
    struct Lanes {
        V er, ei, c0, c1, sr, si;
        Rows<V2> r12, r34;
        Rows<V> r5; // the first half only: the second is empty

        [[gnu::always_inline]] explicit Lanes(const Block& k)
            : er(k.env.env_re), ei(k.env.env_im), c0(k.env.c0), c1(k.env.c1), sr(k.env.step_re),
              si(k.env.step_im) {
            r12.load(k.rows[0]);
            r34.load(k.rows[1]);
            r5.load(k.rows[2]);
        }
        [[gnu::always_inline]] void store(Block& k) const {
            k.env.env_re = er;
            k.env.env_im = ei;
            r12.store(k.rows[0]);
            r34.store(k.rows[1]);
            r5.store(k.rows[2]);
        }
        // The block's sum of this sample, lane by lane: (1 + 2) + (3 + 4), then 5.
        [[gnu::always_inline]] V step() {
            static_assert(kFormants == 5 && kPairs == 3, "five formants in three pairs below");
            const V env = c0 + c1 * er;
            const V nr = er * sr - ei * si;
            ei = er * si + ei * sr;
            er = nr;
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

// Always inlined, so that it takes the vector width of the caller's build: with 512-bit
// vectors a pair of rows is one register. Each lane does what a grain alone would, and the
// formants are added in a fixed order, so every width gives the same sums. Block by block,
// each over every sample of the run, adding into the samples' lane sums in block order:
// the same sums as sample by sample.
template <class Tail>
[[gnu::always_inline]] inline void GrainBank::render_run(uint32_t n, float* out, Tail&& tail) {
    // Lanes summed in a fixed order: (0+4, 1+5, 2+6, 3+7), then pairs, then the two halves.
    const auto lane_sum = [](V a) __attribute__((always_inline)) {
        const V h4 = a + __builtin_shufflevector(a, a, 4, 5, 6, 7, 0, 1, 2, 3);
        const V h2 = h4 + __builtin_shufflevector(h4, h4, 2, 3, 0, 1, 6, 7, 4, 5);
        return h2[0] + h2[1];
    };
    // One block over the run: f(sample, the block's lane sums of that sample).
    const auto over_run = [&](int b, auto&& f) __attribute__((always_inline)) {
        Lanes l(blocks_[size_t(b)]);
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

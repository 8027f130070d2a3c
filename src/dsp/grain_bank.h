// The FOF grains of one voice: up to 32 per formant, 160 in all. The grains born at one
// period start share their length, rise, fade and sub-sample offset, hence their whole
// envelope: they form a group, and the envelope is computed once per group. Group g's
// grain of formant k sits in lane g of formant k's row, so the per-sample sum runs as
// vector code over fixed arrays. A group's rise/hold/fade changes and its end
// fall at known samples and are applied only then, to the groups that fall due.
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
    // The sum of all grains for the current sample; then advances one sample.
    float render_sample();

    int count() const;
    int count(int formant) const { return per_formant_[formant]; }
    // Grain i (0..count()-1) as it stands now, and its formant.
    GrainSlot slot(int i) const;
    int formant_of(int i) const;

  private:
    using V = float __attribute__((vector_size(kLanes * sizeof(float))));
    using V2 = float __attribute__((vector_size(2 * kLanes * sizeof(float)))); // two blocks
    using Row = std::array<float, kPerFormant>;                                // one value per group
    // Envelope = c0 + c1 * env_re: (0.5, -0.5) rising, (1, 0) holding, (0.5, 0.5) fading;
    // (0, 0) for a free group.
    struct EnvRows {
        alignas(64) Row c0, c1, env_re, env_im, step_re, step_im;
    };
    struct GrainRows {
        alignas(64) Row amp, osc_re, osc_im, rot_re, rot_im;
    };
    struct Group {
        uint64_t birth = 0;
        uint32_t length = 0, rise = 0, release_start = 0;
        float release_step_re = 0.0f, release_step_im = 0.0f;
        float release_phasor_re = 0.0f, release_phasor_im = 0.0f;
        uint8_t members = 0; // bit k: a grain of formant k
    };
    static constexpr uint64_t kNever = ~uint64_t(0);

    // Groups from `first` on, one lane each of the vector VW: the sum of their grains under
    // their envelopes; then everything advanced one sample.
    template <class VW> void sum_lanes(int first, VW& sum);
    template <class VW> static void load(const Row& r, size_t i, VW& v) { std::memcpy(&v, &r[i], sizeof v); }
    template <class VW> static void store(Row& r, size_t i, const VW& v) { std::memcpy(&r[i], &v, sizeof v); }
    void apply_events();
    void apply_block_events(int b);
    void close_group(int g);
    // Grain i's group and formant.
    bool locate(int i, int& group, int& formant) const;
    void set_env(int g, float c0, float c1, float er, float ei, float sr, float si);
    // Blocks up to the highest live group.
    void update_blocks_used() { blocks_used_ = (std::bit_width(live_) + kLanes - 1) / kLanes; }

    EnvRows env_{};
    std::array<GrainRows, kFormants> rows_{};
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

// Wide vectors go by reference: the helper is inlined, and no vector crosses a call.
template <class VW> [[gnu::always_inline]] inline void GrainBank::sum_lanes(int first, VW& sum) {
    const size_t i = size_t(first);
    VW er, ei, sr, si, c0, c1;
    load(env_.env_re, i, er);
    load(env_.env_im, i, ei);
    load(env_.step_re, i, sr);
    load(env_.step_im, i, si);
    load(env_.c0, i, c0);
    load(env_.c1, i, c1);
    const VW env = c0 + c1 * er;
    store(env_.env_re, i, er * sr - ei * si);
    store(env_.env_im, i, er * si + ei * sr);
    // One formant's grains: this sample's values, and the oscillators advanced. Rows of
    // silent formants hold zeros: running them costs less than testing.
    const auto row = [&](GrainRows& g, VW& out) {
        VW amp, orr, oi, rr, ri;
        load(g.amp, i, amp);
        load(g.osc_re, i, orr);
        load(g.osc_im, i, oi);
        load(g.rot_re, i, rr);
        load(g.rot_im, i, ri);
        out = env * amp * oi;
        store(g.osc_re, i, orr * rr - oi * ri);
        store(g.osc_im, i, orr * ri + oi * rr);
    };
    static_assert(kFormants == 5, "one row per formant below");
    VW f1, f2, f3, f4, f5;
    row(rows_[0], f1);
    row(rows_[1], f2);
    row(rows_[2], f3);
    row(rows_[3], f4);
    row(rows_[4], f5);
    sum = ((f1 + f2) + (f3 + f4)) + f5;
}

// Always inlined, so that it takes the vector width of the caller's build. Blocks go in
// pairs as one 16-lane vector (a single register where the build has 512-bit vectors) and
// are added to the accumulator one block after the other, as eight lanes each: the same
// sums in the same order at every width.
[[gnu::always_inline]] inline float GrainBank::render_sample() {
    V acc = {};
    int b = 0;
    for (; b + 2 <= blocks_used_; b += 2) {
        V2 s;
        sum_lanes(b * kLanes, s);
        acc += __builtin_shufflevector(s, s, 0, 1, 2, 3, 4, 5, 6, 7);
        acc += __builtin_shufflevector(s, s, 8, 9, 10, 11, 12, 13, 14, 15);
    }
    if (b < blocks_used_) {
        V s;
        sum_lanes(b * kLanes, s);
        acc += s;
    }
    ++now_;
    // Lanes summed in a fixed order: (0+4, 1+5, 2+6, 3+7), then pairs, then the two halves.
    const V h4 = acc + __builtin_shufflevector(acc, acc, 4, 5, 6, 7, 0, 1, 2, 3);
    const V h2 = h4 + __builtin_shufflevector(h4, h4, 2, 3, 0, 1, 6, 7, 4, 5);
    return h2[0] + h2[1];
}

} // namespace orvel

// The FOF grains of one voice: up to 32 per formant, 160 in all. The grains born at one
// period start share their length, rise, fade and sub-sample offset, hence their whole
// envelope: they form a group, and the envelope is computed once per group. Group g's
// grain of formant k sits in lane g of formant k's row, so the per-sample sum runs as
// eight-lane vector code over fixed arrays. A group's rise/hold/fade changes and its end
// fall at known samples and are applied only then, to the groups that fall due.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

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
    // Envelope = c0 + c1 * env_re: (0.5, -0.5) rising, (1, 0) holding, (0.5, 0.5) fading;
    // (0, 0) for a free group.
    struct EnvBlock {
        V c0, c1, env_re, env_im, step_re, step_im;
    };
    struct GrainBlock {
        V amp, osc_re, osc_im, rot_re, rot_im;
    };
    struct Group {
        uint64_t birth = 0;
        uint32_t length = 0, rise = 0, release_start = 0;
        float release_step_re = 0.0f, release_step_im = 0.0f;
        float release_phasor_re = 0.0f, release_phasor_im = 0.0f;
        uint8_t members = 0; // bit k: a grain of formant k
    };
    static constexpr uint64_t kNever = ~uint64_t(0);

    static void row(GrainBlock& g, const V& env, V& out);
    void apply_events();
    void apply_block_events(int b);
    void close_group(int g);
    // Grain i's group and formant.
    bool locate(int i, int& group, int& formant) const;
    void set_env(int g, float c0, float c1, float er, float ei, float sr, float si);
    // Blocks up to the highest live group.
    void update_blocks_used() { blocks_used_ = (std::bit_width(live_) + kLanes - 1) / kLanes; }

    std::array<EnvBlock, kBlocks> env_{};
    std::array<std::array<GrainBlock, kBlocks>, kFormants> rows_{};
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

// One formant row's grains of a block under their envelope: this sample's values, and
// the oscillators advanced.
[[gnu::always_inline]] inline void GrainBank::row(GrainBlock& g, const V& env, V& out) {
    out = env * g.amp * g.osc_im;
    const V orr = g.osc_re, oi = g.osc_im;
    g.osc_re = orr * g.rot_re - oi * g.rot_im;
    g.osc_im = orr * g.rot_im + oi * g.rot_re;
}

// Always inlined, so that it takes the vector width of the caller's build.
[[gnu::always_inline]] inline float GrainBank::render_sample() {
    V acc = {};
    for (int b = 0; b < blocks_used_; ++b) {
        EnvBlock& e = env_[b];
        const V env = e.c0 + e.c1 * e.env_re;
        const V er = e.env_re, ei = e.env_im;
        e.env_re = er * e.step_re - ei * e.step_im;
        e.env_im = er * e.step_im + ei * e.step_re;
        // Rows of silent formants hold zeros: running them costs less than testing.
        static_assert(kFormants == 5, "one row per formant below");
        V f1, f2, f3, f4, f5;
        row(rows_[0][b], env, f1);
        row(rows_[1][b], env, f2);
        row(rows_[2][b], env, f3);
        row(rows_[3][b], env, f4);
        row(rows_[4][b], env, f5);
        acc += (((f1 + f2) + (f3 + f4)) + f5);
    }
    ++now_;
    // Lanes summed in a fixed order: (0+4, 1+5, 2+6, 3+7), then pairs, then the two halves.
    const V h4 = acc + __builtin_shufflevector(acc, acc, 4, 5, 6, 7, 0, 1, 2, 3);
    const V h2 = h4 + __builtin_shufflevector(h4, h4, 2, 3, 0, 1, 6, 7, 4, 5);
    return h2[0] + h2[1];
}

} // namespace orvel

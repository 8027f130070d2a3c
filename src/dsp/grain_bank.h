// The FOF grains of one voice: up to 32 per formant, 160 in all, held in fixed
// eight-lane blocks so the per-sample sum runs as vector code. Grains are kept in
// no particular order; a grain's rise/hold/release changes and its end happen at known
// ages, so they are applied in a scalar pass only at the samples where one falls due.
#pragma once

#include <array>
#include <cstdint>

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

class GrainBank {
  public:
    static constexpr int kPerFormant = 32;
    static constexpr int kCapacity = 5 * kPerFormant;
    static constexpr int kLanes = 8;
    static constexpr int kBlocks = kCapacity / kLanes;

    void clear();

    // Applies the stage changes and ends that fall due at the current sample. Call once
    // per sample before births and before render_sample().
    void process_events() {
        if (now_ >= next_event_) apply_events();
    }
    // A grain of formant `formant` (0..4) born at the current sample; `g.age` is ignored.
    // A formant that already has 32 grains loses its oldest.
    void birth(int formant, const GrainSlot& g);
    // The sum of all grains for the current sample; then advances one sample.
    float render_sample();

    int count() const { return count_; }
    int count(int formant) const { return per_formant_[formant]; }
    // Grain i (0..count()-1) as it stands now.
    GrainSlot slot(int i) const;
    int formant_of(int i) const { return formant_[i]; }

  private:
    using V = float __attribute__((vector_size(kLanes * sizeof(float))));
    // Envelope = c0 + c1 * env_re: (0.5, -0.5) rising, (1, 0) holding, (0.5, 0.5) fading.
    struct Block {
        V c0, c1, amp;
        V env_re, env_im, step_re, step_im;
        V osc_re, osc_im, rot_re, rot_im;
    };
    struct Lane {
        float c0, c1, amp, env_re, env_im, step_re, step_im, osc_re, osc_im, rot_re, rot_im;
    };

    void apply_events();
    Lane get_lane(int i) const;
    void set_lane(int i, const Lane& l);
    void move_grain(int from, int to);
    void zero_lane(int i);
    void remove(int i);

    std::array<Block, kBlocks> blocks_{};
    std::array<uint64_t, kCapacity> birth_{};
    std::array<uint64_t, kCapacity> due_{}; // the sample of the grain's next change
    std::array<uint32_t, kCapacity> length_{}, rise_{}, release_start_{};
    std::array<float, kCapacity> release_step_re_{}, release_step_im_{};
    std::array<float, kCapacity> release_phasor_re_{}, release_phasor_im_{};
    std::array<uint8_t, kCapacity> formant_{};
    std::array<int, 5> per_formant_{};
    int count_ = 0;
    uint64_t now_ = 0;                   // samples rendered since clear()
    uint64_t next_event_ = ~uint64_t(0); // earliest sample at which a grain changes
};

inline float GrainBank::render_sample() {
    V acc = {};
    const int blocks = (count_ + kLanes - 1) / kLanes;
    for (int i = 0; i < blocks; ++i) {
        Block& b = blocks_[i];
        const V env = b.c0 + b.c1 * b.env_re;
        acc += env * b.amp * b.osc_im;
        const V er = b.env_re, ei = b.env_im;
        b.env_re = er * b.step_re - ei * b.step_im;
        b.env_im = er * b.step_im + ei * b.step_re;
        const V orr = b.osc_re, oi = b.osc_im;
        b.osc_re = orr * b.rot_re - oi * b.rot_im;
        b.osc_im = orr * b.rot_im + oi * b.rot_re;
    }
    ++now_;
    return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
}

} // namespace orvel

#include "src/dsp/grain_bank.h"

#include <algorithm>

namespace orvel {

void GrainBank::clear() {
    blocks_ = {};
    per_formant_ = {};
    count_ = 0;
    now_ = 0;
    next_event_ = ~uint64_t(0);
}

GrainBank::Lane GrainBank::get_lane(int i) const {
    const Block& b = blocks_[i / kLanes];
    const int j = i % kLanes;
    return {b.c0[j],      b.c1[j],     b.amp[j],    b.env_re[j], b.env_im[j], b.step_re[j],
            b.step_im[j], b.osc_re[j], b.osc_im[j], b.rot_re[j], b.rot_im[j]};
}

void GrainBank::set_lane(int i, const Lane& l) {
    Block& b = blocks_[i / kLanes];
    const int j = i % kLanes;
    b.c0[j] = l.c0;
    b.c1[j] = l.c1;
    b.amp[j] = l.amp;
    b.env_re[j] = l.env_re;
    b.env_im[j] = l.env_im;
    b.step_re[j] = l.step_re;
    b.step_im[j] = l.step_im;
    b.osc_re[j] = l.osc_re;
    b.osc_im[j] = l.osc_im;
    b.rot_re[j] = l.rot_re;
    b.rot_im[j] = l.rot_im;
}

// Unused lanes hold zeros: they add exactly 0 and stay finite.
void GrainBank::zero_lane(int i) {
    set_lane(i, Lane{});
}

void GrainBank::move_grain(int from, int to) {
    set_lane(to, get_lane(from));
    birth_[to] = birth_[from];
    due_[to] = due_[from];
    length_[to] = length_[from];
    rise_[to] = rise_[from];
    release_start_[to] = release_start_[from];
    release_step_re_[to] = release_step_re_[from];
    release_step_im_[to] = release_step_im_[from];
    release_phasor_re_[to] = release_phasor_re_[from];
    release_phasor_im_[to] = release_phasor_im_[from];
    formant_[to] = formant_[from];
}

// The last grain takes the freed place: removal costs one move, not a shift.
void GrainBank::remove(int i) {
    --per_formant_[formant_[i]];
    --count_;
    if (i != count_) move_grain(count_, i);
    zero_lane(count_);
}

void GrainBank::apply_events() {
    uint64_t next = ~uint64_t(0);
    int i = 0;
    while (i < count_) {
        if (due_[i] <= now_) {
            const uint64_t age = now_ - birth_[i];
            if (age >= length_[i]) {
                remove(i); // grain i is now the one that was last: look at it again
                continue;
            }
            Lane l = get_lane(i);
            if (age >= release_start_[i]) {
                l.c0 = 0.5f;
                l.c1 = 0.5f;
                l.env_re = release_phasor_re_[i];
                l.env_im = release_phasor_im_[i];
                l.step_re = release_step_re_[i];
                l.step_im = release_step_im_[i];
                due_[i] = birth_[i] + length_[i];
            } else {
                l.c0 = 1.0f;
                l.c1 = 0.0f;
                due_[i] = birth_[i] + release_start_[i];
            }
            set_lane(i, l);
        }
        next = std::min(next, due_[i]);
        ++i;
    }
    next_event_ = next;
}

void GrainBank::birth(int formant, const GrainSlot& g) {
    if (formant < 0 || formant >= 5) return;
    if (per_formant_[formant] >= kPerFormant) {
        // The formant's oldest grain (the earliest birth) gives way.
        int oldest = -1;
        for (int i = 0; i < count_; ++i)
            if (formant_[i] == formant && (oldest < 0 || birth_[i] < birth_[oldest])) oldest = i;
        if (oldest >= 0) remove(oldest);
    }
    if (count_ >= kCapacity) return; // cannot happen: at most 32 per formant
    const int i = count_++;
    ++per_formant_[formant];
    set_lane(i, Lane{0.5f, -0.5f, g.amplitude, g.env_re, g.env_im, g.step_re, g.step_im, g.osc_re, g.osc_im,
                     g.rotation_re, g.rotation_im});
    birth_[i] = now_;
    due_[i] = now_ + g.rise; // the end of the rise (R < L always)
    length_[i] = g.length;
    rise_[i] = g.rise;
    release_start_[i] = g.release_start;
    release_step_re_[i] = g.release_step_re;
    release_step_im_[i] = g.release_step_im;
    release_phasor_re_[i] = g.release_phasor_re;
    release_phasor_im_[i] = g.release_phasor_im;
    formant_[i] = uint8_t(formant);
    next_event_ = std::min(next_event_, due_[i]);
}

GrainSlot GrainBank::slot(int i) const {
    GrainSlot g;
    if (i < 0 || i >= count_) return g;
    const Lane l = get_lane(i);
    g.age = uint32_t(now_ - birth_[i]);
    g.length = length_[i];
    g.rise = rise_[i];
    g.release_start = release_start_[i];
    g.amplitude = l.amp;
    g.osc_re = l.osc_re;
    g.osc_im = l.osc_im;
    g.rotation_re = l.rot_re;
    g.rotation_im = l.rot_im;
    g.env_re = l.env_re;
    g.env_im = l.env_im;
    g.step_re = l.step_re;
    g.step_im = l.step_im;
    g.release_step_re = release_step_re_[i];
    g.release_step_im = release_step_im_[i];
    g.release_phasor_re = release_phasor_re_[i];
    g.release_phasor_im = release_phasor_im_[i];
    g.active = true;
    return g;
}

} // namespace orvel

/*
 * Keeps the books for a voice's grains: opens and closes groups, moves their shared envelopes from
 * rise to hold to fade, and writes the lanes that render_run reads. Changes are timed by absolute
 * samples held at three levels, due_ per group, block_next_ per block and next_event_ for the
 * bank, so a sample with nothing due costs one comparison. Within a sample process_events comes
 * first, then open_group, then add with the index it returned, then rendering, which advances
 * now_. The live_ bits say which groups exist, and blocks_used_ is derived from them.
 */
#include "src/dsp/grain_bank.h"

#include <algorithm>
#include <cmath>

namespace orvel {

void GrainBank::clear() {
    blocks_ = {};
    groups_ = {};
    // Zero would count as already due at sample 0, so idle groups hold kNever.
    due_ = fill_never();
    block_next_ = fill_never<kBlocks>();
    per_formant_ = {};
    live_ = 0;
    blocks_used_ = 0;
    now_ = 0;
    next_event_ = kNever;
}

void GrainBank::set_env(int g, float c0, float c1, float er, float ei, float sr, float si) {
    // Group 13, for example, is lane 5 of block 1. The next rendered sample uses the phasor as
    // given here, since EnvLanes::step reads it before turning it.
    EnvBlock& e = blocks_[size_t(g / kLanes)].env;
    const int j = g % kLanes;
    e.c0[j] = c0;
    e.c1[j] = c1;
    e.env_re[j] = er;
    e.env_im[j] = ei;
    e.step_re[j] = sr;
    e.step_im[j] = si;
}

// A free group holds zeros everywhere: it adds exactly 0 and stays finite.
void GrainBank::close_group(int g) {
    Group& gr = groups_[g];
    for (int k = 0; k < kFormants; ++k) {
        // Needs the members bits, so it must run before the group record is reset below.
        if (gr.members & (1u << k)) --per_formant_[k];
        for (V2 RowPair::*f :
             {&RowPair::amp, &RowPair::osc_re, &RowPair::osc_im, &RowPair::rot_re, &RowPair::rot_im})
            lane(f, g, k) = 0.0f;
    }
    set_env(g, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    gr = Group{};
    due_[g] = kNever;
    // blocks_used_ is stale from here until apply_events or open_group recomputes it.
    live_ &= ~(1u << g);
}

void GrainBank::apply_events() {
    uint64_t next = kNever;
    for (int b = 0; b < kBlocks; ++b) {
        // A block with nothing due is not scanned; its cached time still enters the minimum.
        if (block_next_[b] <= now_) apply_block_events(b);
        next = std::min(next, block_next_[b]);
    }
    update_blocks_used();
    next_event_ = next;
}

void GrainBank::apply_block_events(int b) {
    // The block's groups due now, and the earliest change among the others (free groups
    // never fall due).
    uint32_t due_now = 0;
    uint64_t next = kNever;
    for (int j = 0; j < kLanes; ++j) {
        const uint64_t d = due_[b * kLanes + j];
        const bool due = d <= now_;
        due_now |= uint32_t(due) << j;
        // A due group's old time is left out here; the loop below adds its new one, if it stays
        // open.
        next = std::min(next, due ? kNever : d);
    }
    for (uint32_t m = due_now; m != 0; m &= m - 1) {
        const int j = std::countr_zero(m);
        const int g = b * kLanes + j;
        const Group& gr = groups_[g];
        const uint64_t age = now_ - gr.birth;
        // With length 100, rise 10 and release start 80, changes fall at ages 10, 80 and 100. The
        // latest stage is tested first, so a group whose rise ends at its release start skips the
        // hold.
        if (age >= gr.length) {
            close_group(g);
            continue;
        }
        const EnvBlock& e = blocks_[size_t(b)].env;
        if (age >= gr.release_start) {
            set_env(g, 0.5f, 0.5f, gr.release_phasor_re, gr.release_phasor_im, gr.release_step_re,
                    gr.release_step_im);
            due_[g] = gr.birth + gr.length;
        } else {
            // With c1 at 0 the envelope is exactly 1 whatever the phasor does, so the phasor can
            // keep turning.
            set_env(g, 1.0f, 0.0f, e.env_re[j], e.env_im[j], e.step_re[j], e.step_im[j]);
            due_[g] = gr.birth + gr.release_start;
        }
        next = std::min(next, due_[g]);
    }
    block_next_[b] = next;
}

int GrainBank::open_group(const GrainEnvelope& e) {
    // Gives 32 when no bit is free. Taking the lowest keeps blocks_used_, and so the rendering
    // work, small.
    int g = std::countr_zero(~live_); // the lowest free group
    if (g == kPerFormant) {
        // All 32 alive: the oldest (earliest birth) gives way.
        g = 0;
        for (int i = 1; i < kPerFormant; ++i)
            if (groups_[i].birth < groups_[g].birth) g = i;
        close_group(g);
    }
    Group& gr = groups_[g];
    gr.birth = now_;
    gr.length = e.length;
    gr.rise = e.rise;
    gr.release_start = e.release_start;
    gr.release_step_re = e.release_step_re;
    gr.release_step_im = e.release_step_im;
    gr.release_phasor_re = e.release_phasor_re;
    gr.release_phasor_im = e.release_phasor_im;
    gr.members = 0;
    gr.offset = e.offset;
    // A rise of at least 1 puts this after now_, so a run of one sample is always possible.
    due_[g] = now_ + e.rise; // the end of the rise
    live_ |= 1u << g;
    set_env(g, 0.5f, -0.5f, e.env_re, e.env_im, e.step_re, e.step_im);
    // After a forced close this may still hold the old group's earlier time; that only causes a
    // scan that finds the right one.
    block_next_[g / kLanes] = std::min(block_next_[g / kLanes], due_[g]);
    update_blocks_used();
    next_event_ = std::min(next_event_, due_[g]);
    return g;
}

void GrainBank::add(int group, int formant, float amplitude, float osc_re, float osc_im, float rot_re,
                    float rot_im) {
    if (group < 0 || group >= kPerFormant || formant < 0 || formant >= kFormants) return;
    // Writing into a free group would break its all-zero state.
    if (!(live_ & (1u << group))) return;
    Group& gr = groups_[group];
    // A second add for the same formant overwrites the grain and must not count twice.
    if (!(gr.members & (1u << formant))) ++per_formant_[formant];
    gr.members = uint8_t(gr.members | (1u << formant));
    lane(&RowPair::amp, group, formant) = amplitude;
    lane(&RowPair::osc_re, group, formant) = osc_re;
    lane(&RowPair::osc_im, group, formant) = osc_im;
    lane(&RowPair::rot_re, group, formant) = rot_re;
    lane(&RowPair::rot_im, group, formant) = rot_im;
}

void GrainBank::retune(int formant, float gain, float omega, float decay, float rot_re, float rot_im) {
    if (formant < 0 || formant >= kFormants) return;
    for (uint32_t m = live_; m != 0; m &= m - 1) {
        const int g = std::countr_zero(m);
        const Group& gr = groups_[g];
        if (!(gr.members & (1u << formant))) continue;
        // Born at sample 100 with offset 0.25, a grain at sample 148 has t = 48.25. Computing the
        // state afresh from t, in double, carries over no rounding from earlier steps.
        const double t = double(now_ - gr.birth) + double(gr.offset);
        const double r = std::exp(double(decay) * t), a = double(omega) * t;
        lane(&RowPair::amp, g, formant) *= gain;
        lane(&RowPair::osc_re, g, formant) = float(r * std::cos(a));
        lane(&RowPair::osc_im, g, formant) = float(r * std::sin(a));
        lane(&RowPair::rot_re, g, formant) = rot_re;
        lane(&RowPair::rot_im, g, formant) = rot_im;
    }
}

int GrainBank::count() const {
    int n = 0;
    for (const int c : per_formant_)
        n += c;
    return n;
}

// Numbers grains by group, then formant, so an index holds only until a grain is added or ends.
bool GrainBank::locate(int i, int& group, int& formant) const {
    if (i < 0) return false;
    for (uint32_t m = live_; m != 0; m &= m - 1) {
        const int g = std::countr_zero(m);
        for (int k = 0; k < kFormants; ++k)
            if (groups_[g].members & (1u << k)) {
                if (i == 0) {
                    group = g;
                    formant = k;
                    return true;
                }
                --i;
            }
    }
    return false;
}

int GrainBank::formant_of(int i) const {
    int g = 0, k = -1;
    locate(i, g, k);
    // Stays -1 when there is no grain i, as locate then leaves k untouched.
    return k;
}

GrainSlot GrainBank::slot(int i) const {
    GrainSlot s;
    int g = 0, k = 0;
    // No such grain: the default record has active false.
    if (!locate(i, g, k)) return s;
    const Group& gr = groups_[g];
    const EnvBlock& e = blocks_[size_t(g / kLanes)].env;
    const int j = g % kLanes;
    s.age = uint32_t(now_ - gr.birth);
    s.length = gr.length;
    s.rise = gr.rise;
    s.release_start = gr.release_start;
    s.amplitude = lane(&RowPair::amp, g, k);
    s.osc_re = lane(&RowPair::osc_re, g, k);
    s.osc_im = lane(&RowPair::osc_im, g, k);
    s.rotation_re = lane(&RowPair::rot_re, g, k);
    s.rotation_im = lane(&RowPair::rot_im, g, k);
    s.env_re = e.env_re[j];
    s.env_im = e.env_im[j];
    s.step_re = e.step_re[j];
    s.step_im = e.step_im[j];
    s.release_step_re = gr.release_step_re;
    s.release_step_im = gr.release_step_im;
    s.release_phasor_re = gr.release_phasor_re;
    s.release_phasor_im = gr.release_phasor_im;
    s.active = true;
    return s;
}

} // namespace orvel

#include "src/dsp/grain_bank.h"

#include <algorithm>

namespace orvel {

void GrainBank::clear() {
    env_ = {};
    rows_ = {};
    groups_ = {};
    per_formant_ = {};
    blocks_used_ = 0;
    now_ = 0;
    next_event_ = ~uint64_t(0);
}

void GrainBank::set_env(int g, float c0, float c1, float er, float ei, float sr, float si) {
    EnvBlock& e = env_[g / kLanes];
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
        if (gr.members & (1u << k)) --per_formant_[k];
        GrainBlock& b = rows_[k][g / kLanes];
        const int j = g % kLanes;
        b.amp[j] = b.osc_re[j] = b.osc_im[j] = b.rot_re[j] = b.rot_im[j] = 0.0f;
    }
    set_env(g, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    gr = Group{};
}

void GrainBank::apply_events() {
    uint64_t next = ~uint64_t(0);
    int highest = -1;
    for (int g = 0; g < kPerFormant; ++g) {
        Group& gr = groups_[g];
        if (!gr.alive) continue;
        if (gr.due <= now_) {
            const uint64_t age = now_ - gr.birth;
            if (age >= gr.length) {
                close_group(g);
                continue;
            }
            const EnvBlock& e = env_[g / kLanes];
            const int j = g % kLanes;
            if (age >= gr.release_start) {
                set_env(g, 0.5f, 0.5f, gr.release_phasor_re, gr.release_phasor_im, gr.release_step_re,
                        gr.release_step_im);
                gr.due = gr.birth + gr.length;
            } else {
                set_env(g, 1.0f, 0.0f, e.env_re[j], e.env_im[j], e.step_re[j], e.step_im[j]);
                gr.due = gr.birth + gr.release_start;
            }
        }
        next = std::min(next, gr.due);
        highest = g;
    }
    blocks_used_ = highest / kLanes + 1;
    next_event_ = next;
}

int GrainBank::open_group(const GrainEnvelope& e) {
    int g = -1;
    for (int i = 0; i < kPerFormant && g < 0; ++i)
        if (!groups_[i].alive) g = i;
    if (g < 0) {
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
    gr.due = now_ + e.rise; // the end of the rise
    gr.release_step_re = e.release_step_re;
    gr.release_step_im = e.release_step_im;
    gr.release_phasor_re = e.release_phasor_re;
    gr.release_phasor_im = e.release_phasor_im;
    gr.members = 0;
    gr.alive = true;
    set_env(g, 0.5f, -0.5f, e.env_re, e.env_im, e.step_re, e.step_im);
    blocks_used_ = std::max(blocks_used_, g / kLanes + 1);
    next_event_ = std::min(next_event_, gr.due);
    return g;
}

void GrainBank::add(int group, int formant, float amplitude, float osc_re, float osc_im, float rot_re,
                    float rot_im) {
    if (group < 0 || group >= kPerFormant || formant < 0 || formant >= kFormants) return;
    Group& gr = groups_[group];
    if (!gr.alive) return;
    if (!(gr.members & (1u << formant))) ++per_formant_[formant];
    gr.members = uint8_t(gr.members | (1u << formant));
    GrainBlock& b = rows_[formant][group / kLanes];
    const int j = group % kLanes;
    b.amp[j] = amplitude;
    b.osc_re[j] = osc_re;
    b.osc_im[j] = osc_im;
    b.rot_re[j] = rot_re;
    b.rot_im[j] = rot_im;
}

int GrainBank::count() const {
    int n = 0;
    for (const int c : per_formant_)
        n += c;
    return n;
}

bool GrainBank::locate(int i, int& group, int& formant) const {
    if (i < 0) return false;
    for (int g = 0; g < kPerFormant; ++g) {
        if (!groups_[g].alive) continue;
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
    return k;
}

GrainSlot GrainBank::slot(int i) const {
    GrainSlot s;
    int g = 0, k = 0;
    if (!locate(i, g, k)) return s;
    const Group& gr = groups_[g];
    const EnvBlock& e = env_[g / kLanes];
    const GrainBlock& b = rows_[k][g / kLanes];
    const int j = g % kLanes;
    s.age = uint32_t(now_ - gr.birth);
    s.length = gr.length;
    s.rise = gr.rise;
    s.release_start = gr.release_start;
    s.amplitude = b.amp[j];
    s.osc_re = b.osc_re[j];
    s.osc_im = b.osc_im[j];
    s.rotation_re = b.rot_re[j];
    s.rotation_im = b.rot_im[j];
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

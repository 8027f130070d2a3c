// Linear ADSR envelope of a voice: Env 1 (amplitude) and Env 2 (modulation).
#pragma once

#include <cstdint>

#include "framework/numeric.h"

namespace orvel {

struct EnvParams;
class SmootherSet;

enum class EnvelopeStage : uint8_t { Idle = 0, Attack = 1, Decay = 2, Sustain = 3, Release = 4 };

// One sample's values of an envelope parameter group: times in seconds, sustain 0..1.
struct EnvValues {
    float attack = 0.0f;
    float decay = 0.0f;
    float sustain = 0.0f;
    float release = 0.0f;
};

struct Envelope {
    float level = 0.0f;
    EnvelopeStage stage = EnvelopeStage::Idle;

    // One sample's step. `released` is the voice's key-released flag.
    void tick(bool released, float attack, float decay, float sustain, float release, float sample_rate) {
        step(released, attack, decay, sustain, release, period_of(sample_rate));
    }
    void tick(bool released, const EnvValues& v, float sample_rate) {
        tick(released, v.attack, v.decay, v.sustain, v.release, sample_rate);
    }
    // The same with the sample period already worked out (period_of), as the engine keeps
    // it for a whole block.
    void step(bool released, float attack, float decay, float sustain, float release, float dt);
    void step(bool released, const EnvValues& v, float dt) {
        step(released, v.attack, v.decay, v.sustain, v.release, dt);
    }
    static float period_of(float sample_rate) { return 1.0f / num::fmax(sample_rate, 1.0f); }
};

namespace envelope_detail {
constexpr float kMinTime = 0.0001f;
// A decay step this small relative to the level cannot move it any more.
constexpr float kStuckRatio = 5.9604645e-8f; // 2^-24
} // namespace envelope_detail

// Inline: it runs twice per voice and sample.
inline void Envelope::step(bool released, float attack, float decay, float sustain, float release, float dt) {
    using namespace envelope_detail;
    const float s = num::clamp(sustain, 0.0f, 1.0f);

    if (released &&
        (stage == EnvelopeStage::Attack || stage == EnvelopeStage::Decay || stage == EnvelopeStage::Sustain))
        stage = EnvelopeStage::Release;

    switch (stage) {
    case EnvelopeStage::Idle:
        level = 0.0f;
        break;
    case EnvelopeStage::Attack:
        level += dt / num::fmax(attack, kMinTime);
        if (level >= 1.0f) {
            level = 1.0f;
            stage = EnvelopeStage::Decay;
        }
        break;
    case EnvelopeStage::Decay: {
        const float step = dt * (1.0f - s) / num::fmax(decay, kMinTime);
        if (step > level * kStuckRatio)
            level -= step;
        else
            level = s;
        if (level <= s) {
            level = s;
            stage = EnvelopeStage::Sustain;
        }
        break;
    }
    case EnvelopeStage::Sustain:
        level = s;
        break;
    case EnvelopeStage::Release:
        level -= dt / num::fmax(release, kMinTime);
        if (!(level > 0.0f)) {
            level = 0.0f;
            stage = EnvelopeStage::Idle;
        }
        break;
    }
}

// Advances the four smoothers of an envelope parameter group by one sample, in the
// order attack, decay, sustain, release, and returns their values unconverted. Audio
// thread, once per sample per group.
EnvValues env_params_next(EnvParams& group);
// Links the four values to their parameters (build time).
void link_env_smoothed(EnvParams& group, EnvValues& v, SmootherSet& set);

} // namespace orvel

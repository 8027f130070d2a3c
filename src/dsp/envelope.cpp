#include "src/dsp/envelope.h"

#include "framework/numeric.h"
#include "quillkit/src/params/env/env_params.h"
#include "quillkit/src/params/smoother_set.h"

namespace orvel {

namespace {
constexpr float kMinTime = 0.0001f;
// A decay step this small relative to the level cannot move it any more.
constexpr float kStuckRatio = 5.9604645e-8f; // 2^-24
} // namespace

void Envelope::tick(bool released, float attack, float decay, float sustain, float release,
                    float sample_rate) {
    const float s = num::clamp(sustain, 0.0f, 1.0f);
    const float dt = 1.0f / num::fmax(sample_rate, 1.0f);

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

void link_env_smoothed(EnvParams& group, EnvValues& v, SmootherSet& set) {
    set.add(*group.atk, v.attack);
    set.add(*group.dec, v.decay);
    set.add(*group.sus, v.sustain);
    set.add(*group.rel, v.release);
}

EnvValues env_params_next(EnvParams& group) {
    EnvValues v;
    SmootherSet set;
    link_env_smoothed(group, v, set);
    set.step_all();
    return v;
}

} // namespace orvel

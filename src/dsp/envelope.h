// Linear ADSR envelope of a voice: Env 1 (amplitude) and Env 2 (modulation).
#pragma once

#include <cstdint>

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
    void tick(bool released, float attack, float decay, float sustain, float release, float sample_rate);
    void tick(bool released, const EnvValues& v, float sample_rate) {
        tick(released, v.attack, v.decay, v.sustain, v.release, sample_rate);
    }
};

// Advances the four smoothers of an envelope parameter group by one sample, in the
// order attack, decay, sustain, release, and returns their values unconverted. Audio
// thread, once per sample per group.
EnvValues env_params_next(EnvParams& group);
// Links the four values to their parameters (build time).
void link_env_smoothed(EnvParams& group, EnvValues& v, SmootherSet& set);

} // namespace orvel

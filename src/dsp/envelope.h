// Linear ADSR envelope of a voice: Env 1 (amplitude) and Env 2 (modulation).
#pragma once

#include <cstdint>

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

// Advances the four smoothers of an envelope parameter group (fields atk, dec, sus,
// rel) by one sample, in that order, and returns their values unconverted. Audio
// thread, once per sample per group.
template <typename Group> EnvValues env_params_next(Group& group) {
    EnvValues v;
    v.attack = group.atk.smoothed_next();
    v.decay = group.dec.smoothed_next();
    v.sustain = group.sus.smoothed_next();
    v.release = group.rel.smoothed_next();
    return v;
}

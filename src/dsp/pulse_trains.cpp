#include "src/dsp/pulse_trains.h"

#include <bit>
#include <numbers>

namespace orvel {

VosimPulseTrain PulseTrains::train(size_t k) const {
    return {
        phase[k], increment[k],  uint32_t(pulses_done[k]), uint32_t(pulse_total[k]), width[k], amplitude[k],
        decay[k], active[k] != 0};
}

void PulseTrains::start(size_t k, const VosimPulseTrain& t) {
    phase[k] = t.phase;
    increment[k] = t.increment;
    pulses_done[k] = int32_t(t.pulses_done);
    pulse_total[k] = int32_t(t.pulse_total);
    width[k] = t.width;
    amplitude[k] = t.amplitude;
    decay[k] = t.decay;
    inverse_increment[k] = 1.0f / t.increment;
    // Stepping is monotonic in the phase, so the phases whose step reaches 1 are those from
    // one on: found from 1 - increment, a few floats either side.
    // (Phases are positive floats: the next one down or up is one step of the bits.)
    const auto step_by = [](float x, int32_t steps) {
        return std::bit_cast<float>(std::bit_cast<int32_t>(x) + steps);
    };
    float at = 1.0f - t.increment;
    for (int i = 0; i < 4 && at > 0.0f && at + t.increment >= 1.0f; ++i)
        at = step_by(at, -1);
    for (int i = 0; i < 8 && at + t.increment < 1.0f; ++i)
        at = step_by(at, 1);
    wrap_at[k] = at;
    // The second derivative (per sample squared) of a unit sin^2 lobe where it begins and
    // ends: 2 (pi increment / width)^2.
    const float w = std::numbers::pi_v<float> * t.increment / t.width;
    bend[k] = 2.0f * w * w;
    active[k] = -1;
    any = true;
}

void PulseTrains::stop_all() {
    amplitude = increment = V{};
    wrap_at = V{} + 2.0f;
    active = M{};
    any = false;
}

} // namespace orvel

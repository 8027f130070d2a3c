/*
 * Builds the four parameters of an ADSR envelope, the three times through one skewed and smoothed
 * builder and the sustain as a mix parameter, and lists them by local id.
 */
#include "quillkit/src/params/env/env_params.h"

#include <cmath>

#include "quillkit/src/params/texts.h"

namespace orvel {

std::unique_ptr<fw::FloatParam> env_time_param(std::string name, float default_value, float minimum,
                                               float maximum, float exponent) {
    // The exponent becomes the skew factor through exp2: -2 gives 0.25 and -1.5 gives about 0.354.
    auto p = std::make_unique<fw::FloatParam>(std::move(name), default_value,
                                              fw::FloatRange::skewed(minimum, maximum, std::exp2(exponent)));
    p->with_smoother(fw::Smoothing::linear(20.0f)).with_unit(" s").with_value_to_string(decimal_text(3));
    return p;
}

EnvParams::EnvParams(std::string_view name, float attack, float decay, float sustain, float release) {
    const std::string n(name);
    // Attack reaches down to 0.1 ms, decay and release to 1 ms.
    atk = env_time_param(n + " Attack", attack, 0.0001f, 5.0f, -2.0f);
    dec = env_time_param(n + " Decay", decay, 0.001f, 8.0f, -1.5f);
    sus = mix_param(n + " Sustain", sustain);
    rel = env_time_param(n + " Release", release, 0.001f, 8.0f, -1.5f);
}

ParamMap EnvParams::param_map() const {
    return {{"atk", *atk, ""}, {"dec", *dec, ""}, {"sus", *sus, ""}, {"rel", *rel, ""}};
}

} // namespace orvel

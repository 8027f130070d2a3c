/*
 * Creates the two velocity parameters and scales a note's velocity by their current values.
 */
#include "quillkit/src/params/velocity/velocity_params.h"

#include <cmath>

#include "framework/numeric.h"
#include "quillkit/src/params/texts.h"

namespace orvel {

VelocityParams::VelocityParams(float sensitivity) {
    sens = mix_param("Vel Sens", sensitivity);
    curve = std::make_unique<fw::FloatParam>("Vel Curve", 0.0f, fw::FloatRange::linear(-1.0f, 1.0f));
    curve->with_value_to_string(decimal_text(2));
}

ParamMap VelocityParams::param_map() const {
    return {{"sens", *sens, ""}, {"curve", *curve, ""}};
}

float velocity_curve(const VelocityParams& group, float velocity) {
    const float v = num::fmin(num::fmax(velocity, 0.0f), 1.0f);
    const float sens = group.sens->value();
    const float exponent = std::exp2(1.5f * group.curve->value());
    // Sensitivity 0 gives 1 for any velocity. With sens 0.5, curve 0 and velocity 0.5 the result
    // is 0.5 * 0.5 + 0.5 = 0.75.
    return std::pow(v, exponent) * sens + (1.0f - sens);
}

} // namespace orvel

// An ADSR envelope's parameters ("Env 1", "Env 2").
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/params.h"
#include "quillkit/src/params/param_groups.h"

namespace orvel {

// Float, skewed minimum..maximum with factor 2^exponent, Linear 20 ms, " s", 3 decimals.
std::unique_ptr<fw::FloatParam> env_time_param(std::string name, float default_value, float minimum,
                                               float maximum, float exponent);

/// The four parameters of one ADSR envelope; times in seconds, sustain a level 0..1.
struct EnvParams {
    std::unique_ptr<fw::FloatParam> atk;
    std::unique_ptr<fw::FloatParam> dec;
    std::unique_ptr<fw::FloatParam> sus;
    std::unique_ptr<fw::FloatParam> rel;

    // Display names are the group name, a blank and the word ("Env 1 Attack").
    EnvParams(std::string_view name, float attack, float decay, float sustain, float release);

    // Local ids atk, dec, sus, rel with empty group paths.
    ParamMap param_map() const;
    fw::FieldMap serialize_fields() const { return {}; }
};

} // namespace orvel

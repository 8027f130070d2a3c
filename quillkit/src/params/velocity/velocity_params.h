// Velocity sensitivity and curve, and the curved velocity of a note.
#pragma once

#include <memory>

#include "framework/params.h"
#include "quillkit/src/params/param_groups.h"

namespace orvel {

/// "Vel Sens" (0..1) and "Vel Curve" (-1..1, unsmoothed).
struct VelocityParams {
    std::unique_ptr<fw::FloatParam> sens;
    std::unique_ptr<fw::FloatParam> curve;

    explicit VelocityParams(float sensitivity);

    // Local ids sens, curve with empty group paths (the tree adds "vel_").
    ParamMap param_map() const;
    fw::FieldMap serialize_fields() const { return {}; }
};

// v^(2^(1.5 curve)) * sens + (1 - sens), v = velocity clamped into [0, 1]. Reads the
// current values; allocation-free (note-on on the audio thread).
float velocity_curve(const VelocityParams& group, float velocity);

} // namespace orvel

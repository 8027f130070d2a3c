/*
 * Turns values from widgets into parameter edit messages, and applies change lists straight to the
 * host. The setters map a value to one the parameter can hold, compare that with the current value
 * and push a Set only on a difference. set_float, set_int and set_enum_from_float push a bare Set,
 * so their caller owns the Begin and End around it; the resets and set_sync_enum send whole
 * gestures.
 */
#include "quillview/src/widgets/param_edit.h"

#include <cmath>

#include "framework/numeric.h"

namespace ui {

void apply_param_changes(fw::HostContext& host, std::vector<fw::ParamChange> changes) {
    for (const fw::ParamChange& c : changes) {
        // An entry without a parameter is skipped, with no gesture.
        if (!c.param.param) continue;
        host.begin_set_parameter(*c.param.param);
        host.set_parameter_normalized(*c.param.param, c.normalized);
        host.end_set_parameter(*c.param.param);
    }
}

float param_plain_value(const fw::FloatParam& param) {
    return param.unmodulated_value();
}

float param_preview_normalized(const fw::FloatParam& param, float plain) {
    return param.preview_normalized(plain);
}

} // namespace ui

namespace widget {

namespace {

void push(Messages& out, ui::ParamEditKind kind, fw::ParamRef param, float value = 0.0f) {
    out.emplace_back(ui::ParamEditMessage{kind, value, param});
}

} // namespace

void set_float(Messages& out, fw::FloatParam& param, float x) {
    // A non-finite drag value (a zero-sized widget, a NaN from a caller) is no edit at all;
    // clamping it would jump the parameter to an end of its range.
    if (!std::isfinite(x)) return;
    // Un-normalise (x clamped), round to the step, clamp to the range.
    const float plain = param.preview_plain(x);
    if (plain == param.unmodulated_value()) return;
    // Sends the snapped value, not x: on a linear 0 to 10 range with step 0.5, x = 0.52 means 5.2,
    // snaps to 5.0 and goes out as 0.5.
    push(out, ui::ParamEditKind::Set, fw::ParamRef(param), param.range().normalize(plain));
}

// Begin and End go out even when the value already is the default, so this must not be called
// inside an open gesture.
void reset_float(Messages& out, fw::FloatParam& param) {
    push(out, ui::ParamEditKind::Begin, fw::ParamRef(param));
    set_float(out, param, param.range().normalize(param.default_value()));
    push(out, ui::ParamEditKind::End, fw::ParamRef(param));
}

void set_int(Messages& out, fw::IntParam& param, float x) {
    const int32_t v = param.range().unnormalize(x);
    if (v == param.value()) return;
    push(out, ui::ParamEditKind::Set, fw::ParamRef(param), param.range().normalize(v));
}

void reset_int(Messages& out, fw::IntParam& param) {
    const fw::IntRange& r = param.range();
    push(out, ui::ParamEditKind::Begin, fw::ParamRef(param));
    // The round trip through the normalised form yields the integer that a Set of the default
    // would land on.
    const int32_t v = r.unnormalize(r.normalize(param.default_value()));
    if (v != param.value()) push(out, ui::ParamEditKind::Set, fw::ParamRef(param), r.normalize(v));
    push(out, ui::ParamEditKind::End, fw::ParamRef(param));
}

int32_t sync_index(int32_t value) {
    return value >= 1 && value <= 12 ? value : 0;
}

void set_enum_from_float(Messages& out, fw::EnumParam& param, float x) {
    const fw::IntRange& r = param.range();
    const int32_t v = sync_index(r.unnormalize(x));
    // Both sides are folded, so a stored 15 and a new 0 both count as Off and send nothing.
    if (v == sync_index(param.value())) return;
    push(out, ui::ParamEditKind::Set, fw::ParamRef(param), r.normalize(v));
}

void reset_enum(Messages& out, fw::EnumParam& param) {
    const fw::IntRange& r = param.range();
    push(out, ui::ParamEditKind::Begin, fw::ParamRef(param));
    const int32_t d = sync_index(r.unnormalize(r.normalize(sync_index(param.default_value()))));
    if (d != sync_index(param.value()))
        push(out, ui::ParamEditKind::Set, fw::ParamRef(param), r.normalize(d));
    push(out, ui::ParamEditKind::End, fw::ParamRef(param));
}

void set_sync_enum(Messages& out, fw::EnumParam& param, float v) {
    // Only NaN gives Off: 0 becomes 1, 13 becomes 12 and 6.9 becomes 6.
    const int32_t index = std::isnan(v) ? 0 : num::saturate_cast<int32_t>(num::clamp(v, 1.0f, 12.0f));
    // Compared with the value including host modulation; integer parameters take none, so
    // that is their value.
    if (index == sync_index(param.value())) return;
    push(out, ui::ParamEditKind::BeginSetEnd, fw::ParamRef(param), param.range().normalize(index));
}

} // namespace widget

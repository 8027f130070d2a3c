// The one message parameter widgets emit, the setters that build it, and the bulk application
// of change lists through the host's gestures. Widgets never write a parameter: they push
// messages, and only the editor's update talks to the host context.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/editor.h"
#include "framework/params.h"
#include "toolkit/widget.h"

namespace ui {

enum class ParamEditKind : uint32_t { Begin = 0, Set = 1, End = 2, BeginSetEnd = 3 };

// A well-formed stream for one parameter is Begin, any number of Set, End; or one BeginSetEnd.
struct ParamEditMessage {
    ParamEditKind kind = ParamEditKind::Set;
    float value = 0.0f; // normalised; read for Set and BeginSetEnd only
    fw::ParamRef param;
};

// For each entry in list order: begin, set its normalised value, end. Entries are neither merged
// nor reordered, so a parameter listed twice gets two gestures and the later one wins.
void apply_param_changes(fw::HostContext& host, std::vector<fw::ParamChange> changes);

// The current unmodulated plain value of a float parameter.
float param_plain_value(const fw::FloatParam& param);
// The normalised value a plain value would have (snapped to the step); sets nothing.
float param_preview_normalized(const fw::FloatParam& param, float plain);

} // namespace ui

// Setters shared by the controls. Each pushes onto a message list (the event context's) and
// compares before it pushes, so a drag that does not move the (stepped) value sends nothing.
namespace widget {

using Messages = std::vector<tk::Message>;

// Set of the snapped value of x (0..1) when it differs from the current one; a value of x that
// is not finite pushes nothing.
void set_float(Messages& out, fw::FloatParam& param, float x);
// Begin; Set of the default when it differs from the current value; End.
void reset_float(Messages& out, fw::FloatParam& param);
// Set of the rounded integer of x (0..1) when the integer changes.
void set_int(Messages& out, fw::IntParam& param, float x);
void reset_int(Messages& out, fw::IntParam& param);

// Tempo-sync note lengths: a value counts as itself in 1..12 and as Off (0) otherwise.
int32_t sync_index(int32_t value);
// Set of the note length x (0..1) maps to, when the note length changes.
void set_enum_from_float(Messages& out, fw::EnumParam& param, float x);
void reset_enum(Messages& out, fw::EnumParam& param);
// One BeginSetEnd of the plain index v (clamped to 1..12, truncated; NaN gives Off) when it
// differs from the current note length including host modulation.
void set_sync_enum(Messages& out, fw::EnumParam& param, float v);

} // namespace widget

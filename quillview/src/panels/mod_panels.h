// The envelope, LFO and play panels and the tempo-sync toggle: stateless builders that turn a
// parameter group into rows of controls, rebuilt at every view. Their controls push
// `ui::ParamEditMessage`s unchanged; the caller maps them into its own messages.
#pragma once

#include <cstdint>

#include "framework/params.h"
#include "quillkit/src/params/env/env_params.h"
#include "quillkit/src/params/lfo/lfo_params.h"
#include "quillkit/src/params/velocity/velocity_params.h"
#include "quillview/src/widgets/knob.h"
#include "toolkit/widgets.h"

namespace orvel {
struct ControlContext;
}

namespace panels {

// A knob a route may reach: plain, or, given the modulation context and its target (1..37), the
// modulatable knob of that target, offsets mapped by the target's own id (effect knobs map them
// through their parameters instead, with `modulation::fx_knob`). A modulatable knob sends
// `orvel::ModulationMessage`s (its edits as `Param`).
tk::Element control_knob(ui::Knob knob, const orvel::ControlContext* ctx = nullptr, uint8_t target = 0);

} // namespace panels

namespace modulation {

// Any value but Spread lays the knobs out compact.
enum class EnvLayout : uint8_t { Compact = 0, Spread = 1 };

// The envelope editor (height `editor_height`) above the knobs "Attack" .. "Release": spread
// knobs of `diameter` from edge to edge, or compact 36 px knobs packed at the left.
tk::Element env_panel(const orvel::EnvParams& env, tk::Color color, EnvLayout layout, float editor_height,
                      float diameter);
// The modulation cards' body: spread, a 44 px editor over 36 px knobs.
tk::Element env_card_body(const orvel::EnvParams& env, tk::Color color);

// Whether a sync value names a note length (1 .. 12); anything else runs free.
bool is_synced(int32_t sync);
// The rate the LFO view draws: the synced rate at 120 BPM while synced, else the free rate.
float display_rate(const orvel::LfoParams& lfo);
// The waveform view, the six-way shape switch and the "Rate", "Sync" and "Delay" controls.
tk::Element lfo_panel(const orvel::LfoParams& lfo, tk::Color color);
// The "Sync" toggle: one press switches off, or on at a quarter note.
tk::Element sync_row(fw::EnumParam& sync);
// "Bend", then "Vel sens" and "Vel curve" when a velocity group is given, under "Play".
tk::Element play_row(fw::IntParam& bend, const orvel::VelocityParams* vel);

} // namespace modulation

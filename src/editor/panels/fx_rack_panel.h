// The effects rack's state and update: the selected effect, the grip drag and the drop that
// turns a new chain order into changes of the eight slot parameters. The order itself lives
// in those parameters, never here.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillkit/src/params/fx/fx_params.h"
#include "quillview/src/widgets/param_edit.h"
#include "toolkit/geometry.h"

namespace orvel {

struct FxRackMessage {
    enum class Kind : uint8_t { Param, Select, Grab, CursorMoved, HoverSlot, UnhoverSlot, Drop };
    Kind kind = Kind::Drop;
    ui::ParamEditMessage param; // Param
    uint8_t index = 0;          // effect (Select, Grab) or slot (HoverSlot, UnhoverSlot)
    float y = 0.0f;             // CursorMoved

    static FxRackMessage edit(ui::ParamEditMessage p) { return {Kind::Param, p, 0, 0.0f}; }
    static FxRackMessage cursor_moved(float y) { return {Kind::CursorMoved, {}, 0, y}; }
    static FxRackMessage of(Kind k, uint8_t index = 0) { return {k, {}, index, 0.0f}; }
};

struct FxRackAction {
    enum class Kind : uint8_t { Forward, Apply, Nothing };
    Kind kind = Kind::Nothing;
    ui::ParamEditMessage param;           // Forward
    std::vector<fw::ParamChange> changes; // Apply
};

struct FxRackPanel {
    static constexpr uint8_t kNone = 255;

    std::optional<uint8_t> hovered_slot;
    tk::Color accent = tk::Color::hex(0xFF8A3D);
    float cursor_y = 0.0f;
    uint8_t selected = static_cast<uint8_t>(EffectKind::Distortion);
    uint8_t dragged = kNone;

    FxRackAction update(const FxRackMessage& m, const FxParams& fx);
};

} // namespace orvel

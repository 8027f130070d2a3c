// The effects rack: its state and update (the selected effect, the grip drag and the drop that
// turns a new chain order into changes of the eight slot parameters) and its view (the chain
// rows left, the selected effect right). The order itself lives in the slot parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "quillkit/src/params/fx/fx_params.h"
#include "quillview/src/widgets/param_edit.h"
#include "quillview/src/widgets/reverb_envelope.h"
#include "toolkit/geometry.h"
#include "toolkit/widgets.h"

namespace orvel {

struct ControlContext;
struct ModulationMessage;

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

    using ToRack = std::function<tk::Message(FxRackMessage)>;
    using ToParam = std::function<tk::Message(ui::ParamEditMessage)>;
    using ToModulation = std::function<tk::Message(ModulationMessage)>;
    // The chain section (its messages through `to_rack`) beside the selected effect's section
    // (its header toggle and its panel through `to_param`). The reverb's display needs the
    // editor's envelopes; without them its panel shows no display. Given the modulation
    // context, the mix knobs and panel knobs a route can reach are modulatable controls whose
    // messages go through `to_mod`, and the panel shows their routed values.
    tk::Element view(const FxParams& fx, const ToRack& to_rack, const ToParam& to_param,
                     ui::ReverbEnvelopes* envelopes = nullptr, const ControlContext* control = nullptr,
                     const ToModulation& to_mod = {}) const;
};

namespace fx_rack {

// The display name of an effect byte ("Filter" .. "Rotary"; "" past the last).
const char* effect_name(uint8_t effect);
// One chain row, or the dragged effect's placeholder slot; pushes `FxRackMessage`s. Given the
// modulation context, a mix that a route can reach is its modulatable control (its messages
// through `to_mod`).
tk::Element chain_row(const FxRackPanel& panel, size_t slot, EffectKind effect, const FxParams& fx,
                      const ControlContext* control = nullptr, const FxRackPanel::ToModulation& to_mod = {});
// The floating copy of a row that follows the pointer while dragging; sends nothing.
tk::Element drag_row(const FxRackPanel& panel, EffectKind effect, const FxParams& fx);

} // namespace fx_rack

} // namespace orvel

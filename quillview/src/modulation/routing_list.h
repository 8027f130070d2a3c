// The routing list of the modulation page: one row per used slot in two columns, each row
// editing its slot in place (bypass lamp, source, target and via lists, amount slider and text,
// polarity toggle, remove button); and the amount bar and tooltip bubble the other modulation
// views share. Every element is rebuilt from a fresh route snapshot at every view.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "quillview/src/modulation/modulation_panel.h"
#include "quillview/src/modulation/sources.h"
#include "toolkit/widgets.h"

namespace orvel::modulation {

// One BeginSetEnd moving the enumeration parameter to the plain value `option`.
ui::ParamEditMessage pick_option_message(fw::EnumParam& param, int32_t option);

std::vector<uint8_t> target_options();
// 0 (none), then s + 1 for every offered source s in ascending order.
std::vector<uint8_t> via_options(std::span<const uint8_t> offered);
// The panel's offered sources, or all 13 in order.
std::vector<uint8_t> offered_or_all(const ModulationPanel& panel);

tk::Element source_pick(std::span<const uint8_t> options, uint8_t selected, float width, tk::Color accent,
                        const MatrixSlotParams& slot, float extra_left);
tk::Element target_pick(std::span<const uint8_t> options, uint8_t selected, float width, tk::Color accent,
                        const MatrixSlotParams& slot);
tk::Element via_pick(std::span<const uint8_t> options, uint8_t selected, float width, tk::Color accent,
                     const MatrixSlotParams& slot);

tk::Element route_rows(const ModulationPanel& panel, const RoutingSlots& slots,
                       std::span<const uint8_t> indices);
// Two columns of at most four rows, or the empty-list text, always four rows tall.
tk::Element routing_list(const ModulationPanel& panel, const RoutingSlots& slots);

// A vertical bar filled from the bottom by min(|amount|, 1); full without an amount.
tk::Element amount_bar(tk::Color color, std::optional<float> amount, float width);
// The same bar over published value `index`, read while drawing; full without values.
tk::Element live_amount_bar(tk::Color color, std::shared_ptr<const PublishedValues> values, size_t index,
                            float width);
// The filled share of an amount bar in thousandths.
int amount_bar_fill(std::optional<float> amount);
// The tooltip bubble of the modulation views.
tk::Element tag_label(std::string text);

} // namespace orvel::modulation

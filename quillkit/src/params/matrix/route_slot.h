// One routing slot as a plain 12-byte record: what the audio path evaluates, the panels
// show and the sound text writes; and how the slot parameters' indices map onto it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quillkit/src/params/enums.h"

namespace orvel {

// The modulation matrix's slots.
inline constexpr size_t kRouteSlotCount = 8;

// The via of a slot without a second source.
inline constexpr uint8_t kNoVia = 255;

struct RouteSlot {
    float amount = 0.0f;     // -1..1
    uint8_t destination = 0; // ModDest index: 0 (None) or an active destination
    uint8_t via = kNoVia;    // ModSource index of the second source, or kNoVia
    uint8_t source = 0;      // ModSource index
    bool flip = false;
    bool bypassed = false;
    bool operator==(const RouteSlot&) const = default;
};
static_assert(sizeof(RouteSlot) == 12);

// A slot parameter's index as the record holds it; an index outside its enumeration
// reads as Env1, as None, or as no via.
constexpr uint8_t route_source(int32_t index) {
    return (index >= 1 && size_t(index) < kModSourceCount) ? uint8_t(index) : uint8_t(0);
}
constexpr uint8_t route_destination(int32_t index) {
    return (index >= 1 && size_t(index) < kModDestCount) ? uint8_t(index) : uint8_t(0);
}
constexpr uint8_t route_via(int32_t index) {
    return (index >= 1 && size_t(index) < kModViaCount) ? uint8_t(*via_source(ModVia(index))) : kNoVia;
}

} // namespace orvel

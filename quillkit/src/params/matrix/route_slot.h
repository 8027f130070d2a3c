// One routing slot as a plain 12-byte record: what the audio path evaluates, the panels
// show and the sound text writes.
#pragma once

#include <cstdint>

namespace orvel {

struct RouteSlot {
    float amount = 0.0f;     // -1..1
    uint8_t destination = 0; // ModDest index: 0 (None) or 1..37
    uint8_t via = 255;       // ModSource index 0..12 of the second source, 255 for none
    uint8_t source = 0;      // ModSource index 0..12
    bool flip = false;
    bool bypassed = false;
    bool operator==(const RouteSlot&) const = default;
};
static_assert(sizeof(RouteSlot) == 12);

} // namespace orvel

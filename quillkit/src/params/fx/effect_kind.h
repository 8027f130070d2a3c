// The effect numbering used by the chain order, the per-effect tables, the rack and the
// chain-order slot parameters (which hold kind + 1).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace orvel {

/// One of the eight effects, numbered 0..7.
enum class EffectKind : uint8_t { Filter, Distortion, Chorus, Flanger, Delay, Reverb, Eq, Rotary };

inline constexpr size_t kEffectCount = 8;
inline constexpr const char* const kEffectKindNames[] = {"Filter", "Distortion", "Chorus", "Flanger",
                                                         "Delay",  "Reverb",     "EQ",     "Rotary"};

using EffectOrder = std::array<EffectKind, kEffectCount>;

inline constexpr EffectOrder kDefaultEffectOrder = {
    EffectKind::Filter, EffectKind::Distortion, EffectKind::Chorus, EffectKind::Flanger,
    EffectKind::Delay,  EffectKind::Reverb,     EffectKind::Eq,     EffectKind::Rotary,
};

// The chain order of the slot values: v in 1..8 names kind v - 1 (first mention wins,
// any other value places nothing), then every kind not named, ascending. Always a
// permutation of 0..7. No allocation: safe on the audio thread.
constexpr EffectOrder order_from_slots(std::span<const int32_t> slots) {
    EffectOrder order{};
    bool used[kEffectCount] = {};
    size_t n = 0;
    for (const int32_t v : slots) {
        if (v < 1 || v > static_cast<int32_t>(kEffectCount)) continue;
        const auto k = static_cast<size_t>(v - 1);
        if (used[k]) continue;
        used[k] = true;
        order[n++] = static_cast<EffectKind>(k);
    }
    for (size_t k = 0; k < kEffectCount; ++k)
        if (!used[k]) order[n++] = static_cast<EffectKind>(k);
    return order;
}

} // namespace orvel

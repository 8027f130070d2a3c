#include "quillview/src/modulation/sources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "framework/numeric.h"
#include "quillkit/src/params/enums.h"

namespace orvel::modulation {

namespace {
constexpr std::array<tk::Color, kSourceCount> kColors{
    tk::Color::hex(0xFF8A3D), tk::Color::hex(0x22C9DC), tk::Color::hex(0xCB63B6), tk::Color::hex(0x5ECE6D),
    tk::Color::hex(0x6A9DEA), tk::Color::hex(0x4DBBBB), tk::Color::hex(0xE6C44A), tk::Color::hex(0xA98BE8),
    tk::Color::hex(0xE8697A), tk::Color::hex(0xB0B6BE), tk::Color::hex(0xC7D26B), tk::Color::hex(0x7FD6B0),
    tk::Color::hex(0x3FA886),
};
constexpr std::array<const char*, kTargetCount + 1> kTargetLabels{
    "Off",
    "Pitch",
    "Pan",
    "Amp",
    "Vowel F2",
    "Vowel F1",
    "Formant Shift",
    "Grain Decay",
    "Grain Rise",
    "Grain Length",
    "Grain Octave",
    "Vibrato Depth",
    "Jitter",
    "Breath",
    "F2 Shift",
    "FX Filter Cutoff",
    "FX Filter Resonance",
    "FX Filter Mix",
    "FX Distortion Drive",
    "FX Distortion Tone",
    "FX Distortion Mix",
    "FX Chorus Rate",
    "FX Chorus Depth",
    "FX Chorus Mix",
    "FX Flanger Rate",
    "FX Flanger Depth",
    "FX Flanger Feedback",
    "FX Flanger Mix",
    "FX Delay Time",
    "FX Delay Feedback",
    "FX Delay Mix",
    "FX Reverb Size",
    "FX Reverb Damp",
    "FX Reverb Mix",
    "FX EQ Low Gain",
    "FX EQ Mid Freq",
    "FX EQ Mid Gain",
    "FX EQ High Gain",
};
uint8_t valid_source(uint8_t s) {
    return s < kSourceCount ? s : 0;
}
} // namespace

tk::Color source_color(uint8_t source) {
    return kColors[valid_source(source)];
}
const char* source_code(uint8_t source) {
    return kModSourceCodes[valid_source(source)];
}
const char* source_name(uint8_t source) {
    return kModSourceNames[valid_source(source)];
}
const char* target_label(uint8_t target) {
    return target <= kTargetCount ? kTargetLabels[target] : kTargetLabels[0];
}

RouteSnapshot route_snapshot(const std::array<MatrixSlotParams, presets::kRouteCount>& slots) {
    RouteSnapshot s(slots);
    for (size_t i = 0; i < slots.size(); ++i)
        s.slots[i].amount = slots[i].amt->value();
    return s;
}

std::vector<uint8_t> active_slots(const RouteSnapshot& snapshot) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < snapshot.slots.size(); ++i)
        if (snapshot.slots[i].destination != 0) out.push_back(static_cast<uint8_t>(i));
    return out;
}

size_t used_slots(const RouteSnapshot& snapshot) {
    return static_cast<size_t>(std::count_if(snapshot.slots.begin(), snapshot.slots.end(),
                                             [](const RouteSlot& s) { return s.destination != 0; }));
}

std::string join_names(const RouteSnapshot& snapshot, uint8_t source) {
    std::vector<uint8_t> taken;
    std::string out;
    for (const RouteSlot& s : snapshot.slots) {
        if (s.source != source || s.bypassed || s.destination == 0) continue;
        if (!std::isfinite(s.amount) || s.amount == 0.0f) continue;
        if (std::find(taken.begin(), taken.end(), s.destination) != taken.end()) continue;
        out += taken.empty() ? "\u2192 " : ", ";
        out += target_label(s.destination);
        taken.push_back(s.destination);
    }
    return out;
}

std::optional<std::pair<float, float>> route_range(std::span<const RouteSlot> slots, uint8_t target) {
    if (target == 0) return std::nullopt;
    const auto first = std::find_if(slots.begin(), slots.end(),
                                    [target](const RouteSlot& s) { return s.destination == target; });
    if (first == slots.end()) return std::nullopt;
    float lo = 0.0f, hi = 0.0f;
    for (auto it = first; it != slots.end(); ++it) {
        const RouteSlot& r = *it;
        if (r.destination != target || r.bypassed) continue;
        const float s_lo = is_bipolar(r.source) != r.flip ? -1.0f : 0.0f;
        const float v_lo = r.via == kNoVia ? 1.0f : is_bipolar(r.via) ? -1.0f : 0.0f;
        // Corners of [s_lo, 1] x [v_lo, 1].
        const float c[4] = {s_lo * v_lo, s_lo, v_lo, 1.0f};
        const float p_lo = *std::min_element(c, c + 4), p_hi = *std::max_element(c, c + 4);
        const float a = p_lo * r.amount, b = p_hi * r.amount;
        if (std::isnan(b)) {
            lo += a;
            hi += a;
        } else {
            lo += std::min(a, b);
            hi += std::max(a, b);
        }
    }
    return std::pair{lo, hi};
}

float apply_offset(uint8_t kind, float base, float offset) {
    switch (kind) {
    case 4:
    case 5:
    case 12:
    case 13:
        return base + offset;
    case 7:
    case 9:
        return base * std::exp2(2.0f * offset);
    case 8:
        return base * std::exp2(3.0f * offset);
    case 10:
        return base + 3.0f * offset;
    case 11:
        return base + 100.0f * offset;
    default: // Formant Shift and any other target show the base
        return base;
    }
}

std::string format_amount(float amount, bool pitch_target) {
    char buf[32];
    if (pitch_target) {
        const float st = 12.0f * amount;
        if (std::fabs(st) < 1.0f)
            std::snprintf(buf, sizeof buf, "%+d ct", num::round_to<int>(st * 100.0f));
        else
            std::snprintf(buf, sizeof buf, "%+.1f st", static_cast<double>(st));
    } else {
        std::snprintf(buf, sizeof buf, "%+.2f", static_cast<double>(amount));
    }
    return buf;
}

} // namespace orvel::modulation

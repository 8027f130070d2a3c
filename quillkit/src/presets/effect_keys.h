// The effect settings of a sound in their fixed sound-text order: the record field, the
// text key, the parameter and whether a sound text must carry the key; generated from
// the effect table (fx_fields.h). One list serves applying a sound, writing the sound
// text and reading it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "framework/params.h"
#include "quillkit/src/params/fx/fx_params.h"

namespace orvel::presets {

enum class FxValueKind : uint8_t { Number, Integer, Boolean, Enum };

// The enumeration behind an Enum entry (its written and display names).
enum class FxEnum : uint8_t { None, DistShape, ChorusShape, DelayType, ReverbType, FilterMode, RotarySpeed };

struct FxKey {
    const char* key; // sound text key
    FxValueKind kind;
    bool required;
    float FxDefaults::*number = nullptr; // Number
    uint8_t FxDefaults::*code = nullptr; // Integer, Enum
    bool FxDefaults::*flag = nullptr;    // Boolean
    FxEnum enumeration = FxEnum::None;
    fw::ParamRef (*param)(const FxParams&) = nullptr;
};

inline constexpr size_t kFxKeyCount = kFxNumberCount + kFxCodeCount;

// Sound text order (distortion, chorus, delay, reverb, flanger, filter, EQ, rotary).
std::span<const FxKey, kFxKeyCount> fx_keys();

} // namespace orvel::presets

/*
 * Builds, at compile time, the table that ties an effect setting's text key to its FxDefaults
 * field and its parameter. Code entries go in first, each at the text line the effect table names,
 * and number entries then fill the lines left over. A null key marks a free line, both during the
 * filling and in the final check.
 */
#include "quillkit/src/presets/effect_keys.h"

#include <array>

namespace orvel::presets {
namespace {

using ParamOf = fw::ParamRef (*)(const FxParams&);

// The field's type picks the overload: a uint8_t member is stored in code and leaves flag null, a
// bool member does the reverse.
constexpr FxKey code_key(const char* key, FxValueKind kind, bool required, uint8_t FxDefaults::*code,
                         FxEnum enumeration, ParamOf param) {
    return {key, kind, required, nullptr, code, nullptr, enumeration, param};
}
constexpr FxKey code_key(const char* key, FxValueKind kind, bool required, bool FxDefaults::*flag,
                         FxEnum enumeration, ParamOf param) {
    return {key, kind, required, nullptr, nullptr, flag, enumeration, param};
}

// The codes stand on their own text lines; the numbers fill the other lines in record
// order.
constexpr std::array<FxKey, kFxKeyCount> make_keys() {
    std::array<FxKey, kFxKeyCount> keys{};
#define ORVEL_FX_CODE_KEY(frame, record, type, value, param, text, kind, enumeration, line)                  \
    keys[line] =                                                                                             \
        code_key(#record, FxValueKind::kind, FxKeyText::text == FxKeyText::Required, &FxDefaults::record,    \
                 FxEnum::enumeration, [](const FxParams& f) { return fw::ParamRef(*f.param); });
    ORVEL_FX_CODES(ORVEL_FX_CODE_KEY)
#undef ORVEL_FX_CODE_KEY
    size_t next = 0;
#define ORVEL_FX_NUMBER_KEY(frame, record, value, param, text, destination)                                  \
    while (keys[next].key != nullptr)                                                                        \
        ++next;                                                                                              \
    keys[next++] = {#record,                                                                                 \
                    FxValueKind::Number,                                                                     \
                    FxKeyText::text == FxKeyText::Required,                                                  \
                    &FxDefaults::record,                                                                     \
                    nullptr,                                                                                 \
                    nullptr,                                                                                 \
                    FxEnum::None,                                                                            \
                    [](const FxParams& f) { return fw::ParamRef(*f.param); }};
    ORVEL_FX_NUMBERS(ORVEL_FX_NUMBER_KEY)
#undef ORVEL_FX_NUMBER_KEY
    return keys;
}

constexpr std::array<FxKey, kFxKeyCount> kKeys = make_keys();

// When two codes name one line, the second overwrites the first, the numbers run out one line
// early and a null key remains.
constexpr bool every_line_taken() {
    for (const FxKey& k : kKeys)
        if (k.key == nullptr) return false;
    return true;
}
static_assert(every_line_taken(), "two codes on one text line");

} // namespace

std::span<const FxKey, kFxKeyCount> fx_keys() {
    return std::span<const FxKey, kFxKeyCount>(kKeys);
}

} // namespace orvel::presets

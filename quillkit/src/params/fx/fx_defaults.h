// The effect settings a sound carries: the built-in defaults of the effect parameters,
// the effect block of every sound record and the result of FxParams::snapshot.
#pragma once

#include <cstdint>

#include "quillkit/src/params/fx/fx_fields.h"

namespace orvel {

/// The numbers of the effect table (in their parameters' units), then its 8-bit codes;
/// the member initialisers are the built-in default record (equal to the effects of
/// sound "Init").
struct FxDefaults {
#define ORVEL_FX_RECORD_NUMBER(frame, record, value, ...) float record = value;
    ORVEL_FX_NUMBERS(ORVEL_FX_RECORD_NUMBER)
#undef ORVEL_FX_RECORD_NUMBER
#define ORVEL_FX_RECORD_CODE(frame, record, type, value, ...) type record = value;
    ORVEL_FX_CODES(ORVEL_FX_RECORD_CODE)
#undef ORVEL_FX_RECORD_CODE

    bool operator==(const FxDefaults&) const = default;
};

static_assert(sizeof(FxDefaults) == (kFxNumberCount * sizeof(float) + kFxCodeCount + 3) / 4 * 4,
              "the numbers, then the codes, padded to 4 bytes");

inline constexpr FxDefaults kFxDefaults{};

} // namespace orvel

/*
 * Creates the six parameters of one modulation slot and lists them under local ids. The slot
 * number appears in the display names but not in the ids, so whoever gathers several slots into
 * one map has to make the ids distinct, as nested_array_param_ids does with a "_n" suffix.
 */
#include "quillkit/src/params/matrix/matrix_slot_params.h"

#include <string>

#include "quillkit/src/params/texts.h"

namespace orvel {

MatrixSlotParams::MatrixSlotParams(int n, ModSource source, ModDest destination, float amount) {
    const std::string prefix = "Mod " + std::to_string(n) + " ";
    src = std::make_unique<fw::EnumParam>(prefix + "Src", static_cast<int32_t>(source), kModSourceNames,
                                          kModSourceIds);
    dst = std::make_unique<fw::EnumParam>(prefix + "Dst", static_cast<int32_t>(destination), kModDestNames,
                                          kModDestIds);
    amt = std::make_unique<fw::FloatParam>(prefix + "Amt", amount, fw::FloatRange::linear(-1.0f, 1.0f));
    amt->with_smoother(fw::Smoothing::linear(20.0f)).with_value_to_string(decimal_text(2));
    // route_via reads index 0 as kNoVia, so a new slot starts without a second source.
    via = std::make_unique<fw::EnumParam>(prefix + "Via", 0, kModViaNames, kModViaIds);
    flip = std::make_unique<fw::BoolParam>(prefix + "Flip", false);
    byp = std::make_unique<fw::BoolParam>(prefix + "Bypass", false);
}

ParamMap MatrixSlotParams::param_map() const {
    return {{"src", *src, ""}, {"dst", *dst, ""},   {"amt", *amt, ""},
            {"via", *via, ""}, {"flip", *flip, ""}, {"byp", *byp, ""}};
}

} // namespace orvel

// Fuzz target: the sound text reader takes any bytes without crashing or reading out of
// bounds, and whatever it accepts writes back to a text it reads the same way.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "quillkit/src/presets/preset_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = orvel::preset_text::read(text);
    if (!record) return 0;
    const std::string written = orvel::preset_text::write(*record);
    const auto again = orvel::preset_text::read(written);
    if (!again) __builtin_trap();
    // The same record, byte for byte, apart from NaN payloads and the sign of zero.
    if (orvel::preset_text::write(*again) != written) __builtin_trap();
    return 0;
}

// The few Unicode services the preset code needs on UTF-8 text: White_Space trimming
// and splitting, and lower-casing for search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvel::presets {

// Byte length of the White_Space character that starts the text, 0 when none does.
// Only complete encodings count; broken sequences are never white space.
size_t space_length_at_front(std::string_view text);
std::string_view trim_unicode_space(std::string_view text);
// The non-empty pieces between runs of white space.
std::vector<std::string_view> split_unicode_space(std::string_view text);
// Lower case by the default case mapping for ASCII, Latin-1, Greek and Cyrillic capitals
// and the Kelvin sign; other characters are kept as they are.
std::string lower_case(std::string_view text);

} // namespace orvel::presets

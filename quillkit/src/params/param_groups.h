// Helpers shared by the nested parameter groups: renaming map entries into their
// group's ids and paths, and the persisted-field steps (which store nothing and only
// report the keys they are given).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/params.h"

namespace orvel {

using ParamMap = std::vector<fw::ParamMapEntry>;

// `group`, or `group` + "/" + the entry's own path.
std::string join_group(std::string_view group, std::string_view path);

// A nested group's entries: id = prefix + local id, path joined under `group_name`.
// Appends to `out`.
void prefix_nested_param_ids(ParamMap entries, std::string_view prefix, std::string_view group_name,
                             ParamMap& out);
// An array element's entries: id = local id + "_" + n, path joined under `group_name`.
void nested_array_param_ids(ParamMap entries, int n, std::string_view group_name, ParamMap& out);

// No group keeps a persisted field, so every key of a saved state's fields is unknown. They are
// reported in one trace line, whatever their number (a state may carry thousands): a single key
// as "Unknown serialized field name: {} (this may not be accurate when using nested param
// structs)", more as their count and the first few in key order. Values are ignored.
void report_unknown_fields(const fw::FieldMap& fields);
inline constexpr size_t kReportedFieldNames = 5;

// An array of N elements built by f(1) .. f(N) (for groups without a default constructor).
template <size_t N, typename F> auto indexed_array(F&& f) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return std::array{f(static_cast<int>(I) + 1)...};
    }
    (std::make_index_sequence<N>{});
}

} // namespace orvel

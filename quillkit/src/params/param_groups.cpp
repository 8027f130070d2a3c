#include "quillkit/src/params/param_groups.h"

#include "framework/log.h"

namespace orvel {

std::string join_group(std::string_view group, std::string_view path) {
    std::string g(group);
    if (!path.empty()) {
        g += '/';
        g += path;
    }
    return g;
}

void prefix_nested_param_ids(ParamMap entries, std::string_view prefix, std::string_view group_name,
                             ParamMap& out) {
    for (auto& e : entries) {
        out.push_back({std::string(prefix) + e.id, e.param, join_group(group_name, e.group)});
    }
}

void nested_array_param_ids(ParamMap entries, int n, std::string_view group_name, ParamMap& out) {
    for (auto& e : entries) {
        out.push_back({e.id + "_" + std::to_string(n), e.param, join_group(group_name, e.group)});
    }
}

void report_unknown_fields(const fw::FieldMap& fields) {
    for (const auto& [key, value] : fields) {
        fw::log::trace("Unknown serialized field name: " + key +
                       " (this may not be accurate when using nested param structs)");
    }
}

fw::FieldMap fields_with_prefix(const fw::FieldMap& fields, std::string_view prefix) {
    fw::FieldMap out;
    for (const auto& [key, value] : fields)
        if (key.size() >= prefix.size() && std::string_view(key).substr(0, prefix.size()) == prefix)
            out.emplace(key.substr(prefix.size()), value);
    return out;
}

fw::FieldMap fields_with_index(const fw::FieldMap& fields, int n) {
    const std::string suffix = "_" + std::to_string(n);
    fw::FieldMap out;
    for (const auto& [key, value] : fields)
        if (key.size() >= suffix.size() && std::string_view(key).substr(key.size() - suffix.size()) == suffix)
            out.emplace(key.substr(0, key.size() - suffix.size()), value);
    return out;
}

} // namespace orvel

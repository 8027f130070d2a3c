/*
 * Renames the entries of nested parameter groups while they are appended to a parent's map, and
 * traces the names of persisted fields that no group takes. Each nesting level puts its own name
 * in front of the path it receives, so the outermost group ends up first.
 */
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
    // The level is checked before any text is built, so a large field map costs nothing while
    // tracing is off.
    if (fields.empty() || !fw::log::enabled(fw::log::Level::Trace)) return;
    // A key is the state's own text: a long one is cut, so the line stays short.
    constexpr size_t kKeyBytes = 64;
    auto shown = [](const std::string& key) {
        // The appended bytes are the UTF-8 ellipsis, which marks a cut key.
        return key.size() <= kKeyBytes ? key : key.substr(0, kKeyBytes) + "\xe2\x80\xa6";
    };
    std::string line;
    if (fields.size() == 1) {
        line = "Unknown serialized field name: " + shown(fields.begin()->first);
    } else {
        line = "Unknown serialized field names: " + std::to_string(fields.size()) + ", first ";
        size_t n = 0;
        for (const auto& [key, value] : fields) {
            if (n == kReportedFieldNames) break;
            // The count rises after the test, so the first name gets no comma before it.
            if (n++) line += ", ";
            line += shown(key);
        }
    }
    fw::log::trace(line + " (this may not be accurate when using nested param structs)");
}

} // namespace orvel

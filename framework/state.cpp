#include "framework/state.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <variant>

#include "framework/log.h"
#include "framework/numeric.h"

namespace fw {

using nlohmann::json;

namespace {

constexpr size_t kMaxDepth = 64;

// Rejects documents nested deeper than any state we write, before the parser sees them.
bool nesting_within(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '{' || c == '[') {
            if (++depth > limit) return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// An id or key from an untrusted record as it goes into a log line: bounded in length;
// the logger itself escapes control characters.
std::string log_quoted(std::string_view s) {
    constexpr size_t kMax = 64;
    std::string out = "\"";
    out.append(s.substr(0, kMax));
    out += s.size() > kMax ? "\"..." : "\"";
    return out;
}

// A JSON number as a float parameter's plain value: finite doubles beyond float range
// become the largest float of their sign (the parameter clamps them into its range).
float json_number_to_float(double d) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (d > kMax) return std::numeric_limits<float>::max();
    if (d < -kMax) return -std::numeric_limits<float>::max();
    return static_cast<float>(d);
}

struct Pending {
    Param* param;
    std::variant<float, int64_t, bool> value;
};

// The entries one load skips, by kind: one log line per kind, with the count and the first
// few keys, however many a hostile record holds.
class Skips {
  public:
    void add(const char* kind, std::string_view key) {
        auto it = std::find_if(kinds_.begin(), kinds_.end(),
                               [&](const Kind& k) { return std::string_view(k.what) == kind; });
        if (it == kinds_.end()) it = kinds_.insert(kinds_.end(), Kind{kind, 0, {}});
        if (it->count++ < kShownKeys) it->keys.push_back(log_quoted(key));
    }
    void log() const {
        for (const Kind& k : kinds_) {
            std::string line = "state: skipped " + std::to_string(k.count) +
                               (k.count == 1 ? " entry (" : " entries (") + k.what + "): ";
            for (size_t i = 0; i < k.keys.size(); ++i)
                line += (i ? ", " : "") + k.keys[i];
            if (k.count > k.keys.size()) line += " and " + std::to_string(k.count - k.keys.size()) + " more";
            log::warn(line);
        }
    }

  private:
    static constexpr size_t kShownKeys = 5;
    struct Kind {
        const char* what;
        size_t count = 0;
        std::vector<std::string> keys;
    };
    std::vector<Kind> kinds_;
};

} // namespace

double float_to_json_double(float f) {
    // The float's shortest digits read as a double print short in JSON; when the
    // double's rounding to float would not give f back, keep the exact widening.
    // from_chars, not strtod: the host's locale must not change the decimal point.
    if (!std::isfinite(f)) return static_cast<double>(f);
    const std::string digits = num::shortest(f);
    double d = 0.0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), d);
    if (r.ec != std::errc()) return static_cast<double>(f);
    return static_cast<float>(d) == f ? d : static_cast<double>(f);
}

std::optional<double> NormalizedHostValues::between_steps(const Param& p) const {
    const std::optional<double> sent = p.host_sent();
    if (sent && *sent != p.held_normalized()) return sent;
    return std::nullopt;
}

std::string save_state(Params& params, std::string_view version, const HostValues* host) {
    json out = json::object();
    out["version"] = std::string(version);
    json p = json::object();
    json between = json::object();
    for (const auto& e : params.param_map()) {
        if (!e.param.param) continue;
        if (host && e.param->step_count())
            if (const std::optional<double> v = host->between_steps(*e.param.param)) between[e.id] = *v;
        json v = json::object();
        switch (e.param.kind) {
        case ParamKind::Float:
            v["f32"] = float_to_json_double(e.param.as_float()->unmodulated_value());
            break;
        case ParamKind::Int:
            v["i32"] = e.param.as_int()->value();
            break;
        case ParamKind::Bool:
            v["bool"] = e.param.as_bool()->value();
            break;
        case ParamKind::Enum:
            v["string"] = std::string(e.param.as_enum()->id());
            break;
        }
        p[e.id] = std::move(v);
    }
    out["params"] = std::move(p);
    json f = json::object();
    for (const auto& [k, val] : params.serialize_fields())
        f[k] = val;
    out["fields"] = std::move(f);
    // Only when there is something to keep: a state whose steps are all as held reads as ever.
    if (!between.empty()) out["host_values"][std::string(host->api())] = std::move(between);
    // Text that is not UTF-8 (a field value, say) is replaced, not thrown at the host.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

StateLoadResult load_state_unguarded(Params& params, std::string_view text, HostValues* host, Skips& skips) {
    StateLoadResult r;
    if (text.size() > kMaxStateBytes) {
        r.error = "state is larger than " + std::to_string(kMaxStateBytes) + " bytes";
        return r;
    }
    if (!nesting_within(text, kMaxDepth)) {
        r.error = "state is nested too deeply";
        return r;
    }
    json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        r.error = "state is not valid JSON";
        return r;
    }
    if (!doc.is_object()) {
        r.error = "state is not a JSON object";
        return r;
    }
    auto params_it = doc.find("params");
    if (params_it == doc.end() || !params_it->is_object()) {
        r.error = "state has no \"params\" object";
        return r;
    }
    auto version_it = doc.find("version");
    if (version_it != doc.end() && !version_it->is_string()) {
        r.error = "state \"version\" is not a string";
        return r;
    }
    auto fields_it = doc.find("fields");
    if (fields_it != doc.end() && !fields_it->is_object()) {
        r.error = "state \"fields\" is not an object";
        return r;
    }

    const auto map = params.param_map();
    std::unordered_map<std::string_view, const ParamMapEntry*> by_id;
    by_id.reserve(map.size());
    for (const auto& e : map)
        if (e.param.param) by_id.emplace(e.id, &e);

    auto skip = [&](const std::string& id, const char* why) {
        ++r.skipped;
        skips.add(why, id);
    };

    std::vector<Pending> pending;
    pending.reserve(map.size());
    for (const auto& [id, value] : params_it->items()) {
        auto found = by_id.find(id);
        if (found == by_id.end()) {
            skip(id, "unknown parameter id");
            continue;
        }
        const ParamMapEntry& e = *found->second;
        if (!value.is_object() || value.size() != 1) {
            skip(id, "value is not a one-key object");
            continue;
        }
        auto only = value.begin();
        const std::string& key = only.key();
        const json& v = only.value();
        switch (e.param.kind) {
        case ParamKind::Float: {
            if (key != "f32" || !v.is_number()) {
                skip(id, "expected an \"f32\" number");
                break;
            }
            const double d = v.get<double>();
            if (!std::isfinite(d)) {
                skip(id, "non-finite value");
                break;
            }
            pending.push_back({e.param.param, json_number_to_float(d)});
            break;
        }
        case ParamKind::Int: {
            if (key != "i32" || !(v.is_number_integer())) {
                skip(id, "expected an \"i32\" integer");
                break;
            }
            int64_t i = v.is_number_unsigned()
                            ? static_cast<int64_t>(std::min<uint64_t>(v.get<uint64_t>(), INT64_MAX))
                            : v.get<int64_t>();
            pending.push_back({e.param.param, i});
            break;
        }
        case ParamKind::Bool:
            if (key != "bool" || !v.is_boolean()) {
                skip(id, "expected a \"bool\" boolean");
                break;
            }
            pending.push_back({e.param.param, v.get<bool>()});
            break;
        case ParamKind::Enum: {
            if (key != "string" || !v.is_string()) {
                skip(id, "expected a \"string\" variant id");
                break;
            }
            auto index = e.param.as_enum()->index_of_id(v.get_ref<const std::string&>());
            if (!index) {
                skip(id, "unknown variant id");
                break;
            }
            pending.push_back({e.param.param, static_cast<int64_t>(*index)});
            break;
        }
        }
    }

    // What the host read between steps: an aid to the host, never a reason to refuse the sound.
    std::vector<std::pair<const ParamMapEntry*, double>> host_values;
    auto host_it = doc.find("host_values");
    if (host && host_it != doc.end()) {
        const json* mine = nullptr;
        if (!host_it->is_object())
            skips.add("host values not an object", "host_values");
        else if (auto it = host_it->find(std::string(host->api())); it != host_it->end()) {
            if (it->is_object())
                mine = &*it;
            else
                skips.add("host values not an object", host->api());
        }
        if (mine) {
            for (const auto& [id, value] : mine->items()) {
                auto found = by_id.find(id);
                if (found == by_id.end() || !found->second->param->step_count())
                    skips.add("host value of no stepped parameter", id);
                else if (!value.is_number() || !std::isfinite(value.get<double>()))
                    skips.add("host value not a finite number", id);
                else
                    host_values.emplace_back(found->second, value.get<double>());
            }
        }
    }

    FieldMap fields;
    if (fields_it != doc.end()) {
        for (const auto& [k, v] : fields_it->items()) {
            if (v.is_string())
                fields.emplace(k, v.get<std::string>());
            else
                skips.add("field not a string", k);
        }
    }

    // A record of which nothing can be used is no state of ours: refused, so that the host
    // hears of it and the sound stays as it was.
    if (pending.empty() && r.skipped > 0) {
        r.error =
            "no entry of the state's \"params\" could be used (" + std::to_string(r.skipped) + " skipped)";
        return r;
    }

    // Everything is validated: apply.
    for (const auto& p : pending) {
        switch (p.param->kind()) {
        case ParamKind::Float:
            static_cast<FloatParam*>(p.param)->set_plain(std::get<float>(p.value));
            break;
        case ParamKind::Int:
        case ParamKind::Enum: {
            const int64_t i = std::get<int64_t>(p.value);
            static_cast<IntParam*>(p.param)->set_plain(
                static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(i, INT32_MIN), INT32_MAX)));
            break;
        }
        case ParamKind::Bool:
            static_cast<BoolParam*>(p.param)->set_plain(std::get<bool>(p.value));
            break;
        }
        ++r.applied;
    }
    // The host reads the steps held, missing ids' included, unless the record says otherwise.
    for (const auto& e : map)
        if (e.param.param) e.param->forget_host_sent();
    if (host) {
        host->forget_all();
        for (const auto& [entry, value] : host_values)
            if (!host->restore(*entry->param.param, value))
                skips.add("host value of another step", entry->id);
    }
    params.deserialize_fields(fields);
    r.ok = true;
    return r;
}

} // namespace

StateLoadResult load_state(Params& params, std::string_view text, HostValues* host) {
    // Nothing is applied before validation has finished, so an exception (only memory
    // exhaustion is expected) leaves the parameters as they were.
    Skips skips;
    try {
        StateLoadResult r = load_state_unguarded(params, text, host, skips);
        skips.log();
        return r;
    } catch (const std::exception& e) {
        StateLoadResult r;
        r.error = std::string("state could not be read: ") + e.what();
        return r;
    } catch (...) {
        StateLoadResult r;
        r.error = "state could not be read";
        return r;
    }
}

} // namespace fw

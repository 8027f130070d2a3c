// Saved state: {"version": "...", "params": {id: {"f32"|"i32"|"bool"|"string": v}}, "fields": {...}},
// and, only when a host left a stepped parameter between two steps, "host_values":
// {api: {id: v}}: what that host read of each such parameter, in its API's units, so that it
// reads the same after a load (a reader that does not know the key loads the steps alone).
// Loading parses and validates the whole record before anything is applied.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/params.h"

namespace fw {

// What a host reads of its stepped parameters, in its API's own units.
class HostValues {
  public:
    virtual ~HostValues() = default;
    // The record's key for these values.
    virtual std::string_view api() const = 0;
    // What the host reads of stepped parameter `p` when that is not its step's own value.
    virtual std::optional<double> between_steps(const Param& p) const = 0;
    // Keeps `value` as what the host reads of `p` when it means the step `p` holds; false when
    // it does not. Every value the host sent is forgotten before.
    virtual bool restore(Param& p, double value) = 0;
    // Ends whatever the host sent, beyond what the parameters keep themselves.
    virtual void forget_all() {}
};

// Normalised values, as the parameters keep them (VST3).
class NormalizedHostValues final : public HostValues {
  public:
    explicit NormalizedHostValues(std::string api) : api_(std::move(api)) {}
    std::string_view api() const override { return api_; }
    std::optional<double> between_steps(const Param& p) const override;
    bool restore(Param& p, double value) override { return p.keep_host_sent(value); }

  private:
    std::string api_;
};

// The largest state a load reads. A full state of the instrument is about 5 KB (8 KB with every
// stepped parameter between steps); this leaves room for far larger trees and bounds what a
// hostile record costs: the whole document is built before anything applies.
inline constexpr size_t kMaxStateBytes = 1u << 20;

struct StateLoadResult {
    bool ok = false;
    std::string error; // set when !ok
    int applied = 0;   // parameters set
    int skipped = 0;   // entries skipped (unknown id, wrong type, non-finite)
};

// Writes every parameter of the map under its id; floats read back bit-exact; with `host`, the
// values between steps that it reads.
std::string save_state(Params& params, std::string_view version, const HostValues* host = nullptr);

// A record over kMaxStateBytes, malformed JSON, a wrong top-level shape, a non-object "params"
// or one none of whose entries can be used fails and changes nothing. Unknown ids and wrongly
// typed values are skipped, logged in one line per kind (the count and the first keys);
// out-of-range values are clamped, non-finite floats skipped, missing ids kept.
// A load ends every value a host sent; then `host` gets back what the record holds under its
// API for the steps now held (an entry that means another step is skipped).
StateLoadResult load_state(Params& params, std::string_view json, HostValues* host = nullptr);

// The JSON number text for a float that reads back to the same float.
double float_to_json_double(float f);

} // namespace fw

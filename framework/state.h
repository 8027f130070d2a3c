// Saved state: {"version": "...", "params": {id: {"f32"|"i32"|"bool"|"string": v}}, "fields": {...}}.
// Loading parses and validates the whole record before anything is applied.
#pragma once

#include <string>
#include <string_view>

#include "framework/params.h"

namespace fw {

struct StateLoadResult {
    bool ok = false;
    std::string error; // set when !ok
    int applied = 0;   // parameters set
    int skipped = 0;   // entries skipped (unknown id, wrong type, non-finite)
};

// Writes every parameter of the map under its id; floats read back bit-exact.
std::string save_state(Params& params, std::string_view version);

// Malformed JSON, a wrong top-level shape or a non-object "params" fails and changes
// nothing. Unknown ids and wrongly typed values are skipped with one log line each,
// out-of-range values are clamped, non-finite floats skipped, missing ids kept.
StateLoadResult load_state(Params& params, std::string_view json);

// The JSON number text for a float that reads back to the same float.
double float_to_json_double(float f);

} // namespace fw

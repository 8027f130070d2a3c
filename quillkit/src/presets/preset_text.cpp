/*
 * Writes a sound record as text, one `key = value` line per setting below a fixed first line, and
 * reads such text back. Writing runs through the settings in a fixed order. Reading checks the
 * first line, splits the rest into a PresetKeyMap and then asks for each key by name, so the order
 * of the lines does not matter. Both directions share the effect key table and the written name
 * lists, which keeps them in step. The first failure ends a read and comes back as a message in
 * place of a record.
 */
#include "quillkit/src/presets/preset_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "framework/params.h"
#include "quillkit/src/presets/effect_keys.h"
#include "quillkit/src/presets/unicode_text.h"

namespace orvel::preset_text {
namespace {

using presets::FxEnum;
using presets::FxKey;
using presets::FxValueKind;
using presets::PresetEffects;
using presets::PresetRecord;

// The names the writer uses, in variant order. The reader also takes each
// enumeration's display names (EnumTexts<E>::names).
constexpr const char* kModelWritten[] = {"Fof", "Vosim"};
constexpr const char* kTableWritten[] = {"Bass", "Tenor", "Alto", "Soprano"};
// match_names rewrites two further spellings to "ReverseSaw" and "SampleAndHold", so renaming
// either entry here would also break those spellings.
constexpr const char* kShapeWritten[] = {"Sine", "Triangle", "Saw", "ReverseSaw", "Square", "SampleAndHold"};
constexpr const char* kSyncWritten[] = {
    "Off",          "Bars4",         "Bars2",          "Bar",
    "Half",         "Quarter",       "QuarterTriplet", "EighthDotted",
    "Eighth",       "EighthTriplet", "Sixteenth",      "SixteenthTriplet",
    "ThirtySecond",
};
constexpr const char* kSourceWritten[] = {"Env1",     "Env2",     "Lfo1",      "Lfo2",       "Velocity",
                                          "KeyTrack", "ModWheel", "PitchBend", "Aftertouch", "Random",
                                          "Breath",   "Pedal",    "PedalLatch"};
constexpr const char* kDistWritten[] = {"Soft", "Hard", "Fold"};
constexpr const char* kChorusWritten[] = {"Sine", "Triangle"};
constexpr const char* kDelayWritten[] = {"Digital", "PingPong", "Tape", "Bbd"};
constexpr const char* kReverbWritten[] = {"Room", "Hall", "Plate"};
constexpr const char* kFilterWritten[] = {"Lowpass", "Highpass", "Bandpass", "Notch"};
constexpr const char* kRotaryWritten[] = {"Stop", "Slow", "Fast"};

// Leads from an enumeration type to its written names, so that read_enum can find the list at
// compile time. An enumeration read through read_enum needs a specialisation here.
template <typename E> struct Written;
template <> struct Written<SoundModel> {
    static constexpr std::span<const char* const> names{kModelWritten};
};
template <> struct Written<VowelTable> {
    static constexpr std::span<const char* const> names{kTableWritten};
};
template <> struct Written<LfoShape> { static constexpr std::span<const char* const> names{kShapeWritten}; };
template <> struct Written<SyncDivision> {
    static constexpr std::span<const char* const> names{kSyncWritten};
};
template <> struct Written<ModSource> {
    static constexpr std::span<const char* const> names{kSourceWritten};
};
template <> struct Written<ModDest> { static constexpr std::span<const char* const> names{kModDestNames}; };
template <> struct Written<DistShape> { static constexpr std::span<const char* const> names{kDistWritten}; };
template <> struct Written<ChorusShape> {
    static constexpr std::span<const char* const> names{kChorusWritten};
};
template <> struct Written<DelayType> { static constexpr std::span<const char* const> names{kDelayWritten}; };
template <> struct Written<ReverbType> {
    static constexpr std::span<const char* const> names{kReverbWritten};
};
template <> struct Written<FilterMode> {
    static constexpr std::span<const char* const> names{kFilterWritten};
};
template <> struct Written<RotarySpeed> {
    static constexpr std::span<const char* const> names{kRotaryWritten};
};

// Stops the build when a sync division or modulation source is added without a written name. The
// other lists above have no such check here, so they must be extended by hand together with their
// enumeration.
static_assert(std::size(kSyncWritten) == kSyncDivisionCount && std::size(kSourceWritten) == kModSourceCount);

// The run-time counterpart of Written, for effect keys that carry their enumeration as a value.
// None gives an empty list.
std::span<const char* const> written_names(FxEnum e) {
    switch (e) {
    case FxEnum::DistShape:
        return Written<DistShape>::names;
    case FxEnum::ChorusShape:
        return Written<ChorusShape>::names;
    case FxEnum::DelayType:
        return Written<DelayType>::names;
    case FxEnum::ReverbType:
        return Written<ReverbType>::names;
    case FxEnum::FilterMode:
        return Written<FilterMode>::names;
    case FxEnum::RotarySpeed:
        return Written<RotarySpeed>::names;
    case FxEnum::None:
        break;
    }
    return {};
}

// The written name of index i, or of index 0 when i is outside the list.
std::string_view name_or_first(std::span<const char* const> names, size_t i) {
    // The list must hold at least one name, since index 0 is read for any index past the end.
    // Shape code 9 of the six shapes is written as "Sine".
    return names[i < names.size() ? i : 0];
}

// Nothing is escaped: a '#' in a value would be cut off as a remark when read back, and a line
// break would start a new line.
std::string& line(std::string& text, std::string_view key, std::string_view value) {
    text.append(key).append(" = ").append(value).push_back('\n');
    return text;
}

// Serves both for keys and for error texts: "mod_env_" and "attack" give "mod_env_attack", while
// "missing key: " and "rise" give "missing key: rise".
std::string with_key(std::string_view pattern_before, std::string_view key, std::string_view after = {}) {
    std::string s(pattern_before);
    s.append(key).append(after);
    return s;
}

} // namespace

// ------------------------------------------------------------------------- writer

std::string format_number(float x) {
    // These go first because the code below needs digits and an 'e' in the output of to_chars,
    // which neither NaN nor an infinity has.
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // Negative zero also ends here and loses its sign.
    if (x == 0.0f) return "0";
    // Shortest round-trip digits in scientific form: d[.ddd]e±XX, value d.ddd x 10^E.
    char buf[64];
    // The sign is left out and put back later, so the first character is a digit. A float needs at
    // most nine digits for a round trip, so the buffer is ample and the result's error code need
    // not be looked at.
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    const size_t epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.') digits.push_back(c);
    int exp10 = 0;
    // from_chars takes a minus sign but not a plus sign, so a '+' after the 'e' is skipped first.
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    // Moving the point in front of the first digit adds one to the exponent: 12.5 is "1.25e+01",
    // so the digits are "125" and e is 2.
    const int e = exp10 + 1; // magnitude 0.d1...dk x 10^e
    const int k = static_cast<int>(digits.size());
    std::string out = x < 0 ? "-" : "";
    // The number is below 1, with -e zeros after the point: 0.05 is "5e-02", so e is -1 and the
    // result is "0." + "0" + "5".
    if (e <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-e), '0');
        out += digits;
    } else if (e < k) {
        // The point falls inside the digits: "125" with e = 2 gives "12" + "." + "5".
        out.append(digits, 0, static_cast<size_t>(e));
        out += '.';
        out.append(digits, static_cast<size_t>(e));
    } else {
        // A whole number, filled up with zeros: 300 is "3e+02", so e is 3, there is one digit, and
        // two zeros follow it.
        out += digits;
        out.append(static_cast<size_t>(e - k), '0');
    }
    return out;
}

std::string write_header() {
    std::string text(kHeader);
    text.push_back('\n');
    return text;
}

std::string& write_f32(std::string& text, std::string_view key, float value) {
    return line(text, key, format_number(value));
}

// Any model that the caller does not recognise as Vosim is written as "Fof".
std::string& write_model(std::string& text, std::string_view key, bool vosim) {
    return line(text, key, kModelWritten[vosim ? 1 : 0]);
}

std::string& write_vowel_table(std::string& text, std::string_view key, uint8_t table) {
    return line(text, key, name_or_first(kTableWritten, table)); // 4 or more: Bass
}

// `n` is the number used in the key, counted from 1. A shape or sync code outside its list is
// written as "Sine" or "Off".
std::string& write_lfo(std::string& text, int n, float rate, float delay, uint8_t sync, uint8_t shape) {
    const std::string p = "lfo" + std::to_string(n) + "_";
    write_f32(text, p + "rate", rate);
    line(text, p + "shape", name_or_first(kShapeWritten, shape));
    line(text, p + "sync", name_or_first(kSyncWritten, sync));
    return write_f32(text, p + "delay", delay);
}

// An empty prefix gives the plain keys "attack" to "release". read_envelope builds its keys the
// same way, so a renamed key must change in both.
std::string& write_envelope(std::string& text, std::string_view prefix, float attack, float decay,
                            float sustain, float release) {
    write_f32(text, with_key(prefix, "attack"), attack);
    write_f32(text, with_key(prefix, "decay"), decay);
    write_f32(text, with_key(prefix, "sustain"), sustain);
    return write_f32(text, with_key(prefix, "release"), release);
}

// Writes a line for each entry of the key table, optional ones included, by following the entry's
// member pointer into `e`. A new effect setting of an existing kind therefore needs no change
// here.
std::string& write_effects(std::string& text, const PresetEffects& e) {
    for (const FxKey& k : presets::fx_keys()) {
        switch (k.kind) {
        case FxValueKind::Number:
            write_f32(text, k.key, e.*k.number);
            break;
        case FxValueKind::Integer:
            // The code is a small unsigned integer; to_string prints it as a number, where
            // appending it directly would add a character.
            line(text, k.key, std::to_string(e.*k.code));
            break;
        case FxValueKind::Boolean:
            line(text, k.key, e.*k.flag ? "true" : "false");
            break;
        case FxValueKind::Enum:
            line(text, k.key, name_or_first(written_names(k.enumeration), e.*k.code));
            break;
        }
    }
    return text;
}

// Slots are numbered from 1 in the text. Empty slots are written too, because read_record asks for
// the source, destination and amount of all of them and fails when one is absent.
std::string& write_routes(std::string& text, const std::array<RouteTriple, presets::kRouteCount>& routes) {
    for (size_t i = 0; i < routes.size(); ++i) {
        const std::string p = "mod" + std::to_string(i + 1) + ".";
        line(text, p + "src", name_or_first(kSourceWritten, routes[i].source));
        line(text, p + "dst", name_or_first(kModDestNames, routes[i].destination));
        write_f32(text, p + "amt", routes[i].amount);
    }
    return text;
}

float gain_to_db(float gain) {
    // The floor keeps silence finite: a gain of 0 becomes about -100 dB rather than minus
    // infinity, and -100 dB is the level at which gain_from_db returns 0.
    return 20.0f * std::log10(num::fmax(gain, 0.00001f));
}

// Each key that read_record requires has to be written here under the same name, or the text made
// here could not be read back.
std::string write(const PresetRecord& r) {
    std::string t = write_header();
    t.reserve(4096);
    write_model(t, "model", r.model == static_cast<uint8_t>(SoundModel::Vosim));
    write_vowel_table(t, "vowel_table", r.vowel_table);
    for (int n = 1; n <= 2; ++n) {
        // The keys count the LFOs from 1, the record's arrays from 0.
        const size_t i = static_cast<size_t>(n - 1);
        write_lfo(t, n, r.lfo_rate[i], r.lfo_delay[i], r.lfo_sync[i], r.lfo_shape[i]);
    }
    write_f32(t, "rise", r.rise);
    write_f32(t, "grain_decay", r.grain_decay);
    write_f32(t, "length", r.length);
    write_f32(t, "octave", r.octave);
    write_f32(t, "vowel_x", r.vowel_x);
    write_f32(t, "vowel_y", r.vowel_y);
    write_f32(t, "vib_rate", r.vib_rate);
    write_f32(t, "vib_depth", r.vib_depth);
    write_f32(t, "jitter", r.jitter);
    write_f32(t, "breath", r.breath);
    write_f32(t, "glide", r.glide);
    write_f32(t, "spread", r.spread);
    write_envelope(t, "", r.attack, r.decay, r.sustain, r.release);
    write_envelope(t, "mod_env_", r.mod_env_attack, r.mod_env_decay, r.mod_env_sustain, r.mod_env_release);
    write_effects(t, r.effects);
    write_f32(t, "width", r.width);
    // The level stays in dB in the text; the conversion to a linear gain happens in
    // PresetRecord::apply.
    write_f32(t, "gain_db", r.gain_db);
    for (size_t k = 0; k < presets::kFormantCount; ++k) {
        const std::string p = "f" + std::to_string(k + 1) + ".";
        write_f32(t, p + "freq", r.formant_freq[k]);
        write_f32(t, p + "db", r.formant_db[k]);
    }
    // write_routes takes plain codes instead of the record's route type, so the enumerators are
    // converted first.
    std::array<RouteTriple, presets::kRouteCount> routes{};
    for (size_t i = 0; i < routes.size(); ++i)
        routes[i] = {static_cast<uint8_t>(r.routes[i].source), static_cast<uint8_t>(r.routes[i].destination),
                     r.routes[i].amount};
    return write_routes(t, routes);
}

// ------------------------------------------------------------------------- reader

std::string_view trim_space(std::string_view t) {
    return presets::trim_unicode_space(t);
}

// A key with nothing after its '=' is present with an empty value, so it succeeds here; only an
// absent key fails. The number readers below report an empty value themselves.
Expected<std::string> PresetKeyMap::get(std::string_view key) const {
    const auto it = map_.find(key);
    if (it == map_.end()) return Expected<std::string>::failure(with_key("missing key: ", key));
    return it->second;
}

Expected<float> PresetKeyMap::get_f32(std::string_view key) const {
    const auto it = map_.find(key);
    if (it == map_.end()) return Expected<float>::failure(with_key("missing key: ", key));
    const std::string& v = it->second;
    // Tested apart from the parsing so that an empty value gets a message of its own.
    if (v.empty())
        return Expected<float>::failure(with_key("", key, ": cannot parse float from empty string"));
    const std::optional<float> f = fw::parse_decimal(v);
    if (!f) return Expected<float>::failure(with_key("", key, ": invalid float literal"));
    return *f;
}

Expected<int32_t> PresetKeyMap::get_int(std::string_view key) const {
    const auto it = map_.find(key);
    if (it == map_.end()) return Expected<int32_t>::failure(with_key("missing key: ", key));
    // A view on the stored text, so taking off the sign below leaves the map unchanged.
    std::string_view v = it->second;
    if (v.empty())
        return Expected<int32_t>::failure(with_key("", key, ": cannot parse integer from empty string"));
    bool negative = false;
    if (v.front() == '+' || v.front() == '-') {
        negative = v.front() == '-';
        v.remove_prefix(1);
        // A sign with no digit after it is refused here, as the loop would not run and the result
        // would be 0.
        if (v.empty())
            return Expected<int32_t>::failure(with_key("", key, ": invalid digit found in string"));
    }
    // Digit by digit, the first fault wins (a bad character or leaving the range).
    int64_t acc = 0;
    // The range is checked after each digit, so the 64-bit sum never gets more than one digit past
    // the 32-bit range and cannot overflow, however long the text is.
    for (char c : v) {
        if (c < '0' || c > '9')
            return Expected<int32_t>::failure(with_key("", key, ": invalid digit found in string"));
        // A negative number is built downwards, which lets "-2147483648" through although its
        // positive counterpart does not fit.
        acc = acc * 10 + (negative ? -(c - '0') : (c - '0'));
        if (acc > std::numeric_limits<int32_t>::max())
            return Expected<int32_t>::failure(with_key("", key, ": number too large to fit in target type"));
        if (acc < std::numeric_limits<int32_t>::min())
            return Expected<int32_t>::failure(with_key("", key, ": number too small to fit in target type"));
    }
    return static_cast<int32_t>(acc);
}

// Only the exact lower-case words count; "True" or "1" fails with the value quoted in the message.
Expected<bool> PresetKeyMap::get_bool(std::string_view key) const {
    const auto v = get(key);
    if (!v) return Expected<bool>::failure(v.error());
    if (*v == "true") return true;
    if (*v == "false") return false;
    return Expected<bool>::failure(with_key("", key, ": expected true/false, got " + *v));
}

// Passes over the first line without looking at it, since read has already compared it with the
// header. Keys are not checked against a known set here.
Expected<PresetKeyMap> parse_lines(std::string_view text) {
    PresetKeyMap map;
    size_t pos = text.find('\n');
    if (pos == std::string_view::npos) return map; // the header alone
    ++pos;
    for (size_t number = 2; pos < text.size(); ++number) {
        size_t end = text.find('\n', pos);
        std::string_view l =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // A last line without a line break is still handled; `pos` then moves to the end of the
        // text, which stops the loop.
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (end != std::string_view::npos && !l.empty() && l.back() == '\r') l.remove_suffix(1);
        // Remarks are cut before the '=' is looked for, so "# rise = 3" vanishes and "rise = 3 #
        // ms" keeps only the setting.
        if (const size_t hash = l.find('#'); hash != std::string_view::npos) l = l.substr(0, hash);
        l = trim_space(l);
        if (l.empty()) continue;
        // The first '=' splits the line and later ones belong to the value: "a = b = c" gives key
        // "a" and value "b = c".
        const size_t eq = l.find('=');
        if (eq == std::string_view::npos)
            return Expected<PresetKeyMap>::failure("line " + std::to_string(number) +
                                                   ": expected `key = value`");
        // The map gets strings of its own, so it does not depend on `text` staying alive.
        map.set(std::string(trim_space(l.substr(0, eq))), std::string(trim_space(l.substr(eq + 1))));
    }
    return map;
}

namespace {

// The index that a value names among a list's display names and written names.
std::optional<size_t> match_names(std::string_view value, std::span<const char* const> display,
                                  std::span<const char* const> written) {
    // These two spellings are rewritten before the search, whichever list is being searched. Apart
    // from them a name must match exactly, including case.
    std::string_view v = value;
    if (v == "SampleHold")
        v = "SampleAndHold";
    else if (v == "RSaw")
        v = "ReverseSaw";
    for (size_t i = 0; i < written.size(); ++i) {
        // `written` sets the length of the search, so a display list that is shorter is not read
        // past its end. The lowest index wins when a name stands in both lists at different
        // places.
        if (i < display.size() && v == display[i]) return i;
        if (v == written[i]) return i;
    }
    return std::nullopt;
}

// The position in the lists becomes the code, so both lists must follow the order of the
// enumeration. An unknown name fails with key and value, as in "unknown model: Foo".
Expected<uint8_t> read_code(const PresetKeyMap& map, std::string_view key,
                            std::span<const char* const> display, std::span<const char* const> written) {
    const auto v = map.get(key);
    if (!v) return Expected<uint8_t>::failure(v.error());
    const std::optional<size_t> i = match_names(*v, display, written);
    if (!i) return Expected<uint8_t>::failure("unknown " + std::string(key) + ": " + *v);
    return static_cast<uint8_t>(*i);
}

// The display side of written_names; both need a case for the same enumerations. An enumeration
// without one gives empty lists, and then no name matches.
std::span<const char* const> display_names(FxEnum e) {
    switch (e) {
    case FxEnum::DistShape:
        return EnumTexts<DistShape>::names;
    case FxEnum::ChorusShape:
        return EnumTexts<ChorusShape>::names;
    case FxEnum::DelayType:
        return EnumTexts<DelayType>::names;
    case FxEnum::ReverbType:
        return EnumTexts<ReverbType>::names;
    case FxEnum::FilterMode:
        return EnumTexts<FilterMode>::names;
    case FxEnum::RotarySpeed:
        return EnumTexts<RotarySpeed>::names;
    case FxEnum::None:
        break;
    }
    return {};
}

// Reads into `out`; returns the error text of the first failure, if any.
#define ORVEL_TRY(target, expr)                                                                              \
    do {                                                                                                     \
        auto r_ = (expr);                                                                                    \
        if (!r_) return r_.error();                                                                          \
        target = *r_;                                                                                        \
    } while (0)

// The first key that fails ends the function. Members read before it keep their new values, so a
// caller must not use them after an error.
std::optional<std::string> read_envelope(const PresetKeyMap& m, std::string_view prefix, float& a, float& d,
                                         float& s, float& r) {
    ORVEL_TRY(a, m.get_f32(with_key(prefix, "attack")));
    ORVEL_TRY(d, m.get_f32(with_key(prefix, "decay")));
    ORVEL_TRY(s, m.get_f32(with_key(prefix, "sustain")));
    ORVEL_TRY(r, m.get_f32(with_key(prefix, "release")));
    return std::nullopt;
}

std::optional<std::string> read_lfo(const PresetKeyMap& m, int n, PresetRecord& rec) {
    const size_t i = static_cast<size_t>(n - 1);
    const std::string p = "lfo" + std::to_string(n) + "_";
    ORVEL_TRY(rec.lfo_rate[i], m.get_f32(p + "rate"));
    ORVEL_TRY(rec.lfo_shape[i],
              read_code(m, p + "shape", EnumTexts<LfoShape>::names, Written<LfoShape>::names));
    // Sync and delay may be absent, unlike rate and shape. They are set to "Off" and 0 first, so
    // the result does not depend on what the record held before.
    rec.lfo_sync[i] = 0;
    if (m.contains(p + "sync"))
        ORVEL_TRY(rec.lfo_sync[i],
                  read_code(m, p + "sync", EnumTexts<SyncDivision>::names, Written<SyncDivision>::names));
    rec.lfo_delay[i] = 0.0f;
    if (m.contains(p + "delay")) ORVEL_TRY(rec.lfo_delay[i], m.get_f32(p + "delay"));
    return std::nullopt;
}

// `suffix` picks the column: "freq" reads "f1.freq" to "f5.freq", "db" reads "f1.db" to "f5.db".
std::optional<std::string> read_formants(const PresetKeyMap& m, std::string_view suffix,
                                         std::array<float, presets::kFormantCount>& out) {
    for (size_t k = 0; k < out.size(); ++k)
        ORVEL_TRY(out[k], m.get_f32("f" + std::to_string(k + 1) + "." + std::string(suffix)));
    return std::nullopt;
}

std::optional<std::string> read_effects(const PresetKeyMap& m, PresetEffects& e) {
    e = kFxDefaults; // what an absent optional key reads as
    for (const FxKey& k : presets::fx_keys()) {
        // A required key goes on even when it is absent, so that the getter below reports it as
        // missing. An optional one keeps the default set above.
        if (!k.required && !m.contains(k.key)) continue;
        switch (k.kind) {
        case FxValueKind::Number:
            ORVEL_TRY(e.*k.number, m.get_f32(k.key));
            break;
        case FxValueKind::Integer: {
            // Read at full width and limited before it is narrowed: 257 becomes 4, whereas
            // narrowing first would turn it into 1. Values of 0 or less become 1.
            int32_t v = 0;
            ORVEL_TRY(v, m.get_int(k.key));
            e.*k.code = static_cast<uint8_t>(std::min(std::max(v, 1), 4));
            break;
        }
        case FxValueKind::Boolean:
            ORVEL_TRY(e.*k.flag, m.get_bool(k.key));
            break;
        case FxValueKind::Enum:
            ORVEL_TRY(e.*k.code,
                      read_code(m, k.key, display_names(k.enumeration), written_names(k.enumeration)));
            break;
        }
    }
    return std::nullopt;
}

// Apart from the sync and delay of the LFOs and the optional effect keys, a missing key fails the
// whole read. The order of the steps decides which fault is reported when there are several. Keys
// that are not asked for are ignored.
std::optional<std::string> read_record(const PresetKeyMap& m, PresetRecord& r) {
    if (auto e = read_envelope(m, "", r.attack, r.decay, r.sustain, r.release)) return e;
    if (auto e = read_envelope(m, "mod_env_", r.mod_env_attack, r.mod_env_decay, r.mod_env_sustain,
                               r.mod_env_release))
        return e;
    for (int n = 1; n <= 2; ++n)
        if (auto e = read_lfo(m, n, r)) return e;
    for (size_t i = 0; i < presets::kRouteCount; ++i) {
        const std::string p = "mod" + std::to_string(i + 1) + ".";
        presets::PresetRoute& route = r.routes[i];
        ORVEL_TRY(route.source, read_enum<ModSource>(m, p + "src"));
        std::string dst;
        ORVEL_TRY(dst, m.get(p + "dst"));
        // This name is accepted but leaves the slot empty instead of failing as unknown. The
        // slot's source and amount are still read and kept.
        if (dst == "F1Freq")
            route.destination = ModDest::None;
        else
            ORVEL_TRY(route.destination, read_enum<ModDest>(m, p + "dst"));
        ORVEL_TRY(route.amount, m.get_f32(p + "amt"));
    }
    // Read into a typed variable first because the record holds the model as a plain code; the
    // vowel table below is handled the same way.
    SoundModel model{};
    ORVEL_TRY(model, read_enum<SoundModel>(m, "model"));
    r.model = static_cast<uint8_t>(model);
    ORVEL_TRY(r.rise, m.get_f32("rise"));
    ORVEL_TRY(r.grain_decay, m.get_f32("grain_decay"));
    ORVEL_TRY(r.length, m.get_f32("length"));
    ORVEL_TRY(r.octave, m.get_f32("octave"));
    ORVEL_TRY(r.vowel_x, m.get_f32("vowel_x"));
    ORVEL_TRY(r.vowel_y, m.get_f32("vowel_y"));
    VowelTable table{};
    ORVEL_TRY(table, read_enum<VowelTable>(m, "vowel_table"));
    r.vowel_table = static_cast<uint8_t>(table);
    if (auto e = read_formants(m, "freq", r.formant_freq)) return e;
    if (auto e = read_formants(m, "db", r.formant_db)) return e;
    ORVEL_TRY(r.vib_rate, m.get_f32("vib_rate"));
    ORVEL_TRY(r.vib_depth, m.get_f32("vib_depth"));
    ORVEL_TRY(r.jitter, m.get_f32("jitter"));
    ORVEL_TRY(r.breath, m.get_f32("breath"));
    ORVEL_TRY(r.glide, m.get_f32("glide"));
    ORVEL_TRY(r.spread, m.get_f32("spread"));
    if (auto e = read_effects(m, r.effects)) return e;
    ORVEL_TRY(r.width, m.get_f32("width"));
    ORVEL_TRY(r.gain_db, m.get_f32("gain_db"));
    return std::nullopt;
}

#undef ORVEL_TRY

} // namespace

// The cast is valid only while the position of a name in the lists equals the enumerator's value.
template <typename E> Expected<E> read_enum(const PresetKeyMap& map, std::string_view key) {
    const auto code = read_code(map, key, EnumTexts<E>::names, Written<E>::names);
    if (!code) return Expected<E>::failure(code.error());
    return static_cast<E>(*code);
}

// The template's body is in this source file, so other source files can use it only for the types
// instantiated here. A further enumeration needs a line here as well as its Written
// specialisation.
template Expected<SoundModel> read_enum<SoundModel>(const PresetKeyMap&, std::string_view);
template Expected<VowelTable> read_enum<VowelTable>(const PresetKeyMap&, std::string_view);
template Expected<ModSource> read_enum<ModSource>(const PresetKeyMap&, std::string_view);
template Expected<ModDest> read_enum<ModDest>(const PresetKeyMap&, std::string_view);
template Expected<LfoShape> read_enum<LfoShape>(const PresetKeyMap&, std::string_view);
template Expected<SyncDivision> read_enum<SyncDivision>(const PresetKeyMap&, std::string_view);
template Expected<DistShape> read_enum<DistShape>(const PresetKeyMap&, std::string_view);
template Expected<ChorusShape> read_enum<ChorusShape>(const PresetKeyMap&, std::string_view);
template Expected<DelayType> read_enum<DelayType>(const PresetKeyMap&, std::string_view);
template Expected<ReverbType> read_enum<ReverbType>(const PresetKeyMap&, std::string_view);
template Expected<FilterMode> read_enum<FilterMode>(const PresetKeyMap&, std::string_view);
template Expected<RotarySpeed> read_enum<RotarySpeed>(const PresetKeyMap&, std::string_view);

Expected<PresetRecord> read(std::string_view text) {
    using R = Expected<PresetRecord>;
    // Only a text of length zero gets this message; one of nothing but spaces fails the header
    // test below.
    if (text.empty()) return R::failure("the clipboard is empty");
    std::string_view first = text.substr(0, text.find('\n'));
    // The '\r' is dropped only where a line break follows it, as parse_lines does for the other
    // lines.
    if (first.size() < text.size() && !first.empty() && first.back() == '\r') first.remove_suffix(1);
    // Checked before the lines are parsed, so unrelated text gets this message rather than a
    // complaint about one of its lines. The header alone passes and then fails in read_record with
    // "missing key: attack".
    if (trim_space(first) != kHeader) return R::failure("the clipboard doesn't hold a Orvel sound");
    const auto map = parse_lines(text);
    if (!map) return R::failure(map.error());
    // The record is handed out only after read_record has succeeded, so a partly filled one is
    // never returned.
    PresetRecord record;
    if (auto e = read_record(*map, record)) return R::failure(*e);
    return record;
}

} // namespace orvel::preset_text

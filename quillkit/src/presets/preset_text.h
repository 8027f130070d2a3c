// The sound text "orvel-preset v1": one whole sound as key = value lines. Writer and
// reader are pure; the clipboard side lives with the editor.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "framework/numeric.h"
#include "quillkit/src/presets/preset_record.h"
#include "quillkit/src/presets/route_snapshot.h"

namespace orvel::preset_text {

inline constexpr std::string_view kHeader = "orvel-preset v1";

// A value or the error text shown to the user.
template <typename T> class Expected {
  public:
    Expected(T value) : v_(std::move(value)) {}
    static Expected failure(std::string message) { return Expected(Error{std::move(message)}); }
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return std::get<1>(v_).message; }

  private:
    struct Error {
        std::string message;
    };
    explicit Expected(Error e) : v_(std::move(e)) {}
    std::variant<T, Error> v_;
};

// ---- writer

// Shortest round-trip digits of the float, positional (never an exponent); "nan",
// "inf", "-inf"; both zeros give "0".
std::string format_number(float x);

std::string write_header();
std::string& write_f32(std::string& text, std::string_view key, float value);
std::string& write_model(std::string& text, std::string_view key, bool vosim);
std::string& write_vowel_table(std::string& text, std::string_view key, uint8_t table);
// Lines "lfo{n}_rate", "_shape", "_sync", "_delay".
std::string& write_lfo(std::string& text, int n, float rate, float delay, uint8_t sync, uint8_t shape);
std::string& write_envelope(std::string& text, std::string_view prefix, float attack, float decay,
                            float sustain, float release);
std::string& write_effects(std::string& text, const presets::PresetEffects& effects);
struct RouteTriple {
    uint8_t source;
    uint8_t destination;
    float amount;
};
std::string& write_routes(std::string& text, const std::array<RouteTriple, presets::kRouteCount>& routes);

// The whole text of a sound: 125 lines, LF line ends.
std::string write(const presets::PresetRecord& sound);

// The output gain in dB as the sound text holds it: 20 log10(max(gain, 0.00001)) in
// float arithmetic; -100 for a gain that is not a number.
float gain_to_db(float gain);

// The sound the current parameter values describe (unsmoothed, unmodulated), as the
// writer sees it. `Tree` is the instrument's SynthParams.
template <typename Tree> presets::PresetRecord sound_from_params(const Tree& p);

template <typename Tree> std::string sound_text(const Tree& params) {
    return write(sound_from_params(params));
}

// ---- reader

// Trims every Unicode White_Space character from both ends of UTF-8 text.
std::string_view trim_space(std::string_view text);

class PresetKeyMap {
  public:
    void set(std::string key, std::string value) { map_[std::move(key)] = std::move(value); }
    bool contains(std::string_view key) const { return map_.find(key) != map_.end(); }
    size_t size() const { return map_.size(); }
    Expected<std::string> get(std::string_view key) const;
    Expected<float> get_f32(std::string_view key) const;
    Expected<int32_t> get_int(std::string_view key) const;
    Expected<bool> get_bool(std::string_view key) const;

  private:
    std::map<std::string, std::string, std::less<>> map_;
};

// The key/value lines after the header line (line numbers count from the header as 1).
Expected<PresetKeyMap> parse_lines(std::string_view text);

// The variant index an enumeration value names; E is one of the instrument's sound
// enumerations (SoundModel, VowelTable, ModSource, ModDest, LfoShape, SyncDivision,
// DistShape, ChorusShape, DelayType, ReverbType, FilterMode, RotarySpeed).
template <typename E> Expected<E> read_enum(const PresetKeyMap& map, std::string_view key);

// A whole text (as the clipboard gave it) to a sound, or the first fault's message.
Expected<presets::PresetRecord> read(std::string_view text);

// ---- template definitions

template <typename Tree> presets::PresetRecord sound_from_params(const Tree& p) {
    presets::PresetRecord r;
    auto v = [](const auto& param) { return param->unmodulated_value(); };
    auto code = [](const auto& param) {
        const int32_t i = param->value();
        return static_cast<uint8_t>(i >= 0 && i <= 255 ? i : 255);
    };
    const presets::RouteSnapshot routes(p.mod);
    for (size_t n = 0; n < presets::kRouteCount; ++n) {
        const RouteSlot& s = routes.slots[n];
        r.routes[n] = {s.amount, static_cast<ModDest>(s.destination), static_cast<ModSource>(s.source)};
    }
    r.rise = v(p.rise);
    r.grain_decay = v(p.g_dec);
    r.length = v(p.len);
    r.octave = v(p.oct);
    r.vowel_x = v(p.vx);
    r.vowel_y = v(p.vy);
    for (size_t k = 0; k < presets::kFormantCount; ++k) {
        r.formant_freq[k] = v(p.formants[k].hz);
        r.formant_db[k] = v(p.formants[k].db);
    }
    r.vib_rate = v(p.vib_r);
    r.vib_depth = v(p.vib_d);
    r.jitter = v(p.jitter);
    r.breath = v(p.breath);
    r.glide = v(p.glide);
    r.spread = v(p.spread);
    r.attack = v(p.env1.atk);
    r.decay = v(p.env1.dec);
    r.sustain = v(p.env1.sus);
    r.release = v(p.env1.rel);
    r.mod_env_attack = v(p.env2.atk);
    r.mod_env_decay = v(p.env2.dec);
    r.mod_env_sustain = v(p.env2.sus);
    r.mod_env_release = v(p.env2.rel);
    r.lfo_rate = {v(p.lfo1.rate), v(p.lfo2.rate)};
    r.lfo_delay = {v(p.lfo1.delay), v(p.lfo2.delay)};
    r.width = v(p.width);
    r.gain_db = gain_to_db(v(p.gain));
    r.effects = p.fx.snapshot();
    r.lfo_sync = {code(p.lfo1.sync), code(p.lfo2.sync)};
    r.lfo_shape = {code(p.lfo1.shape), code(p.lfo2.shape)};
    r.vowel_table = code(p.table);
    r.model = code(p.model);
    return r;
}

} // namespace orvel::preset_text

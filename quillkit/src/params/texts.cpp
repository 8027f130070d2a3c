/*
 * Converts between plain parameter values and the texts shown or typed for them, and builds a few
 * ready-made parameters from these converters. The parsers return nothing for text they cannot
 * read and for a result that is not finite, so typed text cannot bring NaN or infinity into a
 * parameter. Some formatters write the unit themselves, as hz_khz_text does, while others, such as
 * decimal_text and gain_db_text, leave it to the parameter's with_unit; using both would show it
 * twice.
 */
#include "quillkit/src/params/texts.h"

#include <cmath>
#include <cstdio>

#include "framework/numeric.h"

namespace orvel {
namespace {

// printf rounds the exact binary value, ties to even.
std::string fixed(double x, int decimals) {
    // Holds the largest double: a sign, 309 digits, the point, up to 88 decimals and the
    // terminator. snprintf cuts anything longer.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    return buf;
}

// Drops the sign of a text whose digits are all zero ("-0.00" -> "0.00", "-nan" -> "nan").
std::string unsigned_zero(std::string s) {
    if (s.empty() || s[0] != '-') return s;
    // One digit from 1 to 9 proves the rounded value is not zero: with two decimals, -0.04 stays
    // "-0.04" while -0.004 becomes "0.00".
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i] >= '1' && s[i] <= '9') return s;
    return s.substr(1);
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool iends_with(std::string_view t, std::string_view suffix) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return t.size() >= suffix.size() && iequals(t.substr(t.size() - suffix.size()), suffix);
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim_right_blanks(std::string_view t) {
    while (!t.empty() && is_blank(t.back()))
        t.remove_suffix(1);
    return t;
}

std::optional<float> finite(std::optional<float> v) {
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// Letter, optional '#', integer octave, optional ",cents" with trailing cent words.
std::optional<float> parse_note(std::string_view t) {
    // Semitones above C, since octave numbers change at C and not at A.
    static constexpr int kSemitones[] = {9, 11, 0, 2, 4, 5, 7}; // a..g
    if (t.empty()) return std::nullopt;
    const char letter = lower(t[0]);
    if (letter < 'a' || letter > 'g') return std::nullopt;
    int semitone = kSemitones[letter - 'a'];
    t.remove_prefix(1);
    if (!t.empty() && t[0] == '#') {
        ++semitone;
        t.remove_prefix(1);
    }
    std::string_view octave_text = t, cents_text;
    const size_t comma = t.find(',');
    if (comma != std::string_view::npos) {
        octave_text = t.substr(0, comma);
        cents_text = t.substr(comma + 1);
    }
    const auto octave = fw::parse_integer(fw::trim(octave_text));
    if (!octave) return std::nullopt;
    double cents = 0.0;
    if (comma != std::string_view::npos) {
        // Blanks, full stops and the letters of "cents" / "ct" may follow the number.
        auto is_tail = [](char c) {
            const char l = lower(c);
            return is_blank(c) || c == '.' || l == 'c' || l == 'e' || l == 'n' || l == 't' || l == 's';
        };
        std::string_view ct = fw::trim(cents_text);
        // Stripping one character at a time accepts "50 cents", "50ct." and "50" alike.
        while (!ct.empty() && is_tail(ct.back()))
            ct.remove_suffix(1);
        const auto c = fw::parse_integer(ct);
        if (!c) return std::nullopt;
        cents = *c;
    }
    // MIDI note numbers, with C of octave -1 as 0: "a4" gives 12 * 5 + 9 = 69 and so 440 Hz, and
    // "a4,50" lies half a semitone higher at about 452.9 Hz.
    const double note = 12.0 * (static_cast<double>(*octave) + 1.0) + semitone;
    const double hz = 440.0 * std::pow(2.0, (note - 69.0) / 12.0) * std::pow(2.0, cents / 1200.0);
    return finite(static_cast<float>(hz));
}

} // namespace

// A gain of 10 is 20 dB. At -100 dB and below the result is exactly 0, and NaN also gives 0
// because the comparison fails.
float db_to_gain(float db) {
    return db > -100.0f ? std::pow(10.0f, db * 0.05f) : 0.0f;
}

std::string decimal_text(float x, int decimals) {
    return unsigned_zero(fixed(x, decimals));
}

fw::FloatToText decimal_text(int decimals) {
    return [decimals](float x) { return decimal_text(x, decimals); };
}

std::string format_signed_offset(float x) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%+.0f", static_cast<double>(x));
    return buf;
}

std::string format_percent(float x) {
    return fixed(x * 100.0f, 0) + "%";
}

std::string format_milliseconds(float ms) {
    // The value before rounding picks the format: 9.94 reads "9.9 ms" and 12.4 reads "12 ms".
    return ms < 10.0f ? fixed(ms, 1) + " ms" : fixed(ms, 0) + " ms";
}

std::string format_seconds(float s) {
    return s < 1.0f ? fixed(s * 1000.0f, 0) + " ms" : fixed(s, 2) + " s";
}

std::string format_factor(float x) {
    // The leading bytes are the UTF-8 multiplication sign.
    return "\xC3\x97" + fixed(x, 2);
}

std::string ms_value_to_string(float s) {
    return fixed(s * 1000.0f, 0);
}

std::string gain_db_text(float gain, int decimals) {
    // This threshold equals -100 dB, the floor of db_to_gain, and keeps a gain of 0 away from the
    // logarithm.
    if (gain < 0.00001f) return "-inf";
    return decimal_text(20.0f * std::log10(num::fmax(gain, 0.00001f)), decimals);
}

fw::FloatToText gain_db_text(int decimals) {
    return [decimals](float g) { return gain_db_text(g, decimals); };
}

std::string hz_khz_text(float hz, int decimals) {
    // The rounded value decides, so with 0 decimals 999.6 reads "1.0 kHz" and not "1000 Hz".
    if (std::round(hz) < 1000.0f) return fixed(hz, decimals) + " Hz";
    return fixed(hz / 1000.0f, decimals > 1 ? decimals : 1) + " kHz";
}

fw::FloatToText hz_khz_text(int decimals) {
    return [decimals](float hz) { return hz_khz_text(hz, decimals); };
}

std::optional<float> percent_parser(std::string_view t) {
    // The number counts as a percentage with or without the sign: "50%", "50 %" and "50" all give
    // 0.5.
    while (!t.empty() && (is_blank(t.back()) || t.back() == '%'))
        t.remove_suffix(1);
    const auto v = fw::parse_decimal(t);
    if (!v) return std::nullopt;
    return finite(*v / 100.0f);
}

std::optional<float> gain_db_parser(std::string_view t) {
    auto is_unit = [](char c) {
        const char l = lower(c);
        return c == ' ' || l == 'd' || l == 'b' || l == 'f' || l == 's';
    };
    while (!t.empty() && is_unit(t.back()))
        t.remove_suffix(1);
    // The loop above also strips the "f" of "-inf", so "-inf" and "-inf dB" both arrive here as
    // "-in".
    if (iequals(t, "-in")) return 0.0f;
    const auto d = fw::parse_decimal(t);
    // A non-finite number of decibels is rejected: NaN would read as gain 0 through
    // db_to_gain; minus infinity is typed as "-inf" instead.
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return finite(db_to_gain(*d));
}

std::optional<float> ms_string_to_value(std::string_view t) {
    while (t.size() >= 2 && t.substr(t.size() - 2) == "ms")
        t.remove_suffix(2);
    const auto v = fw::parse_decimal(fw::trim(t));
    if (!v) return std::nullopt;
    // The typed number is in milliseconds but the parameter holds seconds: "250 ms" gives 0.25.
    return finite(*v / 1000.0f);
}

std::optional<float> hz_khz_parser(std::string_view t) {
    // A note must start with a letter from a to g, so a text that starts with a digit falls
    // through to the number below.
    if (auto note = parse_note(t)) return note;
    float scale = 1.0f;
    // "khz" is tested first because it also ends in "hz"; the other order would leave a "k" behind
    // the number.
    if (iends_with(t, "khz")) {
        scale = 1000.0f;
        t.remove_suffix(3);
    } else if (iends_with(t, "hz")) {
        t.remove_suffix(2);
    }
    const auto v = fw::parse_decimal(trim_right_blanks(t));
    if (!v) return std::nullopt;
    return finite(*v * scale);
}

// Whichever end of the range off_value occupies decides the comparison. With off at 20000 and the
// opposite end at 20, values from 20000 up read "Off"; with the two swapped, values from 20 down
// do. Both closures own the same shared state, so it lives as long as either of them.
OffTextPair off_text_pair(fw::FloatToText inner_to_text, fw::TextToFloat inner_from_text, float off_value,
                          float opposite_end) {
    struct Shared {
        fw::FloatToText to_text;
        fw::TextToFloat from_text;
        float off;
        bool upper;
    };
    auto shared = std::make_shared<Shared>(
        Shared{std::move(inner_to_text), std::move(inner_from_text), off_value, opposite_end < off_value});
    OffTextPair pair;
    pair.value_to_string = [shared](float x) -> std::string {
        const bool off = shared->upper ? x >= shared->off : x <= shared->off;
        if (off) return "Off";
        return shared->to_text ? shared->to_text(x) : num::shortest(x);
    };
    pair.string_to_value = [shared](std::string_view t) -> std::optional<float> {
        // Returns the exact off value, which value_to_string shows as "Off" again.
        if (iequals(fw::trim(t), "off")) return shared->off;
        return shared->from_text ? finite(shared->from_text(t)) : finite(fw::parse_decimal(t));
    };
    return pair;
}

std::unique_ptr<fw::FloatParam> percent_param(std::string name, float default_value) {
    auto p =
        std::make_unique<fw::FloatParam>(std::move(name), default_value, fw::FloatRange::linear(0.0f, 1.0f));
    p->with_smoother(fw::Smoothing::linear(20.0f))
        .with_value_to_string(format_percent)
        .with_string_to_value(percent_parser);
    return p;
}

// Same range and smoothing as percent_param, but 0.5 reads "0.50" instead of "50%", and no parser
// is set.
std::unique_ptr<fw::FloatParam> mix_param(std::string name, float default_value) {
    auto p =
        std::make_unique<fw::FloatParam>(std::move(name), default_value, fw::FloatRange::linear(0.0f, 1.0f));
    p->with_smoother(fw::Smoothing::linear(20.0f)).with_value_to_string(decimal_text(2));
    return p;
}

std::unique_ptr<fw::IntParam> bend_range_param() {
    auto p = std::make_unique<fw::IntParam>("Bend Range", 2, fw::IntRange{0, 24});
    p->with_unit(" st");
    return p;
}

// Solves ((g_mid - 0.001) / (g_max - 0.001)) ^ factor = 0.5, where g_mid is the gain halfway in
// decibels between -60 dB (gain 0.001) and max_db. For max_db 6 the middle is -27 dB and the
// factor about 0.18. max_db must lie above -60, or the logarithm's argument is no longer a ratio
// between 0 and 1.
float gain_skew_factor(float max_db) {
    const float g_max = db_to_gain(max_db);
    const float g_mid = db_to_gain((max_db - 60.0f) / 2.0f);
    return std::log(0.5f) / std::log((g_mid - 0.001f) / (g_max - 0.001f));
}

// The parameter holds linear gain; only its texts are in decibels. The range bottom 0.001 has to
// match the constant in gain_skew_factor, which computes the skew for exactly this range.
std::unique_ptr<fw::FloatParam> gain_param(float default_db, float max_db) {
    auto p = std::make_unique<fw::FloatParam>(
        "Gain", db_to_gain(default_db),
        fw::FloatRange::skewed(0.001f, db_to_gain(max_db), gain_skew_factor(max_db)));
    p->with_smoother(fw::Smoothing::logarithmic(50.0f))
        .with_unit(" dB")
        .with_value_to_string(gain_db_text(2))
        .with_string_to_value(gain_db_parser);
    return p;
}

} // namespace orvel

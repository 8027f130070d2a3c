// Value texts, typed-text parsers and the instrument's shared parameter builders.
// Every function here is pure and may run on any thread (the builders allocate).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/params.h"

namespace orvel {

// 10^(d / 20) for d > -100 dB, else 0 (also for NaN).
float db_to_gain(float db);

// ---- value-to-text ("N decimals": the exact binary value rounded, ties to even)

// x with N decimals; a value that rounds to zero is written without a sign.
std::string decimal_text(float x, int decimals);
fw::FloatToText decimal_text(int decimals);
// x with 0 decimals and always a sign: +120, -6, +0.
std::string format_signed_offset(float x);
// x * 100 with 0 decimals and "%".
std::string format_percent(float x);
// Milliseconds: 1 decimal below 10 ("3.0 ms"), else 0 decimals ("20 ms").
std::string format_milliseconds(float ms);
// Seconds: below 1 as whole milliseconds ("250 ms"), else 2 decimals ("1.50 s").
std::string format_seconds(float s);
// "×" and 2 decimals.
std::string format_factor(float x);
// Seconds as whole milliseconds without a unit (the parameter's " ms" follows).
std::string ms_value_to_string(float s);
// A linear gain in dB with N decimals; "-inf" below 0.00001.
std::string gain_db_text(float gain, int decimals);
fw::FloatToText gain_db_text(int decimals);
// Hz with N decimals below 1000 (after rounding to an integer), else kHz with max(N, 1).
std::string hz_khz_text(float hz, int decimals);
fw::FloatToText hz_khz_text(int decimals);

// ---- text-to-value (text already trimmed by the framework; none rejects it; no parser
// returns a non-finite value)

// "50 %" -> 0.5: trailing blanks and "%" go, then a decimal number / 100.
std::optional<float> percent_parser(std::string_view text);
// dB text -> linear gain; "-inf" (and what is left of it, "-in") -> 0.
std::optional<float> gain_db_parser(std::string_view text);
// "25 ms" / "25ms" -> 0.025 seconds.
std::optional<float> ms_string_to_value(std::string_view text);
// "440", "1.2 kHz", "A4", "C#3", "A4,+50 cents" -> Hz.
std::optional<float> hz_khz_parser(std::string_view text);

/// The "Off" pair: shows "Off" at and beyond the off value's end of the range and takes
/// "off" in any letter case; everything else goes to the inner functions.
struct OffTextPair {
    fw::FloatToText value_to_string;
    fw::TextToFloat string_to_value;
};
// `opposite_end` below `off_value`: Off at x >= off_value; otherwise Off at x <= off_value.
OffTextPair off_text_pair(fw::FloatToText inner_to_text, fw::TextToFloat inner_from_text, float off_value,
                          float opposite_end);

// ---- builders

// Float, linear 0..1, Linear 20 ms, format_percent + percent_parser.
std::unique_ptr<fw::FloatParam> percent_param(std::string name, float default_value);
// Float, linear 0..1, Linear 20 ms, decimal_text 2.
std::unique_ptr<fw::FloatParam> mix_param(std::string name, float default_value);
// Integer 0..24 "Bend Range", default 2, unit " st".
std::unique_ptr<fw::IntParam> bend_range_param();
// The skew factor that puts the dB midpoint of -60..max_db at the middle of the travel.
float gain_skew_factor(float max_db);
// "Gain": skewed 0.001..db_to_gain(max_db), default db_to_gain(default_db), Logarithmic
// 50 ms, unit " dB", gain_db_text 2 + gain_db_parser.
std::unique_ptr<fw::FloatParam> gain_param(float default_db, float max_db);

} // namespace orvel

// Constants the effects share, each with the reason for its value.
#pragma once

#include <cstdint>
#include <numbers>

namespace orvel::effect_constants {

// 2 pi, pi / 2 and pi / 4 in single precision (each exact from pi rounded to f32).
inline constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
inline constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
inline constexpr float kQuarterPi = std::numbers::pi_v<float> / 4.0f;

// Unit conversions of the frame's values.
inline constexpr float kMsPerSecond = 1000.0f;
inline constexpr float kDegreesPerTurn = 360.0f;

// Filter corners stay below 0.45 of the rate: tan(pi fc / sr) stays finite and the
// one-pole and state-variable designs keep their shape close to Nyquist.
inline constexpr float kMaxCornerRatio = 0.45f;
// The lowest corner a one-pole smoothing filter takes (below the audible range).
inline constexpr float kMinCornerHz = 10.0f;
// Cut and damping filters are off at the ends of their parameter ranges.
inline constexpr float kLowCutOffHz = 20.0f;
inline constexpr float kHighCutOffHz = 20000.0f;

// Switches, type changes and restarts cross-fade over 10 ms: short, and long enough not
// to click.
inline constexpr float kFadeSeconds = 0.01f;

// Filter states below 1e-24 (-480 dB) are flushed to zero: inaudible, and a decaying
// filter stays out of denormal arithmetic.
inline constexpr float kFlushLevel = 1e-24f;

} // namespace orvel::effect_constants

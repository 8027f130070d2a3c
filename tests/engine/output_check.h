// Fixed renders of factory sounds that pin the engine's output: the same scripted
// performance (notes, a steal, controllers, automation of every float parameter) played
// through many sounds at several block sizes, kept as sample windows and whole-render
// energies. The reference file is made once by make_output_reference and never again
// after a change that is meant to keep the output.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel::output_check {

inline constexpr float kRate = 48000.0f;
inline constexpr uint32_t kTotal = 24000; // 0.5 s
inline constexpr uint32_t kWindow = 128;
inline constexpr std::array<uint32_t, 6> kWindowStarts = {1000, 5000, 7400, 10500, 14100, 20000};

// A factory sound, optionally changed into one of the engine's load cases.
enum class Variant : uint8_t { Plain, Vosim, LongGrains, WholeChain };

struct Case {
    uint8_t preset;
    Variant variant;
    uint32_t block;
    bool host_tempo; // a host tempo of 97 BPM instead of none
};

std::vector<Case> cases();

struct Summary {
    std::array<double, 2> sum_squares{}, sum_abs{};
    // [channel][window][sample]
    std::vector<float> windows; // 2 x kWindowStarts.size() x kWindow
};

Summary render(const Case& c);

std::string describe(const Case& c);

// The largest difference between two summaries' window samples (infinity where one is NaN).
float worst_difference(const Summary& a, const Summary& b);

// The reference file: a header, then one summary per case in cases() order.
bool write_reference(const std::string& path, const std::vector<Summary>& s);
bool read_reference(const std::string& path, std::vector<Summary>& s);

} // namespace orvel::output_check

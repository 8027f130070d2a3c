// Font selection: one of the three embedded families and a weight.
#pragma once

#include <cstdint>
#include <string_view>

namespace tk {

enum class Family : uint8_t { Geist, GeistMono, Phosphor };
enum class Weight : uint16_t { Regular = 400, Medium = 500, SemiBold = 600 };

struct Font {
    Family family = Family::Geist;
    Weight weight = Weight::Regular;
    friend bool operator==(const Font&, const Font&) = default;

    static constexpr Font geist(Weight w = Weight::Regular) { return {Family::Geist, w}; }
    static constexpr Font mono(Weight w = Weight::Regular) { return {Family::GeistMono, w}; }
    static constexpr Font icons() { return {Family::Phosphor, Weight::Regular}; }
    // "Geist", "Geist Mono" or "Phosphor"; any other name gives the default family.
    static constexpr Font named(std::string_view family, Weight w = Weight::Regular) {
        if (family == "Geist Mono") return mono(w);
        if (family == "Phosphor") return icons();
        return geist(w);
    }
};

enum class AlignX : uint8_t { Left, Center, Right };
enum class AlignY : uint8_t { Top, Center, Bottom };
enum class Wrapping : uint8_t { None, Word };

} // namespace tk

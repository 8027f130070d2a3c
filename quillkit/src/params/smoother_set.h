// Smoothed parameters that feed fields of a frame kept between samples, advanced so that
// a settled smoother costs nothing. A full step advances every smoother by one sample and
// notes which are still moving; a moving step advances only those. Skipping a settled
// smoother is exact: its value stays its target until the target changes, and a target
// change is seen by the next full step, which the process loop runs at the start of every
// block and at every sample where an event changed something.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "framework/params.h"

namespace orvel {

class SmootherSet {
  public:
    static constexpr size_t kCapacity = 64;

    // Build time only. `field` receives the smoothed value times `scale`.
    void add(fw::FloatParam& param, float& field, float scale = 1.0f) {
        if (count_ < kCapacity) links_[count_++] = {&param, &field, scale};
    }

    // Every smoother one sample on.
    void step_all() {
        moving_count_ = 0;
        for (uint8_t i = 0; i < count_; ++i)
            if (advance(links_[i])) moving_[moving_count_++] = i;
    }

    // Only the moving smoothers one sample on; false when none was moving.
    bool step_moving() {
        if (moving_count_ == 0) return false;
        uint8_t kept = 0;
        for (uint8_t j = 0; j < moving_count_; ++j)
            if (advance(links_[moving_[j]])) moving_[kept++] = moving_[j];
        moving_count_ = kept;
        return true;
    }

    bool moving() const { return moving_count_ != 0; }

  private:
    struct Link {
        fw::FloatParam* param;
        float* field;
        float scale;
    };
    static_assert(kCapacity <= 255);

    // Writes the next value; true while the smoother has steps left.
    [[gnu::always_inline]] static bool advance(const Link& l) {
        *l.field = l.param->smoothed_next() * l.scale;
        return l.param->smoother().is_smoothing();
    }

    std::array<Link, kCapacity> links_{};
    std::array<uint8_t, kCapacity> moving_{};
    uint8_t count_ = 0;
    uint8_t moving_count_ = 0;
};

} // namespace orvel

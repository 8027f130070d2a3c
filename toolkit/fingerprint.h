// A 64-bit fingerprint over the exact bits of values: equal values give equal keys; different
// ones collide with a chance of about 2^-64. The damage marks and the editor's view inputs use it.
#pragma once

#include <bit>
#include <cstdint>

namespace tk {

class Fingerprint {
  public:
    explicit Fingerprint(uint64_t kind = 0) : h_(0x9E3779B97F4A7C15ull ^ kind) {}
    void add(uint64_t v) {
        v *= 0xBF58476D1CE4E5B9ull;
        v ^= v >> 31;
        h_ = (h_ ^ v) * 0x94D049BB133111EBull;
        h_ ^= h_ >> 29;
    }
    void add(float f) { add(uint64_t(std::bit_cast<uint32_t>(f))); }
    uint64_t value() const { return h_; }

  private:
    uint64_t h_;
};

} // namespace tk

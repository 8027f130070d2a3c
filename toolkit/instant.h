// The toolkit's time: one monotonic clock reading.
#pragma once

#include <chrono>

namespace tk {

// Monotonic time since an arbitrary epoch (the steady clock, or a clock injected by tests).
using Instant = std::chrono::nanoseconds;

} // namespace tk

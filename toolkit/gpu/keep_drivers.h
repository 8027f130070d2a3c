// Sanitizer builds only: the graphics drivers loaded so far stay loaded.
#pragma once

namespace tk::gpu {

// Mesa's software drivers leak a few small blocks per context or device. EGL and the Vulkan
// loader unload a driver when its last display or instance goes, which leaves those leak reports
// without a module to suppress them by; kept loaded, they name the driver
// (tests/support/lsan.supp). Does nothing in other builds.
void keep_drivers_loaded();

} // namespace tk::gpu

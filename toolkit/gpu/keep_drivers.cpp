/*
 * Walks the shared objects loaded in the process and pins those whose file names match Mesa's GL
 * and Vulkan drivers; without AddressSanitizer it is an empty function.
 */
#include "toolkit/gpu/keep_drivers.h"

#if defined(__SANITIZE_ADDRESS__)
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#endif

namespace tk::gpu {

#if defined(__SANITIZE_ADDRESS__)
void keep_drivers_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* name = info->dlpi_name;
            const size_t n = name ? std::strlen(name) : 0;
            const char* base = n ? std::strrchr(name, '/') : nullptr;
            base = base ? base + 1 : name;
            const bool gl_driver = n > 7 && std::strcmp(name + n - 7, "_dri.so") == 0;
            const bool vulkan_driver = n && std::strncmp(base, "libvulkan_", 10) == 0;
            // RTLD_NOLOAD keeps dlopen from loading anything new, while RTLD_NODELETE makes later
            // dlclose calls leave the driver mapped.
            if (gl_driver || vulkan_driver) dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#else
void keep_drivers_loaded() {}
#endif

} // namespace tk::gpu

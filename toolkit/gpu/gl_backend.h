// The OpenGL 3.3 core backend of the GPU canvas, through EGL on an xcb window.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "toolkit/gpu/draw_list.h"

typedef struct xcb_connection_t xcb_connection_t;

namespace tk::gpu {

// What a backend draws into: an xcb window of a screen of a connection.
struct WindowSurface {
    xcb_connection_t* connection = nullptr;
    int screen = 0;
    uint32_t window = 0;
    uint32_t visual = 0; // the window's visual id
    // Refuse a device that rasterizes on the CPU (Mesa's llvmpipe, softpipe, lavapipe): there it
    // costs more than the Cairo renderer in memory, start-up and CPU time.
    bool gpu_only = false;
};
// How a backend's refusal of such a device ends.
inline constexpr std::string_view kOnTheCpu = "rasterizes on the CPU";

// A backend on the window, or null (with the reason) when EGL, a 3.3 core context or the
// shaders are not available. Must be made, used and destroyed on one thread.
std::unique_ptr<Backend> make_opengl(const WindowSurface& surface, std::string& error);

namespace shaders {
// The sources of shaders/quad.vert and shaders/quad.frag, embedded at build time.
extern const char* const quad_vert;
extern const char* const quad_frag;
} // namespace shaders

} // namespace tk::gpu

// Golden image comparison for drawing tests: an image against its committed PNG.
// ORVEL_REGEN_GOLDEN=1 rewrites the golden instead of comparing. `max_off` is the share of
// channel values that may differ by more than `shade`.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "toolkit/cairo_canvas.h"

namespace test_support {

inline void expect_golden(tk::ImageCanvas& img, const std::string& dir, const std::string& name,
                          double max_off = 0.002, int shade = 8) {
    const std::string path = dir + "/" + name + ".png";
    if (std::getenv("ORVEL_REGEN_GOLDEN")) {
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(img.write_png(path));
        return;
    }
    cairo_surface_t* g = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(g), CAIRO_STATUS_SUCCESS) << "missing golden " << path;
    ASSERT_EQ(cairo_image_surface_get_width(g), img.pixel_width());
    ASSERT_EQ(cairo_image_surface_get_height(g), img.pixel_height());
    cairo_surface_flush(img.surface());
    const unsigned char* a = cairo_image_surface_get_data(img.surface());
    const unsigned char* b = cairo_image_surface_get_data(g);
    const int sa = cairo_image_surface_get_stride(img.surface()), sb = cairo_image_surface_get_stride(g);
    long off = 0, total = 0;
    int worst = 0;
    for (int y = 0; y < img.pixel_height(); ++y)
        for (int x = 0; x < img.pixel_width() * 4; ++x) {
            const int d = std::abs(int(a[y * sa + x]) - int(b[y * sb + x]));
            worst = std::max(worst, d);
            if (d > shade) ++off;
            ++total;
        }
    cairo_surface_destroy(g);
    // Rasteriser versions may differ by a shade at edges; shapes and colours must not.
    EXPECT_LT(double(off) / double(total), max_off) << name << ": worst channel difference " << worst;
}

} // namespace test_support

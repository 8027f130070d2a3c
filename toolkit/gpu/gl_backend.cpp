/*
 * Draws frame lists with OpenGL 3.3 core on an xcb window through EGL. Rendering first mirrors
 * textures and buffers by id and version, then draws the batches into an offscreen texture that
 * keeps its pixels between frames; presenting copies that texture to the window, by blit and swap
 * or, for a software rasterizer, by sending the damaged pixels to the X server. Callers count rows
 * from the top and GL from the bottom, so scissors and readbacks flip y. Once the context is
 * marked lost it stays so, and the drawing calls refuse to run.
 */
#include "toolkit/gpu/gl_backend.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>
#include <xcb/xcb.h>
// Has to come before the GL header, which declares the function prototypes only when this is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "toolkit/gpu/keep_drivers.h"

namespace tk::gpu {

namespace {

// The shader body is written against these macros. Here the parameters become a plain struct
// uniform, which is why make_objects looks up "params.viewport" by name.
constexpr const char* vertex_prelude = "#version 330 core\n"
                                       "#define VERTEX_ID gl_VertexID\n"
                                       "#define VARYING(n)\n"
                                       "#define PARAMS_BEGIN struct Params {\n"
                                       "#define PARAMS_END }; uniform Params params;\n"
                                       "#define Y_SIGN 1.0\n";
// The binding number b is dropped; make_objects assigns the texture units by sampler name instead.
constexpr const char* fragment_prelude = "#version 330 core\n"
                                         "#define VARYING(n)\n"
                                         "#define TEXTURE(b, name) uniform sampler2D name\n";

// The prelude goes first because #version must open the source. Returns 0 and fills error on
// failure; otherwise the caller owns the shader.
GLuint compile(GLenum type, const char* prelude, const char* body, std::string& error) {
    const GLuint s = glCreateShader(type);
    const char* parts[] = {prelude, body};
    glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log - 1, nullptr, log);
        error = std::string("shader: ") + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

class GlBackend final : public Backend {
  public:
    // Also cleans up after a start that failed halfway, since destroy copes with handles that were
    // not made yet.
    ~GlBackend() override { destroy(); }

    // The steps build on each other: display, configuration, context, surface, current context,
    // then GL objects. An early return leaves what was made so far to the destructor.
    bool start(const WindowSurface& ws, std::string& error) {
        auto get_platform_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        // eglGetProcAddress may return a pointer for a function that is not supported, so the
        // extension string is checked as well.
        if (!get_platform_display || !client || !std::strstr(client, "EGL_EXT_platform_xcb")) {
            error = "EGL cannot draw on xcb windows";
            return false;
        }
        const EGLint display_attrs[] = {EGL_PLATFORM_XCB_SCREEN_EXT, ws.screen, EGL_NONE};
        dpy_ = get_platform_display(EGL_PLATFORM_XCB_EXT, ws.connection, display_attrs);
        EGLint major = 0, minor = 0;
        if (dpy_ == EGL_NO_DISPLAY || !eglInitialize(dpy_, &major, &minor)) {
            // destroy takes any other value for an initialized display and would terminate it.
            dpy_ = EGL_NO_DISPLAY;
            error = "no EGL display";
            return false;
        }
        // Version 1.4 gives 14 and is refused, 1.5 gives 15. The API has to be bound before the
        // context is created, as EGL starts out with OpenGL ES.
        if (major * 10 + minor < 15 || !eglBindAPI(EGL_OPENGL_API)) {
            error = "EGL 1.5 with OpenGL is not available";
            return false;
        }
        const EGLint config_attrs[] = {EGL_SURFACE_TYPE,
                                       EGL_WINDOW_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_NONE};
        EGLConfig configs[64];
        EGLint n = 0;
        if (!eglChooseConfig(dpy_, config_attrs, configs, 64, &n) || n == 0) {
            error = "no EGL configuration for OpenGL windows";
            return false;
        }
        // The configuration of the window's own visual.
        EGLConfig config = nullptr;
        // An X window's visual is fixed when the window is created, so the surface needs a
        // configuration with that visual. The first match in EGL's order wins.
        for (EGLint i = 0; i < n && !config; ++i) {
            EGLint vid = 0;
            if (eglGetConfigAttrib(dpy_, configs[i], EGL_NATIVE_VISUAL_ID, &vid) &&
                uint32_t(vid) == ws.visual)
                config = configs[i];
        }
        if (!config) {
            error = "no EGL configuration for the window's visual";
            return false;
        }
        // A robust context reports a reset (a lost device) instead of hanging or crashing.
        const EGLint robust[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_CONTEXT_OPENGL_ROBUST_ACCESS,
                                 EGL_TRUE,
                                 EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY,
                                 EGL_LOSE_CONTEXT_ON_RESET,
                                 EGL_NONE};
        const EGLint plain[] = {EGL_CONTEXT_MAJOR_VERSION,
                                3,
                                EGL_CONTEXT_MINOR_VERSION,
                                3,
                                EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                EGL_NONE};
        ctx_ = eglCreateContext(dpy_, config, EGL_NO_CONTEXT, robust);
        // A driver without the robustness attributes refuses the first request; the second asks
        // for the same version and profile without them.
        if (ctx_ == EGL_NO_CONTEXT) ctx_ = eglCreateContext(dpy_, config, EGL_NO_CONTEXT, plain);
        if (ctx_ == EGL_NO_CONTEXT) {
            error = "no OpenGL 3.3 core context";
            return false;
        }
        window_ = ws.window;
        // The xcb platform takes a pointer to the window id, not the id itself.
        surface_ = eglCreatePlatformWindowSurface(dpy_, config, &window_, nullptr);
        if (surface_ == EGL_NO_SURFACE) {
            error = "no EGL window surface";
            return false;
        }
        if (!eglMakeCurrent(dpy_, surface_, surface_, ctx_)) {
            error = "the OpenGL context cannot be made current";
            return false;
        }
        keep_drivers_loaded();
        // The renderer's name can only be read with a context current, so this test cannot come
        // earlier.
        if (ws.gpu_only && software()) {
            error = std::string(renderer()) + " " + std::string(kOnTheCpu);
            return false;
        }
        // The shell paces frames itself.
        eglSwapInterval(dpy_, 0);
        const char* exts = eglQueryString(dpy_, EGL_EXTENSIONS);
        if (exts && std::strstr(exts, "EGL_KHR_swap_buffers_with_damage"))
            swap_with_damage_ = reinterpret_cast<PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC>(
                eglGetProcAddress("eglSwapBuffersWithDamageKHR"));
        start_put_image(ws);
        reset_status_ =
            reinterpret_cast<PFNGLGETGRAPHICSRESETSTATUSPROC>(eglGetProcAddress("glGetGraphicsResetStatus"));
        // Falls back to the extension's name. When neither is found the pointer stays null and
        // check relies on glGetError alone.
        if (!reset_status_)
            reset_status_ = reinterpret_cast<PFNGLGETGRAPHICSRESETSTATUSPROC>(
                eglGetProcAddress("glGetGraphicsResetStatusARB"));
        return make_objects(error);
    }

    const char* name() const override { return "OpenGL"; }

    bool resize(int width, int height) override {
        if (lost_ || !current()) return false;
        // A texture of size zero would leave the framebuffer incomplete, so each side is at least
        // 1.
        width = std::max(width, 1);
        height = std::max(height, 1);
        // The same size keeps the target's pixels. Before the first call both members are 0, so
        // that call gets past this test.
        if (width == width_ && height == height_) return true;
        width_ = width;
        height_ = height;
        glBindTexture(GL_TEXTURE_2D, target_tex_);
        // A null pointer allocates storage with undefined contents, which is why the target is
        // cleared below.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_tex_, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return fail();
        // glClear obeys the scissor test, and a scissor left on would clear only a part.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        return check();
    }

    bool render(const FrameList& f) override {
        if (lost_ || !current()) return false;
        // Ids this backend has not mirrored are skipped.
        for (uint32_t id : f.released_textures)
            if (auto it = textures_.find(id); it != textures_.end()) {
                glDeleteTextures(1, &it->second.name);
                textures_.erase(it);
            }
        for (uint32_t id : f.released_buffers)
            if (auto it = buffers_.find(id); it != buffers_.end()) {
                glDeleteBuffers(1, &it->second.name);
                buffers_.erase(it);
            }
        for (const Texture* t : f.textures)
            upload(*t);
        for (const Buffer* b : f.buffers)
            upload(*b);
        // Comes after the uploads and before the framebuffer is bound for drawing. A new size
        // leaves the target transparent, so the batches then have to cover all of it.
        if (f.width != width_ || f.height != height_) resize(f.width, f.height);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glViewport(0, 0, width_, height_);
        glEnable(GL_BLEND);
        // Premultiplied "over": a source of 0.5 at alpha 0.5 on a destination of 1.0 gives 0.5 +
        // 1.0 * 0.5 = 1.0.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_SCISSOR_TEST);
        glUseProgram(program_);
        glUniform2f(viewport_loc_, float(width_), float(height_));
        glBindVertexArray(vao_);
        // Start values meant to differ from the batch ids, 0 included, so the first batch binds
        // all three units. The uploads have changed the binding of unit 0 by then.
        uint32_t bound_atlas = ~0u, bound_gradients = ~0u, bound_masks = ~0u;
        for (const Batch& b : f.batches) {
            // A negative scissor size would be a GL error, and an empty one draws nothing.
            if (b.count == 0 || b.scissor.empty()) continue;
            auto buf = buffers_.find(b.buffer);
            if (buf == buffers_.end()) continue;
            glBindBuffer(GL_ARRAY_BUFFER, buf->second.name);
            // OpenGL 3.3 has no base instance for draws, so the batch's start goes into the
            // attribute offsets: first = 10 and i = 2 give 10 * 112 + 32 = 1152. The pointers take
            // the buffer bound at this moment, so the bind above must come first.
            for (GLuint i = 0; i < 7; ++i)
                glVertexAttribPointer(
                    i, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                    reinterpret_cast<const void*>(size_t(b.first) * sizeof(Instance) + i * 16));
            // Textures are bound again only when the id changes. An id of 0, or one not mirrored,
            // gets the 1 x 1 dummy.
            if (b.atlas != bound_atlas) {
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, texture_name(b.atlas, dummy_r8_));
                bound_atlas = b.atlas;
            }
            if (b.masks != bound_masks) {
                glActiveTexture(GL_TEXTURE2);
                glBindTexture(GL_TEXTURE_2D, texture_name(b.masks, dummy_r8_));
                bound_masks = b.masks;
            }
            if (b.gradients != bound_gradients) {
                glActiveTexture(GL_TEXTURE1);
                glBindTexture(GL_TEXTURE_2D, texture_name(b.gradients, dummy_rgba_));
                bound_gradients = b.gradients;
            }
            // GL measures from the bottom edge: in a target 600 high, a scissor at y 100 with
            // height 50 starts at 600 - 150 = 450.
            glScissor(b.scissor.x, height_ - b.scissor.bottom(), b.scissor.w, b.scissor.h);
            // Four strip vertices make the unit quad, drawn once per instance.
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(b.count));
        }
        glBindVertexArray(0);
        // Left on, the scissor test would also cut the blit in present.
        glDisable(GL_SCISSOR_TEST);
        return check();
    }

    bool present(std::span<const IRect> damage) override {
        if (lost_ || !current()) return false;
        // A nonzero gc_ means start_put_image chose the software path, which does not swap.
        if (gc_) return put_damage(damage);
        // The window's back buffer keeps nothing across swaps: the whole target goes each time.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!eglSwapBuffers(dpy_, surface_)) {
            // Only a lost context ends the backend here.
            if (eglGetError() == EGL_CONTEXT_LOST) return fail();
            // A window being resized may refuse a swap: the next frame shows again.
        }
        return check();
    }

    bool read_pixels(std::vector<uint32_t>& argb, int& width, int& height) override {
        if (lost_ || !current() || width_ <= 0) return false;
        width = width_;
        height = height_;
        std::vector<uint8_t> rgba(size_t(width_) * size_t(height_) * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // Tested before the conversion, so argb is left alone when the read failed; width and
        // height are already set by then.
        if (!check()) return false;
        argb.resize(size_t(width_) * size_t(height_));
        for (int y = 0; y < height_; ++y) {
            // The last GL row is the top one, so output row 0 comes from row height_ - 1.
            const uint8_t* src = rgba.data() + size_t(height_ - 1 - y) * size_t(width_) * 4;
            uint32_t* dst = argb.data() + size_t(y) * size_t(width_);
            // Bytes 11 22 33 FF become 0xFF112233. The colours are premultiplied already, as the
            // blending wrote them.
            for (int x = 0; x < width_; ++x, src += 4)
                dst[x] = uint32_t(src[3]) << 24 | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
        }
        return true;
    }

    bool lost() const override { return lost_; }

    // A software rasterizer's swap copies the whole frame to the server on this thread; the
    // damage alone, read back from the target (memory of this process anyway), costs what the
    // Cairo renderer's copy costs. A GPU driver's swap is a flip or a copy on the GPU: kept.
    static const char* renderer() {
        const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // glGetString gives null without a usable context; the empty string lets strstr run and
        // match nothing.
        return r ? r : "";
    }
    // Looks for the names of Mesa's software rasterizers and needs a current context.
    static bool software() {
        const char* r = renderer();
        return std::strstr(r, "llvmpipe") || std::strstr(r, "softpipe") || std::strstr(r, "swrast");
    }

    // Each early return leaves gc_ at 0, and present then blits and swaps as on a GPU.
    void start_put_image(const WindowSurface& ws) {
        if (!software()) return;
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(ws.connection, xcb_get_geometry(ws.connection, ws.window), nullptr);
        if (!g) return;
        depth_ = g->depth;
        // xcb replies are allocated with malloc and belong to the caller.
        free(g);
        // Only the 32-bit pixels of depth 24 or 32 match GL's BGRA bytes.
        const xcb_setup_t* setup = xcb_get_setup(ws.connection);
        bool bgra = false;
        // The server lists how many bits a pixel of each depth takes in an image; depth 24 may be
        // packed into 24 bits, which would not fit the 32-bit rows sent here.
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
            if (f.data->depth == depth_ && f.data->bits_per_pixel == 32) bgra = true;
        if (!bgra || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (depth_ != 24 && depth_ != 32))
            return;
        conn_ = ws.connection;
        // The limit is reported in units of four bytes: 65535 means 262140 bytes.
        max_request_ = size_t(xcb_get_maximum_request_length(conn_)) * 4;
        // The id doubles as the switch for this path, so it is set only after all tests have
        // passed.
        gc_ = xcb_generate_id(conn_);
        xcb_create_gc(conn_, gc_, ws.window, 0, nullptr);
    }

    bool put_damage(std::span<const IRect> damage) {
        const IRect whole{0, 0, width_, height_};
        const IRect all[] = {whole};
        // An empty list stands for the whole target. The span only points at the array, so the
        // array must live as long as the loop.
        if (damage.empty()) damage = all;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // Room kept free for the request's own fields ahead of the pixels.
        const size_t header = 32;
        for (const IRect& d : damage) {
            // Clipping keeps the reads inside the target, and the width nonzero for the division
            // below.
            const IRect r = d.intersection(whole);
            if (r.empty()) continue;
            // Bands of rows within the server's request size, read in the target's own byte
            // order (a plain copy) and turned into the server's.
            const int band = std::max(1, int((max_request_ - header) / (size_t(r.w) * 4)));
            // With a limit of 262140 bytes and a width of 800, a band is 262108 / 3200 = 81 rows;
            // the last band takes what is left. The minimum of one row keeps the loop advancing.
            for (int y = r.y; y < r.bottom(); y += band) {
                const int rows = std::min(band, r.bottom() - y);
                readback_.resize(size_t(r.w) * size_t(rows));
                flipped_.resize(readback_.size());
                // The band's lowest row comes first in GL: height 600, y 100 and 81 rows start the
                // read at 419, and its last row, 499, is the band's top.
                glReadPixels(r.x, height_ - (y + rows), r.w, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                             readback_.data());
                for (int k = 0; k < rows; ++k) {
                    // Reads the rows backwards, so the band goes out top row first.
                    const uint32_t* src = readback_.data() + size_t(rows - 1 - k) * size_t(r.w);
                    uint32_t* dst = flipped_.data() + size_t(k) * size_t(r.w);
                    for (int x = 0; x < r.w; ++x) {
                        const uint32_t v = src[x]; // R, G, B, A bytes
                        // Alpha and green stay in place while red and blue trade places: bytes 11
                        // 22 33 FF load as 0xFF332211 and leave as 0xFF112233.
                        dst[x] = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
                    }
                }
                // xcb has copied or written out the data when this returns, so flipped_ can be
                // filled again for the next band.
                xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(r.w), uint16_t(rows),
                              int16_t(r.x), int16_t(y), 0, depth_, uint32_t(flipped_.size() * 4),
                              reinterpret_cast<const uint8_t*>(flipped_.data()));
            }
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // Requests may otherwise wait in xcb's output buffer and the window would not change yet.
        xcb_flush(conn_);
        return check();
    }

  private:
    // What the GL texture holds now; upload compares these fields with the CPU copy to choose
    // between a full and a partial transfer.
    struct Tex {
        GLuint name = 0;
        uint64_t version = 0;
        int width = 0, height = 0;
    };
    struct Buf {
        GLuint name = 0;
        // Differs from the version 0 a Buffer starts with, so the first upload is not skipped.
        uint64_t version = ~0ull;
    };

    // Another context may have become current on this thread since the last call. Asking first
    // avoids a needless switch; a failed switch counts as a loss.
    bool current() {
        if (eglGetCurrentContext() == ctx_) return true;
        if (eglMakeCurrent(dpy_, surface_, surface_, ctx_)) return true;
        return fail();
    }

    // Returns false so that callers can mark the loss and leave in one statement.
    bool fail() {
        lost_ = true;
        return false;
    }

    // Any error but a lost context is a fault of ours that GL ignored; a lost context ends us.
    bool check() {
        if (reset_status_ && reset_status_() != GL_NO_ERROR) return fail();
        // GL may hold several error flags and returns one per call, so the loop drains them; a
        // stale one would otherwise show up in a later check. Running out of memory is treated
        // like a lost context.
        for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
            if (e == GL_CONTEXT_LOST || e == GL_OUT_OF_MEMORY) return fail();
        return true;
    }

    GLuint texture_name(uint32_t id, GLuint fallback) const {
        auto it = textures_.find(id);
        return it == textures_.end() ? fallback : it->second.name;
    }

    // Returns with the texture bound to the active unit, which make_objects relies on for its
    // glTexImage2D calls. The filters use no mipmaps, since a texture with a single level would
    // otherwise be incomplete.
    static GLuint new_texture() {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        return t;
    }

    void upload(const Texture& t) {
        // GL would read past the end of a pixel vector that is too short for the stated size.
        if (t.width <= 0 || t.height <= 0 ||
            t.pixels.size() < size_t(t.width) * size_t(t.height) * t.texel_size())
            return;
        const bool r8 = t.format == Format::R8;
        const GLenum internal = r8 ? GL_R8 : GL_RGBA32F, format = r8 ? GL_RED : GL_RGBA;
        const GLenum type = r8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
        glActiveTexture(GL_TEXTURE0);
        // R8 rows are packed without padding, while GL by default expects rows to start at
        // multiples of four bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        auto it = textures_.find(t.id);
        // A new id, version or size sends the whole image and creates the storage anew; the dirty
        // area matters only when all of these match.
        if (it == textures_.end() || it->second.version != t.version || it->second.width != t.width ||
            it->second.height != t.height) {
            if (it == textures_.end()) it = textures_.emplace(t.id, Tex{new_texture()}).first;
            glBindTexture(GL_TEXTURE_2D, it->second.name);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), t.width, t.height, 0, format, type,
                         t.pixels.data());
            it->second.version = t.version;
            it->second.width = t.width;
            it->second.height = t.height;
            return;
        }
        // The dirty area is read here but not cleared, as t is const.
        const IRect d = t.dirty.intersection({0, 0, t.width, t.height});
        if (d.empty()) return;
        glBindTexture(GL_TEXTURE_2D, it->second.name);
        // Makes GL step by whole texture rows while it takes only d.w texels from each.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, t.width);
        // In an R8 texture 1024 wide, a dirty corner at (10, 2) starts at byte 2 * 1024 + 10 =
        // 2058.
        const size_t offset = (size_t(d.y) * size_t(t.width) + size_t(d.x)) * t.texel_size();
        glTexSubImage2D(GL_TEXTURE_2D, 0, d.x, d.y, d.w, d.h, format, type, t.pixels.data() + offset);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }

    void upload(const Buffer& b) {
        auto it = buffers_.find(b.id);
        if (it == buffers_.end()) {
            Buf nb;
            glGenBuffers(1, &nb.name);
            it = buffers_.emplace(b.id, nb).first;
        }
        // Contents changed without a new version would not reach the GPU.
        if (it->second.version == b.version) return;
        glBindBuffer(GL_ARRAY_BUFFER, it->second.name);
        // Replaces the whole storage, so the number of instances may change freely between
        // versions.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(b.instances.size() * sizeof(Instance)), b.instances.data(),
                     GL_STREAM_DRAW);
        it->second.version = b.version;
    }

    bool make_objects(std::string& error) {
        const GLuint vs = compile(GL_VERTEX_SHADER, vertex_prelude, shaders::quad_vert, error);
        // The fragment shader is not tried after a vertex shader failure, so error keeps the first
        // message.
        const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fragment_prelude, shaders::quad_frag, error) : 0;
        if (!vs || !fs) {
            if (vs) glDeleteShader(vs);
            return false;
        }
        program_ = glCreateProgram();
        glAttachShader(program_, vs);
        glAttachShader(program_, fs);
        glLinkProgram(program_);
        // The shaders are only flagged here; GL frees them once the program they are attached to
        // goes.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &ok);
        if (!ok) {
            error = "the shaders do not link";
            return false;
        }
        glUseProgram(program_);
        viewport_loc_ = glGetUniformLocation(program_, "params.viewport");
        // Sampler uniforms are set on the program in use. Units 0, 1 and 2 must agree with the
        // glActiveTexture calls in render.
        glUniform1i(glGetUniformLocation(program_, "atlas"), 0);
        glUniform1i(glGetUniformLocation(program_, "gradients"), 1);
        glUniform1i(glGetUniformLocation(program_, "masks"), 2);
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        // The vertex array keeps the enabled flags and the divisors, so render sets only the
        // pointers. A divisor of 1 advances the attributes once per instance, not per vertex.
        for (GLuint i = 0; i < 7; ++i) {
            glEnableVertexAttribArray(i);
            glVertexAttribDivisor(i, 1);
        }
        glBindVertexArray(0);
        glGenFramebuffers(1, &fbo_);
        // Only a name so far: resize gives it storage and attaches it to the framebuffer.
        target_tex_ = new_texture();
        // Sixteen bytes are one RGBA32F texel; the R8 dummy uses just the first.
        const uint8_t zero[16] = {};
        dummy_r8_ = new_texture();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 1, 1, 0, GL_RED, GL_UNSIGNED_BYTE, zero);
        dummy_rgba_ = new_texture();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 1, 1, 0, GL_RGBA, GL_FLOAT, zero);
        if (!check()) {
            error = "OpenGL objects could not be made";
            return false;
        }
        return true;
    }

    // Every GL object goes with the context, before the surface and the display.
    void destroy() {
        // No display means start got nowhere or destroy has already run, since it resets the
        // handles at its end.
        if (dpy_ == EGL_NO_DISPLAY) return;
        // The deletes act on whichever context is current, so they run only with this one;
        // otherwise the objects are left to go with the context.
        if (ctx_ != EGL_NO_CONTEXT && eglMakeCurrent(dpy_, surface_, surface_, ctx_)) {
            for (auto& [id, t] : textures_)
                glDeleteTextures(1, &t.name);
            for (auto& [id, b] : buffers_)
                glDeleteBuffers(1, &b.name);
            const GLuint own[] = {target_tex_, dummy_r8_, dummy_rgba_};
            // GL ignores the name 0, so textures that were not made need no test.
            glDeleteTextures(3, own);
            if (fbo_) glDeleteFramebuffers(1, &fbo_);
            if (vao_) glDeleteVertexArrays(1, &vao_);
            if (program_) glDeleteProgram(program_);
            glFinish();
        }
        textures_.clear();
        buffers_.clear();
        // Still uses the caller's connection, which therefore has to outlive the backend.
        if (gc_) xcb_free_gc(conn_, gc_);
        gc_ = 0;
        // A context or surface that is still current would only be marked for deletion, so both
        // are released first.
        eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface_ != EGL_NO_SURFACE) eglDestroySurface(dpy_, surface_);
        if (ctx_ != EGL_NO_CONTEXT) eglDestroyContext(dpy_, ctx_);
        eglTerminate(dpy_);
        eglReleaseThread();
        dpy_ = EGL_NO_DISPLAY;
        surface_ = EGL_NO_SURFACE;
        ctx_ = EGL_NO_CONTEXT;
    }

    EGLDisplay dpy_ = EGL_NO_DISPLAY;
    EGLContext ctx_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
    uint32_t window_ = 0;
    PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC swap_with_damage_ = nullptr;
    PFNGLGETGRAPHICSRESETSTATUSPROC reset_status_ = nullptr;
    GLuint program_ = 0, vao_ = 0, fbo_ = 0, target_tex_ = 0, dummy_r8_ = 0, dummy_rgba_ = 0;
    GLint viewport_loc_ = -1;
    // Size of the offscreen target; 0 until the first resize.
    int width_ = 0, height_ = 0;
    bool lost_ = false;
    // Presenting by putting the damage (software rasterizers), when gc_ is set.
    xcb_connection_t* conn_ = nullptr;
    uint32_t gc_ = 0;
    uint8_t depth_ = 0;
    // In bytes, the request's own fields included.
    size_t max_request_ = 0;
    std::vector<uint32_t> readback_, flipped_;
    std::unordered_map<uint32_t, Tex> textures_;
    std::unordered_map<uint32_t, Buf> buffers_;
};

} // namespace

// Returns null with the reason in error when any step fails; the half-started backend is then
// destroyed on the way out.
std::unique_ptr<Backend> make_opengl(const WindowSurface& surface, std::string& error) {
    auto b = std::make_unique<GlBackend>();
    if (!b->start(surface, error)) return nullptr;
    return b;
}

} // namespace tk::gpu

// The editor object the framework embeds in the host's window, and the host context through
// which the editor edits parameters.
#pragma once

#include <cstdint>

namespace fw {

class Param;

// The plug-in API the instance was loaded through (the editor asks; its codes are fixed).
enum class PluginApi : uint8_t { Clap = 0, Standalone = 1, Vst3 = 2 };

// What the editor's window thread uses of the host. Every call updates the shared parameter at
// once; the wrapper passes the gesture on to the host from the thread the standard requires.
// A begin on a parameter already in a gesture and an end without a begin are ignored; a set
// outside a gesture is sent as one complete gesture.
class HostContext {
  public:
    virtual ~HostContext() = default;
    virtual PluginApi plugin_api() const = 0;
    virtual void begin_set_parameter(Param& param) = 0;
    virtual void set_parameter_normalized(Param& param, float normalized) = 0;
    virtual void end_set_parameter(Param& param) = 0;
};

struct LogicalSize {
    double width = 0.0;
    double height = 0.0;
};

// The longest side, in device pixels, that a resizable editor is given: beyond it GPU drivers
// refuse the surface and a frame costs seconds on a software renderer.
inline constexpr uint32_t kMaxEditorPixels = 8192;

// The defaults describe an editor that never opens a window. All calls come from the host's
// main thread; `open` and `close` pair up, and `close` returns only after the editor's own
// thread has ended. The context outlives the opening it was given to.
class Editor {
  public:
    virtual ~Editor() = default;
    // The window's current logical size (the host multiplies by the scale).
    virtual LogicalSize size() const { return {}; }
    // The smallest logical size a resize may give.
    virtual LogicalSize min_size() const { return size(); }
    virtual bool can_resize() const { return false; }
    // Whether every resize keeps the aspect of `min_size`.
    virtual bool keeps_aspect() const { return false; }
    // Opens the window as a child of the X11 window `parent`; `scale` is device pixels per
    // logical pixel. False when no window could be made.
    virtual bool open(uint32_t parent, double scale, HostContext& context) {
        (void)parent, (void)scale, (void)context;
        return false;
    }
    virtual void close() {}
    virtual bool is_open() const { return false; }
    virtual void set_scale(double scale) { (void)scale; }
    // A new logical size, already within `min_size` and kMaxEditorPixels.
    virtual void set_size(LogicalSize size) { (void)size; }
    virtual void show() {}
    virtual void hide() {}
    // The editor's own X11 window while open (0: none).
    virtual uint32_t window() const { return 0; }
};

} // namespace fw

// The editor view in the host's window.
#include "framework/vst3/vst3_component.h"

#include <cmath>
#include <cstring>

namespace fw::vst3_wrapper {

// The editor view. It holds a reference to its component; attached opens the editor's window,
// removed closes it and joins the editor's thread.
class PlugView final : public Unknown<PlugView, IPlugView, IPlugViewContentScaleSupport> {
  public:
    static constexpr const char* kReleaseCall = "vst3 view release";

    // The reference keeps the component, and with it the editor and gesture queue, alive as long
    // as the view. Setting view_ makes createView refuse a second view until the destructor clears
    // it.
    explicit PlugView(Component& owner) : owner_(owner) {
        owner_.addRef();
        owner_.view_ = this;
    }

    auto faces() {
        IPlugView* view = this;
        return std::array{
            Face{kFUnknownIid, view},
            Face{kIPlugViewIid, view},
            Face{kIPlugViewContentScaleSupportIid, static_cast<IPlugViewContentScaleSupport*>(this)},
        };
    }

    tresult isPlatformTypeSupported(FIDString type) override {
        return type && !std::strcmp(type, kPlatformTypeX11EmbedWindowID) ? kResultTrue : kResultFalse;
    }
    tresult attached(void* parent, FIDString type) override {
        return guarded("vst3 view attached", static_cast<tresult>(kInternalError), [&]() -> tresult {
            if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kInvalidArgument;
            const auto window = reinterpret_cast<uintptr_t>(parent);
            // An X11 window id has 32 bits and travels in the pointer's value. A larger one is
            // refused, since the cast below would cut 0x100000001 down to window 1.
            if (window > 0xFFFFFFFFu) return kInvalidArgument;
            if (attached_) return kResultFalse;
            // Comes before the editor opens, so gesture delivery on this thread passes the
            // on_ui_thread check from the start.
            owner_.take_ui_thread();
            if (!editor().open(static_cast<uint32_t>(window), owner_.view_scale_, *owner_.gestures_))
                return kResultFalse;
            // Set only after a successful open: a failed one leaves close() nothing to undo, and
            // the host may try again.
            attached_ = true;
            return kResultOk;
        });
    }
    tresult removed() override {
        return guarded("vst3 view removed", static_cast<tresult>(kInternalError), [&]() -> tresult {
            close();
            return kResultOk;
        });
    }
    tresult onWheel(float) override { return kResultFalse; }
    tresult onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult getSize(ViewRect* size) override {
        if (!size) return kInvalidArgument;
        const LogicalSize s = editor().size();
        *size = ViewRect{0, 0, static_cast<int32>(device_pixels(s.width, owner_.view_scale_)),
                         static_cast<int32>(device_pixels(s.height, owner_.view_scale_))};
        return kResultOk;
    }
    // Works on a copy, so the host's rectangle is not changed. The constrained size is in device
    // pixels and is divided by the scale for the editor: 900 pixels at scale 1.5 become 600
    // logical units.
    tresult onSize(ViewRect* new_size) override {
        return guarded("vst3 view onSize", static_cast<tresult>(kInternalError), [&]() -> tresult {
            if (!new_size) return kInvalidArgument;
            ViewRect r = *new_size;
            if (!editor().can_resize()) return kResultFalse;
            checkSizeConstraint(&r);
            editor().set_size({r.width() / owner_.view_scale_, r.height() / owner_.view_scale_});
            return kResultOk;
        });
    }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame* frame) override {
        return guarded("vst3 view setFrame", static_cast<tresult>(kInternalError), [&]() -> tresult {
            // The new frame is referenced before the old one is released, so setting the same
            // frame twice cannot drop its last reference in between.
            if (frame) frame->addRef();
            if (frame_) frame_->release();
            frame_ = frame;
            owner_.use_frame_loop(frame);
            return kResultOk;
        });
    }
    tresult canResize() override { return editor().can_resize() ? kResultTrue : kResultFalse; }
    tresult checkSizeConstraint(ViewRect* rect) override {
        if (!rect) return kInvalidArgument;
        // A fixed-size editor overwrites the whole rectangle with its own size, starting at 0, 0.
        if (!editor().can_resize()) return getSize(rect) == kResultOk ? kResultTrue : kResultFalse;
        // Negative extents become 0 before the unsigned cast; a width of -5 would otherwise turn
        // into 4294967291.
        const auto dim = [](int32 v) { return v > 0 ? static_cast<uint32_t>(v) : 0u; };
        const DeviceSize d =
            constrain_size(editor(), {dim(rect->width()), dim(rect->height())}, owner_.view_scale_);
        // The top left corner stays where the host put it; only the right and bottom edges move.
        // The cap keeps the cast to int32 from going negative.
        rect->right = rect->left + static_cast<int32>(std::min<uint32_t>(d.width, INT32_MAX));
        rect->bottom = rect->top + static_cast<int32>(std::min<uint32_t>(d.height, INT32_MAX));
        return kResultTrue;
    }
    tresult setContentScaleFactor(float factor) override {
        if (!std::isfinite(factor) || factor <= 0.0f) return kInvalidArgument;
        // Kept in the component, so it outlives this view. A factor set before attached is only
        // stored, and takes effect when the editor opens.
        owner_.view_scale_ = sane_scale(factor);
        if (attached_) editor().set_scale(owner_.view_scale_);
        return kResultOk;
    }

  private:
    friend class Unknown<PlugView, IPlugView, IPlugViewContentScaleSupport>; // the last release deletes
    // The order matters: the editor closes while the component is certainly alive, the timer
    // leaves the frame's run loop before the frame is released, and the component's reference goes
    // last. That release may delete the component, so nothing may use owner_ after it.
    ~PlugView() {
        close();
        if (frame_) {
            owner_.use_frame_loop(nullptr);
            frame_->release();
        }
        owner_.view_ = nullptr;
        owner_.release();
    }
    Editor& editor() { return *owner_.editor_; }
    void close() {
        if (!attached_) return;
        // Makes a second call harmless, as when the destructor follows removed().
        attached_ = false;
        editor().close(); // joins the editor's thread
        // Runs after the join, when the editor's thread can add no more gestures. A control still
        // held as the window closes gets its end queued here, so the host is not left with an open
        // edit.
        owner_.gestures_->end_open_gestures();
        owner_.deliver_gestures(); // removed runs on the UI thread: the ends go out now
    }

    Component& owner_;
    IPlugFrame* frame_ = nullptr;
    bool attached_ = false;
};

IPlugView* Component::createView(FIDString name) {
    return guarded("vst3 createView", static_cast<IPlugView*>(nullptr), [&]() -> IPlugView* {
        // Must precede the poll, which does nothing on a thread not recorded as the UI thread.
        take_ui_thread();
        poll_main_thread();
        if (!editor_ || !name || std::strcmp(name, kEditorViewName) != 0 || view_) return nullptr;
        return new PlugView(*this);
    });
}

} // namespace fw::vst3_wrapper

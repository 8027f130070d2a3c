// The editor object: the window on its own thread, and the clipboard its text fields use. The
// records it is made from are in editor_handles.h, the plug-in's one view of the editor.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "framework/editor.h"
#include "src/editor/clipboard/sound_clipboard.h"
#include "src/editor/clipboard/x11_clipboard.h"
#include "src/editor/editor_handles.h"

namespace tk {
class Application;
class Shell;
} // namespace tk

namespace orvel {

// The editor keeps the handles for its whole life; no window opens until the host asks. The
// window is an X11 child of the host's window run by the toolkit's shell on its own thread.
// While open, the window state holds the open flag, the scale and the requested logical size;
// the size survives closing, so the next opening starts at it.
class OrvelEditor final : public fw::Editor {
  public:
    static constexpr double base_width = 900.0;
    static constexpr double base_height = 580.0;
    // Makes the window's application on the window's thread at every opening, from the handles
    // and the host context of that opening. The default is the editor itself (OrvelGui).
    using AppFactory =
        std::function<std::unique_ptr<tk::Application>(const EditorHandles&, fw::HostContext&)>;

    explicit OrvelEditor(EditorHandles handles);
    ~OrvelEditor() override;
    const EditorHandles& handles() const { return handles_; }

    fw::LogicalSize size() const override;
    fw::LogicalSize min_size() const override { return {base_width, base_height}; }
    bool can_resize() const override { return true; }
    // Host resizes keep 900 x 580's aspect; the view scales to whatever size it gets.
    bool keeps_aspect() const override { return true; }
    bool open(uint32_t parent, double scale, fw::HostContext& context) override;
    void close() override;
    bool is_open() const override;
    void set_scale(double scale) override;
    void set_size(fw::LogicalSize size) override;
    void show() override;
    void hide() override;
    uint32_t window() const override;

    // The host context of the current opening (null while closed).
    fw::HostContext* context() const { return context_; }
    // Takes effect at the next opening; an empty factory restores the default.
    void set_app_factory(AppFactory factory) { app_factory_ = std::move(factory); }

  private:
    EditorHandles handles_;
    AppFactory app_factory_;
    std::unique_ptr<tk::Shell> shell_;
    fw::HostContext* context_ = nullptr;
    // Text fields and the sound's copy and paste go through the process's one clipboard
    // service; closing the window ends a read its thread waits in (a slow owner).
    clipboard::ReadCancel read_cancel_;
    clipboard::SystemClipboard clipboard_{&read_cancel_};
    preset_text::SystemSoundClipboard sound_clipboard_{&read_cancel_};
    // Written by the host's calls and by the window's thread when it takes a size of its own
    // (the host resized its window without asking): what size() answers is what is shown.
    std::atomic<double> width_{base_width}, height_{base_height};
    void store_size(fw::LogicalSize s) {
        width_.store(s.width);
        height_.store(s.height);
    }
    // The size allowed for a host window of `host` logical pixels at `scale`.
    fw::LogicalSize fit(fw::LogicalSize host, double scale) const;
};

// Sets the window state's scale to 1.0 and its logical size to 900 x 580.
std::unique_ptr<OrvelEditor> create_editor(EditorHandles handles);

} // namespace orvel

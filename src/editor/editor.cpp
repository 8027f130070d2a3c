#include "src/editor/editor.h"

#include <cmath>

#include "framework/numeric.h"
#include "framework/wrapper/editor_glue.h"
#include "src/editor/orvel_gui.h"
#include "src/editor/start_up.h"
#include "toolkit/shell.h"

namespace orvel {

OrvelEditor::OrvelEditor(EditorHandles handles) : handles_(std::move(handles)) {
    if (handles_.window && handles_.window->logical_width > 0.0 && handles_.window->logical_height > 0.0)
        store_size({handles_.window->logical_width, handles_.window->logical_height});
}

OrvelEditor::~OrvelEditor() {
    close();
}

fw::LogicalSize OrvelEditor::size() const {
    return {width_.load(), height_.load()};
}

fw::LogicalSize OrvelEditor::fit(fw::LogicalSize host, double scale) const {
    scale = fw::sane_scale(scale);
    const fw::DeviceSize d = fw::constrain_size(
        *this, {fw::device_pixels(host.width, scale), fw::device_pixels(host.height, scale)}, scale);
    return {d.width / scale, d.height / scale};
}

bool OrvelEditor::open(uint32_t parent, double scale, fw::HostContext& context) {
    close();
    const std::shared_ptr<EditorWindowState> state = handles_.window;
    tk::ShellOptions options;
    const fw::LogicalSize size = fit(this->size(), scale);
    store_size(size);
    options.logical_size = {static_cast<float>(size.width), static_cast<float>(size.height)};
    options.redraw_request = handles_.redraw;
    options.clipboard = &clipboard_;
    // The toolkit settings of this opening: the window's thread loads their fonts. The default
    // font, text size and anti-aliasing they name are the toolkit's own.
    const EditorSettings settings = editor_settings();
    tk::FontFiles fonts;
    static_assert(std::tuple_size_v<decltype(settings.fonts)> == std::tuple_size_v<tk::FontFiles>);
    for (size_t i = 0; i < fonts.size(); ++i)
        fonts[i] = settings.fonts[i].data;
    options.fonts = fonts;
    // The shell's thread reports the size and scale it now shows.
    options.on_resize = [this, state](tk::Size logical, float s) {
        store_size({logical.width, logical.height});
        if (!state) return;
        state->requested_width.store(logical.width);
        state->requested_height.store(logical.height);
        if (std::isfinite(s) && s > 0.0f) state->scale_factor.store(s);
    };
    // Never below the minimum (the layout would overlap), never past the largest side.
    options.fit_host_size = [this](tk::Size host, float s) {
        const fw::LogicalSize f = fit({host.width, host.height}, s);
        return tk::Size{static_cast<float>(f.width), static_cast<float>(f.height)};
    };
    // The window's thread gets its own copies: nothing here is read across threads.
    tk::AppFactory make = [factory = app_factory_, handles = handles_, &context,
                           sound = &sound_clipboard_]() -> std::unique_ptr<tk::Application> {
        if (factory) return factory(handles, context);
        EditorInit init{handles.params,        handles.note_queue, handles.scope, handles.voice_snapshot,
                        handles.source_values, handles.dest_sums,  handles.redraw};
        EditorServices services;
        services.clipboard = sound;
        return std::make_unique<OrvelGui>(std::move(init), context, std::move(services));
    };
    read_cancel_.arm();
    shell_ = tk::Shell::open(parent, static_cast<float>(scale), std::move(make), std::move(options));
    if (!shell_) return false;
    context_ = &context;
    if (state) {
        state->scale_factor.store(scale);
        state->requested_width.store(size.width);
        state->requested_height.store(size.height);
        state->open.store(true);
    }
    return true;
}

void OrvelEditor::close() {
    if (!shell_) return;
    read_cancel_.cancel(); // a paste waiting for a slow owner gives up: the close is not held
    shell_->close();       // joins the shell's thread
    shell_.reset();
    context_ = nullptr;
    if (handles_.window) handles_.window->open.store(false);
}

bool OrvelEditor::is_open() const {
    return shell_ && shell_->is_open();
}

void OrvelEditor::set_scale(double scale) {
    if (!std::isfinite(scale) || scale <= 0.0) return;
    if (handles_.window) handles_.window->scale_factor.store(scale);
    if (shell_) shell_->set_scale(static_cast<float>(scale));
}

void OrvelEditor::set_size(fw::LogicalSize size) {
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return;
    // The wrappers bring a host's size within the limits already; a caller that did not is
    // held to them here too.
    const double scale = handles_.window ? handles_.window->scale_factor.load() : 1.0;
    const double most = fw::kMaxEditorPixels / fw::sane_scale(scale);
    size = {num::clamp(size.width, base_width, std::fmax(most, base_width)),
            num::clamp(size.height, base_height, std::fmax(most, base_height))};
    store_size(size);
    if (handles_.window) {
        handles_.window->requested_width.store(size.width);
        handles_.window->requested_height.store(size.height);
    }
    if (shell_) shell_->set_size({static_cast<float>(size.width), static_cast<float>(size.height)});
}

void OrvelEditor::show() {
    if (shell_) shell_->show();
}

void OrvelEditor::hide() {
    if (shell_) shell_->hide();
}

uint32_t OrvelEditor::window() const {
    return shell_ ? shell_->window() : 0;
}

std::unique_ptr<OrvelEditor> create_editor(EditorHandles handles) {
    if (handles.window) {
        handles.window->scale_factor.store(1.0);
        handles.window->logical_width = OrvelEditor::base_width;
        handles.window->logical_height = OrvelEditor::base_height;
    }
    return std::make_unique<OrvelEditor>(std::move(handles));
}

std::unique_ptr<fw::Editor> create_host_editor(EditorHandles handles) {
    return create_editor(std::move(handles));
}

} // namespace orvel

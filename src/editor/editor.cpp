#include "src/editor/editor.h"

namespace orvel {

std::unique_ptr<OrvelEditor> create_editor(EditorHandles handles) {
    if (handles.window) {
        handles.window->scale_factor.store(1.0);
        handles.window->logical_width = 900.0;
        handles.window->logical_height = 580.0;
    }
    return std::make_unique<OrvelEditor>(std::move(handles));
}

} // namespace orvel

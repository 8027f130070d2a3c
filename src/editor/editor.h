// The editor object and its shared window state, as the plug-in hands them over.
#pragma once

#include <atomic>
#include <memory>

#include "framework/editor.h"

class NoteQueue;
class OscBuffer;
class PublishedValues;

namespace orvel {

class SynthParams;

// The editor window's logical size with the editor glue's cells (scale, open flag,
// requested size). Shared by the plug-in, the glue and the editor.
struct EditorWindowState {
    double logical_width = 0.0;
    double logical_height = 0.0;
    std::atomic<double> scale_factor{0.0};
    std::atomic<bool> open{false};
    std::atomic<double> requested_width{0.0};
    std::atomic<double> requested_height{0.0};

    EditorWindowState(float width, float height) : logical_width(width), logical_height(height) {}
    static std::shared_ptr<EditorWindowState> create(float width, float height) {
        return std::make_shared<EditorWindowState>(width, height);
    }
};

struct EditorHandles {
    std::shared_ptr<SynthParams> params;
    std::shared_ptr<NoteQueue> note_queue;
    std::shared_ptr<OscBuffer> scope;
    std::shared_ptr<PublishedValues> voice_snapshot; // 22 values
    std::shared_ptr<PublishedValues> source_values;  // 13 values
    std::shared_ptr<PublishedValues> dest_sums;      // 64 values
    std::shared_ptr<EditorWindowState> window;
    std::shared_ptr<std::atomic<bool>> redraw;
};

// The editor keeps the handles for its whole life; no window opens until the host asks.
class OrvelEditor final : public fw::Editor {
public:
    explicit OrvelEditor(EditorHandles handles) : handles_(std::move(handles)) {}
    const EditorHandles& handles() const { return handles_; }

private:
    EditorHandles handles_;
};

// Sets the window state's scale to 1.0 and its logical size to 900 x 580.
std::unique_ptr<OrvelEditor> create_editor(EditorHandles handles);

} // namespace orvel

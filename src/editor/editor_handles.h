// What the plug-in shares with its editor: the records both sides hold, and the one call that
// makes the editor. The engine includes this header alone of the editor's, so that it never
// sees the window, the clipboard or the toolkit.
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
    std::shared_ptr<PublishedValues> voice_snapshot; // VoiceSnapshot::kCount values
    std::shared_ptr<PublishedValues> source_values;  // kModSourceCount values
    std::shared_ptr<PublishedValues> dest_sums;      // kModDestCells values
    std::shared_ptr<EditorWindowState> window;
    std::shared_ptr<std::atomic<bool>> redraw;
};

// The editor as the host gets it: create_editor's (editor.h), behind the framework's interface.
std::unique_ptr<fw::Editor> create_host_editor(EditorHandles handles);

} // namespace orvel

// The editor's small oscilloscope: the newest stretch of the output, read from the engine's scope
// ring on every draw, as a continuous trace of one-pixel columns. A display only: no tree state,
// no events, the default cursor.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "quillkit/src/osc_buffer/osc_buffer.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/leaf_widget.h"

namespace ui {

// One column of the trace: a one-pixel-wide bar from y to y + height.
struct ScopeColumn {
    float x = 0.0f;
    float y = 0.0f;
    float height = 0.0f;
};

// The trace of a sample window in the inner area of bounds (inset 8): one column per whole pixel
// of inner width, each spanning its samples' range (clamped to +-1) joined to the previous
// column's, at least 1.5 high and centred on what it spans when it is lower than that.
std::vector<ScopeColumn> scope_columns(const tk::Rect& bounds, std::span<const float> samples);

class ScopeView final : public LeafWidget {
  public:
    // The editor's size is 112 x 32.
    ScopeView(std::shared_ptr<const OscBuffer> ring, tk::Length width = 112.0f, tk::Length height = 32.0f)
        : LeafWidget(width, height), ring_(std::move(ring)) {}
    ScopeView& color(tk::Color c) {
        color_ = c;
        return *this;
    }
    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;

  private:
    std::shared_ptr<const OscBuffer> ring_;
    tk::Color color_ = theme::palette::accent;
};

} // namespace ui

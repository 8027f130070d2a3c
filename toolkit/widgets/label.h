// A block of text in one font, size and colour, wrapped at word or glyph boundaries.
#pragma once

#include <optional>
#include <string>

#include "toolkit/widgets/setters.h"
#include "toolkit/widgets/style.h"

namespace tk {

class TextWidget final : public BoxSetters<TextWidget, SetSize> {
  public:
    explicit TextWidget(std::string content) : content_(std::move(content)) {}
    TextWidget& font(Font f) {
        font_ = f;
        return *this;
    }
    TextWidget& size(float s) {
        size_ = s;
        return *this;
    }
    TextWidget& line_height(float m) {
        line_height_ = m;
        return *this;
    }
    TextWidget& color(Color c) {
        color_ = c;
        return *this;
    }
    TextWidget& align_x(AlignX a) {
        ax_ = a;
        return *this;
    }
    TextWidget& align_y(AlignY a) {
        ay_ = a;
        return *this;
    }
    TextWidget& center() {
        ax_ = AlignX::Center;
        return *this;
    }
    TextWidget& wrapping(Wrapping w) {
        wrap_ = w;
        return *this;
    }
    // One line that, when its box is narrower than the text, ends in "…" inside the box.
    TextWidget& elide() {
        wrap_ = Wrapping::None;
        elide_ = true;
        return *this;
    }
    Node layout(Tree&, const Limits& limits) override;
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override;
    const std::string& content() const { return content_; }

  private:
    std::string content_;
    Font font_ = default_font;
    float size_ = default_text_size;
    float line_height_ = 1.3f;
    std::optional<Color> color_;
    AlignX ax_ = AlignX::Left;
    AlignY ay_ = AlignY::Top;
    Wrapping wrap_ = Wrapping::Word;
    bool elide_ = false;
};
inline TextWidget text(std::string s) {
    return TextWidget(std::move(s));
}

} // namespace tk

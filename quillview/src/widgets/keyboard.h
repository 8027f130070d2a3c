// The on-screen piano keyboard: a strip of white and black keys over a range of MIDI notes that
// lights the sounding notes, marks the computer keyboard's keys and turns presses and glissandi
// into the editor's note messages.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillview/src/theme/palette.h"
#include "quillview/src/widgets/leaf_widget.h"
#include "toolkit/widget.h"

namespace ui {

// A coloured span of keys with an optional label; stored with the lower note first.
struct KeyZone {
    tk::Color color;
    uint8_t lowest = 0;
    uint8_t highest = 0;
    std::string label;
};

// Tree state: what is held and what is under the pointer.
struct KeyboardState {
    bool pressed = false;
    uint8_t pressed_note = 0;
    bool hovered = false;
    uint8_t hovered_note = 0;
};

// Where the keys lie in a widget's bounds, computed anew on every draw, update and cursor query.
struct KeyGeometry {
    tk::Rect bounds;
    uint8_t lowest = 60;
    uint8_t highest = 72;
    int white_count = 1;
    float white_width = 0.0f;
    float black_width = 0.0f;
    float black_height = 0.0f;

    static bool is_black(int note);
    // Left edge of a white key; a black key is centred on this edge.
    float white_left(int note) const;
    float black_left(int note) const { return white_left(note) - black_width * 0.5f; }
    // The key under a point: black keys first in their upper band, then white keys.
    std::optional<uint8_t> key_at(tk::Point p) const;
};

// The notes shown for a width when no range is set: about 20 px per white key, whole octaves
// around middle C (at least one, at most ten).
std::pair<uint8_t, uint8_t> keyboard_range_for_width(float width);
KeyGeometry key_geometry(const tk::Rect& bounds, std::optional<std::pair<uint8_t, uint8_t>> range);

// Fills the available width and is 64 high unless the view sets other lengths.
class PianoKeyboard final : public LeafWidget {
  public:
    using NoteMessage = std::function<tk::Message(uint8_t)>;

    PianoKeyboard() : LeafWidget(tk::Length::fill(), tk::Length::fixed(64.0f)) {}
    // The first letter given for a note wins.
    PianoKeyboard& key_letter(uint8_t note, char letter);
    PianoKeyboard& zone(KeyZone z);
    using LeafWidget::height;
    using LeafWidget::width;
    PianoKeyboard& width(tk::Length w) {
        width_ = w;
        return *this;
    }
    PianoKeyboard& height(tk::Length h) {
        height_ = h;
        return *this;
    }
    PianoKeyboard& active_notes(const std::array<bool, 128>& notes) {
        active_ = notes;
        return *this;
    }
    PianoKeyboard& accent(tk::Color c) {
        accent_ = c;
        return *this;
    }
    PianoKeyboard& on_note_on(NoteMessage f) {
        note_on_ = std::move(f);
        return *this;
    }
    PianoKeyboard& on_note_off(NoteMessage f) {
        note_off_ = std::move(f);
        return *this;
    }
    // Two notes in either order; the higher is capped at 127.
    PianoKeyboard& range(uint8_t a, uint8_t b);
    PianoKeyboard& inverted(bool on) {
        inverted_ = on;
        return *this;
    }

    void draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle& style, const tk::Node& layout,
              tk::Point cursor, const tk::Rect& viewport) const override;
    tk::Tag tag() const override { return tk::Tag::of<KeyboardState>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<KeyboardState>(); }
    void diff(tk::Tree& tree) override { tree.children.clear(); }
    void update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect& viewport) override;
    tk::Cursor mouse_interaction(const tk::Tree& tree, const tk::Node& layout, tk::Point cursor,
                                 const tk::Rect& viewport) const override;

  private:
    void note_on(tk::EventContext& ctx, uint8_t note) const;
    void note_off(tk::EventContext& ctx, uint8_t note) const;
    std::optional<char> letter_of(int note) const;

    std::vector<std::pair<uint8_t, char>> letters_;
    std::vector<KeyZone> zones_;
    std::array<bool, 128> active_{};
    tk::Color accent_ = theme::palette::accent;
    NoteMessage note_on_, note_off_;
    std::optional<std::pair<uint8_t, uint8_t>> range_;
    bool inverted_ = false;
};

} // namespace ui

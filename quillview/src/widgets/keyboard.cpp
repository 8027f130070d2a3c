/*
 * Draws a piano keyboard and turns pointer and finger events into note messages. draw, update and
 * mouse_interaction each derive the same key_geometry from the bounds and the optional range, so
 * the key that is hit is the key that is seen. update records the pressed note in the tree state,
 * and draw lights it together with the notes in active_. Black keys overlap white ones, which is
 * why hit testing tries them first and drawing paints them after the white keys.
 */
#include "quillview/src/widgets/keyboard.h"

#include <algorithm>
#include <cmath>

#include "framework/numeric.h"
#include "quillview/src/draw/color.h"
#include "quillview/src/draw/quads.h"
#include "quillview/src/draw/text.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/widget_colors.h"

namespace ui {

namespace {

// Position of a note among the white keys of its octave (a black key shares its left neighbour's).
constexpr int white_index[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};

// Counts white keys from note 0, seven to an octave: note 60 gives 0 + 35. Note 61 gives 1 + 35 =
// 36, the same as note 62. The note must not be negative, as it indexes the table.
int white_position(int note) {
    return white_index[note % 12] + 7 * (note / 12);
}

// Alpha is kept. The factors used in this file are all below 1, so the result is darker.
tk::Color scaled(tk::Color c, float k) {
    return {c.r * k, c.g * k, c.b * k, c.a};
}
tk::Color lifted(tk::Color c, float h) {
    return {c.r + h, c.g + h, c.b + h, c.a};
}

void key_quad(tk::Canvas& canvas, const tk::Rect& r, tk::Radius radius, tk::Color top, tk::Color bottom) {
    tk::Quad q;
    q.bounds = r;
    q.border.radius = radius;
    // Equal colours need no gradient and become a plain background.
    if (top == bottom) {
        q.background = top;
    } else {
        tk::Gradient g = tk::Gradient::vertical();
        g.add(0.0f, top).add(1.0f, bottom);
        q.background = g;
    }
    canvas.fill_quad(q);
}

const tk::Radius key_radius{0.0f, 0.0f, 3.0f, 3.0f};
constexpr float label_size = 9.0f;

} // namespace

bool KeyGeometry::is_black(int note) {
    switch (note % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

// Positions count from the lowest note, so the first white key starts at the left edge even when
// the range begins on a black key: with lowest 61, note 62 has the same position and an offset of
// 0.
float KeyGeometry::white_left(int note) const {
    return bounds.x + float(white_position(note) - white_position(lowest)) * white_width;
}

std::optional<uint8_t> KeyGeometry::key_at(tk::Point p) const {
    if (!bounds.contains(p)) return std::nullopt;
    // Black keys cover only the upper part and lie over the white ones, so they must be tested
    // first there. A point between two of them falls through to the white keys.
    if (p.y < bounds.y + black_height) {
        for (int n = lowest; n <= highest; ++n) {
            if (!is_black(n)) continue;
            const float l = black_left(n);
            if (p.x >= l && p.x < l + black_width) return uint8_t(n);
        }
    }
    for (int n = lowest; n <= highest; ++n) {
        if (is_black(n)) continue;
        const float l = white_left(n);
        // The interval excludes its right end, so a point on a shared edge belongs to the key on
        // its right.
        if (p.x >= l && p.x < l + white_width) return uint8_t(n);
    }
    // A point inside the bounds can still miss every key, for example when the range holds no
    // white key.
    return std::nullopt;
}

std::pair<uint8_t, uint8_t> keyboard_range_for_width(float width) {
    // A white key is given about 20 pixels. One key is set aside for the C that closes the top
    // octave: a width of 600 gives 30 keys, and (30 - 1) / 7 = 4 octaves.
    const uint32_t whites = num::saturate_cast<uint32_t>(std::floor(width / 20.0f));
    // A widget narrower than one key has no whole octave; it still shows one.
    const uint32_t octaves = whites > 0 ? (whites - 1) / 7 : 0;
    const uint32_t g = std::min<uint32_t>(std::max<uint32_t>(octaves, 1), 10);
    // The range is built around note 60, and an odd octave goes above it: three octaves run from
    // 48 to 84. The limit of 10 octaves keeps this subtraction from going below zero.
    const uint32_t lowest = 60 - 12 * (g / 2);
    return {uint8_t(lowest), uint8_t(std::min<uint32_t>(lowest + 12 * g, 127))};
}

KeyGeometry key_geometry(const tk::Rect& bounds, std::optional<std::pair<uint8_t, uint8_t>> range) {
    KeyGeometry k;
    k.bounds = bounds;
    std::tie(k.lowest, k.highest) = range ? *range : keyboard_range_for_width(bounds.width);
    int whites = 0;
    for (int n = k.lowest; n <= k.highest; ++n)
        whites += KeyGeometry::is_black(n) ? 0 : 1;
    // A range such as 61 to 61 has no white key; counting one avoids a division by zero.
    k.white_count = std::max(whites, 1);
    k.white_width = bounds.width / float(k.white_count);
    k.black_width = 0.6f * k.white_width;
    k.black_height = 0.62f * bounds.height;
    return k;
}

PianoKeyboard& PianoKeyboard::key_letter(uint8_t note, char letter) {
    letters_.emplace_back(note, letter);
    return *this;
}

// The ends may come in either order. Zones are painted in the order they were added, so a later
// one lies over an earlier one.
PianoKeyboard& PianoKeyboard::zone(KeyZone z) {
    if (z.lowest > z.highest) std::swap(z.lowest, z.highest);
    zones_.push_back(std::move(z));
    return *this;
}

// The order of the arguments does not matter: range(84, 48) stores the same pair as range(48, 84).
PianoKeyboard& PianoKeyboard::range(uint8_t a, uint8_t b) {
    // MIDI has no notes above 127.
    range_ = std::pair<uint8_t, uint8_t>{std::min<uint8_t>(std::min(a, b), 127),
                                         std::min<uint8_t>(std::max(a, b), 127)};
    return *this;
}

// The first entry for a note wins, so adding a second letter for it changes nothing on screen.
std::optional<char> PianoKeyboard::letter_of(int note) const {
    for (const auto& [n, c] : letters_)
        if (n == note) return c;
    return std::nullopt;
}

void PianoKeyboard::draw(const tk::Tree& tree, tk::Canvas& canvas, const tk::DrawStyle&,
                         const tk::Node& layout, tk::Point cursor, const tk::Rect& viewport) const {
    const auto& state = tree.state_as<KeyboardState>();
    const tk::Rect& b = layout.bounds;
    const KeyGeometry k = key_geometry(b, range_);
    const theme::KeyColors& pal =
        inverted_ ? theme::keyboard_colors::inverted : theme::keyboard_colors::normal;
    // The hover is taken from the cursor passed in; the hovered fields in the state only tell
    // update when to ask for a redraw.
    const std::optional<uint8_t> hover = k.key_at(cursor);
    auto lit = [&](int n) { return active_[size_t(n)] || (state.pressed && state.pressed_note == n); };
    const float ww = k.white_width, bw = k.black_width, bh = k.black_height, H = b.height;
    const bool labels = ww >= 15.0f && H >= 44.0f;

    key_quad(canvas, b, key_radius, theme::keyboard_colors::background, theme::keyboard_colors::background);

    for (int n = k.lowest; n <= k.highest; ++n) {
        if (KeyGeometry::is_black(n)) continue;
        const float l = k.white_left(n);
        // Half a pixel is left free on each side, so the background shows as a thin line between
        // neighbours.
        const tk::Rect key{l + 0.5f, b.y, std::fmax(ww - 1.0f, 0.0f), H};
        // A lit key reaches almost to the bottom, while an unlit one shows 4 pixels of its base
        // below the face. The difference makes the lit key look pushed down.
        if (lit(n)) {
            key_quad(canvas, {key.x, key.y, key.width, H - 1.0f}, key_radius, scaled(accent_, 0.78f),
                     accent_);
        } else {
            const float h = hover == n ? 0.05f : 0.0f;
            key_quad(canvas, key, key_radius, pal.white_base, pal.white_base);
            key_quad(canvas, {key.x, key.y, key.width, H - 4.0f}, tk::Radius(0.0f, 0.0f, 1.0f, 1.0f),
                     lifted(pal.white_top, h), lifted(pal.white_bottom, h));
        }
        if (!labels) continue;
        const tk::Color label = lit(n) ? scaled(accent_, 0.4f) : pal.white_label;
        const tk::Point at{l + ww * 0.5f, b.y + H - 11.2f};
        // A letter takes the place of the octave name. Without one, only the Cs are labelled: note
        // 60 gives 60 / 12 - 1, so C4.
        if (const auto c = letter_of(n))
            draw::text(canvas, std::string(1, *c), theme::mono(), tk::AlignX::Center, label_size, at,
                       viewport, scaled(label, 0.7f));
        else if (n % 12 == 0)
            draw::text(canvas, "C" + std::to_string(n / 12 - 1), theme::mono(), tk::AlignX::Center,
                       label_size, at, viewport, label);
    }

    // Painted between the two passes so that the shadow falls on the white keys but not on the
    // black ones.
    tk::Quad shade;
    shade.bounds = {b.x, b.y, b.width, 7.0f};
    shade.background =
        draw::gradient_stops({{0.0f, theme::palette::drop_shadow}, {1.0f, theme::palette::transparent}});
    canvas.fill_quad(shade);

    for (int n = k.lowest; n <= k.highest; ++n) {
        if (!KeyGeometry::is_black(n)) continue;
        const float l = k.black_left(n);
        // One pixel wider on each side and one taller than the key, this leaves a dark outline
        // around it.
        key_quad(canvas, {l - 1.0f, b.y, bw + 2.0f, bh + 1.0f}, key_radius,
                 theme::keyboard_colors::background, theme::keyboard_colors::background);
        const bool on = lit(n);
        const tk::Radius body_radius(0.0f, 0.0f, 2.5f, 2.5f);
        if (on)
            key_quad(canvas, {l, b.y, bw, bh}, body_radius, scaled(accent_, 0.35f), scaled(accent_, 0.5f));
        else
            key_quad(canvas, {l, b.y, bw, bh}, body_radius, pal.black_top, pal.black_bottom);
        // The side margin never drops below 1.5 pixels: a key 20 wide gets 2.4, one 10 wide gets
        // 1.5 rather than 1.2.
        const float s = std::fmax(0.12f * bw, 1.5f);
        // A lit key has a shorter lip, so its face reaches lower. The letter is placed from the
        // same value and moves down by 3.5 pixels with it.
        const float lip = on ? 2.5f : 6.0f;
        const tk::Rect face{l + s, b.y, std::fmax(bw - 2.0f * s, 0.0f), std::fmax(bh - lip, 0.0f)};
        const float h = hover == n ? 0.06f : 0.0f;
        if (on)
            key_quad(canvas, face, tk::Radius(0.0f, 0.0f, 2.0f, 2.0f), scaled(accent_, 0.75f), accent_);
        else
            key_quad(canvas, face, tk::Radius(0.0f, 0.0f, 2.0f, 2.0f), lifted(pal.black_face_top, h),
                     lifted(pal.black_face_bottom, h));
        if (labels && !letters_.empty())
            if (const auto c = letter_of(n))
                draw::text(canvas, std::string(1, *c), theme::mono(), tk::AlignX::Center, label_size,
                           {l + bw * 0.5f, b.y + bh - lip - 7.2f}, viewport,
                           on ? scaled(accent_, 0.35f) : pal.black_label);
    }

    // Zones run over white keys: a black key at either end moves inwards by one note.
    for (const KeyZone& z : zones_) {
        // The zone is first cut to the visible range. One from 61 to 66 then covers 62 to 65; one
        // on note 61 alone becomes 62 to 60 and is skipped, as is a zone wholly outside the range.
        int lo = std::max<int>(z.lowest, k.lowest), hi = std::min<int>(z.highest, k.highest);
        if (KeyGeometry::is_black(lo)) ++lo;
        if (KeyGeometry::is_black(hi)) --hi;
        if (lo > hi) continue;
        const float lz = k.white_left(lo), rz = k.white_left(hi) + ww;
        draw::fill_quad(canvas, {lz, b.y, rz - lz, H}, z.color.with_alpha(0.28f));
        draw::fill_quad(canvas, {rz - 1.0f, b.y, 2.0f, H}, z.color);
        // The label is drawn only if it is likely to fit, reckoning 6 pixels for each char: four
        // need a zone wider than 26 pixels.
        if (!z.label.empty() && rz - lz - 2.0f > 6.0f * float(z.label.size()))
            draw::text(canvas, z.label, theme::mono(), tk::AlignX::Center, label_size,
                       {(lz + rz) * 0.5f, b.y + H - 12.0f}, viewport, theme::keyboard_colors::zone_label);
    }

    // Finds the outermost visible keys that have a letter; -1 means none. The bar below spans
    // everything between them, including keys without a letter.
    int first = -1, last = -1;
    for (int n = k.lowest; n <= k.highest; ++n)
        if (letter_of(n)) {
            if (first < 0) first = n;
            last = n;
        }
    if (first >= 0) {
        auto left = [&](int n) { return KeyGeometry::is_black(n) ? k.black_left(n) : k.white_left(n); };
        auto right = [&](int n) { return left(n) + (KeyGeometry::is_black(n) ? bw : ww); };
        const float x0 = left(first) + 0.5f, x1 = right(last) - 0.5f;
        draw::fill_quad(canvas, {x0, b.y, std::fmax(x1 - x0, 0.0f), 2.0f}, accent_.with_alpha(0.8f));
    }
}

// Without a callback no message is sent, yet update still tracks the press and the key still
// lights.
void PianoKeyboard::note_on(tk::EventContext& ctx, uint8_t note) const {
    if (note_on_) ctx.push(note_on_(note));
}
void PianoKeyboard::note_off(tk::EventContext& ctx, uint8_t note) const {
    if (note_off_) ctx.push(note_off_(note));
}

void PianoKeyboard::update(tk::Tree& tree, const tk::Event& event, const tk::Node& layout, tk::Point cursor,
                           tk::EventContext& ctx, const tk::Rect&) {
    auto& s = tree.state_as<KeyboardState>();
    const KeyGeometry k = key_geometry(layout.bounds, range_);
    const std::optional<uint8_t> key = k.key_at(cursor);
    using T = tk::Event::Type;
    switch (event.type) {
    case T::ButtonPressed:
    case T::FingerPressed:
        // The button is checked for mouse events only. A press off the keys, or one already
        // captured, starts no note.
        if ((event.type == T::ButtonPressed && event.button != tk::MouseButton::Left) || !key ||
            ctx.is_captured())
            return;
        s.pressed = true;
        s.pressed_note = *key;
        note_on(ctx, *key);
        ctx.capture();
        return;
    case T::ButtonReleased:
    case T::FingerLifted:
    case T::FingerLost:
        if ((event.type == T::ButtonReleased && event.button != tk::MouseButton::Left) || !s.pressed) return;
        s.pressed = false;
        // The stored note is released, not the one under the pointer, so the message matches the
        // last note that was started, even if the release happens off the keyboard.
        note_off(ctx, s.pressed_note);
        ctx.capture();
        return;
    case T::CursorMoved:
        // Glissando: a held note follows the pointer; off the keys it stops until the next press.
        if (s.pressed && key != s.pressed_note) {
            // The old note must end before pressed_note is overwritten: sliding from 60 to 62
            // sends off for 60, then on for 62. Off the keys, key is empty and differs from any
            // note, so only the off is sent.
            note_off(ctx, s.pressed_note);
            s.pressed = key.has_value();
            if (key) {
                s.pressed_note = *key;
                note_on(ctx, *key);
            }
        }
        // This has to compare with the old values before they are replaced below. Moving within
        // one key asks for no redraw; entering, leaving or changing keys does.
        if (s.hovered != key.has_value() || (key && s.hovered_note != *key)) ctx.request_redraw();
        s.hovered = key.has_value();
        // The 0 used off the keys has no meaning of its own, since hovered is false then.
        s.hovered_note = key.value_or(0);
        return;
    default:
        return;
    }
}

tk::Cursor PianoKeyboard::mouse_interaction(const tk::Tree&, const tk::Node& layout, tk::Point cursor,
                                            const tk::Rect&) const {
    return key_geometry(layout.bounds, range_).key_at(cursor) ? tk::Cursor::Pointer : tk::Cursor::Idle;
}

} // namespace ui

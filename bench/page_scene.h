// The page scene of the toolkit benchmark: a frame as heavy as a full editor page (cards, 60
// knob dials drawn straight on the canvas, each through a geometry cache of its own, an uncached
// ring and value text per knob, and a scope trace). The knob benchmark measures its scene against
// this one's figure with every dial redrawn, in the same run.
#pragma once

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "toolkit/canvas.h"

namespace page_scene {

using namespace tk;

inline Stroke round_stroke(Paint p, float w) {
    Stroke s;
    s.paint = std::move(p);
    s.width = w;
    s.cap = LineCap::Round;
    s.join = LineJoin::Round;
    return s;
}

inline Path arc(Point c, float r, float a0, float a1) {
    Path p;
    p.arc(c, r, a0, a1);
    return p;
}

inline Path disc(Point c, float r) {
    Path p;
    p.circle(c, r);
    return p;
}

// The dial of a knob: track, value arc, well, shadow, cap, rim and pointer.
inline void draw_dial(Frame& f, Point c, float R, float v) {
    const float th0 = 1.25f * std::numbers::pi_v<float>, th = th0 + 1.5f * std::numbers::pi_v<float> * v;
    f.stroke_path(arc(c, R - 3, th0, 2.75f * std::numbers::pi_v<float>),
                  round_stroke(Color::hex(0x24282D), 3));
    f.stroke_path(arc(c, R - 3, th0, th), round_stroke(Color::hex(0xFF8A3D), 3));
    f.fill_path(disc(c, R - 7), {Color::hex(0x0E0F11)});
    Gradient well = Gradient::between({c.x, c.y - (R - 7)}, {c.x, c.y + (R - 7)});
    well.add(0, Color::black(0.55f)).add(0.3f, Color::black(0));
    f.fill_path(disc(c, R - 7), {well});
    f.fill_path(disc({c.x, c.y + 1}, R - 8.5f), {Color::black(0.45f)});
    Gradient cap = Gradient::between({c.x, c.y - (R - 8.5f)}, {c.x, c.y + (R - 8.5f)});
    cap.add(0, Color::hex(0x262A30)).add(1, Color::hex(0x1B1E22));
    f.fill_path(disc(c, R - 8.5f), {cap});
    Stroke rim;
    Gradient rg = Gradient::between({c.x, c.y - (R - 8.5f)}, {c.x, c.y + (R - 8.5f)});
    rg.add(0, Color::white(0.07f)).add(0.5f, Color::black(0)).add(1, Color::black(0.28f));
    rim.paint = rg;
    rim.width = 1;
    f.stroke_path(disc(c, R - 9), rim);
    Path ptr;
    ptr.move_to(c).line_to({c.x + 0.7f * (R - 8.5f) * std::sin(th), c.y - 0.7f * (R - 8.5f) * std::cos(th)});
    f.stroke_path(ptr, round_stroke(Color::hex(0xE9EBEE), 2));
}

struct Scene {
    std::vector<GeometryCache> dials = std::vector<GeometryCache>(60);
    std::vector<std::string> values;
    Scene() {
        for (int i = 0; i < 60; ++i)
            values.push_back(std::to_string(i * 7 % 100) + "." + std::to_string(i % 10) + " ms");
    }

    void draw(Canvas& c, bool rebuild_dials) {
        draw_cards(c);
        draw_knobs(c, rebuild_dials);
        draw_scope(c);
    }

    static void draw_cards(Canvas& c) {
        c.fill_quad({{0, 0, 900, 580}, {}, {}, Color::hex(0x08090A)});
        for (int i = 0; i < 10; ++i)
            draw_card(c, i);
    }

    // The body of card i: a gradient with a border.
    static Quad card_body(int i) {
        Quad q;
        q.bounds = {3.0f + float(i % 5) * 179.0f, 50.0f + float(i / 5) * 220.0f, 176, 215};
        Gradient g = Gradient::vertical();
        g.add(0, Color::hex(0x1B1E22)).add(0.4f, Color::hex(0x15171A));
        q.background = g;
        q.border = {Color::hex(0x050506), 1, Radius(3)};
        return q;
    }

    // Card i: its body with a shadow, a header strip and its title.
    static void draw_card(Canvas& c, int i) {
        Quad q = card_body(i);
        q.shadow = {Color::black(0.45f), {0, 1}, 2};
        c.fill_quad(q);
        Quad h;
        h.bounds = {q.bounds.x, q.bounds.y, q.bounds.width, 21};
        h.background = Color::hex(0x111316);
        h.border.radius = Radius(3, 3, 0, 0);
        c.fill_quad(h);
        Text t;
        t.content = "Section " + std::to_string(i);
        t.font = Font::mono(Weight::Medium);
        t.size = 10.5f;
        t.bounds = {q.bounds.x + 10, q.bounds.y, 150, 21};
        t.align_y = AlignY::Center;
        t.color = Color::hex(0xE9EBEE);
        c.draw_text(t);
    }

    // The card a knob stands on: four rows of 15 knobs over two rows of five cards.
    static int card_of(int k) { return (k / 30) * 5 + (k % 15) / 3; }

    // Knob k's layout bounds: a 36 px dial with its 48 x 54 text line cell.
    static Rect knob_bounds(int k) {
        return {12.0f + float(k % 15) * 59.0f, 80.0f + float(k / 15) * 110.0f, 48, 54};
    }

    void draw_knobs(Canvas& c, bool rebuild_dials) {
        for (int k = 0; k < 60; ++k) {
            const float x = knob_bounds(k).x, y = knob_bounds(k).y;
            const float d = 36, R = d / 2;
            const Point cen{x + (d + 12) / 2, y + R};
            const Rect frame{cen.x - R, y, d, d};
            if (rebuild_dials) dials[size_t(k)].clear();
            const float v = float(k) / 59.0f;
            c.draw_geometry(dials[size_t(k)].draw(frame, [&](Frame& f) { draw_dial(f, cen, R, v); }));
            // Uncached overlay: modulation ring and live dot.
            c.stroke_path(arc(cen, R - 6, 1.25f * std::numbers::pi_v<float> + v,
                              1.25f * std::numbers::pi_v<float> + v + 1.0f),
                          round_stroke(Color::hex(0x4FC3F7), 2));
            c.fill_path(disc({cen.x + (R - 6) * std::sin(2 * std::numbers::pi_v<float> * v),
                              cen.y - (R - 6) * std::cos(2 * std::numbers::pi_v<float> * v)},
                             2.5f),
                        {Color::hex(0xE9EBEE)});
            Text t;
            t.content = values[size_t(k)];
            t.font = Font::mono();
            t.size = 10;
            t.bounds = {cen.x - (d + 12), y + d + 3, 2 * (d + 12), 15};
            t.align_x = AlignX::Center;
            t.align_y = AlignY::Center;
            t.color = Color::hex(0x9AA0A8);
            c.push_clip({0, 0, 900, 580});
            c.draw_text(t);
            c.pop_clip();
        }
    }

    // The scope: a 112-point polyline; the phase moves the wave (an animated scope).
    static void draw_scope(Canvas& c, float phase = 0.0f) {
        Path scope;
        for (int i = 0; i < 112; ++i) {
            const Point p{780.0f + float(i), 22.0f + 12.0f * std::sin(float(i) * 0.2f + phase)};
            if (i == 0)
                scope.move_to(p);
            else
                scope.line_to(p);
        }
        c.stroke_path(scope, round_stroke(Color::hex(0xFF8A3D), 1.5f));
    }
};

} // namespace page_scene

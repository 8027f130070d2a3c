// What the widget tests share: an application that shows one view and applies the parameter
// edits it receives (as the editor does), a checker of gesture streams, and drawing one widget
// with a prepared tree state.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"
#include "quillview/src/widgets/param_edit.h"
#include "toolkit/runtime.h"
#include "toolkit/widgets.h"

namespace widget_test {

using ui::ParamEditKind;
using ui::ParamEditMessage;

// Shows view_fn's element at the window's origin; records every message and applies the value of
// each Set and BeginSetEnd to its parameter, so that the next event sees it.
class EditApp final : public tk::Application {
  public:
    std::function<tk::Element()> view_fn;
    std::vector<tk::Message> received;

    tk::Task update(const tk::Message& m) override {
        received.push_back(m);
        if (const auto* e = m.get<ParamEditMessage>())
            if (e->kind == ParamEditKind::Set || e->kind == ParamEditKind::BeginSetEnd)
                e->param.param->set_normalized(e->value);
        return tk::Task::none();
    }
    tk::Element view() override { return view_fn(); }

    std::vector<ParamEditMessage> edits() const {
        std::vector<ParamEditMessage> out;
        for (const auto& m : received)
            if (const auto* e = m.get<ParamEditMessage>()) out.push_back(*e);
        return out;
    }
    template <typename T> std::vector<T> of() const {
        std::vector<T> out;
        for (const auto& m : received)
            if (const T* t = m.get<T>()) out.push_back(*t);
        return out;
    }
    void clear() { received.clear(); }
};

// Builds a view at a UI scale, as the editor's view entry does, padded 10 from the window's top
// left, on the panel colour.
class ViewApp final : public tk::Application {
  public:
    ViewApp(std::function<tk::Element()> view, float scale) : view_(std::move(view)), scale_(scale) {}
    tk::Task update(const tk::Message&) override { return tk::Task::none(); }
    tk::Element view() override {
        ui::ScaleScope scope(scale_);
        tk::Container c(view_());
        c.padding(10.0f);
        return c;
    }
    tk::Color background() const override { return theme::palette::panel_fill; }

  private:
    std::function<tk::Element()> view_;
    float scale_;
};

struct Harness {
    tk::HeadlessRuntime rt;
    EditApp& app;
    explicit Harness(std::function<tk::Element()> view, tk::Size size = {200, 200})
        : rt(make_app(std::move(view)), size), app(rt.app<EditApp>()) {}
    // Builds the view anew (after the test changed what view_fn reads).
    void rebuild() { rt.runtime().perform(tk::Message()); }

  private:
    static std::unique_ptr<EditApp> make_app(std::function<tk::Element()> view) {
        auto a = std::make_unique<EditApp>();
        a->view_fn = std::move(view);
        return a;
    }
};

// Checks that a stream of edits is well formed per parameter: Begin, any Sets, End, or a lone
// BeginSetEnd; nothing outside a gesture. Returns the parameters left open, in order of opening.
inline std::vector<fw::ParamRef> check_gestures(const std::vector<ParamEditMessage>& stream) {
    std::map<const fw::Param*, bool> open;
    std::vector<fw::ParamRef> order;
    for (size_t i = 0; i < stream.size(); ++i) {
        const auto& e = stream[i];
        bool& o = open[e.param.param];
        switch (e.kind) {
        case ParamEditKind::Begin:
            EXPECT_FALSE(o) << "Begin inside an open gesture at message " << i;
            o = true;
            order.push_back(e.param);
            break;
        case ParamEditKind::Set:
            EXPECT_TRUE(o) << "Set outside a gesture at message " << i;
            break;
        case ParamEditKind::End:
            EXPECT_TRUE(o) << "End without Begin at message " << i;
            o = false;
            break;
        case ParamEditKind::BeginSetEnd:
            EXPECT_FALSE(o) << "BeginSetEnd inside an open gesture at message " << i;
            break;
        }
    }
    std::vector<fw::ParamRef> left;
    for (const fw::ParamRef& p : order)
        if (open[p.param] && std::find(left.begin(), left.end(), p) == left.end()) left.push_back(p);
    return left;
}

// What a widget's random gesture scripts share: seeded choices that run on from one script to the
// next, and the flag under which the view shows something else for one build (the widget's tree
// state dropped mid-gesture).
struct GestureScript {
    explicit GestureScript(uint32_t seed) : rng(seed) {}
    int pick(int n) { return int(rng() % uint32_t(n)); }
    std::mt19937 rng;
    bool dropped = false;
};

// How a script ends: `settle` puts the widget back (enabled, say) before the view is built once
// more; a script that touches loses finger 1 after letting go of the button.
struct ScriptEnd {
    std::function<void()> settle = nullptr;
    bool lose_finger = false;
    bool expect_edits = true;
};

// Runs script number `script`, of 150 steps, on `h`. Each step picks one of `actions` + 1 choices:
// `act(choice)` does the widget's own; the last, one time in four, drops the widget's tree state (the view
// shows something else for one build while `s.dropped` is set) and ends whatever gesture it left
// open, as the editor's gesture tracker does. At the end the button (and the finger) is let go:
// the script must have edited something, and every stream must be well formed with nothing open.
template <typename Act>
void run_script(Harness& h, GestureScript& s, int script, const ScriptEnd& end, int actions, Act&& act) {
    for (int step = 0; step < 150; ++step) {
        const int choice = s.pick(actions + 1);
        if (choice < actions) {
            act(choice);
            continue;
        }
        if (s.pick(4) != 0) continue;
        const std::vector<fw::ParamRef> open = check_gestures(h.app.edits());
        s.dropped = true;
        h.rebuild();
        s.dropped = false;
        h.rebuild();
        for (const fw::ParamRef& q : open)
            h.app.received.emplace_back(ParamEditMessage{ParamEditKind::End, 0.0f, q});
    }
    if (end.settle) {
        end.settle();
        h.rebuild();
    }
    h.rt.release();
    if (end.lose_finger) h.rt.touch(tk::Event::Type::FingerLost, 1, {0, 0});
    if (end.expect_edits) {
        EXPECT_FALSE(h.app.edits().empty()) << "script " << script;
    }
    EXPECT_TRUE(check_gestures(h.app.edits()).empty()) << "script " << script;
}

// The kinds of a stream, written B, S, E, X (BeginSetEnd), for compact expectations.
inline std::string kinds(const std::vector<ParamEditMessage>& stream) {
    std::string s;
    for (const auto& e : stream)
        s += "BSEX"[static_cast<int>(e.kind)];
    return s;
}

// Draws one widget laid out at `at` with a fresh tree state that `prepare` may change first.
template <typename S, typename W>
void draw_with_state(tk::Canvas& canvas, W widget, tk::Point at, const std::function<void(S&)>& prepare,
                     tk::Point cursor = {-1e9f, -1e9f}, tk::Rect viewport = {0, 0, 2000, 2000}) {
    tk::Tree tree = tk::Tree::make(widget);
    if (prepare) prepare(tree.state_as<S>());
    tk::Node node = widget.layout(tree, tk::Limits{{0, 0}, {viewport.width, viewport.height}});
    node.move_to(at);
    widget.draw(tree, canvas, tk::DrawStyle{}, node, cursor, viewport);
}

} // namespace widget_test

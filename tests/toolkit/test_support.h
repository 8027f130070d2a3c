// Small applications and widgets the toolkit tests drive.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/runtime.h"
#include "toolkit/widgets.h"

namespace tktest {

// An application made of lambdas; it records every message it receives.
class FnApp final : public tk::Application {
  public:
    // Must be set before the first view() call: view() calls it unchecked, and an empty
    // std::function throws std::bad_function_call. The other two callbacks may stay empty.
    std::function<tk::Element(FnApp&)> view_fn;
    std::function<tk::Task(FnApp&, const tk::Message&)> update_fn;
    std::function<std::vector<tk::Subscription>(FnApp&)> subs_fn;
    // Messages in order of arrival. Nothing in this class clears it, so a count covers the
    // application's whole life.
    std::vector<tk::Message> received;
    // Left alone by this class; the callbacks can reach it through the FnApp& they are given.
    int page = 0;

    tk::Task update(const tk::Message& m) override {
        // Recorded before update_fn runs, so the callback finds the current message at
        // received.back().
        received.push_back(m);
        return update_fn ? update_fn(*this, m) : tk::Task::none();
    }
    tk::Element view() override { return view_fn(*this); }
    std::vector<tk::Subscription> subscription() override {
        return subs_fn ? subs_fn(*this) : std::vector<tk::Subscription>{};
    }
    // Copies out the payloads of type T in arrival order. Messages holding another type are
    // skipped, so an empty result means no T has arrived.
    template <typename T> std::vector<T> of() const {
        std::vector<T> out;
        for (const auto& m : received)
            if (const T* t = m.get<T>()) out.push_back(*t);
        return out;
    }
};

enum class Gesture { Begin, Set, End };
struct GestureMsg {
    Gesture kind;
    // Vertical distance from the press, filled in for Set only; Begin and End leave it at 0.
    float value = 0.0f;
};

// A leaf that turns a press-drag-release into Begin, Set (on change only), End, keeping the drag in
// its tree state across view rebuilds.
class DragWidget final : public tk::Widget {
  public:
    struct State {
        bool dragging = false;
        float start_y = 0.0f;
        // The last distance sent, kept so that a move which doesn't change it sends nothing.
        float value = 0.0f;
        int creations = 0;
    };
    tk::Length width() const override { return 50.0f; }
    tk::Length height() const override { return 50.0f; }
    // tag(), state() and the state_as call in update() must all name the same State type.
    tk::Tag tag() const override { return tk::Tag::of<State>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<State>(); }
    tk::Node layout(tk::Tree&, const tk::Limits& l) override { return tk::Node(l.resolve(50.0f, 50.0f, {})); }
    void draw(const tk::Tree&, tk::Canvas&, const tk::DrawStyle&, const tk::Node&, tk::Point,
              const tk::Rect&) const override {}
    void update(tk::Tree& tree, const tk::Event& e, const tk::Node& l, tk::Point cursor,
                tk::EventContext& ctx, const tk::Rect&) override {
        auto& s = tree.state_as<State>();
        using T = tk::Event::Type;
        // The button isn't checked, so any of them starts a drag, but a press another widget has
        // captured is ignored.
        if (e.type == T::ButtonPressed && l.bounds.contains(cursor) && !ctx.is_captured()) {
            s.dragging = true;
            s.start_y = cursor.y;
            ctx.push(GestureMsg{Gesture::Begin});
            ctx.capture();
        } else if (e.type == T::CursorMoved && s.dragging) {
            // Only the dragging flag is tested, so the drag goes on outside the bounds. A press at
            // y 30 followed by a move to y 10 gives -20.
            const float v = cursor.y - s.start_y;
            if (v != s.value) {
                s.value = v;
                ctx.push(GestureMsg{Gesture::Set, v});
            }
            // Captured even when the distance is unchanged and no Set was sent.
            ctx.capture();
        } else if (e.type == T::ButtonReleased && s.dragging) {
            s.dragging = false;
            ctx.push(GestureMsg{Gesture::End});
            ctx.capture();
        }
    }
};

// Records the click kind of every left press, with the event context's clock.
struct ClickMsg {
    tk::Click::Kind kind;
};
class ClickWidget final : public tk::Widget {
  public:
    struct State {
        // Empty until the first press.
        std::optional<tk::Click> last;
    };
    tk::Tag tag() const override { return tk::Tag::of<State>(); }
    std::unique_ptr<tk::StateBase> state() const override { return tk::make_state<State>(); }
    tk::Length width() const override { return tk::Length::fill(); }
    tk::Length height() const override { return tk::Length::fill(); }
    tk::Node layout(tk::Tree&, const tk::Limits& l) override {
        return tk::Node(l.resolve(tk::Length::fill(), tk::Length::fill(), {}));
    }
    void draw(const tk::Tree&, tk::Canvas&, const tk::DrawStyle&, const tk::Node&, tk::Point,
              const tk::Rect&) const override {}
    void update(tk::Tree& tree, const tk::Event& e, const tk::Node&, tk::Point cursor, tk::EventContext& ctx,
                const tk::Rect&) override {
        if (e.type != tk::Event::Type::ButtonPressed) return;
        auto& s = tree.state_as<State>();
        // The previous click goes in and the new one replaces it, so each press is judged against
        // the one before. Time comes from ctx.now, which lets the caller of update() decide how
        // far apart two presses are.
        s.last = tk::Click::next(cursor, e.button, ctx.now, s.last);
        ctx.push(ClickMsg{s.last->kind});
    }
};

// Reports every event it sees with the modifiers it knows and whether it arrived captured.
struct SeenMsg {
    tk::Event::Type type;
    // The capture state at the moment the spy's update() runs; a later capture doesn't show here.
    bool captured;
    tk::Modifiers modifiers;
};
class SpyWidget final : public tk::Widget {
  public:
    tk::Length width() const override { return tk::Length::fill(); }
    tk::Length height() const override { return tk::Length::fill(); }
    tk::Node layout(tk::Tree&, const tk::Limits& l) override {
        return tk::Node(l.resolve(tk::Length::fill(), tk::Length::fill(), {}));
    }
    void draw(const tk::Tree&, tk::Canvas&, const tk::DrawStyle&, const tk::Node&, tk::Point,
              const tk::Rect&) const override {}
    void update(tk::Tree&, const tk::Event& e, const tk::Node&, tk::Point, tk::EventContext& ctx,
                const tk::Rect&) override {
        // Pushes for each event without testing position or capture, and never captures itself, so
        // it leaves the event as it found it.
        ctx.push(SeenMsg{e.type, ctx.is_captured(), e.modifiers});
    }
};

} // namespace tktest

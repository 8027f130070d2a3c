// The message-driven runtime: application (update, view, subscription), tasks, subscriptions, and
// the loop step shared by the window shell and the headless runtime used by tests.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "toolkit/damage.h"
#include "toolkit/widget.h"

namespace tk {

// What an update did to what the window shows. By default the view is rebuilt from the state.
enum class ViewChange : uint8_t {
    Unchanged, // nothing the view shows changed: no rebuild, nothing drawn
    Redraw,    // the view stands, but something it reads while drawing moved: drawn again
    Rebuild,
};

// Work an update asks the runtime to do afterwards.
class Task {
  public:
    static Task none() { return {}; }
    static Task of(ViewChange change) {
        Task t;
        t.change_ = change;
        return t;
    }
    // Focuses the focusable widget with this id (and unfocuses every other).
    static Task focus(Id id) {
        Task t;
        t.actions_.emplace_back(std::move(id));
        return t;
    }
    // Feeds a message back into update.
    static Task message(Message m) {
        Task t;
        t.actions_.emplace_back(std::move(m));
        return t;
    }
    using Action = std::variant<Id, Message>;
    const std::vector<Action>& actions() const { return actions_; }
    ViewChange view_change() const { return actions_.empty() ? change_ : ViewChange::Rebuild; }

  private:
    std::vector<Action> actions_;
    ViewChange change_ = ViewChange::Rebuild;
};

// A listener the application asks for; the runtime asks again after every update.
struct Subscription {
    enum class Kind : uint8_t { Events, Frames, Resize, Timer };
    Kind kind = Kind::Events;
    // Events: every event, with whether a widget captured it.
    std::function<std::optional<Message>(const Event&, bool captured)> on_event;
    // Frames: once per window frame while the redraw request was raised since the last frame.
    std::function<Message(Instant)> on_frame;
    // Resize: the new logical window size.
    std::function<Message(Size)> on_resize;
    // Timer: every `interval` of the runtime's clock, whether audio runs or not; the reading of the
    // clock when it fires.
    std::function<Message(Instant)> on_timer;
    Instant interval{0};

    static Subscription events(std::function<std::optional<Message>(const Event&, bool)> f) {
        Subscription s;
        s.on_event = std::move(f);
        return s;
    }
    static Subscription frames(std::function<Message(Instant)> f) {
        Subscription s;
        s.kind = Kind::Frames;
        s.on_frame = std::move(f);
        return s;
    }
    static Subscription resize(std::function<Message(Size)> f) {
        Subscription s;
        s.kind = Kind::Resize;
        s.on_resize = std::move(f);
        return s;
    }
    // A timer is known by its interval: while the application keeps asking for one of the same
    // interval its phase is kept; the first period starts when it is first asked for. Intervals
    // below 1 ms count as 1 ms. A runtime that falls behind fires once, not once per lost period.
    static Subscription every(Instant interval, std::function<Message(Instant)> f) {
        Subscription s;
        s.kind = Kind::Timer;
        s.interval = std::max(interval, Instant(std::chrono::milliseconds(1)));
        s.on_timer = std::move(f);
        return s;
    }
    // The same message at every firing.
    template <typename M>
    requires(!std::is_invocable_v<M, Instant>) static Subscription every(Instant interval, M message) {
        return every(interval, std::function<Message(Instant)>(
                                   [m = Message(std::move(message))](Instant) { return m; }));
    }
};

class Application {
  public:
    virtual ~Application() = default;
    virtual Task update(const Message& message) = 0;
    virtual Element view() = 0;
    virtual std::vector<Subscription> subscription() { return {}; }
    // The window's clear colour under the view.
    virtual Color background() const { return Color::black(); }
};

struct RuntimeOptions {
    Size size{900.0f, 580.0f}; // logical window size
    // Raised by another thread (the audio thread) to ask for a frame tick; may be null (no ticks).
    std::shared_ptr<std::atomic<bool>> redraw_request;
    Clipboard* clipboard = nullptr;
    std::function<Instant()> clock; // defaults to the steady clock
};

class Runtime {
  public:
    Runtime(std::unique_ptr<Application> app, RuntimeOptions options);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // One input event: overlays, then the view, then the subscriptions see it; the messages go
    // through update, and the view is rebuilt once afterwards. The first finger whose press no
    // widget captures also acts as the pointer (move, left press, release) until it lifts.
    void dispatch(Event e);
    // The window changed size: relayout, the resize event and the resize listeners.
    void resize(Size logical);
    // One step of the frame clock. Delivers the frame listeners' messages when the redraw request
    // was raised since the previous frame; a view whose last frame read the frame time (an
    // animation) is then drawn again whatever the updates said. Returns whether the window needs
    // drawing.
    bool frame();
    // Fires the timers that fell due on the runtime's clock (each at most once per call).
    // Returns whether any fired.
    bool run_timers();
    // When the next timer falls due; none without timers.
    std::optional<Instant> next_timer() const;
    // Feeds a message straight into update (as if a widget had pushed it).
    void perform(Message m);
    // Draws the background, the view and the overlays, the whole window; the canvas carries the
    // clock's reading taken once for the frame (`Canvas::frame_time`).
    void draw(Canvas& canvas);
    // Draws the frame over the previous one, which the canvas must still hold: only the damage,
    // the device pixels where what the view and the overlays draw differs from the frame drawn
    // last, clipped to it; the pixels come out as a whole repaint's. The first frame, and the
    // first after invalidate(), a resize or another device scale, is drawn whole. Returns the
    // damage, empty when nothing was drawn.
    const Damage& draw_damage(Canvas& canvas);
    // The canvas lost the last frame (a new buffer, an expose): the next frame is drawn whole.
    void invalidate() { repaint_all_ = true; }

    Cursor cursor() const; // the pointer shape for the current position
    // Whether a focusable widget (a text input) holds the focus, i.e. the view wants typing.
    bool wants_keyboard();
    bool needs_redraw() const { return needs_redraw_; }
    Size size() const { return size_; }
    Point cursor_position() const { return cursor_; }
    Modifiers modifiers() const { return modifiers_; }
    Application& application() { return *app_; }
    Instant now() const { return clock_(); }
    uint64_t frames_delivered() const { return frames_delivered_; }
    uint64_t views_built() const { return views_built_; }
    // Frames that drew anything (draw, or draw_damage with damage).
    uint64_t frames_painted() const { return frames_painted_; }
    const Node& layout() const { return layout_; }

  private:
    // Returns whether the view was rebuilt.
    bool process(std::vector<Message> messages);
    void rebuild();
    void relayout();
    void refresh_overlays();
    bool deliver(const Event& e); // whether a widget captured it
    // The topmost overlay the pointer is over. Nothing under it is hovered: the view and the
    // overlays below see no pointer, nor does a tooltip, whose widget is in the view.
    std::optional<size_t> overlay_under(Point at) const;
    Point overlay_cursor(size_t i, std::optional<size_t> top, Point at) const;
    void emulate_pointer(const Event& finger, bool captured);
    void sync_timers();
    void paint(Canvas& canvas); // background, view, overlays
    Cursor find_cursor() const;

    std::unique_ptr<Application> app_;
    RuntimeOptions options_;
    std::function<Instant()> clock_;
    Size size_;
    Element root_;
    Tree tree_;
    Node layout_;
    std::vector<std::unique_ptr<Overlay>> overlays_;
    std::vector<Node> overlay_layouts_;
    std::vector<Subscription> subscriptions_;
    std::map<Instant, Instant> timer_deadlines_; // interval -> next deadline
    Point cursor_{-1e9f, -1e9f};
    Modifiers modifiers_;
    std::optional<uint64_t> pointer_finger_; // the finger acting as the pointer
    bool needs_redraw_ = true;
    bool animated_ = false; // the last frame drawn read the frame time
    // What the last frame drew, to find the next frame's damage.
    std::vector<DrawMark> marks_, next_marks_;
    DrawRecording recording_; // the frame being drawn over the previous one
    Damage damage_;
    bool repaint_all_ = true;
    float marks_scale_ = 0.0f;
    Size marks_size_;
    uint64_t frames_painted_ = 0;
    uint64_t frames_delivered_ = 0;
    uint64_t views_built_ = 0;
    // Counts the changes of what the widgets are and where (events, relayouts, rebuilds, focus
    // tasks); the pointer shape and whether the view wants typing are found again only after one.
    uint64_t epoch_ = 0;
    mutable uint64_t cursor_epoch_ = ~uint64_t(0);
    mutable Cursor cursor_shape_ = Cursor::Idle;
    uint64_t keyboard_epoch_ = ~uint64_t(0);
    bool wants_keyboard_ = false;
};

// The runtime driven by injected events and an injected clock (tests, no X server).
class HeadlessRuntime {
  public:
    explicit HeadlessRuntime(std::unique_ptr<Application> app, Size size = {900.0f, 580.0f},
                             std::shared_ptr<std::atomic<bool>> redraw_request = nullptr,
                             Clipboard* clipboard = nullptr);
    HeadlessRuntime(const HeadlessRuntime&) = delete;
    HeadlessRuntime& operator=(const HeadlessRuntime&) = delete;
    Runtime& runtime() { return *runtime_; }
    Application& application() { return runtime_->application(); }
    template <typename A> A& app() { return static_cast<A&>(runtime_->application()); }
    // Moves the clock on; every timer deadline on the way fires in order, the clock reading the
    // deadline while it does, as the window's loop would have it.
    void advance(Instant d);
    Instant now() const { return now_; }

    void move_to(Point p, Modifiers m = {});
    void press(MouseButton b = MouseButton::Left, Modifiers m = {});
    void release(MouseButton b = MouseButton::Left, Modifiers m = {});
    void click(Point p, Modifiers m = {});
    void wheel(float dy, Modifiers m = {}); // lines
    void wheel_pixels(float dy, Modifiers m = {});
    // One finger event (FingerPressed, FingerMoved, FingerLifted or FingerLost).
    void touch(Event::Type t, uint64_t finger, Point p);
    void key_press(Key k, std::string text = {}, Modifiers m = {}, bool repeat = false);
    void key_release(Key k, Modifiers m = {});
    void send(Event e) { runtime_->dispatch(std::move(e)); }
    bool frame() { return runtime_->frame(); }
    void resize(Size s) { runtime_->resize(s); }
    void draw(Canvas& c) { runtime_->draw(c); }
    const Damage& draw_damage(Canvas& c) { return runtime_->draw_damage(c); }

  private:
    Instant now_{std::chrono::seconds(1)};
    std::unique_ptr<Runtime> runtime_;
};

} // namespace tk

/*
 * Drives a message-based interface: widgets and subscriptions turn events, timers and frames into
 * messages, the application's update consumes them, and the view is rebuilt when an update asks
 * for it. dispatch settles pointer and modifier state, deliver offers the event to overlays and
 * view, and process runs the resulting messages. Overlays point into the view and its tree, so
 * they are cleared before either is replaced. epoch_ moves whenever the overlays are refreshed,
 * which lets the cursor and keyboard answers be cached. Drawing compares this frame's marks with
 * the last frame's to find the damage. The headless runtime runs all this on a hand-moved clock.
 */
#include "toolkit/runtime.h"

#include "toolkit/widgets.h"

namespace tk {

namespace {

// Writes the flag of every focusable widget it visits: true for the target, false for the rest and
// for those without an id. Focusing one widget therefore unfocuses the others, and an unknown
// target leaves none focused. It keeps a reference, so the id must outlive the operation.
class FocusOperation final : public Operation {
  public:
    explicit FocusOperation(const Id& target) : target_(target) {}
    void focusable(const Id* id, bool& focused) override { focused = id && *id == target_; }

  private:
    const Id& target_;
};

// Only reads the flags, so asking the question does not move the focus.
class AnyFocused final : public Operation {
  public:
    void focusable(const Id*, bool& focused) override { any = any || focused; }
    bool any = false;
};

// Where the pointer is for what lies under an overlay it is over: nowhere.
constexpr Point kNowhere{-1e9f, -1e9f};

// The events whose own modifiers dispatch believes. The others have theirs overwritten with the
// last known state.
bool carries_modifiers(Event::Type t) {
    switch (t) {
    case Event::Type::CursorMoved:
    case Event::Type::ButtonPressed:
    case Event::Type::ButtonReleased:
    case Event::Type::WheelScrolled:
    case Event::Type::KeyPressed:
    case Event::Type::KeyReleased:
        return true;
    default:
        return false;
    }
}

} // namespace

Runtime::Runtime(std::unique_ptr<Application> app, RuntimeOptions options)
    : app_(std::move(app)), options_(std::move(options)), size_(options_.size) {
    // Must be set before rebuild, which reads the clock for the first timer deadlines.
    clock_ = options_.clock ? options_.clock : [] {
        return std::chrono::duration_cast<Instant>(std::chrono::steady_clock::now().time_since_epoch());
    };
    rebuild();
}

Runtime::~Runtime() {
    // Overlays point into the view and its tree; they go first.
    overlays_.clear();
    root_ = Element();
}

// Lays out the existing view again, for a new size or at a widget's request. The overlays go first
// because they refer to the layout being replaced, and are opened afresh from the new one.
void Runtime::relayout() {
    overlays_.clear();
    overlay_layouts_.clear();
    layout_ = root_->layout(tree_, Limits{{0, 0}, size_});
    layout_.bounds.x = layout_.bounds.y = 0;
    layout_.make_absolute();
    refresh_overlays();
}

void Runtime::refresh_overlays() {
    // Widgets open and close overlays from their tree state, which any event may change.
    ++epoch_;
    overlays_.clear();
    overlay_layouts_.clear();
    root_->overlays(tree_, layout_, overlays_);
    for (auto& o : overlays_)
        overlay_layouts_.push_back(o->layout(size_));
}

// The old overlays must be gone before root_ is assigned, as that destroys the widgets they point
// into. The tree is matched to the new view before the layout that uses it, and timers are synced
// last, from the new subscriptions.
void Runtime::rebuild() {
    overlays_.clear();
    root_ = app_->view();
    ++views_built_;
    // An application may return no view; an empty filling space stands in, so root_ can be used
    // without a null test elsewhere.
    if (!root_) root_ = Element(Space(Length::fill(), Length::fill()));
    tree_.diff(*root_);
    relayout();
    subscriptions_ = app_->subscription();
    sync_timers();
    needs_redraw_ = true;
}

// Deadlines are keyed by interval, so timers of equal interval share one. A deadline that already
// exists is carried over; otherwise frequent rebuilds would keep pushing it back and the timer
// might not fire. A new interval first fires one full interval from now.
void Runtime::sync_timers() {
    std::map<Instant, Instant> kept;
    for (const auto& s : subscriptions_) {
        if (s.kind != Subscription::Kind::Timer || !s.on_timer || kept.count(s.interval)) continue;
        const auto it = timer_deadlines_.find(s.interval);
        kept[s.interval] = it != timer_deadlines_.end() ? it->second : clock_() + s.interval;
    }
    timer_deadlines_ = std::move(kept);
}

bool Runtime::run_timers() {
    if (timer_deadlines_.empty()) return false;
    const Instant now = clock_();
    std::vector<Message> messages;
    for (auto& [interval, deadline] : timer_deadlines_) {
        if (now < deadline) continue;
        for (const auto& s : subscriptions_)
            if (s.kind == Subscription::Kind::Timer && s.on_timer && s.interval == interval)
                messages.push_back(s.on_timer(now));
        deadline += interval;
        // With an interval of 10 ms and a deadline at 100, a call at 105 sets the next to 110. A
        // call at 135 fires once as well, and as 110 is already past, the next is 145.
        if (deadline <= now) deadline = now + interval; // behind: one firing, then back in step
    }
    const bool fired = !messages.empty();
    // Runs after the loop, because a rebuild replaces the map being walked.
    process(std::move(messages));
    return fired;
}

std::optional<Instant> Runtime::next_timer() const {
    std::optional<Instant> next;
    for (const auto& [interval, deadline] : timer_deadlines_)
        if (!next || deadline < *next) next = deadline;
    return next;
}

// Runs the messages in order, with those returned by updates joining the end of the same queue,
// then rebuilds at most once for the whole batch. Returns true only if it rebuilt, in which case
// tree, layout and overlays are already fresh. Focus requests are carried out only after a
// rebuild.
bool Runtime::process(std::vector<Message> messages) {
    if (messages.empty()) return false;
    std::vector<Id> focus;
    ViewChange change = ViewChange::Unchanged;
    // By index, since push_back may reallocate the vector. The size is read anew each turn, so
    // follow-up messages are handled too.
    for (size_t i = 0; i < messages.size(); ++i) {
        Task task = app_->update(messages[i]);
        // Keeps the strongest change asked for, which relies on the enumerators being ordered
        // Unchanged, Redraw, Rebuild.
        change = std::max(change, task.view_change());
        for (const auto& a : task.actions()) {
            if (const Id* id = std::get_if<Id>(&a))
                focus.push_back(*id);
            else
                messages.push_back(std::get<Message>(a));
        }
    }
    if (change == ViewChange::Redraw) needs_redraw_ = true;
    if (change != ViewChange::Rebuild) return false;
    rebuild();
    // On the new view: the widget to focus may have come with this very update.
    for (const Id& id : focus) {
        FocusOperation op(id);
        root_->operate(tree_, layout_, op);
    }
    if (!focus.empty()) ++epoch_;
    return true;
}

// Later overlays lie on top, so the search runs from the back.
std::optional<size_t> Runtime::overlay_under(Point at) const {
    for (size_t i = overlays_.size(); i-- > 0;)
        if (overlays_[i]->is_over(overlay_layouts_[i], at)) return i;
    return std::nullopt;
}

// Hides the pointer from overlays beneath the topmost one it is over. With three overlays and top
// at 1, overlays 2 and 1 get the real position and 0 gets nowhere; 2 sees the pointer outside
// itself.
Point Runtime::overlay_cursor(size_t i, std::optional<size_t> top, Point at) const {
    if (!top) return at;
    // A tooltip's widget lies in the view, under every overlay.
    if (overlays_[i]->shows_with_view_hover()) return kNowhere;
    return i >= *top ? at : kNowhere;
}

// Overlays see the event first, from the top down, then the view, then event subscriptions, which
// are told whether a widget captured it. All of them share one message list, processed only once
// everyone has seen the event, so no widget is destroyed halfway through.
bool Runtime::deliver(const Event& e) {
    // A finger is where it touches; the pointer stays where it was for everything else.
    const Point at = e.is_finger() ? e.position : cursor_;
    std::vector<Message> messages;
    EventContext ctx(messages);
    ctx.now = e.time;
    ctx.modifiers = modifiers_;
    ctx.clipboard = options_.clipboard;
    const Rect viewport{0, 0, size_.width, size_.height};
    const std::optional<size_t> top = overlay_under(at);
    for (size_t i = overlays_.size(); i-- > 0;)
        overlays_[i]->update(e, overlay_layouts_[i], overlay_cursor(i, top, at), ctx);
    root_->update(tree_, e, layout_, top ? kNowhere : at, ctx, viewport);
    const bool captured = ctx.is_captured();
    for (const auto& s : subscriptions_) {
        if (s.kind != Subscription::Kind::Events || !s.on_event) continue;
        if (auto m = s.on_event(e, captured)) messages.push_back(std::move(*m));
    }
    needs_redraw_ = true;
    // Each way out refreshes the overlays and so moves epoch_: through a rebuild, a relayout, or
    // directly.
    if (process(std::move(messages))) {
        // rebuilt and laid out
    } else if (ctx.relayout_requested())
        relayout();
    else
        refresh_overlays();
    return captured;
}

// A window that takes touch events gets no pointer events made from them, so the first finger
// whose press no widget took acts as the pointer with the left button until it lifts.
void Runtime::emulate_pointer(const Event& finger, bool captured) {
    // Goes back through dispatch so that cursor_ follows the finger. These are pointer events, so
    // they do not come back here.
    auto pointer = [&](Event p) {
        p.modifiers = modifiers_;
        p.time = finger.time;
        dispatch(std::move(p));
    };
    switch (finger.type) {
    case Event::Type::FingerPressed:
        if (captured || pointer_finger_) return;
        pointer_finger_ = finger.finger;
        // The move comes first, so widgets see the pointer arrive before the button goes down.
        pointer(Event::moved(finger.position));
        pointer(Event::pressed(MouseButton::Left, finger.position));
        return;
    case Event::Type::FingerMoved:
        if (pointer_finger_ == finger.finger) pointer(Event::moved(finger.position));
        return;
    case Event::Type::FingerLifted:
    case Event::Type::FingerLost:
        // A lost finger also releases the button, or a drag it began would not end. Fingers other
        // than the one acting as pointer change nothing.
        if (pointer_finger_ != finger.finger) return;
        pointer_finger_.reset();
        pointer(Event::released(MouseButton::Left, finger.position));
        return;
    default:
        return;
    }
}

// Entry point for input: stamps events that carry no time, brings modifiers_ and cursor_ up to
// date, then delivers. Events without a position of their own get the pointer's.
void Runtime::dispatch(Event e) {
    if (e.time == Instant{0}) e.time = clock_();
    if (carries_modifiers(e.type) && e.modifiers != modifiers_) {
        // Modifiers learnt from a pointer or key event (an embedded window often has no keyboard
        // focus) reach the widgets as a change of their own first.
        Event m = Event::of(Event::Type::ModifiersChanged);
        m.modifiers = e.modifiers;
        m.position = cursor_;
        m.time = e.time;
        // Stored before delivering, because deliver gives widgets modifiers_ as the current state.
        modifiers_ = e.modifiers;
        deliver(m);
    } else if (e.type == Event::Type::ModifiersChanged) {
        modifiers_ = e.modifiers;
    }
    switch (e.type) {
    case Event::Type::CursorMoved:
    case Event::Type::ButtonPressed:
    case Event::Type::ButtonReleased:
    case Event::Type::WheelScrolled:
    case Event::Type::CursorEntered:
        cursor_ = e.position;
        break;
    case Event::Type::CursorLeft:
        // A point far outside any layout, so nothing counts as hovered once the pointer has left.
        cursor_ = {-1e9f, -1e9f};
        break;
    case Event::Type::FingerPressed:
    case Event::Type::FingerMoved:
    case Event::Type::FingerLifted:
    case Event::Type::FingerLost: {
        e.modifiers = modifiers_;
        const bool captured = deliver(e);
        emulate_pointer(e, captured);
        return;
    }
    default:
        e.position = cursor_;
        break;
    }
    e.modifiers = modifiers_;
    deliver(e);
}

void Runtime::resize(Size logical) {
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (!(logical.width > 0.0f) || !(logical.height > 0.0f)) return;
    size_ = logical;
    relayout();
    Event e = Event::of(Event::Type::WindowResized);
    e.size = logical;
    e.time = clock_();
    e.position = cursor_;
    e.modifiers = modifiers_;
    std::vector<Message> messages;
    for (const auto& s : subscriptions_)
        if (s.kind == Subscription::Kind::Resize && s.on_resize) messages.push_back(s.on_resize(logical));
    // Resize messages run before the event, so widgets receive it in the view that answers the new
    // size.
    process(std::move(messages));
    deliver(e);
    needs_redraw_ = true;
}

bool Runtime::frame() {
    // The exchange takes the request and clears it in one step, so one raised by another thread
    // during this work is kept for the next call.
    if (options_.redraw_request && options_.redraw_request->exchange(false, std::memory_order_acq_rel)) {
        const Instant now = clock_();
        std::vector<Message> messages;
        for (const auto& s : subscriptions_)
            if (s.kind == Subscription::Kind::Frames && s.on_frame) messages.push_back(s.on_frame(now));
        if (!messages.empty()) {
            frames_delivered_ += 1;
            process(std::move(messages));
        }
        // The last drawing read the frame time, so its picture may change without any message.
        if (animated_) needs_redraw_ = true;
    }
    return needs_redraw_;
}

void Runtime::perform(Message m) {
    std::vector<Message> v;
    v.push_back(std::move(m));
    process(std::move(v));
}

void Runtime::paint(Canvas& canvas) {
    const Rect viewport{0, 0, size_.width, size_.height};
    canvas.fill_quad({viewport, {}, {}, app_->background()});
    DrawStyle style;
    const std::optional<size_t> top = overlay_under(cursor_);
    root_->draw(tree_, canvas, style, layout_, top ? kNowhere : cursor_, viewport);
    // Tips last: one shown beside an open menu is not cut by it.
    for (const bool tips : {false, true})
        for (size_t i = 0; i < overlays_.size(); ++i)
            if (overlays_[i]->shows_with_view_hover() == tips)
                overlays_[i]->draw(canvas, style, overlay_layouts_[i], overlay_cursor(i, top, cursor_));
}

void Runtime::draw(Canvas& canvas) {
    invalidate();
    draw_damage(canvas);
}

const Damage& Runtime::draw_damage(Canvas& canvas) {
    const Instant t = clock_();
    canvas.set_frame_time(t);
    const float scale = canvas.device_scale();
    // Cleared before painting, so a request made from here on is kept for another frame.
    needs_redraw_ = false;
    // Marks taken at another scale or size cannot be compared with the new ones, so such a frame
    // is drawn whole.
    const bool whole = repaint_all_ || scale != marks_scale_ || size_ != marks_size_;
    // A whole frame records its marks while it draws; otherwise the view draws into a recording
    // with its marks, and what of it touches the damage is drawn from the recording, clipped to
    // the damage (the view's drawing code runs once a frame either way).
    recording_.clear();
    DamageRecorder recorder(scale, size_, whole ? &canvas : nullptr, whole ? nullptr : &recording_);
    recorder.set_frame_time(t);
    // The two mark lists trade places every frame, so their memory is kept.
    recorder.marks().swap(next_marks_);
    recorder.marks().clear();
    paint(recorder);
    animated_ = recorder.frame_time_read();
    next_marks_.swap(recorder.marks());
    damage_ = whole ? Damage::everything(recorder.viewport())
                    : diff_marks(marks_, next_marks_, recorder.viewport());
    // From here marks_ describes the frame just painted, which replay and the next comparison both
    // need.
    marks_.swap(next_marks_);
    repaint_all_ = false;
    marks_scale_ = scale;
    marks_size_ = size_;
    // Nothing visible changed: the canvas is left without drawing and the frame is not counted.
    // The returned reference is to a member that the next call overwrites.
    if (damage_.empty()) {
        recording_.clear();
        return damage_;
    }
    ++frames_painted_;
    if (whole) return damage_;
    const std::vector<Rect> region = damage_.logical(scale);
    canvas.push_clip_region(region);
    recording_.replay(canvas, marks_, damage_.whole() ? nullptr : &damage_);
    canvas.pop_clip();
    recording_.clear();
    return damage_;
}

bool Runtime::wants_keyboard() {
    // The focus moves only with an event or an update's focus task (after a rebuild).
    if (keyboard_epoch_ == epoch_) return wants_keyboard_;
    keyboard_epoch_ = epoch_;
    AnyFocused op;
    root_->operate(tree_, layout_, op);
    wants_keyboard_ = op.any;
    return wants_keyboard_;
}

Cursor Runtime::cursor() const {
    // Only an event, a relayout or a rebuild changes what the pointer is over (each refreshes the
    // overlays): a frame that only draws again asks the same question.
    if (cursor_epoch_ == epoch_) return cursor_shape_;
    cursor_epoch_ = epoch_;
    cursor_shape_ = find_cursor();
    return cursor_shape_;
}

// From the top down, the first overlay with a shape of its own decides. One that is merely under
// the pointer gives the arrow, so widgets behind it cannot show through.
Cursor Runtime::find_cursor() const {
    for (size_t i = overlays_.size(); i-- > 0;) {
        const Cursor c = overlays_[i]->mouse_interaction(overlay_layouts_[i], cursor_);
        if (c != Cursor::Idle) return c;
        if (overlays_[i]->is_over(overlay_layouts_[i], cursor_)) return Cursor::Arrow;
    }
    const Cursor c = root_->mouse_interaction(tree_, layout_, cursor_, {0, 0, size_.width, size_.height});
    return c == Cursor::Idle ? Cursor::Arrow : c;
}

HeadlessRuntime::HeadlessRuntime(std::unique_ptr<Application> app, Size size,
                                 std::shared_ptr<std::atomic<bool>> redraw_request, Clipboard* clipboard) {
    RuntimeOptions o;
    o.size = size;
    o.redraw_request = std::move(redraw_request);
    o.clipboard = clipboard;
    // The clock reads this object's own time through the captured pointer, so the object must stay
    // at its address while the runtime lives.
    o.clock = [this] { return now_; };
    runtime_ = std::make_unique<Runtime>(std::move(app), std::move(o));
}

// Stops at each deadline on the way, so timers fire at their own times: advancing 25 ms from 0
// with a 10 ms timer fires at 10 and 20, then rests at 25. The next deadline is asked for again
// every turn, since a firing may change the timers. A negative step counts as zero.
void HeadlessRuntime::advance(Instant d) {
    const Instant target = now_ + std::max(d, Instant{0});
    for (auto next = runtime_->next_timer(); next && *next <= target; next = runtime_->next_timer()) {
        now_ = std::max(now_, *next);
        runtime_->run_timers();
    }
    now_ = target;
}

void HeadlessRuntime::move_to(Point p, Modifiers m) {
    Event e = Event::moved(p);
    e.modifiers = m;
    send(e);
}
// Acts where the pointer last was, so a test moves it first, as click does.
void HeadlessRuntime::press(MouseButton b, Modifiers m) {
    Event e = Event::pressed(b, runtime_->cursor_position());
    e.modifiers = m;
    send(e);
}
void HeadlessRuntime::release(MouseButton b, Modifiers m) {
    Event e = Event::released(b, runtime_->cursor_position());
    e.modifiers = m;
    send(e);
}
void HeadlessRuntime::click(Point p, Modifiers m) {
    move_to(p, m);
    press(MouseButton::Left, m);
    release(MouseButton::Left, m);
}
void HeadlessRuntime::wheel(float dy, Modifiers m) {
    Event e = Event::wheel(runtime_->cursor_position(), dy);
    e.modifiers = m;
    send(e);
}
void HeadlessRuntime::wheel_pixels(float dy, Modifiers m) {
    Event e = Event::wheel_pixels(runtime_->cursor_position(), dy);
    e.modifiers = m;
    send(e);
}
// Takes no modifiers: dispatch gives finger events those last known.
void HeadlessRuntime::touch(Event::Type t, uint64_t finger, Point p) {
    send(Event::touch(t, finger, p));
}
void HeadlessRuntime::key_press(Key k, std::string text, Modifiers m, bool repeat) {
    Event e = Event::key_pressed(std::move(k), std::move(text), repeat);
    e.modifiers = m;
    send(e);
}
void HeadlessRuntime::key_release(Key k, Modifiers m) {
    Event e = Event::key_released(std::move(k));
    e.modifiers = m;
    send(e);
}

} // namespace tk

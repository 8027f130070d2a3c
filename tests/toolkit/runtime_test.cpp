/*
 * Runs the toolkit's runtime without a window and checks what comes out: the messages the app
 * received, the recorded drawing, the pointer shape and the timers. A test makes an app from a
 * view function, adds update and subscription hooks where it needs them, hands it to a runtime,
 * then feeds it pointer, key, finger, resize or clock input. A delivered message goes through the
 * update hook, after which view and subscriptions are asked for again. Locals captured by
 * reference therefore serve as the app's state, and a change to one shows only at the next
 * rebuild. They are declared before the runtime so that they outlive it.
 */
#include <gtest/gtest.h>

#include "tests/toolkit/test_support.h"
#include "toolkit/canvas.h"

using namespace tk;
using namespace tktest;
using namespace std::chrono_literals;

namespace {

// Returns the concrete app rather than a runtime, so a test can still set `subs_fn` and
// `update_fn` on it. Both must be set before the app is moved into the runtime, since the local
// pointer is empty afterwards.
std::unique_ptr<FnApp> app_with(std::function<Element(FnApp&)> view) {
    auto a = std::make_unique<FnApp>();
    a->view_fn = std::move(view);
    return a;
}

} // namespace

// One press, twenty moves and one release must give 22 messages: Begin, 20 Sets, End. A drag state
// lost at any of the rebuilds in between would cut the sequence short.
TEST(Runtime, DragStateSurvivesRebuilds) {
    // Every Set rebuilds the view; the drag lives in the tree state at the widget's position.
    HeadlessRuntime rt(app_with(
        [](FnApp&) { return Element(column(space(10, 10), DragWidget(), text("after")).spacing(0)); }));
    // Read after construction so that the first build of the view is not counted among those the
    // gesture causes.
    const uint64_t views_before = rt.runtime().views_built();
    rt.move_to({25, 35});
    rt.press();
    // Both coordinates grow by i, and the Set of that move must carry i: move 20 goes to {45, 55},
    // 20 past the press at {25, 35} on each axis, and reports 20. A value measured from the
    // previous move would stay at 1.
    for (int i = 1; i <= 20; ++i)
        rt.move_to({25.0f + float(i), 35.0f + float(i)});
    rt.release();
    const auto g = rt.app<FnApp>().of<GestureMsg>();
    ASSERT_EQ(g.size(), 22u);
    EXPECT_EQ(g.front().kind, Gesture::Begin);
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(g[size_t(i)].kind, Gesture::Set);
        EXPECT_EQ(g[size_t(i)].value, float(i));
    }
    EXPECT_EQ(g.back().kind, Gesture::End);
    // One rebuild per gesture message is the lower bound; the check leaves room for further
    // builds.
    EXPECT_GE(rt.runtime().views_built() - views_before, 22u);
}

// State is kept by position and widget type together. Swapping the type at the same place and back
// again must not bring the old drag back to life.
TEST(Runtime, DifferentTagAtThePositionMakesFreshState) {
    int page = 0;
    HeadlessRuntime rt(app_with([&](FnApp&) {
        if (page == 0) return Element(column(DragWidget()));
        // Sits at the same child index as the drag widget, so only the type tells the two apart.
        return Element(column(ClickWidget()));
    }));
    rt.move_to({10, 10});
    rt.press();
    page = 1;
    // The 0 means nothing to this app, which has no update hook; delivering it only forces the
    // view to be built again with the new `page`.
    rt.runtime().perform(0); // rebuild with another widget type in place: no crash, new state
    // The rebuild before this line is what drops the state. Were `page` set to 1 and back to 0
    // with no build in between, the runtime would never see the other widget and the drag would go
    // on.
    page = 0;
    rt.runtime().perform(0);
    // The drag widget is back under the pointer, but its new state knows of no press, so this move
    // and the release must stay silent.
    rt.move_to({10, 30});
    rt.release();
    // The drag state was dropped with the swap, so no Set and no End arrive.
    const auto g = rt.app<FnApp>().of<GestureMsg>();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].kind, Gesture::Begin);
}

// Capturing an event does not stop its delivery: later widgets and event subscriptions still get
// it, with a flag that says someone took it. Whoever must not act twice on one press has to look
// at that flag.
TEST(Runtime, EveryWidgetSeesEveryEventWithTheCapturedFlag) {
    std::vector<std::pair<Event::Type, bool>> sub_seen;
    auto a = app_with([](FnApp&) {
        // The button comes first and captures its press; the spy after it still sees the event.
        return Element(
            column(button(text("Go")).on_press(std::string("go")).width(100).height(30), SpyWidget()));
    });
    a->subs_fn = [&](FnApp&) {
        std::vector<Subscription> s;
        // Returning no message keeps the listener passive: it only notes what it saw and adds
        // nothing to the app's received list.
        s.push_back(Subscription::events([&](const Event& e, bool captured) -> std::optional<Message> {
            // A click also brings other events, so only presses are noted, which leaves one entry
            // per click.
            if (e.type == Event::Type::ButtonPressed) sub_seen.push_back({e.type, captured});
            return std::nullopt;
        }));
        return s;
    };
    HeadlessRuntime rt(std::move(a));
    rt.click({50, 15});  // on the button
    rt.click({50, 200}); // below it, on the spy
    auto& app = rt.app<FnApp>();
    std::vector<bool> spy_press;
    for (const auto& s : app.of<SeenMsg>())
        if (s.type == Event::Type::ButtonPressed) spy_press.push_back(s.captured);
    // The first press, at y 15, lies inside the 30 high button and arrives as captured; the
    // second, at y 200, is far below it and arrives free.
    EXPECT_EQ(spy_press, (std::vector<bool>{true, false}));
    ASSERT_EQ(sub_seen.size(), 2u);
    EXPECT_TRUE(sub_seen[0].second);
    EXPECT_FALSE(sub_seen[1].second);
    const auto go = app.of<std::string>();
    // Only the click on the button produces its message, so two clicks give one "go".
    EXPECT_EQ(go, (std::vector<std::string>{"go"}));
}

// A pointer event carries the modifier keys held at that moment. When they differ from what the
// runtime last knew, widgets must hear of the change before the press, or they would handle the
// press with old modifiers.
TEST(Runtime, ModifiersFromPointerEventsArriveAsAChangeFirst) {
    HeadlessRuntime rt(app_with([](FnApp&) { return Element(SpyWidget()); }));
    Modifiers ctrl;
    ctrl.ctrl = true;
    rt.move_to({5, 5});
    // Drops what the move produced, so that index 0 below is the first event caused by the press.
    rt.app<FnApp>().received.clear();
    // No key event for Ctrl was sent before; the press itself is the only source of the new
    // modifier state.
    rt.press(MouseButton::Left, ctrl);
    const auto seen = rt.app<FnApp>().of<SeenMsg>();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, Event::Type::ModifiersChanged);
    EXPECT_TRUE(seen[0].modifiers.ctrl);
    EXPECT_EQ(seen[1].type, Event::Type::ButtonPressed);
    EXPECT_TRUE(seen[1].modifiers.ctrl);
    EXPECT_TRUE(rt.runtime().modifiers().ctrl);
}

// Checks the limits for joining presses into one series: a gap of 300 ms still counts and 301 ms
// does not, 5.9 px still counts and 6 px does not. Time is inclusive, distance exclusive, and the
// button must stay the same.
TEST(ClickRecord, DoubleAndTripleAtTheBounds) {
    struct Step {
        // Time since the step before, not since the start of the run: the clock is advanced by it
        // just before the press.
        std::chrono::milliseconds dt;
        Point at;
        MouseButton button;
        Click::Kind expected;
    };
    const Point o{100, 100};
    const std::vector<std::pair<const char*, std::vector<Step>>> runs = {
        {"300 ms and 5.9 px is a double",
         {{0ms, o, MouseButton::Left, Click::Kind::Single},
          {300ms, {105.9f, 100}, MouseButton::Left, Click::Kind::Double}}},
        {"301 ms is a new single",
         {{0ms, o, MouseButton::Left, Click::Kind::Single},
          {301ms, o, MouseButton::Left, Click::Kind::Single}}},
        {"6 px is a new single",
         {{0ms, o, MouseButton::Left, Click::Kind::Single},
          {10ms, {106, 100}, MouseButton::Left, Click::Kind::Single}}},
        {"another button is a new single",
         {{0ms, o, MouseButton::Left, Click::Kind::Single},
          {10ms, o, MouseButton::Right, Click::Kind::Single}}},
        {"third is triple, fourth double again",
         {{0ms, o, MouseButton::Left, Click::Kind::Single},
          {200ms, o, MouseButton::Left, Click::Kind::Double},
          {200ms, o, MouseButton::Left, Click::Kind::Triple},
          {200ms, o, MouseButton::Left, Click::Kind::Double}}},
    };
    for (const auto& [name, steps] : runs) {
        // A new runtime for every run, so that the last click of one run cannot count as the first
        // of the next.
        HeadlessRuntime rt(app_with([](FnApp&) { return Element(ClickWidget()); }));
        for (const auto& s : steps) {
            rt.advance(s.dt);
            rt.move_to(s.at);
            rt.press(s.button);
            rt.release(s.button);
        }
        const auto kinds = rt.app<FnApp>().of<ClickMsg>();
        // One click message per step is required before indexing; a missing one would otherwise
        // shift the comparison or read past the end.
        ASSERT_EQ(kinds.size(), steps.size()) << name;
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(kinds[i].kind, steps[i].expected) << name << " #" << i;
    }
}

// The flag is a request that a frame uses up: raising it lets the next frame deliver one tick and
// lowers it again. Frames drawn without a request must not tick, or an idle window would keep
// sending messages.
TEST(Runtime, OneTickPerFrameOnlyWhileTheRedrawRequestIsRaised) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    int ticks = 0;
    auto a = app_with([](FnApp&) { return Element(space(Length::fill(), Length::fill())); });
    a->subs_fn = [&](FnApp&) {
        std::vector<Subscription> s;
        s.push_back(Subscription::frames([&](Instant) {
            ++ticks;
            return Message(std::string("tick"));
        }));
        return s;
    };
    HeadlessRuntime rt(std::move(a), {900, 580}, flag);
    // The flag has not been raised yet, so five frames give no tick.
    for (int i = 0; i < 5; ++i)
        rt.frame();
    EXPECT_EQ(ticks, 0);
    flag->store(true);
    flag->store(true); // raised twice before one frame: still one tick
    rt.frame();
    // The frame before has used up the request, so this one delivers nothing and the count stays
    // at 1.
    rt.frame();
    EXPECT_EQ(ticks, 1);
    flag->store(true);
    rt.frame();
    EXPECT_EQ(ticks, 2);
    // Counts delivered ticks, not calls of `frame()`: eight calls were made here and two of them
    // found a request.
    EXPECT_EQ(rt.runtime().frames_delivered(), 2u);
}

// A resize has to reach three places: the size handed to the responsive builder, the resize
// subscription, and the bounds of the layout's root.
TEST(Runtime, ResizeRelayoutsAndReachesTheListener) {
    Size seen_view;
    auto a = app_with([&](FnApp&) {
        return Element(responsive([&](Size s) {
            // Written whenever the responsive part is built, so it holds the size of the latest
            // build.
            seen_view = s;
            return Element(space(Length::fill(), Length::fill()));
        }));
    });
    a->subs_fn = [](FnApp&) {
        std::vector<Subscription> s;
        s.push_back(Subscription::resize([](Size sz) { return Message(sz); }));
        return s;
    };
    HeadlessRuntime rt(std::move(a));
    // The view has been built at the default size by the time the constructor returns, before any
    // input.
    EXPECT_EQ(seen_view, (Size{900, 580}));
    rt.resize({1170, 754});
    EXPECT_EQ(seen_view, (Size{1170, 754}));
    const auto sizes = rt.app<FnApp>().of<Size>();
    // Exactly one message: the size at opening is not reported as a resize, so an app that needs
    // it has to get it in another way.
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], (Size{1170, 754}));
    EXPECT_EQ(rt.runtime().layout().bounds.size(), (Size{1170, 754}));
}

// The field holds no text of its own that lasts: it is built from `value`, sends the whole new
// text on each edit, and shows what the update hook stored. Typing "b" after "a" therefore sends
// "ab", not "b".
TEST(Runtime, FocusTaskThenTyping) {
    std::string value;
    auto a = app_with([&](FnApp&) {
        return Element(column(text_input("Search", value)
                                  .id(Id{"search"})
                                  .on_input([](std::string s) { return Message(s); })
                                  .width(200)));
    });
    a->update_fn = [&](FnApp&, const Message& m) {
        // Only the integer 1 asks for the focus, and the id has to equal the one given to the
        // field in the view. The edits arrive as strings and take the next branch.
        if (const int* i = m.get<int>(); i && *i == 1) return Task::focus(Id{"search"});
        if (const std::string* s = m.get<std::string>()) value = *s;
        return Task::none();
    };
    HeadlessRuntime rt(std::move(a));
    Key k;
    k.character = "a";
    rt.key_press(k, "a");
    EXPECT_EQ(value, ""); // not focused yet
    // Delivers the message whose update returns the focus task. The same key press that was
    // ignored before it must now reach the field.
    rt.runtime().perform(1);
    rt.key_press(k, "a");
    k.character = "b";
    rt.key_press(k, "b");
    EXPECT_EQ(value, "ab");
    Key bs;
    bs.named = NamedKey::Backspace;
    rt.key_press(bs);
    EXPECT_EQ(value, "a");
    // A click elsewhere takes the focus away.
    rt.click({500, 500});
    // The click at {500, 500} missed the field, so this key has no taker and `value` keeps its
    // "a".
    rt.key_press(k, "b");
    EXPECT_EQ(value, "a");
}

// A long clipboard text pasted into a field: cut to the field's limit, line breaks gone, and a
// click into it afterwards answers.
TEST(Runtime, APasteIsCutToTheFieldsLimit) {
    // Stands in for the system clipboard. The runtime gets only a pointer to it, so it has to live
    // as long as the runtime, which its place before `rt` ensures.
    struct Board final : Clipboard {
        std::string text;
        void write(const std::string& t) override { text = t; }
        std::optional<std::string> read() override { return text; }
    } board;
    // The size is tested before each append, so the text ends at 60000 bytes or slightly more, far
    // beyond the limit of 40.
    for (int i = 0; board.text.size() < 60000; ++i)
        board.text += "line " + std::to_string(i) + "\r\n";
    std::string value;
    auto a = app_with([&](FnApp&) {
        return Element(column(text_input("Search", value)
                                  .on_input([](std::string s) { return Message(s); })
                                  .width(200)
                                  .max_length(40)));
    });
    a->update_fn = [&](FnApp&, const Message& m) {
        if (const std::string* s = m.get<std::string>()) value = *s;
        return Task::none();
    };
    HeadlessRuntime rt(std::move(a), {900, 580}, nullptr, &board);
    // This field has no id to focus by; the click gives it the focus that the paste needs.
    rt.click({100, 10});
    Key v;
    v.character = "v";
    Modifiers ctrl;
    ctrl.ctrl = true;
    rt.key_press(v, "v", ctrl);
    // Each line is 6 characters once its "\r\n" is gone. Six lines make 36, and "line" from the
    // seventh fills the remaining 4, which gives 40. Counting the breaks towards the limit would
    // have left less text.
    EXPECT_EQ(value, "line 0line 1line 2line 3line 4line 5line");
    rt.key_press(v, "v", ctrl); // full: nothing more
    EXPECT_EQ(value.size(), 40u);
    Key x;
    x.character = "x";
    rt.key_press(x, "x");
    EXPECT_EQ(value.size(), 40u);
    // The position for this click is found in the text as cut. The backspace after it must take
    // away exactly one character, which shows that the field still edits normally at 39.
    rt.click({150, 10});
    Key bs;
    bs.named = NamedKey::Backspace;
    rt.key_press(bs);
    EXPECT_EQ(value.size(), 39u);
}

// The open menu is drawn and hit as an overlay below the field, so its rows are reached by
// coordinates outside the field's own bounds.
TEST(Runtime, PickListMenuOverlaySelects) {
    std::optional<size_t> chosen;
    auto a = app_with([&](FnApp&) {
        return Element(column(pick_list({"One", "Two", "Three"}, chosen, [](size_t i) { return Message(i); })
                                  .width(120)
                                  .text_size(12)
                                  .padding(Padding(4, 8))));
    });
    a->update_fn = [&](FnApp&, const Message& m) {
        if (const size_t* i = m.get<size_t>()) chosen = *i;
        return Task::none();
    };
    HeadlessRuntime rt(std::move(a));
    // Line height of the 12 px text plus 4 px padding above and below: 15.6 + 8 = 23.6. Field and
    // menu rows share this height, so the menu's rows start at 23.6 and 47.2, and the middle of
    // the second is 23.6 + 35.4 = 59.
    const float row_h = 12 * 1.3f + 8;
    rt.click({60, row_h / 2}); // opens
    RecordingCanvas rc;
    rt.draw(rc);
    const size_t texts_open = rc.of(RecordingCanvas::Op::Kind::Text).size();
    EXPECT_EQ(texts_open, 1u + 3u); // the field's placeholder and three menu rows
    rt.move_to({60, row_h + row_h * 1.5f});
    EXPECT_EQ(rt.runtime().cursor(), Cursor::Pointer);
    rt.click({60, row_h + row_h * 1.5f}); // the second row of the menu
    ASSERT_TRUE(chosen.has_value());
    // Indices start at 0, so the second row gives 1.
    EXPECT_EQ(*chosen, 1u);
    rc.clear();
    rt.draw(rc);
    // With the menu gone, one text is left, that of the field itself.
    EXPECT_EQ(rc.of(RecordingCanvas::Op::Kind::Text).size(), 1u); // closed
}

TEST(Runtime, TooltipShowsOnlyWhileHovered) {
    HeadlessRuntime rt(app_with([](FnApp&) {
        return Element(column(tooltip(space(40, 20), text("Copy preset"), Tooltip::Position::Bottom)));
    }));
    RecordingCanvas rc;
    rt.move_to({300, 300});
    rt.draw(rc);
    EXPECT_TRUE(rc.of(RecordingCanvas::Op::Kind::Text).empty());
    // The middle of the 40 by 20 anchor, which lies at the window's origin. Its lower edge is at y
    // 20, where the tip has to begin.
    rt.move_to({20, 10});
    rc.clear();
    rt.draw(rc);
    const auto texts = rc.of(RecordingCanvas::Op::Kind::Text);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text.content, "Copy preset");
    EXPECT_EQ(texts[0]->text.bounds.y, 20.0f); // just below the anchor
}

TEST(Runtime, ButtonStyleFollowsStatus) {
    std::vector<ButtonStatus> statuses;
    HeadlessRuntime rt(app_with([&](FnApp&) {
        return Element(column(button(text("x")).on_press(1).width(50).height(20).style([&](ButtonStatus s) {
            // Called while drawing, with the status of that moment. The exact comparison below
            // also demands a single call per draw and none during layout or pointer moves.
            statuses.push_back(s);
            return ButtonStyle{};
        })));
    }));
    RecordingCanvas rc;
    rt.move_to({200, 200});
    rt.draw(rc);
    rt.move_to({10, 10});
    rt.draw(rc);
    rt.press();
    rt.draw(rc);
    EXPECT_EQ(statuses, (std::vector<ButtonStatus>{ButtonStatus::Active, ButtonStatus::Hovered,
                                                   ButtonStatus::Pressed}));
    EXPECT_EQ(rt.runtime().cursor(), Cursor::Pointer);
}

// The pointer shape is found again after whatever can change what lies under a resting pointer:
// a rebuild that puts a button there, moves it away or takes it away; a frame that only draws
// again keeps it.
TEST(Runtime, CursorFollowsTheViewUnderARestingPointer) {
    // What the view is built from: whether the button exists, and how far a spacer pushes it to
    // the right.
    bool shown = false;
    float left = 0;
    auto a = app_with([&](FnApp&) {
        // The spacer in the button's place has the same 50 by 20 size, so the layout stays alike
        // and only the widget under the pointer changes.
        Element b =
            shown ? Element(button(text("x")).on_press(1).width(50).height(20)) : Element(space(50, 20));
        return Element(row(space(left, 20), std::move(b)));
    });
    a->update_fn = [&](FnApp&, const Message& m) {
        // The type of the message picks the variable: a bool shows or hides, a float moves. Hence
        // the calls below pass `60.0f` and `0.0f`; an int would match neither branch and change
        // nothing.
        if (const bool* v = m.get<bool>()) shown = *v;
        if (const float* x = m.get<float>()) left = *x;
        return Task::none();
    };
    HeadlessRuntime rt(std::move(a));
    rt.move_to({10, 10});
    EXPECT_EQ(rt.runtime().cursor(), Cursor::Arrow);
    rt.runtime().perform(true);
    EXPECT_EQ(rt.runtime().cursor(), Cursor::Pointer);
    RecordingCanvas rc;
    rt.draw(rc);
    EXPECT_EQ(rt.runtime().cursor(), Cursor::Pointer);
    // The spacer now covers the pointer's x of 10, and the 50 wide button starts no further left
    // than 60. No pointer event is sent, so the rebuild alone has to change the shape.
    rt.runtime().perform(60.0f); // the button moves away from the pointer
    EXPECT_EQ(rt.runtime().cursor(), Cursor::Arrow);
    rt.runtime().perform(0.0f);
    EXPECT_EQ(rt.runtime().cursor(), Cursor::Pointer);
    rt.runtime().perform(false);
    EXPECT_EQ(rt.runtime().cursor(), Cursor::Arrow);
}

TEST(Runtime, MapTurnsChildMessages) {
    HeadlessRuntime rt(app_with([](FnApp&) {
        return Element(map(button(text("x")).on_press(7).width(50).height(20), [](Message m) {
            // Takes for granted that the child sends nothing but ints: `get` gives a pointer, and
            // it is used here without a check.
            return Message(std::string("mapped ") + std::to_string(*m.get<int>()));
        }));
    }));
    rt.click({10, 10});
    EXPECT_EQ(rt.app<FnApp>().of<std::string>(), (std::vector<std::string>{"mapped 7"}));
}

// A drop-down's menu is an overlay of the runtime's, not a child of the maps around the list: its
// choice is mapped all the same, by the inner map first, as a child's message would be.
TEST(Runtime, MapsTurnTheMessagesOfTheOverlaysInside) {
    HeadlessRuntime rt(app_with([](FnApp&) {
        // The cast to int matters: the inner map asks for an int, and a `size_t` message would not
        // match.
        Element list = pick_list({"One", "Two"}, 0, [](size_t i) { return Message(int(i)); }).width(120);
        Element inner = map(std::move(list), [](Message m) { return Message(*m.get<int>() * 10); });
        return Element(map(column(std::move(inner)), [](Message m) {
            return Message(std::string("mapped ") + std::to_string(*m.get<int>()));
        }));
    }));
    // Height of the field and of each menu row at the default text size and padding. The menu
    // starts one such height down, so its second row spans 2 to 3 heights, with its middle at 2.5.
    const float row_h = default_text_size * 1.3f + 10;
    rt.click({60, row_h / 2});
    rt.click({60, row_h * 2.5f}); // "Two"
    // "Two" has index 1, the inner map makes it 10, and the outer one turns that into text. In the
    // other order the inner map would be handed a string and find no int.
    EXPECT_EQ(rt.app<FnApp>().of<std::string>(), (std::vector<std::string>{"mapped 10"}));
    // A bare int here would mean that the choice had got past the outer map.
    EXPECT_TRUE(rt.app<FnApp>().of<int>().empty());
}

// Nothing under an open menu is hovered: neither a tooltip whose widget lies under it, nor the
// widgets themselves; beside the menu the tip shows again, drawn above it.
TEST(Runtime, NothingUnderAnOpenMenuIsHovered) {
    std::vector<ButtonStatus> statuses;
    HeadlessRuntime rt(app_with([&](FnApp&) {
        // At 120 the button is wider than the 80 wide list above it, so an open menu covers its
        // left part and leaves x 80 to 120 free. The two probes, at x 30 and x 110, use this.
        Element tipped =
            tooltip(button(text("x")).on_press(1).width(120).height(60).style([&](ButtonStatus s) {
                statuses.push_back(s);
                return ButtonStyle{};
            }),
                    text("Tip"), Tooltip::Position::Top);
        return Element(
            column(pick_list({"One", "Two"}, 0, [](size_t i) { return Message(int(i)); }).width(80),
                   std::move(tipped)));
    }));
    const float row_h = default_text_size * 1.3f + 10;
    rt.click({30, row_h / 2});
    // Moves the pointer, draws once and returns the texts in drawing order, so a later entry lies
    // above an earlier one. `statuses` is emptied first and afterwards holds only what this draw
    // asked for.
    auto tips = [&](Point at) {
        rt.move_to(at);
        RecordingCanvas rc;
        statuses.clear();
        rt.draw(rc);
        std::vector<std::string> out;
        for (const auto* op : rc.of(RecordingCanvas::Op::Kind::Text))
            out.push_back(op->text.content);
        return out;
    };
    // The menu's second row lies over the button.
    EXPECT_EQ(tips({30, row_h * 2.5f}), (std::vector<std::string>{"One", "x", "One", "Two"}));
    ASSERT_FALSE(statuses.empty());
    // The pointer is inside the button's bounds, but the menu lies between them, so the button
    // must be drawn as if the pointer were elsewhere.
    EXPECT_EQ(statuses.back(), ButtonStatus::Active);
    // "Tip" comes after the menu's rows, hence above them. The menu is still open: moving off it
    // does not close it.
    EXPECT_EQ(tips({110, row_h * 2.5f}), (std::vector<std::string>{"One", "x", "One", "Two", "Tip"}));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), ButtonStatus::Hovered);
}

// Timers depend on the clock alone. The redraw flag stays down throughout, so any frame tick would
// show up in `frames_delivered`.
TEST(Timer, FiresOnTheInjectedClockWithoutRedrawRequests) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::vector<Instant> fired;
    bool want = true;
    auto a = app_with([](FnApp&) { return Element(space(Length::fill(), Length::fill())); });
    a->subs_fn = [&](FnApp&) {
        std::vector<Subscription> s;
        // Whether the timer exists is decided each time the subscriptions are asked for, so a
        // change of `want` needs a delivered message to take effect.
        if (want)
            s.push_back(Subscription::every(100ms, [&](Instant t) {
                fired.push_back(t);
                return Message(std::string("timer"));
            }));
        return s;
    };
    HeadlessRuntime rt(std::move(a), {900, 580}, flag);
    const Instant start = rt.now();
    rt.advance(99ms);
    EXPECT_TRUE(fired.empty());
    rt.frame(); // no redraw request: no frame tick
    rt.advance(1ms);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0], start + 100ms);
    // A long step fires every deadline on the way, each with its own clock reading.
    rt.advance(350ms);
    // The step runs from 100 to 450 ms and passes 200, 300 and 400, three more firings after the
    // first. The clock ends at 450, between two deadlines.
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(fired[3], start + 400ms);
    EXPECT_EQ(rt.now(), start + 450ms);
    EXPECT_EQ(rt.app<FnApp>().of<std::string>().size(), 4u);
    EXPECT_EQ(rt.runtime().frames_delivered(), 0u);
    // Other messages in between keep the timer's phase.
    rt.runtime().perform(0);
    // The message came at 450 ms, and the timer must still fire at 500. Had the rebuild started a
    // new period, the next firing would be at 550 and this step would bring none.
    rt.advance(50ms);
    EXPECT_EQ(fired.size(), 5u);
    // Dropped, it stops; asked for again, its first period starts then.
    want = false;
    rt.runtime().perform(0);
    EXPECT_FALSE(rt.runtime().next_timer());
    rt.advance(1s);
    EXPECT_EQ(fired.size(), 5u);
    want = true;
    rt.runtime().perform(0);
    // Measured from the moment it is asked for again: the clock stands at 1500 ms, so the next
    // firing is due at 1600.
    EXPECT_EQ(rt.runtime().next_timer(), rt.now() + 100ms);
}

TEST(Timer, ARuntimeThatFallsBehindFiresOnce) {
    // The window's loop may stall; its timer then fires once and goes on from the present.
    Instant now{0};
    int fired = 0;
    auto a = app_with([](FnApp&) { return Element(space(10, 10)); });
    a->subs_fn = [&](FnApp&) {
        std::vector<Subscription> s;
        s.push_back(Subscription::every(100ms, [&](Instant) {
            ++fired;
            return Message(0);
        }));
        return s;
    };
    RuntimeOptions o;
    // Reads the local by reference, so the test sets the time by assigning to `now`. The headless
    // wrapper's `advance` stops at each deadline on the way, which would hide the stall, so the
    // runtime is used directly.
    o.clock = [&] { return now; };
    Runtime rt(std::move(a), o);
    now = 1050ms;
    EXPECT_TRUE(rt.run_timers());
    // Ten deadlines, 100 to 1000 ms, had passed, yet the one firing before settled them all and
    // nothing is due any more.
    EXPECT_FALSE(rt.run_timers());
    EXPECT_EQ(fired, 1);
    // The next period counts from the late firing, 1050 + 100. Keeping to the old grid would give
    // 1100.
    EXPECT_EQ(rt.next_timer(), Instant(1150ms));
}

namespace {
// Draws nothing but remembers the frame time its canvas carried.
class ClockProbe final : public Widget {
  public:
    explicit ClockProbe(Instant& seen) : seen_(seen) {}
    Node layout(Tree&, const Limits& l) override { return Node(l.resolve(10.0f, 10.0f, {})); }
    void draw(const Tree&, Canvas& c, const DrawStyle&, const Node&, Point, const Rect&) const override {
        // `draw` is const, but the reference it writes through is not part of that: it leads to
        // the test's own variable, however the widget is moved into the tree.
        seen_ = c.frame_time();
    }

  private:
    Instant& seen_;
};
} // namespace

TEST(Timer, DrawingReadsTheInjectedClock) {
    // A value the clock does not reach here, so a draw that never happens cannot pass for a
    // correct one.
    Instant seen{-1};
    HeadlessRuntime rt(app_with([&](FnApp&) { return Element(ClockProbe(seen)); }));
    const Instant at = rt.now() + 6s;
    rt.advance(6s);
    RecordingCanvas rc;
    rt.draw(rc);
    EXPECT_EQ(seen, at);
}

namespace {
// Records each event with the position the widget was handed.
struct InputMsg {
    // Kept whole, so that a test can compare the event's own position with the cursor the widget
    // was handed.
    Event event;
    Point cursor;
};
class InputProbe final : public Widget {
  public:
    Length width() const override { return Length::fill(); }
    Length height() const override { return Length::fill(); }
    Node layout(Tree&, const Limits& l) override {
        return Node(l.resolve(Length::fill(), Length::fill(), {}));
    }
    void draw(const Tree&, Canvas&, const DrawStyle&, const Node&, Point, const Rect&) const override {}
    void update(Tree&, const Event& e, const Node&, Point cursor, EventContext& ctx, const Rect&) override {
        ctx.push(InputMsg{e, cursor});
        // Taking the finger is what keeps it a finger: one that no widget captures is used as the
        // pointer instead. Everything else is left uncaptured.
        if (e.is_finger()) ctx.capture();
    }
};
} // namespace

TEST(Input, WheelAmountsInLinesAndInPixels) {
    HeadlessRuntime rt(app_with([](FnApp&) { return Element(InputProbe()); }));
    rt.move_to({10, 10});
    rt.wheel(1.5f);
    rt.wheel_pixels(-12.5f);
    std::vector<InputMsg> wheels;
    // The move above also reaches the probe, so only the wheel events are kept.
    for (const auto& m : rt.app<FnApp>().of<InputMsg>())
        if (m.event.type == Event::Type::WheelScrolled) wheels.push_back(m);
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_EQ(wheels[0].event.scroll_unit, Event::ScrollUnit::Lines);
    // Amount and sign arrive as given, and lines are not converted to pixels; a widget has to look
    // at the unit before it scrolls.
    EXPECT_EQ(wheels[0].event.scroll.y, 1.5f);
    EXPECT_EQ(wheels[1].event.scroll_unit, Event::ScrollUnit::Pixels);
    EXPECT_EQ(wheels[1].event.scroll.y, -12.5f);
}

TEST(Input, FingersArriveWhereTheyTouchAndLeaveThePointerAlone) {
    HeadlessRuntime rt(app_with([](FnApp&) { return Element(InputProbe()); }));
    rt.move_to({5, 5});
    rt.app<FnApp>().received.clear();
    using T = Event::Type;
    rt.touch(T::FingerPressed, 7, {100, 200});
    rt.touch(T::FingerMoved, 7, {110, 190});
    rt.touch(T::FingerPressed, 8, {300, 300});
    rt.touch(T::FingerLifted, 7, {112, 188});
    rt.touch(T::FingerLost, 8, {300, 300});
    const auto seen = rt.app<FnApp>().of<InputMsg>();
    const std::vector<std::tuple<T, uint64_t, Point>> expected = {{T::FingerPressed, 7, {100, 200}},
                                                                  {T::FingerMoved, 7, {110, 190}},
                                                                  {T::FingerPressed, 8, {300, 300}},
                                                                  {T::FingerLifted, 7, {112, 188}},
                                                                  {T::FingerLost, 8, {300, 300}}};
    // Five touches, five events: the probe captured the fingers, so no pointer event was made from
    // any of them.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].event.type, std::get<0>(expected[i])) << i;
        EXPECT_EQ(seen[i].event.finger, std::get<1>(expected[i])) << i;
        EXPECT_EQ(seen[i].event.position, std::get<2>(expected[i])) << i;
        // For a finger event the widget's cursor is the touch point, not the resting pointer, so
        // hit tests work the same for both.
        EXPECT_EQ(seen[i].cursor, std::get<2>(expected[i])) << i;
    }
    // The pointer stays where the mouse left it, even though two fingers were down elsewhere.
    EXPECT_EQ(rt.runtime().cursor_position(), (Point{5, 5}));
}

namespace {
using Wrap = std::function<Element(Element)>;
// The layers that a view may put around a widget without changing its identity, one by one and two
// deep. The names only label failures. The list is built at the first call and shared by the
// tests.
const std::vector<std::pair<const char*, Wrap>>& wrappers() {
    static const std::vector<std::pair<const char*, Wrap>> w = {
        {"tooltip",
         [](Element e) { return Element(tooltip(std::move(e), text("tip"), Tooltip::Position::Top)); }},
        {"mouse area", [](Element e) { return Element(mouse_area(std::move(e))); }},
        {"map", [](Element e) { return Element(map(std::move(e), [](Message m) { return m; })); }},
        {"tooltip around a mouse area",
         [](Element e) {
             return Element(tooltip(mouse_area(std::move(e)), text("tip"), Tooltip::Position::Top));
         }},
    };
    return w;
}
} // namespace

// Click history must follow the widget when a layer appears around it or vanishes, although its
// depth in the tree changes.
TEST(ClickRecord, SurvivesAReleaseThatWrapsOrUnwrapsTheWidget) {
    // A press and release at one spot whose release changes the view around the widget (a route
    // made at the release gets a tooltip): the next press there is still a double click.
    for (const auto& [name, wrap] : wrappers()) {
        // Both directions are tried: wrapping at the release, and unwrapping at it.
        for (const bool start_wrapped : {false, true}) {
            bool wrapped = start_wrapped;
            // `wrap` comes from a structured binding, which lambdas could not capture directly
            // before C++20; the init-capture makes a copy of its own.
            auto a = app_with([&, wrap = wrap](FnApp&) {
                Element w = ClickWidget();
                return Element(column(wrapped ? wrap(std::move(w)) : std::move(w)));
            });
            a->subs_fn = [](FnApp&) {
                std::vector<Subscription> s;
                s.push_back(Subscription::events([](const Event& e, bool) -> std::optional<Message> {
                    if (e.type == Event::Type::ButtonReleased) return Message(std::string("released"));
                    return std::nullopt;
                }));
                return s;
            };
            a->update_fn = [&](FnApp&, const Message& m) {
                // Only the listener's "released" is a string, so the widget's own click messages
                // do not flip the view.
                if (m.is<std::string>()) wrapped = !wrapped;
                return Task::none();
            };
            HeadlessRuntime rt(std::move(a));
            rt.move_to({40, 40});
            rt.press();
            rt.move_to({44, 40}); // a small drag
            rt.release();
            // Shows that the release really changed the view; without that the double click below
            // would prove nothing.
            ASSERT_NE(wrapped, start_wrapped) << name;
            rt.advance(100ms);
            // Only 1 px from the first press and 100 ms after the release, well inside the limits
            // of 300 ms and 6 px.
            rt.move_to({41, 40});
            rt.press();
            const auto kinds = rt.app<FnApp>().of<ClickMsg>();
            // Clicks are reported at the press, so the second one counts although its release is
            // never sent.
            ASSERT_EQ(kinds.size(), 2u) << name;
            EXPECT_EQ(kinds[1].kind, Click::Kind::Double) << name << (start_wrapped ? " (unwrapped)" : "");
        }
    }
}

// The counterpart to a swap of widget type, which drops the state: here the same drag widget moves
// one or two layers deeper between press and move and must carry on.
TEST(Runtime, ADragSurvivesItsWidgetBeingWrappedMidway) {
    for (const auto& [name, wrap] : wrappers()) {
        bool wrapped = false;
        HeadlessRuntime rt(app_with([&, wrap = wrap](FnApp&) {
            Element w = DragWidget();
            return Element(column(wrapped ? wrap(std::move(w)) : std::move(w)));
        }));
        rt.move_to({25, 25});
        rt.press();
        wrapped = true;
        rt.runtime().perform(0);
        rt.move_to({25, 35});
        rt.release();
        const auto g = rt.app<FnApp>().of<GestureMsg>();
        // Begin, one Set and one End. A state lost in the wrapping would leave only the Begin.
        ASSERT_EQ(g.size(), 3u) << name;
        EXPECT_EQ(g[1].kind, Gesture::Set) << name;
        EXPECT_EQ(g[2].kind, Gesture::End) << name;
    }
}

// Widgets that handle only the pointer must work on a touch screen too. One finger at a time plays
// the pointer, and others are ignored until it is gone.
TEST(Input, AFingerNoWidgetTakesActsAsThePointer) {
    // A button knows no fingers: the first finger presses it as the pointer would; a second finger
    // down meanwhile does nothing.
    HeadlessRuntime rt(app_with([](FnApp&) {
        return Element(column(button(text("Go")).on_press(std::string("go")).width(100).height(30)));
    }));
    using T = Event::Type;
    rt.touch(T::FingerPressed, 1, {50, 15});
    EXPECT_EQ(rt.runtime().cursor_position(), (Point{50, 15}));
    rt.touch(T::FingerPressed, 2, {60, 15});
    rt.touch(T::FingerLifted, 2, {60, 15});
    // Finger 2 went down and up on the button, yet nothing was pressed: only the lift of finger 1
    // may complete the click.
    EXPECT_TRUE(rt.app<FnApp>().of<std::string>().empty());
    rt.touch(T::FingerMoved, 1, {52, 16});
    rt.touch(T::FingerLifted, 1, {52, 16});
    EXPECT_EQ(rt.app<FnApp>().of<std::string>(), (std::vector<std::string>{"go"}));
    // A lost finger releases too, away from the button: no press.
    rt.touch(T::FingerPressed, 3, {50, 15});
    rt.touch(T::FingerMoved, 3, {300, 300});
    // The loss ends the press as a lift would. Since it happens at {300, 300}, outside the 100 by
    // 30 button, the count stays at 1.
    rt.touch(T::FingerLost, 3, {300, 300});
    EXPECT_EQ(rt.app<FnApp>().of<std::string>().size(), 1u);
    rt.click({50, 15}); // the pointer is free again
    EXPECT_EQ(rt.app<FnApp>().of<std::string>().size(), 2u);
}

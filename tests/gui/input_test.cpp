// Real input on the editor through the test host, CLAP and VST3, under a private Xvfb server:
// the preset bar's arrows, the preset browser by key presses, pointer drags on a knob (also while
// another thread saves and loads state) and on the EQ's display. What the host sees is the
// test: its parameter values and the gestures that brought them, each parameter's a balanced
// run (begin, values, end), and for VST3 the thread they arrived on.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "quillkit/src/presets/factory.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/audio_measure.h"

namespace {

using namespace gui_test;
using host::Gesture;

// Each parameter's gestures as the host received them, checked as runs: a begin, one value or
// more, an end. `faults` names every break of that order.
struct GestureRuns {
    std::map<uint32_t, double> last;  // the last value each parameter was set to
    std::map<uint32_t, int> finished; // complete runs per parameter
    std::set<uint32_t> open;          // begun and not yet ended
    std::string faults;

    void add(const Gesture& g) {
        const std::string id = std::to_string(g.id);
        switch (g.kind) {
        case Gesture::Kind::Begin:
            if (!open.insert(g.id).second) faults += "begin twice " + id + "; ";
            values_[g.id] = 0;
            break;
        case Gesture::Kind::Value:
            if (!open.count(g.id)) faults += "value outside a gesture " + id + "; ";
            last[g.id] = g.value;
            ++values_[g.id];
            break;
        case Gesture::Kind::End:
            if (!open.erase(g.id)) faults += "end without begin " + id + "; ";
            if (values_[g.id] == 0) faults += "gesture without a value " + id + "; ";
            ++finished[g.id];
            break;
        }
    }

  private:
    std::map<uint32_t, int> values_;
};

class Input : public ApiTest {
  protected:
    // Runs the host's main-thread work (CLAP: the flush the plug-in asked for; VST3: its run
    // loop timer) and takes the gestures it delivered.
    void pull() {
        inst_->idle();
        for (const Gesture& g : inst_->take_gestures()) {
            runs_.add(g);
            off_main_ += !g.on_main_thread;
        }
    }
    // Every parameter's host value, by id.
    static std::map<uint32_t, double> values(host::Instance& inst) {
        std::map<uint32_t, double> v;
        for (const host::ParamInfo& p : inst.params())
            v[p.id] = inst.value(p.id).value_or(-1.0);
        return v;
    }
    // The host's values once an instance of its own has loaded factory sound `n`.
    std::map<uint32_t, double> sound(int n) {
        auto ref = lib_->create();
        host::RenderSettings settings;
        settings.preset = n;
        std::string error;
        EXPECT_TRUE(host::apply_settings(*ref, settings, &error, nullptr)) << error;
        return values(*ref);
    }
    // Equal to a float's precision (the reference sound reaches its instance through the
    // host's own unit conversions).
    static bool same(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::fmax(1.0, std::fabs(b)); }
    static bool same(const std::map<uint32_t, double>& a, const std::map<uint32_t, double>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
            return x.first == y.first && same(x.second, y.second);
        });
    }
    // Waits until the host's values are `want` and every gesture has ended, then checks the
    // runs: every changed parameter (a sound sets the others too) was set in one balanced
    // gesture whose last value the host holds.
    void expect_sound(const std::map<uint32_t, double>& want, const std::map<uint32_t, double>& from) {
        // The values change in the plug-in at once; the gestures reach the host later.
        auto heard = [&] {
            return std::all_of(want.begin(), want.end(), [&](const auto& w) {
                return same(w.second, from.at(w.first)) || runs_.finished.count(w.first);
            });
        };
        EXPECT_TRUE(wait_until([&] {
            pull();
            return same(values(*inst_), want) && heard() && runs_.open.empty();
        })) << "the host's parameters do not follow";
        EXPECT_EQ(runs_.faults, "");
        for (const auto& [id, v] : want) {
            SCOPED_TRACE(id);
            if (same(v, from.at(id))) continue;
            EXPECT_EQ(runs_.finished[id], 1);
            EXPECT_TRUE(same(runs_.last[id], v)) << runs_.last[id] << " vs " << v;
        }
        for (const auto& [id, n] : runs_.finished) {
            EXPECT_EQ(n, 1) << id;
            EXPECT_TRUE(same(runs_.last[id], want.at(id))) << id;
        }
        runs_ = {};
    }
    GestureRuns runs_;
    size_t off_main_ = 0; // gestures received off the host's main thread
};

TEST_P(Input, ThePresetBarsArrowsStepTheSound) {
    NEED_X();
    HostWindow parent(1000, 700);
    const auto view = open_editor(*inst_, parent, 1.0);
    ASSERT_TRUE(view);
    // Init's neighbour in the browse order.
    const std::vector<uint8_t> order = orvel::presets::browse_order();
    const auto at = std::find(order.begin(), order.end(), 0);
    ASSERT_NE(at + 1, order.end());
    const auto init = values(*inst_), next = sound(at[1]);
    ASSERT_NE(init, next);
    ASSERT_EQ(view->click(376, 22), 0); // ›
    expect_sound(next, init);
    ASSERT_EQ(view->click(151, 22), 0); // ‹
    expect_sound(init, next);
    // Values the host left between steps end with the sound, the steps it keeps included.
    const auto sent = send_between_steps(*inst_);
    ASSERT_EQ(view->click(376, 22), 0); // ›
    EXPECT_TRUE(wait_until([&] {
        pull();
        return whole_steps_read(*inst_, sent) >= kSteppedInASound && runs_.open.empty();
    })) << whole_steps_read(*inst_, sent)
        << " whole steps read";
    std::string stale;
    whole_steps_read(*inst_, sent, &stale);
    EXPECT_EQ(stale, "");
    for (const auto& [id, v] : runs_.last) {
        if (sent.count(id)) {
            EXPECT_EQ(inst_->value(id), v) << id << " not as the host was told";
        }
    }
    inst_->gui_close();
}

// The browser takes the keyboard for its search field, so real key presses reach it.
TEST_P(Input, TheBrowserIsSearchedConfirmedAndLeftByKeys) {
    NEED_X();
    HostWindow parent(1000, 700);
    const auto view = open_editor(*inst_, parent, 1.0);
    ASSERT_TRUE(view);
    auto focused = [&] {
        xcb_get_input_focus_reply_t* r =
            xcb_get_input_focus_reply(parent.conn, xcb_get_input_focus(parent.conn), nullptr);
        const uint32_t f = r ? r->focus : 0;
        free(r);
        return f == view->window;
    };
    const auto init = values(*inst_), monks = sound(10), bell = sound(13);
    // The browser open takes the place of the page and the source palette: the Env 1 chip's
    // colour bar shows it closed.
    auto closed = [&, bar = view->pixel(47, 511)] { return view->pixel(47, 511) == bar; };

    ASSERT_EQ(view->click(250, 22), 0);
    ASSERT_TRUE(wait_until(focused)) << "the search field does not take the keyboard";
    EXPECT_TRUE(wait_until([&] { return !closed(); }));
    ASSERT_EQ(xdotool("type --delay 1 monks"), 0);
    ASSERT_EQ(xdotool("key Return"), 0); // keeps the one sound found
    expect_sound(monks, init);
    EXPECT_TRUE(wait_until([&] { return !focused() && closed(); })) << "the browser stays open";
    ASSERT_EQ(view->click(250, 22), 0);
    ASSERT_TRUE(wait_until(focused));
    // The search is kept from the last browsing.
    ASSERT_EQ(xdotool("key --delay 1 BackSpace BackSpace BackSpace BackSpace BackSpace"), 0);
    ASSERT_EQ(xdotool("type --delay 1 'fof bell'"), 0);
    ASSERT_EQ(xdotool("key Down"), 0); // auditions it
    expect_sound(bell, monks);
    ASSERT_EQ(xdotool("key Escape"), 0); // back to the sound browsing began with
    expect_sound(monks, bell);
    EXPECT_TRUE(wait_until([&] { return !focused() && closed(); })) << "the browser stays open";
    inst_->gui_close();
}

// Auditioning by the arrow keys keeps the sound heard in view: its row's accent bar shows in the
// results list after ↑ wraps from the top to the end and after more steps down than the list
// shows rows.
TEST_P(Input, TheBrowsersListFollowsTheArrowKeys) {
    NEED_X();
    HostWindow parent(1000, 700);
    const auto view = open_editor(*inst_, parent, 1.0);
    ASSERT_TRUE(view);
    // The current row's bar: accent pixels in the bar's column, between the character tags and
    // the key hints.
    auto bar_shows = [&] {
        const std::vector<uint32_t> shot = view->grab();
        for (double y = 222; y < 500 && !shot.empty(); ++y)
            if (shot[size_t(std::lround(y)) * view->size.width + 12] == 0xFF8A3D) return true;
        return false;
    };
    const std::vector<uint8_t> order = orvel::presets::browse_order();
    ASSERT_EQ(order.front(), 0); // the browser opens on Init, the first row
    ASSERT_EQ(view->click(250, 22), 0);
    ASSERT_TRUE(wait_until(bar_shows)) << "the current row does not show";
    const auto last = sound(order.back()), twelfth = sound(order[11]);
    ASSERT_EQ(xdotool("key Up"), 0);
    expect_sound(last, values(*inst_));
    EXPECT_TRUE(wait_until(bar_shows)) << "the last row is out of view";
    ASSERT_EQ(xdotool("key --delay 20 Down Down Down Down Down Down Down Down Down Down Down Down"), 0);
    // Twelve sounds, each its own gestures: the host ends on the twelfth.
    EXPECT_TRUE(wait_until([&] {
        pull();
        return same(values(*inst_), twelfth) && runs_.open.empty();
    })) << "the host's parameters do not follow";
    EXPECT_EQ(runs_.faults, "");
    EXPECT_TRUE(wait_until(bar_shows)) << "the twelfth row is out of view";
    inst_->gui_close();
}

// An edited sound left with › comes back when the browser is opened and Escape pressed.
TEST_P(Input, EscapeBringsBackTheEditedSoundAStepLeft) {
    NEED_X();
    HostWindow parent(1000, 700);
    const auto view = open_editor(*inst_, parent, 1.0);
    ASSERT_TRUE(view);
    uint32_t vowel_x = 0;
    for (const host::ParamInfo& p : inst_->params())
        if (p.name == "Vowel F2") vowel_x = p.id;
    ASSERT_NE(vowel_x, 0u);
    ASSERT_TRUE(inst_->set_value(vowel_x, 0.123));
    pull();
    const auto edited = values(*inst_);
    const std::vector<uint8_t> order = orvel::presets::browse_order();
    const auto at = std::find(order.begin(), order.end(), 0);
    ASSERT_NE(at + 1, order.end());
    const auto next = sound(at[1]);

    ASSERT_EQ(view->click(376, 22), 0); // ›
    expect_sound(next, edited);
    ASSERT_EQ(view->click(250, 22), 0); // the bar opens the browser, which takes the keyboard
    ASSERT_TRUE(wait_until([&] {
        xcb_get_input_focus_reply_t* r =
            xcb_get_input_focus_reply(parent.conn, xcb_get_input_focus(parent.conn), nullptr);
        const bool f = r && r->focus == view->window;
        free(r);
        return f;
    }));
    ASSERT_EQ(xdotool("key Escape"), 0);
    expect_sound(edited, next);
    EXPECT_TRUE(same(inst_->value(vowel_x).value_or(-1.0), edited.at(vowel_x)));
    inst_->gui_close();
}

// Upwards raises the value; a drag released outside the window ends its gesture all the same.
TEST_P(Input, DraggingAKnobSetsItsParameterInOneGesture) {
    NEED_X();
    HostWindow parent(1000, 700);
    const auto view = open_editor(*inst_, parent, 1.0);
    ASSERT_TRUE(view);
    const uint32_t rise = param_id("Rise");
    struct Case {
        std::vector<std::pair<double, double>> path;
        bool up;
    };
    for (const Case& c : {Case{{{44, 230}, {44, 200}, {44, 170}}, true},
                          Case{{{44, 230}, {44, 260}, {300, 500}, {950, 650}}, false}}) {
        SCOPED_TRACE(c.up);
        const double before = inst_->value(rise).value_or(-1.0);
        ASSERT_EQ(view->drag(c.path), 0);
        EXPECT_TRUE(wait_until([&] {
            pull();
            return runs_.finished[rise] == 1 && runs_.open.empty();
        })) << "the knob's gesture does not end";
        EXPECT_EQ(runs_.faults, "");
        EXPECT_EQ(runs_.finished.size(), 1u) << "other parameters moved";
        EXPECT_EQ(runs_.last[rise] > before, c.up) << before << " -> " << runs_.last[rise];
        EXPECT_EQ(inst_->value(rise).value_or(-1.0), runs_.last[rise]);
        runs_ = {};
    }
    inst_->gui_close();
}

// A host that saves and loads state on a thread of its own every few milliseconds (autosave)
// while knobs are dragged: the VST3 host still hears each drag as one balanced gesture, on its
// UI thread alone.
TEST_P(Input, KnobDragsReachTheHostOnItsUiThreadWhileAnotherSavesAndLoads) {
    NEED_X();
    if (GetParam() != Api::Vst3) GTEST_SKIP() << "CLAP's gestures travel in process and flush";
    HostWindow parent(1000, 700);
    const auto view = open_editor(*inst_, parent, 1.0);
    ASSERT_TRUE(view);
    const uint32_t rise = param_id("Rise");
    const auto saved = inst_->save_state();
    ASSERT_TRUE(saved);
    std::atomic<bool> done{false};
    std::atomic<int> loads{0};
    std::thread autosave([&] {
        while (!done.load()) {
            inst_->save_state();
            loads += inst_->load_state(*saved);
            std::this_thread::sleep_for(3ms);
        }
    });
    constexpr int kDrags = 6;
    for (int i = 0; i < kDrags; ++i) {
        // Upwards (each load brings back the saved value, the knob's lowest), each press 12 px
        // from the last, which a double click (a reset) would not be.
        const double y = i % 2 ? 236.0 : 224.0;
        ASSERT_EQ(view->drag({{44, y}, {44, y - 40.0}}), 0);
        pull();
    }
    EXPECT_TRUE(wait_until([&] {
        pull();
        return runs_.finished[rise] == kDrags && runs_.open.empty();
    })) << runs_.finished[rise]
        << " of " << kDrags << " drags heard";
    done = true;
    autosave.join();
    EXPECT_GT(loads.load(), 0);
    EXPECT_EQ(runs_.faults, "");
    EXPECT_EQ(off_main_, 0u) << "gestures reached the host on the state thread";
    inst_->gui_close();
}

// A band's handle dragged right and up raises its frequency and gain; dragged on from where it
// was dropped, down and out of the window, it ends its gestures at the release there.
TEST_P(Input, DraggingAnEqBandOnItsDisplayMovesItsFrequencyAndGain) {
    NEED_X();
    HostWindow parent(1000, 700);
    const auto view = open_editor(*inst_, parent, 1.0);
    ASSERT_TRUE(view);
    const uint32_t freq = param_id("EQ Mid Freq"), gain = param_id("EQ Mid Gain");
    ASSERT_EQ(view->click(736, 22), 0); // FX
    ASSERT_EQ(view->click(90, 289), 0); // the rack's EQ row
    // The mid band's handle sits on the flat curve, drawn in the accent, once the EQ's panel
    // shows.
    ASSERT_TRUE(wait_until([&] { return (view->pixel(420, 254) >> 16) > 0xC0; }));
    const uint32_t empty = view->pixel(530, 200);
    struct Case {
        std::vector<std::pair<double, double>> path;
        bool up;
    };
    for (const Case& c : {Case{{{470, 254}, {500, 230}, {530, 200}}, true},
                          Case{{{530, 200}, {560, 260}, {950, 650}}, false}}) {
        SCOPED_TRACE(c.up);
        const double freq_before = inst_->value(freq).value_or(-1.0),
                     gain_before = inst_->value(gain).value_or(-1.0);
        ASSERT_EQ(view->drag(c.path), 0);
        EXPECT_TRUE(wait_until([&] {
            pull();
            return runs_.finished[freq] == 1 && runs_.finished[gain] == 1 && runs_.open.empty();
        })) << "the band's gestures do not end";
        EXPECT_EQ(runs_.faults, "");
        EXPECT_EQ(runs_.finished.size(), 2u) << "other parameters moved";
        EXPECT_GT(runs_.last[freq], freq_before);
        EXPECT_EQ(runs_.last[gain] > gain_before, c.up);
        EXPECT_EQ(inst_->value(freq).value_or(-1.0), runs_.last[freq]);
        EXPECT_EQ(inst_->value(gain).value_or(-1.0), runs_.last[gain]);
        runs_ = {};
        // The handle is drawn where it was dropped, and is then dragged on from there.
        if (c.up) {
            EXPECT_TRUE(wait_until([&] { return view->pixel(530, 200) != empty; }));
        }
    }
    inst_->gui_close();
}

// Velocity's chip dropped on the Octave knob routes it there: the knob shows the route's ring,
// and a note played hard then falls towards the octave below (the octave morph silences every
// other period), which it did not before.
TEST_P(Input, AChipDroppedOnAKnobRoutesItsSourceThere) {
    NEED_X();
    HostWindow parent(1000, 700);
    ASSERT_TRUE(inst_->activate(48000.0, 256));
    const auto view = open_editor(*inst_, parent, 1.0);
    ASSERT_TRUE(view);
    // The share of the sound at the odd harmonics of 110 Hz: the octave below A3 (220 Hz).
    std::vector<double> odd;
    for (int k = 1; k < 40; k += 2)
        odd.push_back(110.0 * k);
    auto sub_octave_share = [&] {
        const auto r = host::render(*inst_, {{0.0, 57, 1.0, 0.6}}, 48000.0, 1.2, 256);
        if (!r) return -1.0;
        return test_support::energy_share({r->left, r->right}, 9600, 28800, 48000.0, odd);
    };
    auto knob = [&] {
        const std::vector<uint32_t> shot = view->grab();
        std::vector<uint32_t> box;
        for (int y = 205; y < 255; ++y)
            for (int x = 185; x < 235; ++x)
                box.push_back(shot.empty() ? 0 : shot[size_t(y) * 900 + size_t(x)]);
        return box;
    };
    const double before = sub_octave_share();
    EXPECT_LT(before, 0.1);                     // the breath noise and the vibrato's spread
    const std::vector<uint32_t> plain = knob(); // drawn: the editor opened showing its keyboard
    // Init fills six of the eight slots: the route takes the seventh.
    const uint32_t src = param_id("Mod 7 Src"), dst = param_id("Mod 7 Dst"), amt = param_id("Mod 7 Amt");
    ASSERT_EQ(view->drag({{279, 511}, {260, 400}, {215, 260}, {209, 230}}), 0); // VL onto Octave
    EXPECT_TRUE(wait_until([&] {
        float l[256], r[256];
        float* out[] = {l, r};
        inst_->process(host::Block{256, {}, {}, {}, {}}, out); // CLAP: carries the gestures
        pull();
        return runs_.finished.count(src) && runs_.finished.count(dst) && runs_.finished.count(amt) &&
               runs_.open.empty();
    })) << "no route reached the host";
    EXPECT_EQ(runs_.faults, "");
    EXPECT_EQ(runs_.finished.size(), 3u);
    EXPECT_EQ(inst_->value_to_text(src, runs_.last[src]).value_or(""), "Velocity");
    EXPECT_EQ(inst_->value_to_text(dst, runs_.last[dst]).value_or(""), "Octave");
    EXPECT_EQ(inst_->value_to_text(amt, runs_.last[amt]).value_or(""), "0.50");
    ASSERT_EQ(xdotool("mousemove 1990 1390"), 0); // no hover on the knob
    EXPECT_TRUE(wait_until([&] { return knob() != plain; })) << "the knob shows no ring";
    const double after = sub_octave_share();
    EXPECT_GT(after, 0.3) << "before " << before;
    inst_->gui_close();
    inst_->deactivate();
}

// Two pictures of the editor alike as two drawings of the same state are: only anti-aliased
// edges may differ, by a few levels.
bool alike(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    size_t off = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 24; c += 8)
            off += std::abs(int(a[i] >> c & 0xFF) - int(b[i] >> c & 0xFF)) > EditorView::kShade;
    return double(off) < EditorView::kMaxOff * double(a.size() * 4);
}

// The preset bar's name and mark, cut out of a picture at scale 1 (above where the tip of the
// Mod page's Env 2 dot shows).
std::vector<uint32_t> preset_bar(const std::vector<uint32_t>& shot) {
    std::vector<uint32_t> out;
    for (size_t y = 10; y < 27 && !shot.empty(); ++y)
        for (size_t x = 168; x < 240; ++x)
            out.push_back(shot[y * 900 + x]);
    return out;
}

// Each drop-down's choice reaches the host as one gesture, with the host not processing (it
// never activated the instance): the sound is then marked modified, as a fresh opening shows it.
TEST_P(Input, ADropDownsChoiceReachesTheHost) {
    NEED_X();
    HostWindow parent(1000, 700);
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> clicks; // the last one picks the option
        const char* param;
        const char* text;
    };
    for (const Case& c :
         {Case{"delay model", {{736, 22}, {100, 223}, {340, 441}, {305, 510}}, "Delay Type", "Tape"},
          Case{"via", {{684, 22}, {250, 297}, {251, 57}}, "Mod 1 Via", "Env 2"}}) {
        SCOPED_TRACE(c.name);
        const auto view = open_editor(*inst_, parent, 1.0);
        ASSERT_TRUE(view);
        const uint32_t id = param_id(c.param);
        for (size_t i = 0; i + 1 < c.clicks.size(); ++i)
            ASSERT_EQ(view->click(c.clicks[i].first, c.clicks[i].second), 0);
        const std::vector<uint32_t> unmarked = preset_bar(view->settled());
        ASSERT_EQ(view->click(c.clicks.back().first, c.clicks.back().second), 0);
        EXPECT_TRUE(wait_until([&] {
            pull();
            return runs_.finished[id] == 1 && runs_.open.empty();
        })) << "no gesture reached the host";
        EXPECT_EQ(runs_.faults, "");
        EXPECT_EQ(runs_.finished.size(), 1u) << "other parameters moved";
        EXPECT_EQ(inst_->value_to_text(id, runs_.last[id]).value_or(""), c.text);
        EXPECT_EQ(inst_->value(id).value_or(-1.0), runs_.last[id]);
        runs_ = {};
        ASSERT_EQ(xdotool("mousemove 1990 1390"), 0);
        EXPECT_TRUE(wait_until([&] { return !alike(preset_bar(view->grab()), unmarked); })) << "no mark";
        const std::vector<uint32_t> marked = preset_bar(view->settled());
        inst_->gui_close();
        // The window gone and its picture wiped first: a grab must not see the old one.
        ASSERT_TRUE(wait_until([&] { return parent.children().empty(); }));
        parent.blank();
        const auto fresh = open_editor(*inst_, parent, 1.0);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(alike(preset_bar(fresh->settled()), marked));
        inst_->gui_close();
        ASSERT_TRUE(wait_until([&] { return parent.children().empty(); }));
        ASSERT_TRUE(inst_->load_state(*lib_->create()->save_state())); // Init again
    }
}

// Hosts stop processing when the transport stops: a value the host sets and a state it loads
// meanwhile show at once (the knob, the preset's name), as a fresh opening would show them.
TEST_P(Input, HostChangesShowWhileTheHostDoesNotProcess) {
    NEED_X();
    HostWindow parent(1000, 700);
    ASSERT_TRUE(inst_->activate(48000.0, 256)); // activated, and never processing
    auto bass = lib_->create();
    host::RenderSettings settings;
    settings.preset = 67;
    std::string error;
    ASSERT_TRUE(host::apply_settings(*bass, settings, &error, nullptr)) << error;
    const std::optional<std::string> state = bass->save_state();
    ASSERT_TRUE(state);
    const uint32_t rise = param_id("Rise");
    struct Case {
        const char* name;
        std::function<bool()> change;
    };
    for (const Case& c : {Case{"a value", [&] { return inst_->set_value(rise, 0.9); }},
                          Case{"a state", [&] { return inst_->load_state(*state); }}}) {
        SCOPED_TRACE(c.name);
        const auto view = open_editor(*inst_, parent, 1.0);
        ASSERT_TRUE(view);
        ASSERT_EQ(xdotool("mousemove 1990 1390"), 0);
        const std::vector<uint32_t> before = view->settled();
        ASSERT_TRUE(c.change());
        EXPECT_TRUE(wait_until([&] { return !alike(view->grab(), before); })) << "the editor shows no change";
        const std::vector<uint32_t> shown = view->settled();
        inst_->gui_close();
        // The window gone and its picture wiped first: a grab must not see the old one.
        ASSERT_TRUE(wait_until([&] { return parent.children().empty(); }));
        parent.blank();
        const auto fresh = open_editor(*inst_, parent, 1.0);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(alike(fresh->settled(), shown)) << "the editor showed another sound than it holds";
        inst_->gui_close();
        ASSERT_TRUE(wait_until([&] { return parent.children().empty(); }));
    }
    inst_->deactivate();
}

INSTANTIATE_TEST_SUITE_P(Apis, Input, ::testing::Values(Api::Clap, Api::Vst3), api_name);

} // namespace

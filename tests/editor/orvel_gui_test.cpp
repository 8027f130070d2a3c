// The editor's state machine driven through the headless runtime: frame ticks from the redraw
// flag, the expiry timer on the injected clock, a recording host context and a fake clipboard.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "quillkit/src/osc_buffer/note_queue.h"
#include "quillkit/src/osc_buffer/osc_buffer.h"
#include "quillkit/src/osc_buffer/published_values.h"
#include "quillkit/src/osc_buffer/voice_snapshot.h"
#include "quillkit/src/presets/factory.h"
#include "src/editor/orvel_gui.h"
#include "src/params/synth_params.h"
#include "tests/editor/editor_fixture.h"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using test::EditorTest;
using test::FakeClipboard;
using test::RecordingContext;

// The preset that follows `id` in the browse order.
uint8_t next_in_browse_order(uint8_t id) {
    // Gives the expected result of a browser step. `id` must be in the browse order, since a
    // failed find would leave `it` at end() and `it + 1` past it.
    const std::vector<uint8_t> order = presets::browse_order();
    const auto it = std::find(order.begin(), order.end(), id);
    // After the last preset the order starts again at the front.
    return it + 1 == order.end() ? order.front() : *(it + 1);
}

// A load the host never confirms waits through 30 ticks, counting ticks_left down from 30 to 0,
// and the tick after that drops it. The test checks both sides of that boundary.
TEST_F(EditorTest, PendingPresetIsGivenUpOnThe31stTick) {
    context.apply = false; // the preset parameter never shows the load
    browse(presets::PresetBrowserMessage::select(17));
    ASSERT_TRUE(gui().shell.pending_preset);
    EXPECT_EQ(gui().shell.pending_preset->id, 17);
    EXPECT_EQ(gui().shell.pending_preset->ticks_left, 30);
    EXPECT_TRUE(params->preset_applied.load());
    // The browser steps from the pending preset, not from the parameter's.
    browse(presets::PresetBrowserMessage::step(true));
    // Worked out from 17, which exists just as the pending load here: the parameter has not moved,
    // so a step taken from it would give a different preset.
    const uint8_t stepped = next_in_browse_order(17);
    ASSERT_EQ(gui().shell.pending_preset->id, stepped);
    for (int i = 0; i < 30; ++i)
        tick();
    EXPECT_TRUE(gui().shell.pending_preset);
    tick();
    EXPECT_FALSE(gui().shell.pending_preset);
}

// With the context applying changes, the load is confirmed at the next tick rather than after the
// countdown. The entry is still there right after the select, because it is the tick that compares
// it with the parameter.
TEST_F(EditorTest, PendingPresetClearsOnceTheParameterShowsIt) {
    browse(presets::PresetBrowserMessage::select(17));
    ASSERT_TRUE(gui().shell.pending_preset);
    tick();
    EXPECT_FALSE(gui().shell.pending_preset);
    EXPECT_EQ(gui().current_preset(), 17);
    // The parameters now hold preset 17's own sound, so the mark stays off.
    EXPECT_FALSE(gui().modified);
}

// Covers a host that delivers no frames at all: the clock moves but tick() is never called, so the
// expiry timer has to drop the load. 31 frames at 60 Hz are about 517 ms, which lies between the
// two checks at 500 and 600 ms.
TEST_F(EditorTest, PendingPresetTimesOutWithoutTicks) {
    context.apply = false;
    browse(presets::PresetBrowserMessage::select(17));
    rt->advance(500ms); // 500 ms < 31 frames at 60 Hz
    EXPECT_TRUE(gui().shell.pending_preset);
    rt->advance(100ms);
    EXPECT_FALSE(gui().shell.pending_preset);
    EXPECT_FALSE(rt->runtime().next_timer()) << "the expiry timer stops once nothing waits";
}

// The clock may not cut a load short while frames still arrive, however slowly. Here 1 s passes,
// nearly twice the 517 ms timeout, yet the 20 ticks just bring ticks_left from 30 to 10.
TEST_F(EditorTest, WhileTicksArriveThePendingPresetCountsTicks) {
    context.apply = false;
    browse(presets::PresetBrowserMessage::select(17));
    for (int i = 0; i < 20; ++i) { // 1 s of ticks at 20 Hz: 20 ticks, not yet 31
        rt->advance(50ms);
        tick();
    }
    ASSERT_TRUE(gui().shell.pending_preset);
    EXPECT_EQ(gui().shell.pending_preset->ticks_left, 10);
    // A gap of 50 ms between ticks kept the load alive; 300 ms without one lets the timer take
    // over.
    rt->advance(300ms); // ticks stopped: its age has long passed the timeout
    EXPECT_FALSE(gui().shell.pending_preset);
}

// On the test's clock the copy is at 0 ms and the paste at 50 ms, so the second status is due at
// 1550 ms. The tick at 1549 ms must keep it and the one at 1550 ms must clear it, so the deadline
// itself already counts as expired.
TEST_F(EditorTest, StatusExpiresAtTheFirstTickAfterItsTime) {
    send(CopyPreset{});
    rt->advance(50ms);
    send(PastePreset{}); // replaces "Copied"; expires 50 ms after a timer period
    ASSERT_TRUE(gui().shell.status);
    EXPECT_STREQ(gui().shell.status->title, "Pasted");
    EXPECT_FALSE(gui().shell.status->is_error);
    rt->advance(1499ms); // the expiry timer fired up to 1.5 s after the copy
    tick();
    ASSERT_TRUE(gui().shell.status);
    rt->advance(1ms); // 1.5 s after the paste, between two timer periods
    tick();
    EXPECT_FALSE(gui().shell.status);
}

// The same 1.5 s lifetime with no frames: the status is still up at 1400 ms and gone at 1500 ms,
// and the timer alone has removed it.
TEST_F(EditorTest, StatusExpiresWithoutTicks) {
    send(CopyPreset{});
    ASSERT_TRUE(gui().shell.status);
    EXPECT_STREQ(gui().shell.status->title, "Copied");
    ASSERT_TRUE(rt->runtime().next_timer());
    rt->advance(1400ms);
    EXPECT_TRUE(gui().shell.status);
    EXPECT_TRUE(gui().trail.empty());
    rt->advance(100ms);
    EXPECT_FALSE(gui().shell.status);
    // Guards against an expiry that works by faking a frame, which would also advance whatever
    // counts ticks, such as a pending preset.
    EXPECT_EQ(rt->runtime().frames_delivered(), 0u) << "the timer is not a tick";
    EXPECT_FALSE(rt->runtime().next_timer());
}

// One timer serves several deadlines and has to run until the latest has passed. A failed paste
// sets two of them: the status at 1.5 s and the toast at 4 s.
TEST_F(EditorTest, ToastAndBlinkKeepTheTimerUntilTheirDeadline) {
    clipboard.text = "not a sound";
    send(PastePreset{});
    ASSERT_TRUE(gui().modulation.toast_text);
    // rfind with position 0 tries just the start of the string, so this is a prefix test; the
    // reason after the colon is left open.
    EXPECT_EQ(gui().modulation.toast_text->rfind("Paste failed: ", 0), 0u);
    rt->advance(2s); // the status is gone, the 4 s toast still shows
    EXPECT_FALSE(gui().shell.status);
    EXPECT_TRUE(rt->runtime().next_timer());
    // Taken before the deadline so that the check below can tell whether the expiry led to a new
    // view. Without one the toast would stay on screen although its state has run out.
    const uint64_t views = rt->runtime().views_built();
    rt->advance(2s);
    EXPECT_GT(rt->runtime().views_built(), views) << "a view without the toast was built";
    EXPECT_FALSE(gui().modulation.toast_visible(rt->now()));
    EXPECT_FALSE(rt->runtime().next_timer());

    // These fields are written directly, not through a message, so the runtime has no cause to
    // look at its subscriptions again. The timer had already stopped, and the empty message below
    // is what lets it start anew.
    gui().modulation.blink_target = 4;
    gui().modulation.blink_deadline = rt->now() + 3s;
    rt->runtime().perform(tk::Message()); // the subscriptions are asked for again
    rt->advance(2900ms);
    EXPECT_TRUE(rt->runtime().next_timer());
    rt->advance(100ms);
    EXPECT_FALSE(rt->runtime().next_timer()) << "the blink is over";
}

// The trail is a sliding window filled by ticks while a voice sounds. Positions 0.00 to 0.24 make
// 25 entries, so the first is dropped and 0.01 becomes the oldest. Once the note ends, a tick
// takes one entry off the front instead of adding one.
TEST_F(EditorTest, TrailHoldsTheLast24PositionsAndShrinksAfterTheNote) {
    // Compared again at the end: filling, sliding and emptying the trail must not change its
    // capacity, so it does not reallocate along the way.
    const size_t room = gui().trail.capacity();
    for (int i = 0; i < 25; ++i) {
        publish_voice(true, 0.01f * i, 0.5f);
        tick();
    }
    ASSERT_EQ(gui().trail.size(), 24u);
    EXPECT_FLOAT_EQ(gui().trail.front().x, 0.01f);
    EXPECT_FLOAT_EQ(gui().trail.back().x, 0.24f);
    publish_voice(false, 0.0f, 0.0f);
    tick();
    EXPECT_EQ(gui().trail.size(), 23u);
    EXPECT_FLOAT_EQ(gui().trail.front().x, 0.02f);
    for (int i = 0; i < 23; ++i)
        tick();
    EXPECT_TRUE(gui().trail.empty());
    // A further tick on an empty trail must leave it empty rather than remove from nothing.
    tick();
    EXPECT_TRUE(gui().trail.empty());
    EXPECT_EQ(gui().trail.capacity(), room);
}

// Compares a list of target values with what the parameters hold now. An enum target is first
// snapped to an index: with four values 0.4 * 3 = 1.2 gives index 1, the current one, while 0.6 *
// 3 = 1.8 gives 2. The float cases sit at 0.00005 and 0.0002 from the current 0.5, on either side
// of the tolerance.
TEST(SoundDiffers, SnapsEachTargetAndComparesWithinTolerance) {
    SynthParams p;
    p.vx->set_normalized(0.5f);
    p.table->set_plain(1); // 1/3 of the way through four values
    const struct {
        const char* what;
        std::vector<fw::ParamChange> list;
        bool differs;
    } cases[] = {
        {"empty", {}, false},
        {"same float", {{fw::ParamRef(*p.vx), 0.5f}}, false},
        {"float within 1e-4", {{fw::ParamRef(*p.vx), 0.50005f}}, false},
        {"float past 1e-4", {{fw::ParamRef(*p.vx), 0.5002f}}, true},
        {"enum target snapping to the current index", {{fw::ParamRef(*p.table), 0.4f}}, false},
        {"enum target snapping to another index", {{fw::ParamRef(*p.table), 0.6f}}, true},
        {"any entry decides", {{fw::ParamRef(*p.vx), 0.5f}, {fw::ParamRef(*p.table), 1.0f}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sound_differs(c.list), c.differs) << c.what;
    // Untouched parameters already hold the sound of preset 0, so applying it changes nothing. The
    // list from apply() is still compared with the old values, otherwise preset 17 could not
    // differ.
    SynthParams fresh;
    EXPECT_FALSE(sound_differs(presets::FactoryPreset::sound(0).apply(fresh, 0)));
    EXPECT_TRUE(sound_differs(presets::FactoryPreset::sound(17).apply(fresh, 17)));
}

// Hosts stop processing, and with it the ticks, when the transport stops: the mark follows each
// edit without one, a drag's moves and the way back to the preset's value too.
TEST_F(EditorTest, ModifiedMarkFollowsEditsWithoutTicks) {
    EXPECT_FALSE(gui().modified);
    // Kept so that the drag below can return to exactly the starting value.
    const float was = params->vx->normalized();
    edit(ui::ParamEditKind::BeginSetEnd, fw::ParamRef(*params->vx), 0.1f);
    EXPECT_TRUE(gui().modified);
    edit(ui::ParamEditKind::Begin, fw::ParamRef(*params->vx));
    edit(ui::ParamEditKind::Set, fw::ParamRef(*params->vx), was);
    EXPECT_FALSE(gui().modified) << "back at the preset's value mid-drag";
    edit(ui::ParamEditKind::End, fw::ParamRef(*params->vx));
    EXPECT_FALSE(gui().modified);
    // A change made through a message of its own, not a parameter edit, must set the mark as well.
    send(SetVowelTable{3});
    EXPECT_TRUE(gui().modified);
    // The tick works the mark out to the same answer and must not clear it.
    tick();
    EXPECT_TRUE(gui().modified);
}

// Decodes the flat list of floats published for the voice. Filling entry i with 100 + i makes each
// expected value reveal its index: pitch is 0, octave 4, the pad 5 and 6. Formants start at 7 with
// three entries apiece, so formants[4] is at 7 + 3 * 4 = 19, 20 and 21.
TEST(DecodeVoiceSnapshot, FloorsDefaultsAndNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> full(VoiceSnapshot::kCount);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = 100.0f + i;
    full[VoiceSnapshot::kSounding] = 0.7f;
    full[VoiceSnapshot::kRise] = 0.004f;
    full[VoiceSnapshot::kLength] = 0.03f;
    const EditorDisplay d = decode_voice_snapshot(full, true);
    EXPECT_TRUE(d.sounding);
    EXPECT_TRUE(d.vosim);
    EXPECT_FLOAT_EQ(d.pitch, 100.0f);
    EXPECT_FLOAT_EQ(d.rise, 0.004f);
    EXPECT_FLOAT_EQ(d.length, 0.03f);
    EXPECT_FLOAT_EQ(d.octave, 104.0f);
    EXPECT_FLOAT_EQ(d.pad_x, 105.0f);
    EXPECT_FLOAT_EQ(d.pad_y, 106.0f);
    EXPECT_FLOAT_EQ(d.formants[4].freq, 119.0f);
    EXPECT_FLOAT_EQ(d.formants[4].bandwidth, 120.0f);
    EXPECT_FLOAT_EQ(d.formants[4].level, 121.0f);

    // An empty list is valid input: the fields get their floors, which keep pitch, times,
    // frequencies and bandwidths above zero, and the level becomes 0.
    const EditorDisplay empty = decode_voice_snapshot({}, false);
    EXPECT_FALSE(empty.sounding);
    EXPECT_FLOAT_EQ(empty.pitch, 20.0f);
    EXPECT_FLOAT_EQ(empty.rise, 0.00001f);
    EXPECT_FLOAT_EQ(empty.length, 0.001f);
    EXPECT_FLOAT_EQ(empty.formants[0].freq, 1.0f);
    EXPECT_FLOAT_EQ(empty.formants[0].bandwidth, 1.0f);
    EXPECT_FLOAT_EQ(empty.formants[0].level, 0.0f);

    // A NaN ends up at the field's floor, as a value that is too small does: the bandwidth of 0.5
    // is raised to 1. The level has no such floor, so -12 passes through. The sounding entry of -1
    // reads as silent.
    const std::vector<float> bad = {nan, nan, nan, -1.0f, 2.0f, 0.25f, 0.75f, nan, 0.5f, -12.0f};
    const EditorDisplay b = decode_voice_snapshot(bad, false);
    EXPECT_FALSE(b.sounding);
    EXPECT_FLOAT_EQ(b.pitch, 20.0f);
    EXPECT_FLOAT_EQ(b.rise, 0.00001f);
    EXPECT_FLOAT_EQ(b.length, 0.001f);
    EXPECT_FLOAT_EQ(b.octave, 2.0f);
    EXPECT_FLOAT_EQ(b.pad_x, 0.25f);
    EXPECT_FLOAT_EQ(b.formants[0].freq, 1.0f);
    EXPECT_FLOAT_EQ(b.formants[0].bandwidth, 1.0f);
    EXPECT_FLOAT_EQ(b.formants[0].level, -12.0f);
    // The ten entries cover indices 0 to 9, and formants[1] would begin at 10.
    EXPECT_FLOAT_EQ(b.formants[1].freq, 1.0f) << "past the list's end";
}

// Picks the source of the display. While nothing sounds, the pad and formants are computed from
// the parameters; once the snapshot says a voice sounds, its own values are used. Pitch is the
// exception and comes from the snapshot even in silence, if one has been published.
TEST(ComputeEditorDisplay, SilentVoiceComesFromTheParameters) {
    SynthParams p;
    PublishedValues snap(VoiceSnapshot::kCount);
    EditorDisplay d = compute_editor_display(p, snap);
    EXPECT_FALSE(d.sounding);
    EXPECT_FLOAT_EQ(d.pitch, VoiceSnapshot::kIdleF0Hz);
    // The expected values come from the same function the voice's formants are computed with, so
    // the test does not depend on particular default parameters.
    const FormantSet fs = dsp::compute_formants(VoiceParams::from_params(p), {});
    EXPECT_FLOAT_EQ(d.pad_x, fs.vowel_x);
    EXPECT_FLOAT_EQ(d.formants[2].freq, fs.formants[2].freq);
    std::vector<float> v(VoiceSnapshot::kCount, 0.0f);
    v[VoiceSnapshot::kF0] = 220.0f; // the last note's pitch
    snap.write(v);
    EXPECT_FLOAT_EQ(compute_editor_display(p, snap).pitch, 220.0f);
    // The pad position 0.9 is the proof of the switch, as it can now come from the snapshot alone.
    v[VoiceSnapshot::kSounding] = 1.0f;
    v[VoiceSnapshot::kVowelX] = 0.9f;
    snap.write(v);
    d = compute_editor_display(p, snap);
    EXPECT_TRUE(d.sounding);
    EXPECT_FLOAT_EQ(d.pad_x, 0.9f);
}

// A paste brings back the sound but not the preset number, so the result is an edited version of
// whichever preset is current.
TEST_F(EditorTest, CopyThenPasteRestoresTheSoundWithoutTouchingThePreset) {
    params->vx->set_normalized(0.2f);
    send(CopyPreset{});
    ASSERT_FALSE(clipboard.text.empty());
    EXPECT_STREQ(gui().shell.status->title, "Copied");
    edit(ui::ParamEditKind::BeginSetEnd, fw::ParamRef(*params->vx), 0.9f);
    // Both are put into a state the paste must treat differently: preset 5 has to survive, while
    // the lowered flag has to be raised again.
    params->preset->set_plain(5);
    params->preset_applied.store(false);
    // Clears the calls made by the edit above, so that the counts below describe the paste alone.
    context.calls.clear();
    send(PastePreset{});
    EXPECT_NEAR(params->vx->normalized(), 0.2f, 1e-6f);
    EXPECT_EQ(params->preset->value(), 5);
    EXPECT_EQ(context.count('s', params->preset.get()), 0u);
    EXPECT_TRUE(params->preset_applied.load());
    EXPECT_FALSE(gui().shell.pending_preset);
    EXPECT_STREQ(gui().shell.status->title, "Pasted");
    EXPECT_TRUE(context.balanced());
    tick();
    EXPECT_TRUE(gui().modified) << "the pasted sound differs from preset 5";
}

// Each failure shows up twice, as a short status and as a toast that carries the reason. The toast
// deadline can be compared exactly because both sides read the injected clock.
TEST_F(EditorTest, CopyAndPasteFailuresShowStatusAndToast) {
    clipboard.write_error = "clipboard write failed: busy";
    send(CopyPreset{});
    EXPECT_STREQ(gui().shell.status->title, "Copy failed");
    EXPECT_TRUE(gui().shell.status->is_error);
    EXPECT_EQ(gui().modulation.toast_text, "Copy failed: clipboard write failed: busy");
    EXPECT_EQ(gui().modulation.toast_kind, 1);
    EXPECT_EQ(gui().modulation.toast_deadline, rt->now() + 4s);

    clipboard.text = "orvel-preset v1\nnot = valid\n";
    const float before = params->vx->normalized();
    context.calls.clear();
    send(PastePreset{});
    EXPECT_STREQ(gui().shell.status->title, "Paste failed");
    EXPECT_TRUE(gui().shell.status->is_error);
    EXPECT_EQ(gui().modulation.toast_text->rfind("Paste failed: ", 0), 0u);
    // A rejected text must not be applied in part: no host call is made, and the value below is
    // compared for equality, not nearness.
    EXPECT_TRUE(context.calls.empty());
    EXPECT_EQ(params->vx->normalized(), before);
}

// Closing the window has to undo what the user still holds, or the host would keep open gestures
// and the synth a hanging note. Two gestures are open at once here, since clearing the edited row
// does not end the first one.
TEST_F(EditorTest, ClosingMidDragEndsGesturesAndReleasesNotes) {
    edit(ui::ParamEditKind::Begin, fw::ParamRef(*params->formants[2].db));
    edit(ui::ParamEditKind::Set, fw::ParamRef(*params->formants[2].db), 0.7f);
    EXPECT_EQ(gui().edited_formant_row, 2);
    edit(ui::ParamEditKind::Begin, fw::ParamRef(*params->vx));
    EXPECT_FALSE(gui().edited_formant_row) << "a Begin elsewhere clears the row";
    shell({ShellMessage::NoteOn{60}});
    shell({ShellMessage::NoteOn{64}});
    shell({ShellMessage::NoteOff{64}});
    // Empties the queue, so that what is read after the close was sent by the close.
    drain();
    rt.reset(); // the window closes
    EXPECT_TRUE(context.balanced());
    EXPECT_EQ(context.count('e', params->formants[2].db.get()), 1u);
    EXPECT_EQ(context.count('e', params->vx.get()), 1u);
    const std::vector<GuiNoteEvent> released = drain();
    // Note 64 was already released by hand, so a single note-off for 60 is left.
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0], GuiNoteEvent::note_off(60));
}

// The editor keeps its own list of open gestures and ends the leftovers when the pointer is
// released. A gesture that has already ended must not be in that list, or the host would receive a
// second End for it.
TEST_F(EditorTest, ReleaseEndsAGestureWhoseWidgetWasDropped) {
    // A knob that ends its own drag: one End only.
    edit(ui::ParamEditKind::Begin, fw::ParamRef(*params->vy));
    edit(ui::ParamEditKind::End, fw::ParamRef(*params->vy));
    // A widget whose state a rebuild dropped mid-drag never sends its End.
    edit(ui::ParamEditKind::Begin, fw::ParamRef(*params->vx));
    edit(ui::ParamEditKind::Set, fw::ParamRef(*params->vx), 0.3f);
    ASSERT_EQ(gui().open_gestures().size(), 1u);
    // The press and release happen away from the edits, which were sent as messages: the release
    // itself closes the gesture, not a widget.
    rt->move_to({100, 100});
    rt->press();
    rt->release();
    EXPECT_TRUE(gui().open_gestures().empty());
    EXPECT_TRUE(context.balanced());
    EXPECT_EQ(context.count('e', params->vy.get()), 1u);
    EXPECT_EQ(context.count('e', params->vx.get()), 1u);
    rt.reset();
    EXPECT_EQ(context.count('e', params->vx.get()), 1u) << "nothing is left to end at close";
}

// A release closes gestures only when no finger and no button is left down, because any of them
// may own the drag. The steps remove finger 1, then finger 2 while the button is held, then the
// button. A lost finger counts as lifted.
TEST_F(EditorTest, OpenGesturesEndOnlyOnceTheLastButtonOrFingerLifts) {
    using T = tk::Event::Type;
    rt->send(tk::Event::touch(T::FingerPressed, 1, {10, 10}));
    rt->send(tk::Event::touch(T::FingerPressed, 2, {50, 10}));
    edit(ui::ParamEditKind::Begin, fw::ParamRef(*params->vx));
    rt->send(tk::Event::touch(T::FingerLifted, 1, {10, 10}));
    EXPECT_EQ(gui().open_gestures().size(), 1u) << "finger 2 may still be dragging";
    rt->move_to({100, 100});
    rt->press();
    rt->send(tk::Event::touch(T::FingerLost, 2, {50, 10}));
    EXPECT_EQ(gui().open_gestures().size(), 1u) << "the button is still down";
    rt->release();
    EXPECT_TRUE(gui().open_gestures().empty());
    rt->send(tk::Event::touch(T::FingerPressed, 3, {10, 10}));
    edit(ui::ParamEditKind::Begin, fw::ParamRef(*params->vy));
    rt->send(tk::Event::touch(T::FingerLifted, 3, {10, 10}));
    EXPECT_TRUE(gui().open_gestures().empty()) << "a touch drag ends with its finger";
    EXPECT_TRUE(context.balanced());
}

// Moves slot 0 to slot 3: the three effects between shift one place forward and slots 4 to 7 keep
// theirs. The order in the parameters changes at the drop, not while hovering.
TEST_F(EditorTest, RackDropReordersTheChainThroughGestures) {
    ASSERT_EQ(params->fx.chain_order(), kDefaultEffectOrder);
    send(FxRackMessage::of(FxRackMessage::Kind::Grab, 0)); // Filter
    EXPECT_EQ(gui().fx_rack.selected, 0);
    send(FxRackMessage::of(FxRackMessage::Kind::HoverSlot, 3));
    context.calls.clear();
    rt->move_to({10, 10});
    rt->press(tk::MouseButton::Right);
    rt->release(tk::MouseButton::Right);
    EXPECT_EQ(gui().fx_rack.dragged, 0) << "only the left button drops";
    rt->press();
    rt->release(); // the rack's drop listener
    EXPECT_EQ(gui().fx_rack.dragged, FxRackPanel::kNone);
    const EffectOrder expect = {EffectKind::Distortion, EffectKind::Chorus, EffectKind::Flanger,
                                EffectKind::Filter,     EffectKind::Delay,  EffectKind::Reverb,
                                EffectKind::Eq,         EffectKind::Rotary};
    EXPECT_EQ(params->fx.chain_order(), expect);
    // Eight sets are expected, as many as the chain has slots, although the move alters just the
    // first four.
    EXPECT_EQ(
        std::count_if(context.calls.begin(), context.calls.end(), [](auto& c) { return c.kind == 's'; }), 8);
    EXPECT_TRUE(context.balanced());
}

// Under these plugin APIs the editor creates no keyboard state, so keys, messages sent past the
// key handling and focus loss must all produce no notes.
TEST_F(EditorTest, NoComputerKeyboardUnderClapOrVst3) {
    for (const fw::PluginApi api : {fw::PluginApi::Clap, fw::PluginApi::Vst3}) {
        // The editor has to be closed and opened again, because the API it runs under is settled
        // when it opens.
        rt.reset();
        context.api = api;
        open();
        EXPECT_FALSE(gui().shell.computer_keyboard) << int(api);
        EXPECT_TRUE(key_label_pairs(gui().shell.computer_keyboard ? &*gui().shell.computer_keyboard : nullptr)
                        .empty());
        rt->key_press(tk::Key{tk::NamedKey::None, "a", tk::Code::KeyA}, "a");
        rt->key_release(tk::Key{tk::NamedKey::None, "a", tk::Code::KeyA});
        shell({KeyEvent{KeyEvent::Kind::Press, U's'}}); // even a message sent straight in
        rt->send(tk::Event::of(tk::Event::Type::FocusLost));
        EXPECT_TRUE(drain().empty()) << int(api);
    }
}

// Follows the row through an octave change. A is the C of the current octave, 60 at octave 4, and
// S lies two semitones above it. X moves up to octave 5 before S is pressed, so S gives 72 + 2 =
// 74 while A still holds 60.
TEST_F(EditorTest, ComputerKeyboardPlaysInAStandaloneHost) {
    rt.reset();
    context.api = fw::PluginApi::Standalone;
    open();
    ASSERT_TRUE(gui().shell.computer_keyboard);
    EXPECT_EQ(gui().shell.computer_keyboard->octave, 4);
    const auto key = [](const char* text, tk::Code code) { return tk::Key{tk::NamedKey::None, text, code}; };
    const tk::Key a = key("a", tk::Code::KeyA), s = key("s", tk::Code::KeyS), k = key("k", tk::Code::KeyK);
    const tk::Key x = key("x", tk::Code::KeyX);
    rt->key_press(a, "a");
    rt->key_press(a, "a", {}, true);       // auto-repeat: ignored
    rt->key_press(k, "k", {.ctrl = true}); // Ctrl: ignored
    rt->key_press(x, "x");
    rt->key_press(s, "s");
    EXPECT_EQ(drain(),
              (std::vector<GuiNoteEvent>{GuiNoteEvent::note_on(60, 0.7f), GuiNoteEvent::note_on(74, 0.7f)}));
    EXPECT_EQ(gui().shell.computer_keyboard->octave, 5);
    // The press of K with Ctrl started no note, so this release has none to end.
    rt->key_release(k);
    rt->key_release(a, {.ctrl = true}); // a release ends its note whatever the modifiers
    EXPECT_EQ(drain(), (std::vector<GuiNoteEvent>{GuiNoteEvent::note_off(60)}))
        << "the note a started, at octave 4";
    rt->key_press(a, "a");
    rt->key_press(k, "k");
    // Losing focus means the key releases may never arrive, so held notes are ended here. S still
    // holds 74 from before. The note-offs come in ascending order, not in the order of the
    // presses, which was S, A, K.
    rt->send(tk::Event::of(tk::Event::Type::FocusLost));
    EXPECT_EQ(drain(), (std::vector<GuiNoteEvent>{GuiNoteEvent::note_on(72, 0.7f),
                                                  GuiNoteEvent::note_on(84, 0.7f), GuiNoteEvent::note_off(72),
                                                  GuiNoteEvent::note_off(74), GuiNoteEvent::note_off(84)}));
    rt->key_release(a);
    EXPECT_TRUE(drain().empty()) << "focus loss already ended it";
    // The labels follow the octave: A is now drawn on note 72, and in upper case.
    EXPECT_EQ(key_label_pairs(&*gui().shell.computer_keyboard).front(),
              (std::pair<uint8_t, char32_t>{72, U'A'}));
}

// Plays the whole row at octave 4, 18 keys for notes 60 to 77, and releases it after the octave
// has changed. A held key has to remember its note, since working it out again at octave 3 would
// end notes 12 semitones too low.
TEST_F(EditorTest, EveryKeyPositionPlaysItsSemitone) {
    rt.reset();
    context.api = fw::PluginApi::Standalone;
    open();
    using C = tk::Code;
    // The order matters: the index in this array is the expected distance in semitones from A.
    const C codes[] = {C::KeyA, C::KeyW, C::KeyS, C::KeyE, C::KeyD, C::KeyF, C::KeyT, C::KeyG,      C::KeyY,
                       C::KeyH, C::KeyU, C::KeyJ, C::KeyK, C::KeyO, C::KeyL, C::KeyP, C::Semicolon, C::Quote};
    std::vector<GuiNoteEvent> ons, offs;
    for (size_t i = 0; i < std::size(codes); ++i) {
        // The position counts, not the layout's letter: the text is what another layout types.
        rt->key_press(tk::Key{tk::NamedKey::None, "q", codes[i]}, "q");
        ons.push_back(GuiNoteEvent::note_on(uint8_t(60 + i), 0.7f));
        offs.push_back(GuiNoteEvent::note_off(uint8_t(60 + i)));
    }
    rt->key_press(tk::Key{tk::NamedKey::None, "q", C::KeyQ}, "q"); // not in the row
    EXPECT_EQ(drain(), ons);
    // Z steps the octave down by its position as well, whatever text it types.
    rt->key_press(tk::Key{tk::NamedKey::None, "w", C::KeyZ}, "w");
    EXPECT_EQ(gui().shell.computer_keyboard->octave, 3);
    for (const C c : codes)
        rt->key_release(tk::Key{tk::NamedKey::None, "q", c});
    EXPECT_EQ(drain(), offs);
}

// The browser's key listeners exist only while it is open, so the first arrow key does nothing and
// the same key later steps from preset 0.
TEST_F(EditorTest, BrowserKeysReachTheBrowserOnlyWhileItIsOpen) {
    const tk::Key down{tk::NamedKey::ArrowDown, "", tk::Code::ArrowDown};
    rt->key_press(down);
    EXPECT_FALSE(gui().shell.pending_preset);
    // Calls update() directly to get hold of the task it returns, whose single action names the
    // search field. The runtime does not see this change, hence the empty message below.
    const tk::Task task = gui().update(Message(ShellMessage{presets::PresetBrowserMessage::toggle(0)}));
    ASSERT_EQ(task.actions().size(), 1u);
    EXPECT_EQ(std::get<tk::Id>(task.actions()[0]).name, presets::kPresetSearchFieldId);
    rt->runtime().perform(tk::Message()); // the runtime asks for the subscriptions again
    rt->key_press(down);
    ASSERT_TRUE(gui().shell.pending_preset);
    EXPECT_EQ(gui().shell.pending_preset->id, next_in_browse_order(0));
    const tk::Key enter{tk::NamedKey::Enter, "", tk::Code::Enter};
    rt->key_press(enter, "", {.ctrl = true});
    EXPECT_TRUE(gui().shell.browser.open) << "Enter confirms only without modifiers";
    // Starts a drag in another panel, so that a single Escape has two things to cancel: the open
    // browser and the drag.
    send(ModulationMessage::of(ModulationMessage::Kind::DragSource, 3));
    rt->key_press(tk::Key{tk::NamedKey::Escape, "", tk::Code::Escape});
    EXPECT_FALSE(gui().shell.browser.open) << "GoBack";
    EXPECT_EQ(gui().modulation.dragged_source, ModulationPanel::kNone) << "and the panel's Escape";
    EXPECT_EQ(params->preset->value(), 0) << "back to the preset current when browsing began";
}

// A change of vowel table reaches the host as one complete gesture: begin, set with the normalized
// value, end.
TEST_F(EditorTest, PageVowelTableAndFormantRowMessages) {
    send(SetVowelTable{2});
    ASSERT_EQ(context.calls.size(), 3u);
    EXPECT_EQ(context.calls[0].kind, 'b');
    EXPECT_FLOAT_EQ(context.calls[1].value, params->table->plain_to_normalized(2));
    EXPECT_EQ(context.calls[2].kind, 'e');
    EXPECT_EQ(params->table->value(), 2);

    send(FormantRowHovered{3});
    // Row 3 was entered before the leave of row 2 came in. A leave for a row that is no longer the
    // hovered one must be ignored, or the highlight would vanish.
    send(FormantRowUnhovered{2});
    EXPECT_EQ(gui().hovered_formant_row, 3);
    send(FormantRowUnhovered{3});
    EXPECT_FALSE(gui().hovered_formant_row);

    // Sets up hover and blink state that belongs to the page being left. Changing the page must
    // clear it, as the widgets that would have reported the pointer leaving are no longer shown.
    send(ModulationMessage::of(ModulationMessage::Kind::HoverTarget, 4));
    send(ModulationMessage::of(ModulationMessage::Kind::HoverRoute, 1));
    gui().modulation.blink_deadline = rt->now() + 1s;
    send(SelectPage{7});
    EXPECT_EQ(gui().page, 7u);
    EXPECT_EQ(gui().modulation.hovered_target, ModulationPanel::kNone);
    EXPECT_FALSE(gui().modulation.hovered_route);
    EXPECT_FALSE(gui().modulation.blink_deadline);
    send(ModulationMessage::of(ModulationMessage::Kind::OpenModPage));
    EXPECT_EQ(gui().page, 1u);
    context.calls.clear();
    // An edit wrapped in a panel's message has to take the same path as a direct one, so
    // BeginSetEnd again gives three host calls.
    send(ModulationMessage::edit({ui::ParamEditKind::BeginSetEnd, 0.25f, fw::ParamRef(*params->mod[2].amt)}));
    EXPECT_EQ(context.calls.size(), 3u) << "forwarded edits become gestures";
    EXPECT_TRUE(context.balanced());
}

} // namespace
} // namespace orvel

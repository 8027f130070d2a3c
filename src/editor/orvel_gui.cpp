/*
 * Keeps the editor window's state and turns messages into parameter edits, notes and redraws.
 * subscription() maps input events, frames and a timer to messages; update() sends each to its
 * handler, and edits reach the host through the host context, after which the modified mark is
 * worked out again. Each frame tick compares fingerprints of what the view shows to choose between
 * a rebuild, a redraw and nothing. Open parameter gestures and held notes are recorded, so that
 * closing the window in the middle of one still ends it at the host and in the note queue.
 */
#include "src/editor/orvel_gui.h"

#include <algorithm>
#include <cmath>

#include "quillkit/src/osc_buffer/note_queue.h"
#include "quillkit/src/osc_buffer/osc_buffer.h"
#include "quillkit/src/osc_buffer/published_values.h"
#include "quillkit/src/presets/factory.h"
#include "src/editor/start_up.h"
#include "src/params/synth_params.h"
#include "toolkit/fingerprint.h"
#include "toolkit/widgets.h"

namespace orvel {

namespace {

// The steady clock never jumps when the system time is set, so expiry times stay correct. An
// instant means something only against others of the same clock, so compare these with clock_()
// alone.
tk::Instant steady_now() {
    return std::chrono::duration_cast<tk::Instant>(std::chrono::steady_clock::now().time_since_epoch());
}

// The character each physical key position of the computer keyboard reports.
std::optional<char32_t> key_character(tk::Code code) {
    using C = tk::Code;
    // The codes name positions, not letters, so the playing keys keep their shape on any keyboard
    // layout. A position not listed gives nothing, and subscription() then sends no message for
    // it.
    switch (code) {
    case C::KeyA:
        return U'a';
    case C::KeyW:
        return U'w';
    case C::KeyS:
        return U's';
    case C::KeyE:
        return U'e';
    case C::KeyD:
        return U'd';
    case C::KeyF:
        return U'f';
    case C::KeyT:
        return U't';
    case C::KeyG:
        return U'g';
    case C::KeyY:
        return U'y';
    case C::KeyH:
        return U'h';
    case C::KeyU:
        return U'u';
    case C::KeyJ:
        return U'j';
    case C::KeyK:
        return U'k';
    case C::KeyO:
        return U'o';
    case C::KeyL:
        return U'l';
    case C::KeyP:
        return U'p';
    case C::Semicolon:
        return U';';
    case C::Quote:
        return U'\'';
    case C::KeyX:
        return U'x';
    case C::KeyZ:
        return U'z';
    default:
        return std::nullopt;
    }
}

template <typename T> tk::Message to_shell(T m) {
    return tk::Message(Message(ShellMessage{std::move(m)}));
}

tk::Message modulation_message(ModulationMessage m) {
    return tk::Message(Message(std::move(m)));
}

} // namespace

// Tells whether applying the changes would move any parameter. An empty list gives false, and
// entries without a parameter are skipped.
bool sound_differs(const std::vector<fw::ParamChange>& changes) {
    for (const fw::ParamChange& c : changes) {
        if (!c.param.param) continue;
        const fw::Param& p = *c.param.param;
        // Through the plain value and back, the target becomes a position the parameter can really
        // take. If a stepped parameter turns 0.52 into the step at 0.5, the comparison must be
        // with 0.5, or a freshly loaded preset would count as modified.
        const float target = p.plain_to_normalized(p.normalized_to_plain(c.normalized));
        // The tolerance absorbs float rounding: a difference of 0.00005 counts as the same sound,
        // 0.0002 as an edit.
        if (std::fabs(p.normalized() - target) > 1e-4f) return true;
    }
    return false;
}

// A host groups the values set between a begin and an end into one gesture, for undo and
// automation. A drag sends the three steps as separate messages, a single click sends BeginSetEnd.
// The value is read only by the kinds that set one; a message without a parameter does nothing.
void apply_param_message(fw::HostContext& context, const ui::ParamEditMessage& m) {
    if (!m.param.param) return;
    fw::Param& p = *m.param.param;
    switch (m.kind) {
    case ui::ParamEditKind::Begin:
        context.begin_set_parameter(p);
        break;
    case ui::ParamEditKind::Set:
        context.set_parameter_normalized(p, m.value);
        break;
    case ui::ParamEditKind::End:
        context.end_set_parameter(p);
        break;
    case ui::ParamEditKind::BeginSetEnd:
        context.begin_set_parameter(p);
        context.set_parameter_normalized(p, m.value);
        context.end_set_parameter(p);
        break;
    }
}

// Members are initialised in the order the class declares them, so modulation, which reads init_,
// must be declared before init, which moves from it; the other way round it would get null
// pointers. The clipboard is borrowed and must outlive this object.
OrvelGui::OrvelGui(EditorInit init_, fw::HostContext& context, EditorServices services)
    : modulation(init_.source_values, init_.dest_values), init(std::move(init_)),
      clock_(services.clock ? std::move(services.clock) : steady_now),
      clipboard_(services.clipboard ? services.clipboard : &preset_text::system_clipboard()) {
    // The parameters and the voice snapshot are dereferenced without a test, here and at every
    // tick, so the handles must carry both.
    display = compute_editor_display(*init.params, *init.voice_snapshot);
    shell.context = &context;
    shell.note_queue = init.note_queue;
    // Whether this optional holds a value is the one switch for computer-key playing:
    // subscription(), handle_shell() and the keyboard's letters all test it.
    if (context.plugin_api() == fw::PluginApi::Standalone) shell.computer_keyboard.emplace();
    shell.browser.ids = presets::browse_order();
    page = static_cast<size_t>(read_start_page());
    trail.reserve(kTrailLength);
    reverb_envelopes = std::make_unique<ui::ReverbEnvelopes>(init.redraw);
    // Raw pointers collected once, so that view_inputs() need not walk the map at every tick. init
    // shares ownership of the parameters and so keeps them alive as long as the list.
    for (const fw::ParamMapEntry& e : init.params->param_map())
        if (e.param.param) params_.push_back(e.param.param);
    // An opening while the host does not process gets no tick to work it out.
    modified = sound_modified();
}

// A window can close in the middle of a drag or with a key held. The host would then wait for the
// end of the gesture and the note would sound on. The host context must still be alive here;
// OrvelEditor::close() joins the window's thread before it forgets the context.
OrvelGui::~OrvelGui() {
    end_open_gestures();
    release_held_notes();
}

uint8_t OrvelGui::current_preset() const {
    const int32_t v = init.params->preset->value();
    // The range test also keeps the cast from wrapping: 300 would become 44, a valid preset
    // number, but gives 0 here.
    return (v >= 1 && v <= 99) ? static_cast<uint8_t>(v) : uint8_t{0};
}

bool OrvelGui::waiting_to_expire(tk::Instant now) const {
    return shell.status || shell.pending_preset || modulation.toast_visible(now) || modulation.blinking(now);
}

tk::Task OrvelGui::update(const tk::Message& message) {
    if (const Message* m = message.get<Message>()) return update(*m);
    return tk::Task::none();
}

tk::Task OrvelGui::update(const Message& message) {
    // Only handle_shell() can replace this task; the other branches change the state in place and
    // return it empty.
    tk::Task task;
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ShellMessage>) {
                handle_shell(m, task);
            } else if constexpr (std::is_same_v<T, ui::ParamEditMessage>) {
                handle_param(m);
            } else if constexpr (std::is_same_v<T, CopyPreset>) {
                const tk::Instant now = clock_();
                // copy_sound() returns an error text, or nothing on success. The header's status
                // has room for a short title only, so the full reason goes into the toast.
                if (auto error = preset_text::copy_sound(*init.params, *clipboard_)) {
                    shell.status = StatusToast{"Copy failed", true, now + kStatusTime};
                    modulation.show_toast("Copy failed: " + *error, 1, now);
                } else {
                    shell.status = StatusToast{"Copied", false, now + kStatusTime};
                }
            } else if constexpr (std::is_same_v<T, PastePreset>) {
                const tk::Instant now = clock_();
                auto record = preset_text::paste_sound(*clipboard_);
                if (record) {
                    // Applied with kNoPreset, since the pasted sound belongs to no factory preset.
                    // A failed read takes the other branch and leaves every parameter as it was.
                    apply_edit(record->apply(*init.params, presets::kNoPreset));
                    init.params->mark_preset_applied();
                    shell.status = StatusToast{"Pasted", false, now + kStatusTime};
                } else {
                    shell.status = StatusToast{"Paste failed", true, now + kStatusTime};
                    modulation.show_toast("Paste failed: " + record.error(), 1, now);
                }
            } else if constexpr (std::is_same_v<T, SelectPage>) {
                page = m.page;
                // Hover and drag state refers to widgets of the page being left, which send no
                // further events to end it.
                modulation.clear_pointer_state();
            } else if constexpr (std::is_same_v<T, SetVowelTable>) {
                fw::EnumParam& table = *init.params->table;
                apply_edit({{fw::ParamRef(table), table.plain_to_normalized(m.table)}});
            } else if constexpr (std::is_same_v<T, FormantRowHovered>) {
                // The limit keeps a large row from wrapping in the narrowing cast: 300 becomes
                // 255, not 44.
                hovered_formant_row = static_cast<uint8_t>(std::min<size_t>(m.row, 255));
            } else if constexpr (std::is_same_v<T, FormantRowUnhovered>) {
                // Only the row that is still marked may clear the mark. When the pointer goes from
                // row 2 to row 3, the enter for 3 can arrive before the leave for 2, and that late
                // leave must not clear 3.
                if (hovered_formant_row && *hovered_formant_row == m.row) hovered_formant_row.reset();
            } else if constexpr (std::is_same_v<T, ModulationMessage>) {
                // The panel does not call the host itself but returns what is to be done. Forward
                // is one step of a gesture and goes through handle_param(), so that it is recorded
                // as open; Apply is a list of complete edits.
                auto action = modulation.update(m, init.params->mod, clock_());
                if (action) {
                    switch (action->kind) {
                    case ModulationAction::Kind::Forward:
                        handle_param(action->param);
                        break;
                    case ModulationAction::Kind::Apply:
                        apply_edit(std::move(action->changes));
                        break;
                    case ModulationAction::Kind::OpenModPage:
                        page = 1;
                        modulation.clear_pointer_state();
                        break;
                    }
                }
            } else if constexpr (std::is_same_v<T, FxRackMessage>) {
                FxRackAction action = fx_rack.update(m, init.params->fx);
                if (action.kind == FxRackAction::Kind::Forward)
                    handle_param(action.param);
                else if (action.kind == FxRackAction::Kind::Apply)
                    apply_edit(std::move(action.changes));
            }
        },
        message);
    return task;
}

void OrvelGui::handle_shell(const ShellMessage& message, tk::Task& task) {
    std::visit(
        [&](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ShellMessage::Tick>) {
                task = tick();
            } else if constexpr (std::is_same_v<T, ShellMessage::WindowResized>) {
                // The window shell hands the size and scale to the shared window state itself.
            } else if constexpr (std::is_same_v<T, ShellMessage::Browser>) {
                task = browse(m);
            } else if constexpr (std::is_same_v<T, ShellMessage::NoteOn>) {
                // The note is marked as held only if the queue took it, so the destructor sends no
                // note-off for a note that never started. The range test comes first because
                // held_notes_ is indexed by the note.
                if (m.note < 128 && shell.note_queue->push(GuiNoteEvent::note_on(m.note, kNoteVelocity)))
                    held_notes_.set(m.note);
            } else if constexpr (std::is_same_v<T, ShellMessage::NoteOff>) {
                if (m.note < 128) held_notes_.reset(m.note);
                shell.note_queue->push(GuiNoteEvent::note_off(m.note));
            } else if constexpr (std::is_same_v<T, ShellMessage::ComputerKey>) {
                if (!shell.computer_keyboard) return;
                ComputerKeyboard& k = *shell.computer_keyboard;
                switch (m.kind) {
                case KeyEvent::Kind::Press:
                    if (auto e = k.key_down(m.character)) shell.note_queue->push(*e);
                    break;
                case KeyEvent::Kind::Release:
                    if (auto e = k.key_up(m.character)) shell.note_queue->push(*e);
                    break;
                case KeyEvent::Kind::ReleaseAll:
                    // Sent when the window loses focus: the key releases then go to another
                    // window, and the notes would hang.
                    for (const GuiNoteEvent& e : k.release_all())
                        shell.note_queue->push(e);
                    break;
                }
            } else if constexpr (std::is_same_v<T, ShellMessage::Expire>) {
                expire();
            } else if constexpr (std::is_same_v<T, ShellMessage::Contact>) {
                contact(m);
            }
        },
        message.value);
}

tk::Task OrvelGui::browse(const presets::PresetBrowserMessage& m) {
    // A preset just loaded counts as current before the parameter shows it. With 5 still reported
    // and 6 pending, the next arrow key has to step from 6, or fast stepping would load 6 again.
    const uint8_t current = shell.pending_preset ? shell.pending_preset->id : current_preset();
    SynthParams& params = *init.params;
    presets::PresetBrowserResult r =
        shell.browser.update(m, current, [&] { return presets::capture_sound(params, sound_modified()); });
    if (!r.restore.empty()) {
        // Going back to the edited sound that was current when browsing began.
        shell.pending_preset.reset();
        // apply_changes() and not apply_edit(), here and for the load below: the browser must not
        // be told that its own restore or load was an edit by the user.
        apply_changes(std::move(r.restore));
        params.mark_preset_applied();
    }
    if (r.load != presets::kNoPreset) {
        shell.pending_preset = PendingPreset{r.load, kPendingTicks, clock_()};
        apply_changes(presets::FactoryPreset::sound(r.load).apply(params, r.load));
        params.mark_preset_applied();
    }
    if (r.focus_search) return tk::Task::focus(tk::Id{presets::kPresetSearchFieldId});
    return tk::Task::none();
}

void OrvelGui::handle_param(const ui::ParamEditMessage& p) {
    if (p.kind == ui::ParamEditKind::Begin) {
        edited_formant_row.reset();
        // Only a row's hz and db parameters mark it as edited. A Begin on any other parameter
        // leaves no row marked, because of the reset above.
        for (uint8_t k = 0; k < kFormantRows; ++k) {
            const FormantParams& f = init.params->formants[k];
            if (p.param.param == f.hz.get() || p.param.param == f.db.get()) edited_formant_row = k;
        }
    } else if (p.kind == ui::ParamEditKind::End) {
        edited_formant_row.reset();
    }
    if (p.param.param) {
        // Each parameter is listed at most once, however many Begins arrive. BeginSetEnd is not
        // listed, as it leaves nothing open.
        const auto it = std::find(open_gestures_.begin(), open_gestures_.end(), p.param.param);
        if (p.kind == ui::ParamEditKind::Begin && it == open_gestures_.end())
            open_gestures_.push_back(p.param.param);
        else if (p.kind == ui::ParamEditKind::End && it != open_gestures_.end())
            open_gestures_.erase(it);
    }
    // End is left out because it changes no value.
    if (p.kind != ui::ParamEditKind::End) shell.browser.sound_edited();
    apply_param_message(*shell.context, p);
    display = compute_editor_display(*init.params, *init.voice_snapshot);
    // Not left to the tick, which does not come while the host does not process.
    if (p.kind != ui::ParamEditKind::Begin) modified = sound_modified();
}

// For edits made by the user: the browser is told first, then the changes are applied. Presets
// loaded by browsing skip this step.
void OrvelGui::apply_edit(std::vector<fw::ParamChange> changes) {
    shell.browser.sound_edited();
    apply_changes(std::move(changes));
}

// Worked out afresh: the mark the last tick left may be stale while the host does not process.
bool OrvelGui::sound_modified() const {
    const uint8_t n = current_preset();
    // apply() only lists what the current preset would set and changes nothing itself; the sound
    // is modified when any entry of that list differs from the parameters.
    return sound_differs(presets::FactoryPreset::sound(n).apply(*init.params, n));
}

void OrvelGui::apply_changes(std::vector<fw::ParamChange> changes) {
    // Each entry is a complete gesture: one still open on the same parameter ends with it.
    std::erase_if(open_gestures_, [&](const fw::Param* p) {
        // Dropped from the list so that end_open_gestures() does not end the same gesture a second
        // time. This has to come before the call below, which moves the changes away.
        return std::any_of(changes.begin(), changes.end(),
                           [&](const fw::ParamChange& c) { return c.param.param == p; });
    });
    ui::apply_param_changes(*shell.context, std::move(changes));
    modified = sound_modified();
}

tk::Task OrvelGui::tick() {
    const tk::Instant now = clock_();
    last_tick_ = now;
    if (shell.pending_preset) {
        // A pending preset lasts through as many ticks as its count and goes at the next. With 2
        // left, the first tick makes it 1, the second 0, and the third clears it, unless the
        // parameter shows the preset sooner.
        PendingPreset& p = *shell.pending_preset;
        if (current_preset() == p.id || p.ticks_left == 0)
            shell.pending_preset.reset();
        else
            --p.ticks_left;
    }
    if (shell.status && now >= shell.status->expires) shell.status.reset();
    shell.active_notes = shell.note_queue->active_notes();
    modified = sound_modified();
    display = compute_editor_display(*init.params, *init.voice_snapshot);
    if (display.sounding) {
        // The oldest point is at the front. While a voice sounds the trail stays within
        // kTrailLength; in silence it loses one point a tick, so 10 points are gone after 10
        // ticks.
        if (trail.size() >= kTrailLength) trail.erase(trail.begin());
        trail.push_back({display.pad_x, display.pad_y});
    } else if (!trail.empty()) {
        trail.erase(trail.begin());
    }
    // The host raises the frame flag after every block, silence too: a tick that changed nothing
    // the window shows is neither built nor drawn; one that moved only what the view reads while
    // drawing (the scope, the voice's displays and pad, the source meters) is drawn again.
    const uint64_t live = live_inputs();
    const bool live_moved = live != ticked_live_;
    // Stored before the return below, so that a rebuild also uses up this change; otherwise the
    // next tick would redraw for values already on the screen.
    ticked_live_ = live;
    if (waiting_to_expire(now) || view_inputs() != built_inputs_) return tk::Task::none();
    return tk::Task::of(live_moved ? tk::ViewChange::Redraw : tk::ViewChange::Unchanged);
}

// Fingerprint of what the view reads while it is built and what can change without a message to
// the editor, such as automation from the host. A new value of that kind must be added here, or a
// tick would leave the old one on the screen.
uint64_t OrvelGui::view_inputs() const {
    tk::Fingerprint f;
    for (const fw::Param* p : params_) {
        f.add(p->normalized());
        f.add(p->modulated_normalized());
    }
    // Either pointer may be null; the loop tests it before asking for the size.
    for (const PublishedValues* v : {init.dest_values.get(), init.params->fx.rotary_phases.get()})
        for (size_t i = 0; v && i < v->size(); ++i)
            f.add(v->get(i));
    f.add(reverb_envelopes ? reverb_envelopes->runs() : 0);
    // Packs the note flags 64 to a word, which takes far fewer steps than adding them one by one.
    // Note 69 is bit 5 of the second word.
    for (size_t n = 0; n < shell.active_notes.size(); n += 64) {
        uint64_t word = 0;
        for (size_t k = 0; k < 64 && n + k < shell.active_notes.size(); ++k)
            word |= uint64_t(shell.active_notes[n + k]) << k;
        f.add(word);
    }
    f.add(uint64_t(modified));
    return f.value();
}

// Counterpart of view_inputs() for values that widgets read while drawing: a change here costs a
// redraw, not a rebuild. A value read only at build time does not belong here.
uint64_t OrvelGui::live_inputs() const {
    tk::Fingerprint f;
    if (init.scope)
        for (float v : init.scope->snapshot())
            f.add(v);
    if (const PublishedValues* v = init.source_values.get())
        for (size_t i = 0; i < v->size(); ++i)
            f.add(v->get(i));
    // Two flags in one word: sounding is bit 0 and vosim bit 1, so both set give 3.
    f.add(uint64_t(display.sounding) | uint64_t(display.vosim) << 1);
    for (float v :
         {display.pad_x, display.pad_y, display.pitch, display.rise, display.length, display.octave})
        f.add(v);
    for (const Formant& k : display.formants)
        for (float v : {k.freq, k.bandwidth, k.level})
            f.add(v);
    f.add(uint64_t(trail.size()));
    for (const tk::Point& p : trail) {
        f.add(p.x);
        f.add(p.y);
    }
    return f.value();
}

void OrvelGui::expire() {
    const tk::Instant now = clock_();
    if (shell.status && now >= shell.status->expires) shell.status.reset();
    if (shell.pending_preset) {
        // While frame ticks arrive they count the pending preset down; after they stop, its
        // age decides.
        const bool ticks_stopped = !last_tick_ || now - *last_tick_ >= kTickSilence;
        // Cleared at once when the parameter shows the preset. Otherwise both must hold: no tick
        // for kTickSilence, or none ever, and an age of at least kPendingTimeout.
        if (current_preset() == shell.pending_preset->id ||
            (ticks_stopped && now - shell.pending_preset->since >= kPendingTimeout))
            shell.pending_preset.reset();
    }
    // An expired toast or blink needs nothing more: the view built after this update no
    // longer shows it.
}

// Ends gestures whose widget sent no End, but only when the last contact lifts. With finger 1 on a
// knob and finger 2 lifting elsewhere, finger 1 is still listed, so its gesture goes on.
void OrvelGui::contact(const ShellMessage::Contact& c) {
    if (!c.finger) {
        left_down_ = c.down;
    } else if (c.down) {
        if (std::find(fingers_down_.begin(), fingers_down_.end(), c.id) == fingers_down_.end())
            fingers_down_.push_back(c.id);
    } else {
        std::erase(fingers_down_, c.id);
    }
    // The widgets' own End messages for this event came first.
    if (!c.down && !left_down_ && fingers_down_.empty()) end_open_gestures();
}

void OrvelGui::push_note(GuiNoteEvent e) {
    shell.note_queue->push(e);
}

void OrvelGui::end_open_gestures() {
    std::vector<fw::Param*> open;
    // The member list is emptied before the host is called, so a second call, or one that comes
    // back through the host, finds nothing left to end.
    open.swap(open_gestures_);
    for (fw::Param* p : open)
        shell.context->end_set_parameter(*p);
    if (!open.empty()) edited_formant_row.reset();
}

void OrvelGui::release_held_notes() {
    // These are the notes clicked on the on-screen keyboard. The computer keyboard keeps its own
    // list, released separately below.
    for (size_t n = 0; n < held_notes_.size(); ++n)
        if (held_notes_.test(n)) push_note(GuiNoteEvent::note_off(static_cast<uint8_t>(n)));
    held_notes_.reset();
    if (shell.computer_keyboard)
        for (const GuiNoteEvent& e : shell.computer_keyboard->release_all())
            push_note(e);
}

// The list depends on the state: playing keys only with a computer keyboard, browser keys only
// while the browser is open, and the expiry timer only while something waits.
std::vector<tk::Subscription> OrvelGui::subscription() {
    std::vector<tk::Subscription> subs;
    if (shell.computer_keyboard) {
        subs.push_back(
            tk::Subscription::events([](const tk::Event& e, bool captured) -> std::optional<tk::Message> {
                using T = tk::Event::Type;
                if (e.type == T::FocusLost) return to_shell(KeyEvent{KeyEvent::Kind::ReleaseAll, 0});
                if (e.type != T::KeyPressed && e.type != T::KeyReleased) return std::nullopt;
                const auto c = key_character(e.key.code);
                if (!c) return std::nullopt;
                // Tested before the filter below: a key that goes up while Ctrl is held, or after
                // a text field took the focus, must still end its note.
                if (e.type == T::KeyReleased) return to_shell(KeyEvent{KeyEvent::Kind::Release, *c});
                // No new note for a key a widget has used, such as typing in a text field, for
                // auto-repeat, or for a Ctrl or Alt shortcut.
                if (captured || e.repeat || e.modifiers.ctrl || e.modifiers.alt) return std::nullopt;
                return to_shell(KeyEvent{KeyEvent::Kind::Press, *c});
            }));
    }
    subs.push_back(tk::Subscription::frames([](tk::Instant) { return to_shell(ShellMessage::Tick{}); }));
    // The size is not passed on: handle_shell() does nothing with the message, and tk::responsive
    // gives the view its new size.
    subs.push_back(
        tk::Subscription::resize([](tk::Size) { return to_shell(ShellMessage::WindowResized{}); }));
    if (shell.browser.open) {
        subs.push_back(
            tk::Subscription::events([](const tk::Event& e, bool captured) -> std::optional<tk::Message> {
                if (e.type != tk::Event::Type::KeyPressed) return std::nullopt;
                using PB = presets::PresetBrowserMessage;
                switch (e.key.named) {
                case tk::NamedKey::Enter:
                    // Enter is left to a widget that took it, and to combinations with modifiers.
                    // The arrows and Escape below work even when captured, so the list can be
                    // stepped while the search field has the focus.
                    if (captured || e.modifiers != tk::Modifiers{}) return std::nullopt;
                    return to_shell(PB::confirm());
                case tk::NamedKey::ArrowDown:
                    return to_shell(PB::step(true));
                case tk::NamedKey::ArrowUp:
                    return to_shell(PB::step(false));
                case tk::NamedKey::Escape:
                    return to_shell(PB::go_back());
                default:
                    return std::nullopt;
                }
            }));
    }
    // The modulation panel's pointer tracking, whether or not a widget took the event.
    subs.push_back(tk::Subscription::events([](const tk::Event& e, bool) -> std::optional<tk::Message> {
        using K = ModulationMessage::Kind;
        switch (e.type) {
        case tk::Event::Type::CursorMoved:
            return modulation_message(ModulationMessage::cursor_moved(e.position.x, e.position.y));
        case tk::Event::Type::CursorLeft:
            return modulation_message(ModulationMessage::of(K::CancelDrag));
        case tk::Event::Type::ButtonReleased:
            if (e.button != tk::MouseButton::Left) return std::nullopt;
            return modulation_message(ModulationMessage::of(K::Released));
        case tk::Event::Type::KeyPressed:
            if (e.key.named != tk::NamedKey::Escape) return std::nullopt;
            return modulation_message(ModulationMessage::of(K::Escape));
        default:
            return std::nullopt;
        }
    }));
    // Presses and lifts of the left button and of fingers, for the gestures' bookkeeping.
    subs.push_back(tk::Subscription::events([](const tk::Event& e, bool) -> std::optional<tk::Message> {
        using T = tk::Event::Type;
        switch (e.type) {
        case T::ButtonPressed:
        case T::ButtonReleased:
            if (e.button != tk::MouseButton::Left) return std::nullopt;
            return to_shell(ShellMessage::Contact{e.type == T::ButtonPressed, false, 0});
        case T::FingerPressed:
            return to_shell(ShellMessage::Contact{true, true, e.finger});
        // A lost finger counts as lifted; otherwise it would stay listed and contact() would never
        // see the last contact go.
        case T::FingerLifted:
        case T::FingerLost:
            return to_shell(ShellMessage::Contact{false, true, e.finger});
        default:
            return std::nullopt;
        }
    }));
    // The rack's drop: any left-button release ends a grip drag.
    subs.push_back(tk::Subscription::events([](const tk::Event& e, bool) -> std::optional<tk::Message> {
        // Sent at every left release, with or without a drag under way, so the rack has to accept
        // a Drop when nothing is held.
        if (e.type != tk::Event::Type::ButtonReleased || e.button != tk::MouseButton::Left)
            return std::nullopt;
        return tk::Message(Message(FxRackMessage::of(FxRackMessage::Kind::Drop)));
    }));
    // Frame ticks come only while the host processes audio; this timer expires what waits
    // meanwhile.
    if (waiting_to_expire(clock_()))
        subs.push_back(tk::Subscription::every(kExpiryPeriod,
                                               [](tk::Instant) { return to_shell(ShellMessage::Expire{}); }));
    return subs;
}

} // namespace orvel

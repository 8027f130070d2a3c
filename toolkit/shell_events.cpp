// X events into toolkit events: keys through the keymap, pointer, wheel and touch, exposure,
// size and visibility changes.
#include "toolkit/shell_impl.h"

#include <algorithm>
#include <xcb/xinput.h>
// xkb.h names a field `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace tk {

namespace {

// Folds keysyms that differ only by side or keypad into one named key, so widgets need not tell
// them apart. A keysym without a name here gives None; printable keys other than space are known
// by their character instead.
NamedKey named_from_keysym(xkb_keysym_t s) {
    switch (s) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
        return NamedKey::Enter;
    case XKB_KEY_Escape:
        return NamedKey::Escape;
    case XKB_KEY_Tab:
    // With Shift held, common layouts turn Tab into this keysym; Shift itself is reported through
    // the modifiers.
    case XKB_KEY_ISO_Left_Tab:
        return NamedKey::Tab;
    case XKB_KEY_BackSpace:
        return NamedKey::Backspace;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
        return NamedKey::Delete;
    case XKB_KEY_space:
        return NamedKey::Space;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
        return NamedKey::ArrowUp;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
        return NamedKey::ArrowDown;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
        return NamedKey::ArrowLeft;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
        return NamedKey::ArrowRight;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
        return NamedKey::Home;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
        return NamedKey::End;
    case XKB_KEY_Prior:
        return NamedKey::PageUp;
    case XKB_KEY_Next:
        return NamedKey::PageDown;
    case XKB_KEY_Insert:
        return NamedKey::Insert;
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R:
        return NamedKey::Shift;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R:
        return NamedKey::Control;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
        return NamedKey::Alt;
    case XKB_KEY_Super_L:
    case XKB_KEY_Super_R:
        return NamedKey::Super;
    case XKB_KEY_Caps_Lock:
        return NamedKey::CapsLock;
    default:
        // Relies on F1 to F12 being consecutive in both enumerations: F5 lies 4 above F1 in the
        // keysyms, so it becomes NamedKey::F1 + 4.
        if (s >= XKB_KEY_F1 && s <= XKB_KEY_F12) return NamedKey(uint8_t(NamedKey::F1) + (s - XKB_KEY_F1));
        return NamedKey::None;
    }
}

// Takes Mod1 as Alt and Mod4 as the logo key, the usual X assignment. Key events replace this
// result with the keymap's own answer when a keyboard state exists.
Modifiers modifiers_from_mask(uint16_t state) {
    return {(state & XCB_MOD_MASK_SHIFT) != 0, (state & XCB_MOD_MASK_CONTROL) != 0,
            (state & XCB_MOD_MASK_1) != 0, (state & XCB_MOD_MASK_4) != 0};
}

// XInput sends touch positions as 16.16 fixed point: a raw 98304 is 1.5 pixels.
float from_fp1616(xcb_input_fp1616_t v) {
    return float(v) / 65536.0f;
}

} // namespace

// Translates one X event and passes input on to the runtime. Positions arrive in device pixels and
// are divided by the scale, so x = 300 at scale 1.5 becomes 200. The mask 0x7F drops the top bit,
// which X sets on events sent by another client, so those take the same path as the server's own.
void Shell::Impl::handle(xcb_generic_event_t* ev) {
    const float s = scale.load();
    auto pos = [s](int16_t x, int16_t y) { return Point{float(x) / s, float(y) / s}; };
    switch (ev->response_type & 0x7F) {
    case XCB_EXPOSE:
        exposed = true;
        break;
    case XCB_CONFIGURE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
        const auto fit = [&](Size l) { return options.fit_host_size ? options.fit_host_size(l, s) : l; };
        // X also reports moves and restacking this way, so the parent's last size is kept and only
        // a real change of it goes further.
        if (e->window == parent && (e->width != parent_w || e->height != parent_h) && e->width > 0 &&
            e->height > 0) {
            // The host resized its window: the editor takes the size it allows for it.
            parent_w = e->width;
            parent_h = e->height;
            apply_size(fit({float(e->width) / s, float(e->height) / s}), s);
        } else if (e->window == window) {
            // Our own requests come back in order; only a size nobody here asked for is adopted
            // (a host that resizes the child directly), and without asking for it again.
            const std::pair<int, int> got{e->width, e->height};
            // A match also drops the older entries before it: with 800x600, 900x700 and 1000x800
            // pending, a report of 900x700 leaves just 1000x800. A size that matches nothing while
            // requests are still pending is ignored, because their reports are yet to come.
            auto it = std::find(pending_sizes.begin(), pending_sizes.end(), got);
            if (it != pending_sizes.end())
                pending_sizes.erase(pending_sizes.begin(), it + 1);
            else if (pending_sizes.empty() && (e->width != pw || e->height != ph) && e->width > 0 &&
                     e->height > 0)
                apply_size(fit({float(e->width) / s, float(e->height) / s}), s, false);
        }
        break;
    }
    case XCB_MOTION_NOTIFY: {
        auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(ev);
        Event m = Event::moved(pos(e->event_x, e->event_y));
        m.modifiers = modifiers_from_mask(e->state);
        runtime->dispatch(m);
        break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        auto* e = reinterpret_cast<xcb_button_press_event_t*>(ev);
        const bool press = (ev->response_type & 0x7F) == XCB_BUTTON_PRESS;
        const Point p = pos(e->event_x, e->event_y);
        const Modifiers mods = modifiers_from_mask(e->state);
        // X reports wheel steps as buttons 4 to 7, with 4 and 5 filling the first amount and 6 and
        // 7 the second: button 5 gives -1 and 0, button 7 gives 0 and 1. Each step is a press and
        // a release, so the release is dropped to count it once.
        if (e->detail >= 4 && e->detail <= 7) {
            if (!press) break;
            Event w = Event::wheel(p,
                                   e->detail == 4   ? 1.0f
                                   : e->detail == 5 ? -1.0f
                                                    : 0.0f,
                                   e->detail == 6   ? -1.0f
                                   : e->detail == 7 ? 1.0f
                                                    : 0.0f);
            w.modifiers = mods;
            runtime->dispatch(w);
            break;
        }
        const MouseButton b = e->detail == 1   ? MouseButton::Left
                              : e->detail == 2 ? MouseButton::Middle
                              : e->detail == 3 ? MouseButton::Right
                              : e->detail == 8 ? MouseButton::Back
                              : e->detail == 9 ? MouseButton::Forward
                                               : MouseButton::Other;
        Event be = press ? Event::pressed(b, p) : Event::released(b, p);
        be.modifiers = mods;
        runtime->dispatch(be);
        break;
    }
    case XCB_ENTER_NOTIFY: {
        auto* e = reinterpret_cast<xcb_enter_notify_event_t*>(ev);
        Event m = Event::of(Event::Type::CursorEntered);
        m.position = pos(e->event_x, e->event_y);
        runtime->dispatch(m);
        // The crossing event carries a position but no motion need follow it, so a move is
        // dispatched too; without it hovering would wait for the pointer's next motion.
        Event mv = Event::moved(m.position);
        mv.modifiers = modifiers_from_mask(e->state);
        runtime->dispatch(mv);
        break;
    }
    case XCB_LEAVE_NOTIFY: {
        auto* e = reinterpret_cast<xcb_leave_notify_event_t*>(ev);
        // Leave events caused by a grab starting or ending do not mean that the pointer moved out
        // of the window.
        if (e->mode != XCB_NOTIFY_MODE_NORMAL) break;
        runtime->dispatch(Event::of(Event::Type::CursorLeft));
        break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
        auto* e = reinterpret_cast<xcb_focus_in_event_t*>(ev);
        // Grabs shift the focus only for a while, and the pointer detail concerns the window under
        // the pointer, not a focus given to this one; neither is passed on.
        if (e->mode == XCB_NOTIFY_MODE_GRAB || e->mode == XCB_NOTIFY_MODE_UNGRAB ||
            e->detail == XCB_NOTIFY_DETAIL_POINTER)
            break;
        const bool in = (ev->response_type & 0x7F) == XCB_FOCUS_IN;
        // Releases that happen without the focus are not delivered here; a key left in the set
        // would make its next press look like a repeat.
        if (!in) keys_down.clear();
        runtime->dispatch(Event::of(in ? Event::Type::FocusGained : Event::Type::FocusLost));
        break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        auto* e = reinterpret_cast<xcb_key_press_event_t*>(ev);
        const bool press = (ev->response_type & 0x7F) == XCB_KEY_PRESS;
        Key k;
        // X keycodes lie 8 above the evdev codes: keycode 38 is evdev 30, the A position on a US
        // keyboard.
        k.code = code_from_evdev(uint32_t(e->detail) - 8);
        std::string text;
        Modifiers mods = modifiers_from_mask(e->state);
        // Without a keyboard state the key carries just its physical code, and the modifiers stay
        // those of the event mask.
        if (kstate) {
            const xkb_keysym_t sym = xkb_state_key_get_one_sym(kstate, e->detail);
            k.named = named_from_keysym(sym);
            char buf[64] = {};
            // Drops control characters, such as the carriage return of Enter or the 0x7F of
            // Delete, so they never become text. The cast to unsigned matters for UTF-8: the first
            // byte of "é", 0xC3, would be negative as a signed char and fail the comparison.
            if (xkb_keysym_to_utf8(sym, buf, sizeof buf) > 0 && static_cast<unsigned char>(buf[0]) >= 0x20 &&
                buf[0] != 0x7F)
                k.character = buf;
            if (press && !k.character.empty()) text = k.character;
            // The keysym is looked up before this update, so a key does not influence its own
            // translation. The modifiers are read after it, so pressing Shift already reports
            // shift as held, whereas the event's mask describes the moment before the press.
            xkb_state_update_key(kstate, e->detail, press ? XKB_KEY_DOWN : XKB_KEY_UP);
            // The query gives -1 for a modifier the keymap lacks, so only results above 0 count as
            // held.
            mods.shift =
                xkb_state_mod_name_is_active(kstate, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
            mods.ctrl = xkb_state_mod_name_is_active(kstate, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
            mods.alt = xkb_state_mod_name_is_active(kstate, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
            mods.logo = xkb_state_mod_name_is_active(kstate, XKB_MOD_NAME_LOGO, XKB_STATE_MODS_EFFECTIVE) > 0;
        }
        bool repeat = false;
        if (press)
            repeat = !keys_down.insert(e->detail).second;
        else
            keys_down.erase(e->detail);
        Event ke = press ? Event::key_pressed(k, text, repeat) : Event::key_released(k);
        ke.modifiers = mods;
        runtime->dispatch(ke);
        break;
    }
    case XCB_GE_GENERIC: {
        auto* g = reinterpret_cast<xcb_ge_generic_event_t*>(ev);
        // The server assigns extension opcodes at run time, so the one found for XInput must match
        // before event_type can be read as a touch type.
        if (!xinput_opcode || g->extension != xinput_opcode) break;
        if (g->event_type != XCB_INPUT_TOUCH_BEGIN && g->event_type != XCB_INPUT_TOUCH_UPDATE &&
            g->event_type != XCB_INPUT_TOUCH_END)
            break;
        // Begin, update and end share one layout, so a single cast serves all three.
        auto* t = reinterpret_cast<xcb_input_touch_begin_event_t*>(ev);
        const Point p{from_fp1616(t->event_x) / s, from_fp1616(t->event_y) / s};
        Event::Type type = Event::Type::FingerMoved;
        if (g->event_type == XCB_INPUT_TOUCH_BEGIN) type = Event::Type::FingerPressed;
        if (g->event_type == XCB_INPUT_TOUCH_END) {
            type = Event::Type::FingerLifted;
            fingers_down.erase(t->detail);
        } else {
            // Keeps each finger's latest position, which lose_fingers reports if the window is
            // hidden before the finger lifts.
            fingers_down[t->detail] = p;
        }
        runtime->dispatch(Event::touch(type, t->detail, p));
        break;
    }
    default:
        break;
    }
}

// Fingers whose lift this window will not see (it was hidden) are lost.
void Shell::Impl::lose_fingers() {
    for (const auto& [finger, at] : fingers_down)
        runtime->dispatch(Event::touch(Event::Type::FingerLost, finger, at));
    // Emptied after the reports, so hiding the window again does not report the same fingers
    // twice.
    fingers_down.clear();
}

} // namespace tk

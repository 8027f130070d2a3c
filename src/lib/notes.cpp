// The plug-in's note operations: note-on (with voice stealing), note-off, choke, and the host's
// and the editor's note events.
#include <cstring>

#include "framework/numeric.h"
#include "quillkit/src/params/velocity/velocity_params.h"
#include "src/lib/orvel_plugin.h"

namespace orvel {

// Called by note_on only when every voice is active, so activity is not checked here.
size_t choose_voice_to_steal(const std::array<SynthVoice, kVoiceCount>& voices) {
    // Lexicographic: no pending start first, released first, lower Env 1 level among
    // released (IEEE total order), older stamp, lower index.
    auto total_order_key = [](float x) {
        int32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        // Negative floats grow in magnitude as their bits grow, so the lower 31 bits are flipped
        // to reverse them. -0.0 becomes -1, just below +0.0 at 0.
        return bits < 0 ? bits ^ INT32_MAX : bits; // monotone in the total order
    };
    auto before = [&](const SynthVoice& a, const SynthVoice& b) {
        const bool ap = a.pending_start.has_value(), bp = b.pending_start.has_value();
        // A voice with a note already waiting comes last, so that a new note does not displace one
        // that has not sounded yet.
        if (ap != bp) return !ap;
        if (a.key_released != b.key_released) return a.key_released;
        if (a.key_released) {
            const int32_t ka = total_order_key(a.env1.level), kb = total_order_key(b.env1.level);
            if (ka != kb) return ka < kb;
        }
        return a.note_stamp < b.note_stamp;
    };
    size_t best = 0;
    for (size_t i = 1; i < voices.size(); ++i)
        if (before(voices[i], voices[best])) best = i;
    return best;
}

void OrvelPlugin::note_on(uint8_t note, float velocity) {
    velocity = num::clamp(velocity, 0.0f, 1.0f);
    size_t index = kVoiceCount;
    for (size_t i = 0; i < kVoiceCount; ++i) {
        if (!voices_[i].active) {
            index = i;
            break;
        }
    }
    const bool steal = index == kVoiceCount;
    if (steal) index = choose_voice_to_steal(voices_);

    ++note_counter_;
    std::optional<float> glide_from;
    // The glide starts from the last note played on whichever voice; the first note has none and
    // starts at its own pitch. This must be read before last_note_frequency_ is overwritten below.
    if (params_->glide->value() > 0.0f && last_note_frequency_) glide_from = last_note_frequency_;
    const VoiceStart start{glide_from, note_counter_, velocity, velocity_curve(params_->vel, velocity), note};

    SynthVoice& v = voices_[index];
    if (steal) {
        // A voice already fading for an earlier steal keeps its level; restarting at 1 would make
        // it jump. Only the waiting note is replaced.
        if (!v.pending_start) v.steal_fade_level = 1.0f;
        v.pending_start = start;
        v.pending_released = false;
    } else {
        v.start(start);
    }
    last_note_frequency_ = dsp::midi_note_hz(note);
    note_queue_->held_notes().set(note);
}

void OrvelPlugin::note_off(uint8_t note) {
    for (SynthVoice& v : voices_) {
        // A stolen voice has two notes, the one fading out and the one waiting, and each is tested
        // by itself. A waiting note released early is marked, not dropped.
        if (v.active && !v.key_released && v.note == note) v.key_released = true;
        if (v.pending_start && v.pending_start->note == note) v.pending_released = true;
    }
    note_queue_->held_notes().clear(note);
}

void OrvelPlugin::choke_note(uint8_t note) {
    for (SynthVoice& v : voices_) {
        // With a note waiting, only that one is compared, not the note fading out.
        const bool matches = v.active && (v.pending_start ? v.pending_start->note == note : v.note == note);
        if (!matches) continue;
        if (!v.choke_fading) {
            v.choke_fading = true;
            // The fade starts from the current gain to avoid a step, and a second choke leaves a
            // running fade alone.
            v.choke_fade_level = v.fade_gain;
        }
        v.pending_start.reset();
        v.steal_fade_level = 1.0f;
        v.pending_released = false;
        v.key_released = true;
    }
    note_queue_->held_notes().clear(note);
}

void OrvelPlugin::apply_actions(NoteActions actions) {
    NoteAction a;
    while (actions.next(a)) {
        switch (a.kind) {
        case NoteActionKind::NoteOn:
            note_on(a.note, a.velocity);
            break;
        case NoteActionKind::NoteOff:
            note_off(a.note);
            break;
        case NoteActionKind::Choke:
            choke_note(a.note);
            break;
        }
    }
}

void OrvelPlugin::apply_event(const fw::Event& e) {
    // Parameter events end here; the remaining events update the controllers and may yield notes.
    if (fw::is_param_event(e)) {
        fw::apply_param_event(e);
        return;
    }
    apply_actions(handle_note_event(controllers_, e));
}

void OrvelPlugin::drain_note_queue() {
    // Never waits: when the editor holds the lock, its notes wait for a later block.
    note_queue_->try_drain([this](const GuiNoteEvent& e) {
        // Any kind other than note-on is handled as a note-off.
        if (e.kind == GuiNoteEvent::kNoteOn)
            note_on(e.note, e.velocity);
        else
            note_off(e.note);
    });
}

void OrvelPlugin::silence_all_voices() {
    for (SynthVoice& v : voices_) {
        // Stops the voice at once, without the fade that a choke uses. The waiting start is
        // dropped too, so it cannot sound later.
        v.active = false;
        v.pending_start.reset();
        v.steal_fade_level = 1.0f;
        v.pending_released = false;
    }
}

} // namespace orvel

/*
 * Copies and pastes a sound as text: copy_sound passes the text made from the parameters to a
 * SoundClipboard, and paste_sound parses what comes back. The shared instance is built without a
 * cancel object; a SystemSoundClipboard constructed with one passes it to each read.
 */
#include "src/editor/clipboard/sound_clipboard.h"

#include "src/editor/clipboard/x11_clipboard.h"
#include "src/params/synth_params.h"

namespace orvel::preset_text {

std::optional<std::string> SystemSoundClipboard::set_text(std::string text) {
    return clipboard::set_text(std::move(text));
}

Expected<std::string> SystemSoundClipboard::get_text() {
    return clipboard::get_text(cancel_);
}

SoundClipboard& system_clipboard() {
    static SystemSoundClipboard service;
    return service;
}

std::optional<std::string> copy_sound(const SynthParams& params, SoundClipboard& clipboard) {
    return clipboard.set_text(sound_text(params));
}

Expected<presets::PresetRecord> paste_sound(SoundClipboard& clipboard) {
    const Expected<std::string> text = clipboard.get_text();
    if (!text) return Expected<presets::PresetRecord>::failure(text.error());
    return read(*text);
}

} // namespace orvel::preset_text

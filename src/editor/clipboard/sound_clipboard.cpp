#include "src/editor/clipboard/sound_clipboard.h"

#include "src/editor/clipboard/x11_clipboard.h"
#include "src/params/synth_params.h"

namespace orvel::preset_text {

std::optional<std::string> copy_sound(const SynthParams& params) {
    return clipboard::set_text(sound_text(params));
}

Expected<presets::PresetRecord> paste_sound() {
    const Expected<std::string> text = clipboard::get_text();
    if (!text) return Expected<presets::PresetRecord>::failure(text.error());
    return read(*text);
}

} // namespace orvel::preset_text

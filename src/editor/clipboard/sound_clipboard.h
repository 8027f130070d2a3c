// Copy and paste of a whole sound through the system clipboard.
#pragma once

#include <optional>
#include <string>

#include "quillkit/src/presets/preset_text.h"

namespace orvel {
class SynthParams;
namespace clipboard {
class ReadCancel;
}
} // namespace orvel

namespace orvel::preset_text {

// Where sounds go to and come from: the system clipboard, or a test's own.
class SoundClipboard {
  public:
    virtual ~SoundClipboard() = default;
    // The error text on failure.
    virtual std::optional<std::string> set_text(std::string text) = 0;
    virtual Expected<std::string> get_text() = 0;
};
// The process's X11 clipboard service.
SoundClipboard& system_clipboard();
// The same service, with reads that `cancel` can end (an editor's, at its window's close).
class SystemSoundClipboard final : public SoundClipboard {
  public:
    explicit SystemSoundClipboard(clipboard::ReadCancel* cancel = nullptr) : cancel_(cancel) {}
    std::optional<std::string> set_text(std::string text) override;
    Expected<std::string> get_text() override;

  private:
    clipboard::ReadCancel* cancel_;
};

// Writes the current sound's text to the clipboard; the error text on failure.
std::optional<std::string> copy_sound(const SynthParams& params,
                                      SoundClipboard& clipboard = system_clipboard());
// Reads a sound from the clipboard text, or the first fault's message. Apply the record
// with PresetRecord::apply(params, kNoPreset).
Expected<presets::PresetRecord> paste_sound(SoundClipboard& clipboard = system_clipboard());

} // namespace orvel::preset_text

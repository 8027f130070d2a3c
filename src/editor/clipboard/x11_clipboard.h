// The system clipboard for copying and pasting sounds: the X11 CLIPBOARD selection served
// by one service per process (its own connection and thread), shared by every plug-in
// instance. A copied text stays available to other programs until the library unloads;
// then it is offered to a running clipboard manager (SAVE_TARGETS) and the thread is
// joined.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "quillkit/src/presets/preset_text.h"
#include "toolkit/widget.h"

namespace orvel::clipboard {

// The service's descriptions of its failures (the part after "clipboard ... failed: ").
inline constexpr const char* kContentNotAvailable =
    "The clipboard contents were not available in the requested format or the clipboard is empty.";
inline constexpr const char* kClipboardNotSupported =
    "The selected clipboard is not supported with the current system configuration.";
inline constexpr const char* kClipboardOccupied =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr const char* kConversionFailure =
    "The image or the text that was about the be transferred to/from "
    "the clipboard could not be converted to the appropriate format.";
inline constexpr const char* kUnknownPrefix = "Unknown error while interacting with the clipboard: ";

// How long a call waits for the service or the selection owner. A text that arrives in pieces
// restarts the wait with each piece, within kTransferLimit for the whole transfer.
inline constexpr std::chrono::milliseconds kWaitLimit{1000};
inline constexpr std::chrono::milliseconds kTransferLimit{30000};
// The details of a time-out (after kUnknownPrefix).
inline constexpr const char* kOwnerTimedOut = "timed out: the clipboard owner did not answer";
inline constexpr const char* kTransferTimedOut = "timed out: the clipboard owner stopped sending";

// Puts the text on the clipboard. Success (no value) only once this process owns the
// selection; else "clipboard open failed: {}" or "clipboard write failed: {}".
std::optional<std::string> set_text(std::string text);
// The clipboard's text; else "clipboard open failed: {}" or "clipboard read failed: {}".
// An empty text is a success.
preset_text::Expected<std::string> get_text();

// Stops the service now: hands a copied text to a clipboard manager when one runs, joins
// the thread. The next call starts a new service (tests use it between X servers).
void shutdown();

// The service as the toolkit's text fields use it (their copy and paste).
class SystemClipboard final : public tk::Clipboard {
  public:
    void write(const std::string& text) override { (void)set_text(text); }
    std::optional<std::string> read() override {
        auto r = get_text();
        if (!r) return std::nullopt;
        return std::move(r.value());
    }
};

} // namespace orvel::clipboard

// The system clipboard for copying and pasting sounds: the X11 CLIPBOARD selection served
// by one service per process (its own connection and thread), shared by every plug-in
// instance. A copied text stays available to other programs until the library unloads;
// then it is offered to a running clipboard manager (SAVE_TARGETS) and the thread is
// joined.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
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
// The detail of a read ended by its ReadCancel.
inline constexpr const char* kReadAbandoned = "the read was abandoned";

// Ends, from any thread, a read that another thread waits in: an editor's window closing while
// its thread waits for a slow clipboard owner. The read fails at once, and so does every later
// read through it until it is armed again.
class ReadCancel {
  public:
    void arm() { cancelled_.store(false); }
    void cancel();
    bool cancelled() const { return cancelled_.load(); }

    // The waiting read's wake-up, set while it waits (the clipboard's own use).
    void set_wake(std::function<void()> wake);

  private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_; // held while the wake-up runs, so that the read outlives it
    std::function<void()> wake_;
};

// Puts the text on the clipboard. Success (no value) only once this process owns the
// selection; else "clipboard open failed: {}" or "clipboard write failed: {}".
std::optional<std::string> set_text(std::string text);
// The clipboard's text; else "clipboard open failed: {}" or "clipboard read failed: {}".
// An empty text is a success. A read that `cancel` ends fails with kReadAbandoned.
preset_text::Expected<std::string> get_text(ReadCancel* cancel = nullptr);

// Stops the service now: hands a copied text to a clipboard manager when one runs, joins
// the thread. The next call starts a new service (tests use it between X servers).
void shutdown();

// The service as the toolkit's text fields use it (their copy and paste).
class SystemClipboard final : public tk::Clipboard {
  public:
    explicit SystemClipboard(ReadCancel* cancel = nullptr) : cancel_(cancel) {}
    void write(const std::string& text) override { (void)set_text(text); }
    std::optional<std::string> read() override {
        auto r = get_text(cancel_);
        if (!r) return std::nullopt;
        return std::move(r.value());
    }

  private:
    ReadCancel* cancel_;
};

} // namespace orvel::clipboard

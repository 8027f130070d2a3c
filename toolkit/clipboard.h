// The clipboard service on the X11 CLIPBOARD selection: one per process, shared by every editor
// window, with its own connection and thread; the last holder stops and joins it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "toolkit/widget.h"

namespace tk {

class X11Clipboard final : public Clipboard {
  public:
    // The process's service, started on first use; null when no X server can be reached.
    static std::shared_ptr<X11Clipboard> acquire();
    ~X11Clipboard() override; // stops the thread and joins it

    // Takes the CLIPBOARD selection with this text (returns at once).
    void write(const std::string& text) override;
    // The clipboard's text: ours when we own the selection, else the owner's as UTF-8 (waits at
    // most half a second); none when there is no text.
    std::optional<std::string> read() override;

    struct Impl;

  private:
    X11Clipboard() = default;
    std::unique_ptr<Impl> impl_;
};

} // namespace tk

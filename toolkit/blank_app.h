// The editor application used until the real editor exists: the window in the editor's background
// colour, nothing else.
#pragma once

#include "toolkit/runtime.h"
#include "toolkit/widgets.h"

namespace tk {

class BlankApp final : public Application {
  public:
    static constexpr Color background_color = Color::hex(0x08090A);
    Task update(const Message&) override { return Task::none(); }
    Element view() override { return Space(Length::fill(), Length::fill()); }
    Color background() const override { return background_color; }
};

} // namespace tk

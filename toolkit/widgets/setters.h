// The width, height, padding and clip setters most builders share. A builder derives from
// BoxSetters<Self, offered setters> instead of Widget: the chained setters return Self, and the
// ones a builder does not offer do not exist on it (their fields keep the defaults given here).
#pragma once

#include "toolkit/widget.h"

namespace tk {

enum BoxSetter : unsigned { SetWidth = 1u, SetHeight = 2u, SetPadding = 4u, SetClip = 8u };
inline constexpr unsigned SetSize = SetWidth | SetHeight;
inline constexpr unsigned SetAll = SetSize | SetPadding | SetClip;

template <typename Self, unsigned Offered> class BoxSetters : public Widget {
  public:
    Self& width(Length l) requires((Offered & SetWidth) != 0) {
        w_ = l;
        return self();
    }
    Self& height(Length l) requires((Offered & SetHeight) != 0) {
        h_ = l;
        return self();
    }
    Self& padding(Padding p) requires((Offered & SetPadding) != 0) {
        padding_ = p;
        return self();
    }
    Self& clip(bool c) requires((Offered & SetClip) != 0) {
        clip_ = c;
        return self();
    }
    Length width() const override { return w_; }
    Length height() const override { return h_; }

  protected:
    explicit BoxSetters(Length w = Length::shrink(), Length h = Length::shrink(), Padding p = {})
        : w_(w), h_(h), padding_(p) {}
    Length w_, h_;
    Padding padding_;
    bool clip_ = false;

  private:
    Self& self() { return static_cast<Self&>(*this); }
};

} // namespace tk

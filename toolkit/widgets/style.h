// Shared by the standard widgets: alignment, the default font and size, the style records
// and the box look every styled widget draws.
#pragma once

#include <optional>

#include "toolkit/widget.h"

namespace tk {

enum class Align : uint8_t { Start, Center, End };

// Settings shared by every text element without its own: the editor's default font and size.
inline constexpr Font default_font = Font::geist();
inline constexpr float default_text_size = 16.0f;

// ---- Styles --------------------------------------------------------------------------------------

struct ContainerStyle {
    std::optional<Color> text_color;
    Background background;
    Border border;
    Shadow shadow;
};

enum class ButtonStatus : uint8_t { Active, Hovered, Pressed, Disabled };
struct ButtonStyle {
    Background background;
    Color text_color = Color::hex(0xE9EBEE);
    Border border;
    Shadow shadow;
};

enum class PickListStatus : uint8_t { Active, Hovered, Opened };
struct PickListStyle {
    Color text_color = Color::hex(0xE9EBEE);
    Color handle_color = Color::hex(0x7E848C);
    Background background;
    Border border;
};
struct MenuStyle {
    Background background = Color::hex(0x15171A);
    Border border;
    Color text_color = Color::hex(0x9AA0A8);
    Color selected_text_color = Color::hex(0xE9EBEE);
    Background selected_background = Color::hex(0x24282D);
    Shadow shadow;
    Color scroller = Color::hex(0x3A3F46); // of a menu that scrolls
};

enum class TextInputStatus : uint8_t { Active, Hovered, Focused, Disabled };
struct TextInputStyle {
    Background background;
    Border border;
    Color placeholder = Color::hex(0x7E848C);
    Color value = Color::hex(0xE9EBEE);
    Color selection = Color::hex(0xFF8A3D, 0.35f);
};

enum class ScrollableStatus : uint8_t { Active, Hovered, Dragged }; // of the scroller
struct ScrollableStyle {
    Background rail; // behind the scroller; none by default
    Color scroller = Color::hex(0x3A3F46);
};

// Draws a container look (shadow, background, border) over bounds.
void draw_box(Canvas& canvas, const Rect& bounds, const Background& bg, const Border& border,
              const Shadow& shadow);

} // namespace tk

#include "quillview/src/shell/pill_label.h"

#include "quillview/src/builders/texts.h"
#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"

namespace shell {

tk::Container pill_label(std::string text) {
    tk::Container c(
        ui::styled_text(std::move(text), tk::default_font, theme::label_size, theme::palette::text_primary));
    c.padding({4.0f, 8.0f, 4.0f, 8.0f}).style(theme::tag_box());
    return c;
}

} // namespace shell

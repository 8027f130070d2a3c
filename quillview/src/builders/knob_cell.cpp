#include "quillview/src/builders/knob_cell.h"

#include <string>

#include "quillview/src/builders/texts.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"
#include "quillview/src/widgets/knob.h"

namespace ui {

tk::Flex knob_cell(float width, fw::ParamRef param) {
    Knob knob(param);
    knob.diameter(22.0f).bipolar(true).color(theme::palette::accent);
    // Asked at every build, so the text follows host automation at the next rebuild. A float's text
    // comes from its plain value itself, not from a round trip through its normalised value.
    const fw::FloatParam* f = param.as_float();
    std::string text = f ? f->value_text(f->unmodulated_value()) : param->text();
    tk::TextWidget value =
        styled_text(std::move(text), theme::mono(), theme::label_size, theme::palette::text_primary);
    value.width(52.0f);
    tk::Flex r = tk::row();
    r.width(width).spacing(px6()).align_items(tk::Align::Center);
    r.push(std::move(knob));
    r.push(std::move(value));
    return r;
}

} // namespace ui

/*
 * Assembles rows and columns from the text and shape builders and returns them by value. Where a
 * caller's element goes into a row or column, follow_children runs after the last push, because it
 * looks only at the children present at that moment. The 32 px rows get their width from wrap
 * instead.
 */
#include "quillview/src/builders/rows.h"

#include "quillview/src/builders/layout.h"
#include "quillview/src/builders/shapes.h"
#include "quillview/src/builders/texts.h"
#include "quillview/src/theme/container_styles.h"
#include "quillview/src/theme/metrics.h"
#include "quillview/src/theme/palette.h"
#include "quillview/src/theme/scale.h"

namespace ui {

namespace pal = theme::palette;

namespace {
tk::Flex centred_row(float spacing) {
    tk::Flex r = tk::row();
    r.spacing(spacing).align_items(tk::Align::Center);
    return r;
}
} // namespace

tk::Flex label_row(tk::Color c, std::string text) {
    tk::Flex r = centred_row(px6());
    r.push(styled_box_b(c));
    r.push(styled_text(std::move(text), tk::default_font, theme::label_size, pal::text_muted));
    return r;
}

tk::Flex labelled_control(tk::Color c, std::string label, float label_width, tk::Element control) {
    tk::Flex r = centred_row(px6());
    r.push(styled_box_b(c));
    tk::TextWidget t = styled_text(std::move(label), theme::sans(tk::Weight::Medium), theme::label_size,
                                   pal::text_secondary);
    // The fixed width lines up the controls of rows stacked under each other, however long their
    // labels are.
    t.width(label_width);
    r.push(std::move(t));
    r.push(std::move(control));
    return follow_children(std::move(r));
}

tk::Flex headed_block(std::string heading, tk::Element body) {
    tk::Flex head = centred_row(px8());
    head.push(
        styled_text(std::move(heading), theme::mono(tk::Weight::Medium), theme::mono_size, pal::text_muted));
    // The rule's fill width makes the heading line fill, which in turn makes the column fill, so
    // the block spans its parent even when the body shrinks.
    head.push(styled_box_c(pal::outline));
    tk::Flex col = tk::column();
    col.spacing(px8());
    col.push(follow_children(std::move(head)));
    col.push(std::move(body));
    return follow_children(std::move(col));
}

tk::Flex mono_list(const std::vector<std::string>& tags, std::string note) {
    tk::Flex r = centred_row(px4());
    for (const std::string& tag : tags) {
        tk::Container cap(styled_text(tag, theme::mono(), theme::mono_size, pal::text_secondary));
        cap.padding({1.0f, 5.0f, 1.0f, 5.0f}).style(theme::raised_box());
        r.push(std::move(cap));
    }
    r.push(styled_text(std::move(note), tk::default_font, theme::label_size, pal::text_muted));
    return r;
}

tk::Container row32(tk::Element element) {
    tk::Container c = wrap(std::move(element));
    // The height set here replaces the one wrap derived, so a vertically filling element still
    // gives a 32 px panel with 28 px between the paddings; the width keeps following the element.
    c.height(32.0f).center_y().padding({2.0f, 4.0f, 2.0f, 4.0f}).style(theme::inset_panel());
    return c;
}

// The row's own width decides the panel's, so a row with a filling child needs follow_children
// before it comes here.
tk::Container padded_small(tk::Flex row) {
    return row32(std::move(row));
}

tk::Flex list_row(std::optional<std::string> label, std::optional<tk::Element> header, tk::Element body) {
    tk::Flex col = tk::column();
    // With neither part given no empty header line is pushed; a label that is given but empty
    // still makes one.
    if (label || header) {
        tk::Flex head = tk::row();
        head.spacing(px6());
        if (label) head.push(mono_label(std::move(*label)));
        if (header) head.push(std::move(*header));
        col.push(follow_children(std::move(head)));
    }
    col.push(std::move(body));
    col.padding(px8());
    return follow_children(std::move(col));
}

} // namespace ui

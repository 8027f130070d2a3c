/*
 * Keeps the state of browsing through the factory presets and turns each message into a request to
 * load a preset, restore saved values or focus the search field. Before the first preset is tried,
 * a backup of the current sound is taken, so that going back can return to it. An unedited sound
 * is backed up as its id alone, an edited one as a list of parameter values. Search text, category
 * and character tags narrow the list that stepping and confirming work on. The header function
 * prepares what the preset bar shows and the message it sends.
 */
#include "quillkit/src/presets/preset_browser.h"

#include <algorithm>

#include "quillkit/src/presets/unicode_text.h"

namespace orvel::presets {

// Takes the text by value and moves it on, so a caller that gives up its string pays for no copy.
// The text is passed as typed; lower-casing and splitting wait until matches().
PresetBrowserMessage browser_search_message(std::string text) {
    return PresetBrowserMessage::search(std::move(text));
}

// Walks the parameter map once and builds the backup that PresetBrowser later returns to. The list
// of values is filled only for a modified sound, and update() relies on this: an empty list means
// "load the preset id again", a filled one means "put these values back".
SoundBackup capture_sound(fw::Params& params, bool modified) {
    SoundBackup b;
    for (const fw::ParamMapEntry& e : params.param_map()) {
        // An entry may have no parameter behind it; the lines below read through the pointer, so
        // such entries are left out of the backup.
        if (!e.param.param) continue;
        // There is no else branch here: the preset id is stored for edited and unedited sounds
        // alike, and with an edited sound the "preset" parameter also joins the list of values
        // like the others.
        if (e.id == "preset") {
            const float n = e.param->normalized();
            // The clamp comes before the narrowing to uint8_t, which would otherwise wrap: a plain
            // value of 300 becomes 255 here, not 44.
            b.preset =
                static_cast<uint8_t>(std::clamp(static_cast<int>(e.param->normalized_to_plain(n)), 0, 255));
        }
        // Values are kept in normalized form together with their parameter, in the order of the
        // map.
        if (modified) b.values.push_back({e.param, e.param->normalized()});
    }
    return b;
}

// Starts a new backup and replaces an earlier one. The flag is cleared with it because no preset
// has been tried since this backup was taken, so callers that are about to try one must set
// auditioned_ after this call, not before.
void PresetBrowser::take_backup(uint8_t current, const Capture& capture) {
    // With a capture function its result is used whole and `current` is ignored. Without one, only
    // the id can be kept, and the empty list makes going back a plain preset load.
    backup_ = capture ? capture() : SoundBackup{current, {}};
    auditioned_ = false;
}

// Changes only the browser's own state and reports the rest in the result: the caller has to carry
// out the load, the restore and the focus. The capture function may run inside this call, so the
// sound must still be the old one when update() is called; a caller that loads first would have
// the new sound backed up. `current` is the preset in use now, against which the targets below are
// compared.
PresetBrowserResult PresetBrowser::update(const PresetBrowserMessage& m, uint8_t current,
                                          const Capture& capture) {
    using K = PresetBrowserMessage::Kind;
    PresetBrowserResult r;
    switch (m.kind) {
    case K::Toggle:
        // One message both opens and closes, and the branches below look at the new state.
        open = !open;
        if (open) {
            // The value is the id the bar was showing, or 255 for a modified sound, as header()
            // sets it. It serves as the target for going back when there is no backup.
            opened_with = m.value;
            r.focus_search = true;
            // Steps from an edited sound: that sound, not the stepped one, is what Esc returns.
            const bool stepped_from_edit = backup_ && auditioned_ && !backup_->values.empty();
            // Otherwise the list is being opened on a sound worth returning to, and a new backup
            // replaces the old one. Example: after an edited sound, two steps from the bar and
            // then opening the list, the backup still holds the edited values and is kept. Had the
            // first step started from an unedited preset, the list of values would be empty and
            // the preset now in use would become the new point of return.
            if (!stepped_from_edit) {
                // A value of 255 without a capture function offers neither an id nor values to
                // save, so no backup is made in that case.
                if (capture || m.value != 255)
                    take_backup(m.value, capture);
                else
                    end_browsing();
            }
        } else {
            // Closing this way asks for no load and no restore, so the preset tried last stays in
            // use.
            end_browsing();
        }
        break;
    case K::Close:
        // Like closing by toggle, this keeps the sound now in use; only GoBack returns to the
        // earlier one.
        open = false;
        end_browsing();
        break;
    case K::GoBack:
        // A filled list means the backup is of an edited sound, which no preset id could bring
        // back, so its values are handed over instead. If nothing was selected or stepped to since
        // the backup, the sound was not replaced by browsing and no restore is requested.
        if (backup_ && !backup_->values.empty()) {
            if (auditioned_) r.restore = backup_->values;
        } else {
            // An unedited sound is returned to by id. Without a backup, the id noted on opening is
            // used, which is 255 if there was none to note.
            const uint8_t target = backup_ ? backup_->preset : opened_with;
            // When the target is already in use, 255, which is no factory id, takes its place so
            // that the preset is not loaded again. Example: opened on 12 and stepped to 13, this
            // gives 12; with no step taken, target and current are both 12 and the result is 255.
            r.load = target != current ? target : 255;
        }
        // The state is reset only now, after the backup and opened_with have been read for the
        // result.
        open = false;
        opened_with = 255;
        end_browsing();
        break;
    case K::Reload:
        // Unlike GoBack, this does not compare ids: the preset in use is requested again on
        // purpose, which is how edits made on top of it are dropped. The backup stays as it is.
        r.load = current;
        break;
    case K::Search:
        // Stored as typed. Nothing is cached, so the next call of filtered() already works with
        // the new text.
        search = m.text;
        break;
    case K::Confirm:
        // Confirming does nothing while the list is closed.
        if (open) {
            open = false;
            const std::vector<uint8_t> list = filtered();
            // The first hit is loaded only if the preset in use is not among the hits. With hits
            // 46, 47 and 48, a current preset of 47 stays, while 3 is replaced by 46. With no hits
            // at all, the sound is left alone, and the emptiness check also protects the front()
            // below.
            if (!list.empty() && std::find(list.begin(), list.end(), current) == list.end())
                r.load = list.front();
            end_browsing();
        }
        break;
    case K::Select:
        // While the list is open, the backup was dealt with on opening. From the bar, the first
        // choice takes it and later ones find it in place, so going back skips over all the
        // presets tried in between.
        if (!backup_ && !open) take_backup(current, capture); // browsing from the bar
        r.load = m.value;
        // Set after take_backup, which clears it. In the other order, GoBack would not restore an
        // edited sound.
        auditioned_ = true;
        break;
    case K::Step: {
        // Stepping follows the filters, but filters that match nothing must not block the bar, so
        // the whole id list is used then.
        std::vector<uint8_t> list = filtered();
        if (list.empty()) list = ids;
        // Leaves before a backup is taken, so a step with nowhere to go changes no state; front()
        // and back() below also need at least one entry.
        if (list.empty()) break;
        if (!backup_ && !open) take_backup(current, capture);
        // Finds the place of the current preset, which may be missing when the filters exclude it.
        // In that case both directions go to the first entry. Otherwise the list wraps around:
        // with 10, 41 and 48, next from 48 gives 10 and previous from 10 gives 48. In a list of
        // one, both directions give that same entry.
        const auto it = std::find(list.begin(), list.end(), current);
        if (it == list.end())
            r.load = list.front();
        else if (m.next)
            r.load = it + 1 == list.end() ? list.front() : *(it + 1);
        else
            r.load = it == list.begin() ? list.back() : *(it - 1);
        // As in Select, this has to follow take_backup, which clears the flag.
        auditioned_ = true;
        break;
    }
    case K::SetCategory:
        category = m.value;
        break;
    case K::ToggleCharacter:
        // Exclusive or makes the same message switch a tag on and off: value 3 flips bit 8
        // (Sustained), and a second 3 clears it again. The check keeps the shift within the 16
        // bits of the mask; shifting a 32-bit 1u by 32 or more would be undefined.
        if (m.value < 16) character_mask ^= static_cast<uint16_t>(1u << m.value);
        break;
    case K::ClearFilters:
        // Resets the same three fields that filters_empty() tests; a new filter has to be added in
        // both places. The backup and the open state are not touched, nor is a preset loaded.
        search.clear();
        character_mask = 0;
        category = kAllCategories;
        break;
    }
    return r;
}

// Tests the tags and the search text but not the category, which filtered() checks itself so that
// filtered_any_category() can share this function. The tags are those derived from the sound
// record, not the ones listed in the factory table.
bool PresetBrowser::matches(uint8_t id) const {
    const FactoryPreset p{id};
    const uint16_t tags = p.characters();
    // Each selected tag must be present, not just one of them. With Bright and Short selected the
    // mask is 5; a preset tagged only Bright gives 5 & 1 = 1, which differs from 5, so it is
    // rejected. An empty mask passes every preset.
    if ((character_mask & tags) != character_mask) return false;
    // Name, category and tag names are joined into one searchable string. The spaces between them
    // keep a search piece, which holds no space itself, from matching across the end of one word
    // and the start of the next.
    std::string hay(p.name());
    hay += ' ';
    hay += category_name(p.category());
    for (size_t b = 0; b < kCharacterCount; ++b)
        if (tags & (1u << b)) hay.append(" ").append(kCharacterNames[b]);
    // Both sides go through the same lower_case, so the comparison ignores case.
    hay = lower_case(hay);
    const std::string query = lower_case(search);
    // Each piece must occur somewhere, in whatever order and also inside a word: "dr ten" finds
    // "Tenor Drone". An empty search yields no pieces and so lets the preset through.
    for (std::string_view piece : split_unicode_space(query))
        if (hay.find(piece) == std::string::npos) return false;
    return true;
}

// Keeps the order of the given list, on which stepping and the choice of the first hit depend. The
// category is compared first because it is cheap, while matches() derives tags and builds strings
// for each id.
std::vector<uint8_t> PresetBrowser::filtered(std::span<const uint8_t> list) const {
    std::vector<uint8_t> out;
    for (uint8_t id : list)
        if ((category == kAllCategories || static_cast<uint8_t>(FactoryPreset{id}.category()) == category) &&
            matches(id))
            out.push_back(id);
    return out;
}

// Same as filtered() with the chosen category left out of account; search text and tags still
// apply.
std::vector<uint8_t> PresetBrowser::filtered_any_category(std::span<const uint8_t> list) const {
    std::vector<uint8_t> out;
    for (uint8_t id : list)
        if (matches(id)) out.push_back(id);
    return out;
}

// A search of nothing but spaces counts as empty, in line with matches(), where such text gives no
// pieces and excludes nothing.
bool PresetBrowser::filters_empty() const {
    return trim_unicode_space(search).empty() && category == kAllCategories && character_mask == 0;
}

// Reads only its arguments, not the state of the browser. The detail text has two sources: a
// status, if there is one, takes the place of the category name.
PresetHeader PresetBrowser::header(uint8_t current, bool modified,
                                   const std::optional<PresetStatus>& status) {
    // An id of 100 or more is replaced by 0 here, before it is used, so that the id sent in the
    // bar message below is in range as well: 120 shows Init and sends 0.
    const FactoryPreset p{static_cast<uint8_t>(current < kFactoryPresetCount ? current : 0)};
    PresetHeader h;
    h.name = std::string(p.name());
    h.modified = modified;
    if (status) {
        // Errors get a detail kind of their own; without a status, the kind keeps the default of
        // PresetHeader.
        h.detail = status->is_error ? PresetHeader::Detail::ErrorStatus : PresetHeader::Detail::Status;
        h.detail_text = status->title;
    } else {
        h.detail_text = std::string(category_name(p.category()));
    }
    // A modified sound has no factory preset to go back to; the browser's backup
    // (capture) keeps the edited sound instead.
    h.bar = PresetBrowserMessage::toggle(modified ? 255 : p.id);
    return h;
}

} // namespace orvel::presets

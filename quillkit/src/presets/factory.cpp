/*
 * Serves the factory presets by numeric id. Names, categories and listed characters come from a
 * constant table, while full records are built once by laying a row's model, vowel table and
 * routes over the result of factory_design. Records feed two further steps: deriving the character
 * mask from the sound settings, and adding default controller routes for the version returned by
 * sound(). The browsing helpers work on plain id lists and look up categories and characters
 * through FactoryPreset.
 */
#include "quillkit/src/presets/factory.h"

#include <array>

#include "quillkit/src/presets/factory_sounds.h"

namespace orvel::presets {
namespace {

// A used route of a factory sound besides slot 1 (Env1 -> Amp 1); slot 0 ends the list.
struct RouteSpec {
    // Counted from 1, so slot 2 is written to routes[1]. Entries a row leaves out are
    // zero-initialised, and their slot 0 makes build_record pass over them.
    uint8_t slot;
    ModSource source;
    ModDest destination;
    float amount;
};

// A row's position in kRows is the preset's numeric id and also the number passed to
// factory_design. Moving a row therefore pairs its name and routes with another design.
struct Row {
    const char* id;
    const char* name;
    PresetCategory category;
    // Bit mask handed out by listed_characters() only; characters() works its mask out from the
    // record instead.
    uint16_t characters;
    SoundModel model;
    VowelTable table;
    // Holds at most three routes; a preset that needs more must get them from its design or a
    // larger array.
    std::array<RouteSpec, 3> routes;
};

using C = PresetCategory;
using S = ModSource;
using D = ModDest;
constexpr SoundModel Fof = SoundModel::Fof, Vos = SoundModel::Vosim;
constexpr VowelTable Bas = VowelTable::Bass, Ten = VowelTable::Tenor, Alt = VowelTable::Alto,
                     Sop = VowelTable::Soprano;
// The two-letter masks are combined with | in a row, and __ is the zero mask for a preset that
// lists no character.
constexpr uint16_t __ = 0, Br = kBright, Dk = kDark, Sh = kShort, Su = kSustained, Ev = kEvolving, Wi = kWide;

// One row per preset, in id order: id, name, category, characters, model, vowel table,
// routes other than slot 1.
// clang-format off
constexpr Row kRows[kFactoryPresetCount] = {
    {"init", "Init", C::Init, __, Fof, Ten, {}},
    {"tenor_drone", "Tenor Drone", C::Drone, Su, Fof, Ten, {}},
    {"bass_choir", "Bass Choir", C::Vocal, Dk | Su | Ev | Wi, Fof, Bas, {{{2, S::Lfo1, D::VowelX, 0.06f}}}},
    {"alto_choir", "Alto Choir", C::Vocal, Su | Wi, Fof, Alt, {}},
    {"soprano_aah", "Soprano Aah", C::Vocal, Su, Fof, Sop, {{{3, S::Velocity, D::VibratoDepth, 0.2f}}}},
    {"cathedral_ooh", "Cathedral Ooh", C::Pad, Dk | Su | Ev | Wi, Fof, Ten, {{{2, S::Lfo1, D::VowelY, 0.12f}}}},
    {"whisper_choir", "Whisper Choir", C::Vocal, Dk | Su | Ev | Wi, Fof, Ten, {{{2, S::Lfo1, D::VowelX, 0.25f}}}},
    {"vowel_morph", "Vowel Morph", C::Pad, Su | Ev | Wi, Fof, Ten,
     {{{2, S::Lfo1, D::VowelX, 0.4f}, {7, S::Lfo2, D::VowelY, 0.3f}}}},
    {"talking_lead", "Talking Lead", C::Vocal, Dk | Ev, Fof, Ten,
     {{{4, S::ModWheel, D::VibratoDepth, 0.5f}, {5, S::Env2, D::VowelY, 0.5f}, {6, S::Env2, D::VowelX, -0.25f}}}},
    {"overtone_singer", "Overtone Singer", C::Lead, Dk | Su | Ev, Fof, Ten,
     {{{2, S::Lfo1, D::F2Freq, 0.45f}, {4, S::ModWheel, D::F2Freq, 0.6f}}}},
    {"monks", "Monks", C::Drone, Dk | Su | Ev | Wi, Fof, Bas, {}},
    {"sub_octave", "Sub-octave Drone", C::Drone, Su | Ev, Fof, Ten, {{{2, S::Lfo1, D::Octave, 0.1f}}}},
    {"throat_drone", "Throat Drone", C::Drone, Dk | Su | Ev, Fof, Bas, {}},
    {"fof_bell", "FOF Bell", C::Bell, Br, Fof, Sop, {}},
    {"glass_pluck", "Glass Pluck", C::Pluck, Br | Sh, Fof, Sop, {{{3, S::Velocity, D::Bandwidth, 0.3f}}}},
    {"wood_grain", "Wood Grain", C::Pluck, Dk | Sh, Fof, Bas, {}},
    {"grain_kalimba", "Grain Kalimba", C::Pluck, Dk | Sh, Fof, Alt, {}},
    {"vosim_lead", "VOSIM Buzz Lead", C::Lead, Br, Vos, Ten, {{{4, S::ModWheel, D::FormantShift, 0.4f}}}},
    {"vosim_robot", "VOSIM Robot", C::Fx, Br | Ev, Vos, Ten,
     {{{7, S::Lfo2, D::VowelX, 0.45f}, {8, S::Lfo2, D::VowelY, -0.3f}}}},
    {"vosim_bass", "VOSIM Bass", C::Bass, Dk | Ev, Vos, Bas, {{{5, S::Env2, D::FormantShift, 0.5f}}}},
    {"formant_sweep", "Formant Sweep", C::Lead, Ev | Wi, Fof, Ten, {{{5, S::Env2, D::FormantShift, 0.6f}}}},
    {"ghost_voices", "Ghost Voices", C::Fx, Dk | Su | Ev | Wi, Fof, Alt, {{{2, S::Lfo1, D::VowelX, 0.2f}}}},
    {"tenor_solo", "Tenor Solo", C::Vocal, __, Fof, Ten, {{{2, S::Velocity, D::VibratoDepth, 0.25f}}}},
    {"bass_profundo", "Bass Profundo", C::Vocal, Dk | Su, Fof, Bas, {}},
    {"soprano_ee", "Soprano Ee", C::Vocal, Br | Su, Fof, Sop, {}},
    {"gregorian_orvel", "Gregorian Orvel", C::Vocal, Dk | Su | Wi, Fof, Ten, {}},
    {"bulgarian_voices", "Bulgarian Voices", C::Vocal, Br | Su, Fof, Alt, {}},
    {"boys_choir", "Boys' Choir", C::Vocal, Dk | Su | Wi, Fof, Sop, {}},
    {"gospel_ooh_aah", "Gospel Ooh-Aah", C::Vocal, Dk | Su | Wi, Fof, Alt,
     {{{2, S::ModWheel, D::VowelY, 0.75f}, {3, S::ModWheel, D::VowelX, -0.25f}}}},
    {"scat_voice", "Scat Voice", C::Vocal, Dk | Ev, Fof, Ten,
     {{{2, S::Env2, D::VowelY, 0.6f}, {3, S::Env2, D::VowelX, -0.3f}}}},
    {"humming", "Humming", C::Vocal, Dk | Su, Fof, Ten, {}},
    {"opera_diva", "Opera Diva", C::Vocal, Br | Su, Fof, Sop, {}},
    {"choir_pad", "Choir Pad", C::Pad, Su | Ev | Wi, Fof, Ten, {}},
    {"frozen_breath", "Frozen Breath", C::Pad, Dk | Su | Ev | Wi, Fof, Ten,
     {{{2, S::Lfo1, D::VowelX, 0.3f}, {3, S::Lfo1, D::VowelY, 0.2f}}}},
    {"celestial_ee", "Celestial Ee", C::Pad, Br | Su | Ev | Wi, Fof, Sop, {{{2, S::Lfo1, D::FormantShift, 0.08f}}}},
    {"vowel_tide", "Vowel Tide", C::Pad, Su | Ev | Wi, Fof, Ten,
     {{{2, S::Lfo1, D::VowelX, 0.45f}, {3, S::Lfo2, D::VowelY, 0.35f}}}},
    {"dusk_choir", "Dusk Choir", C::Pad, Dk | Su | Ev | Wi, Fof, Alt, {}},
    {"glass_choir", "Glass Choir", C::Pad, Su | Ev | Wi, Fof, Ten, {}},
    {"octave_pad", "Octave Pad", C::Pad, Su | Ev | Wi, Fof, Ten, {}},
    {"vosim_pad", "VOSIM Pad", C::Pad, Br | Su | Ev | Wi, Vos, Ten, {{{2, S::Lfo1, D::Rise, 0.3f}}}},
    {"aurora", "Aurora", C::Pad, Su | Ev | Wi, Fof, Alt,
     {{{2, S::Lfo1, D::FormantShift, 0.2f}, {3, S::Lfo2, D::F2Freq, 0.25f}}}},
    {"tibetan_orvel", "Tibetan Orvel", C::Drone, Dk | Su | Ev | Wi, Fof, Bas, {}},
    {"didgeridoo", "Didgeridoo", C::Drone, Dk | Ev, Fof, Bas, {{{2, S::Lfo1, D::F2Freq, 0.5f}}}},
    {"cave_drone", "Cave Drone", C::Drone, Dk | Su | Ev | Wi, Fof, Bas, {{{2, S::Lfo1, D::VowelY, 0.1f}}}},
    {"harmonic_drone", "Harmonic Drone", C::Drone, Dk | Su | Ev, Fof, Ten, {{{2, S::Lfo1, D::F2Freq, 0.6f}}}},
    {"shruti_box", "Shruti Box", C::Drone, Br | Su | Ev | Wi, Vos, Ten, {{{2, S::Lfo1, D::Amp, 0.12f}}}},
    {"tubular_bell", "Tubular Bell", C::Bell, __, Fof, Ten, {}},
    {"glass_bell", "Glass Bell", C::Bell, Br, Fof, Sop, {}},
    {"temple_bowl", "Temple Bowl", C::Bell, Dk | Wi, Fof, Bas, {}},
    {"gamelan", "Gamelan", C::Bell, __, Fof, Alt, {}},
    {"music_box", "Music Box", C::Bell, Br | Sh, Fof, Sop, {}},
    {"crystal_chime", "Crystal Chime", C::Bell, Br | Wi, Fof, Sop,
     {{{2, S::Velocity, D::Bandwidth, 0.25f}, {3, S::Velocity, D::FormantShift, 0.15f}}}},
    {"bell_choir", "Bell Choir", C::Bell, Dk | Ev | Wi, Fof, Ten,
     {{{2, S::Env2, D::VowelY, 0.45f}, {3, S::Env2, D::VowelX, -0.2f}}}},
    {"koto_grain", "Koto Grain", C::Pluck, Sh | Ev, Fof, Ten, {{{2, S::Env2, D::FormantShift, 0.25f}}}},
    {"harp_vowel", "Harp Vowel", C::Pluck, Sh, Fof, Alt, {}},
    {"vocal_pluck", "Vocal Pluck", C::Pluck, Sh, Fof, Ten, {}},
    {"vosim_pluck", "VOSIM Pluck", C::Pluck, Br | Sh | Ev, Vos, Ten, {{{2, S::Env2, D::FormantShift, 0.5f}}}},
    {"rubber_pluck", "Rubber Pluck", C::Pluck, Sh | Ev, Fof, Bas,
     {{{2, S::Env2, D::FormantShift, 0.6f}, {3, S::Env2, D::Bandwidth, 0.4f}}}},
    {"sung_lead", "Sung Lead", C::Lead, __, Fof, Ten, {{{2, S::ModWheel, D::VibratoDepth, 0.5f}}}},
    {"theremin_voice", "Theremin Voice", C::Lead, Dk, Fof, Sop, {}},
    {"wah_lead", "Wah Lead", C::Lead, Ev, Fof, Ten,
     {{{2, S::Lfo1, D::VowelY, 0.4f}, {3, S::Lfo1, D::VowelX, -0.15f}}}},
    {"screaming_vosim", "Screaming VOSIM", C::Lead, Br, Vos, Ten, {{{2, S::ModWheel, D::VowelY, -0.4f}}}},
    {"overtone_whistle", "Overtone Whistle", C::Lead, Dk, Fof, Ten, {{{2, S::ModWheel, D::F2Freq, 0.5f}}}},
    {"talkbox_lead", "Talkbox Lead", C::Lead, Br | Ev, Vos, Ten,
     {{{2, S::Env2, D::VowelY, 0.6f}, {3, S::Env2, D::VowelX, 0.4f}}}},
    {"octave_lead", "Octave Lead", C::Lead, __, Fof, Ten,
     {{{2, S::Aftertouch, D::Octave, 0.34f}, {3, S::ModWheel, D::Octave, 0.34f}}}},
    {"silk_lead", "Silk Lead", C::Lead, __, Fof, Alt,
     {{{2, S::Aftertouch, D::F2Freq, 0.3f}, {3, S::Aftertouch, D::VibratoDepth, 0.3f}}}},
    {"choir_bass", "Choir Bass", C::Bass, Dk, Fof, Bas, {}},
    {"formant_bass", "Formant Bass", C::Bass, Ev, Fof, Bas, {{{2, S::Env2, D::VowelY, 0.4f}}}},
    {"wah_bass", "Wah Bass", C::Bass, Dk | Ev, Vos, Bas,
     {{{2, S::Env2, D::VowelY, 0.6f}, {3, S::Env2, D::VowelX, -0.3f}}}},
    {"sub_grain_bass", "Sub Grain Bass", C::Bass, Dk, Fof, Bas, {}},
    {"growl_bass", "Growl Bass", C::Bass, Br | Ev, Vos, Bas,
     {{{2, S::Lfo2, D::FormantShift, 0.3f}, {3, S::ModWheel, D::VowelX, 0.4f}}}},
    {"talking_bass", "Talking Bass", C::Bass, Br | Ev, Fof, Bas, {{{2, S::Env2, D::VowelX, -0.6f}}}},
    {"pluck_bass", "Pluck Bass", C::Bass, Dk | Sh, Fof, Bas, {{{2, S::Velocity, D::Bandwidth, 0.3f}}}},
    {"vowel_piano", "Vowel Piano", C::Keys, __, Fof, Ten, {{{2, S::Velocity, D::FormantShift, 0.2f}}}},
    {"vox_organ", "Vox Organ", C::Keys, Ev | Wi, Fof, Ten, {{{2, S::Lfo2, D::Amp, 0.1f}, {3, S::Lfo2, D::Pan, 0.3f}}}},
    {"electric_grain", "Electric Grain", C::Keys, Dk | Ev, Fof, Alt,
     {{{2, S::Lfo2, D::Amp, 0.15f}, {3, S::Velocity, D::Bandwidth, 0.2f}}}},
    {"reed_keys", "Reed Keys", C::Keys, Br, Vos, Ten, {}},
    {"clav_vowel", "Clav Vowel", C::Keys, Br, Vos, Ten, {{{2, S::Velocity, D::VowelY, 0.3f}}}},
    {"celesta_grain", "Celesta Grain", C::Keys, Dk | Sh, Fof, Sop, {}},
    {"grain_kick", "Grain Kick", C::Percussion, Dk | Sh, Fof, Bas, {{{2, S::Env2, D::Pitch, 0.6f}}}},
    {"vocal_snare", "Vocal Snare", C::Percussion, Sh, Fof, Ten, {{{2, S::Env2, D::Pitch, 0.4f}}}},
    {"tom_grain", "Tom Grain", C::Percussion, Dk | Sh, Fof, Bas, {{{2, S::Env2, D::Pitch, 0.2f}}}},
    {"beatbox_hat", "Beatbox Hat", C::Percussion, Br | Sh, Fof, Sop, {{{2, S::Random, D::FormantShift, 0.15f}}}},
    {"wood_block", "Wood Block", C::Percussion, Dk | Sh, Fof, Alt, {}},
    {"cowbell_grain", "Cowbell Grain", C::Percussion, Dk | Sh, Fof, Ten, {}},
    {"vowel_strings", "Vowel Strings", C::Strings, Br | Su | Wi, Vos, Ten, {}},
    {"cello_voice", "Cello Voice", C::Strings, Br, Fof, Bas, {{{2, S::Velocity, D::FormantShift, 0.1f}}}},
    {"viola_ensemble", "Viola Ensemble", C::Strings, Su | Wi, Fof, Alt, {}},
    {"pizzicato_grain", "Pizzicato Grain", C::Strings, Sh | Wi, Fof, Ten, {}},
    {"bowed_glass", "Bowed Glass", C::Strings, Su | Ev | Wi, Fof, Sop, {}},
    {"vowel_brass", "Vowel Brass", C::Brass, Br | Ev, Vos, Ten,
     {{{2, S::Env2, D::FormantShift, 0.3f}, {3, S::Velocity, D::FormantShift, 0.15f}}}},
    {"muted_trumpet", "Muted Trumpet", C::Brass, Dk | Ev, Vos, Ten,
     {{{2, S::Env2, D::VowelY, 0.4f}, {3, S::ModWheel, D::VowelY, 0.4f}}}},
    {"french_horn", "French Horn", C::Brass, Dk | Ev, Fof, Ten, {{{2, S::Env2, D::FormantShift, 0.12f}}}},
    {"brass_section", "Brass Section", C::Brass, Br | Ev | Wi, Vos, Ten,
     {{{2, S::Env2, D::FormantShift, 0.25f}, {3, S::Velocity, D::VowelY, 0.2f}}}},
    {"tuba_grain", "Tuba Grain", C::Brass, Dk | Ev, Vos, Bas, {{{2, S::Env2, D::FormantShift, 0.2f}}}},
    {"babble", "Babble", C::Fx, Ev, Fof, Ten, {{{2, S::Lfo1, D::VowelX, 0.45f}, {3, S::Lfo2, D::VowelY, 0.35f}}}},
    {"alien_choir", "Alien Choir", C::Fx, Su | Ev | Wi, Fof, Ten,
     {{{2, S::Random, D::FormantShift, 0.6f}, {3, S::Lfo1, D::FormantShift, 0.25f}}}},
    {"granular_rain", "Granular Rain", C::Fx, Br | Su | Ev | Wi, Fof, Sop,
     {{{2, S::Lfo2, D::Octave, 0.5f}, {3, S::Lfo2, D::Pan, 0.6f}}}},
    {"dalek", "Dalek", C::Fx, Br | Ev, Vos, Ten, {{{2, S::Lfo2, D::Amp, 0.9f}, {3, S::ModWheel, D::VowelX, 0.4f}}}},
    {"haunted_wind", "Haunted Wind", C::Fx, Dk | Su | Ev | Wi, Fof, Ten,
     {{{2, S::Lfo1, D::VowelX, 0.5f}, {3, S::Lfo2, D::FormantShift, 0.3f}}}},
};
// clang-format on

constexpr const Row& row(uint8_t id) {
    // An id past the table reads row 0. record() uses the same fallback, so the name and the sound
    // returned for such an id still belong to the same preset.
    return kRows[id < kFactoryPresetCount ? id : 0];
}

// Copies one member out of each row into an array of its own. The pack expands to kRows[0].*field,
// kRows[1].*field and so on, which gives the adjacent pointers a span needs; inside kRows they lie
// a whole Row apart.
template <size_t... I>
constexpr std::array<const char*, kFactoryPresetCount> column(const char* Row::*field,
                                                              std::index_sequence<I...>) {
    return {kRows[I].*field...};
}

// The factory record: the preset's design with its row's model, vowel table and routes.
PresetRecord build_record(uint8_t id, const Row& r) {
    // The design comes first because the assignments below overwrite parts of it: model and vowel
    // table are replaced outright, while a route slot the row doesn't name keeps what the design
    // put there.
    PresetRecord rec = factory_design(id);
    rec.model = static_cast<uint8_t>(r.model);
    rec.vowel_table = static_cast<uint8_t>(r.table);
    for (const RouteSpec& s : r.routes) {
        // Without this test the slot 0 of a blank entry would index routes[-1], and a slot above
        // kRouteCount would write past the end.
        if (s.slot < 1 || s.slot > kRouteCount) continue;
        // Routes keep their listed slot and are not packed together: vowel_morph's slots 2 and 7
        // go to routes[1] and routes[6]. The field order here is amount, destination, source,
        // unlike the order in RouteSpec.
        rec.routes[s.slot - 1] = {s.amount, s.destination, s.source};
    }
    return rec;
}

// The first call builds all the records and later calls return the same array. The language makes
// initialisation of a function-local static thread-safe, so concurrent first callers wait until
// the table is complete.
const std::array<PresetRecord, kFactoryPresetCount>& records() {
    static const auto table = [] {
        std::array<PresetRecord, kFactoryPresetCount> t{};
        for (size_t i = 0; i < kFactoryPresetCount; ++i)
            t[i] = build_record(static_cast<uint8_t>(i), kRows[i]);
        return t;
    }();
    return table;
}

// Both arrays follow row order, so an index into either one is the numeric preset id.
constexpr auto kIds = column(&Row::id, std::make_index_sequence<kFactoryPresetCount>{});
constexpr auto kNames = column(&Row::name, std::make_index_sequence<kFactoryPresetCount>{});

} // namespace

// The span views a constant with static storage, so it stays valid for the whole run and the
// caller frees nothing.
std::span<const char* const> factory_preset_ids() {
    return kIds;
}
std::span<const char* const> factory_preset_names() {
    return kNames;
}

std::string_view category_name(PresetCategory c) {
    // The cast allows a value outside the enumeration, for instance one made from a stored number;
    // such a value gives an empty name instead of reading past the names.
    const auto i = static_cast<size_t>(c);
    return i < kPresetCategoryCount ? kPresetCategoryNames[i] : std::string_view();
}

std::string_view FactoryPreset::name() const {
    return row(id).name;
}
PresetCategory FactoryPreset::category() const {
    return row(id).category;
}
uint16_t FactoryPreset::listed_characters() const {
    return row(id).characters;
}
// Worked out again on each call. Editing the mask in a row leaves this result alone, while editing
// the row's routes or model can change it.
uint16_t FactoryPreset::characters() const {
    return derive_characters(record(id));
}

// Bright and Dark exclude each other through the else branch, and a sound may get neither. The
// remaining characters are tested independently of that pair. The thresholds are inclusive except
// for the -24 sum and the 0.8 vowel_x limit.
uint16_t derive_characters(const PresetRecord& r) {
    uint16_t mask = 0;
    const float s = r.formant_db[2] + r.formant_db[3] + r.formant_db[4];
    const bool vosim = r.model == static_cast<uint8_t>(SoundModel::Vosim);
    // Bright needs a sum above -24 plus one of three further conditions. With a sum of -12 and
    // vowel_x 0.5, a Vosim sound is Bright through the last condition, while a Fof sound fails all
    // three and, being neither at vowel_x 0.85 nor down at -36, isn't Dark either.
    if (s > -24.0f && (s >= 6.0f || r.vowel_x <= 0.35f || (r.vowel_x < 0.8f && vosim)))
        mask |= kBright;
    else if ((r.vowel_x >= 0.85f && r.vowel_y <= 0.3f) || s <= -36.0f)
        mask |= kDark;
    // Short and Sustained can't both be set, because their sustain ranges don't overlap. A sustain
    // of 0.3 sets neither, and so does a sustain of 0 with a release of 2.
    if (r.sustain <= 0.05f && r.release <= 1.2f) mask |= kShort;
    if (r.sustain >= 0.5f && r.release >= 1.0f) mask |= kSustained;
    // A slow attack is enough for Evolving even when no route qualifies.
    bool moving = r.attack >= 0.8f;
    for (const PresetRoute& route : r.routes) {
        const bool env_or_lfo = route.source == ModSource::Env2 || route.source == ModSource::Lfo1 ||
                                route.source == ModSource::Lfo2;
        // Only the source and the destination count; the amount isn't looked at. An Env2 route to
        // Pitch, as in grain_kick, doesn't make a sound Evolving, and neither does a route from
        // Velocity, Random or the mod wheel.
        if (env_or_lfo && route.destination != ModDest::None && route.destination != ModDest::Pitch)
            moving = true;
    }
    if (moving) mask |= kEvolving;
    // Any one of the three is enough: a reverb mix of 0.5 gives Wide even with no chorus and no
    // spread.
    if (r.effects.reverb_mix >= 0.5f || r.effects.chorus_mix >= 0.3f || r.spread >= 0.7f) mask |= kWide;
    return mask;
}

// Bit b selects kCharacterNames[b], so names come out in bit order, lowest first. Bits at or above
// kCharacterCount are ignored, and a zero mask gives an empty list.
std::vector<std::string_view> character_names(uint16_t mask) {
    std::vector<std::string_view> out;
    for (size_t b = 0; b < kCharacterCount; ++b)
        if (mask & (1u << b)) out.emplace_back(kCharacterNames[b]);
    return out;
}

// Union of the derived masks, which tells which characters occur at least once among the given
// presets. Repeated ids change nothing and an empty list gives 0.
uint16_t characters_present(std::span<const uint8_t> ids) {
    uint16_t mask = 0;
    for (uint8_t id : ids)
        mask |= FactoryPreset{id}.characters();
    // Keeps the seven lowest bits; an eighth character flag would be lost here until this constant
    // is widened.
    return mask & 0x7f;
}

// The outer loop makes the category order win, and ids keep their given order inside a group. If
// ids 5, 1, 7 belong to categories 0, 2, 0, the category list {2, 0} yields 1, 5, 7. Ids whose
// category isn't listed are left out, and a category listed twice repeats its ids.
std::vector<uint8_t> grouped_by_category(std::span<const uint8_t> categories, std::span<const uint8_t> ids) {
    std::vector<uint8_t> out;
    out.reserve(ids.size());
    for (uint8_t c : categories)
        for (uint8_t id : ids)
            if (static_cast<uint8_t>(FactoryPreset{id}.category()) == c) out.push_back(id);
    return out;
}

// Passes the categories in enumeration order and the ids in table order, so presets of one
// category follow each other as they do in kRows.
std::vector<uint8_t> browse_order() {
    std::array<uint8_t, kPresetCategoryCount> categories{};
    std::array<uint8_t, kFactoryPresetCount> ids{};
    for (size_t i = 0; i < categories.size(); ++i)
        categories[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = static_cast<uint8_t>(i);
    return grouped_by_category(categories, ids);
}

// Returns a copy, so a caller may change the record without touching the shared table.
PresetRecord FactoryPreset::record(uint8_t id) {
    return records()[id < kFactoryPresetCount ? id : 0];
}

PresetRecord FactoryPreset::sound(uint8_t id) {
    return with_default_routes(record(id));
}

// Gives a sound routes for the mod wheel, aftertouch, velocity and breath where its record has
// none from that source. One used route from a source is enough to hold back all of that source's
// defaults: soprano_aah routes Velocity to VibratoDepth and so gets neither velocity default.
PresetRecord with_default_routes(const PresetRecord& record) {
    // Unused slots are skipped, so a source value left in one doesn't block a default.
    auto has_source = [&](ModSource s) {
        for (const PresetRoute& r : record.routes)
            if (r.used() && r.source == s) return true;
        return false;
    };
    // Decided on the record as given, before any default route is added.
    const bool add_mod_wheel = !has_source(ModSource::ModWheel);
    const bool add_aftertouch = !has_source(ModSource::Aftertouch);
    const bool add_velocity = !has_source(ModSource::Velocity);
    const bool add_breath = !has_source(ModSource::Breath);

    PresetRecord out = record;
    // Takes the first free slot from the front, which may lie between used ones: with slots 1, 2
    // and 7 used, the first default goes to slot 3. Used routes are never overwritten.
    auto add = [&](ModSource s, ModDest d, float amount) {
        for (PresetRoute& r : out.routes) {
            if (!r.used()) {
                r = {amount, d, s};
                return;
            }
        }
        // No empty slot: the route is dropped.
    };
    // The order of these calls is the priority when slots run short. With a single free slot and
    // no controller routed, only the mod wheel route fits and the later ones are dropped.
    if (add_mod_wheel) add(ModSource::ModWheel, ModDest::VibratoDepth, 0.5f);
    if (add_aftertouch) add(ModSource::Aftertouch, ModDest::VowelY, 0.3f);
    // Velocity is the one source with two defaults, so it can end up with only the FormantShift
    // route when a single slot is left.
    if (add_velocity) {
        add(ModSource::Velocity, ModDest::FormantShift, 0.1f);
        add(ModSource::Velocity, ModDest::Bandwidth, 0.2f);
    }
    if (add_breath) add(ModSource::Breath, ModDest::Breath, 0.5f);
    return out;
}

} // namespace orvel::presets

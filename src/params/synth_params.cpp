/*
 * Builds the instrument's parameter tree and flattens it into one ordered list of ids. The
 * constructor gives each parameter its name, default and range, takes the routing slots from a
 * factory sound, and only then calls param_map() to attach the change counter. param_map() asks
 * the nested groups for their short local ids and adds a prefix or a row number, so a group need
 * not know where it sits. The two must be kept in step: a parameter that is built but not listed
 * never reaches the change counter.
 */
#include "src/params/synth_params.h"

#include <cmath>
#include <string>

#include "quillkit/src/params/enums.h"
#include "quillkit/src/params/texts.h"
#include "quillkit/src/presets/factory.h"

namespace orvel {
namespace {

// The name and the formatter are taken by value and moved into the parameter. A unit, where one is
// given, carries its own leading space, as " Hz" does.
std::unique_ptr<fw::FloatParam> float_param(std::string name, float def, fw::FloatRange range,
                                            fw::FloatToText text, const char* unit = "") {
    auto p = std::make_unique<fw::FloatParam>(std::move(name), def, range);
    p->with_smoother(fw::Smoothing::linear(20.0f)).with_unit(unit).with_value_to_string(std::move(text));
    return p;
}

// 2^-1.5 as a literal: no dynamic initialisation for trees built during static init.
constexpr float kSkew15 = 0.35355338f;

// n counts from 1, hence the n - 1: slot 1 takes routes[0]. An n of 0 would become a huge index
// through the cast, so it must not be passed.
MatrixSlotParams slot_from_sound(int n, const presets::PresetRecord& sound) {
    const presets::PresetRoute& r = sound.routes[static_cast<size_t>(n - 1)];
    return MatrixSlotParams(n, r.source, r.destination, r.amount);
}

} // namespace

// n goes into the display names only: row 1 gives "F1 Freq Offset" and "F1 Level Offset". Both
// offsets default to 0.
FormantParams::FormantParams(int n)
    : hz(float_param("F" + std::to_string(n) + " Freq Offset", 0.0f,
                     fw::FloatRange::linear(-1000.0f, 1000.0f), format_signed_offset)),
      db(float_param("F" + std::to_string(n) + " Level Offset", 0.0f, fw::FloatRange::linear(-24.0f, 24.0f),
                     format_signed_offset)) {}

// These ids are the same for each row; SynthParams::param_map() tells the rows apart by passing
// the row number when it adds them.
ParamMap FormantParams::param_map() const {
    return {{"hz", *hz, ""}, {"db", *db, ""}};
}

// Members are initialised in the order the class declares them, whatever the order written here.
// None of these initialisers reads another member.
SynthParams::SynthParams()
    : preset(std::make_unique<fw::EnumParam>("Preset", 0, presets::factory_preset_names(),
                                             presets::factory_preset_ids())),
      model(std::make_unique<fw::EnumParam>("Model", 0, kSoundModelNames, kSoundModelIds)),
      rise(float_param("Rise", 3.0f, fw::FloatRange::skewed(0.3f, 20.0f, kSkew15), format_milliseconds)),
      g_dec(float_param("Decay", 1.0f, fw::FloatRange::skewed(0.1f, 4.0f, kSkew15), format_factor)),
      len(float_param("Length", 20.0f, fw::FloatRange::skewed(2.0f, 100.0f, 0.5f), format_milliseconds)),
      oct(float_param("Octave", 0.0f, fw::FloatRange::linear(0.0f, 3.0f), decimal_text(2))),
      vx(float_param("Vowel F2", 0.71f, fw::FloatRange::linear(0.0f, 1.0f), decimal_text(2))),
      vy(float_param("Vowel F1", 0.67f, fw::FloatRange::linear(0.0f, 1.0f), decimal_text(2))),
      table(std::make_unique<fw::EnumParam>("Table", int32_t(VowelTable::Tenor), kVowelTableNames,
                                            kVowelTableIds)),
      formants(indexed_array<kFormantRows>([](int n) { return FormantParams(n); })),
      vib_r(float_param("Vibrato", 5.5f, fw::FloatRange::skewed(0.1f, 12.0f, 0.5f), decimal_text(1), " Hz")),
      vib_d(float_param("Vibrato Depth", 15.0f, fw::FloatRange::skewed(0.0f, 100.0f, 0.5f), decimal_text(0),
                        " ct")),
      jitter(percent_param("Jitter", 0.05f)), breath(percent_param("Breath", 0.05f)),
      glide(float_param("Glide", 0.0f, fw::FloatRange::skewed(0.0f, 2.0f, 0.25f), format_seconds)),
      spread(percent_param("Spread", 0.3f)), env1("Env 1", 0.08f, 0.3f, 0.8f, 0.6f),
      env2("Env 2", 0.005f, 0.4f, 0.0f, 0.4f), lfo1(LfoParams("LFO 1", 0, 0.3f).with_sync().with_delay()),
      lfo2(LfoParams("LFO 2", 1, 2.0f).with_sync().with_delay()), mod([] {
          // The slot defaults are factory sound 0's routes, read here and nowhere else.
          const presets::PresetRecord sound = presets::FactoryPreset::sound(0);
          // The sound is fetched once for all slots and lent to the inner lambda by reference,
          // which holds because the array is complete before the outer lambda returns and drops
          // the sound.
          return indexed_array<kRouteSlotCount>([&](int n) { return slot_from_sound(n, sound); });
      }()),
      bend(bend_range_param()), vel(0.6f), fx(kFxDefaults), width(percent_param("Stereo Width", 1.0f)),
      gain(gain_param(0.0f, 12.0f)) {
    preset->with_flags(fw::kFlagNotAutomatable);
    // This has to stay in the body: param_map() dereferences the parameter pointers, so they must
    // all be built by then.
    fw::count_changes(param_map(), changes);
}

std::vector<fw::ParamMapEntry> SynthParams::param_map() {
    ParamMap out;
    // Nine entries, ten formant offsets and six more make the first 25; bend, width and gain stand
    // alone, and the groups supply the other 160. The number only spares regrowth of the vector,
    // so update it when parameters are added.
    out.reserve(188);
    out.insert(out.end(), {{"preset", *preset, ""},
                           {"model", *model, ""},
                           {"rise", *rise, ""},
                           {"g_dec", *g_dec, ""},
                           {"len", *len, ""},
                           {"oct", *oct, ""},
                           {"vx", *vx, ""},
                           {"vy", *vy, ""},
                           {"table", *table, ""}});
    for (size_t i = 0; i < kFormantRows; ++i) {
        // Rows are numbered from 1 here as in the constructor, so that formants[0] is listed under
        // "Formants 1" and holds the "F1" names.
        const int n = static_cast<int>(i) + 1;
        nested_array_param_ids(formants[i].param_map(), n, "Formants " + std::to_string(n), out);
    }
    out.insert(out.end(), {{"vib_r", *vib_r, ""},
                           {"vib_d", *vib_d, ""},
                           {"jitter", *jitter, ""},
                           {"breath", *breath, ""},
                           {"glide", *glide, ""},
                           {"spread", *spread, ""}});
    prefix_nested_param_ids(env1.param_map(), "env1_", "Env 1", out);
    prefix_nested_param_ids(env2.param_map(), "env2_", "Env 2", out);
    prefix_nested_param_ids(lfo1.param_map(), "lfo1_", "LFO 1", out);
    prefix_nested_param_ids(lfo2.param_map(), "lfo2_", "LFO 2", out);
    // The slots are nested two deep, so they are first numbered in a map of their own; the "mod_"
    // prefix and the "Mod matrix" group then go over the whole map at once.
    ParamMap slots;
    for (size_t i = 0; i < kRouteSlotCount; ++i) {
        const int n = static_cast<int>(i) + 1;
        nested_array_param_ids(mod[i].param_map(), n, "Mod slot " + std::to_string(n), slots);
    }
    prefix_nested_param_ids(std::move(slots), "mod_", "Mod matrix", out);
    out.push_back({"bend", *bend, ""});
    prefix_nested_param_ids(vel.param_map(), "vel_", "Velocity", out);
    prefix_nested_param_ids(fx.param_map(), "fx_", "Effects", out);
    out.push_back({"width", *width, ""});
    out.push_back({"gain", *gain, ""});
    return out;
}

void SynthParams::deserialize_fields(const fw::FieldMap& fields) {
    // The nested groups keep no fields either: one report covers them all.
    report_unknown_fields(fields);
}

} // namespace orvel

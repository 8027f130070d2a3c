#include "quillkit/src/presets/factory.h"

#include <array>
#include <cmath>

#include "quillkit/src/params/fx/fx_params.h"
#include "quillkit/src/presets/factory_sounds.h"

namespace orvel::presets {
namespace {

// A used route of a factory sound besides slot 1 (Env1 -> Amp 1); slot 0 ends the list.
struct RouteSpec {
    uint8_t slot;
    ModSource source;
    ModDest destination;
    float amount;
};

// What a row's velocity lift keeps of the timbre routes that FactoryPreset::sound adds for
// velocity (any Velocity route of the record suppresses them): nothing, the bandwidth route,
// or both routes.
enum class VelocityTimbre : uint8_t { None, Width, ShiftAndWidth };

struct Row {
    const char* id;
    const char* name;
    PresetCategory category;
    uint16_t characters;
    SoundModel model;
    VowelTable table;
    std::array<RouteSpec, 4> routes;
    float lift = 0.0f; // Velocity -> FxEqMidGain, 0 for none
    VelocityTimbre timbre = VelocityTimbre::None;
};

using C = PresetCategory;
using S = ModSource;
using D = ModDest;
using Vt = VelocityTimbre;
constexpr SoundModel Fof = SoundModel::Fof, Vos = SoundModel::Vosim;
constexpr VowelTable Bas = VowelTable::Bass, Ten = VowelTable::Tenor, Alt = VowelTable::Alto,
                     Sop = VowelTable::Soprano;
constexpr uint16_t __ = 0, Br = kBright, Dk = kDark, Sh = kShort, Su = kSustained, Ev = kEvolving, Wi = kWide;

// One row per preset, in id order: id, name, category, characters, model, vowel table,
// routes other than slot 1, the velocity lift and the velocity timbre it keeps.
// clang-format off
constexpr Row kRows[kFactoryPresetCount] = {
    {"init", "Init", C::Init, __, Fof, Ten, {}},
    {"tenor_drone", "Tenor Drone", C::Drone, Su, Fof, Ten, {}, 0.2f, Vt::ShiftAndWidth},
    {"bass_choir", "Bass Choir", C::Vocal, Dk | Su | Ev | Wi, Fof, Bas,
     {{{2, S::Lfo1, D::VowelX, 0.06f}, {6, S::KeyTrack, D::VowelY, 1}}}, 0.05f, Vt::Width},
    {"alto_choir", "Alto Choir", C::Vocal, Su | Wi, Fof, Alt,
     {{{5, S::KeyTrack, D::Bandwidth, 1}}}, 0.05f, Vt::ShiftAndWidth},
    {"soprano_aah", "Soprano Aah", C::Vocal, Su, Fof, Sop,
     {{{3, S::Velocity, D::VibratoDepth, 0.2f}, {7, S::KeyTrack, D::VowelY, 1}}}, 0.05f, Vt::None},
    {"cathedral_ooh", "Cathedral Ooh", C::Pad, Dk | Su | Ev | Wi, Fof, Ten,
     {{{2, S::Lfo1, D::VowelY, 0.12f}}}, 0.1f, Vt::ShiftAndWidth},
    {"whisper_choir", "Whisper Choir", C::Vocal, Dk | Su | Ev | Wi, Fof, Ten,
     {{{2, S::Lfo1, D::VowelX, 0.25f}}}, 0.05f, Vt::ShiftAndWidth},
    {"vowel_morph", "Vowel Morph", C::Pad, Su | Ev | Wi, Fof, Ten,
     {{{2, S::Lfo1, D::VowelX, 0.4f}, {7, S::Lfo2, D::VowelY, 0.3f}}}, 0.05f, Vt::Width},
    {"talking_lead", "Talking Lead", C::Vocal, Dk | Ev, Fof, Ten,
     {{{4, S::ModWheel, D::VibratoDepth, 0.5f}, {5, S::Env2, D::VowelY, 0.5f}, {6, S::Env2, D::VowelX, -0.25f}}}, 0.05f, Vt::Width},
    {"overtone_singer", "Overtone Singer", C::Lead, Dk | Su | Ev, Fof, Ten,
     {{{2, S::Lfo1, D::F2Freq, 0.45f}, {4, S::ModWheel, D::F2Freq, 0.6f}}}, 0.1f, Vt::Width},
    {"monks", "Monks", C::Drone, Dk | Su | Ev | Wi, Fof, Bas, {}, 0.1f, Vt::ShiftAndWidth},
    {"sub_octave", "Sub-octave Drone", C::Drone, Su | Ev, Fof, Ten,
     {{{2, S::Lfo1, D::Octave, 0.1f}}}, 0.1f, Vt::ShiftAndWidth},
    {"throat_drone", "Throat Drone", C::Drone, Dk | Su | Ev, Fof, Bas,
     {{{6, S::KeyTrack, D::VowelY, 0.5f}}}, 0.1f, Vt::Width},
    {"fof_bell", "FOF Bell", C::Bell, Br, Fof, Sop,
     {{{2, S::KeyTrack, D::Bandwidth, 1}}}, 0.05f, Vt::ShiftAndWidth},
    {"glass_pluck", "Glass Pluck", C::Pluck, Br | Sh, Fof, Sop,
     {{{3, S::Velocity, D::Bandwidth, 0.3f}, {7, S::KeyTrack, D::VowelY, 1}}}, 0.05f, Vt::None},
    {"wood_grain", "Wood Grain", C::Pluck, Dk | Sh, Fof, Bas, {}, 0.05f, Vt::ShiftAndWidth},
    {"grain_kalimba", "Grain Kalimba", C::Pluck, Dk | Sh, Fof, Alt,
     {{{5, S::KeyTrack, D::Bandwidth, 1}}}, 0.15f, Vt::ShiftAndWidth},
    {"vosim_lead", "VOSIM Buzz Lead", C::Lead, Br, Vos, Ten, {{{4, S::ModWheel, D::FormantShift, 0.4f}}}},
    {"vosim_robot", "VOSIM Robot", C::Fx, Br | Ev, Vos, Ten,
     {{{7, S::Lfo2, D::VowelX, 0.45f}, {8, S::Lfo2, D::VowelY, -0.3f}}}, 0.3f, Vt::Width},
    {"vosim_bass", "VOSIM Bass", C::Bass, Dk | Ev, Vos, Bas,
     {{{5, S::Env2, D::FormantShift, 0.5f}}}, 0.3f, Vt::Width},
    {"formant_sweep", "Formant Sweep", C::Lead, Ev | Wi, Fof, Ten,
     {{{5, S::Env2, D::FormantShift, 0.6f}}}, 0.05f, Vt::ShiftAndWidth},
    {"ghost_voices", "Ghost Voices", C::Fx, Dk | Su | Ev | Wi, Fof, Alt,
     {{{2, S::Lfo1, D::VowelX, 0.2f}}}, 0.1f, Vt::ShiftAndWidth},
    {"tenor_solo", "Tenor Solo", C::Vocal, __, Fof, Ten,
     {{{2, S::Velocity, D::VibratoDepth, 0.25f}}}, 0.05f, Vt::None},
    {"bass_profundo", "Bass Profundo", C::Vocal, Dk | Su, Fof, Bas,
     {{{5, S::KeyTrack, D::VowelY, 1}}}, 0.05f, Vt::ShiftAndWidth},
    {"soprano_ee", "Soprano Ee", C::Vocal, Br | Su, Fof, Sop,
     {{{5, S::KeyTrack, D::Bandwidth, 1}}}, 0.1f, Vt::ShiftAndWidth},
    {"gregorian_orvel", "Gregorian Orvel", C::Vocal, Dk | Su | Wi, Fof, Ten, {}, 0.05f, Vt::ShiftAndWidth},
    {"bulgarian_voices", "Bulgarian Voices", C::Vocal, Br | Su, Fof, Alt, {}, 0.05f, Vt::ShiftAndWidth},
    {"boys_choir", "Boys' Choir", C::Vocal, Dk | Su | Wi, Fof, Sop,
     {{{5, S::KeyTrack, D::VowelY, 0.5f}}}, 0.05f, Vt::ShiftAndWidth},
    {"gospel_ooh_aah", "Gospel Ooh-Aah", C::Vocal, Dk | Su | Wi, Fof, Alt,
     {{{2, S::ModWheel, D::VowelY, 0.75f}, {3, S::ModWheel, D::VowelX, -0.25f}, {6, S::KeyTrack, D::VowelY, 1}}}, 0.45f, Vt::Width},
    {"scat_voice", "Scat Voice", C::Vocal, Dk | Ev, Fof, Ten,
     {{{2, S::Env2, D::VowelY, 0.6f}, {3, S::Env2, D::VowelX, -0.3f}}}, 0.05f, Vt::Width},
    {"humming", "Humming", C::Vocal, Dk | Su, Fof, Ten,
     {{{5, S::KeyTrack, D::VowelY, 0.5f}}}, 0.05f, Vt::ShiftAndWidth},
    {"opera_diva", "Opera Diva", C::Vocal, Br | Su, Fof, Sop, {}, 0.05f, Vt::ShiftAndWidth},
    {"choir_pad", "Choir Pad", C::Pad, Su | Ev | Wi, Fof, Ten, {}, 0.05f, Vt::ShiftAndWidth},
    {"frozen_breath", "Frozen Breath", C::Pad, Dk | Su | Ev | Wi, Fof, Ten,
     {{{2, S::Lfo1, D::VowelX, 0.3f}, {3, S::Lfo1, D::VowelY, 0.2f}, {7, S::KeyTrack, D::VowelY, 1}}}, 0.05f, Vt::None},
    {"celestial_ee", "Celestial Ee", C::Pad, Br | Su | Ev | Wi, Fof, Sop,
     {{{2, S::Lfo1, D::FormantShift, 0.08f}, {6, S::KeyTrack, D::Bandwidth, 1}}}, 0.05f, Vt::Width},
    {"vowel_tide", "Vowel Tide", C::Pad, Su | Ev | Wi, Fof, Ten,
     {{{2, S::Lfo1, D::VowelX, 0.45f}, {3, S::Lfo2, D::VowelY, 0.35f}}}, 0.05f, Vt::Width},
    {"dusk_choir", "Dusk Choir", C::Pad, Dk | Su | Ev | Wi, Fof, Alt,
     {{{5, S::KeyTrack, D::VowelY, 1}}}, 0.05f, Vt::ShiftAndWidth},
    {"glass_choir", "Glass Choir", C::Pad, Su | Ev | Wi, Fof, Ten,
     {{{5, S::KeyTrack, D::Bandwidth, 1}}}, 0.15f, Vt::ShiftAndWidth},
    {"octave_pad", "Octave Pad", C::Pad, Su | Ev | Wi, Fof, Ten, {}, 0.05f, Vt::ShiftAndWidth},
    {"vosim_pad", "VOSIM Pad", C::Pad, Br | Su | Ev | Wi, Vos, Ten,
     {{{2, S::Lfo1, D::Rise, 0.3f}}}, 0.05f, Vt::ShiftAndWidth},
    {"aurora", "Aurora", C::Pad, Su | Ev | Wi, Fof, Alt,
     {{{2, S::Lfo1, D::FormantShift, 0.2f}, {3, S::Lfo2, D::F2Freq, 0.25f}, {7, S::KeyTrack, D::VowelY, 1}}}, 0.05f, Vt::None},
    {"tibetan_orvel", "Tibetan Orvel", C::Drone, Dk | Su | Ev | Wi, Fof, Bas,
     {{{5, S::KeyTrack, D::VowelY, 1}}}, 0.1f, Vt::ShiftAndWidth},
    {"didgeridoo", "Didgeridoo", C::Drone, Dk | Ev, Fof, Bas,
     {{{2, S::Lfo1, D::F2Freq, 0.5f}, {6, S::KeyTrack, D::VowelY, 1}}}, 0.1f, Vt::Width},
    {"cave_drone", "Cave Drone", C::Drone, Dk | Su | Ev | Wi, Fof, Bas,
     {{{2, S::Lfo1, D::VowelY, 0.1f}, {6, S::KeyTrack, D::VowelY, 1}}}, 0.3f, Vt::Width},
    {"harmonic_drone", "Harmonic Drone", C::Drone, Dk | Su | Ev, Fof, Ten,
     {{{2, S::Lfo1, D::F2Freq, 0.6f}, {6, S::KeyTrack, D::VowelY, 1}}}, 0.05f, Vt::Width},
    {"shruti_box", "Shruti Box", C::Drone, Br | Su | Ev | Wi, Vos, Ten,
     {{{2, S::Lfo1, D::Amp, 0.12f}, {6, S::KeyTrack, D::VowelY, 1}}}, 0.05f, Vt::Width},
    {"tubular_bell", "Tubular Bell", C::Bell, __, Fof, Ten,
     {{{5, S::KeyTrack, D::Bandwidth, 1}}}, 0.05f, Vt::ShiftAndWidth},
    {"glass_bell", "Glass Bell", C::Bell, Br, Fof, Sop, {{{6, S::KeyTrack, D::VowelY, 1}}}, 0.05f, Vt::Width},
    {"temple_bowl", "Temple Bowl", C::Bell, Dk | Wi, Fof, Bas, {}, 0.05f, Vt::ShiftAndWidth},
    {"gamelan", "Gamelan", C::Bell, __, Fof, Alt,
     {{{5, S::KeyTrack, D::VowelY, 1}}}, 0.05f, Vt::ShiftAndWidth},
    {"music_box", "Music Box", C::Bell, Br | Sh, Fof, Sop,
     {{{6, S::KeyTrack, D::VowelY, 1}}}, 0.15f, Vt::Width},
    {"crystal_chime", "Crystal Chime", C::Bell, Br | Wi, Fof, Sop,
     {{{2, S::Velocity, D::Bandwidth, 0.25f}, {3, S::Velocity, D::FormantShift, 0.15f},
       {8, S::Velocity, D::FormantShift, -0.15f}}}, 0.15f, Vt::None},
    {"bell_choir", "Bell Choir", C::Bell, Dk | Ev | Wi, Fof, Ten,
     {{{2, S::Env2, D::VowelY, 0.45f}, {3, S::Env2, D::VowelX, -0.2f}, {7, S::KeyTrack, D::VowelY, 0.5f}}}, 0.05f, Vt::None},
    {"koto_grain", "Koto Grain", C::Pluck, Sh | Ev, Fof, Ten,
     {{{2, S::Env2, D::FormantShift, 0.25f}}}, 0.05f, Vt::ShiftAndWidth},
    {"harp_vowel", "Harp Vowel", C::Pluck, Sh, Fof, Alt,
     {{{5, S::KeyTrack, D::Bandwidth, 1}}}, 0.05f, Vt::ShiftAndWidth},
    {"vocal_pluck", "Vocal Pluck", C::Pluck, Sh, Fof, Ten, {}, 0.05f, Vt::ShiftAndWidth},
    {"vosim_pluck", "VOSIM Pluck", C::Pluck, Br | Sh | Ev, Vos, Ten,
     {{{2, S::Env2, D::FormantShift, 0.5f}}}, 0.05f, Vt::ShiftAndWidth},
    {"rubber_pluck", "Rubber Pluck", C::Pluck, Sh | Ev, Fof, Bas,
     {{{2, S::Env2, D::FormantShift, 0.6f}, {3, S::Env2, D::Bandwidth, 0.4f}}}, 0.05f, Vt::Width},
    {"sung_lead", "Sung Lead", C::Lead, __, Fof, Ten,
     {{{2, S::ModWheel, D::VibratoDepth, 0.5f}}}, 0.2f, Vt::ShiftAndWidth},
    {"theremin_voice", "Theremin Voice", C::Lead, Dk, Fof, Sop,
     {{{5, S::KeyTrack, D::Bandwidth, 1}}}, 0.05f, Vt::ShiftAndWidth},
    {"wah_lead", "Wah Lead", C::Lead, Ev, Fof, Ten,
     {{{2, S::Lfo1, D::VowelY, 0.4f}, {3, S::Lfo1, D::VowelX, -0.15f}}}, 0.05f, Vt::Width},
    {"screaming_vosim", "Screaming VOSIM", C::Lead, Br, Vos, Ten,
     {{{2, S::ModWheel, D::VowelY, -0.4f}}}, 0.15f, Vt::ShiftAndWidth},
    {"overtone_whistle", "Overtone Whistle", C::Lead, Dk, Fof, Ten,
     {{{2, S::ModWheel, D::F2Freq, 0.5f}}}, 0.05f, Vt::ShiftAndWidth},
    {"talkbox_lead", "Talkbox Lead", C::Lead, Br | Ev, Vos, Ten,
     {{{2, S::Env2, D::VowelY, 0.6f}, {3, S::Env2, D::VowelX, 0.4f}}}, 0.05f, Vt::Width},
    {"octave_lead", "Octave Lead", C::Lead, __, Fof, Ten,
     {{{2, S::Aftertouch, D::Octave, 0.34f}, {3, S::ModWheel, D::Octave, 0.34f}, {6, S::KeyTrack, D::VowelY, 1}}}, 0.1f, Vt::Width},
    {"silk_lead", "Silk Lead", C::Lead, __, Fof, Alt,
     {{{2, S::Aftertouch, D::F2Freq, 0.3f}, {3, S::Aftertouch, D::VibratoDepth, 0.3f}, {6, S::KeyTrack, D::VowelY, 1}}}, 0.05f, Vt::Width},
    {"choir_bass", "Choir Bass", C::Bass, Dk, Fof, Bas,
     {{{5, S::KeyTrack, D::VowelY, 1}}}, 0.2f, Vt::ShiftAndWidth},
    {"formant_bass", "Formant Bass", C::Bass, Ev, Fof, Bas,
     {{{2, S::Env2, D::VowelY, 0.4f}, {6, S::KeyTrack, D::VowelY, 0.5f}}}, 0.45f, Vt::None},
    {"wah_bass", "Wah Bass", C::Bass, Dk | Ev, Vos, Bas,
     {{{2, S::Env2, D::VowelY, 0.6f}, {3, S::Env2, D::VowelX, -0.3f}}}, 0.3f, Vt::Width},
    {"sub_grain_bass", "Sub Grain Bass", C::Bass, Dk, Fof, Bas,
     {{{5, S::KeyTrack, D::VowelY, 1}}}, 0.2f, Vt::ShiftAndWidth},
    {"growl_bass", "Growl Bass", C::Bass, Br | Ev, Vos, Bas,
     {{{2, S::Lfo2, D::FormantShift, 0.3f}, {3, S::ModWheel, D::VowelX, 0.4f}}}, 0.1f, Vt::Width},
    {"talking_bass", "Talking Bass", C::Bass, Br | Ev, Fof, Bas,
     {{{2, S::Env2, D::VowelX, -0.6f}, {7, S::KeyTrack, D::VowelY, 1}}}, 0.6f, Vt::None},
    {"pluck_bass", "Pluck Bass", C::Bass, Dk | Sh, Fof, Bas,
     {{{2, S::Velocity, D::Bandwidth, 0.3f}, {7, S::KeyTrack, D::VowelY, 1}}}, 0.3f, Vt::None},
    {"vowel_piano", "Vowel Piano", C::Keys, __, Fof, Ten,
     {{{2, S::Velocity, D::FormantShift, 0.2f}, {7, S::KeyTrack, D::VowelY, 1}}}, 0.05f, Vt::None},
    {"vox_organ", "Vox Organ", C::Keys, Ev | Wi, Fof, Ten,
     {{{2, S::Lfo2, D::Amp, 0.1f}, {3, S::Lfo2, D::Pan, 0.3f}}}, 0.1f, Vt::Width},
    {"electric_grain", "Electric Grain", C::Keys, Dk | Ev, Fof, Alt,
     {{{2, S::Lfo2, D::Amp, 0.15f}, {3, S::Velocity, D::Bandwidth, 0.2f}, {7, S::KeyTrack, D::VowelY, 1}}}, 0.05f, Vt::None},
    {"reed_keys", "Reed Keys", C::Keys, Br, Vos, Ten, {}, 0.1f, Vt::Width},
    {"clav_vowel", "Clav Vowel", C::Keys, Br, Vos, Ten,
     {{{2, S::Velocity, D::VowelY, 0.3f}}}, 0.05f, Vt::None},
    {"celesta_grain", "Celesta Grain", C::Keys, Dk | Sh, Fof, Sop,
     {{{5, S::KeyTrack, D::Bandwidth, 1}}}, 0.05f, Vt::ShiftAndWidth},
    {"grain_kick", "Grain Kick", C::Percussion, Dk | Sh, Fof, Bas,
     {{{2, S::Env2, D::Pitch, 0.6f}}}, 0.1f, Vt::ShiftAndWidth},
    {"vocal_snare", "Vocal Snare", C::Percussion, Sh, Fof, Ten,
     {{{2, S::Env2, D::Pitch, 0.4f}}}, 0.05f, Vt::ShiftAndWidth},
    {"tom_grain", "Tom Grain", C::Percussion, Dk | Sh, Fof, Bas,
     {{{2, S::Env2, D::Pitch, 0.2f}}}, 0.05f, Vt::ShiftAndWidth},
    {"beatbox_hat", "Beatbox Hat", C::Percussion, Br | Sh, Fof, Sop,
     {{{2, S::Random, D::FormantShift, 0.15f}}}, 0.05f, Vt::ShiftAndWidth},
    {"wood_block", "Wood Block", C::Percussion, Dk | Sh, Fof, Alt,
     {{{5, S::KeyTrack, D::Bandwidth, 1}}}, 0.05f, Vt::ShiftAndWidth},
    {"cowbell_grain", "Cowbell Grain", C::Percussion, Dk | Sh, Fof, Ten,
     {{{5, S::KeyTrack, D::Bandwidth, 1}}}, 0.05f, Vt::ShiftAndWidth},
    {"vowel_strings", "Vowel Strings", C::Strings, Br | Su | Wi, Vos, Ten, {}, 0.05f, Vt::ShiftAndWidth},
    {"cello_voice", "Cello Voice", C::Strings, Br, Fof, Bas,
     {{{2, S::Velocity, D::FormantShift, 0.1f}, {7, S::KeyTrack, D::VowelY, 1}}}, 0.1f, Vt::None},
    {"viola_ensemble", "Viola Ensemble", C::Strings, Su | Wi, Fof, Alt, {}, 0.1f, Vt::ShiftAndWidth},
    {"pizzicato_grain", "Pizzicato Grain", C::Strings, Sh | Wi, Fof, Ten, {}, 0.2f, Vt::ShiftAndWidth},
    {"bowed_glass", "Bowed Glass", C::Strings, Su | Ev | Wi, Fof, Sop,
     {{{5, S::KeyTrack, D::FormantShift, 1}}}, 0.3f, Vt::ShiftAndWidth},
    {"vowel_brass", "Vowel Brass", C::Brass, Br | Ev, Vos, Ten,
     {{{2, S::Env2, D::FormantShift, 0.3f}, {3, S::Velocity, D::FormantShift, 0.15f}}}, 0.05f, Vt::None},
    {"muted_trumpet", "Muted Trumpet", C::Brass, Dk | Ev, Vos, Ten,
     {{{2, S::Env2, D::VowelY, 0.4f}, {3, S::ModWheel, D::VowelY, 0.4f}}}, 0.15f, Vt::Width},
    {"french_horn", "French Horn", C::Brass, Dk | Ev, Fof, Ten,
     {{{2, S::Env2, D::FormantShift, 0.12f}, {6, S::KeyTrack, D::VowelY, 1}}}, 0.1f, Vt::Width},
    {"brass_section", "Brass Section", C::Brass, Br | Ev | Wi, Vos, Ten,
     {{{2, S::Env2, D::FormantShift, 0.25f}, {3, S::Velocity, D::VowelY, 0.2f}}}, 0.05f, Vt::None},
    {"tuba_grain", "Tuba Grain", C::Brass, Dk | Ev, Vos, Bas,
     {{{2, S::Env2, D::FormantShift, 0.2f}}}, 0.05f, Vt::ShiftAndWidth},
    {"babble", "Babble", C::Fx, Ev, Fof, Ten,
     {{{2, S::Lfo1, D::VowelX, 0.45f}, {3, S::Lfo2, D::VowelY, 0.35f}}}, 0.05f, Vt::Width},
    {"alien_choir", "Alien Choir", C::Fx, Su | Ev | Wi, Fof, Ten,
     {{{2, S::Random, D::FormantShift, 0.6f}, {3, S::Lfo1, D::FormantShift, 0.25f}}}, 0.05f, Vt::Width},
    {"granular_rain", "Granular Rain", C::Fx, Br | Su | Ev | Wi, Fof, Sop,
     {{{2, S::Lfo2, D::Octave, 0.5f}, {3, S::Lfo2, D::Pan, 0.6f}}}, 0.05f, Vt::Width},
    {"dalek", "Dalek", C::Fx, Br | Ev, Vos, Ten,
     {{{2, S::Lfo2, D::Amp, 0.9f}, {3, S::ModWheel, D::VowelX, 0.4f}}}, 0.05f, Vt::Width},
    {"haunted_wind", "Haunted Wind", C::Fx, Dk | Su | Ev | Wi, Fof, Ten,
     {{{2, S::Lfo1, D::VowelX, 0.5f}, {3, S::Lfo2, D::FormantShift, 0.3f}}}},
};
// clang-format on

constexpr const Row& row(uint8_t id) {
    return kRows[id < kFactoryPresetCount ? id : 0];
}

template <size_t... I>
constexpr std::array<const char*, kFactoryPresetCount> column(const char* Row::*field,
                                                              std::index_sequence<I...>) {
    return {kRows[I].*field...};
}

// The default performance routes of velocity: formants up and wider.
constexpr float kVelocityShift = 0.1f, kVelocityWidth = 0.2f;

// The velocity a design is voiced at.
constexpr float kDesignVelocity = 0.8f;
// The band velocity lifts in a design without a mid band of its own: wide, around 500 Hz.
constexpr float kLiftBandHz = 500.0f, kLiftBandQ = 0.3f;

// Velocity lifts the EQ's mid band (Velocity -> FxEqMidGain): the voices' levels alone rise by
// 5.7 dB from velocity 0.2 to 1, and their timbre routes hardly add to that. The band is
// lowered by the lift at the design velocity, so that a note at that velocity sounds as
// designed; a design without a mid band gets a wide one, around 500 Hz unless the design
// placed it (SoundBuilder::lift_band).
void centre_velocity_lift(PresetRecord& rec, float amount) {
    PresetEffects& e = rec.effects;
    if (e.eq_mix <= 0.0f || e.eq_mid_gain == 0.0f) {
        if (e.eq_mid_freq == PresetEffects{}.eq_mid_freq) e.eq_mid_freq = kLiftBandHz;
        e.eq_mid_q = kLiftBandQ, e.eq_mid_gain = 0.0f;
    }
    e.eq_mix = 1.0f; // the band in full: the lift is a level, not a blend
    // The route's amount is an offset in the normalised travel of the gain's range.
    e.eq_mid_gain -= kDesignVelocity * amount * 2.0f * kEqGainRangeDb;
}

// Writes a route into the highest-numbered empty slot, below the routes a row places, so that
// the default performance routes still find the lowest ones.
void add_last(PresetRecord& rec, ModSource source, ModDest destination, float amount) {
    for (size_t i = kRouteCount; i-- > 1;)
        if (!rec.routes[i].used()) {
            rec.routes[i] = {amount, destination, source};
            return;
        }
}

// The factory record: the preset's design with its row's model, vowel table and routes, and
// the velocity lift with the timbre routes it keeps.
PresetRecord build_record(uint8_t id, const Row& r) {
    PresetRecord rec = factory_design(id);
    rec.model = static_cast<uint8_t>(r.model);
    rec.vowel_table = static_cast<uint8_t>(r.table);
    for (const RouteSpec& s : r.routes) {
        if (s.slot < 1 || s.slot > kRouteCount) continue;
        rec.routes[s.slot - 1] = {s.amount, s.destination, s.source};
    }
    if (r.lift > 0.0f) {
        add_last(rec, ModSource::Velocity, ModDest::FxEqMidGain, r.lift);
        centre_velocity_lift(rec, r.lift);
        if (r.timbre != VelocityTimbre::None)
            add_last(rec, ModSource::Velocity, ModDest::Bandwidth, kVelocityWidth);
        if (r.timbre == VelocityTimbre::ShiftAndWidth)
            add_last(rec, ModSource::Velocity, ModDest::FormantShift, kVelocityShift);
    }
    return rec;
}

const std::array<PresetRecord, kFactoryPresetCount>& records() {
    static const auto table = [] {
        std::array<PresetRecord, kFactoryPresetCount> t{};
        for (size_t i = 0; i < kFactoryPresetCount; ++i)
            t[i] = build_record(static_cast<uint8_t>(i), kRows[i]);
        return t;
    }();
    return table;
}

constexpr auto kIds = column(&Row::id, std::make_index_sequence<kFactoryPresetCount>{});
constexpr auto kNames = column(&Row::name, std::make_index_sequence<kFactoryPresetCount>{});

} // namespace

std::span<const char* const> factory_preset_ids() {
    return kIds;
}
std::span<const char* const> factory_preset_names() {
    return kNames;
}

std::string_view category_name(PresetCategory c) {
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
uint16_t FactoryPreset::characters() const {
    return derive_characters(record(id));
}

uint16_t derive_characters(const PresetRecord& r) {
    uint16_t mask = 0;
    const float s = r.formant_db[2] + r.formant_db[3] + r.formant_db[4];
    const bool vosim = r.model == static_cast<uint8_t>(SoundModel::Vosim);
    if (s > -24.0f && (s >= 6.0f || r.vowel_x <= 0.35f || (r.vowel_x < 0.8f && vosim)))
        mask |= kBright;
    else if ((r.vowel_x >= 0.85f && r.vowel_y <= 0.3f) || s <= -36.0f)
        mask |= kDark;
    if (r.sustain <= 0.05f && r.release <= 1.2f) mask |= kShort;
    if (r.sustain >= 0.5f && r.release >= 1.0f) mask |= kSustained;
    bool moving = r.attack >= 0.8f;
    for (const PresetRoute& route : r.routes) {
        const bool env_or_lfo = route.source == ModSource::Env2 || route.source == ModSource::Lfo1 ||
                                route.source == ModSource::Lfo2;
        if (env_or_lfo && route.destination != ModDest::None && route.destination != ModDest::Pitch)
            moving = true;
    }
    if (moving) mask |= kEvolving;
    if (r.effects.reverb_mix >= 0.5f || r.effects.chorus_mix >= 0.3f || r.spread >= 0.7f) mask |= kWide;
    return mask;
}

std::vector<std::string_view> character_names(uint16_t mask) {
    std::vector<std::string_view> out;
    for (size_t b = 0; b < kCharacterCount; ++b)
        if (mask & (1u << b)) out.emplace_back(kCharacterNames[b]);
    return out;
}

uint16_t characters_present(std::span<const uint8_t> ids) {
    uint16_t mask = 0;
    for (uint8_t id : ids)
        mask |= FactoryPreset{id}.characters();
    return mask & 0x7f;
}

std::vector<uint8_t> grouped_by_category(std::span<const uint8_t> categories, std::span<const uint8_t> ids) {
    std::vector<uint8_t> out;
    out.reserve(ids.size());
    for (uint8_t c : categories)
        for (uint8_t id : ids)
            if (static_cast<uint8_t>(FactoryPreset{id}.category()) == c) out.push_back(id);
    return out;
}

std::vector<uint8_t> browse_order() {
    std::array<uint8_t, kPresetCategoryCount> categories{};
    std::array<uint8_t, kFactoryPresetCount> ids{};
    for (size_t i = 0; i < categories.size(); ++i)
        categories[i] = static_cast<uint8_t>(i);
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = static_cast<uint8_t>(i);
    return grouped_by_category(categories, ids);
}

PresetRecord FactoryPreset::record(uint8_t id) {
    return records()[id < kFactoryPresetCount ? id : 0];
}

PresetRecord FactoryPreset::sound(uint8_t id) {
    return with_default_routes(record(id));
}

PresetRecord with_default_routes(const PresetRecord& record) {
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
    auto add = [&](ModSource s, ModDest d, float amount) {
        for (PresetRoute& r : out.routes) {
            if (!r.used()) {
                r = {amount, d, s};
                return;
            }
        }
        // No empty slot: the route is dropped.
    };
    if (add_mod_wheel) add(ModSource::ModWheel, ModDest::VibratoDepth, 0.5f);
    if (add_aftertouch) add(ModSource::Aftertouch, ModDest::VowelY, 0.3f);
    if (add_velocity) {
        add(ModSource::Velocity, ModDest::FormantShift, kVelocityShift);
        add(ModSource::Velocity, ModDest::Bandwidth, kVelocityWidth);
    }
    if (add_breath) add(ModSource::Breath, ModDest::Breath, 0.5f);
    return out;
}

} // namespace orvel::presets

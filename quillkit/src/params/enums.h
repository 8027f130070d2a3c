// The instrument's enumerations: enumerators, display names (what hosts, menus and typed
// text use) and stable ids (what the saved state stores). The lists are part of the
// external interface; each is a static array usable as std::span<const char* const>.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvel {

/// The voice's sound model.
enum class SoundModel : uint8_t { Fof, Vosim };
// Position is the link between text and enumerator: enum_name indexes this array by the enum's
// value and enum_from_name casts the index back. Names, ids and enumerators must therefore keep
// one order and one length, here and in the lists below.
inline constexpr const char* const kSoundModelNames[] = {"Fof", "Vosim"};
inline constexpr const char* const kSoundModelIds[] = {"fof", "vosim"};

/// The four vowel tables.
enum class VowelTable : uint8_t { Bass, Tenor, Alto, Soprano };
inline constexpr const char* const kVowelTableNames[] = {"Bass", "Tenor", "Alto", "Soprano"};
inline constexpr const char* const kVowelTableIds[] = {"bass", "tenor", "alto", "soprano"};

/// The 13 modulation sources, in index order: enumerator, display name, stable id and
/// the code the modulation panel prints. ModVia is derived from the same list.
#define ORVEL_MOD_SOURCES(X)                                                                                 \
    X(Env1, "Env 1", "env1", "E1")                                                                           \
    X(Env2, "Env 2", "env2", "E2")                                                                           \
    X(Lfo1, "LFO 1", "lfo1", "L1")                                                                           \
    X(Lfo2, "LFO 2", "lfo2", "L2")                                                                           \
    X(Velocity, "Velocity", "vel", "VL")                                                                     \
    X(KeyTrack, "Key track", "key", "KT")                                                                    \
    X(ModWheel, "Mod wheel", "mw", "MW")                                                                     \
    X(PitchBend, "Pitch bend", "bend", "PB")                                                                 \
    X(Aftertouch, "Aftertouch", "at", "AT")                                                                  \
    X(Random, "Random", "rnd", "RN")                                                                         \
    X(Breath, "Breath", "breath", "BR")                                                                      \
    X(Pedal, "Pedal", "ped", "PD")                                                                           \
    X(PedalLatch, "Pedal latch", "ped_l", "PL")

// Each of these macros picks one column of the source list and ends in a comma, so that the
// expanded list is a complete initializer and a new row reaches the enums, names, ids and codes
// together.
#define ORVEL_MOD_SOURCE_ENUMERATOR(e, name, id, code) e,
#define ORVEL_MOD_SOURCE_NAME(e, name, id, code) name,
#define ORVEL_MOD_SOURCE_ID(e, name, id, code) id,
#define ORVEL_MOD_SOURCE_CODE(e, name, id, code) code,

// Values follow the row order, from Env1 = 0 to PedalLatch = 12. Moving a row renumbers the source
// and its via alike.
enum class ModSource : uint8_t { ORVEL_MOD_SOURCES(ORVEL_MOD_SOURCE_ENUMERATOR) };
inline constexpr const char* const kModSourceNames[] = {ORVEL_MOD_SOURCES(ORVEL_MOD_SOURCE_NAME)};
inline constexpr const char* const kModSourceIds[] = {ORVEL_MOD_SOURCES(ORVEL_MOD_SOURCE_ID)};
inline constexpr size_t kModSourceCount = std::size(kModSourceIds);
// What the modulation panel prints for a source.
inline constexpr const char* const kModSourceCodes[] = {ORVEL_MOD_SOURCES(ORVEL_MOD_SOURCE_CODE)};

/// The optional second source of a route: None, or source k - 1 at index k.
enum class ModVia : uint8_t { None, ORVEL_MOD_SOURCES(ORVEL_MOD_SOURCE_ENUMERATOR) };
// The entry for None is put in front by hand, which shifts the sources up by one: index 1 is "Env
// 1", index 13 "Pedal latch".
inline constexpr const char* const kModViaNames[] = {"\xE2\x80\x94",
                                                     ORVEL_MOD_SOURCES(ORVEL_MOD_SOURCE_NAME)};
// Sources and vias share their ids, so the enum type decides the result: "env1" is value 0 as a
// ModSource and 1 as a ModVia.
inline constexpr const char* const kModViaIds[] = {"none", ORVEL_MOD_SOURCES(ORVEL_MOD_SOURCE_ID)};
inline constexpr size_t kModViaCount = kModSourceCount + 1;

#undef ORVEL_MOD_SOURCE_ENUMERATOR
#undef ORVEL_MOD_SOURCE_NAME
#undef ORVEL_MOD_SOURCE_ID
#undef ORVEL_MOD_SOURCE_CODE

// The via that multiplies by `source`, and the source of a via other than None.
constexpr ModVia via_of(ModSource source) {
    // Env1 (0) becomes 1 and PedalLatch (12) becomes 13, leaving 0 free for None. The argument is
    // not range-checked.
    return static_cast<ModVia>(static_cast<uint8_t>(source) + 1);
}
constexpr std::optional<ModSource> via_source(ModVia via) {
    const auto i = static_cast<uint8_t>(via);
    // Both ends are tested before the subtraction: None would otherwise wrap to 255, and a number
    // of 14 or more cast to ModVia names no source.
    if (i == 0 || i >= kModViaCount) return std::nullopt;
    return static_cast<ModSource>(i - 1);
}

/// The routing destinations: 0 none, 1..14 the voice, 15..37 one effect parameter each.
enum class ModDest : uint8_t {
    // The numbers come from position alone, so an insertion moves every later destination along
    // with its name and id entries.
    None,
    Pitch,
    Pan,
    Amp,
    VowelX,
    VowelY,
    FormantShift,
    Bandwidth,
    Rise,
    Length,
    Octave,
    VibratoDepth,
    Jitter,
    // Shares its enumerator name with ModSource::Breath, but the ids differ: "brth" is this
    // destination, "breath" the source.
    Breath,
    F2Freq,
    // Effect destinations run unbroken from here, so subtracting kFirstFxDest gives the effect
    // target index: 0 for this one, 22 for FxEqHighGain.
    FxFilterCutoff,
    FxFilterResonance,
    FxFilterMix,
    FxDistDrive,
    FxDistTone,
    FxDistMix,
    FxChorusRate,
    FxChorusDepth,
    FxChorusMix,
    FxFlangerRate,
    FxFlangerDepth,
    FxFlangerFeedback,
    FxFlangerMix,
    FxDelayTime,
    FxDelayFeedback,
    FxDelayMix,
    FxReverbSize,
    FxReverbDamp,
    FxReverbMix,
    FxEqLowGain,
    FxEqMidFreq,
    FxEqMidGain,
    FxEqHighGain,
};
// Counts None as well, so valid values are 0..37.
inline constexpr size_t kModDestCount = 38;
// The first destination that moves an effect parameter (effect target index 0).
inline constexpr uint8_t kFirstFxDest = 15;
// Equals kModDestCount - kFirstFxDest, 38 - 15. No assert below ties it to them, so it has to be
// changed by hand with the list.
inline constexpr size_t kFxTargetCount = 23;
// These names are spelled without spaces and lookup is exact: "VowelX" is found, "Vowel X" is not.
inline constexpr const char* const kModDestNames[] = {
    "None",
    "Pitch",
    "Pan",
    "Amp",
    "VowelX",
    "VowelY",
    "FormantShift",
    "Bandwidth",
    "Rise",
    "Length",
    "Octave",
    "VibratoDepth",
    "Jitter",
    "Breath",
    "F2Freq",
    "FxFilterCutoff",
    "FxFilterResonance",
    "FxFilterMix",
    "FxDistDrive",
    "FxDistTone",
    "FxDistMix",
    "FxChorusRate",
    "FxChorusDepth",
    "FxChorusMix",
    "FxFlangerRate",
    "FxFlangerDepth",
    "FxFlangerFeedback",
    "FxFlangerMix",
    "FxDelayTime",
    "FxDelayFeedback",
    "FxDelayMix",
    "FxReverbSize",
    "FxReverbDamp",
    "FxReverbMix",
    "FxEqLowGain",
    "FxEqMidFreq",
    "FxEqMidGain",
    "FxEqHighGain",
};
// The asserts compare only the length of this array, not its order; two swapped ids would still
// build and make each text select the other destination. Once an id is renamed, the old text no
// longer finds its value.
inline constexpr const char* const kModDestIds[] = {
    "none",
    "pitch",
    "pan",
    "amp",
    "vx",
    "vy",
    "shift",
    "bw",
    "rise",
    "len",
    "oct",
    "vibd",
    "jit",
    "brth",
    "f2",
    "fx_filter_cutoff",
    "fx_filter_resonance",
    "fx_filter_mix",
    "fx_dist_drive",
    "fx_dist_tone",
    "fx_dist_mix",
    "fx_chorus_rate",
    "fx_chorus_depth",
    "fx_chorus_mix",
    "fx_flanger_rate",
    "fx_flanger_depth",
    "fx_flanger_feedback",
    "fx_flanger_mix",
    "fx_delay_time",
    "fx_delay_feedback",
    "fx_delay_mix",
    "fx_reverb_size",
    "fx_reverb_damp",
    "fx_reverb_mix",
    "fx_eq_low_gain",
    "fx_eq_mid_freq",
    "fx_eq_mid_gain",
    "fx_eq_high_gain",
};

/// The LFO shapes.
enum class LfoShape : uint8_t { Sine, Triangle, Saw, ReverseSaw, Square, SampleAndHold };
inline constexpr const char* const kLfoShapeNames[] = {"Sine", "Tri", "Saw", "Rsaw", "Square", "S&H"};
// Ids need to be unique only within one enum; "sine" and "tri" occur again for ChorusShape.
inline constexpr const char* const kLfoShapeIds[] = {"sine", "tri", "saw", "rsaw", "sq", "sh"};

/// The tempo-sync note lengths; Off (shown "Hz") runs free.
enum class SyncDivision : uint8_t {
    // The value indexes three arrays: names, ids and beat lengths. Off takes index 0 in each of
    // them.
    Off,
    Bars4,
    Bars2,
    Bar,
    Half,
    Quarter,
    QuarterTriplet,
    // The order is not strictly by length: this one lasts 0.75 quarter notes but follows
    // QuarterTriplet at 2/3. Compare kSyncDivisionBeats, not enumerators, to find the longer of
    // two.
    EighthDotted,
    Eighth,
    EighthTriplet,
    Sixteenth,
    SixteenthTriplet,
    ThirtySecond,
};
inline constexpr size_t kSyncDivisionCount = 13;
inline constexpr const char* const kSyncDivisionNames[] = {
    "Hz", "4/1", "2/1", "1/1", "1/2", "1/4", "1/4T", "1/8D", "1/8", "1/8T", "1/16", "1/16T", "1/32",
};
// A bare number counts whole bars and an underscore stands for the fraction stroke: "4" is Bars4
// with 16 quarter notes, "1_4" is Quarter with one.
inline constexpr const char* const kSyncDivisionIds[] = {
    "off", "4", "2", "1", "1_2", "1_4", "1_4t", "1_8d", "1_8", "1_8t", "1_16", "1_16t", "1_32",
};
// Length in quarter notes of divisions 1..12 (index 0 unused: no sync).
inline constexpr float kSyncDivisionBeats[] = {
    0.0f, 16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 2.0f / 3.0f, 0.75f, 0.5f, 1.0f / 3.0f, 0.25f, 1.0f / 6.0f, 0.125f,
};

/// The effect filter's modes.
enum class FilterMode : uint8_t { Lowpass, Highpass, Bandpass, Notch };
inline constexpr const char* const kFilterModeNames[] = {"Lowpass", "Highpass", "Bandpass", "Notch"};
inline constexpr const char* const kFilterModeIds[] = {"lp", "hp", "bp", "notch"};

/// The distortion's transfer shapes.
enum class DistShape : uint8_t { Soft, Hard, Fold };
inline constexpr const char* const kDistShapeNames[] = {"Soft", "Hard", "Fold"};
inline constexpr const char* const kDistShapeIds[] = {"soft", "hard", "fold"};

/// The chorus and flanger LFO shapes.
enum class ChorusShape : uint8_t { Sine, Triangle };
inline constexpr const char* const kChorusShapeNames[] = {"Sine", "Triangle"};
inline constexpr const char* const kChorusShapeIds[] = {"sine", "tri"};

/// The delay's types.
enum class DelayType : uint8_t { Digital, PingPong, Tape, Bbd };
// Text and id differ by more than case here: typed text must have the hyphen of "Ping-Pong", while
// the id is "pingpong".
inline constexpr const char* const kDelayTypeNames[] = {"Digital", "Ping-Pong", "Tape", "BBD"};
inline constexpr const char* const kDelayTypeIds[] = {"digital", "pingpong", "tape", "bbd"};

/// The reverb's engines.
enum class ReverbType : uint8_t { Room, Hall, Plate };
inline constexpr const char* const kReverbTypeNames[] = {"Room", "Hall", "Plate"};
inline constexpr const char* const kReverbTypeIds[] = {"room", "hall", "plate"};

/// The rotary speaker's speeds.
enum class RotarySpeed : uint8_t { Stop, Slow, Fast };
inline constexpr const char* const kRotarySpeedNames[] = {"Stop", "Slow", "Fast"};
inline constexpr const char* const kRotarySpeedIds[] = {"stop", "slow", "fast"};

/// Display names and ids of an enumeration, by type (for generic code such as text writers).
template <typename E> struct EnumTexts;

// The primary template is only declared, so using the helpers below with an enum that has no line
// here fails to compile. The spans refer to the static arrays and copy nothing.
#define ORVEL_ENUM_TEXTS(E, NAMES, IDS)                                                                      \
    template <> struct EnumTexts<E> {                                                                        \
        static constexpr std::span<const char* const> names{NAMES};                                          \
        static constexpr std::span<const char* const> ids{IDS};                                              \
    };
ORVEL_ENUM_TEXTS(SoundModel, kSoundModelNames, kSoundModelIds)
ORVEL_ENUM_TEXTS(VowelTable, kVowelTableNames, kVowelTableIds)
ORVEL_ENUM_TEXTS(ModSource, kModSourceNames, kModSourceIds)
ORVEL_ENUM_TEXTS(ModVia, kModViaNames, kModViaIds)
ORVEL_ENUM_TEXTS(ModDest, kModDestNames, kModDestIds)
ORVEL_ENUM_TEXTS(LfoShape, kLfoShapeNames, kLfoShapeIds)
ORVEL_ENUM_TEXTS(SyncDivision, kSyncDivisionNames, kSyncDivisionIds)
ORVEL_ENUM_TEXTS(FilterMode, kFilterModeNames, kFilterModeIds)
ORVEL_ENUM_TEXTS(DistShape, kDistShapeNames, kDistShapeIds)
ORVEL_ENUM_TEXTS(ChorusShape, kChorusShapeNames, kChorusShapeIds)
ORVEL_ENUM_TEXTS(DelayType, kDelayTypeNames, kDelayTypeIds)
ORVEL_ENUM_TEXTS(ReverbType, kReverbTypeNames, kReverbTypeIds)
ORVEL_ENUM_TEXTS(RotarySpeed, kRotarySpeedNames, kRotarySpeedIds)
#undef ORVEL_ENUM_TEXTS

template <typename E> constexpr size_t enum_count() {
    // Taken from the names; it holds for the ids too only as long as both arrays have the same
    // length.
    return EnumTexts<E>::names.size();
}

// The display name of a value, or an empty text when the value is out of range.
template <typename E> constexpr std::string_view enum_name(E e) {
    // The check covers values cast from raw numbers: SoundModel 7 is not below 2 and gives an
    // empty view. That view's data() is null, so it must not be handed on as a C string.
    const auto i = static_cast<size_t>(e);
    return i < EnumTexts<E>::names.size() ? EnumTexts<E>::names[i] : std::string_view();
}

// Gives the text that enum_from_id turns back into the same value, as the ids within each enum are
// distinct.
template <typename E> constexpr std::string_view enum_id(E e) {
    const auto i = static_cast<size_t>(e);
    return i < EnumTexts<E>::ids.size() ? EnumTexts<E>::ids[i] : std::string_view();
}

// Lookup by stable id (state) and by display name (typed text; letter case counts).
template <typename E> constexpr std::optional<E> enum_from_id(std::string_view id) {
    // A linear scan that compares whole texts: "1_4" as a SyncDivision stops at index 5, Quarter,
    // and is not taken for a prefix of "1_4t".
    for (size_t i = 0; i < EnumTexts<E>::ids.size(); ++i)
        if (id == EnumTexts<E>::ids[i]) return static_cast<E>(i);
    // An unknown id gives no value rather than a default, which leaves the fallback to the caller.
    return std::nullopt;
}

// Names and ids are separate vocabularies: for LfoShape "Tri" is found here and "tri" only by
// enum_from_id.
template <typename E> constexpr std::optional<E> enum_from_name(std::string_view name) {
    for (size_t i = 0; i < EnumTexts<E>::names.size(); ++i)
        if (name == EnumTexts<E>::names[i]) return static_cast<E>(i);
    return std::nullopt;
}

static_assert(std::size(kModSourceNames) == kModSourceCount && std::size(kModSourceIds) == kModSourceCount);
static_assert(std::size(kModSourceCodes) == kModSourceCount);
static_assert(kModSourceCount == 13, "the source list is part of the saved state");
static_assert(std::size(kModViaNames) == kModViaCount && std::size(kModViaIds) == kModViaCount);
// Checks the offset of one at both ends of the list and in both directions.
static_assert(via_of(ModSource::PedalLatch) == ModVia::PedalLatch &&
              via_source(ModVia::Env1) == ModSource::Env1);
// The arrays take their size from their initializers, so an entry left out would go unnoticed
// without this count.
static_assert(std::size(kModDestNames) == kModDestCount && std::size(kModDestIds) == kModDestCount);
static_assert(std::size(kSyncDivisionNames) == kSyncDivisionCount &&
              std::size(kSyncDivisionIds) == kSyncDivisionCount);
// A missing length would otherwise let the last division index past the end of the array.
static_assert(std::size(kSyncDivisionBeats) == kSyncDivisionCount);
static_assert(std::size(kLfoShapeNames) == 6 && std::size(kLfoShapeIds) == 6);
// An enumerator inserted earlier fails here until the count is raised; one appended after
// FxEqHighGain has to take its place in this check.
static_assert(static_cast<size_t>(ModDest::FxEqHighGain) == kModDestCount - 1);
// A voice destination added ahead of the effects fails here until kFirstFxDest moves too;
// otherwise every effect target index would be off by one.
static_assert(static_cast<uint8_t>(ModDest::FxFilterCutoff) == kFirstFxDest);

} // namespace orvel

// The sound text: number format, writer layout, round trips and every reader error.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>

#include "quillkit/src/presets/effect_keys.h"
#include "quillkit/src/presets/factory.h"
#include "quillkit/src/presets/preset_text.h"
#include "src/params/synth_params.h"

namespace orvel::preset_text {
namespace {

using presets::FactoryPreset;
using presets::PresetRecord;

// getline drops the '\n', and the newline that ends the text adds no empty last entry, so the size
// is the number of lines. "a\nb\n" gives two entries. A '\r' would stay at the end of its entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// Replaces (or with an empty value removes) the line of `key`.
std::string with_line(std::string text, const std::string& key, const std::string& replacement) {
    // The leading newline anchors the search to a line start, so "width" finds its own line and
    // not the tail of "reverb_width". For the same reason the first line of the text can never be
    // matched.
    const size_t at = text.find("\n" + key + " = ");
    // An ASSERT macro returns without a value and so can't stand in a function that returns a
    // string. EXPECT records the missing key and lets the function run on.
    EXPECT_NE(at, std::string::npos) << key;
    const size_t end = text.find('\n', at + 1);
    // The newline before the key stays. The erased span runs from the key through the line's own
    // '\n', which is why the replacement brings a new one and a removal leaves no blank line. In
    // "h\nrise = 1\nx", at is 1 and end is 10, so 9 characters go from position 2.
    text.replace(at + 1, end - at, replacement.empty() ? "" : replacement + "\n");
    return text;
}

// Sound 0 is the base text of the reader tests. They alter chosen lines of it, so an error or a
// changed field can be traced to the altered line.
std::string init_text() {
    return write(FactoryPreset::sound(0));
}

// Numbers are written with just enough digits to read back as the same float, and never with an
// exponent. A third therefore needs eight decimals, while 0.3f gets one. The smallest subnormal
// spells out all its leading zeros, and negative zero loses its sign.
TEST(SoundTextNumbers, FormatTable) {
    const struct {
        float x;
        const char* text;
    } cases[] = {
        {-0.0f, "0"},
        {0.0f, "0"},
        {1.0f, "1"},
        {0.3f, "0.3"},
        {1.0f / 3.0f, "0.33333334"},
        {0.00001f, "0.00001"},
        {3e-7f, "0.0000003"},
        {1e20f, "100000000000000000000"},
        {20000.0f, "20000"},
        {-100.0f, "-100"},
        {1.5f, "1.5"},
        {-6.25f, "-6.25"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_number(c.x), c.text) << c.text;
    // The largest float is about 3.4e38, so written without an exponent it has 39 digits, with no
    // point and no sign.
    EXPECT_EQ(format_number(std::numeric_limits<float>::max()).size(), 39u);
}

TEST(SoundTextNumbers, EdgeFloatsRoundTripBitExact) {
    // These are the values where a decimal conversion is most likely to lose a bit: both ends of
    // the subnormal and normal ranges, infinities, and fractions without an exact binary form. The
    // literal 16777217 is 2^24 + 1, which a float can't hold, so the value tested is 16777216.
    const float values[] = {std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(),
                            std::bit_cast<float>(0x007fffffu), // largest subnormal
                            std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            1.0f / 3.0f,
                            1e20f,
                            0.1f,
                            16777217.0f,
                            123456.79f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    for (float v : values) {
        // The same value goes through a plain field, an effect field and a route amount, so a loss
        // of precision in any of these three places shows up.
        PresetRecord r;
        r.rise = v;
        r.effects.eq_mid_gain = v;
        r.routes[4].amount = v;
        const auto back = read(write(r));
        ASSERT_TRUE(back.ok()) << back.error();
        // Comparing bits is stricter than comparing floats, where 0 and -0 count as equal.
        EXPECT_EQ(std::bit_cast<uint32_t>(back->rise), std::bit_cast<uint32_t>(v)) << format_number(v);
        EXPECT_EQ(std::bit_cast<uint32_t>(back->effects.eq_mid_gain), std::bit_cast<uint32_t>(v));
        EXPECT_EQ(std::bit_cast<uint32_t>(back->routes[4].amount), std::bit_cast<uint32_t>(v));
    }
    // Negative zero and NaN stay out of the table above because their bits need not survive: the
    // text has only "0" for both zeros and a bare "nan" for NaN.
    PresetRecord r;
    r.rise = -0.0f;
    r.vowel_x = std::numeric_limits<float>::quiet_NaN();
    const auto back = read(write(r));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(std::bit_cast<uint32_t>(back->rise), 0u); // negative zero comes back as zero
    EXPECT_TRUE(std::isnan(back->vowel_x));
}

TEST(SoundTextWriter, LayoutOfEverySound) {
    // The counter is one byte wide, so the loop ends only while the number of factory sounds is
    // below 256.
    for (uint8_t id = 0; id < presets::kFactoryPresetCount; ++id) {
        const PresetRecord sound = FactoryPreset::sound(id);
        const std::string text = write(sound);
        ASSERT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find('\r'), std::string::npos);
        const auto lines = lines_of(text);
        // The header plus 124 keys: 30 ahead of the effects, 58 effect keys, width and gain_db, 5
        // formants with 2 keys each and 8 routes with 3 keys each. A new key changes this number
        // and the indices in the two key order tests. The id is cast to int because a uint8_t
        // would print as a character.
        ASSERT_EQ(lines.size(), 125u) << int(id);
        EXPECT_EQ(lines[0], "orvel-preset v1");
        // Starts at 1 because the header is the one line without " = ".
        for (size_t i = 1; i < lines.size(); ++i) {
            EXPECT_NE(lines[i].find(" = "), std::string::npos) << lines[i];
            EXPECT_EQ(lines[i].find("  "), std::string::npos) << lines[i];
        }
        const auto back = read(text);
        ASSERT_TRUE(back.ok()) << back.error();
        // The factory values have to come back exactly, with no tolerance. That holds because the
        // written digits identify each float.
        EXPECT_EQ(*back, sound) << int(id);
    }
}

TEST(SoundTextWriter, KeyOrder) {
    const auto lines = lines_of(init_text());
    std::vector<std::string> keys;
    // Skips the header, so keys[n] stands on lines[n + 1]. The checks on whole lines further down
    // write this offset as "1 +".
    for (size_t i = 1; i < lines.size(); ++i)
        keys.push_back(lines[i].substr(0, lines[i].find(" = ")));
    const std::vector<std::string> head = {
        "model",      "vowel_table",    "lfo1_rate",     "lfo1_shape",      "lfo1_sync",
        "lfo1_delay", "lfo2_rate",      "lfo2_shape",    "lfo2_sync",       "lfo2_delay",
        "rise",       "grain_decay",    "length",        "octave",          "vowel_x",
        "vowel_y",    "vib_rate",       "vib_depth",     "jitter",          "breath",
        "glide",      "spread",         "attack",        "decay",           "sustain",
        "release",    "mod_env_attack", "mod_env_decay", "mod_env_sustain", "mod_env_release",
        "dist_drive"};
    // Takes one key more than the 30 that come before the effects, so the place where the effect
    // block joins on is checked as well.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 31), head);
    // The effect block starts at index 30 and has 58 keys, so its last one is at 30 + 57 = 87 and
    // width follows at 88.
    EXPECT_EQ(keys[30 + 57], "rotary_mix");
    EXPECT_EQ(keys[88], "width");
    EXPECT_EQ(keys[89], "gain_db");
    // Formant keys alternate freq and db from index 90, so f5.db is at 90 + 2 * 4 + 1 = 99.
    EXPECT_EQ(keys[90], "f1.freq");
    EXPECT_EQ(keys[91], "f1.db");
    EXPECT_EQ(keys[99], "f5.db");
    // Each route takes three keys, src, dst and amt. Route n starts at 100 + 3 * (n - 1): 118 for
    // mod7, and 121 for mod8, whose amt is then 123.
    EXPECT_EQ(keys[100], "mod1.src");
    EXPECT_EQ(keys[123], "mod8.amt");
    // Init with its default routes: slot 7 is empty and keeps its source.
    EXPECT_EQ(lines[1 + 118], "mod7.src = Lfo2");
    EXPECT_EQ(lines[1 + 119], "mod7.dst = None");
    EXPECT_EQ(lines[1 + 120], "mod7.amt = 0");
    EXPECT_EQ(lines[1 + 100], "mod1.src = Env1");
    EXPECT_EQ(lines[1 + 101], "mod1.dst = Amp");
    EXPECT_EQ(lines[4], "lfo1_shape = Sine");
    EXPECT_EQ(lines[8], "lfo2_shape = Triangle");
    EXPECT_EQ(lines[5], "lfo1_sync = Off");
}

TEST(SoundTextWriter, EffectKeyOrder) {
    // Lines 32 to 89: the effect keys, the codes standing among the numbers.
    const std::vector<std::string> want = {
        "dist_drive",     "dist_tone",      "dist_mix",      "dist_shape",       "dist_bias",
        "dist_low_cut",   "dist_presence",  "dist_xover",    "dist_keep",        "chorus_rate",
        "chorus_depth",   "chorus_delay",   "chorus_mix",    "chorus_voices",    "chorus_spread",
        "chorus_shape",   "chorus_phase",   "chorus_tone",   "chorus_drift",     "delay_time",
        "delay_feedback", "delay_mix",      "delay_type",    "delay_low_cut",    "delay_high_cut",
        "reverb_size",    "reverb_damp",    "reverb_width",  "reverb_mix",       "reverb_type",
        "flanger_rate",   "flanger_depth",  "flanger_delay", "flanger_feedback", "flanger_mix",
        "flanger_shape",  "flanger_phase",  "flanger_damp",  "fxfilter_mode",    "fxfilter_cutoff",
        "fxfilter_res",   "fxfilter_mix",   "eq_low_cut",    "eq_low_freq",      "eq_low_gain",
        "eq_mid_freq",    "eq_mid_gain",    "eq_mid_q",      "eq_high_freq",     "eq_high_gain",
        "eq_high_cut",    "eq_mix",         "rotary_speed",  "rotary_brake",     "rotary_distance",
        "rotary_spread",  "rotary_balance", "rotary_mix"};
    const auto lines = lines_of(init_text());
    std::vector<std::string> keys;
    // Index 31 is the header plus the 30 keys that come before the effects.
    for (size_t i = 31; i < 31 + want.size(); ++i)
        keys.push_back(lines[i].substr(0, lines[i].find(" = ")));
    EXPECT_EQ(keys, want);
    // The loop below indexes fx_keys() by the length of the expected list, so a difference in
    // length has to stop the test here. Together the two checks tie the key table and the written
    // text to the same order.
    ASSERT_EQ(presets::fx_keys().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(presets::fx_keys()[i].key, want[i]);
}

TEST(SoundTextWriter, EnumerationFallbacksAndSpecialValues) {
    PresetRecord r;
    // Codes that have no name must still give text the reader accepts. Shapes 6 and 9 both become
    // Sine and sync 13 becomes Off, while sync 5 is a real code and keeps its name, Quarter.
    r.model = 7, r.vowel_table = 4, r.lfo_shape = {6, 9}, r.lfo_sync = {13, 5};
    // A voice count is written as a plain integer and a switch as true or false, unlike the coded
    // fields, which are written by name.
    r.effects.chorus_voices = 3, r.effects.rotary_brake = true;
    r.effects.delay_type = static_cast<uint8_t>(DelayType::PingPong);
    const std::string text = write(r);
    // The newlines on both sides make each entry match a whole line, so a longer key or a longer
    // value can't pass by accident.
    for (const char* want : {"\nmodel = Fof\n", "\nvowel_table = Bass\n", "\nlfo1_shape = Sine\n",
                             "\nlfo2_shape = Sine\n", "\nlfo1_sync = Off\n", "\nlfo2_sync = Quarter\n",
                             "\nchorus_voices = 3\n", "\nrotary_brake = true\n", "\ndelay_type = PingPong\n"})
        EXPECT_NE(text.find(want), std::string::npos) << want;
    EXPECT_EQ(gain_to_db(1.0f), 0.0f);
    // A gain of 0.00001 is 20 * log10(1e-5) = -100 dB, which is also the floor. Zero gain would
    // otherwise give minus infinity, and NaN lands on the floor too.
    EXPECT_EQ(gain_to_db(0.00001f), -100.0f);
    EXPECT_EQ(gain_to_db(0.0f), -100.0f);
    EXPECT_EQ(gain_to_db(std::numeric_limits<float>::quiet_NaN()), -100.0f);
}

TEST(SoundTextWriter, FromParametersMatchesTheAppliedSound) {
    for (uint8_t id : {0, 17, 42, 99}) {
        SynthParams params;
        const PresetRecord sound = FactoryPreset::sound(id);
        // apply returns a list of changes, and the test carries them out itself. Without this loop
        // the parameters would not take on the sound before sound_text reads them.
        for (const fw::ParamChange& c : sound.apply(params, id))
            c.param->set_normalized(c.normalized);
        // Slot 3 gets a via and a flip: the text carries neither.
        params.mod[2].via->set_plain(4);
        params.mod[2].flip->set_plain(true);
        const auto back = read(sound_text(params));
        ASSERT_TRUE(back.ok()) << back.error();
        const PresetRecord& r = *back;
        // Values pass through the normalized parameter range and back, so they return close but
        // not bit for bit. Times get a bound relative to their size: a rise of 100 may be off by
        // 0.01.
        EXPECT_NEAR(r.rise, sound.rise, 1e-4f * sound.rise);
        // The bound is absolute here because a level in dB can be zero or negative, where a
        // relative bound would shrink to nothing or turn negative.
        EXPECT_NEAR(r.gain_db, sound.gain_db, 1e-3f);
        EXPECT_NEAR(r.release, sound.release, 1e-4f * sound.release);
        for (size_t i = 0; i < presets::kRouteCount; ++i) {
            EXPECT_EQ(r.routes[i].source, sound.routes[i].source);
            EXPECT_EQ(r.routes[i].destination, sound.routes[i].destination);
            EXPECT_NEAR(r.routes[i].amount, sound.routes[i].amount, 1e-6f);
        }
        // Codes and counts must come back exactly, since a neighbouring code is a different model
        // or shape.
        EXPECT_EQ(r.model, sound.model);
        EXPECT_EQ(r.lfo_shape, sound.lfo_shape);
        EXPECT_NEAR(r.effects.reverb_mix, sound.effects.reverb_mix, 1e-6f);
        EXPECT_EQ(r.effects.chorus_voices, sound.effects.chorus_voices);
    }
}

// Reading goes in stages, and an earlier stage hides the faults of a later one: first the header,
// then the form of every line, then the values in a fixed order. That is why a bare header reports
// attack, the first key looked up, and not model, the first key written.
TEST(SoundTextReader, Errors) {
    const std::string init = init_text();
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "the clipboard is empty"},
        {"   ", "the clipboard doesn't hold a Orvel sound"},
        {"orvel-preset v2\n", "the clipboard doesn't hold a Orvel sound"},
        {"orvel-preset v1 # note\n", "the clipboard doesn't hold a Orvel sound"},
        {"orvel-preset v1", "missing key: attack"},
        {"orvel-preset v1\n\nmodel Fof\n", "line 3: expected `key = value`"},
        {"orvel-preset v1\n# c\n\n  \nmodel Fof\n", "line 5: expected `key = value`"},
        {with_line(init, "lfo1_shape", ""), "missing key: lfo1_shape"},
        {with_line(init, "reverb_mix", ""), "missing key: reverb_mix"},
        {with_line(init, "rise", "rise ="), "rise: cannot parse float from empty string"},
        {with_line(init, "rise", "rise = 1,5"), "rise: invalid float literal"},
        {with_line(init, "rise", "rise = 5 Hz"), "rise: invalid float literal"},
        {with_line(init, "rise", "rise = 0x10"), "rise: invalid float literal"},
        {with_line(init, "chorus_voices", "chorus_voices ="),
         "chorus_voices: cannot parse integer from empty string"},
        {with_line(init, "chorus_voices", "chorus_voices = 2.5"),
         "chorus_voices: invalid digit found in string"},
        {with_line(init, "chorus_voices", "chorus_voices = -"),
         "chorus_voices: invalid digit found in string"},
        {with_line(init, "chorus_voices", "chorus_voices = 2147483648"),
         "chorus_voices: number too large to fit in target type"},
        {with_line(init, "chorus_voices", "chorus_voices = -2147483649"),
         "chorus_voices: number too small to fit in target type"},
        {with_line(init, "rotary_brake", "rotary_brake = True"),
         "rotary_brake: expected true/false, got True"},
        {with_line(init, "mod3.dst", "mod3.dst = f1freq"), "unknown mod3.dst: f1freq"},
        {with_line(init, "model", "model = RSaw"), "unknown model: RSaw"},
        {with_line(init, "lfo2_shape", "lfo2_shape = sine"), "unknown lfo2_shape: sine"},
        {with_line(init, "delay_type", "delay_type = bbd"), "unknown delay_type: bbd"},
        // Several faults: the first in reading order wins (envelopes, LFOs, routes, model,
        // voice values, table, formants, voice values, effects, width and gain).
        {with_line(with_line(init, "gain_db", "gain_db = x"), "attack", "attack = x"),
         "attack: invalid float literal"},
        {with_line(with_line(init, "model", "model = x"), "mod8.amt", "mod8.amt = x"),
         "mod8.amt: invalid float literal"},
        {with_line(with_line(init, "vowel_table", "vowel_table = x"), "model", "model = x"),
         "unknown model: x"},
        {with_line(with_line(init, "dist_drive", "dist_drive = x"), "f5.db", ""), "missing key: f5.db"},
        {with_line(with_line(init, "width", ""), "chorus_voices", "chorus_voices = x"),
         "chorus_voices: invalid digit found in string"},
        {with_line(init, "lfo2_rate", "lfo2_rate = x") + "bad line\n", "line 126: expected `key = value`"},
    };
    for (const auto& c : cases) {
        const auto r = read(c.text);
        // error() is read only once the result is known to have failed. The expected message is
        // printed to show which row it was.
        ASSERT_FALSE(r.ok()) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
}

// The reader takes more spellings than the writer produces: short forms, display labels and number
// forms. Letter case still matters, as "sine" in the error table shows.
TEST(SoundTextReader, AcceptedSpellings) {
    const std::string init = init_text();
    const struct {
        const char* key;
        const char* value;
        uint8_t PresetRecord::*field8;
        int want;
    } enums[] = {
        {"lfo2_shape", "Tri", nullptr, 1},        {"lfo2_shape", "RSaw", nullptr, 3},
        {"lfo2_shape", "SampleHold", nullptr, 5}, {"lfo2_shape", "S&H", nullptr, 5},
        {"lfo2_shape", "Rsaw", nullptr, 3},       {"lfo2_shape", "Triangle", nullptr, 1},
    };
    for (const auto& e : enums) {
        const auto r = read(with_line(init, e.key, std::string(e.key) + " = " + e.value));
        ASSERT_TRUE(r.ok()) << r.error();
        // The check looks at the second LFO only, so every row has to use lfo2_shape. A row for
        // another key would need a check of its own.
        EXPECT_EQ(r->lfo_shape[1], e.want) << e.value;
    }
    // Returns the record so that a caller can test one field in the same expression. After a
    // failed read it reports the error and hands back a default record, so the field access stays
    // valid.
    auto read_ok = [&](const std::string& key, const std::string& value) {
        const auto r = read(with_line(init, key, key + " = " + value));
        EXPECT_TRUE(r.ok()) << key << " " << value << ": " << (r.ok() ? "" : r.error());
        return r.ok() ? *r : PresetRecord{};
    };
    EXPECT_EQ(read_ok("mod1.src", "Env 1").routes[0].source, ModSource::Env1);
    EXPECT_EQ(read_ok("mod1.src", "Mod wheel").routes[0].source, ModSource::ModWheel);
    // This spelling is accepted but selects no destination, while "f1freq" in lower case is an
    // error. The sound still loads, with the route left unconnected.
    EXPECT_EQ(read_ok("mod3.dst", "F1Freq").routes[2].destination, ModDest::None);
    EXPECT_EQ(read_ok("delay_type", "Ping-Pong").effects.delay_type, 1);
    EXPECT_EQ(read_ok("delay_type", "BBD").effects.delay_type, 3);
    EXPECT_EQ(read_ok("delay_type", "Bbd").effects.delay_type, 3);
    EXPECT_EQ(read_ok("lfo1_sync", "1/4").lfo_sync[0], 5);
    EXPECT_EQ(read_ok("lfo1_sync", "Quarter").lfo_sync[0], 5);
    EXPECT_EQ(read_ok("lfo1_sync", "Hz").lfo_sync[0], 0);
    // Voice counts are held within 1 to 4, so 9 gives 4 and 0 gives 1. The limit applies after
    // parsing, so a number too large for the integer type is still an error.
    EXPECT_EQ(read_ok("chorus_voices", "9").effects.chorus_voices, 4);
    EXPECT_EQ(read_ok("chorus_voices", "0").effects.chorus_voices, 1);
    EXPECT_EQ(read_ok("chorus_voices", "+3").effects.chorus_voices, 3);
    // Exponents are accepted on reading although the writer never produces them.
    EXPECT_EQ(read_ok("rise", "1e3").rise, 1000.0f);
    EXPECT_EQ(read_ok("rise", ".5").rise, 0.5f);
    EXPECT_EQ(read_ok("rise", "5.").rise, 5.0f);
    EXPECT_TRUE(std::isnan(read_ok("rise", "NaN").rise));
    EXPECT_EQ(read_ok("rise", "-Infinity").rise, -std::numeric_limits<float>::infinity());
    // Going beyond the float range is not an error: 1e39 is above the largest float, about 3.4e38,
    // and becomes infinity, while 1e-50 is below the smallest subnormal and becomes zero.
    EXPECT_EQ(read_ok("rise", "1e39").rise, std::numeric_limits<float>::infinity());
    EXPECT_EQ(read_ok("rise", "1e-50").rise, 0.0f);
    EXPECT_EQ(read_ok("rise", "99999").rise, 99999.0f); // no range check
}

TEST(SoundTextReader, LinesCommentsAndWhiteSpace) {
    const std::string init = init_text();
    // CR LF line ends, blanks around the header, comments, blank lines, keys in any
    // order, a repeated key (the later counts), an unknown key.
    std::string crlf;
    for (const std::string& l : lines_of(init))
        crlf += l + "\r\n";
    // 15 is the length of "orvel-preset v1". The CR LF after it stays, so the header is read with
    // blanks on both sides and a carriage return.
    crlf.replace(0, 15, " \t orvel-preset v1  ");
    crlf += "# a comment\r\n\r\n   \r\nrise = 7 # trailing note\r\nrise = 8\r\nunknown_key = 1\r\n = 1\r\n";
    auto r = read(crlf);
    ASSERT_TRUE(r.ok()) << r.error();
    PresetRecord want = FactoryPreset::sound(0);
    // Everything but rise must equal the base sound, which shows that the unknown key and the line
    // with an empty key change nothing. 8 is the last of three rise lines, counting the one
    // already in the text.
    want.rise = 8;
    EXPECT_EQ(*r, want);

    // Unicode white space around keys and values: NBSP, ideographic space, em space, NEL.
    std::string text = with_line(init, "vowel_x", "\xC2\xA0vowel_x\xE3\x80\x80=\xE2\x80\x83 0.25\xC2\x85\t");
    r = read(text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->vowel_x, 0.25f);
    // A value with a zero-width space (not white space) is not a number.
    r = read(with_line(init, "vowel_x", "vowel_x = 0.25\xE2\x80\x8B"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "vowel_x: invalid float literal");

    // key = a # b keeps a; key=a=b keeps a=b; the first '#' cuts even inside a value.
    auto map = parse_lines("h\nk = a # b\nj=a=b\nm = x#y=z\n");
    // The first line is taken as the header and skipped without a look at its content, so "h" is
    // enough here.
    ASSERT_TRUE(map.ok());
    EXPECT_EQ(*map->get("k"), "a");
    EXPECT_EQ(*map->get("j"), "a=b");
    // The comment is cut off before the line is split at '=', so the second '=' in "x#y=z" is
    // never seen.
    EXPECT_EQ(*map->get("m"), "x");
    EXPECT_EQ(map->size(), 3u);
    // The bytes are the line separator U+2028 and the paragraph separator U+2029, which are
    // trimmed like blanks.
    EXPECT_EQ(trim_space("\xE2\x80\xA8 x \xE2\x80\xA9"), "x");
    EXPECT_EQ(trim_space("\xE2\x80"), "\xE2\x80"); // a broken sequence is kept
}

TEST(SoundTextReader, OptionalKeysReadTheirDefaults) {
    std::string text = init_text();
    // Only keys not marked as required are taken out, since a missing required one, such as
    // reverb_mix, fails the read. with_line also reports any optional key that the writer left
    // out.
    for (const auto& k : presets::fx_keys())
        if (!k.required) text = with_line(text, k.key, "");
    text = with_line(with_line(text, "lfo1_sync", ""), "lfo1_delay", "");
    const auto r = read(text);
    ASSERT_TRUE(r.ok()) << r.error();
    // The whole effect block is compared, including the required keys still in the text. The test
    // therefore also relies on sound 0 having default values for those.
    EXPECT_EQ(r->effects, kFxDefaults);
    EXPECT_EQ(r->lfo_sync[0], 0);
    EXPECT_EQ(r->lfo_delay[0], 0.0f);
}

} // namespace
} // namespace orvel::preset_text

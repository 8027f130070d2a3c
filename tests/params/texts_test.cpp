// Value texts and typed-text parsers, as free functions and through the builders.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "quillkit/src/params/texts.h"

namespace orvel {
namespace {

// The formatter runs while the table is being built, and got holds its result. As got is a
// std::string, comparing it with want compares the characters and not the pointers.
struct TextCase {
    const char* what;
    std::string got;
    const char* want;
};

TEST(ValueTexts, Table) {
    // Several rows pin whether the unit is chosen before or after rounding. Milliseconds and
    // seconds choose first: 9.96 is below 10, so it keeps its decimal and reads 10.0 ms, and
    // 0.9996 s stays in milliseconds as 1000 ms. Hertz round first: 999.5 becomes 1000 and so
    // reads 1.0 kHz. Ties go to even, as with 0.125, which is exact in binary and gives 0.12. A
    // signed offset keeps the minus of -0.4 as -0, whereas decimal_text drops it.
    const TextCase cases[] = {
        {"offset 0", format_signed_offset(0.0f), "+0"},
        {"offset -0.4", format_signed_offset(-0.4f), "-0"},
        {"offset 999.5 ties to even", format_signed_offset(999.5f), "+1000"},
        {"offset 120", format_signed_offset(120.0f), "+120"},
        {"offset -6", format_signed_offset(-6.0f), "-6"},
        {"ms below 10 keeps a decimal", format_milliseconds(9.96f), "10.0 ms"},
        {"ms 10", format_milliseconds(10.0f), "10 ms"},
        {"ms 3", format_milliseconds(3.0f), "3.0 ms"},
        {"ms NaN takes whole digits", format_milliseconds(NAN), "nan ms"},
        {"seconds just below 1", format_seconds(0.9996f), "1000 ms"},
        {"seconds 1", format_seconds(1.0f), "1.00 s"},
        {"seconds 0", format_seconds(0.0f), "0 ms"},
        {"seconds 0.25", format_seconds(0.25f), "250 ms"},
        {"percent 0.05", format_percent(0.05f), "5%"},
        {"percent 1", format_percent(1.0f), "100%"},
        {"factor", format_factor(1.0f),
         "\xC3\x97"
         "1.00"},
        {"ms value", ms_value_to_string(0.25f), "250"},
        {"decimal -0.001 has no sign", decimal_text(-0.001f, 2), "0.00"},
        {"decimal -0.005f is just above -0.005", decimal_text(-0.005f, 2), "0.00"},
        {"decimal 0.015f is just below 0.015", decimal_text(0.015f, 2), "0.01"},
        {"decimal 0.125 ties to even", decimal_text(0.125f, 2), "0.12"},
        {"decimal 0 decimals", decimal_text(-0.4f, 0), "0"},
        {"decimal 3 decimals", decimal_text(0.0001f, 3), "0.000"},
        {"gain 0", gain_db_text(0.0f, 2), "-inf"},
        {"gain just below floor", gain_db_text(0.0000099f, 2), "-inf"},
        {"gain 1", gain_db_text(1.0f, 2), "0.00"},
        {"gain 0.5", gain_db_text(0.5f, 2), "-6.02"},
        {"gain 12 dB", gain_db_text(db_to_gain(12.0f), 2), "12.00"},
        {"hz 999.4", hz_khz_text(999.4f, 0), "999 Hz"},
        {"hz 999.6", hz_khz_text(999.6f, 0), "1.0 kHz"},
        {"hz 999.5 rounds up to kHz", hz_khz_text(999.5f, 0), "1.0 kHz"},
        {"hz 440", hz_khz_text(440.0f, 0), "440 Hz"},
        {"hz 1200", hz_khz_text(1200.0f, 0), "1.2 kHz"},
        {"hz 2 decimals", hz_khz_text(1234.5f, 2), "1.23 kHz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

// The gain is 10^(dB/20), so 12 dB gives about 3.98. At -100 dB the formula would give 0.00001,
// but the result must be exactly 0, and a NaN gives 0 as well.
TEST(ValueTexts, DbToGain) {
    EXPECT_FLOAT_EQ(db_to_gain(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(db_to_gain(12.0f), 3.9810719f);
    EXPECT_FLOAT_EQ(db_to_gain(-24.0f), 0.063095726f);
    EXPECT_EQ(db_to_gain(-100.0f), 0.0f);
    EXPECT_EQ(db_to_gain(NAN), 0.0f);
}

struct ParseCase {
    const char* text;
    // An empty value means that the parser must reject the text.
    std::optional<float> want;
};

// Runs one parser over its table. The parser's name is passed only to make the failure messages
// readable.
void expect_parses(const char* parser, std::optional<float> (*f)(std::string_view),
                   std::span<const ParseCase> cases) {
    for (const auto& c : cases) {
        const auto got = f(c.text);
        // Rejections are handled first, because reading *c.want further down needs a value.
        if (!c.want) {
            EXPECT_FALSE(got) << parser << "(\"" << c.text << "\") gave " << got.value_or(0);
            continue;
        }
        // A failed ASSERT leaves this helper, so the rows after a wrongly rejected text are not
        // tried in that run.
        ASSERT_TRUE(got) << parser << "(\"" << c.text << "\") rejected";
        // The tolerance is relative, one millionth of the wanted value. For a wanted 0 it is 0
        // too, so the silent gain has to match exactly.
        EXPECT_NEAR(*got, *c.want, std::abs(*c.want) * 1e-6f) << parser << "(\"" << c.text << "\")";
    }
}

TEST(TypedText, Percent) {
    // The number is divided by 100, so 50 gives 0.5 with or without the sign. Repeated signs are
    // accepted, but a sign without a number is not.
    const ParseCase cases[] = {
        {"50 %", 0.5f},        {"50%", 0.5f},           {"50", 0.5f},
        {"5 % %", 0.05f},      {"%", std::nullopt},     {"", std::nullopt},
        {"abc", std::nullopt}, {"nan %", std::nullopt}, {"inf", std::nullopt},
    };
    expect_parses("percent_parser", percent_parser, cases);
}

TEST(TypedText, GainDb) {
    // Negative infinity means silence and gives gain 0, even when cut short to -in, while positive
    // infinity is refused. The wanted gains go through db_to_gain, so this table tests the reading
    // of the text and leaves the conversion to the DbToGain test.
    const ParseCase cases[] = {
        {"-inf", 0.0f},
        {"-INF dB", 0.0f},
        {"-in", 0.0f},
        {"6 dB", db_to_gain(6.0f)},
        {"3dBFS", db_to_gain(3.0f)},
        {"0", 1.0f},
        {"-6.5e-1 db", db_to_gain(-0.65f)},
        {"dB", std::nullopt},
        // A NaN of decibels would read as gain 0 through db_to_gain; it is rejected.
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"+inf dB", std::nullopt},
        {"1000 dB", std::nullopt}, // overflows to an infinite gain
    };
    expect_parses("gain_db_parser", gain_db_parser, cases);
}

TEST(TypedText, Milliseconds) {
    // Typed numbers are milliseconds and the result is in seconds, so 25 gives 0.025. A text in
    // seconds is rejected and not converted.
    const ParseCase cases[] = {
        {"25ms", 0.025f},     {"25 ms", 0.025f},      {"25", 0.025f},           {"120msms", 0.12f},
        {"ms", std::nullopt}, {"25 s", std::nullopt}, {"inf ms", std::nullopt}, {"nan", std::nullopt},
    };
    expect_parses("ms_string_to_value", ms_string_to_value, cases);
}

TEST(TypedText, HzKhzAndNotes) {
    // Note names use equal temperament around A4 = 440 Hz. C4 lies nine semitones lower: 440 *
    // 2^(-9/12) is about 261.63. In C-1 the minus belongs to the octave. Cents follow a comma, so
    // +100 cents gives 440 * 2^(100/1200), about 466.16, and a comma with nothing after it is
    // rejected. 1e38 kHz does not fit a float once multiplied by 1000.
    const ParseCase cases[] = {
        {"440", 440.0f},
        {"440 Hz", 440.0f},
        {"440hz", 440.0f},
        {"1.2 kHz", 1200.0f},
        {"1.2KHZ", 1200.0f},
        {"A4", 440.0f},
        {"a4", 440.0f},
        {"A3", 220.0f},
        {"C4", 261.62558f},
        {"C#4", 277.18262f},
        {"C-1", 8.175799f},
        {"A4,+100 cents", 466.16376f},
        {"A4,-1200ct", 220.0f},
        {"A4, 50.", 452.89297f},
        {"A", std::nullopt},
        {"H4", std::nullopt},
        {"A4,", std::nullopt},
        {"1.2 k", std::nullopt},
        {"Hz", std::nullopt},
        {"inf Hz", std::nullopt},
        {"-inf kHz", std::nullopt},
        {"nan", std::nullopt},
        {"1e38 kHz", std::nullopt},
        {"C99999999", std::nullopt},
    };
    expect_parses("hz_khz_parser", hz_khz_parser, cases);
}

TEST(OffPair, UpperAndLowerEnds) {
    // The third argument is the value that reads as Off. Only that end does so: 19999 still reads
    // as a frequency, although it rounds to 20.0 kHz.
    const auto upper = off_text_pair(hz_khz_text(0), hz_khz_parser, 20000.0f, 1000.0f);
    EXPECT_EQ(upper.value_to_string(20000.0f), "Off");
    EXPECT_EQ(upper.value_to_string(19999.0f), "20.0 kHz");
    const auto lower = off_text_pair(hz_khz_text(0), hz_khz_parser, 20.0f, 1000.0f);
    EXPECT_EQ(lower.value_to_string(20.0f), "Off");
    EXPECT_EQ(lower.value_to_string(21.0f), "21 Hz");

    // The word is accepted in any letter case and gives back the end value of its own pair.
    EXPECT_EQ(upper.string_to_value("OFF"), 20000.0f);
    EXPECT_EQ(upper.string_to_value("Off"), 20000.0f);
    EXPECT_EQ(lower.string_to_value("off"), 20.0f);
    EXPECT_FALSE(upper.string_to_value("of")); // goes to the inner parser, which rejects it
    EXPECT_EQ(upper.string_to_value("5 kHz"), 5000.0f);
    EXPECT_FALSE(upper.string_to_value("inf"));
}

TEST(Builders, PercentMixBendGain) {
    // The builders join a range with a formatter and a parser, so these checks go through the
    // finished parameter and include the clamping that the free parsers do not do.
    auto pct = percent_param("Jitter", 0.05f);
    EXPECT_EQ(pct->text(), "5%");
    EXPECT_EQ(pct->parse_text("50 %"), 0.5f);
    EXPECT_FALSE(pct->parse_text("%"));
    EXPECT_EQ(pct->parse_text("250%"), 1.0f); // clamped into the range

    auto mix = mix_param("Dist Mix", 0.0f);
    EXPECT_EQ(mix->text(), "0.00");
    EXPECT_EQ(mix->smoother().style(), fw::Smoothing::linear(20.0f));

    auto bend = bend_range_param();
    EXPECT_EQ(bend->name(), "Bend Range");
    EXPECT_EQ(bend->text(), "2 st");
    EXPECT_EQ(bend->parse_text("12 st"), 12);
    EXPECT_EQ(bend->parse_text("12"), 12);
    // A number beyond the range is clamped to the top, 24, while a text without a number is
    // refused.
    EXPECT_EQ(bend->parse_text("99"), 24);
    EXPECT_FALSE(bend->parse_text("x st"));

    auto gain = gain_param(0.0f, 12.0f);
    EXPECT_NEAR(gain->range().factor(), 0.16660678f, 1e-6f);
    EXPECT_FLOAT_EQ(gain->range().max(), 3.9810719f);
    EXPECT_EQ(gain->text(), "0.00 dB");
    // The skewed range runs from 0.001 to 3.981. Unity gain sits at (0.999 / 3.980) ^ 0.1666,
    // which is 0.251 ^ 0.1666, or about 0.794.
    EXPECT_NEAR(gain->normalized(), std::pow((1.0 - 0.001) / (3.9810719 - 0.001), 0.16660678), 1e-6);
    EXPECT_NEAR(gain->normalized(), 0.794, 5e-4);
    EXPECT_EQ(gain->normalized_to_text(1.0f), "12.00 dB");
    // The range bottom is a gain of 0.001, so the lowest position reads -60 dB and not -inf.
    EXPECT_EQ(gain->normalized_to_text(0.0f), "-60.00 dB");
    EXPECT_EQ(gain->parse_text("-inf"), 0.001f); // gain 0, clamped to the range bottom
    EXPECT_FLOAT_EQ(*gain->parse_text("6 dB"), db_to_gain(6.0f));
    EXPECT_FALSE(gain->parse_text("nan dB"));
}

// Whatever is typed, a parser either rejects it or gives a finite number.
TEST(TypedText, NoParserReturnsANonFiniteValue) {
    // Made of the characters found in numbers, units, note names, inf and nan, so that random
    // strings often come close to something a parser accepts.
    const std::string alphabet = "0123456789.eE+-infatyINFATY kKhHzZmsMS%dDbBfF,#cCgG";
    std::mt19937 rng(7);
    // Length 0 is included, so the empty string is tried too. The pick stops at size() - 1 because
    // both bounds are inclusive.
    std::uniform_int_distribution<size_t> len(0, 12), pick(0, alphabet.size() - 1);
    const auto off = off_text_pair(hz_khz_text(0), hz_khz_parser, 20.0f, 1000.0f);
    for (int i = 0; i < 200000; ++i) {
        std::string t;
        for (size_t n = len(rng); n > 0; --n)
            t += alphabet[pick(rng)];
        for (const auto& v : {percent_parser(t), gain_db_parser(t), ms_string_to_value(t), hz_khz_parser(t),
                              off.string_to_value(t)}) {
            if (v) {
                // Stops at the first bad value and prints the text that caused it.
                ASSERT_TRUE(std::isfinite(*v)) << "\"" << t << "\"";
            }
        }
    }
}

} // namespace
} // namespace orvel

/*
 * Converts parameter values between plain units, the normalized 0 to 1 scale and text, and stores
 * the current value so that several threads can set and read it. A set brings its input into range
 * (and onto the step grid, if there is one), stores it and then signals the change. Float
 * parameters store the plain value and its normalized image as one atomic word and keep a
 * modulated value derived from it. Stepped parameters also remember the exact normalized number
 * the host sent, so that it reads back unchanged while it still denotes the current step. The host
 * functions compute in double, the others in float.
 */
#include "framework/params.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "framework/numeric.h"

namespace fw {

// ---------------------------------------------------------------- Smoother

void Smoother::reset(float value) {
    current_ = value;
    target_ = value;
    steps_left_ = 0;
}

// Starts a ramp from wherever the value is now, so a new target in the middle of a ramp causes no
// jump. The length is fixed in steps: 10 ms at 48000 Hz gives 480.
void Smoother::set_target(float sample_rate, float target) {
    target_ = target;
    if (style_.style == Smoothing::Style::None || !std::isfinite(sample_rate) || sample_rate <= 0.0f) {
        reset(target);
        return;
    }
    // Multiply first: ms * rate is exact for the usual values, so ties round as they should.
    const int32_t steps = num::round_to<int32_t>(static_cast<double>(style_.ms) * sample_rate / 1000.0);
    // A ramp of no steps would divide by zero, and a non-finite end would make the step NaN or
    // infinite and spoil each value on the way, so both cases jump to the target.
    if (steps <= 0 || !std::isfinite(current_) || !std::isfinite(target)) {
        reset(target);
        return;
    }
    // Equal multiplied steps need both ends of one sign and away from zero.
    multiplicative_ = style_.style == Smoothing::Style::Logarithmic && current_ * target > 0.0f;
    if (multiplicative_) {
        // The factor is the steps-th root of the ratio: from 100 to 400 in 2 steps it is 2, giving
        // 100, 200, 400. Two negative ends also work, since their ratio is positive.
        step_ = static_cast<float>(std::pow(static_cast<double>(target) / current_, 1.0 / steps));
    } else {
        step_ = (target - current_) / static_cast<float>(steps);
    }
    steps_left_ = steps;
}

// Moves one step per call and holds the target once the ramp is over. The step count comes from
// the sample rate, so the ramp lasts the set time only with one call per sample.
float Smoother::next() {
    if (steps_left_ > 0) {
        --steps_left_;
        if (steps_left_ == 0) {
            current_ = target_; // land exactly, whatever rounding did on the way
        } else {
            current_ = multiplicative_ ? current_ * step_ : current_ + step_;
        }
    }
    return current_;
}

// ---------------------------------------------------------------- ranges

float FloatRange::normalize(float plain) const {
    // A skewed range bends the linear position with a power: with factor 0.5 on 0 to 100, plain 25
    // gives 0.25 and then 0.5. A NaN plain value counts as the minimum.
    const float x = num::clamp(plain, min_, max_);
    float n = (x - min_) / (max_ - min_);
    if (kind_ == Kind::Skewed) n = std::pow(n, factor_);
    // Also covers a range whose ends are equal: 0/0 above gives NaN, which the clamp turns into 0.
    n = num::clamp(n, 0.0f, 1.0f);
    return reversed_ ? 1.0f - n : n;
}

float FloatRange::unnormalize(float normalized) const {
    float n = num::clamp(normalized, 0.0f, 1.0f);
    // Undoes normalize in the opposite order, reversal first and skew second; swapping them would
    // give other values for a range that is both reversed and skewed.
    if (reversed_) n = 1.0f - n;
    if (kind_ == Kind::Skewed) n = std::pow(n, 1.0f / factor_);
    return num::clamp(min_ + n * (max_ - min_), min_, max_);
}

double FloatRange::normalize_precise(float plain) const {
    const double lo = min_, hi = max_;
    const double x = num::clamp(static_cast<double>(plain), lo, hi);
    // An empty range has no span to divide by, so its value sits at position 0.
    double n = hi > lo ? (x - lo) / (hi - lo) : 0.0;
    if (kind_ == Kind::Skewed) n = std::pow(n, static_cast<double>(factor_));
    n = num::clamp(n, 0.0, 1.0);
    return reversed_ ? 1.0 - n : n;
}

// Finds a float whose normalize_precise image is as close to the given position as a short search
// gets, so that a host reading the value back sees nearly the number it sent.
float FloatRange::unnormalize_precise(double normalized) const {
    const double target = num::clamp(normalized, 0.0, 1.0);
    double n = reversed_ ? 1.0 - target : target;
    if (kind_ == Kind::Skewed) n = std::pow(n, 1.0 / static_cast<double>(factor_));
    const double lo = min_, hi = max_;
    float p = static_cast<float>(num::clamp(lo + n * (hi - lo), lo, hi));
    // Rounding may land a float step or two beside the value whose image `target` is: walk
    // toward it while that brings the image closer.
    double got = normalize_precise(p);
    // In a plain range the image rises with the value, in a reversed one it falls, so the
    // direction flips: an image that is too low then calls for a smaller value.
    const bool up = (got < target) != reversed_;
    for (int i = 0; i < 8 && got != target; ++i) {
        const float q = std::nextafter(p, up ? max_ : min_);
        const double g = normalize_precise(q);
        // Stops at the end of the range, where nextafter returns p itself, and when the neighbour
        // is no closer. A tie keeps the current p, so the search cannot swing between two values.
        if (q == p || std::fabs(g - target) >= std::fabs(got - target)) break;
        p = q;
        got = g;
    }
    return p;
}

float IntRange::normalize(int32_t plain) const {
    // A range with one value, or with its ends crossed, has no span to divide by.
    if (max <= min) return 0.0f;
    const int32_t x = std::min(std::max(plain, min), max);
    // Subtracted as doubles, because the distance between two int32 ends can exceed int32.
    return static_cast<float>((static_cast<double>(x) - min) / (static_cast<double>(max) - min));
}

int32_t IntRange::unnormalize(float normalized) const {
    const float n = num::clamp(normalized, 0.0f, 1.0f);
    const int64_t span = static_cast<int64_t>(max) - min;
    // The offset from the minimum is rounded, not the value itself. On -2 to 2, 0.125 gives offset
    // 0.5, which rounds to 1 and so to -1. The 64-bit span keeps the full int32 range from
    // overflowing.
    const int64_t v = min + num::round_to<int64_t>(static_cast<double>(n) * static_cast<double>(span));
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, min), max));
}

double IntRange::normalize_precise(int32_t plain) const {
    if (max <= min) return 0.0;
    const int32_t x = std::min(std::max(plain, min), max);
    return (static_cast<double>(x) - min) / (static_cast<double>(max) - min);
}

// Accepts positions between steps and gives the nearest: on 0 to 4, 0.6 is 2.4 and becomes 2. The
// stepped parameters use this to decide whether a number from the host still denotes their value.
int32_t IntRange::unnormalize_precise(double normalized) const {
    const double n = num::clamp(normalized, 0.0, 1.0);
    const int64_t span = static_cast<int64_t>(max) - min;
    const int64_t v = min + num::round_to<int64_t>(n * static_cast<double>(span));
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, min), max));
}

// ---------------------------------------------------------------- text helpers

std::string_view trim(std::string_view t) {
    // A fixed set of ASCII characters, so the locale has no influence. The result is a view into
    // the caller's text and lives only as long as that text.
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!t.empty() && is_space(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && is_space(t.back()))
        t.remove_suffix(1);
    return t;
}

namespace {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Folds ASCII letters only; other bytes must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Removes every trailing copy of `unit` (nothing when the unit is empty).
std::string_view strip_unit(std::string_view t, std::string_view unit) {
    // An empty unit matches at every end and removes nothing, so the loop below would never
    // finish.
    if (unit.empty()) return t;
    while (t.size() >= unit.size() && t.substr(t.size() - unit.size()) == unit)
        t.remove_suffix(unit.size());
    return t;
}

// For a grammar-checked unsigned decimal with a non-zero digit: whether its value is at
// least 1, from the position of the first non-zero digit and the exponent. Decides
// overflow from underflow: floats leave their range only far from 1 on either side.
bool decimal_magnitude_at_least_one(std::string_view body) {
    const size_t e = body.find_first_of("eE");
    const std::string_view mantissa = body.substr(0, e);
    // Without a point, find returns npos and the point is taken to stand after the last digit.
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    int64_t exp10 = 0;
    bool found = false;
    for (size_t i = 0; i < mantissa.size() && !found; ++i) {
        if (mantissa[i] == '.' || mantissa[i] == '0') continue;
        found = true;
        // The power of ten of the first non-zero digit: in "1200" it is 4 - 0 - 1 = 3, in "0.05"
        // it is -(3 - 1) = -2. An exponent is added later, so "0.05e3" ends at 1 and counts as at
        // least 1.
        exp10 = i < point ? static_cast<int64_t>(point - i) - 1 : -static_cast<int64_t>(i - point);
    }
    if (!found) return false;
    if (e != std::string_view::npos) {
        std::string_view x = body.substr(e + 1);
        const bool neg = !x.empty() && x.front() == '-';
        if (!x.empty() && (x.front() == '-' || x.front() == '+')) x.remove_prefix(1);
        // The running value is capped at 2^40 after each digit, so an exponent of any length
        // cannot overflow the 64-bit arithmetic.
        int64_t v = 0;
        for (char c : x)
            v = std::min<int64_t>(v * 10 + (c - '0'), int64_t{1} << 40);
        exp10 += neg ? -v : v;
    }
    return exp10 >= 0;
}

} // namespace

// Reads the whole text or nothing: spaces, a unit or other trailing characters give no value.
// Infinity and NaN are accepted here, and parse_text drops them afterwards.
std::optional<float> parse_decimal(std::string_view t) {
    if (t.empty()) return std::nullopt;
    bool negative = false;
    std::string_view body = t;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        // The sign is taken off here because from_chars refuses a leading plus. A second sign, as
        // in "+-5", then fails the grammar check, which expects a digit or a point.
        body.remove_prefix(1);
    }
    if (iequals(body, "inf") || iequals(body, "infinity")) {
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }
    if (iequals(body, "nan")) return std::numeric_limits<float>::quiet_NaN();
    // Grammar check: digits [. digits] [e [sign] digits], at least one mantissa digit.
    size_t i = 0, mantissa_digits = 0;
    while (i < body.size() && is_digit(body[i]))
        ++i, ++mantissa_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i]))
            ++i, ++mantissa_digits;
    }
    // Lets ".5" and "5." through but refuses a lone "." and "e5".
    if (mantissa_digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i]))
            ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    float value = 0.0f;
    auto r = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched here: overflow reads as infinity and
        // underflow as zero, as a correctly rounded parse gives.
        value = decimal_magnitude_at_least_one(body) ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<int32_t> parse_integer(std::string_view t) {
    if (t.empty()) return std::nullopt;
    std::string_view body = t;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    for (char c : body)
        if (!is_digit(c)) return std::nullopt;
    int64_t v = 0;
    for (char c : body) {
        v = v * 10 + (c - '0');
        // One more than INT32_MAX is let through because "-2147483648" needs it before the sign is
        // applied; without the minus the range test below refuses it. Returning early also keeps v
        // from overflowing on long digit strings.
        if (v > static_cast<int64_t>(INT32_MAX) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------- FloatParam

FloatParam::FloatParam(std::string name, float default_value, FloatRange range)
    : Param(ParamKind::Float, std::move(name)), default_(num::clamp(default_value, range.min(), range.max())),
      range_(range), base_(pack(default_, range.normalize(default_))), modulated_plain_(default_) {
    // The default is clamped like any other value (a NaN default becomes the minimum).
    smoother_.reset(default_);
}

FloatParam& FloatParam::with_smoother(Smoothing s) {
    smoother_.set_style(s);
    return *this;
}
FloatParam& FloatParam::with_unit(std::string unit) {
    unit_ = std::move(unit);
    return *this;
}
FloatParam& FloatParam::with_value_to_string(FloatToText f) {
    to_text_ = std::move(f);
    return *this;
}
FloatParam& FloatParam::with_string_to_value(TextToFloat f) {
    from_text_ = std::move(f);
    return *this;
}
FloatParam& FloatParam::with_step_size(float step) {
    // A zero, negative or non-finite step is ignored, since snap divides by the step.
    if (std::isfinite(step) && step > 0.0f) step_ = step;
    return *this;
}
FloatParam& FloatParam::with_flags(uint32_t flags) {
    flags_ = flags;
    return *this;
}

float FloatParam::snap(float plain) const {
    if (!step_) return plain;
    // The grid counts from zero, not from the minimum, and the ends stay reachable even when off
    // the grid. With range 1 to 10 and step 3, 5 becomes 6, while 1 rounds to 0 and is clamped
    // back to 1.
    const float snapped = std::round(plain / *step_) * *step_;
    return num::clamp(snapped, range_.min(), range_.max());
}

float FloatParam::preview_normalized(float plain) const {
    // NaN must be caught before the clamp, which would turn it into the minimum instead of the
    // default.
    if (std::isnan(plain)) return range_.normalize(default_);
    return range_.normalize(snap(num::clamp(plain, range_.min(), range_.max())));
}

float FloatParam::preview_plain(float normalized) const {
    if (std::isnan(normalized)) return default_;
    return snap(range_.unnormalize(normalized));
}

void FloatParam::store(float plain) {
    // Both forms go into one atomic word, so a reader cannot pair a new plain value with an old
    // normalized one. The caller must pass a value that is already clamped and snapped.
    base_.store(pack(plain, range_.normalize(plain)));
    refresh_modulated();
}

// The modulated value is a cache of (base, offset). Every writer recomputes it after its
// own write and repeats while another writer changed an input meanwhile, so the cache
// ends up matching the last inputs whichever writer finishes last. Lock-free.
void FloatParam::refresh_modulated() {
    // The loads and stores keep the default sequentially consistent order. With a weaker one, two
    // writers could each miss the other's change in the check at the end and leave a stale cache.
    for (;;) {
        const uint64_t base = base_.load();
        const float offset = mod_offset_.load();
        const float plain = low_word(base);
        // Without modulation the plain value is copied, sparing it the rounding of a trip through
        // the normalized scale. Otherwise the offset is added there: on a linear 0 to 10, plain 4
        // with offset 0.25 gives 0.65 and so 6.5, and sums beyond 1 stop at 10.
        modulated_plain_.store(offset == 0.0f ? plain : preview_plain(high_word(base) + offset));
        if (base_.load() == base && mod_offset_.load() == offset) break;
    }
    // Runs after the cache has settled, and also when the same value was set again.
    changed();
}

void FloatParam::set_plain(float plain) {
    if (std::isnan(plain)) plain = default_;
    store(snap(num::clamp(plain, range_.min(), range_.max())));
}

void FloatParam::set_normalized(float normalized) {
    // The normalized value kept is that of the snapped plain value, not the argument: on a linear
    // 0 to 10 with step 1, 0.44 gives 4.4, then 4, and is kept as 0.4.
    store(preview_plain(normalized));
}

float FloatParam::plain_to_normalized(double plain) const {
    if (std::isnan(plain)) return default_normalized();
    // Clamp as a double: a host's plain value may lie beyond float range.
    const double lo = range_.min(), hi = range_.max();
    return preview_normalized(static_cast<float>(num::clamp(plain, lo, hi)));
}

// The shared path for host values: setting one and asking what it would mean both come through
// here, so they agree.
float FloatParam::host_plain_of(double normalized) const {
    if (std::isnan(normalized)) return default_;
    return snap(range_.unnormalize_precise(normalized));
}

double FloatParam::host_default_normalized() const {
    // Snapped first, so the default reported is one that a set can actually reach.
    return range_.normalize_precise(snap(default_));
}

void FloatParam::set_host_normalized(double normalized) {
    store(host_plain_of(normalized));
}

double FloatParam::host_normalized_to_plain(double normalized) const {
    return host_plain_of(normalized);
}

double FloatParam::host_plain_to_normalized(double plain) const {
    if (std::isnan(plain)) return host_default_normalized();
    const double lo = range_.min(), hi = range_.max();
    return range_.normalize_precise(snap(static_cast<float>(num::clamp(plain, lo, hi))));
}

std::optional<double> FloatParam::host_text_to_normalized(std::string_view text) const {
    const auto plain = parse_text(text);
    if (!plain) return std::nullopt;
    return range_.normalize_precise(*plain);
}

float FloatParam::modulated_normalized() const {
    // The sum is clamped but not snapped, so it can lie between steps while the modulated plain
    // value stays on the grid.
    return num::clamp(normalized() + mod_offset_.load(std::memory_order_relaxed), 0.0f, 1.0f);
}

// The offset is in normalized units. NaN must not be stored: it never equals itself, so the
// closing check in refresh_modulated would fail on each pass and the loop would not end.
void FloatParam::set_modulation_offset(float offset) {
    // Touches only the offset: rewriting the plain value here could undo a concurrent set.
    mod_offset_.store(std::isfinite(offset) ? offset : 0.0f);
    refresh_modulated();
}

void FloatParam::prepare(float sample_rate) {
    sample_rate_ = sample_rate;
    // Jumps to the current value and drops a ramp in progress, whose step count belonged to the
    // earlier sample rate.
    smoother_.reset(value());
}

std::string FloatParam::value_text(float plain, bool include_unit) const {
    // The unit is added after a custom formatter too, so a formatter that writes its own unit
    // would show it twice.
    std::string s = to_text_ ? to_text_(plain) : num::shortest(plain);
    if (include_unit) s += unit_;
    return s;
}

std::string FloatParam::normalized_to_text(float n, bool include_unit) const {
    return value_text(preview_plain(n), include_unit);
}

std::optional<float> FloatParam::parse_text(std::string_view text) const {
    const std::string_view t = trim(text);
    // A custom parser gets the trimmed text with its unit still on; only the built-in one has it
    // removed. With unit " dB", "-6 dB" is parsed as "-6".
    std::optional<float> v = from_text_ ? from_text_(t) : parse_decimal(strip_unit(t, unit_));
    // Typed NaN or infinity never reaches a parameter.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    // Numbers outside the range are accepted and pulled to the nearer end.
    return snap(num::clamp(*v, range_.min(), range_.max()));
}

std::optional<float> FloatParam::text_to_normalized(std::string_view text) const {
    auto v = parse_text(text);
    if (!v) return std::nullopt;
    return range_.normalize(*v);
}

// ---------------------------------------------------------------- IntParam

namespace {

// A host value on a stepped parameter: NaN gives the default and keeps nothing; otherwise the
// step the clamped value denotes, and the value is kept to be read back.
template <typename P, typename ToStep>
void set_step_from_host(P& p, SentValue& sent, double normalized, ToStep to_step) {
    if (std::isnan(normalized)) {
        sent.forget();
        p.set_plain(p.default_value());
        return;
    }
    const double n = num::clamp(normalized, 0.0, 1.0);
    // The set must come before the keep, because set_plain forgets the number kept. On 0 to 4, a
    // host sending 0.6 gets step 2, whose own position is 0.5, and still reads back 0.6.
    p.set_plain(to_step(n));
    sent.keep(n);
}

} // namespace

IntParam::IntParam(std::string name, int32_t default_value, IntRange range)
    : IntParam(ParamKind::Int, std::move(name), default_value, range) {}

IntParam::IntParam(ParamKind kind, std::string name, int32_t default_value, IntRange range)
    : Param(kind, std::move(name)), default_(std::min(std::max(default_value, range.min), range.max)),
      range_(range), value_(default_) {}

IntParam& IntParam::with_unit(std::string unit) {
    unit_ = std::move(unit);
    return *this;
}
IntParam& IntParam::with_value_to_string(IntToText f) {
    to_text_ = std::move(f);
    return *this;
}
IntParam& IntParam::with_string_to_value(TextToInt f) {
    from_text_ = std::move(f);
    return *this;
}
IntParam& IntParam::with_flags(uint32_t flags) {
    flags_ = flags;
    return *this;
}

void IntParam::set_plain(int32_t plain) {
    const int32_t v = std::min(std::max(plain, range_.min), range_.max);
    // Forgotten even if the step stays the same: a set from elsewhere replaces what the host sent.
    sent_.forget();
    // The exchange returns the previous value, so when threads set the same new value at once only
    // one of them reports the change.
    if (value_.exchange(v, std::memory_order_relaxed) != v) changed();
}

void IntParam::set_normalized(float normalized) {
    if (std::isnan(normalized)) {
        set_plain(default_);
        return;
    }
    set_plain(range_.unnormalize(normalized));
}

double IntParam::normalized_to_plain(float n) const {
    return std::isnan(n) ? default_ : range_.unnormalize(n);
}

float IntParam::plain_to_normalized(double plain) const {
    if (std::isnan(plain)) return default_normalized();
    // Rounding saturates at the int32 limits and normalize then clamps, so a huge value such as
    // 1e12 lands on the maximum.
    return range_.normalize(num::round_to<int32_t>(plain));
}

double IntParam::host_normalized() const {
    // Uses the number the host sent if it still stands for the current step, else the position of
    // the step itself.
    return host_sent().value_or(held_normalized());
}

std::optional<double> IntParam::host_sent() const {
    // Checked against the value as read here: whatever order concurrent sets land in, the
    // answer always denotes the current value.
    const double sent = sent_.get();
    if (!std::isnan(sent) && range_.unnormalize_precise(sent) == value()) return sent;
    return std::nullopt;
}

// Attaches a host number to the value already held, without setting or signalling anything.
// Returns false and keeps nothing new if the number denotes another step.
bool IntParam::keep_host_sent(double normalized) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well.
    if (!(normalized >= 0.0 && normalized <= 1.0) || range_.unnormalize_precise(normalized) != value())
        return false;
    sent_.keep(normalized);
    return true;
}

void IntParam::set_host_normalized(double normalized) {
    set_step_from_host(*this, sent_, normalized, [this](double n) { return range_.unnormalize_precise(n); });
}

double IntParam::host_normalized_to_plain(double normalized) const {
    return std::isnan(normalized) ? default_ : range_.unnormalize_precise(normalized);
}

double IntParam::host_plain_to_normalized(double plain) const {
    if (std::isnan(plain)) return host_default_normalized();
    return range_.normalize_precise(num::round_to<int32_t>(plain));
}

std::string IntParam::host_normalized_to_text(double normalized, bool include_unit) const {
    // The cast loses nothing: the double was made from an int32 step.
    return step_text(static_cast<int32_t>(host_normalized_to_plain(normalized)), include_unit);
}

std::optional<double> IntParam::host_text_to_normalized(std::string_view text) const {
    const auto v = text_step(text);
    if (!v) return std::nullopt;
    return range_.normalize_precise(*v);
}

std::string IntParam::value_text(int32_t plain, bool include_unit) const {
    std::string s = to_text_ ? to_text_(plain) : std::to_string(plain);
    if (include_unit) s += unit_;
    return s;
}

std::string IntParam::step_text(int32_t plain, bool include_unit) const {
    // EnumParam has its own version, which gives a name instead of a number.
    return value_text(plain, include_unit);
}

std::string IntParam::normalized_to_text(float n, bool include_unit) const {
    return step_text(static_cast<int32_t>(normalized_to_plain(n)), include_unit);
}

std::optional<int32_t> IntParam::parse_text(std::string_view text) const {
    const std::string_view t = trim(text);
    // The built-in parser takes whole numbers only, so "3.5" is refused, while "200" on 0 to 127
    // is accepted and becomes 127 below.
    std::optional<int32_t> v = from_text_ ? from_text_(t) : parse_integer(strip_unit(t, unit_));
    if (!v) return std::nullopt;
    return std::min(std::max(*v, range_.min), range_.max);
}

std::optional<float> IntParam::text_to_normalized(std::string_view text) const {
    auto v = text_step(text);
    if (!v) return std::nullopt;
    return range_.normalize(*v);
}

// ---------------------------------------------------------------- BoolParam

BoolParam::BoolParam(std::string name, bool default_value)
    : Param(ParamKind::Bool, std::move(name)), default_(default_value), value_(default_value) {}

BoolParam& BoolParam::with_flags(uint32_t flags) {
    flags_ = flags;
    return *this;
}

void BoolParam::set_plain(bool v) {
    sent_.forget();
    if (value_.exchange(v, std::memory_order_relaxed) != v) changed();
}

void BoolParam::set_normalized(float normalized) {
    // Exactly 0.5 is off. The conversions and the checks on kept host numbers use the same strict
    // test; a different one in any of them would make a number read back as the other state.
    set_plain(std::isnan(normalized) ? default_ : normalized > 0.5f);
}

double BoolParam::host_normalized() const {
    return host_sent().value_or(held_normalized());
}

std::optional<double> BoolParam::host_sent() const {
    const double sent = sent_.get();
    // While the parameter is on, a kept 0.7 is returned as 0.7, not 1; once it is off, the kept
    // number no longer matches and is ignored.
    if (!std::isnan(sent) && (sent > 0.5) == value()) return sent;
    return std::nullopt;
}

bool BoolParam::keep_host_sent(double normalized) {
    if (!(normalized >= 0.0 && normalized <= 1.0) || (normalized > 0.5) != value()) return false;
    sent_.keep(normalized);
    return true;
}

void BoolParam::set_host_normalized(double normalized) {
    set_step_from_host(*this, sent_, normalized, [](double n) { return n > 0.5; });
}

double BoolParam::host_normalized_to_plain(double normalized) const {
    if (std::isnan(normalized)) return default_ ? 1.0 : 0.0;
    return normalized > 0.5 ? 1.0 : 0.0;
}

std::string BoolParam::host_normalized_to_text(double normalized, bool) const {
    return host_normalized_to_plain(normalized) > 0.5 ? "On" : "Off";
}

double BoolParam::normalized_to_plain(float n) const {
    if (std::isnan(n)) return default_ ? 1.0 : 0.0;
    return n > 0.5f ? 1.0 : 0.0;
}

float BoolParam::plain_to_normalized(double plain) const {
    if (std::isnan(plain)) return default_normalized();
    return plain > 0.5 ? 1.0f : 0.0f;
}

std::string BoolParam::normalized_to_text(float n, bool) const {
    return normalized_to_plain(n) > 0.5 ? "On" : "Off";
}

std::optional<float> BoolParam::text_to_normalized(std::string_view text) const {
    // Case does not matter for these four words; other text, "1" and "0" included, gives no value.
    const std::string_view t = trim(text);
    if (iequals(t, "on") || iequals(t, "true")) return 1.0f;
    if (iequals(t, "off") || iequals(t, "false")) return 0.0f;
    return std::nullopt;
}

// ---------------------------------------------------------------- EnumParam

EnumParam::EnumParam(std::string name, int32_t default_index, std::span<const char* const> names,
                     std::span<const char* const> ids)
    : IntParam(ParamKind::Enum, std::move(name), default_index,
               IntRange{0, static_cast<int32_t>(names.size()) - 1}),
      names_(names), ids_(ids) {}

// Repeated here to return EnumParam, so that a chain of calls keeps the full type.
EnumParam& EnumParam::with_flags(uint32_t flags) {
    flags_ = flags;
    return *this;
}

// Compares exactly, case included; with duplicate ids the lowest index wins.
std::optional<int32_t> EnumParam::index_of_id(std::string_view id) const {
    for (size_t i = 0; i < ids_.size(); ++i)
        if (id == ids_[i]) return static_cast<int32_t>(i);
    return std::nullopt;
}

std::optional<int32_t> EnumParam::index_of_name(std::string_view name) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (name == names_[i]) return static_cast<int32_t>(i);
    return std::nullopt;
}

const char* EnumParam::id() const {
    const int32_t i = value();
    // An empty name list makes the range 0 to -1 and the value -1, hence the test for a negative
    // index. An index without an id falls back to the first id, or to empty text when there are
    // none.
    if (i >= 0 && static_cast<size_t>(i) < ids_.size()) return ids_[static_cast<size_t>(i)];
    return ids_.empty() ? "" : ids_[0];
}

std::string EnumParam::step_text(int32_t plain, bool) const {
    const auto i = static_cast<size_t>(plain);
    // A negative step turns into a huge unsigned index, so the sign is tested first; an index
    // without a name gives empty text.
    return plain >= 0 && i < names_.size() ? names_[i] : std::string();
}

std::optional<int32_t> EnumParam::text_step(std::string_view text) const {
    // Surrounding spaces are dropped, but the name must otherwise match exactly, unlike the on and
    // off words of BoolParam.
    return index_of_name(trim(text));
}

void prepare_params(const std::vector<ParamMapEntry>& map, float sample_rate) {
    // Stepped parameters are passed over, as only float ones have a smoother to reset.
    for (const auto& e : map)
        if (auto* f = e.param.as_float()) f->prepare(sample_rate);
}

void count_changes(const std::vector<ParamMapEntry>& map, ChangeCount& changes) {
    // All entries get the address of the same counter, so it covers the whole map rather than one
    // parameter.
    for (const auto& e : map)
        e.param.param->count_changes_in(&changes);
}

} // namespace fw

// Parameter objects of the plug-in framework.
//
// Values are atomics: any thread may read them, and a set from any thread is seen by
// the others on their next read. Only the audio thread advances a smoother.
// The virtual `Param` interface serves hosts, state and the editor (never the audio
// path); the audio path reads the typed objects directly.
#pragma once

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

enum class ParamKind : uint64_t { Float = 0, Int = 1, Bool = 2, Enum = 3 };

enum ParamFlags : uint32_t {
    kFlagNone = 0,
    kFlagNotAutomatable = 1u << 0, // listed, settable, offered no automation or modulation
    kFlagHidden = 1u << 1,         // neither shown nor changed by the host
};

struct Smoothing {
    enum class Style : uint8_t { None, Linear, Logarithmic };
    Style style = Style::None;
    float ms = 0.0f;

    static Smoothing none() { return {}; }
    static Smoothing linear(float ms) { return {Style::Linear, ms}; }
    static Smoothing logarithmic(float ms) { return {Style::Logarithmic, ms}; }
    bool operator==(const Smoothing&) const = default;
};

// Moves toward a target in equal added (Linear) or multiplied (Logarithmic) steps
// over `ms` milliseconds' worth of samples. Audio thread only.
class Smoother {
  public:
    explicit Smoother(Smoothing style = {}) : style_(style) {}

    Smoothing style() const { return style_; }
    void set_style(Smoothing style) { style_ = style; }

    // Jumps to `value` at once.
    void reset(float value);
    void set_target(float sample_rate, float target);
    // Advances one sample and returns the new value.
    float next();
    float current() const { return current_; }
    float target() const { return target_; }
    bool is_smoothing() const { return steps_left_ > 0; }
    int32_t steps_left() const { return steps_left_; }

  private:
    Smoothing style_;
    float current_ = 0.0f;
    float target_ = 0.0f;
    float step_ = 0.0f; // added (Linear) or multiplied (Logarithmic)
    int32_t steps_left_ = 0;
    bool multiplicative_ = false;
};

class FloatRange {
  public:
    static FloatRange linear(float min, float max) { return FloatRange(Kind::Linear, min, max, 1.0f, false); }
    // A factor that is not a positive number gives a linear mapping.
    static FloatRange skewed(float min, float max, float factor) {
        return FloatRange(Kind::Skewed, min, max, factor > 0.0f && factor < HUGE_VALF ? factor : 1.0f, false);
    }
    static FloatRange reversed(FloatRange inner) {
        inner.reversed_ = !inner.reversed_;
        return inner;
    }

    // Plain is clamped into [min, max] first; NaN plain is the caller's business.
    float normalize(float plain) const;
    // Normalised is clamped into [0, 1] first (NaN counts as 0).
    float unnormalize(float normalized) const;
    // The same in double precision for hosts, exact both ways: unnormalize_precise gives back
    // the very float whose normalize_precise it is handed. Slower: the audio path keeps the two
    // above.
    double normalize_precise(float plain) const;
    float unnormalize_precise(double normalized) const;

    float min() const { return min_; }
    float max() const { return max_; }
    float factor() const { return factor_; }
    bool is_skewed() const { return kind_ == Kind::Skewed; }
    bool is_reversed() const { return reversed_; }

  private:
    enum class Kind : uint8_t { Linear, Skewed };
    FloatRange(Kind k, float min, float max, float factor, bool reversed)
        : kind_(k), min_(min), max_(max), factor_(factor), reversed_(reversed) {}
    Kind kind_;
    float min_, max_, factor_;
    bool reversed_;
};

struct IntRange {
    int32_t min = 0;
    int32_t max = 1;
    float normalize(int32_t plain) const;
    int32_t unnormalize(float normalized) const;
    // The same in double precision for hosts: normalize_precise(k) is (k - min) / (max - min)
    // as a double, and unnormalize_precise rounds the double itself (NaN counts as 0).
    double normalize_precise(int32_t plain) const;
    int32_t unnormalize_precise(double normalized) const;
    uint32_t step_count() const { return static_cast<uint32_t>(static_cast<int64_t>(max) - min); }
};

using FloatToText = std::function<std::string(float)>;
using TextToFloat = std::function<std::optional<float>(std::string_view)>;
using IntToText = std::function<std::string(int32_t)>;
using TextToInt = std::function<std::optional<int32_t>(std::string_view)>;

// The normalised value a host last sent to a stepped parameter. A host that keeps its own copy
// of what it sent (and compares it with what the plug-in reports, around a state load for one)
// must read that very value back while it still means the current step; the step itself stays
// the value (audio path, state), and the saved state keeps what the host read beside it. Any set
// that is not the host's ends it. Lock-free, any thread.
class SentValue {
  public:
    void keep(double normalized) { sent_.store(normalized, std::memory_order_relaxed); }
    void forget() { sent_.store(std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed); }
    // NaN when nothing is kept.
    double get() const { return sent_.load(std::memory_order_relaxed); }

  private:
    std::atomic<double> sent_{std::numeric_limits<double>::quiet_NaN()};
};

// Counts the changes of a parameter tree's values (every set, every host modulation offset),
// so that the audio thread can tell a block after which nothing was set from one whose
// values it must read again. A writer counts after its value is stored; the reader takes
// the count before it reads the values. Lock-free, any thread.
class ChangeCount {
  public:
    void count() {
        count_.fetch_add(1, std::memory_order_release);
        if (wake_) wake_->store(true, std::memory_order_release);
    }
    uint64_t get() const { return count_.load(std::memory_order_acquire); }
    // Build time: a flag every change raises as well (any thread, lock-free). The editor's
    // frame request: a value the host sets or a state it loads while it does not process
    // still reaches the window.
    void raise_on_change(std::shared_ptr<std::atomic<bool>> flag) { wake_ = std::move(flag); }

  private:
    std::atomic<uint64_t> count_{0};
    std::shared_ptr<std::atomic<bool>> wake_;
};

// The host- and editor-facing interface shared by the four kinds.
class Param {
  public:
    virtual ~Param() = default;
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    ParamKind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    const std::string& unit() const { return unit_; }
    uint32_t flags() const { return flags_; }
    bool hidden() const { return flags_ & kFlagHidden; }
    bool automatable() const { return !(flags_ & kFlagNotAutomatable); }

    // Unmodulated normalised value.
    virtual float normalized() const = 0;
    // Normalised value including host modulation (equals normalized() but for floats).
    virtual float modulated_normalized() const { return normalized(); }
    virtual float default_normalized() const = 0;
    // Sets the value from a normalised value (clamped; NaN gives the default). Any thread.
    virtual void set_normalized(float normalized) = 0;
    // Host modulation as an offset in normalised units; only floats take it.
    virtual void set_modulation_offset(float) {}
    // 0 for a continuous parameter, else the number of steps (values - 1).
    virtual uint32_t step_count() const = 0;

    // Plain <-> normalised through the parameter's own range (plain as double for hosts).
    virtual double normalized_to_plain(float normalized) const = 0;
    virtual float plain_to_normalized(double plain) const = 0;

    // Display text of a normalised value (value text, then the unit when asked).
    virtual std::string normalized_to_text(float normalized, bool include_unit = true) const = 0;
    // Typed text -> normalised value; none when the text does not parse.
    virtual std::optional<float> text_to_normalized(std::string_view text) const = 0;

    std::string text() const { return normalized_to_text(normalized()); }

    // Build time: the count that every change of this parameter's value adds to.
    void count_changes_in(ChangeCount* changes) { changes_ = changes; }

    // Host precision: normalised values as doubles with an exact round trip, so that a host
    // sending back the default or the current value it was given sets that very value.
    virtual double host_normalized() const { return normalized(); }
    virtual double host_default_normalized() const { return default_normalized(); }
    // Clamped; NaN gives the default. Any thread.
    virtual void set_host_normalized(double normalized) { set_normalized(static_cast<float>(normalized)); }
    virtual double host_normalized_to_plain(double normalized) const {
        return normalized_to_plain(static_cast<float>(normalized));
    }
    virtual double host_plain_to_normalized(double plain) const { return plain_to_normalized(plain); }
    virtual std::string host_normalized_to_text(double normalized, bool include_unit) const {
        return normalized_to_text(static_cast<float>(normalized), include_unit);
    }
    virtual std::optional<double> host_text_to_normalized(std::string_view text) const {
        return text_to_normalized(text);
    }

    // Stepped parameters keep the normalised value a host last sent (see SentValue): that value
    // while it still means the step held, else none (always none for a float).
    virtual std::optional<double> host_sent() const { return std::nullopt; }
    // The normalised value of the value held, whatever a host sent.
    virtual double held_normalized() const { return host_normalized(); }
    // Keeps `normalized` as the host's when it lies in [0, 1] and means the step held; false,
    // keeping nothing, when not. Restores what a host read (state load).
    virtual bool keep_host_sent(double) { return false; }
    // Ends what a host sent: the value held is reported again.
    virtual void forget_host_sent() {}

  protected:
    Param(ParamKind kind, std::string name) : kind_(kind), name_(std::move(name)) {}
    // After every store of the value.
    void changed() {
        if (changes_) changes_->count();
    }
    ChangeCount* changes_ = nullptr;
    ParamKind kind_;
    std::string name_;
    std::string unit_;
    uint32_t flags_ = kFlagNone;
};

class FloatParam final : public Param {
  public:
    FloatParam(std::string name, float default_value, FloatRange range);

    // Builder steps, in the order the instrument applies them.
    FloatParam& with_smoother(Smoothing s);
    FloatParam& with_unit(std::string unit);
    FloatParam& with_value_to_string(FloatToText f);
    FloatParam& with_string_to_value(TextToFloat f);
    FloatParam& with_step_size(float step);
    FloatParam& with_flags(uint32_t flags);

    // Plain value including host modulation: what the audio path reads.
    float value() const { return modulated_plain_.load(std::memory_order_relaxed); }
    float unmodulated_value() const { return low_word(base_.load(std::memory_order_relaxed)); }
    float default_value() const { return default_; }
    const FloatRange& range() const { return range_; }
    std::optional<float> step_size() const { return step_; }

    // Sets the plain value (clamped, snapped; NaN gives the default). Any thread.
    void set_plain(float plain);

    // Audio thread: advances the smoother one sample toward value() and returns it.
    float smoothed_next() {
        const float target = value();
        if (target != smoother_.target()) smoother_.set_target(sample_rate_, target);
        return smoother_.next();
    }
    float smoothed_current() const { return smoother_.current(); }
    Smoother& smoother() { return smoother_; }
    const Smoother& smoother() const { return smoother_; }
    // Activation (no block running): the rate for the smoother; jumps it to the value.
    void prepare(float sample_rate);

    float preview_normalized(float plain) const;
    float preview_plain(float normalized) const;
    std::string value_text(float plain, bool include_unit = true) const;
    // Typed text -> plain value (parsed, clamped, snapped); none when rejected.
    std::optional<float> parse_text(std::string_view text) const;

    float normalized() const override { return high_word(base_.load(std::memory_order_relaxed)); }
    float modulated_normalized() const override;
    float modulation_offset() const { return mod_offset_.load(std::memory_order_relaxed); }
    float default_normalized() const override { return preview_normalized(default_); }
    void set_normalized(float normalized) override;
    void set_modulation_offset(float offset) override;
    uint32_t step_count() const override { return 0; }
    double normalized_to_plain(float n) const override { return preview_plain(n); }
    float plain_to_normalized(double plain) const override;
    std::string normalized_to_text(float n, bool include_unit = true) const override;
    std::optional<float> text_to_normalized(std::string_view text) const override;
    double host_normalized() const override { return range_.normalize_precise(unmodulated_value()); }
    double host_default_normalized() const override;
    void set_host_normalized(double normalized) override;
    double host_normalized_to_plain(double normalized) const override;
    double host_plain_to_normalized(double plain) const override;
    std::string host_normalized_to_text(double normalized, bool include_unit) const override {
        return value_text(host_plain_of(normalized), include_unit);
    }
    std::optional<double> host_text_to_normalized(std::string_view text) const override;

  private:
    float snap(float plain) const;
    float host_plain_of(double normalized) const;
    void store(float plain);
    void refresh_modulated();

    static uint64_t pack(float plain, float normalized) {
        return uint64_t{std::bit_cast<uint32_t>(plain)} | uint64_t{std::bit_cast<uint32_t>(normalized)} << 32;
    }
    static float low_word(uint64_t v) { return std::bit_cast<float>(static_cast<uint32_t>(v)); }
    static float high_word(uint64_t v) { return std::bit_cast<float>(static_cast<uint32_t>(v >> 32)); }

    float default_;
    FloatRange range_;
    std::optional<float> step_;
    FloatToText to_text_;
    TextToFloat from_text_;
    // The plain value and its normalised value change together in one word, so that
    // setters on different threads never leave a plain value with another's normalised one.
    std::atomic<uint64_t> base_;
    std::atomic<float> mod_offset_{0.0f};
    std::atomic<float> modulated_plain_; // derived from base_ and mod_offset_ (refresh_modulated)
    Smoother smoother_;
    float sample_rate_ = 44100.0f;
};

class IntParam : public Param {
  public:
    IntParam(std::string name, int32_t default_value, IntRange range);

    IntParam& with_unit(std::string unit);
    IntParam& with_value_to_string(IntToText f);
    IntParam& with_string_to_value(TextToInt f);
    IntParam& with_flags(uint32_t flags);

    int32_t value() const { return value_.load(std::memory_order_relaxed); }
    int32_t default_value() const { return default_; }
    const IntRange& range() const { return range_; }
    // Clamped. Forgets what a host sent: a set that is not the host's own ends it.
    void set_plain(int32_t plain);

    std::string value_text(int32_t plain, bool include_unit = true) const;
    std::optional<int32_t> parse_text(std::string_view text) const;

    float normalized() const override { return range_.normalize(value()); }
    float default_normalized() const override { return range_.normalize(default_); }
    void set_normalized(float normalized) override;
    uint32_t step_count() const override { return range_.step_count(); }
    double normalized_to_plain(float n) const override;
    float plain_to_normalized(double plain) const override;
    std::string normalized_to_text(float n, bool include_unit = true) const override;
    std::optional<float> text_to_normalized(std::string_view text) const override;
    // What the host sent while it still rounds to the current value, else the value's own.
    double host_normalized() const override;
    double host_default_normalized() const override { return range_.normalize_precise(default_); }
    void set_host_normalized(double normalized) override;
    double host_normalized_to_plain(double normalized) const override;
    double host_plain_to_normalized(double plain) const override;
    std::string host_normalized_to_text(double normalized, bool include_unit) const override;
    std::optional<double> host_text_to_normalized(std::string_view text) const override;
    std::optional<double> host_sent() const override;
    double held_normalized() const override { return range_.normalize_precise(value()); }
    bool keep_host_sent(double normalized) override;
    void forget_host_sent() override { sent_.forget(); }

  protected:
    IntParam(ParamKind kind, std::string name, int32_t default_value, IntRange range);
    // The display text of one value and the value of a typed text (an enumeration: its names).
    virtual std::string step_text(int32_t plain, bool include_unit) const;
    virtual std::optional<int32_t> text_step(std::string_view text) const { return parse_text(text); }
    int32_t default_;
    IntRange range_;
    IntToText to_text_;
    TextToInt from_text_;
    std::atomic<int32_t> value_;
    SentValue sent_;
};

class BoolParam final : public Param {
  public:
    BoolParam(std::string name, bool default_value);
    BoolParam& with_flags(uint32_t flags);

    bool value() const { return value_.load(std::memory_order_relaxed); }
    bool default_value() const { return default_; }
    // Forgets what a host sent: a set that is not the host's own ends it.
    void set_plain(bool v);

    float normalized() const override { return value() ? 1.0f : 0.0f; }
    float default_normalized() const override { return default_ ? 1.0f : 0.0f; }
    void set_normalized(float normalized) override;
    uint32_t step_count() const override { return 1; }
    double normalized_to_plain(float n) const override;
    float plain_to_normalized(double plain) const override;
    std::string normalized_to_text(float n, bool include_unit = true) const override;
    std::optional<float> text_to_normalized(std::string_view text) const override;
    // What the host sent while it still means the current value, else 0 or 1.
    double host_normalized() const override;
    void set_host_normalized(double normalized) override;
    double host_normalized_to_plain(double normalized) const override;
    std::string host_normalized_to_text(double normalized, bool include_unit) const override;
    std::optional<double> host_sent() const override;
    double held_normalized() const override { return value() ? 1.0 : 0.0; }
    bool keep_host_sent(double normalized) override;
    void forget_host_sent() override { sent_.forget(); }

  private:
    bool default_;
    std::atomic<bool> value_;
    SentValue sent_;
};

// An integer index 0..N-1 with parallel lists of display names and stable ids.
class EnumParam final : public IntParam {
  public:
    EnumParam(std::string name, int32_t default_index, std::span<const char* const> names,
              std::span<const char* const> ids);
    EnumParam& with_flags(uint32_t flags);

    std::span<const char* const> names() const { return names_; }
    std::span<const char* const> ids() const { return ids_; }
    int32_t count() const { return static_cast<int32_t>(names_.size()); }
    // Lookup by stable id (state) and by display name (typed text, case-sensitive).
    std::optional<int32_t> index_of_id(std::string_view id) const;
    std::optional<int32_t> index_of_name(std::string_view name) const;
    const char* id() const;

  private:
    std::string step_text(int32_t plain, bool include_unit) const override;
    std::optional<int32_t> text_step(std::string_view text) const override;

    std::span<const char* const> names_;
    std::span<const char* const> ids_;
};

// A typed reference to one parameter of a tree. Valid as long as the tree.
struct ParamRef {
    ParamKind kind = ParamKind::Float;
    Param* param = nullptr;

    ParamRef() = default;
    ParamRef(FloatParam& p) : kind(ParamKind::Float), param(&p) {}
    ParamRef(IntParam& p) : kind(ParamKind::Int), param(&p) {}
    ParamRef(BoolParam& p) : kind(ParamKind::Bool), param(&p) {}
    ParamRef(EnumParam& p) : kind(ParamKind::Enum), param(&p) {}

    FloatParam* as_float() const {
        return kind == ParamKind::Float ? static_cast<FloatParam*>(param) : nullptr;
    }
    IntParam* as_int() const {
        return (kind == ParamKind::Int || kind == ParamKind::Enum) ? static_cast<IntParam*>(param) : nullptr;
    }
    BoolParam* as_bool() const { return kind == ParamKind::Bool ? static_cast<BoolParam*>(param) : nullptr; }
    EnumParam* as_enum() const { return kind == ParamKind::Enum ? static_cast<EnumParam*>(param) : nullptr; }
    Param* operator->() const { return param; }
    bool operator==(const ParamRef& o) const { return param == o.param; }
};

// One requested change: the parameter and its new normalised value.
struct ParamChange {
    ParamRef param;
    float normalized = 0.0f;
};

struct ParamMapEntry {
    std::string id;
    ParamRef param;
    std::string group; // levels joined by "/"; empty at the top level
};

using FieldMap = std::map<std::string, std::string>;

// A parameter container: what the framework asks of a plug-in's parameter tree.
class Params {
  public:
    virtual ~Params() = default;
    virtual std::vector<ParamMapEntry> param_map() = 0;
    virtual FieldMap serialize_fields() const { return {}; }
    virtual void deserialize_fields(const FieldMap&) {}
};

// Typed text helpers shared by the kinds and the instrument's parsers.
// A decimal number: optional sign, digits with optional fraction and exponent, or
// inf / infinity / nan in any letter case. Nothing else (no blanks).
std::optional<float> parse_decimal(std::string_view text);
// A decimal integer: optional sign and digits, within 32 bits.
std::optional<int32_t> parse_integer(std::string_view text);
std::string_view trim(std::string_view text);

// Activation: gives every float parameter of the map its sample rate and snaps its
// smoother to the current value. Main thread, no block running.
void prepare_params(const std::vector<ParamMapEntry>& map, float sample_rate);
// Build time: every parameter of the map counts its changes in `changes`.
void count_changes(const std::vector<ParamMapEntry>& map, ChangeCount& changes);

} // namespace fw

// A test-only instrument built on the same wrappers as the real one: parameters of every kind
// and flag, and an output that shows what the wrapper delivered at each sample.
//   channel 0: gain (modulated plain value) + 2 * k, k = last controller value x 127, rounded
//   channel 1: keys held + tempo / 1000
// A change of the "latency" parameter is reported through the latency cell.
// Its editor opens no window; with FAKESYNTH_GESTURES=1 each opening plays a gesture script
// from the editor's own thread (see FakeEditor) and raises "Secret" to 1 when done; with
// FAKESYNTH_GESTURES=2 that thread drags "Gain" over and over until the editor closes.
// With FAKESYNTH_TONE=1 in the environment it plays instead: a sine per held note (for checks
// of a real host's whole path, where a probe output would not survive).
#include <atomic>
#include <bitset>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>

#include "framework/wrapper/entry.h"

namespace {

const char* const kModeNames[] = {"Alpha", "Beta", "Gamma"};
const char* const kModeIds[] = {"alpha", "beta", "gamma"};
const char* const kFeatures[] = {"instrument", "synthesizer", "stereo", nullptr};

struct FakeParams final : fw::Params {
    fw::FloatParam gain{"Gain", 0.5f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::FloatParam cutoff{"Cutoff", 1000.0f, fw::FloatRange::skewed(20.0f, 20000.0f, 0.25f)};
    fw::IntParam steps{"Steps", 3, fw::IntRange{-5, 10}};
    fw::BoolParam on{"On", true};
    fw::EnumParam mode{"Mode", 1, kModeNames, kModeIds};
    fw::FloatParam secret{"Secret", 0.25f, fw::FloatRange::linear(0.0f, 1.0f)};
    fw::IntParam locked{"Locked", 0, fw::IntRange{0, 5}};
    fw::IntParam latency{"Latency", 0, fw::IntRange{0, 64}};
    // Throws from its text function above 0.9 and makes process throw above 0.95.
    fw::FloatParam boom{"Boom", 0.0f, fw::FloatRange::linear(0.0f, 1.0f)};

    FakeParams() {
        cutoff.with_unit(" Hz");
        secret.with_flags(fw::kFlagHidden);
        locked.with_flags(fw::kFlagNotAutomatable);
        boom.with_value_to_string([](float v) -> std::string {
            if (v > 0.9f) throw std::runtime_error("boom");
            return std::to_string(v);
        });
    }
    std::vector<fw::ParamMapEntry> param_map() override {
        return {
            {"gain", gain, ""},        {"cutoff", cutoff, "Group A"}, {"steps", steps, "Group A/Sub"},
            {"on", on, "Group A/Sub"}, {"mode", mode, "Group B"},     {"secret", secret, ""},
            {"locked", locked, ""},    {"latency", latency, ""},      {"boom", boom, ""},
        };
    }
};

class FakeEditor final : public fw::Editor {
  public:
    explicit FakeEditor(std::shared_ptr<FakeParams> params) : params_(std::move(params)) {}
    ~FakeEditor() override { close(); }
    fw::LogicalSize size() const override { return size_; }
    fw::LogicalSize min_size() const override { return {200.0, 100.0}; }
    bool can_resize() const override { return true; }
    bool open(uint32_t parent, double, fw::HostContext& context) override {
        if (parent == 0 || open_) return false;
        open_ = true;
        const char* g = std::getenv("FAKESYNTH_GESTURES");
        stop_ = false;
        if (g && *g == '1') thread_ = std::thread([this, &context] { script(context); });
        if (g && *g == '2') thread_ = std::thread([this, &context] { drag(context); });
        return true;
    }
    void close() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        open_ = false;
    }
    bool is_open() const override { return open_; }
    void set_size(fw::LogicalSize s) override { size_ = s; }

  private:
    // A complete drag on "Gain", a click on "Mode" outside a gesture (its API kind as the
    // value: 0 CLAP, 1 VST3 of the three variants) and a drag on "Cutoff" left open.
    void script(fw::HostContext& c) {
        c.begin_set_parameter(params_->gain);
        c.begin_set_parameter(params_->gain); // a second begin is ignored
        c.set_parameter_normalized(params_->gain, 0.25f);
        c.set_parameter_normalized(params_->gain, 0.75f);
        c.end_set_parameter(params_->gain);
        c.end_set_parameter(params_->gain); // so is an end without a begin
        c.set_parameter_normalized(params_->mode, c.plugin_api() == fw::PluginApi::Clap ? 0.0f : 0.5f);
        c.begin_set_parameter(params_->cutoff);
        c.set_parameter_normalized(params_->cutoff, 0.5f);
        params_->secret.set_normalized(1.0f);
    }
    // Drags of ten values each, a short pause between them.
    void drag(fw::HostContext& c) {
        for (int n = 0; !stop_; ++n) {
            c.begin_set_parameter(params_->gain);
            for (int k = 0; k < 10; ++k)
                c.set_parameter_normalized(params_->gain, static_cast<float>((n + k) % 100) / 100.0f);
            c.end_set_parameter(params_->gain);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    std::shared_ptr<FakeParams> params_;
    fw::LogicalSize size_{400.0, 300.0};
    std::thread thread_;
    std::atomic<bool> stop_{false};
    bool open_ = false;
};

class FakePlugin final : public fw::Plugin {
  public:
    FakePlugin() {
        const char* tone = std::getenv("FAKESYNTH_TONE");
        tone_ = tone && *tone == '1';
    }
    std::shared_ptr<fw::Params> params() override { return params_; }
    std::unique_ptr<fw::Editor> editor() override { return std::make_unique<FakeEditor>(params_); }
    bool initialize(float rate, uint32_t) override {
        if (!(std::isfinite(rate) && rate > 0.0f)) return false;
        rate_ = rate;
        return true;
    }
    void reset() override {}
    fw::ProcessStatus process(fw::AudioBuffer& buffer, const fw::ProcessContext& ctx) override {
        if (params_->boom.value() > 0.95f) throw std::runtime_error("boom in process");
        const uint32_t want = static_cast<uint32_t>(params_->latency.value());
        if (ctx.latency && ctx.latency->exchange(want) && ctx.latency_changed) ctx.latency_changed(ctx.user);
        const float tempo = static_cast<float>(ctx.transport.has_tempo ? ctx.transport.tempo : 120.0);
        size_t next = 0;
        for (uint32_t i = 0; i < buffer.num_samples; ++i) {
            while (next < ctx.events.size() && ctx.events[next].offset <= i)
                apply(ctx.events[next++]);
            float c0 = params_->gain.value() + 2.0f * static_cast<float>(ctrl_);
            float c1 = static_cast<float>(held_.count()) + tempo / 1000.0f;
            if (tone_) c0 = c1 = tone_sample();
            if (buffer.num_channels > 0) buffer.channels[0][i] = c0;
            if (buffer.num_channels > 1) buffer.channels[1][i] = c1;
        }
        return fw::ProcessStatus::KeepAlive;
    }

  private:
    float tone_sample() {
        float sum = 0.0f;
        for (int n = 0; n < 128; ++n) {
            if (level_[n] <= 0.0f) continue;
            const double hz = 440.0 * std::pow(2.0, (n - 69) / 12.0);
            phase_[n] = std::fmod(phase_[n] + hz / rate_, 1.0);
            sum += 0.2f * level_[n] * static_cast<float>(std::sin(2.0 * std::numbers::pi * phase_[n]));
        }
        return sum;
    }
    void apply(const fw::Event& e) {
        using T = fw::Event::Type;
        if (e.note >= 0 && e.note < 128) {
            if (e.type == T::NoteOn)
                level_[e.note] = e.value;
            else if (e.type == T::NoteOff || e.type == T::Choke)
                level_[e.note] = 0.0f;
        } else if (e.type == T::NoteOff || e.type == T::Choke) {
            for (float& l : level_)
                l = 0.0f;
        }
        const bool key = e.note >= 0 && e.note < 128;
        switch (e.type) {
        case T::NoteOn:
            if (key) held_[static_cast<size_t>(e.note)] = e.value > 0.0f;
            break;
        case T::NoteOff:
        case T::Choke:
            if (key)
                held_.reset(static_cast<size_t>(e.note));
            else if (e.note < 0)
                held_.reset();
            break;
        case T::ControlChange:
        case T::PitchBend:
        case T::ChannelPressure:
            ctrl_ = static_cast<int>(std::lround(e.value * 127.0f));
            break;
        case T::ParamValue:
        case T::ParamMod:
            fw::apply_param_event(e);
            break;
        }
    }
    std::shared_ptr<FakeParams> params_ = std::make_shared<FakeParams>();
    std::bitset<128> held_; // the keys held
    int ctrl_ = 0;
    bool tone_ = false;
    double rate_ = 44100.0;
    float level_[128] = {};
    double phase_[128] = {};
};

const fw::PluginInfo& info() {
    static const fw::PluginInfo i{
        .id = "com.tessworth.fake",
        .name = "FakeSynth",
        .vendor = "Tessworth",
        .url = "https://tessworth.example/fake",
        .support_email = "support@tessworth.example",
        .version = "9.9.9",
        .description = "Test instrument",
        .clap_features = kFeatures,
        .vst3_class_id = {'t', 'e', 's', 's', 'w', 'o', 'r', 't', 'h', '_', 'f', 'a', 'k', 'e', '_', '_'},
        .vst3_subcategories = "Instrument|Synth",
    };
    return i;
}
std::unique_ptr<fw::Plugin> create() {
    return std::make_unique<FakePlugin>();
}

} // namespace

FW_EXPORT_PLUGIN(info, create);

#include "src/lib/create_plugin.h"

#include <algorithm>
#include <cmath>

namespace orvel {
namespace {

const char* const kClapFeatures[] = {"instrument", "synthesizer", "stereo", nullptr};

// A silent instrument with no parameters: stands in until the engine is wired in.
class SilentPlugin final : public fw::Plugin {
public:
    struct NoParams final : fw::Params {
        std::vector<fw::ParamMapEntry> param_map() override { return {}; }
    };
    std::shared_ptr<fw::Params> params() override { return params_; }
    bool initialize(float sample_rate, uint32_t) override { return std::isfinite(sample_rate) && sample_rate > 0; }
    void reset() override {}
    fw::ProcessStatus process(fw::AudioBuffer& buffer, const fw::ProcessContext&) override {
        for (uint32_t c = 0; c < buffer.num_channels; ++c)
            std::fill_n(buffer.channels[c], buffer.num_samples, 0.0f);
        return fw::ProcessStatus::KeepAlive;
    }

private:
    std::shared_ptr<fw::Params> params_ = std::make_shared<NoParams>();
};

} // namespace

const fw::PluginInfo& plugin_info() {
    static const fw::PluginInfo info{
        .id = "com.tessworth.orvel",
        .name = "Orvel",
        .vendor = "Tessworth",
        .url = "https://tessworth.example/orvel",
        .support_email = "support@tessworth.example",
        .version = "0.1.0",
        .description = "Orvel \xE2\x80\x94 Polyphonic FOF & VOSIM formant synthesis",
        .clap_features = kClapFeatures,
        .vst3_class_id = {'t', 'e', 's', 's', 'w', 'o', 'r', 't', 'h', '_', 'o', 'r', 'v', 'e', 'l', '_'},
        .vst3_subcategories = "Instrument|Synth",
    };
    return info;
}

std::unique_ptr<fw::Plugin> create_plugin() { return std::make_unique<SilentPlugin>(); }

} // namespace orvel

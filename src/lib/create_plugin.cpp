/*
 * Supplies the static description of the plug-in and makes new instances of it, the two functions
 * that the entry macro is given.
 */
#include "src/lib/create_plugin.h"

#include "src/lib/orvel_plugin.h"

namespace orvel {
namespace {

// The null pointer ends the list, as CLAP expects.
const char* const kClapFeatures[] = {"instrument", "synthesizer", "stereo", nullptr};

} // namespace

const fw::PluginInfo& plugin_info() {
    // Built at the first call and kept until the program ends, so callers may hold the reference.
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

std::unique_ptr<fw::Plugin> create_plugin() {
    return std::make_unique<OrvelPlugin>();
}

} // namespace orvel

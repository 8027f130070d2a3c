// What the plug-in's process loop and its voice loop share: a sample's values read from the
// parameters and the controllers, and the newest voice's capture. Private to src/lib.
#pragma once

#include <array>
#include <optional>

#include "quillkit/src/params/smoother_set.h"
#include "src/dsp/modulation.h"
#include "src/lib/orvel_plugin.h"

namespace orvel {

// What one sample reads from the parameters and the controllers, the same for every
// voice. It is kept from sample to sample: a refresh reads it all (every smoother one
// sample on, every unsmoothed value), a step moves only the smoothers that are moving and
// what follows from them.
struct OrvelPlugin::SampleFrame {
    explicit SampleFrame(SynthParams& p) {
        VoiceParams::link_smoothed(p, voice, voice_smoothers);
        level_smoothers.add(*p.spread, mod.spread);
        level_smoothers.add(*p.width, width);
        level_smoothers.add(*p.gain, gain);
        link_env_smoothed(p.env1, env1, env_smoothers);
        link_env_smoothed(p.env2, env2, env_smoothers);
        lfo_smoothers.add(*p.lfo1.rate, lfo_rates[0]);
        lfo_smoothers.add(*p.lfo2.rate, lfo_rates[1]);
        ModMatrix::link_amounts(p.mod, routes, route_smoothers);
        FxSampleParams::link_smoothed(p.fx, fx, fx_smoothers);
    }
    SampleFrame(const SampleFrame&) = delete; // the smoothers point into it
    SampleFrame& operator=(const SampleFrame&) = delete;

    VoiceParams voice;
    float width = 0.0f, gain = 0.0f;
    EnvValues env1, env2;
    std::array<float, 2> lfo_rates{};
    RouteSlots routes;
    RouteSlots compiled_routes; // the routes the program was compiled from
    // LFOs, routes compiled from `routes`, bend, spread; the controllers are set after
    // the pedal's step.
    VoiceModFrame mod;
    FxSampleParams fx;

    SmootherSet voice_smoothers, level_smoothers, env_smoothers, lfo_smoothers, route_smoothers, fx_smoothers;

    bool moving() const {
        return voice_smoothers.moving() || level_smoothers.moving() || env_smoothers.moving() ||
               lfo_smoothers.moving() || route_smoothers.moving() || fx_smoothers.moving();
    }
};

// The newest voice's sources and sums: what the editor is shown and what the effect
// routes read. Until that voice is processed, the block's controller sources.
struct OrvelPlugin::Capture {
    std::optional<uint64_t> newest_stamp;
    ModSourceValues sources{};         // the block's controller sources
    size_t newest_voice = kVoiceCount; // its index once it has been processed in this block
    // Whether the newest voice's step works out all of its sources: in every sample while
    // effect routes read them, else in the block's last (the editor shows them).
    bool every_source = false;

    [[gnu::always_inline]] bool is_newest(const SynthVoice& v) const {
        return newest_stamp && v.note_stamp == *newest_stamp;
    }
    // Whether voice v's step at sample i of a block whose last is `last` works out all of its
    // sources.
    [[gnu::always_inline]] bool wants_sources(const SynthVoice& v, uint32_t i, uint32_t last) const {
        return is_newest(v) && (every_source || i == last);
    }
};

} // namespace orvel

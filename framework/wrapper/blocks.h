// How both wrappers hand one host block to the plug-in: slices of at most the block size the
// plug-in was prepared for, cut again where the transport changes, each slice with its own
// events counted from the slice's first sample.
#pragma once

#include <cstdint>
#include <span>

#include "framework/plugin.h"

namespace fw {

// The host's output channels for one block (the plug-in writes at most two).
struct OutputChannels {
    float* channels[2] = {nullptr, nullptr};
    uint32_t count = 0;
};

// A transport that holds from `offset` (a sample of the block) on.
struct TransportChange {
    uint32_t offset = 0;
    Transport transport;
};

// Runs the plug-in over a block of `frames` samples. `context` carries the latency report and
// the transport at the block's start; `events` are in time order with offsets below `frames`
// (rewritten here to slice offsets); `changes` in time order. A block of no samples still makes
// one call, so the plug-in sees the parameter changes the host sent with it.
void run_block(Plugin& plugin, ProcessContext context, const OutputChannels& out, uint32_t frames,
               uint32_t max_frames, std::span<Event> events, std::span<const TransportChange> changes = {});

} // namespace fw

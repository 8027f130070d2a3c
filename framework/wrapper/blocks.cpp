/*
 * Walks a host block from first sample to last: run_block chooses each slice's end and its events,
 * then run_slice shifts the channel pointers and offsets and makes the process call. The context
 * is run_block's own copy, so the transport and events set per slice never reach the caller's.
 */
#include "framework/wrapper/blocks.h"

#include <algorithm>

namespace fw {
namespace {

void run_slice(Plugin& plugin, ProcessContext& context, const OutputChannels& out, uint32_t start,
               uint32_t frames, std::span<Event> events) {
    float* channels[2] = {nullptr, nullptr};
    // A null channel stays null instead of becoming null plus start.
    for (uint32_t c = 0; c < out.count; ++c)
        channels[c] = out.channels[c] ? out.channels[c] + start : nullptr;
    AudioBuffer buffer{channels, out.count, frames};
    for (Event& e : events)
        e.offset -= start;
    context.events = events;
    plugin.process(buffer, context);
}

} // namespace

void run_block(Plugin& plugin, ProcessContext context, const OutputChannels& out, uint32_t frames,
               uint32_t max_frames, std::span<Event> events, std::span<const TransportChange> changes) {
    if (frames == 0) {
        run_slice(plugin, context, out, 0, 0, events);
        return;
    }
    size_t next_event = 0;
    size_t next_change = 0;
    for (uint32_t start = 0; start < frames;) {
        while (next_change < changes.size() && changes[next_change].offset <= start)
            context.transport = changes[next_change++].transport;
        // With 1000 frames, a maximum of 512 and a change at 600, the slices are 0-512, 512-600
        // and 600-1000.
        uint32_t end = start + std::min(max_frames, frames - start);
        if (next_change < changes.size()) end = std::min(end, changes[next_change].offset);
        size_t end_event = next_event;
        while (end_event < events.size() && events[end_event].offset < end)
            ++end_event;
        run_slice(plugin, context, out, start, end - start,
                  events.subspan(next_event, end_event - next_event));
        next_event = end_event;
        start = end;
    }
}

} // namespace fw

// The plug-in interface that the CLAP and VST3 wrappers adapt.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "framework/editor.h"
#include "framework/params.h"

namespace fw {

// A host event with its sample offset in the block. MIDI values arrive scaled to 0..1.
struct Event {
    enum class Type : uint8_t {
        NoteOn,          // note (or -1: none given), value = velocity 0..1
        NoteOff,         // note (or -1: every note)
        Choke,           // note (or -1: every note)
        ChannelPressure, // value 0..1
        PitchBend,       // value 0..1, centre 0.5
        ControlChange,   // cc, value 0..1
        ParamValue,      // param, value = normalised value
        ParamMod,        // param, value = modulation offset in normalised units
    };
    uint32_t offset = 0;
    Type type = Type::NoteOn;
    uint8_t cc = 0;
    int16_t note = -1;
    int16_t channel = -1;
    float value = 0.0f;
    Param* param = nullptr;
    // ParamValue from a host: the normalised value at the host's precision (NaN: use `value`).
    double host_value = std::numeric_limits<double>::quiet_NaN();
};

// Applies a parameter event at its sample (audio thread; no allocation, no lock).
inline void apply_param_event(const Event& e) {
    if (!e.param) return;
    if (e.type == Event::Type::ParamValue) {
        if (!std::isnan(e.host_value))
            e.param->set_host_normalized(e.host_value);
        else
            e.param->set_normalized(e.value);
    } else if (e.type == Event::Type::ParamMod)
        e.param->set_modulation_offset(e.value);
}
inline bool is_param_event(const Event& e) {
    return e.type == Event::Type::ParamValue || e.type == Event::Type::ParamMod;
}

struct Transport {
    bool has_tempo = false;
    double tempo = 120.0; // beats per minute, when has_tempo
};

struct AudioBuffer {
    float* const* channels = nullptr;
    uint32_t num_channels = 0;
    uint32_t num_samples = 0;
};

// The latency last reported to the host. The plug-in exchanges its new value in;
// the wrapper reports a change to the host from the right thread.
class LatencyCell {
  public:
    // Returns true when the value changed (and a report is now pending).
    bool exchange(uint32_t samples) {
        // Only the plug-in stores it: an unchanged value (every block but a change) needs no exchange.
        if (value_.load(std::memory_order_relaxed) == samples) return false;
        const uint32_t old = value_.exchange(samples, std::memory_order_acq_rel);
        if (old == samples) return false;
        pending_.store(true, std::memory_order_release);
        return true;
    }
    uint32_t get() const { return value_.load(std::memory_order_acquire); }
    // Wrapper side: takes the pending report, if any.
    bool take_pending() { return pending_.exchange(false, std::memory_order_acq_rel); }

  private:
    std::atomic<uint32_t> value_{0};
    std::atomic<bool> pending_{false};
};

struct ProcessContext {
    std::span<const Event> events; // in time order
    Transport transport;
    LatencyCell* latency = nullptr;
    // Called by the plug-in after a latency change (audio thread; must not block).
    void (*latency_changed)(void* user) = nullptr;
    void* user = nullptr;
};

enum class ProcessStatus { KeepAlive };

// A tail without end: what may still sound after the last input has no bound (feedback).
inline constexpr uint32_t kInfiniteTail = std::numeric_limits<uint32_t>::max();

class Plugin {
  public:
    virtual ~Plugin() = default;
    // The parameter container, shared with the host wrapper and the editor.
    virtual std::shared_ptr<Params> params() = 0;
    // The editor object; the window opens later, when the host asks. May be null.
    virtual std::unique_ptr<Editor> editor() { return nullptr; }
    // Main thread, no block running. Returns false for an unusable configuration.
    virtual bool initialize(float sample_rate, uint32_t max_block_size) = 0;
    // Processing thread, when the host (re)starts processing.
    virtual void reset() = 0;
    virtual ProcessStatus process(AudioBuffer& buffer, const ProcessContext& context) = 0;
    // Samples that may still sound after the last note and input (kInfiniteTail: no bound).
    // Any thread; hosts ask from the main and the audio thread.
    virtual uint32_t tail_samples() const { return 0; }
};

// Static description shared by both wrappers.
struct PluginInfo {
    const char* id; // CLAP id
    const char* name;
    const char* vendor;
    const char* url;           // project web address (also the manual URL)
    const char* support_email; // VST3 factory info
    const char* version;
    const char* description;
    const char* const* clap_features; // null-terminated
    uint8_t vst3_class_id[16];
    const char* vst3_subcategories; // "Instrument|Synth"
};

} // namespace fw

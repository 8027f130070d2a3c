// What the CLAP and VST3 wrappers share: the exported plug-in, host parameter ids and the
// parameter table built from the map, the time-ordered event buffer, denormal flushing and
// text helpers for the standards' fixed fields.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/fault.h"
#include "framework/plugin.h"

namespace fw {

// The one plug-in type a library exports, as the entry points hand it to the wrappers.
struct PluginExport {
    const PluginInfo& (*info)();
    std::unique_ptr<Plugin> (*create)();
};

// Host ids at and above this value are the wrappers' own (VST3 MIDI proxies); the hash
// never gives them. Ids are 31-bit: VST3 reserves the upper half for the host.
inline constexpr uint32_t kReservedIdBase = 0x7FFFFF00u;

// 32-bit FNV-1a of the string id folded to 31 bits and moved out of the reserved block.
uint32_t host_param_id(std::string_view id);

struct HostParam {
    uint32_t id = 0;
    Param* param = nullptr;
    ParamKind kind = ParamKind::Float;
    std::string string_id;
    std::string group; // "/"-joined path, empty at the top
    int32_t unit = 0;  // unit id of the group (0: top level)
};

struct HostUnit {
    int32_t id = 0;
    int32_t parent = -1;
    std::string name; // last level of the path
    std::string path;
};

// The host-facing table of one instance. Immutable after construction: any thread may read it.
class ParamTable {
  public:
    explicit ParamTable(const std::vector<ParamMapEntry>& map);

    uint32_t size() const { return static_cast<uint32_t>(params_.size()); }
    const HostParam& at(uint32_t index) const { return params_[index]; }
    const HostParam* find(uint32_t id) const;
    // Units: index 0 is the root (id 0, no parent), then one per group path level.
    const std::vector<HostUnit>& units() const { return units_; }

  private:
    std::vector<HostParam> params_;
    std::vector<std::pair<uint32_t, uint32_t>> by_id_; // (id, index) sorted by id
    std::vector<HostUnit> units_;
};

// A fixed-capacity list of one block's events, put in time order by `ordered()`; nothing here
// allocates after `reserve`. Events arrive almost always in order: pushing appends, and ordering
// is a stable natural merge sort, linear for sorted input and O(n log n) for any other.
// When full, room is made first among parameter points followed by a later point of the same
// parameter (thinned, each run keeping its last value); then a release (note-off, choke, pedal
// release, all notes or sound off: losing one leaves a note hanging) takes the room of parameter
// events first, then of controller events, then of note-ons. A release is never refused: in a
// buffer of releases alone, the repeats of each (the same kind, key and channel) fold into their
// earliest, which leaves at most kReleaseKinds events. Pushing costs amortised constant time even so.
class EventBuffer {
  public:
    // The distinct releases a full buffer folds into (a capacity above this keeps every release).
    static constexpr size_t kReleaseKinds = (3 * 130 + 3) * 18;

    void reserve(size_t capacity);
    void clear() {
        kept_ = false;
        size_ = 0;
        sorted_ = true;
        stuck_rank_ = -1;
        ranks_ = {};
    }
    // Starts a host call's list: empty, but for the events a call of no samples kept.
    void start_block() {
        if (!kept_) return clear();
        kept_ = false;
        stuck_rank_ = -1;
    }
    // A call of no samples plays nothing: its events, in time order, wait for the first sample
    // of the next call that has samples (as if they had come a little late).
    void keep_for_next_block();
    // False when the event was dropped (the buffer is full of events that matter as much).
    bool push(const Event& e);
    size_t size() const { return size_; }
    size_t capacity() const { return events_.size(); }
    // The events in time order, equal offsets in arrival order.
    std::span<Event> ordered();

    // How much an event matters when the buffer is full (higher is kept).
    static int rank(const Event& e);

  private:
    static constexpr int kRanks = 4;
    static constexpr int kReleaseRank = kRanks - 1;
    // Room is made a sixteenth of the capacity at a time.
    size_t room_step() const { return std::max<size_t>(1, events_.size() / 16); }
    bool make_room_for(int rank);
    size_t make_room(int rank);
    void fold_releases();
    size_t thin_parameter_runs(size_t limit);
    size_t drop_earliest(int rank, size_t limit);

    std::vector<Event> events_;
    std::vector<Event> scratch_;
    size_t size_ = 0;
    bool sorted_ = true;
    bool kept_ = false;                  // the events are a call of no samples', at offset 0
    int stuck_rank_ = -1;                // ranks refused at once while full (see push)
    std::array<size_t, kRanks> ranks_{}; // events of each rank in the buffer
};

// Flush-to-zero and denormals-are-zero for the scope of a call; restores the old mode.
class ScopedFlushDenormals {
  public:
    ScopedFlushDenormals();
    ~ScopedFlushDenormals();
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

  private:
    unsigned saved_ = 0;
};

// Copies UTF-8 into a zero-terminated field of `capacity` bytes, cut at a character boundary.
void copy_utf8(char* dst, size_t capacity, std::string_view src);
// UTF-8 -> zero-terminated UTF-16 in `capacity` units (cut at a character boundary).
void utf8_to_utf16(std::string_view src, char16_t* dst, size_t capacity);
// Zero-terminated UTF-16 (at most `max_units` read) -> UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(const char16_t* src, size_t max_units);

// Plug-in call guard: nothing thrown crosses the C ABI. `what` names the call in the log; a
// fault kept by an audio-thread call is logged first.
template <typename R, typename F> R guarded(const char* what, R fallback, F&& f) noexcept {
    log_kept_faults();
    try {
        return f();
    } catch (...) {
        log_fault(what);
        return fallback;
    }
}

// The same for the audio thread: never logs, keeps the fault for the next main-thread call.
template <typename R, typename F> R guarded_rt(const char* what, R fallback, F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        keep_fault(what);
        return fallback;
    }
}

// MIDI pitch-bend value 0..16383 -> 0..1 with the centre 8192 exactly at 0.5.
inline float pitch_bend_to_unit(int v) {
    if (v <= 8192) return static_cast<float>(v) / 16384.0f;
    return 0.5f + static_cast<float>(v - 8192) / 16382.0f;
}

// Decodes one 3-byte MIDI channel message into an event; false for anything else.
bool midi_to_event(const uint8_t data[3], uint32_t offset, Event& out);

} // namespace fw

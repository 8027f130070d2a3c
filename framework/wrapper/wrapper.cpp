#include "framework/wrapper/wrapper.h"

#include <algorithm>
#include <bitset>
#include <exception>
#include <map>
#include <string>
#include <xmmintrin.h>

#include "framework/log.h"

namespace fw {

uint32_t host_param_id(std::string_view id) {
    uint32_t h = 2166136261u;
    for (unsigned char c : id) {
        h ^= c;
        h *= 16777619u;
    }
    h = (h ^ (h >> 31)) & 0x7FFFFFFFu;
    if (h >= kReservedIdBase) h -= 0x100u;
    return h;
}

ParamTable::ParamTable(const std::vector<ParamMapEntry>& map) {
    units_.push_back(HostUnit{0, -1, "Root", ""});
    std::map<std::string, int32_t> unit_of_path;
    auto unit_for = [&](const std::string& path) -> int32_t {
        if (path.empty()) return 0;
        int32_t parent = 0;
        size_t start = 0;
        while (true) {
            const size_t slash = path.find('/', start);
            const std::string prefix = path.substr(0, slash);
            auto it = unit_of_path.find(prefix);
            if (it == unit_of_path.end()) {
                const int32_t id = static_cast<int32_t>(units_.size());
                const std::string name =
                    path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
                units_.push_back(HostUnit{id, parent, name, prefix});
                it = unit_of_path.emplace(prefix, id).first;
            }
            parent = it->second;
            if (slash == std::string::npos) return parent;
            start = slash + 1;
        }
    };

    params_.reserve(map.size());
    std::vector<uint32_t> taken;
    for (const auto& e : map) {
        if (!e.param.param) continue;
        uint32_t id = host_param_id(e.id);
        // A collision would make two parameters one to the host: probe to the next free id
        // (stable for a given map; the map's ids are checked collision-free by a test).
        while (std::find(taken.begin(), taken.end(), id) != taken.end()) {
            log::warn("host parameter id collision for '" + e.id + "'");
            id = (id + 1) % kReservedIdBase;
        }
        taken.push_back(id);
        const int32_t unit = unit_for(e.group);
        params_.push_back(HostParam{id, e.param.param, e.param.kind, e.id, e.group, unit});
    }
    by_id_.reserve(params_.size());
    for (uint32_t i = 0; i < params_.size(); ++i)
        by_id_.emplace_back(params_[i].id, i);
    std::sort(by_id_.begin(), by_id_.end());
}

const HostParam* ParamTable::find(uint32_t id) const {
    auto it = std::lower_bound(by_id_.begin(), by_id_.end(), std::make_pair(id, 0u));
    if (it == by_id_.end() || it->first != id) return nullptr;
    return &params_[it->second];
}

void EventBuffer::reserve(size_t capacity) {
    events_.assign(capacity, Event{});
    scratch_.assign(capacity, Event{});
    clear();
}

int EventBuffer::rank(const Event& e) {
    using T = Event::Type;
    switch (e.type) {
    case T::ParamValue:
    case T::ParamMod:
        return 0;
    case T::NoteOn:
        return e.value > 0.0f ? 2 : 3; // velocity 0 (or NaN) releases the note
    case T::NoteOff:
    case T::Choke:
        return 3;
    case T::ControlChange:
        // Pedal release (anything not down, NaN too), all sound off, all notes off: losing one
        // leaves notes sounding.
        if ((e.cc == 64 && !(e.value >= 0.5f)) || e.cc == 120 || e.cc == 123) return 3;
        return 1;
    case T::ChannelPressure:
    case T::PitchBend:
        return 1;
    }
    return 1;
}

bool EventBuffer::push(const Event& e) {
    const int r = rank(e);
    if (size_ >= events_.size() && !make_room_for(r)) return false;
    if (size_ > 0 && events_[size_ - 1].offset > e.offset) sorted_ = false;
    events_[size_++] = e;
    ++ranks_[static_cast<size_t>(r)];
    return true;
}

bool EventBuffer::make_room_for(int rank) {
    if (rank == kReleaseRank) {
        // What matters less gives way; with nothing else left, the repeats fold.
        if (ranks_[0] + ranks_[1] + ranks_[2] > 0)
            make_room(rank);
        else
            fold_releases();
        return size_ < events_.size();
    }
    // Once room could not be made in full for a rank, that rank and those below it are refused
    // at once for the rest of the block: a flood costs linear time, not quadratic.
    if (rank <= stuck_rank_) return false;
    const size_t freed = make_room(rank);
    if (freed < room_step()) stuck_rank_ = rank;
    return freed > 0;
}

size_t EventBuffer::make_room(int rank) {
    size_t freed = thin_parameter_runs(room_step());
    for (int r = 0; r < rank && freed < room_step(); ++r)
        freed += drop_earliest(r, room_step() - freed);
    return freed;
}

// Parameter points that a later point of the same parameter follows in arrival order (a host's
// queue, or a dense stretch of automation) go first: every other one of them, so that the run
// keeps its shape at a coarser grain and its last value.
size_t EventBuffer::thin_parameter_runs(size_t limit) {
    size_t kept = 0, dropped = 0;
    bool drop = false; // alternates over the superseded points
    for (size_t i = 0; i < size_; ++i) {
        const Event& e = events_[i];
        const bool superseded = dropped < limit && i + 1 < size_ && is_param_event(e) &&
                                events_[i + 1].type == e.type && events_[i + 1].param == e.param;
        if (superseded) {
            drop = !drop;
            if (drop) {
                ++dropped;
                continue;
            }
        }
        events_[kept++] = e; // kept <= i: nothing still to read is overwritten
    }
    size_ = kept;
    ranks_[0] -= dropped;
    return dropped;
}

// Drops up to `limit` of the earliest-arriving events of one rank.
size_t EventBuffer::drop_earliest(int rank, size_t limit) {
    if (ranks_[static_cast<size_t>(rank)] == 0) return 0;
    size_t kept = 0, dropped = 0;
    for (size_t i = 0; i < size_; ++i) {
        if (dropped < limit && EventBuffer::rank(events_[i]) == rank) {
            ++dropped;
            continue;
        }
        events_[kept++] = events_[i];
    }
    size_ = kept;
    ranks_[static_cast<size_t>(rank)] -= dropped;
    return dropped;
}

namespace {

// Which release an event is, 0..kReleaseKinds-1: its kind, key and channel (either out of
// range counts as one more value). Events of one index act alike: a later one adds nothing
// while no note-on lies between them.
size_t release_index(const Event& e) {
    const size_t channel = e.channel >= -1 && e.channel <= 15 ? static_cast<size_t>(e.channel + 1) : 17;
    const size_t note = e.note >= -1 && e.note <= 127 ? static_cast<size_t>(e.note + 1) : 129;
    size_t kind = 0;
    switch (e.type) {
    case Event::Type::NoteOff:
        kind = note;
        break;
    case Event::Type::NoteOn: // velocity 0
        kind = 130 + note;
        break;
    case Event::Type::Choke:
        kind = 260 + note;
        break;
    default: // controllers 64 (released), 120, 123
        kind = e.cc == 64 ? 390 : e.cc == 120 ? 391 : 392;
        break;
    }
    return kind * 18 + channel;
}

} // namespace

void EventBuffer::keep_for_next_block() {
    for (Event& e : ordered())
        e.offset = 0;
    kept_ = true;
}

// The buffer holds releases alone: each is kept once, at its earliest offset.
void EventBuffer::fold_releases() {
    ordered();
    std::bitset<kReleaseKinds> seen;
    size_t kept = 0;
    for (size_t i = 0; i < size_; ++i) {
        const size_t k = release_index(events_[i]);
        if (seen[k]) continue;
        seen[k] = true;
        events_[kept++] = events_[i];
    }
    size_ = kept;
    ranks_[static_cast<size_t>(kReleaseRank)] = kept;
}

std::span<Event> EventBuffer::ordered() {
    if (sorted_) return {events_.data(), size_};
    // Natural merge sort: merge neighbouring ascending runs pairwise until one run is left.
    Event* from = events_.data();
    Event* to = scratch_.data();
    auto run_end = [&](size_t start) {
        size_t i = start + 1;
        while (i < size_ && from[i - 1].offset <= from[i].offset)
            ++i;
        return i;
    };
    while (true) {
        size_t start = 0;
        size_t runs = 0;
        while (start < size_) {
            const size_t mid = run_end(start);
            const size_t end = mid < size_ ? run_end(mid) : mid;
            // Stable: on equal offsets the left run's event goes first.
            std::merge(from + start, from + mid, from + mid, from + end, to + start,
                       [](const Event& a, const Event& b) { return a.offset < b.offset; });
            start = end;
            ++runs;
        }
        std::swap(from, to);
        if (runs <= 1) break;
    }
    if (from != events_.data()) std::copy_n(from, size_, events_.data());
    sorted_ = true;
    return {events_.data(), size_};
}

ScopedFlushDenormals::ScopedFlushDenormals() {
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040u); // FTZ | DAZ
}
ScopedFlushDenormals::~ScopedFlushDenormals() {
    _mm_setcsr(saved_);
}

namespace {

// Length of the UTF-8 sequence starting with byte c (1 for a stray continuation byte).
size_t utf8_len(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c >> 5) == 0x6) return 2;
    if ((c >> 4) == 0xE) return 3;
    if ((c >> 3) == 0x1E) return 4;
    return 1;
}

} // namespace

void copy_utf8(char* dst, size_t capacity, std::string_view src) {
    if (!dst || capacity == 0) return;
    size_t n = 0;
    while (n < src.size()) {
        const size_t len = utf8_len(static_cast<unsigned char>(src[n]));
        if (n + len > src.size() || n + len > capacity - 1) break;
        n += len;
    }
    std::copy_n(src.data(), n, dst);
    dst[n] = '\0';
}

void utf8_to_utf16(std::string_view src, char16_t* dst, size_t capacity) {
    if (!dst || capacity == 0) return;
    size_t out = 0;
    size_t i = 0;
    while (i < src.size()) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        size_t len = utf8_len(c);
        if (i + len > src.size()) len = 1;
        uint32_t cp = 0xFFFD;
        if (len == 1)
            cp = c < 0x80 ? c : 0xFFFD;
        else {
            cp = c & (0xFF >> (len + 1));
            for (size_t k = 1; k < len; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(src[i + k]) & 0x3F);
        }
        const size_t units = cp >= 0x10000 ? 2 : 1;
        if (out + units > capacity - 1) break;
        if (units == 2) {
            cp -= 0x10000;
            dst[out++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            dst[out++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            dst[out++] = static_cast<char16_t>(cp);
        }
        i += len;
    }
    dst[out] = 0;
}

std::string utf16_to_utf8(const char16_t* src, size_t max_units) {
    std::string out;
    if (!src) return out;
    for (size_t i = 0; i < max_units && src[i]; ++i) {
        uint32_t cp = src[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < max_units && src[i + 1] >= 0xDC00 && src[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        if (cp < 0x80)
            out += static_cast<char>(cp);
        else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

bool midi_to_event(const uint8_t data[3], uint32_t offset, Event& out) {
    const uint8_t status = data[0] & 0xF0;
    const int16_t channel = data[0] & 0x0F;
    const uint8_t d1 = data[1] & 0x7F;
    const uint8_t d2 = data[2] & 0x7F;
    out = Event{};
    out.offset = offset;
    out.channel = channel;
    switch (status) {
    case 0x90:
        out.type = d2 == 0 ? Event::Type::NoteOff : Event::Type::NoteOn;
        out.note = d1;
        out.value = static_cast<float>(d2) / 127.0f;
        return true;
    case 0x80:
        out.type = Event::Type::NoteOff;
        out.note = d1;
        out.value = static_cast<float>(d2) / 127.0f;
        return true;
    case 0xB0:
        out.type = Event::Type::ControlChange;
        out.cc = d1;
        out.value = static_cast<float>(d2) / 127.0f;
        return true;
    case 0xD0:
        out.type = Event::Type::ChannelPressure;
        out.value = static_cast<float>(d1) / 127.0f;
        return true;
    case 0xE0:
        out.type = Event::Type::PitchBend;
        out.value = pitch_bend_to_unit(d1 | (d2 << 7));
        return true;
    default:
        return false;
    }
}

} // namespace fw

// What the CLAP and VST3 halves of the test host share, and how Library::open reaches them.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host.h"

namespace host::detail {

// Runs a plug-in's processing call between the two calls of `process_hook`.
template <typename F> auto hooked(F&& f) {
    if (process_hook) process_hook(true);
    auto r = f();
    if (process_hook) process_hook(false);
    return r;
}

// dlclose, unless the library is kept loaded (see host.cpp).
void close_library(void* handle);

// Sets `error` (when given) to `what`; false, for the caller to return.
inline bool fail(std::string* error, const char* what) {
    if (error) *error = what;
    return false;
}

// Gestures as the host side records them, from whichever thread they arrive on.
struct GestureLog {
    std::thread::id main = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<Gesture> list;
    void add(Gesture::Kind kind, uint32_t id, double value, bool in_flush = false) {
        std::lock_guard lock(mutex);
        list.push_back({kind, id, value, std::this_thread::get_id() == main, in_flush});
    }
    // Room reserved: recording inside the plug-in's process call allocates nothing.
    GestureLog() { list.reserve(4096); }
    std::vector<Gesture> take() {
        std::lock_guard lock(mutex);
        std::vector<Gesture> out = list;
        list.clear();
        return out;
    }
};

// The library at `handle` (loaded from `file`) through its CLAP entry; null with `error` set
// on failure (the handle is then closed).
std::unique_ptr<Library> open_clap(void* handle, const std::string& file, std::string* error);
// The same through the VST3 module functions.
std::unique_ptr<Library> open_vst3(void* handle, std::string* error);

} // namespace host::detail

#include "framework/fault.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "framework/log.h"

namespace fw {
namespace {

constexpr int kMaxFrames = 48;

// The last throw on this thread: the thrown object and the stack at the throw.
struct ThrowSite {
    const void* object = nullptr;
    void* frames[kMaxFrames] = {};
    int depth = 0;
};
thread_local ThrowSite t_site;

std::string demangled(const char* name) {
    if (!name) return "?";
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : name;
    std::free(d);
    return out;
}

// One line per frame: address, module and offset in it (for addr2line), and the symbol when
// the module exports one.
void append_frames(std::string& out, void* const* frames, int depth) {
    for (int i = 0; i < depth; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "\n  #%d %p", i, frames[i]);
        out += line;
        Dl_info info{};
        if (!dladdr(frames[i], &info) || !info.dli_fname) continue;
        const auto address = reinterpret_cast<uintptr_t>(frames[i]);
        std::snprintf(line, sizeof line, "+0x%zx",
                      static_cast<size_t>(address - reinterpret_cast<uintptr_t>(info.dli_fbase)));
        out += std::string(" ") + info.dli_fname + line;
        if (info.dli_sname) {
            std::snprintf(line, sizeof line, "+0x%zx",
                          static_cast<size_t>(address - reinterpret_cast<uintptr_t>(info.dli_saddr)));
            out += " (" + demangled(info.dli_sname) + line + ")";
        }
    }
}

std::string fault_text(const char* where, const std::string& what, void* const* frames, int depth,
                       bool at_throw) {
    std::string text = std::string(where ? where : "?") + ": fatal fault: " + what;
    text += at_throw ? "\n stack where it was thrown:"
                     : "\n thrown outside the plug-in's own code; stack where it was caught:";
    append_frames(text, frames, depth);
    return text;
}

void log_lines(const std::string& text) {
    // A log message is one line: the fault, then one message per frame.
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        log::error(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
}

// The one fault kept for the main thread to log. The first fault wins until it is logged.
struct KeptFault {
    std::atomic<int> state{0}; // 0 free, 1 being written, 2 ready to log
    const char* where = nullptr;
    const std::type_info* type = nullptr;
    char message[256] = {};
    void* frames[kMaxFrames] = {};
    int depth = 0;
};
KeptFault g_kept;

} // namespace

std::string describe_fault(const char* where) {
    std::string what;
    const void* object = nullptr;
    try {
        throw;
    } catch (const std::exception& e) {
        object = dynamic_cast<const void*>(&e);
        what = demangled(typeid(e).name()) + ": " + e.what();
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        what = type ? demangled(type->name()) : std::string("unknown exception");
        object = t_site.object; // not a std::exception: only our own code throws those
    }
    std::string text;
    if (object && object == t_site.object && t_site.depth > 1) {
        text = fault_text(where, what, t_site.frames + 1, t_site.depth - 1, true); // frame 0: the hook
    } else {
        void* frames[kMaxFrames];
        const int depth = backtrace(frames, kMaxFrames);
        text = fault_text(where, what, frames, depth, false);
    }
    t_site.object = nullptr;
    return text;
}

void keep_fault(const char* where) noexcept {
    int expected = 0;
    if (!g_kept.state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
    g_kept.where = where;
    g_kept.message[0] = '\0';
    g_kept.depth = 0;
    const void* object = nullptr;
    try {
        throw;
    } catch (const std::exception& e) {
        object = dynamic_cast<const void*>(&e);
        g_kept.type = &typeid(e);
        std::snprintf(g_kept.message, sizeof g_kept.message, "%s", e.what());
    } catch (...) {
        g_kept.type = abi::__cxa_current_exception_type();
        object = t_site.object;
    }
    // Only the stack of the throw: walking the stack here could allocate.
    if (object && object == t_site.object && t_site.depth > 1) {
        g_kept.depth = t_site.depth - 1;
        std::copy_n(t_site.frames + 1, g_kept.depth, g_kept.frames);
    }
    t_site.object = nullptr;
    g_kept.state.store(2, std::memory_order_release);
}

void log_kept_faults() noexcept {
    if (g_kept.state.load(std::memory_order_acquire) != 2) return;
    try {
        std::string what = g_kept.type ? demangled(g_kept.type->name()) : std::string("unknown exception");
        if (g_kept.message[0]) what += std::string(": ") + g_kept.message;
        std::string text = fault_text(g_kept.where, what, g_kept.frames, g_kept.depth, g_kept.depth > 0);
        if (g_kept.depth == 0) text += " (not kept)";
        log_lines(text);
    } catch (...) {
    }
    g_kept.state.store(0, std::memory_order_release);
}

void log_fault(const char* where) noexcept {
    try {
        log_lines(describe_fault(where));
    } catch (...) {
    }
}

} // namespace fw

// The throw hook: every `throw` linked with --wrap=__cxa_throw calls this first.
extern "C" {
[[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*));

[[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    fw::t_site.object = object;
    fw::t_site.depth = backtrace(fw::t_site.frames, fw::kMaxFrames);
    __real___cxa_throw(object, type, destroy);
}
}

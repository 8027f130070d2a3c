#include "framework/fault.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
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

} // namespace

std::string describe_fault(const char* where) {
    std::string text = std::string(where ? where : "?") + ": fatal fault: ";
    const void* object = nullptr;
    try {
        throw;
    } catch (const std::exception& e) {
        object = dynamic_cast<const void*>(&e);
        text += demangled(typeid(e).name()) + ": " + e.what();
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        text += type ? demangled(type->name()) : std::string("unknown exception");
        object = t_site.object; // not a std::exception: only our own code throws those
    }
    if (object && object == t_site.object && t_site.depth > 1) {
        text += "\n stack where it was thrown:";
        append_frames(text, t_site.frames + 1, t_site.depth - 1); // frame 0 is the throw hook
    } else {
        void* frames[kMaxFrames];
        const int depth = backtrace(frames, kMaxFrames);
        text += "\n thrown outside the plug-in's own code; stack where it was caught:";
        append_frames(text, frames, depth);
    }
    t_site.object = nullptr;
    return text;
}

void log_fault(const char* where) noexcept {
    try {
        // A log message is one line: the fault, then one message per frame.
        const std::string text = describe_fault(where);
        for (size_t start = 0; start < text.size();) {
            const size_t end = std::min(text.find('\n', start), text.size());
            log::error(std::string_view(text).substr(start, end - start));
            start = end + 1;
        }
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

/*
 * Formats messages and writes them, one line each, to standard error, a log file or a callback.
 * One process-wide record holds the output, the level and the callback, and one mutex guards it in
 * each public function. Writing and level queries read the environment on first use, so a message
 * sent before init() is still handled. The callback runs with the mutex held and therefore must
 * not log or change the sink itself.
 */
#include "framework/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace fw::log {
namespace {

struct Logger {
    std::mutex mutex;
    std::FILE* out = nullptr;
    Level min_level = Level::Info;
    Sink sink = nullptr;
    void* sink_user = nullptr;
    bool initialised = false;
};

Logger& logger() {
    // Built on the first call, so logging also works from the constructors of other static
    // objects.
    static Logger l;
    return l;
}

const char* level_name(Level l) {
    switch (l) {
    case Level::Trace:
        return "TRACE";
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warn:
        return "WARN";
    case Level::Error:
        return "ERROR";
    }
    return "?";
}

void init_locked(Logger& l) {
    if (l.initialised) return;
    // Set before the environment is read, so the read happens once even when the file cannot be
    // opened.
    l.initialised = true;
    l.out = stderr;
    if (const char* path = std::getenv("ORVEL_LOG"); path && *path) {
        // Append only, not inherited by child processes; a file we cannot open leaves
        // logging on standard error, which says so once.
        if (std::FILE* f = std::fopen(path, "ae"))
            l.out = f;
        else
            std::fprintf(stderr, "[orvel WARN] cannot open ORVEL_LOG file; logging to standard error\n");
    }
    if (const char* lv = std::getenv("ORVEL_LOG_LEVEL"); lv && *lv) {
        std::string s(lv);
        if (s == "trace")
            l.min_level = Level::Trace;
        else if (s == "debug")
            l.min_level = Level::Debug;
        else if (s == "info")
            l.min_level = Level::Info;
        else if (s == "warn")
            l.min_level = Level::Warn;
        else if (s == "error")
            l.min_level = Level::Error;
    }
}

// One message is one line: control characters (a newline from an untrusted id, say)
// are written as escapes so that they cannot end the line or forge another.
std::string one_line(std::string_view m) {
    std::string out;
    out.reserve(m.size());
    // Unsigned, so UTF-8 bytes from 0x80 up pass the test below and are kept as they are.
    for (unsigned char c : m) {
        if (c >= 0x20 && c != 0x7f) {
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // Two hex digits, high half first: byte 0x1b gives 1 and 11, written as \x1b.
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

void init() {
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    init_locked(l);
}

bool enabled(Level level) {
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    init_locked(l);
    // A sink receives every level, so the filter counts only without one.
    return l.sink != nullptr || level >= l.min_level;
}

void write(Level level, std::string_view message) {
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    init_locked(l);
    if (!l.sink && level < l.min_level) return;
    const std::string line = one_line(message);
    if (l.sink) {
        l.sink(level, line, l.sink_user);
        return;
    }
    std::fprintf(l.out, "[orvel %s] %s\n", level_name(level), line.c_str());
    // Flushed per message, so the last lines are not left in the buffer if the process dies.
    std::fflush(l.out);
}

void set_sink_for_testing(Sink sink, void* user) {
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    l.sink = sink;
    l.sink_user = user;
}

} // namespace fw::log

#include "framework/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
    static Logger l;
    return l;
}

const char* level_name(Level l) {
    switch (l) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
    }
    return "?";
}

void init_locked(Logger& l) {
    if (l.initialised) return;
    l.initialised = true;
    l.out = stderr;
    if (const char* path = std::getenv("ORVEL_LOG"); path && *path) {
        // Append only; a file we cannot open leaves logging on standard error.
        if (std::FILE* f = std::fopen(path, "a")) l.out = f;
    }
    if (const char* lv = std::getenv("ORVEL_LOG_LEVEL"); lv && *lv) {
        std::string s(lv);
        if (s == "trace") l.min_level = Level::Trace;
        else if (s == "debug") l.min_level = Level::Debug;
        else if (s == "info") l.min_level = Level::Info;
        else if (s == "warn") l.min_level = Level::Warn;
        else if (s == "error") l.min_level = Level::Error;
    }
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
    return l.sink != nullptr || level >= l.min_level;
}

void write(Level level, std::string_view message) {
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    init_locked(l);
    if (l.sink) {
        l.sink(level, message, l.sink_user);
        return;
    }
    if (level < l.min_level) return;
    std::fprintf(l.out, "[orvel %s] %.*s\n", level_name(level), static_cast<int>(message.size()), message.data());
    std::fflush(l.out);
}

void set_sink_for_testing(Sink sink, void* user) {
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    l.sink = sink;
    l.sink_user = user;
}

} // namespace fw::log

// The framework's logger: standard error, or the file named by ORVEL_LOG.
// ORVEL_LOG_LEVEL (trace, debug, info, warn, error; default info) filters.
// Never call from the audio thread: it formats, locks and writes.
#pragma once

#include <string_view>

namespace fw::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// Reads the environment once; later calls do nothing. Called by both entry points.
void init();
bool enabled(Level level);
void write(Level level, std::string_view message);

inline void trace(std::string_view m) {
    write(Level::Trace, m);
}
inline void debug(std::string_view m) {
    write(Level::Debug, m);
}
inline void info(std::string_view m) {
    write(Level::Info, m);
}
inline void warn(std::string_view m) {
    write(Level::Warn, m);
}
inline void error(std::string_view m) {
    write(Level::Error, m);
}

// Test seam: route messages to a callback instead of the sink (nullptr restores it).
using Sink = void (*)(Level, std::string_view, void* user);
void set_sink_for_testing(Sink sink, void* user);

} // namespace fw::log

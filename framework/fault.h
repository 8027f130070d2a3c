// Fatal faults of plug-in threads and entry points, logged with the stack where they were
// thrown. Every throw compiled into a program that links the framework passes through a hook
// (the link option `--wrap=__cxa_throw`) that keeps the thread's last throw site; no signal
// handler is installed: the host owns signals.
#pragma once

#include <string>

namespace fw {

// Inside a catch handler: logs the exception being handled as a fault of `where` ("editor
// loop", "vst3 setState"): its type, its message and the stack where it was thrown (or, for
// an exception thrown outside our own code, where it was caught). Never throws.
void log_fault(const char* where) noexcept;

// The text log_fault writes, one line per log message (inside a catch handler).
std::string describe_fault(const char* where);

// The audio thread never logs: in a catch handler there, keep_fault keeps the fault (type,
// message, the stack of the throw) in a fixed slot without allocating or locking, and the next
// main-thread call of log_kept_faults logs it. One fault is kept at a time: the first wins.
void keep_fault(const char* where) noexcept;
void log_kept_faults() noexcept;

} // namespace fw

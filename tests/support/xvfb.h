// A private Xvfb server for one test program. The server picks a free display itself
// (-displayfd), so test programs that ctest runs in parallel never share or kill each
// other's server, and it dies with the test program.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace test_support {

// Polls `pred` until it holds or `limit` has passed; returns its last answer.
inline bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit,
                       std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(step);
    }
    return pred();
}

// Ends child `pid`, reaps it and returns its wait status. Xvfb can miss a SIGTERM that lands just before it
// blocks waiting for clients, and then sleeps until its screen saver's ten-minute timer: so the signal goes
// again every 100 ms, and SIGKILL after 5 s.
inline int stop_process(pid_t pid) {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    auto signalled = start - 1h;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now - start >= 5s) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return status;
        }
        if (now - signalled >= 100ms) {
            kill(pid, SIGTERM);
            signalled = now;
        }
        std::this_thread::sleep_for(2ms);
    }
    return status;
}

class PrivateXvfb {
  public:
    // Starts `Xvfb -displayfd` with the given screen ("WxHxD"); display() is empty when
    // Xvfb is missing or did not come up within 10 s.
    explicit PrivateXvfb(const char* screen = "1920x1200x24") {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive the test
            close(fds[0]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                   screen, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            pid_ = 0;
            close(fds[0]);
            return;
        }
        // The server writes its display number and a newline once it accepts connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            stop();
            return;
        }
        display_ = ":" + number;
    }
    ~PrivateXvfb() { stop(); }
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    const std::string& display() const { return display_; }
    bool running() const { return !display_.empty(); }

  private:
    void stop() {
        if (pid_ > 0) {
            stop_process(pid_);
            pid_ = 0;
        }
        display_.clear();
    }
    pid_t pid_ = 0;
    std::string display_;
};

// One private server for a whole test program: DISPLAY points at it while the tests run.
// `server` is null, and `skip_reason` says why, when there is none.
class XvfbEnvironment : public ::testing::Environment {
  public:
    XvfbEnvironment(const char* screen, PrivateXvfb*& server, std::string& skip_reason)
        : screen_(screen), server_(server), skip_reason_(skip_reason) {}
    void SetUp() override {
        server_ = new PrivateXvfb(screen_);
        if (server_->running()) {
            setenv("DISPLAY", server_->display().c_str(), 1);
        } else {
            skip_reason_ = "Xvfb is not installed or did not start";
        }
    }
    void TearDown() override {
        delete server_;
        server_ = nullptr;
    }

  private:
    const char* screen_;
    PrivateXvfb*& server_;
    std::string& skip_reason_;
};

} // namespace test_support

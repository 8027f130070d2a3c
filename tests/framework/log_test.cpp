#include "framework/fault.h"
#include "framework/log.h"
#include "tests/support/alloc_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The logger reads its environment once per process, so each case runs in a fresh one
// (a re-executed death-test child) with the environment set before the first message.
class LogOutput : public testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(LogOutput, StandardErrorByDefault) {
    EXPECT_EXIT(
        {
            unsetenv("ORVEL_LOG");
            fw::log::warn("hello\nworld");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "\\[orvel WARN\\] hello\\\\nworld");
}

TEST_F(LogOutput, FileNamedByTheEnvironment) {
    // One path per run, handed to the re-executed child through the environment.
    const std::string own = testing::TempDir() + "orvel_log_test_" + std::to_string(getpid()) + ".log";
    setenv("ORVEL_TEST_LOG_PATH", own.c_str(), /*overwrite=*/0);
    const std::string path = std::getenv("ORVEL_TEST_LOG_PATH");
    std::remove(path.c_str());
    EXPECT_EXIT(
        {
            setenv("ORVEL_LOG", path.c_str(), 1);
            unsetenv("ORVEL_LOG_LEVEL");
            fw::log::info("one");
            fw::log::debug("filtered out at the default level");
            fw::log::error("two\rthree");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(path), "[orvel INFO] one\n[orvel ERROR] two\\x0dthree\n");
    std::remove(path.c_str());
}

TEST_F(LogOutput, UnopenableFileFallsBackToStandardError) {
    EXPECT_EXIT(
        {
            setenv("ORVEL_LOG", "/nonexistent-dir/x/orvel.log", 1);
            fw::log::warn("still here");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "cannot open ORVEL_LOG(.|\n)*\\[orvel WARN\\] still here");
}

// Faults: the message names the exception and carries the stack where it was thrown; an
// exception thrown inside the C++ library (outside the throw hook) carries the stack where it
// was caught instead.
[[gnu::noinline]] void throw_runtime_error() {
    throw std::runtime_error("bad thing");
}
[[gnu::noinline]] void throw_int() {
    throw 42;
}
[[gnu::noinline]] void library_throw() {
    std::vector<int> v;
    (void)v.at(3);
}

TEST(Fault, DescribedWithTheStackOfTheThrow) {
    struct Case {
        const char* name;
        void (*thrower)();
        const char* type_and_message;
        const char* stack;
    };
    const Case cases[] = {
        {"std::exception", &throw_runtime_error, "test: fatal fault: std::runtime_error: bad thing",
         "stack where it was thrown:"},
        {"not a std::exception", &throw_int, "test: fatal fault: int", "stack where it was thrown:"},
        {"thrown inside the C++ library", &library_throw,
         "test: fatal fault: std::out_of_range: ", "stack where it was caught:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        try {
            c.thrower();
        } catch (...) {
            text = fw::describe_fault("test");
        }
        EXPECT_EQ(text.rfind(c.type_and_message, 0), 0u) << text;
        EXPECT_NE(text.find(c.stack), std::string::npos) << text;
        EXPECT_NE(text.find("\n  #2 0x"), std::string::npos) << "a few frames at least: " << text;
    }
    // Logged one line per message, at error level.
    std::vector<std::string> lines;
    fw::log::set_sink_for_testing(
        [](fw::log::Level level, std::string_view m, void* user) {
            if (level == fw::log::Level::Error) static_cast<std::vector<std::string>*>(user)->emplace_back(m);
        },
        &lines);
    try {
        throw_runtime_error();
    } catch (...) {
        fw::log_fault("test");
    }
    fw::log::set_sink_for_testing(nullptr, nullptr);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "test: fatal fault: std::runtime_error: bad thing");
    EXPECT_EQ(lines[1], " stack where it was thrown:");
    EXPECT_EQ(lines[2].rfind("  #0 0x", 0), 0u) << lines[2];
}

// The audio thread keeps its fault without allocating; the main thread logs it once, and the first
// fault is kept until then.
TEST(Fault, KeptOnTheAudioThreadLoggedFromTheMainThread) {
    std::vector<std::string> lines;
    fw::log::set_sink_for_testing(
        [](fw::log::Level level, std::string_view m, void* user) {
            if (level == fw::log::Level::Error) static_cast<std::vector<std::string>*>(user)->emplace_back(m);
        },
        &lines);
    fw::log_kept_faults(); // nothing kept: nothing logged
    EXPECT_TRUE(lines.empty());
    std::thread audio([] {
        for (auto* thrower : {&throw_runtime_error, &throw_int}) {
            try {
                thrower();
            } catch (...) {
                const size_t before = alloc_counter::count();
                {
                    alloc_counter::Guard counting;
                    fw::keep_fault("process");
                }
                EXPECT_EQ(alloc_counter::count() - before, 0u);
            }
        }
    });
    audio.join();
    fw::log_kept_faults();
    fw::log_kept_faults(); // logged once
    fw::log::set_sink_for_testing(nullptr, nullptr);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "process: fatal fault: std::runtime_error: bad thing");
    EXPECT_EQ(lines[1], " stack where it was thrown:");
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.find("fatal fault") != l.npos; }),
        1);
}

} // namespace

#include "framework/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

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

} // namespace

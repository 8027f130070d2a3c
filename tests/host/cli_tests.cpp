// orvel-host from the command line: render a note script to a WAV file; refuse bad scripts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/host/host.h"

namespace {

namespace fs = std::filesystem;

int run(const std::string& args) {
    const int st = std::system((std::string(ORVEL_HOST_EXE) + " " + args + " > /dev/null 2>&1").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(OrvelHostCli, RendersANoteScriptToWav) {
    for (const char* api : {"clap", "vst3"}) {
        const fs::path wav =
            fs::temp_directory_path() / ("orvel-cli-" + std::to_string(getpid()) + api + ".wav");
        ASSERT_EQ(run(std::string("render --api ") + api + " --out " + wav.string() +
                      " --notes 0:60:0.8:0.5,0.25:64:1:0.25 --rate 44100 --seconds 1.5 --block 0"),
                  0)
            << api;
        ASSERT_TRUE(fs::exists(wav));
        EXPECT_EQ(fs::file_size(wav), 44u + 66150u * 8u) << "1.5 s of stereo float at 44.1 kHz";
        fs::remove(wav);
    }
}

TEST(OrvelHostCli, RefusesBadArguments) {
    EXPECT_EQ(run("render --api clap --out /tmp/x.wav --notes 0:60:2:0.5"), 2) << "velocity above 1";
    EXPECT_EQ(run("render --api clap --out /tmp/x.wav --notes 0:60:0.5"), 2) << "missing length";
    EXPECT_EQ(run("render --api au --out /tmp/x.wav --notes 0:60:0.5:1"), 2);
    EXPECT_EQ(run("frobnicate"), 2);
    EXPECT_EQ(run("info --api clap --plugin /nonexistent.clap"), 1);
    EXPECT_EQ(run("info --api vst3"), 0);
}

} // namespace

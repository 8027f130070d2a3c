// orvel-host from the command line: render a note script to a WAV file; refuse bad scripts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/host/host.h"

namespace {

namespace fs = std::filesystem;

int run(const std::string& args) {
    // Appended in place: GCC 12 takes the chain of + on temporaries for an overflow
    // (-Warray-bounds) where the precompiled header changes what it inlines.
    std::string command = ORVEL_HOST_EXE;
    command.append(" ").append(args).append(" > /dev/null 2>&1");
    const int st = std::system(command.c_str());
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

std::string slurp(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The audio of a render with `extra` options (the WAV file's bytes; empty on failure).
std::string render_with(const std::string& extra) {
    const fs::path wav = fs::temp_directory_path() / ("orvel-cli-" + std::to_string(getpid()) + "-set.wav");
    const int rc =
        run("render --api clap --out " + wav.string() + " --notes 0:60:0.8:0.4 --seconds 0.6 " + extra);
    std::string bytes = rc == 0 ? slurp(wav) : std::string();
    fs::remove(wav);
    return bytes;
}

TEST(OrvelHostCli, RendersAFactorySoundAStateAndTypedValues) {
    const std::string init = render_with(""), bell = render_with("--preset 49");
    ASSERT_FALSE(init.empty());
    ASSERT_FALSE(bell.empty());
    EXPECT_TRUE(bell != init) << "the factory sound plays";

    // A state saved by a host that chose the same sound renders the same.
    const fs::path state = fs::temp_directory_path() / ("orvel-cli-" + std::to_string(getpid()) + ".state");
    {
        std::string error;
        auto lib = host::Library::open(host::Api::Clap, host::plugin_path(host::Api::Clap), &error);
        ASSERT_TRUE(lib) << error;
        auto inst = lib->create();
        ASSERT_TRUE(inst);
        host::RenderSettings s;
        s.preset = 49;
        ASSERT_TRUE(host::apply_settings(*inst, s, &error, nullptr)) << error;
        const auto bytes = inst->save_state();
        ASSERT_TRUE(bytes);
        std::ofstream(state, std::ios::binary) << *bytes;
    }
    EXPECT_TRUE(render_with("--state " + state.string()) == bell);
    fs::remove(state);

    // Typed values go through the parameter's own text; names match in any letter case.
    const std::string echo = render_with("--set 'Delay On=On' --set 'delay mix=0.5' --set 'Delay Time=0.1'");
    ASSERT_FALSE(echo.empty());
    EXPECT_TRUE(echo != init);
    EXPECT_TRUE(render_with("--set 'Delay On=On' --set 'Delay Mix=0.50' --set 'Delay Time=0.100 s'") == echo);
}

TEST(OrvelHostCli, RefusesUnknownNamesValuesAndSounds) {
    const std::string base = "render --api clap --out /tmp/orvel-cli-refused.wav --notes 0:60:0.8:0.5 ";
    struct Case {
        const char* args;
        int status;
    };
    const fs::path junk = fs::temp_directory_path() / ("orvel-cli-" + std::to_string(getpid()) + ".junk");
    std::ofstream(junk) << "not a state";
    for (const Case& c : {
             Case{"--set 'No Such Knob=1'", 2},
             Case{"--set 'Delay Time=fast'", 2},
             Case{"--set 'FX Pad X=1'", 2}, // eight parameters share the name
             Case{"--set =1", 2},
             Case{"--set 'Delay Time'", 2},
             Case{"--preset 100", 2},
             Case{"--preset x", 2},
             Case{"--state /nonexistent/orvel.state", 2},
         })
        EXPECT_EQ(run(base + c.args), c.status) << c.args;
    EXPECT_EQ(run(base + "--state " + junk.string()), 1) << "the plug-in refuses a broken state";
    fs::remove(junk);
}

} // namespace

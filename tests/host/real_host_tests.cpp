// Real hosts, when installed: Qtractor's plug-in scanner (CLAP), Ardour's VST3 scanner and a
// headless Ardour render. Each check skips with its reason when its tool is missing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/host/host.h"

namespace {

namespace fs = std::filesystem;

// Runs installed host tools as child processes against the built plug-in and judges it by what
// they print, write and return. A test finds its tool through the package listing or the PATH,
// gives it a fresh scratch directory and passes the command to run(), whose Result holds the exit
// status and the merged output. The scanner tests then search that output or the cache file the
// scanner wrote. The render tests read the rendered WAV back as a mono mix and compare its
// loudness just before and just after the times where notes should start.
struct Result {
    int status = -1;
    std::string output;
};

// Runs a shell command with a hard time limit; stdin from `input` (or nothing).
Result run(const std::string& command, int timeout_s, const std::string& input = "") {
    // The process id in the name keeps test programs that run side by side apart. Within one
    // process the calls must follow one another, since each rewrites this file.
    const fs::path in = fs::temp_directory_path() / ("orvel-host-in-" + std::to_string(getpid()));
    {
        // The inner scope closes the file, which flushes it, before the shell opens it as stdin.
        std::ofstream f(in);
        f << input;
    }
    // timeout starts a program and knows no shell syntax, so sh -c is what lets a command carry
    // HOME=... prefixes, redirections and builtins such as command -v. The command stands between
    // single quotes and so must contain none itself. After timeout_s seconds it gets a TERM, and a
    // KILL five seconds later if it still runs.
    const std::string full =
        "timeout -k 5 " + std::to_string(timeout_s) + " sh -c '" + command + "' < " + in.string() + " 2>&1";
    Result r;
    if (FILE* p = popen(full.c_str(), "r")) {
        std::array<char, 4096> buf{};
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
            r.output.append(buf.data(), n);
        const int st = pclose(p);
        // A command stopped by the time limit's TERM shows up as 124, timeout's own status. -1
        // means that popen failed or the shell was ended by a signal.
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    fs::remove(in);
    return r;
}

// The installed file of a Debian package whose path ends with `suffix`, or "".
std::string package_file(const std::string& package, const std::string& suffix) {
    // A package that is not installed lists no files, so the result is "" and the caller skips.
    // The suffixes used here begin with a slash so that the whole file name counts:
    // /ardour-vst3-scanner does not match x-ardour-vst3-scanner.
    const Result r = run("dpkg -L " + package + " 2>/dev/null", 20);
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line))
        if (line.size() >= suffix.size() &&
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            fs::is_regular_file(line))
            return line;
    return "";
}

// Makes an empty directory, clearing leftovers from an earlier process that had the same id. The
// caller removes it.
fs::path scratch(const std::string& name) {
    const fs::path p = fs::temp_directory_path() / ("orvel-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

#ifdef ORVEL_SANITIZED
// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body;
// inside a helper it would leave the helper and the test would go on.
#define SKIP_IF_SANITIZED() GTEST_SKIP() << "outside hosts cannot load a sanitizer build of the plug-in"
#else
#define SKIP_IF_SANITIZED() (void)0
#endif

TEST(Qtractor, ScannerListsOrvelFromTheClapFile) {
    SKIP_IF_SANITIZED();
    const std::string scanner = package_file("qtractor", "/qtractor_plugin_scan");
    if (scanner.empty()) GTEST_SKIP() << "qtractor is not installed (no qtractor_plugin_scan)";
    const std::string clap = host::plugin_path(host::Api::Clap);
    // Used as HOME, so that the scanner neither reads nor changes the user's own settings.
    const fs::path home = scratch("qtractor");
    const Result r =
        run("HOME=" + home.string() + " QT_QPA_PLATFORM=offscreen " + scanner, 60, "CLAP:" + clap + "\n");
    fs::remove_all(home);
    // CLAP|name|audio in:out|midi in:out|controls|flags|path|index|id
    std::smatch m;
    // Groups 1 to 8 are the name, audio inputs and outputs, MIDI inputs and outputs, the first
    // number of the controls field, the path and the index. The match points into r.output, so r
    // must outlive m.
    const std::regex line(
        R"(CLAP\|([^|]*)\|(\d+):(\d+)\|(\d+):(\d+)\|(\d+):\d+\|[^|]*\|([^|]*)\|(\d+)\|[^\n]*)");
    ASSERT_TRUE(std::regex_search(r.output, m, line)) << "scanner output:\n" << r.output;
    EXPECT_EQ(m[1], "Orvel");
    EXPECT_EQ(m[2], "0") << "audio inputs";
    EXPECT_EQ(m[3], "2") << "audio outputs";
    EXPECT_EQ(m[4], "1") << "MIDI inputs";
    EXPECT_EQ(m[7], clap);
    EXPECT_EQ(m[8], "0");
    std::string error;
    // Opens the same file with the test host to learn how many parameters it lists, so the
    // expected count follows the plug-in instead of being fixed here.
    auto lib = host::Library::open(host::Api::Clap, clap, &error);
    ASSERT_TRUE(lib) << error;
    auto inst = lib->create();
    ASSERT_TRUE(inst);
    EXPECT_EQ(m[6], std::to_string(inst->params().size())) << "controls: the parameters";
}

TEST(Ardour, Vst3ScannerAcceptsTheBundle) {
    SKIP_IF_SANITIZED();
    const std::string scanner = package_file("ardour", "/ardour-vst3-scanner");
    if (scanner.empty()) GTEST_SKIP() << "ardour is not installed (no ardour-vst3-scanner)";
    const fs::path home = scratch("ardour-scan");
    const std::string bundle = host::plugin_path(host::Api::Vst3);
    // LD_LIBRARY_PATH names the scanner's own directory, so that the loader also looks for shared
    // libraries there.
    const Result r =
        run("HOME=" + home.string() + " LD_LIBRARY_PATH=" + fs::path(scanner).parent_path().string() + " " +
                scanner + " -f " + bundle,
            60);
    EXPECT_EQ(r.status, 0) << r.output;
    std::string cache;
    // The home directory was empty before the scan, so a cache file found below it comes from this
    // run.
    for (const auto& e : fs::recursive_directory_iterator(home))
        if (e.path().extension() == ".v3i") {
            std::ifstream f(e.path());
            cache.assign(std::istreambuf_iterator<char>(f), {});
        }
    // Removed before the assertion, because a failing ASSERT leaves the test at once.
    fs::remove_all(home);
    ASSERT_FALSE(cache.empty()) << "no scan cache written; scanner said:\n" << r.output;
    EXPECT_NE(cache.find("uid=\"74657373776F7274685F6F7276656C5F\""), std::string::npos) << cache;
    EXPECT_NE(cache.find("name=\"Orvel\""), std::string::npos) << cache;
    EXPECT_NE(cache.find("vendor=\"Tessworth\""), std::string::npos) << cache;
    EXPECT_NE(cache.find("category=\"Instrument|Synth\""), std::string::npos) << cache;
    EXPECT_NE(cache.find("version=\"0.1.0\""), std::string::npos) << cache;
    EXPECT_NE(cache.find("n_inputs=\"0\""), std::string::npos) << cache;
    EXPECT_NE(cache.find("n_outputs=\"2\""), std::string::npos) << cache;
    EXPECT_NE(cache.find("n_midi_inputs=\"1\""), std::string::npos) << cache;
}

// 16-bit PCM WAV -> mono mix.
bool read_wav16(const fs::path& path, std::vector<float>& mono, int& rate) {
    std::ifstream f(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(f)), {});
    if (data.size() < 44 || data.compare(0, 4, "RIFF") != 0) return false;
    // Skips "RIFF", the 32-bit size and "WAVE"; the first chunk header follows.
    size_t pos = 12;
    int channels = 0, bits = 0;
    while (pos + 8 <= data.size()) {
        const std::string id = data.substr(pos, 4);
        uint32_t size = 0;
        std::memcpy(&size, data.data() + pos + 4, 4);
        const size_t body = pos + 8;
        if (id == "fmt ") {
            uint16_t ch = 0, b = 0;
            uint32_t r = 0;
            std::memcpy(&ch, data.data() + body + 2, 2);
            std::memcpy(&r, data.data() + body + 4, 4);
            std::memcpy(&b, data.data() + body + 14, 2);
            channels = ch;
            rate = static_cast<int>(r);
            bits = b;
        } else if (id == "data") {
            if (bits != 16 || channels < 1) return false;
            // The size in the header is cut to the bytes really present, so a truncated file gives
            // fewer frames. The format must have been read by now: without it bits is still 0 and
            // the check above refuses the file.
            const size_t frames = std::min<size_t>(size, data.size() - body) / (2 * channels);
            mono.assign(frames, 0.0f);
            for (size_t i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c) {
                    int16_t s = 0;
                    std::memcpy(&s, data.data() + body + (i * channels + c) * 2, 2);
                    // Averages the channels at a full scale of 1: a stereo frame of 16384 and 0
                    // gives 0.5 / 2 + 0 = 0.25.
                    mono[i] += static_cast<float>(s) / 32768.0f / static_cast<float>(channels);
                }
            return true;
        }
        // Chunks start on even offsets, so an odd size is followed by a pad byte: a chunk of 5
        // bytes puts the next header at body + 6.
        pos = body + size + (size & 1);
    }
    return false;
}

// Loudness of the samples from from_s up to to_s, cut to the recording. A window that is empty or
// lies past the end gives 0, so a render that stops early fails the comparisons made with it.
double rms(const std::vector<float>& v, double from_s, double to_s, int rate) {
    const size_t a = static_cast<size_t>(std::max(0.0, from_s) * rate);
    const size_t b = std::min(v.size(), static_cast<size_t>(to_s * rate));
    double s = 0.0;
    for (size_t i = a; i < b; ++i)
        s += static_cast<double>(v[i]) * v[i];
    return b > a ? std::sqrt(s / static_cast<double>(b - a)) : 0.0;
}

bool ardour_render_tools() {
    return !package_file("ardour", "/ardour-vst3-scanner").empty() &&
           run("command -v ardour7-lua", 10).status == 0 && run("command -v ardour7-export", 10).status == 0;
}

// Renders the tool's four notes (C4 E4 G4 C5 at 0, 0.5, 1, 1.5 s) through a bundle in headless
// Ardour and checks that the sound is there and each note starts where it is placed.
void expect_four_notes(const std::string& bundle, const std::string& env) {
    const fs::path work = scratch("ardour-render");
    const fs::path wav = work / "out.wav";
    // `env` holds shell assignments placed before the tool's name, so they reach that tool and
    // what it starts, not this test process.
    const Result r = run(env + " " + std::string(ORVEL_ARDOUR_TOOL) + " " + bundle + " " + wav.string() +
                             " " + (work / "w").string(),
                         150);
    // 3: Ardour 7.3 aborted registering its own track's port in every attempt, before any render.
    if (r.status == 3)
        GTEST_SKIP() << "Ardour's session step kept aborting on a port it registered twice:\n" << r.output;
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<float> mono;
    int rate = 0;
    ASSERT_TRUE(read_wav16(wav, mono, rate)) << "unreadable " << wav;
    fs::remove_all(work);
    ASSERT_GT(rate, 0);
    float peak = 0.0f;
    for (float x : mono)
        peak = std::max(peak, std::fabs(x));
    // Without this check a silent file would show up as less clear failures in the comparisons
    // below.
    ASSERT_GT(peak, 0.001f) << "silent render";
    // The first note starts at 0 with no earlier note to compare against, so its opening 2 ms must
    // be quieter than the stretch from 20 to 100 ms.
    EXPECT_LT(rms(mono, 0.0, 0.002, rate), rms(mono, 0.02, 0.1, rate));
    for (double t : {0.5, 1.0, 1.5}) {
        // Before: the previous note's release (it ended 0.125 s earlier); after: the new note held.
        const double before = rms(mono, t - 0.08, t - 0.005, rate);
        // For t = 0.5 the windows are 0.42 to 0.495 s and 0.53 to 0.8 s. If the release still
        // measures 0.05, the new note must exceed 0.05 * 1.2 + 0.0001 = 0.0601; after full silence
        // it must still exceed 0.0001.
        const double after = rms(mono, t + 0.03, t + 0.3, rate);
        EXPECT_GT(after, before * 1.2 + 1e-4) << "no note starts at " << t << " s";
    }
}

TEST(Ardour, HeadlessRenderPlaysFourNotesWhereTheyArePlaced) {
    SKIP_IF_SANITIZED();
    if (!ardour_render_tools())
        GTEST_SKIP() << "ardour is not installed (ardour7-lua / ardour7-export / ardour-vst3-scanner)";
    {
        // A quick look at the plug-in before the slow render. The block ends the instance first
        // and then the library, before Ardour starts.
        std::string error;
        auto lib = host::Library::open(host::Api::Clap, host::plugin_path(host::Api::Clap), &error);
        ASSERT_TRUE(lib) << error;
        auto inst = lib->create();
        ASSERT_TRUE(inst);
        ASSERT_FALSE(inst->params().empty()) << "the instrument lists no parameters";
    }
    expect_four_notes(host::plugin_path(host::Api::Vst3), "");
}

// The same path with FakeSynth playing sines: shows that the render and its checks work
// while the instrument is still silent.
TEST(Ardour, HeadlessRenderPathWorksWithATestTone) {
    SKIP_IF_SANITIZED();
    if (!ardour_render_tools())
        GTEST_SKIP() << "ardour is not installed (ardour7-lua / ardour7-export / ardour-vst3-scanner)";
    expect_four_notes(host::fake_plugin_path(host::Api::Vst3),
                      "FAKESYNTH_TONE=1 PLUGIN_ID=74657373776F7274685F66616B655F5F");
}

} // namespace

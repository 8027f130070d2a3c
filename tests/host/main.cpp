// orvel-host: loads the plug-in as a host does and renders a note script to a WAV file, or
// lists what the plug-in reports. Usage: see tests/host/README.md.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/host/host.h"

namespace {

// Returns the exit status 2, so main can end with `return usage()`. Status 2 stands for bad
// arguments, 1 for a failure to load, run or write.
int usage() {
    std::fprintf(stderr,
                 "usage:\n"
                 "  orvel-host render --api clap|vst3 --out FILE.wav --notes \"t:key:vel:len,...\"\n"
                 "                    [--plugin PATH] [--rate HZ] [--seconds S] [--block N] [--tempo BPM]\n"
                 "                    [--state FILE] [--preset N] [--set NAME=TEXT]...\n"
                 "  orvel-host info   --api clap|vst3 [--plugin PATH]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    std::string api_text = "clap", out, notes_text, plugin;
    // Values that mean "not given": seconds at or below 0 is worked out from the notes, and a
    // tempo of 0 passes none to the render.
    double rate = 48000.0, seconds = -1.0, tempo = 0.0;
    long block = 512;
    host::RenderSettings settings;
    std::string error;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value, so one left at the end of the line is an error whatever its
        // name.
        if (i + 1 >= argc) return usage();
        const char* v = argv[++i];
        if (a == "--api")
            api_text = v;
        else if (a == "--out")
            out = v;
        else if (a == "--notes")
            notes_text = v;
        else if (a == "--plugin")
            plugin = v;
        else if (a == "--rate")
            rate = std::atof(v);
        else if (a == "--seconds")
            seconds = std::atof(v);
        else if (a == "--block")
            block = std::atol(v);
        else if (a == "--tempo")
            tempo = std::atof(v);
        else if (a == "--state")
            settings.state_file = v;
        else if (a == "--preset") {
            char* end = nullptr;
            const long n = std::strtol(v, &end, 10);
            // strtol alone would read "" as 0 and "12x" as 12; the tests of `*v` and `*end` reject
            // both. A number too large for long comes back as LONG_MAX and fails the range test.
            if (!*v || *end || n < 0 || n > 99) {
                std::fprintf(stderr, "orvel-host: bad --preset '%s' (want a factory sound 0..99)\n", v);
                return 2;
            }
            settings.preset = static_cast<int>(n);
        } else if (a == "--set") {
            if (!host::parse_set(v, settings, &error)) {
                std::fprintf(stderr, "orvel-host: %s\n", error.c_str());
                return 2;
            }
        } else
            return usage();
    }
    // Checked after the loop because options come in any order; the default path below depends on
    // the final API too.
    if (api_text != "clap" && api_text != "vst3") return usage();
    const host::Api api = api_text == "clap" ? host::Api::Clap : host::Api::Vst3;
    if (plugin.empty()) plugin = host::plugin_path(api);

    auto lib = host::Library::open(api, plugin, &error);
    if (!lib) {
        std::fprintf(stderr, "orvel-host: cannot load %s: %s\n", plugin.c_str(), error.c_str());
        return 1;
    }
    // Declared after `lib`, so it is destroyed first on every return: the instance's code lives in
    // the loaded library.
    auto inst = lib->create();
    if (!inst) {
        std::fprintf(stderr, "orvel-host: the plug-in made no instance\n");
        return 1;
    }
    // Listing needs neither activation nor --out, so it ends before those are dealt with.
    if (command == "info") {
        const auto params = inst->params();
        std::printf("%s: %zu parameters\n", plugin.c_str(), params.size());
        for (const auto& p : params)
            std::printf("  %10u  %-28s  %s  steps=%u default=%g%s%s\n", p.id, p.name.c_str(),
                        p.module.c_str(), p.steps, p.def, p.hidden ? " hidden" : "",
                        p.automatable ? " automatable" : "");
        return 0;
    }
    if (command != "render" || out.empty()) return usage();
    auto notes = host::parse_notes(notes_text, &error);
    if (!notes) {
        std::fprintf(stderr, "orvel-host: %s\n", error.c_str());
        return 2;
    }
    // Written as a negated range so that a NaN rate fails too. Text that atof cannot read gives 0
    // and is refused here. A block of 0 is valid and asks for varying sizes.
    if (!(rate >= 8000.0 && rate <= 384000.0) || block < 0 || block > 65536) return usage();
    if (seconds <= 0.0) {
        seconds = 1.0;
        // One second is left after the last note ends: a note at 0.5 s lasting 2 s gives 3.5 s.
        // With no notes the length stays 1 s.
        for (const auto& n : *notes)
            seconds = std::max(seconds, n.time + n.length + 1.0);
    }
    bool bad_input = false;
    // Must come before activate, as RenderSettings is defined to be applied to an inactive
    // instance.
    if (!host::apply_settings(*inst, settings, &error, &bad_input)) {
        std::fprintf(stderr, "orvel-host: %s\n", error.c_str());
        return bad_input ? 2 : 1;
    }
    // Activation needs an upper limit on the block size; with --block 0 there is no fixed size, so
    // 1024 is given.
    if (!inst->activate(rate, block ? static_cast<uint32_t>(block) : 1024)) {
        std::fprintf(stderr, "orvel-host: activation refused\n");
        return 1;
    }
    auto r = host::render(*inst, *notes, rate, seconds, static_cast<uint32_t>(block),
                          tempo > 0.0 ? std::optional<double>(tempo) : std::nullopt);
    if (!r) {
        std::fprintf(stderr, "orvel-host: processing failed\n");
        return 1;
    }
    if (!host::write_wav(out, *r, rate)) {
        std::fprintf(stderr, "orvel-host: cannot write %s\n", out.c_str());
        return 1;
    }
    // Largest absolute sample of both channels, so -0.7 on one side and 0.5 on the other print
    // 0.7; a silent render shows as 0.
    float peak = 0.0f;
    for (size_t i = 0; i < r->left.size(); ++i)
        peak = std::max({peak, std::fabs(r->left[i]), std::fabs(r->right[i])});
    std::printf("%s: %zu frames at %g Hz, peak %g\n", out.c_str(), r->left.size(), rate, peak);
    return 0;
}

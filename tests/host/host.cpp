// The test host's shared part: plug-in paths, loading a library and handing it to the CLAP or
// VST3 half (clap_host.cpp, vst3_host.cpp).
#include "tests/host/host.h"

#include <dlfcn.h>

#include <cstdlib>

#include "tests/host/host_detail.h"

namespace host {

void (*process_hook)(bool entering) = nullptr;
bool vst3_offer_run_loop = true;

const char* api_name(Api api) {
    return api == Api::Clap ? "clap" : "vst3";
}

std::string plugin_path(Api api) {
    return api == Api::Clap ? std::string(ORVEL_PLUGIN_DIR "/Orvel.clap")
                            : std::string(ORVEL_PLUGIN_DIR "/Orvel.vst3");
}
std::string fake_plugin_path(Api api) {
    return api == Api::Clap ? std::string(ORVEL_FAKE_PLUGIN_DIR "/FakeSynth.clap")
                            : std::string(ORVEL_FAKE_PLUGIN_DIR "/FakeSynth.vst3");
}

namespace detail {

// ORVEL_HOST_KEEP_LOADED=1 keeps libraries loaded (the default in sanitizer builds): memory
// that the library's statics hold then stays reachable, and real leaks are reported with the
// library's symbols instead of an unloaded module.
void close_library(void* handle) {
#ifdef ORVEL_HOST_SANITIZED
    const bool keep_default = true;
#else
    const bool keep_default = false;
#endif
    const char* keep = std::getenv("ORVEL_HOST_KEEP_LOADED");
    if (keep ? *keep != '1' : !keep_default) dlclose(handle);
}

} // namespace detail

std::unique_ptr<Library> Library::open(Api api, const std::string& path, std::string* error) {
    std::string file = path;
    if (api == Api::Vst3 && file.size() > 5 && file.substr(file.size() - 5) == ".vst3") {
        const std::string stem =
            file.substr(file.find_last_of('/') + 1, file.size() - file.find_last_of('/') - 6);
        file += "/Contents/x86_64-linux/" + stem + ".so";
    }
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        if (error) *error = dlerror();
        return nullptr;
    }
    return api == Api::Clap ? detail::open_clap(h, file, error) : detail::open_vst3(h, error);
}

} // namespace host

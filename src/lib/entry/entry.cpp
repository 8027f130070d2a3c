// The library's only exported symbols: the CLAP entry record and the VST3 module functions.
#include "framework/clap/clap_wrapper.h"
#include "framework/vst3/vst3_wrapper.h"
#include "src/lib/create_plugin.h"

namespace {

const fw::PluginExport kPlugin{&orvel::plugin_info, &orvel::create_plugin};

bool clap_init(const char* path) {
    return fw::clap_wrapper::entry_init(path);
}
void clap_deinit() {
    fw::clap_wrapper::entry_deinit();
}
const void* clap_get_factory(const char* id) {
    return fw::clap_wrapper::entry_get_factory(kPlugin, id);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) extern const clap::clap_plugin_entry_t clap_entry;
const clap::clap_plugin_entry_t clap_entry = {clap::CLAP_VERSION, &clap_init, &clap_deinit,
                                              &clap_get_factory};

__attribute__((visibility("default"))) vst3::IPluginFactory* GetPluginFactory() {
    return fw::vst3_wrapper::get_plugin_factory(kPlugin);
}
__attribute__((visibility("default"))) bool ModuleEntry(void* handle) {
    return fw::vst3_wrapper::module_entry(handle);
}
__attribute__((visibility("default"))) bool ModuleExit() {
    return fw::vst3_wrapper::module_exit();
}

} // extern "C"

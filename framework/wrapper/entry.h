// The exported entry points of a plug-in library, written once: the CLAP entry record and the
// VST3 module functions for the one plug-in type that `info` and `create` describe
// (`const PluginInfo& info()`, `std::unique_ptr<Plugin> create()`). Use it once per library, at
// global scope; the library's version script keeps exactly these symbols.
#pragma once

#include "framework/clap/clap_wrapper.h"
#include "framework/vst3/vst3_wrapper.h"

// Defines a library's host-facing symbols from two functions. Their addresses go into one constant
// record that both the CLAP factory lookup and GetPluginFactory pass on, so both formats describe
// the same plug-in. The CLAP entry holds a plain function pointer with no room for that record,
// hence the small forwarding function beside it in the unnamed namespace. clap_entry is declared
// extern before its definition because a const at namespace scope otherwise has internal linkage
// and would not be exported. The C linkage keeps the names unmangled, so a host can look them up.
// The final static_assert absorbs the semicolon after the macro's use.
#define FW_EXPORT_PLUGIN(info, create)                                                                       \
    namespace {                                                                                              \
    const ::fw::PluginExport kExportedPlugin{&(info), &(create)};                                            \
    const void* exported_clap_factory(const char* id) {                                                      \
        return ::fw::clap_wrapper::entry_get_factory(kExportedPlugin, id);                                   \
    }                                                                                                        \
    }                                                                                                        \
    extern "C" {                                                                                             \
    __attribute__((visibility("default"))) extern const ::clap::clap_plugin_entry_t clap_entry;              \
    const ::clap::clap_plugin_entry_t clap_entry = {::clap::CLAP_VERSION, &::fw::clap_wrapper::entry_init,   \
                                                    &::fw::clap_wrapper::entry_deinit,                       \
                                                    &exported_clap_factory};                                 \
    __attribute__((visibility("default"))) ::vst3::IPluginFactory* GetPluginFactory() {                      \
        return ::fw::vst3_wrapper::get_plugin_factory(kExportedPlugin);                                      \
    }                                                                                                        \
    __attribute__((visibility("default"))) bool ModuleEntry(void* handle) {                                  \
        return ::fw::vst3_wrapper::module_entry(handle);                                                     \
    }                                                                                                        \
    __attribute__((visibility("default"))) bool ModuleExit() {                                               \
        return ::fw::vst3_wrapper::module_exit();                                                            \
    }                                                                                                        \
    }                                                                                                        \
    static_assert(true, "FW_EXPORT_PLUGIN ends with a semicolon")

// The VST3 side of the framework: the plug-in factory and module functions for one exported
// plug-in type. The library's `GetPluginFactory`, `ModuleEntry` and `ModuleExit` forward here.
#pragma once

#include "framework/vst3/vst3_abi.h"
#include "framework/wrapper/wrapper.h"

namespace fw::vst3_wrapper {

// A new factory object; the caller owns one reference.
vst3::IPluginFactory* get_plugin_factory(const PluginExport& plugin);
// Sets up logging once per process; always true.
bool module_entry(void* library_handle);
bool module_exit();

// The host ids of the hidden MIDI proxy parameters (controllers 1, 2, 11, 64, 120, 123,
// channel pressure, pitch bend), as the MIDI mapping reports them.
inline constexpr uint32_t proxy_param_id(int16_t controller) {
    return kReservedIdBase + static_cast<uint32_t>(controller);
}

} // namespace fw::vst3_wrapper

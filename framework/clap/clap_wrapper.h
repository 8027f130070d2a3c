// The CLAP side of the framework: entry functions and the plug-in factory for one exported
// plug-in type. The library's `clap_entry` record forwards to these.
#pragma once

#include "framework/clap/clap_abi.h"
#include "framework/wrapper/wrapper.h"

namespace fw::clap_wrapper {

// Sets up logging once per process; always true.
bool entry_init(const char* plugin_path);
void entry_deinit();
// The plug-in factory for exactly "clap.plugin-factory", else null.
const void* entry_get_factory(const PluginExport& plugin, const char* factory_id);

} // namespace fw::clap_wrapper

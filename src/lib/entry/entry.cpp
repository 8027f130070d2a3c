// The library's only exported symbols: the CLAP entry record and the VST3 module functions.
#include "framework/wrapper/entry.h"
#include "src/lib/create_plugin.h"

FW_EXPORT_PLUGIN(orvel::plugin_info, orvel::create_plugin);

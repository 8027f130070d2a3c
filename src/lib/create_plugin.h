// What the entry points need of the instrument: its description and a new instance.
#pragma once

#include <memory>

#include "framework/plugin.h"

namespace orvel {

const fw::PluginInfo& plugin_info();
std::unique_ptr<fw::Plugin> create_plugin();

} // namespace orvel

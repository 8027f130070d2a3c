// A host for the editor benchmarks that takes every parameter change at once.
#pragma once

#include "framework/editor.h"
#include "framework/params.h"

namespace bench_support {

class ImmediateHost final : public fw::HostContext {
  public:
    fw::PluginApi plugin_api() const override { return fw::PluginApi::Clap; }
    void begin_set_parameter(fw::Param&) override {}
    void set_parameter_normalized(fw::Param& p, float n) override { p.set_normalized(n); }
    void end_set_parameter(fw::Param&) override {}
};

} // namespace bench_support

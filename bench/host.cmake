# Process calls through the loaded plug-in library, as a host makes them (needs the test host).
if(TARGET orvel_host_lib)
  orvel_bench(bench_host SOURCES ../bench/bench_host.cpp LIBS orvel_host_lib)
  add_dependencies(bench_host orvel_plugin fake_synth)
endif()

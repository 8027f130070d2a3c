# The editor's thread CPU in a host (a measuring program, not a Google Benchmark; needs the test
# host and Xvfb).
if(TARGET orvel_host_lib)
  add_executable(editor_cpu editor_cpu.cpp)
  target_link_libraries(editor_cpu PRIVATE orvel_host_lib GTest::gtest xcb cairo Threads::Threads)
  add_dependencies(editor_cpu orvel_plugin)
endif()

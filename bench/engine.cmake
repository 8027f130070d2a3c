if(EXISTS ${CMAKE_SOURCE_DIR}/src/lib/orvel_plugin.cpp)
  orvel_bench(bench_engine SOURCES bench_engine.cpp LIBS orvel_engine)
endif()

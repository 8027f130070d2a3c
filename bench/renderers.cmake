orvel_bench(bench_renderers SOURCES bench_renderers.cpp LIBS orvel_editor)

orvel_bench(bench_toolkit SOURCES bench_toolkit.cpp LIBS toolkit)

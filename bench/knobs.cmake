orvel_bench(bench_knobs SOURCES bench_knobs.cpp LIBS quillview)

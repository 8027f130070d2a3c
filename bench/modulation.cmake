orvel_bench(bench_modulation SOURCES bench_modulation.cpp LIBS quillview quillkit toolkit)

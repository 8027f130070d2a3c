orvel_bench(bench_params SOURCES ../bench/bench_params.cpp LIBS quillkit_params)

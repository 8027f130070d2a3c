orvel_bench(bench_effects SOURCES ../bench/bench_effects.cpp LIBS quillkit_effects)

orvel_bench(bench_effect_views SOURCES bench_effect_views.cpp LIBS quillview)

orvel_bench(bench_reverb_view SOURCES bench_reverb_view.cpp LIBS quillview)

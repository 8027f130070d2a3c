orvel_bench(bench_voice SOURCES ../bench/bench_voice.cpp LIBS orvel_dsp)

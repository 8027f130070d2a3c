orvel_bench(bench_engine SOURCES bench_engine.cpp LIBS orvel_engine)

telsoren_add_bench(bench_waveform SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_waveform.cpp LIBS telsoren_views)

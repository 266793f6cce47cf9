# CSV logging with all 32 columns: the user-interface thread's cost per row and the writer's throughput.
telsoren_add_bench(bench_csv SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_csv.cpp LIBS telsoren_views)

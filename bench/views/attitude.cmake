# The attitude window's 80 ms tick, refreshed and repainted offscreen.
telsoren_add_bench(bench_attitude SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_attitude.cpp LIBS telsoren_views)

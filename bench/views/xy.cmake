# The X-Y plot shown at its default rate: the user-interface thread's busy share, and one repaint.
telsoren_add_bench(bench_xy_plot SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_xy_plot.cpp LIBS telsoren_views)

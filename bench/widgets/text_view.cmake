telsoren_add_bench(bench_text_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_text_view.cpp LIBS telsoren_widgets)

# CSV logger: row text, the file of a run, the writer's thread and its failures.
telsoren_add_test(tst_tform_csv SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tform_csv.cpp LIBS telsoren_views)

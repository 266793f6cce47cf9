# CSV logger: row text, the file of a run, the writer's thread and its failures.
telsoren_add_test(tst_tform_csv SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tform_csv.cpp LIBS telsoren_views)
telsoren_add_test(tst_csv_writer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_csv_writer.cpp LIBS telsoren_views)

# Not a test: the X-Y plot and the CSV logger against a live flight controller, grabbed into PNGs.
add_executable(data_views_preview ${CMAKE_CURRENT_LIST_DIR}/data_views_preview.cpp)
target_link_libraries(data_views_preview PRIVATE telsoren_app)
set_target_properties(data_views_preview PROPERTIES AUTOMOC ON)

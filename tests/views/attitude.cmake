# Attitude window: scene math and the window under the offscreen platform.
telsoren_add_test(tst_scene_math SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scene_math.cpp LIBS telsoren_views)
telsoren_add_test(tst_attitude_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_attitude_window.cpp LIBS telsoren_views)

# Not a test: writes PNGs of the window in every motor layout for a person to look at.
add_executable(attitude_preview ${CMAKE_CURRENT_LIST_DIR}/attitude_preview.cpp)
target_link_libraries(attitude_preview PRIVATE telsoren_views telsoren_fcsim)

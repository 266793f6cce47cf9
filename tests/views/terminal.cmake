# Serial terminal and advanced receive window.

# Not a test: the program against the simulator, with both windows grabbed as PNGs for a person to look at.
add_executable(terminal_preview ${CMAKE_CURRENT_LIST_DIR}/terminal_preview.cpp)
target_link_libraries(terminal_preview PRIVATE telsoren_app)

telsoren_add_test(tst_tform_rx1 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tform_rx1.cpp
                  ${CMAKE_CURRENT_LIST_DIR}/../link/terminal_speed.cpp LIBS telsoren_views telsoren_serial)
target_include_directories(tst_tform_rx1 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../link)
telsoren_add_test(tst_tform_rx2 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tform_rx2.cpp LIBS telsoren_views)
telsoren_add_test(tst_receive_windows_in_app SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_receive_windows_in_app.cpp
                  ${CMAKE_CURRENT_LIST_DIR}/../link/terminal_speed.cpp LIBS telsoren_app)

# X-Y plot: the trail's rules, the window's fields, pausing and the repaint pace.
telsoren_add_test(tst_tform_wave2 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tform_wave2.cpp LIBS telsoren_views)

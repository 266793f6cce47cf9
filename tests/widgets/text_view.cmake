telsoren_add_test(tst_text_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_text_view.cpp LIBS telsoren_widgets)
set_target_properties(tst_text_view PROPERTIES AUTOMOC ON)

# The attitude and status window with its software-drawn 3-D view.
list(APPEND SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/attitude_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attitude_window.h
    ${CMAKE_CURRENT_LIST_DIR}/motor_layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/motor_layout.h
    ${CMAKE_CURRENT_LIST_DIR}/quad_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quad_model.h
    ${CMAKE_CURRENT_LIST_DIR}/scene_math.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scene_math.h
    ${CMAKE_CURRENT_LIST_DIR}/scene_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scene_view.h
    ${CMAKE_CURRENT_LIST_DIR}/voltage_gauge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/voltage_gauge.h
)
list(APPEND LINK_LIBS telsoren_widgets telsoren_link Qt6::Widgets)

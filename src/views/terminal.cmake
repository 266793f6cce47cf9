# Serial terminal and the advanced receive window with its user frame layouts.
list(APPEND SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/advanced_receive_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/radio_group.cpp
    ${CMAKE_CURRENT_LIST_DIR}/rx2_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/terminal_window.cpp
)
list(APPEND LINK_LIBS telsoren_link telsoren_platform telsoren_widgets Qt6::Widgets)

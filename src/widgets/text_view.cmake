# The fast text view of the serial text boxes and the log.
list(APPEND SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/text_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_store.h
    ${CMAKE_CURRENT_LIST_DIR}/text_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/text_view.h
)
list(APPEND LINK_LIBS Qt6::Widgets)

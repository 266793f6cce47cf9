# The CSV logger: row text, the writer thread and its file, the window.
list(APPEND SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/csv_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/csv_file.h
    ${CMAKE_CURRENT_LIST_DIR}/csv_rows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/csv_rows.h
    ${CMAKE_CURRENT_LIST_DIR}/csv_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/csv_window.h
    ${CMAKE_CURRENT_LIST_DIR}/csv_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/csv_writer.h
    ${CMAKE_CURRENT_LIST_DIR}/tick_rate.h
)
list(APPEND LINK_LIBS telsoren_link telsoren_platform Qt6::Widgets)

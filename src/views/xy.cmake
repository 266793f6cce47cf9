# The X-Y plot: its state without the chart, and the window over QCustomPlot.
list(APPEND SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/xy_trail.cpp
    ${CMAKE_CURRENT_LIST_DIR}/xy_trail.h
    ${CMAKE_CURRENT_LIST_DIR}/xy_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/xy_window.h
)
list(APPEND LINK_LIBS telsoren_link telsoren_platform QCustomPlotQt6::QCustomPlotQt6 Qt6::Widgets)

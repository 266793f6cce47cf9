# Waveform recorder, its settings dialog, the series store and the chart file.
list(APPEND SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chart_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chart_file_job.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wave_plottable.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wave_series.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wave_settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/waveform_chart_files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/waveform_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/waveset_window.cpp
)
list(APPEND LINK_LIBS telsoren_link telsoren_platform QCustomPlotQt6::QCustomPlotQt6 Qt6::Widgets Qt6::PrintSupport)

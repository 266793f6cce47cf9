# Instrument controls: LED bars, gauges, sliding scales, readouts, lamps, a step pad and the artificial horizon.
list(APPEND SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/attitude_indicator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/attitude_indicator.h
    ${CMAKE_CURRENT_LIST_DIR}/four_way_pad.cpp
    ${CMAKE_CURRENT_LIST_DIR}/four_way_pad.h
    ${CMAKE_CURRENT_LIST_DIR}/led_bar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/led_bar.h
    ${CMAKE_CURRENT_LIST_DIR}/linear_gauge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linear_gauge.h
    ${CMAKE_CURRENT_LIST_DIR}/numeric_entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/numeric_entry.h
    ${CMAKE_CURRENT_LIST_DIR}/numeric_readout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/numeric_readout.h
    ${CMAKE_CURRENT_LIST_DIR}/round_led.cpp
    ${CMAKE_CURRENT_LIST_DIR}/round_led.h
    ${CMAKE_CURRENT_LIST_DIR}/sliding_scale.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sliding_scale.h
)
list(APPEND LINK_LIBS Qt6::Widgets)

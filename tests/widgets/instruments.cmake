# Instrument controls, each on its own.
foreach(test_name tst_led_bar tst_linear_gauge tst_numeric_entry tst_numeric_readout tst_attitude_indicator
        tst_four_way_pad)
    telsoren_add_test(${test_name} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test_name}.cpp LIBS telsoren_widgets)
endforeach()

# checkout: 50 payments through the real main window against scanpay-sandbox, the median time from
# Enter in the scan field to the result window, beside the same signed order posted by PostJson;
# the longest gap of a 5 ms timer on the window's thread; the peak resident memory.
add_executable(checkout ${CMAKE_CURRENT_LIST_DIR}/checkout.cpp)
set_target_properties(checkout PROPERTIES AUTOMOC ON)
target_link_libraries(checkout PRIVATE scanpay_console scanpay_dialogs scanpay_testsupport Qt6::Test scanpay_options)
add_dependencies(checkout scanpay-sandbox)

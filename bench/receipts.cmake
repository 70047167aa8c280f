# receipt_print: time to lay out one sale receipt and hand it to the printer system (PDF, CUPS,
# ESC/POS to the fake printer of tests/common).
add_executable(receipt_print ${CMAKE_CURRENT_LIST_DIR}/receipt_print.cpp)
target_link_libraries(receipt_print PRIVATE scanpay_receipts scanpay_fakeprinter scanpay_options)

# scanner: the real terminal under Xvfb typed at by xdotool, 200 scans at 0 to 16 ms a character
# over every mode and state, and 100 entries at a person's pace; prints scans delivered whole to
# the right place, scans lost or misrouted, and typing taken as a scan. Needs Xvfb and xdotool.
# Then a quick typist's key-to-field latency through the real window in this process (offscreen),
# with the scanner as a keyboard wedge and as its own device.
add_executable(scanner ${CMAKE_CURRENT_LIST_DIR}/scanner.cpp ${CMAKE_CURRENT_LIST_DIR}/scanner_latency.cpp
                       ${CMAKE_CURRENT_LIST_DIR}/ScannerLatency.h)
target_include_directories(scanner PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(scanner PRIVATE scanpay_console scanpay_dialogs scanpay_foundation scanpay_testsupport Qt6::Test
                                      scanpay_options)
target_compile_definitions(scanner PRIVATE SCANPAY_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(scanner scanpay scanpay-sandbox)

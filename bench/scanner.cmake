# scanner: the real terminal under Xvfb typed at by xdotool, 200 scans at 0 to 16 ms a character
# over every mode and state, and 100 entries at a person's pace; prints scans delivered whole to
# the right place, scans lost or misrouted, and typing taken as a scan. Needs Xvfb and xdotool.
add_executable(scanner ${CMAKE_CURRENT_LIST_DIR}/scanner.cpp)
target_link_libraries(scanner PRIVATE scanpay_foundation scanpay_testsupport Qt6::Core scanpay_options)
target_compile_definitions(scanner PRIVATE SCANPAY_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(scanner scanpay scanpay-sandbox)

# scanpay_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABEL unit|gui|e2e] [TIMEOUT seconds]
#                  [SERVERS] [LINUX_ONLY <test functions...>])
# Builds one QtTest executable and registers it with CTest. Every test runs on the offscreen
# platform with a fixed locale, so money and date formats do not depend on the machine.
#
# The Windows build runs each test under wine through tests/common/wine-test.sh (the targets'
# emulator). SERVERS: the test uses TestHttpsServer, so the Linux test host runs beside it.
# LINUX_ONLY: test functions that wine cannot hold; they are left out there, and the call that
# names them says why in a comment. A name that is not one of the test's functions fails the test.
if(WIN32)
    # The Linux build whose scanpay-testhost (and, for the terminal's tests, scanpay-sandbox) the
    # Windows tests talk to over loopback.
    set(SCANPAY_LINUX_BUILD_DIR "${CMAKE_SOURCE_DIR}/build" CACHE PATH "Linux build that holds bin/scanpay-testhost")
    # Windows paths of the SDK's DLLs (wine finds them through WINEPATH) and of the prefix.
    string(REPLACE "/" "\\" SCANPAY_WINSDK_BIN_WINDOWS "Z:${WINSDK_PREFIX}/bin")
    # The folder that holds the SDK's espeak-ng-data, which the installer puts beside scanpay.exe.
    string(REPLACE "/" "\\" SCANPAY_WINSDK_SHARE_WINDOWS "Z:${WINSDK_PREFIX}/share")
    set(SCANPAY_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "The wine prefix the Windows tests run in")
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/common/wine-test.sh ${WINE64_EXECUTABLE})
endif()

function(scanpay_add_test)
    cmake_parse_arguments(T "SERVERS" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS;LINUX_ONLY" ${ARGN})
    if(NOT T_LABEL)
        set(T_LABEL unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test scanpay_options)
    target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
    target_compile_definitions(${T_NAME} PRIVATE
        SCANPAY_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
        SCANPAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set(environment "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;LANG=C.UTF-8")
    if(WIN32)
        # wine passes no QT_* variable on: WINEQT_* arrive as QT_*. Without a console QtTest
        # writes to the debugger, hence the forced stderr logging.
        list(APPEND environment
            "WINEPREFIX=${SCANPAY_WINEPREFIX}" "WINEPATH=${SCANPAY_WINSDK_BIN_WINDOWS}" "WINEDEBUG=-all"
            "WINEDLLOVERRIDES=mscoree,mshtml=" "WINEQT_QPA_PLATFORM=offscreen" "WINEQT_FORCE_STDERR_LOGGING=1"
            "WINEQT_QPA_FONTDIR=Z:\\usr\\share\\fonts\\truetype\\wqy" "ESPEAK_DATA_PATH=${SCANPAY_WINSDK_SHARE_WINDOWS}")
        if(T_SERVERS)
            list(APPEND environment "SCANPAY_TEST_HOST_PROGRAM=${SCANPAY_LINUX_BUILD_DIR}/bin/scanpay-testhost")
        endif()
        if(T_LINUX_ONLY)
            list(JOIN T_LINUX_ONLY " " linuxOnly)
            list(APPEND environment "SCANPAY_LINUX_ONLY=${linuxOnly}")
        endif()
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        LABELS ${T_LABEL}
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "${environment}")
endfunction()

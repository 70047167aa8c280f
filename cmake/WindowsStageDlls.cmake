# Run by `cmake --install` of the Windows build (WindowsStage.cmake sets the SCANPAY_* variables):
# copies beside scanpay.exe every DLL of the SDK that it and its plugins import, directly or not.
# CMake reads the imports with objdump and gives their names in lower case, so they are matched to
# the SDK's files by hand; what the SDK does not hold is Windows' own and stays out.
cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${SCANPAY_OBJDUMP}")

file(GLOB sdk_dlls "${SCANPAY_SDK_BIN}/*.dll")
set(pending "${CMAKE_INSTALL_PREFIX}/scanpay.exe")
foreach(plugin IN LISTS SCANPAY_STAGE_PLUGINS)
    list(APPEND pending "${CMAKE_INSTALL_PREFIX}/${plugin}")
endforeach()
set(staged)
while(pending)
    file(GET_RUNTIME_DEPENDENCIES MODULES ${pending}
         UNRESOLVED_DEPENDENCIES_VAR imported RESOLVED_DEPENDENCIES_VAR resolved
         PRE_EXCLUDE_REGEXES "^api-ms-.*" "^ext-ms-.*" POST_EXCLUDE_REGEXES ".*")
    set(pending)
    foreach(name IN LISTS imported resolved)
        get_filename_component(name "${name}" NAME)
        string(TOLOWER "${name}" wanted)
        foreach(dll IN LISTS sdk_dlls)
            get_filename_component(have "${dll}" NAME)
            string(TOLOWER "${have}" have)
            if(have STREQUAL wanted AND NOT dll IN_LIST staged)
                list(APPEND staged "${dll}")
                list(APPEND pending "${dll}")
            endif()
        endforeach()
    endforeach()
endwhile()
file(INSTALL ${staged} DESTINATION "${CMAKE_INSTALL_PREFIX}")
execute_process(COMMAND "${SCANPAY_STRIP}" --strip-debug "${CMAKE_INSTALL_PREFIX}/scanpay.exe")
cmake_policy(POP)

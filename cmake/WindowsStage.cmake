# The Windows terminal as a shop installs it, staged by `cmake --install build-windows --prefix X`
# into one folder: scanpay.exe, the DLLs it and its plugins load (found in the SDK by reading
# their imports), the Qt plugins it needs, Qt's Chinese translations, the Mandarin voice data and
# a qt.conf that keeps Qt's paths inside the folder. The installer and the portable zip are made
# from that folder.
install(TARGETS scanpay RUNTIME DESTINATION .)

# What Qt loads by name: the window and offscreen platforms, the native style, the sound output.
# Printing needs no plugin in Qt 6 on Windows; TLS, SQL drivers and speech plugins are not used.
set(SCANPAY_STAGE_PLUGINS
    platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll multimedia/windowsmediaplugin.dll)
foreach(plugin IN LISTS SCANPAY_STAGE_PLUGINS)
    get_filename_component(folder ${plugin} DIRECTORY)
    install(FILES ${WINSDK_PREFIX}/plugins/${plugin} DESTINATION ${folder})
endforeach()

install(FILES ${WINSDK_PREFIX}/translations/qt_zh_CN.qm ${WINSDK_PREFIX}/translations/qtbase_zh_CN.qm
              ${WINSDK_PREFIX}/translations/qtmultimedia_zh_CN.qm
        DESTINATION translations)

# Only what the Mandarin voice reads: the phonemes, the intonations, its dictionary, the voices;
# and the English dictionary, which espeak-ng loads for its default voice at start and for the
# Latin letters of a sentence (without it, it complains on every sentence).
set(espeak ${WINSDK_PREFIX}/share/espeak-ng-data)
install(FILES ${espeak}/phontab ${espeak}/phondata ${espeak}/phonindex ${espeak}/intonations ${espeak}/cmn_dict
        ${espeak}/en_dict
        DESTINATION espeak-ng-data)
install(DIRECTORY ${espeak}/lang ${espeak}/voices DESTINATION espeak-ng-data)

# Qt's paths relative to the folder, so the translations are found wherever it is installed.
file(WRITE ${CMAKE_BINARY_DIR}/stage/qt.conf "[Paths]\nPrefix = .\nPlugins = .\nTranslations = translations\n")
install(FILES ${CMAKE_BINARY_DIR}/stage/qt.conf DESTINATION .)

# The DLLs of the SDK that scanpay.exe and the plugins import (WindowsStageDlls.cmake), and the
# program stripped of its debugging information.
install(CODE "
    set(SCANPAY_OBJDUMP \"${CMAKE_OBJDUMP}\")
    set(SCANPAY_STRIP \"${CMAKE_STRIP}\")
    set(SCANPAY_SDK_BIN \"${WINSDK_PREFIX}/bin\")
    set(SCANPAY_STAGE_PLUGINS \"${SCANPAY_STAGE_PLUGINS}\")
")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/WindowsStageDlls.cmake)

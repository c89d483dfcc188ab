# The Windows zip, from install() rules: `cpack --preset windows` (CPack's ZIP generator)
# makes yomibako-<version>-win64.zip, one folder of that name holding the program, the Qt it
# loads and nothing more, the example templates and settings, and the read-mes.

set(package_files ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${package_files})

install(TARGETS yomibako RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/examples/asx.tpl ${PROJECT_SOURCE_DIR}/examples/entry.tpl
              ${CMAKE_CURRENT_LIST_DIR}/qt.conf
        DESTINATION .)

# Text files as Notepad reads them: CR LF line ends.
function(yomibako_windows_text source target)
  configure_file(${source} ${package_files}/${target}.lf @ONLY)
  file(READ ${package_files}/${target}.lf text)
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${package_files}/${target} "${text}")
  install(FILES ${package_files}/${target} DESTINATION .)
endfunction()
yomibako_windows_text(${CMAKE_CURRENT_LIST_DIR}/README.txt.in README.txt)
# UTF-8 with its mark (the .in file starts with it), which every Notepad reads as UTF-8. Its
# messages are the Linux read-me's too.
file(READ ${PROJECT_SOURCE_DIR}/cmake/README-ja-messages.txt README_MESSAGES)
yomibako_windows_text(${CMAKE_CURRENT_LIST_DIR}/README-ja.txt.in README-ja.txt)

# The example settings, with VLC's usual place on Windows as the player (CR LF, as the
# Windows profile functions write it).
file(READ ${PROJECT_SOURCE_DIR}/examples/CONF.INI conf)
string(REPLACE "\r" "" conf "${conf}")
string(REGEX REPLACE "PLAYERPATH=[^\n]*" "PLAYERPATH=@player@" conf "${conf}")
string(REPLACE "@player@" "C:\\Program Files\\VideoLAN\\VLC\\vlc.exe" conf "${conf}")
string(REPLACE "\n" "\r\n" conf "${conf}")
file(WRITE ${package_files}/CONF.INI "${conf}")
install(FILES ${package_files}/CONF.INI DESTINATION .)

# Qt's Japanese texts (はい / いいえ), from the host's Qt of the same version.
install(FILES ${QT_HOST_PATH}/share/qt6/translations/qtbase_ja.qm DESTINATION translations)

# The Qt plugins and DLLs, found when the package is made (install_runtime.cmake.in).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(libstdcxx_dir ${libstdcxx} DIRECTORY)
get_filename_component(winpthread_dir ${winpthread} DIRECTORY)
set(qt_plugins ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
set(qt_bins ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS})
configure_file(${CMAKE_CURRENT_LIST_DIR}/install_runtime.cmake.in
               ${package_files}/install_runtime.cmake.in @ONLY)
file(GENERATE OUTPUT ${package_files}/install_runtime.cmake
     INPUT ${package_files}/install_runtime.cmake.in)
install(SCRIPT ${package_files}/install_runtime.cmake)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME yomibako)
set(CPACK_PACKAGE_FILE_NAME yomibako-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)

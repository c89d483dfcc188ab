# The Linux folder, from install() rules: `cmake --workflow --preset linux-package` (CPack's TGZ
# generator) makes yomibako-<version>-linux-x86_64.tar.gz, one folder of that name that runs
# where it is unpacked, also where Qt is not installed: the program (RUNPATH $ORIGIN/lib), the
# Qt it loads and every library that needs beyond a desktop's base (found by reading the ELF
# dependencies, install_runtime.cmake.in), the plugins it loads, qt.conf, Qt's Japanese texts,
# the example templates and settings, the Japanese read-me and a desktop entry with its icon.

set(package_files ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${package_files})

# The program finds its libraries beside it, wherever the folder is.
set_target_properties(yomibako PROPERTIES INSTALL_RPATH "$ORIGIN/lib")
install(TARGETS yomibako RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/examples/asx.tpl ${PROJECT_SOURCE_DIR}/examples/entry.tpl
              ${PROJECT_SOURCE_DIR}/examples/CONF.INI ${CMAKE_CURRENT_LIST_DIR}/qt.conf
              ${CMAKE_CURRENT_LIST_DIR}/yomibako.desktop
        DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/README.ja.md DESTINATION . RENAME README-ja.txt)

# The icon of the desktop entry: the program's own, drawn by it.
add_executable(yomibako_icon_png ${CMAKE_CURRENT_LIST_DIR}/icon_png.cpp)
target_link_libraries(yomibako_icon_png PRIVATE yomibako_ui)
add_custom_command(OUTPUT ${package_files}/yomibako.png
                   COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                           $<TARGET_FILE:yomibako_icon_png> ${package_files}/yomibako.png
                   DEPENDS yomibako_icon_png VERBATIM)
add_custom_target(yomibako_icon ALL DEPENDS ${package_files}/yomibako.png)
install(FILES ${package_files}/yomibako.png DESTINATION .)

# Qt's Japanese texts (はい / いいえ).
install(FILES ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_ja.qm
        DESTINATION translations)

# The plugins the program loads: the X11 platform (Wayland desktops run it through XWayland),
# and the input methods through which Japanese is typed (IBus, and the compose key).
set(qt_plugins ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
find_program(PATCHELF patchelf REQUIRED)
configure_file(${CMAKE_CURRENT_LIST_DIR}/install_runtime.cmake.in
               ${package_files}/install_runtime.cmake.in @ONLY)
file(GENERATE OUTPUT ${package_files}/install_runtime.cmake
     INPUT ${package_files}/install_runtime.cmake.in)
install(SCRIPT ${package_files}/install_runtime.cmake)

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME yomibako)
set(CPACK_PACKAGE_FILE_NAME yomibako-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)

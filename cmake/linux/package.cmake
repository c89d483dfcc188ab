# The Linux folder, from install() rules: `cmake --workflow --preset linux-package` (CPack's TGZ
# generator) makes yomibako-<version>-linux-x86_64.tar.gz, one folder of that name that runs
# where it is unpacked, also where Qt is not installed: the program (RUNPATH $ORIGIN/lib), the
# Qt it loads and every library that needs beyond what every desktop brings (found by reading
# the ELF dependencies, install_runtime.cmake.in), the plugins it loads, qt.conf, Qt's Japanese
# texts, the example templates and settings, the Japanese read-me and a desktop entry with its
# icon in every size a menu asks for.

set(package_files ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${package_files})

# The program finds its libraries beside it, wherever the folder is.
set_target_properties(yomibako PROPERTIES INSTALL_RPATH "$ORIGIN/lib")
install(TARGETS yomibako RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/examples/asx.tpl ${PROJECT_SOURCE_DIR}/examples/entry.tpl
              ${PROJECT_SOURCE_DIR}/examples/CONF.INI ${CMAKE_CURRENT_LIST_DIR}/qt.conf
              ${CMAKE_CURRENT_LIST_DIR}/yomibako.desktop
        DESTINATION .)
# The read-me for the folder's users: plain text in Japanese, with the version; its messages are
# the Windows read-me's too.
file(READ ${PROJECT_SOURCE_DIR}/cmake/README-ja-messages.txt README_MESSAGES)
configure_file(${CMAKE_CURRENT_LIST_DIR}/README-ja.txt.in ${package_files}/README-ja.txt @ONLY)
install(FILES ${package_files}/README-ja.txt DESTINATION .)

# The icon of the desktop entry: the program's own, drawn by it in every size a menu asks for,
# in the layout of the hicolor icon theme.
add_executable(yomibako_icon_png ${CMAKE_CURRENT_LIST_DIR}/icon_png.cpp)
target_link_libraries(yomibako_icon_png PRIVATE yomibako_ui)
set(icon_sizes 16 24 32 48 64 128 256)
set(icon_files)
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_files ${package_files}/icons/hicolor/${size}x${size}/apps/yomibako.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
                   COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                           $<TARGET_FILE:yomibako_icon_png> ${package_files}/icons/hicolor
                           ${icon_sizes}
                   DEPENDS yomibako_icon_png VERBATIM)
add_custom_target(yomibako_icon ALL DEPENDS ${icon_files})
install(DIRECTORY ${package_files}/icons DESTINATION .)

# Qt's Japanese texts (はい / いいえ).
install(FILES ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_ja.qm
        DESTINATION translations)

# The plugins the program loads (install_runtime.cmake.in names them), and ICU's tools that cut
# its data.
set(qt_plugins ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
find_program(PATCHELF patchelf REQUIRED)
find_program(ICUPKG icupkg REQUIRED)
find_program(GENCCODE genccode REQUIRED)
configure_file(${CMAKE_CURRENT_LIST_DIR}/install_runtime.cmake.in
               ${package_files}/install_runtime.cmake.in @ONLY)
file(GENERATE OUTPUT ${package_files}/install_runtime.cmake
     INPUT ${package_files}/install_runtime.cmake.in)
install(SCRIPT ${package_files}/install_runtime.cmake)

# The tar.gz compressed anew with zopfli (a gzip stream, 4 % smaller than gzip -9) where it is
# installed.
configure_file(${CMAKE_CURRENT_LIST_DIR}/recompress.cmake.in ${package_files}/recompress.cmake
               @ONLY)
set(CPACK_POST_BUILD_SCRIPTS ${package_files}/recompress.cmake)
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME yomibako)
set(CPACK_PACKAGE_FILE_NAME yomibako-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)

# ctest -R arrows: the build holds the design's arrows. A file that includes a header of the
# text room compiles where its target links the text room, and fails where it links only the
# windows (ui), which have no arrow to text: the header is not found.
foreach(target yomibako_arrow_present yomibako_arrow_missing)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target ${target}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${target}_result ${result})
  set(${target}_output "${output}")
endforeach()
if(NOT yomibako_arrow_present_result EQUAL 0)
  message(FATAL_ERROR "with the arrow, it does not build:\n${yomibako_arrow_present_output}")
endif()
if(yomibako_arrow_missing_result EQUAL 0)
  message(FATAL_ERROR "ui includes a header of the text room, and it builds: no arrow is held")
endif()
if(NOT yomibako_arrow_missing_output MATCHES "text/encoding\\.h")
  message(FATAL_ERROR "it failed, but not for the header across the missing arrow:\n"
                      "${yomibako_arrow_missing_output}")
endif()
message(STATUS "ui cannot include text/encoding.h; with the text room linked it can")

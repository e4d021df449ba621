# The tavlen command-line tool: a program on top of the library's exported
# calls, with CLI11 (header-only) for its command line.
#
# CLI11's headers live in the build system's /usr/include, which the
# Windows cross build must not search as a whole: they are copied into a
# directory of their own in the build tree, used by both builds.
find_path(TAVLEN_CLI11_DIR CLI/CLI.hpp PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
if(NOT TAVLEN_CLI11_DIR)
  message(FATAL_ERROR "CLI11 not found: install libcli11-dev (tools/packages.sh)")
endif()
set(TAVLEN_CLI11_COPY ${CMAKE_BINARY_DIR}/cli11-include)
file(COPY ${TAVLEN_CLI11_DIR}/CLI DESTINATION ${TAVLEN_CLI11_COPY})

file(GLOB TAVLEN_CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(tavlen_cli ${TAVLEN_CLI_SOURCES})
target_include_directories(tavlen_cli PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(tavlen_cli SYSTEM PRIVATE ${TAVLEN_CLI11_COPY})
target_link_libraries(tavlen_cli PRIVATE tavlen tavlen_printer)
target_compile_options(tavlen_cli PRIVATE ${TAVLEN_WARNINGS})
if(PROJECT_VERSION)
  target_compile_definitions(tavlen_cli PRIVATE TAVLEN_TOOL_VERSION="${PROJECT_VERSION}")
endif()
if(WIN32)
  target_link_libraries(tavlen_cli PRIVATE shell32 ws2_32)
endif()
set_target_properties(tavlen_cli PROPERTIES OUTPUT_NAME tavlen)

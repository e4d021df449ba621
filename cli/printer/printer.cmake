# The virtual printer's core: the stream reader, the printer model, the PCX
# reader and the PNG writer. Platform-free C++, not part of the library's
# exports; the command-line tool links it. It reuses the library's pure code
# page table (no other part of the library).
file(GLOB TAVLEN_PRINTER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(tavlen_printer STATIC ${TAVLEN_PRINTER_SOURCES} ${CMAKE_SOURCE_DIR}/src/base/code_page.cpp)
target_include_directories(tavlen_printer PUBLIC ${CMAKE_CURRENT_LIST_DIR}/.. PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(tavlen_printer PRIVATE ${TAVLEN_WARNINGS})

if(TAVLEN_TESTS)
  # The unit tests of the reader, the model and the pictures run natively
  # (they use Pillow as a peer); the library builds everywhere.
  file(GLOB TAVLEN_PRINTER_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/printer/*.cpp)
  if(NOT WIN32)
    # The library's PCX writer makes the files that the PCX reader is tested on.
    add_executable(printer_tests ${TAVLEN_PRINTER_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/src/graphics/pcx.cpp)
    target_include_directories(printer_tests PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(printer_tests PRIVATE tavlen_printer GTest::gtest_main)
    target_compile_options(printer_tests PRIVATE ${TAVLEN_WARNINGS})
    tavlen_discover(printer_tests)
  endif()
  # serve and inspect as processes: labels made through the library, the
  # read-back calls, several connections, capture files (native only; the
  # pictures are read with libpng and zxing-cpp).
  if(NOT WIN32 AND TAVLEN_CLI)
    find_package(PNG REQUIRED)
    if(NOT TARGET PkgConfig::ZXING)
      find_package(PkgConfig REQUIRED)
      pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)
    endif()
    # (The tests set their locale themselves: one ENVIRONMENT entry reaches
    # the discovered tests whole, a list of several does not.)
    tavlen_e2e(e2e_vprint_tests ENVIRONMENT "${TAVLEN_FONT_TEST_ENV}")
    target_link_libraries(e2e_vprint_tests PRIVATE PNG::PNG PkgConfig::ZXING)
    target_compile_definitions(e2e_vprint_tests PRIVATE TAVLEN_TOOL_PATH="$<TARGET_FILE:tavlen_cli>")
    add_dependencies(e2e_vprint_tests tavlen_cli)
  endif()
  # Every command that the command tests see the library send must read
  # back as commands, with no byte left over.
  target_link_libraries(unit_tests PRIVATE tavlen_printer)
  target_compile_definitions(unit_tests PRIVATE TAVLEN_READER_CHECK)
endif()

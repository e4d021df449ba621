# The virtual printer's library: the command-stream reader and its table of
# command shapes, the printer model, label pictures, the PCX reader, the PNG
# writer and the label files. Platform-free C++ (its only system calls are
# the text conversion and the label files), not part of the library's
# exports: `tavlen serve`, `tavlen inspect`, the tool's previews and the
# tests link it. Its headers are vprint/include/vprint/*.h; what it keeps to
# itself is in vprint/src. It links the library's pure base pieces (the code
# page rules, and the one-bit bitmap that its pictures are, which its headers
# hand on to whoever links it), nothing else of the library.
file(GLOB TAVLEN_VPRINT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
add_library(tavlen_vprint STATIC ${TAVLEN_VPRINT_SOURCES})
add_library(tavlen::vprint ALIAS tavlen_vprint)
target_include_directories(tavlen_vprint PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include
  PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src)
target_link_libraries(tavlen_vprint PUBLIC tavlen_base)
target_compile_options(tavlen_vprint PRIVATE ${TAVLEN_WARNINGS})

if(TAVLEN_TESTS)
  # The unit tests of the reader, the model and the pictures run natively
  # (they use Pillow as a peer); the library builds everywhere.
  file(GLOB TAVLEN_VPRINT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/vprint/*.cpp)
  if(NOT WIN32)
    # The library's PCX writer makes the files that the PCX reader is tested on.
    add_executable(vprint_tests ${TAVLEN_VPRINT_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/src/graphics/pcx.cpp)
    target_include_directories(vprint_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_LIST_DIR}/src)
    # zlib checks the PNG files the writer makes.
    find_package(ZLIB REQUIRED)
    target_link_libraries(vprint_tests PRIVATE tavlen_vprint GTest::gtest_main ZLIB::ZLIB)
    target_compile_options(vprint_tests PRIVATE ${TAVLEN_WARNINGS})
    tavlen_discover(vprint_tests)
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
  target_link_libraries(unit_tests PRIVATE tavlen_vprint)
  target_compile_definitions(unit_tests PRIVATE TAVLEN_READER_CHECK)
endif()

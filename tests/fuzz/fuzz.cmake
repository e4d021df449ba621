# libFuzzer targets (clang only). Configure a build of their own:
#   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DTAVLEN_FUZZ=ON -DTAVLEN_TESTS=OFF
# "ctest" there runs each target for a bounded time (TAVLEN_FUZZ_SECONDS).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TAVLEN_FUZZ needs clang (CC=clang CXX=clang++)")
endif()

set(TAVLEN_FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz target runs under ctest")
set(TAVLEN_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
enable_testing()

# tavlen_fuzz_target(name SOURCES core sources...): tests/fuzz/<name>.cpp
# with the pure core sources it drives, instrumented, and a ctest run of it
# on a corpus of its own in the build tree plus tests/fuzz/seeds/<name
# without "_fuzz"> when that directory exists.
function(tavlen_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES")
  set(sources "")
  foreach(source ${arg_SOURCES})
    list(APPEND sources ${CMAKE_SOURCE_DIR}/src/${source})
  endforeach()
  add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/${name}.cpp ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE ${TAVLEN_WARNINGS} ${TAVLEN_FUZZ_FLAGS})
  target_link_options(${name} PRIVATE ${TAVLEN_FUZZ_FLAGS})

  string(REGEX REPLACE "_fuzz$" "" stem ${name})
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${stem})
  file(MAKE_DIRECTORY ${corpus})
  set(seeds "")
  if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/${stem})
    set(seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/${stem})
  endif()
  add_test(NAME ${name}
    COMMAND ${name} -max_total_time=${TAVLEN_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=1024
            -print_final_stats=1 ${corpus} ${seeds})
  set_tests_properties(${name} PROPERTIES TIMEOUT 0)
endfunction()

# The QR encoder.
tavlen_fuzz_target(qr_encoder_fuzz SOURCES qr/qr_data.cpp qr/qr_ecc.cpp qr/qr_layout.cpp qr/qr_symbol.cpp)
# The address text of the network connection.
tavlen_fuzz_target(ipv4_fuzz SOURCES transport/ipv4.cpp)
# The BMP reader and the PCX writer: outside input, read from memory.
tavlen_fuzz_target(bmp_reader_fuzz SOURCES graphics/bmp.cpp graphics/pcx.cpp base/bitmap.cpp)
# The turned text layout and the placing of its dots.
tavlen_fuzz_target(text_layout_fuzz SOURCES base/text_geometry.cpp base/bitmap.cpp)
# The Linux picture decoders, the own BMP reader and the picture pipeline.
if(NOT WIN32)
  tavlen_fuzz_target(picture_fuzz SOURCES platform/posix/pictures.cpp graphics/picture_pipeline.cpp base/bitmap.cpp
    graphics/bmp_picture.cpp)
  target_link_libraries(picture_fuzz PRIVATE PkgConfig::TAVLEN_PICTURES ${TAVLEN_GIF_LIBRARY})
endif()
# The Linux text in installed fonts: lines laid out, shaped and drawn with
# the system's fonts (fontconfig keeps some memory from its start that it
# never frees).
if(NOT WIN32)
  tavlen_fuzz_target(text_shaping_fuzz SOURCES platform/posix/fonts.cpp platform/posix/shaping.cpp
    base/text_geometry.cpp base/bitmap.cpp base/utf.cpp)
  target_link_libraries(text_shaping_fuzz PRIVATE PkgConfig::TAVLEN_FONTS)
  set_tests_properties(text_shaping_fuzz PROPERTIES
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizer/lsan.supp")
endif()
# The virtual printer's stream reader and printer model.
file(GLOB TAVLEN_FUZZ_VPRINT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/vprint/src/*.cpp)
tavlen_fuzz_target(stream_reader_fuzz SOURCES base/code_page.cpp base/bitmap.cpp)
target_sources(stream_reader_fuzz PRIVATE ${TAVLEN_FUZZ_VPRINT_SOURCES})
target_include_directories(stream_reader_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/vprint/include ${CMAKE_SOURCE_DIR}/vprint/src)
# tavlen serve's connection handling: connections of one virtual printer
# fed, broken, closed and stalled in the order the input chooses, with the
# memory and file bounds checked after every step.
tavlen_fuzz_target(serve_connection_fuzz SOURCES base/code_page.cpp base/bitmap.cpp)
target_sources(serve_connection_fuzz PRIVATE ${TAVLEN_FUZZ_VPRINT_SOURCES})
target_include_directories(serve_connection_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/vprint/include ${CMAKE_SOURCE_DIR}/vprint/src)
# The host text of LBL_ConnectEx: IPv6 addresses, zones and names.
tavlen_fuzz_target(host_fuzz SOURCES transport/host.cpp transport/ipv4.cpp)
# Sequences of exported calls against the fake platform and its fault table,
# with an oracle after every call: the whole core, instrumented, and the fake.
file(GLOB TAVLEN_FUZZ_FAKE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fake/*.cpp)
tavlen_fuzz_target(api_sequence_fuzz SOURCES)
target_sources(api_sequence_fuzz PRIVATE ${TAVLEN_BASE_SOURCES} ${TAVLEN_CORE_SOURCES} ${TAVLEN_FUZZ_FAKE_SOURCES})
target_include_directories(api_sequence_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests ${TAVLEN_GENERATED_DIR})
target_compile_definitions(api_sequence_fuzz PRIVATE TAVLEN_BUILD)
target_link_libraries(api_sequence_fuzz PRIVATE Threads::Threads)

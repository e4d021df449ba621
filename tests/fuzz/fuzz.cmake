# libFuzzer targets (clang only). Configure a build of their own:
#   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DTAVLEN_FUZZ=ON -DTAVLEN_TESTS=OFF
# "ctest" there runs each target for a bounded time (TAVLEN_FUZZ_SECONDS).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "TAVLEN_FUZZ needs clang (CC=clang CXX=clang++)")
endif()

set(TAVLEN_FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz target runs under ctest")
set(TAVLEN_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# The encoder is pure core code: its sources alone, instrumented.
file(GLOB TAVLEN_QR_ENCODER_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/qr/qr_data.cpp ${CMAKE_SOURCE_DIR}/src/qr/qr_ecc.cpp
  ${CMAKE_SOURCE_DIR}/src/qr/qr_layout.cpp ${CMAKE_SOURCE_DIR}/src/qr/qr_symbol.cpp)
add_executable(qr_encoder_fuzz ${CMAKE_SOURCE_DIR}/tests/fuzz/qr_encoder_fuzz.cpp ${TAVLEN_QR_ENCODER_SOURCES})
target_include_directories(qr_encoder_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(qr_encoder_fuzz PRIVATE ${TAVLEN_WARNINGS} ${TAVLEN_FUZZ_FLAGS})
target_link_options(qr_encoder_fuzz PRIVATE ${TAVLEN_FUZZ_FLAGS})

enable_testing()
set(TAVLEN_FUZZ_CORPUS ${CMAKE_BINARY_DIR}/fuzz-corpus/qr_encoder)
file(MAKE_DIRECTORY ${TAVLEN_FUZZ_CORPUS})
add_test(NAME qr_encoder_fuzz
  COMMAND qr_encoder_fuzz -max_total_time=${TAVLEN_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=1024
          -print_final_stats=1 ${TAVLEN_FUZZ_CORPUS} ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/qr_encoder)
set_tests_properties(qr_encoder_fuzz PROPERTIES TIMEOUT 0)

# The address text of the network connection (pure core code).
add_executable(ipv4_fuzz ${CMAKE_SOURCE_DIR}/tests/fuzz/ipv4_fuzz.cpp ${CMAKE_SOURCE_DIR}/src/transport/ipv4.cpp)
target_include_directories(ipv4_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(ipv4_fuzz PRIVATE ${TAVLEN_WARNINGS} ${TAVLEN_FUZZ_FLAGS})
target_link_options(ipv4_fuzz PRIVATE ${TAVLEN_FUZZ_FLAGS})
set(TAVLEN_IPV4_CORPUS ${CMAKE_BINARY_DIR}/fuzz-corpus/ipv4)
file(MAKE_DIRECTORY ${TAVLEN_IPV4_CORPUS})
add_test(NAME ipv4_fuzz
  COMMAND ipv4_fuzz -max_total_time=${TAVLEN_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=1024
          -print_final_stats=1 ${TAVLEN_IPV4_CORPUS} ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/ipv4)
set_tests_properties(ipv4_fuzz PROPERTIES TIMEOUT 0)

# The BMP reader and the PCX writer: outside input, read from memory.
add_executable(bmp_reader_fuzz ${CMAKE_SOURCE_DIR}/tests/fuzz/bmp_reader_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/src/graphics/bmp.cpp ${CMAKE_SOURCE_DIR}/src/graphics/pcx.cpp)
target_include_directories(bmp_reader_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(bmp_reader_fuzz PRIVATE ${TAVLEN_WARNINGS} ${TAVLEN_FUZZ_FLAGS})
target_link_options(bmp_reader_fuzz PRIVATE ${TAVLEN_FUZZ_FLAGS})
set(TAVLEN_BMP_FUZZ_CORPUS ${CMAKE_BINARY_DIR}/fuzz-corpus/bmp_reader)
file(MAKE_DIRECTORY ${TAVLEN_BMP_FUZZ_CORPUS})
add_test(NAME bmp_reader_fuzz
  COMMAND bmp_reader_fuzz -max_total_time=${TAVLEN_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=1024
          -print_final_stats=1 ${TAVLEN_BMP_FUZZ_CORPUS} ${CMAKE_SOURCE_DIR}/tests/fuzz/seeds/bmp_reader)
set_tests_properties(bmp_reader_fuzz PROPERTIES TIMEOUT 0)

# The turned text layout and the placing of its dots (pure core code).
add_executable(text_layout_fuzz ${CMAKE_SOURCE_DIR}/tests/fuzz/text_layout_fuzz.cpp
  ${CMAKE_SOURCE_DIR}/src/graphics/text_geometry.cpp)
target_include_directories(text_layout_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
target_compile_options(text_layout_fuzz PRIVATE ${TAVLEN_WARNINGS} ${TAVLEN_FUZZ_FLAGS})
target_link_options(text_layout_fuzz PRIVATE ${TAVLEN_FUZZ_FLAGS})
set(TAVLEN_TEXT_LAYOUT_CORPUS ${CMAKE_BINARY_DIR}/fuzz-corpus/text_layout)
file(MAKE_DIRECTORY ${TAVLEN_TEXT_LAYOUT_CORPUS})
add_test(NAME text_layout_fuzz
  COMMAND text_layout_fuzz -max_total_time=${TAVLEN_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=1024
          -print_final_stats=1 ${TAVLEN_TEXT_LAYOUT_CORPUS})
set_tests_properties(text_layout_fuzz PROPERTIES TIMEOUT 0)

# tavlen-ipp: the IPP Everywhere printer application on PAPPL (Linux only:
# PAPPL is built for POSIX systems here). Built when libpappl-dev is found.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TAVLEN_PAPPL IMPORTED_TARGET pappl)
if(NOT TAVLEN_PAPPL_FOUND)
  message(STATUS "tavlen-ipp: PAPPL not found (libpappl-dev), not built")
  return()
endif()
pkg_check_modules(TAVLEN_IPP_PNG REQUIRED IMPORTED_TARGET libpng)
# DNS-SD browsing of network printers (PAPPL itself announces through it).
pkg_check_modules(TAVLEN_IPP_AVAHI REQUIRED IMPORTED_TARGET avahi-client)

# The pieces without PAPPL, for the unit tests too.
add_library(tavlen_ipp_parts STATIC ${CMAKE_CURRENT_LIST_DIR}/target.cpp ${CMAKE_CURRENT_LIST_DIR}/label.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture_size.cpp ${CMAKE_CURRENT_LIST_DIR}/device_state.cpp)
target_include_directories(tavlen_ipp_parts PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tavlen_ipp_parts PUBLIC tavlen)
target_compile_options(tavlen_ipp_parts PRIVATE ${TAVLEN_WARNINGS})

add_executable(tavlen_ipp ${CMAKE_CURRENT_LIST_DIR}/app.cpp ${CMAKE_CURRENT_LIST_DIR}/connection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dnssd.cpp)
target_link_libraries(tavlen_ipp PRIVATE tavlen_ipp_parts tavlen tavlen_base PkgConfig::TAVLEN_PAPPL PkgConfig::TAVLEN_IPP_PNG
  PkgConfig::TAVLEN_IPP_AVAHI)
target_compile_options(tavlen_ipp PRIVATE ${TAVLEN_WARNINGS})
set_target_properties(tavlen_ipp PROPERTIES OUTPUT_NAME tavlen-ipp
  INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
set(TAVLEN_IPP_BUILT ON)

# The ipp component: the Debian package tavlen-ipp (cmake/packages.cmake):
# the program, its manual page (compressed as Debian compresses it), and
# the systemd unit that runs `tavlen-ipp server -o log-file=syslog`.
if(TAVLEN_INSTALL)
  install(TARGETS tavlen_ipp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ipp)
  find_program(TAVLEN_IPP_GZIP gzip REQUIRED)
  set(TAVLEN_IPP_MAN ${CMAKE_BINARY_DIR}/ipp/tavlen-ipp.1.gz)
  add_custom_command(OUTPUT ${TAVLEN_IPP_MAN}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/ipp
    COMMAND ${TAVLEN_IPP_GZIP} -9n -c ${CMAKE_CURRENT_LIST_DIR}/tavlen-ipp.1 > ${TAVLEN_IPP_MAN}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tavlen-ipp.1 VERBATIM)
  add_custom_target(tavlen_ipp_man ALL DEPENDS ${TAVLEN_IPP_MAN})
  install(FILES ${TAVLEN_IPP_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ipp)
  # systemd reads /usr/lib/systemd/system (and /usr/local/lib/... for a
  # plain install under /usr/local).
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/tavlen-ipp.service DESTINATION lib/systemd/system COMPONENT ipp)
endif()

# The application's tests: real processes (tests/ipp, pytest), registered
# with -DTAVLEN_IPP_TESTS=ON; tools/test-all.sh runs them in a stage of their
# own (ctest -L ipp) on the Release build.
option(TAVLEN_IPP_TESTS "Register the tavlen-ipp tests (root, ipptool, cupsd, ghostscript)" OFF)
if(TAVLEN_IPP_TESTS AND TARGET tavlen_cli)
  enable_testing()
  find_program(TAVLEN_IPP_PYTHON /usr/bin/python3 NO_DEFAULT_PATH REQUIRED)
  set(TAVLEN_IPP_ENV "TAVLEN_IPP=$<TARGET_FILE:tavlen_ipp>" "TAVLEN_TOOL=$<TARGET_FILE:tavlen_cli>")
  file(GLOB TAVLEN_IPP_TEST_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/ipp/test_*.py)
  foreach(file ${TAVLEN_IPP_TEST_FILES})
    get_filename_component(name ${file} NAME_WE)
    # Tests that change the network's settings or start its services run in
    # a network namespace of their own (tests/ipp/in_netns.sh).
    set(wrap)
    if(name STREQUAL "test_reset")
      # Send and receive buffers of at most 16 KiB, so a printer that resets
      # mid-label cuts the transfer, not bytes already queued in the kernel.
      set(wrap ${PROJECT_SOURCE_DIR}/tests/ipp/in_netns.sh "net.ipv4.tcp_wmem=4096 8192 16384"
        "net.ipv4.tcp_rmem=4096 8192 16384" --)
    elseif(name STREQUAL "test_dnssd" OR name STREQUAL "test_browser")
      set(wrap ${PROJECT_SOURCE_DIR}/tests/ipp/in_netns.sh --)
    endif()
    set(env ${TAVLEN_IPP_ENV})
    if(name STREQUAL "test_browser")
      # playwright-core from the npm setup of the tool's page test (cli.cmake).
      if(NOT TAVLEN_NODE_DIR)
        continue()
      endif()
      list(APPEND env "TAVLEN_NODE=${TAVLEN_NODE}" "TAVLEN_NODE_MODULES=${TAVLEN_NODE_DIR}/node_modules")
    endif()
    add_test(NAME ipp_${name} COMMAND ${wrap} ${TAVLEN_IPP_PYTHON} -m pytest -q -p no:cacheprovider ${file})
    set_tests_properties(ipp_${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600 LABELS ipp SKIP_RETURN_CODE 77)
    if(name STREQUAL "test_browser")
      set_tests_properties(ipp_${name} PROPERTIES FIXTURES_REQUIRED playwright)
    endif()
  endforeach()
endif()
if(TAVLEN_TESTS)
  find_package(GTest REQUIRED)
  add_executable(tavlen_ipp_parts_tests ${PROJECT_SOURCE_DIR}/tests/ipp/parts_test.cpp)
  target_link_libraries(tavlen_ipp_parts_tests PRIVATE tavlen_ipp_parts GTest::gtest_main)
  target_compile_options(tavlen_ipp_parts_tests PRIVATE ${TAVLEN_WARNINGS})
  add_test(NAME ipp_parts COMMAND tavlen_ipp_parts_tests)
  set_tests_properties(ipp_parts PROPERTIES LABELS ipp)
endif()

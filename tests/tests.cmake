# Test executables. Natively they run directly; in the Windows cross build
# CTest runs them (and their discovery) under wine.
include(GoogleTest)
# The cross build lists the tests of each program when ctest runs, not when
# the program is built: building needs no wine (only running the tests does).
if(CMAKE_CROSSCOMPILING)
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
# GoogleTest from its sources, built with this build's compiler and flags
# (the cross build has no other): TAVLEN_GTEST_SOURCE_DIR, else where Debian's
# googletest package puts them. Natively an installed GoogleTest package
# serves when no sources are found.
find_path(TAVLEN_GTEST_SOURCE_DIR NAMES googletest/CMakeLists.txt
  PATHS /usr/src/googletest /usr/src/gtest /usr/local/src/googletest
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "GoogleTest's source directory (the one holding googletest/)")
if(TAVLEN_GTEST_SOURCE_DIR)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${TAVLEN_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
elseif(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
else()
  message(FATAL_ERROR "GoogleTest's sources are needed for the cross build's tests: install "
    "Debian's googletest package or set TAVLEN_GTEST_SOURCE_DIR")
endif()

# Registers the tests of a GoogleTest executable. Extra arguments are test
# properties (LABELS, ENVIRONMENT, RESOURCE_LOCK, ...). The discovery passes
# its properties on through several flat lists, so a property with several
# values (ENVIRONMENT "A=1;B=2") would keep only its first value and shift
# the rest into names: those three are set on the discovered tests by a file
# of their own that ctest reads after the discovered tests.
function(tavlen_discover target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT;LABELS;RESOURCE_LOCK")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_LIST ${target}_TESTS
    PROPERTIES TIMEOUT 120 ${arg_UNPARSED_ARGUMENTS})
  set(script "")
  foreach(name ENVIRONMENT LABELS RESOURCE_LOCK)
    if(DEFINED arg_${name})
      string(APPEND script "  set_tests_properties(\${${target}_TESTS} PROPERTIES ${name} [==[${arg_${name}}]==])\n")
    endif()
  endforeach()
  if(script)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_list_properties.cmake)
    file(WRITE ${file} "if(${target}_TESTS)\n${script}endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
endfunction()

# Tests labelled "threads" run a reader thread; the ThreadSanitizer build
# runs them (ctest -L threads). tavlen_thread_tests builds what they need.
add_custom_target(tavlen_thread_tests)

# Core tests: the core's objects with the fake platform in place of a backend.
file(GLOB TAVLEN_FAKE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fake/*.cpp)
add_library(tavlen_fake STATIC ${TAVLEN_FAKE_SOURCES})
target_include_directories(tavlen_fake PUBLIC ${CMAKE_SOURCE_DIR}/tests)
# The core's include directories and definitions; its objects are linked
# only into the executables that name tavlen_core themselves.
target_include_directories(tavlen_fake PUBLIC $<TARGET_PROPERTY:tavlen_core,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(tavlen_fake PUBLIC $<TARGET_PROPERTY:tavlen_core,INTERFACE_COMPILE_DEFINITIONS>)
target_compile_options(tavlen_fake PRIVATE ${TAVLEN_WARNINGS})

file(GLOB TAVLEN_UNIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(unit_tests ${TAVLEN_UNIT_SOURCES})
target_link_libraries(unit_tests PRIVATE tavlen_core tavlen_fake GTest::gtest_main)
target_compile_options(unit_tests PRIVATE ${TAVLEN_WARNINGS})
# The call reference that a unit test checks against the table of codes.
target_compile_definitions(unit_tests PRIVATE TAVLEN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
# The read-back and answer suites run the reader thread, LBL_ConnectEx its
# lookup thread.
set(TAVLEN_UNIT_THREAD_SUITES "ReadBack*:Answers.*:ConnectEx.*")
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "-${TAVLEN_UNIT_THREAD_SUITES}"
  PROPERTIES TIMEOUT 120)
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "${TAVLEN_UNIT_THREAD_SUITES}"
  PROPERTIES TIMEOUT 120 LABELS threads)
add_dependencies(tavlen_thread_tests unit_tests)

# QR encoder tests (pure core); the peer decoders exist only natively.
file(GLOB TAVLEN_QR_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/qr/*.cpp)
if(TAVLEN_QR_TEST_SOURCES)
  set(TAVLEN_QR_PEER_SOURCES ${TAVLEN_QR_TEST_SOURCES})
  list(FILTER TAVLEN_QR_PEER_SOURCES INCLUDE REGEX "_peer_test\\.cpp$")
  list(FILTER TAVLEN_QR_TEST_SOURCES EXCLUDE REGEX "_peer_test\\.cpp$")
  add_executable(qr_tests ${TAVLEN_QR_TEST_SOURCES})
  target_link_libraries(qr_tests PRIVATE tavlen_core tavlen_fake GTest::gtest_main)
  target_compile_options(qr_tests PRIVATE ${TAVLEN_WARNINGS})
  tavlen_discover(qr_tests)
  if(NOT WIN32 AND TAVLEN_QR_PEER_SOURCES)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)
    add_executable(qr_peer_tests ${TAVLEN_QR_PEER_SOURCES})
    target_link_libraries(qr_peer_tests PRIVATE tavlen_core tavlen_fake GTest::gtest_main PkgConfig::ZXING qrcodegencpp)
    target_compile_options(qr_peer_tests PRIVATE ${TAVLEN_WARNINGS})
    tavlen_discover(qr_peer_tests)
  endif()
endif()

# End-to-end tests: the built library, loaded at run time by its exported
# names as applications load it (LoadLibraryW/GetProcAddress on Windows).
file(GLOB TAVLEN_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(tavlen_e2e_support STATIC ${TAVLEN_SUPPORT_SOURCES})
# The list of exported names comes from the generated tavlen_exports.h.
target_include_directories(tavlen_e2e_support PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/include
  ${TAVLEN_GENERATED_DIR})
target_compile_options(tavlen_e2e_support PRIVATE ${TAVLEN_WARNINGS})
target_compile_definitions(tavlen_e2e_support PRIVATE TAVLEN_LIBRARY_PATH="$<TARGET_FILE:tavlen>")
target_link_libraries(tavlen_e2e_support PUBLIC GTest::gtest ${CMAKE_DL_LIBS})
if(WIN32)
  # The loopback peers of the network tests, and the system's TCP table.
  target_link_libraries(tavlen_e2e_support PUBLIC ws2_32 iphlpapi)
endif()
add_dependencies(tavlen_e2e_support tavlen)

function(tavlen_e2e name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/${name}/*.cpp)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE tavlen_e2e_support GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${TAVLEN_WARNINGS})
  add_dependencies(${name} tavlen)
  tavlen_discover(${name} ${ARGN})
endfunction()

# Capture-file tests: each test works in a directory of its own.
tavlen_e2e(e2e_capture_tests)
# Port tests: under wine the ports are the prefix's shared LPT mappings.
tavlen_e2e(e2e_port_tests RESOURCE_LOCK wine_ports)
if(WIN32)
  # The port write limit through the DLL: LPT3 linked to a FIFO that stops
  # reading, then reads slowly, for the length of the script.
  add_test(NAME port_write_limit_under_wine COMMAND /usr/bin/python3
    ${CMAKE_SOURCE_DIR}/tests/e2e/e2e_port_tests/stalled_lpt3.py wine $<TARGET_FILE:e2e_port_tests>)
  set_tests_properties(port_write_limit_under_wine PROPERTIES RESOURCE_LOCK wine_ports SKIP_RETURN_CODE 77
    TIMEOUT 300)
endif()
# Label content tests: in the C locale (OEM code page 437) unless a test
# forces another code page.
tavlen_e2e(e2e_content_tests ENVIRONMENT "LC_ALL=C;TAVLEN_OEMCP=")
# The OEM code page that follows the locale the process starts with.
tavlen_e2e(e2e_locale_tests ENVIRONMENT "LC_ALL=ru_RU.UTF-8;TAVLEN_OEMCP=")
# Both get every variable of their environment through the test discovery.
add_test(NAME discovered_tests_keep_every_variable COMMAND /usr/bin/python3
  ${CMAKE_SOURCE_DIR}/tests/harness/discovered_properties.py ${CMAKE_CTEST_COMMAND} ${PROJECT_BINARY_DIR})
# Forms, control, RFID and raw file tests: the capture file, and under wine
# the session's LPT mappings.
tavlen_e2e(e2e_format_tests RESOURCE_LOCK wine_ports)
# USB printer discovery: under wine the session's registered printers.
tavlen_e2e(e2e_usb_tests RESOURCE_LOCK wine_usb)
# Network tests: loopback peers that each test makes in threads of its own.
tavlen_e2e(e2e_network_tests)
# Connection contexts: threads with contexts of their own on loopback
# printers of their own, threads sharing one, a close while another sends.
tavlen_e2e(e2e_context_tests LABELS threads)
add_dependencies(tavlen_thread_tests e2e_context_tests)
# PCX graphics and BMP conversion on real files.
tavlen_e2e(e2e_pcx_tests)
# Peer check of the conversion: Pillow writes the BMP inputs, the library
# converts them (under wine in the Windows build), Pillow reads the PCX
# files back and compares the pixels.
set(TAVLEN_PCX_PEER_DIR ${CMAKE_BINARY_DIR}/pcx-peer)
set(TAVLEN_PCX_PEER_SCRIPT ${CMAKE_SOURCE_DIR}/tests/e2e/e2e_pcx_tests/pcx_peer.py)
add_test(NAME pcx_peer_write_bmps COMMAND /usr/bin/python3 ${TAVLEN_PCX_PEER_SCRIPT} write ${TAVLEN_PCX_PEER_DIR})
add_test(NAME pcx_peer_convert COMMAND e2e_pcx_tests --gtest_filter=PcxPeer.*)
add_test(NAME pcx_peer_read_back COMMAND /usr/bin/python3 ${TAVLEN_PCX_PEER_SCRIPT} check ${TAVLEN_PCX_PEER_DIR})
file(MAKE_DIRECTORY ${TAVLEN_PCX_PEER_DIR})
set_tests_properties(pcx_peer_write_bmps PROPERTIES FIXTURES_SETUP pcx_peer_bmps)
set_tests_properties(pcx_peer_convert PROPERTIES FIXTURES_REQUIRED pcx_peer_bmps FIXTURES_SETUP pcx_peer_pcx
  WORKING_DIRECTORY ${TAVLEN_PCX_PEER_DIR} ENVIRONMENT "TAVLEN_PCX_PEER=1" TIMEOUT 120)
set_tests_properties(pcx_peer_read_back PROPERTIES FIXTURES_REQUIRED "pcx_peer_bmps;pcx_peer_pcx")

# Text in installed fonts: DejaVu Sans and DejaVu Serif from the system's
# fonts. The peer check: the library renders, Pillow reads the graphics back.
set(TAVLEN_FONT_TEST_ENV "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizer/lsan.supp")
tavlen_e2e(e2e_truetype_tests ENVIRONMENT "${TAVLEN_FONT_TEST_ENV}")
set(TAVLEN_TT_PEER_DIR ${CMAKE_BINARY_DIR}/truetype-peer)
file(MAKE_DIRECTORY ${TAVLEN_TT_PEER_DIR})
add_test(NAME truetype_peer_render COMMAND e2e_truetype_tests --gtest_filter=TrueTypePeer.WritesTheGraphics)
add_test(NAME truetype_peer_read_back COMMAND /usr/bin/python3
  ${CMAKE_SOURCE_DIR}/tests/e2e/e2e_truetype_tests/truetype_peer.py ${TAVLEN_TT_PEER_DIR})
set_tests_properties(truetype_peer_render PROPERTIES FIXTURES_SETUP truetype_peer
  ENVIRONMENT "TAVLEN_TT_PEER_DIR=${TAVLEN_TT_PEER_DIR};${TAVLEN_FONT_TEST_ENV}" TIMEOUT 120)
set_tests_properties(truetype_peer_read_back PROPERTIES FIXTURES_REQUIRED truetype_peer)
# Text in every script: the lines of script_lines.tsv drawn (natively and
# under wine); natively checked against HarfBuzz's renderer, FriBidi's order
# and fontconfig's faces. The Windows stage of tools/test-all.sh sets the
# DLL's graphics beside the Linux library's.
set(TAVLEN_TT_SCRIPTS_DIR ${CMAKE_BINARY_DIR}/truetype-scripts)
file(MAKE_DIRECTORY ${TAVLEN_TT_SCRIPTS_DIR})
add_test(NAME truetype_scripts_render COMMAND e2e_truetype_tests --gtest_filter=TrueTypePeer.WritesTheScriptLines)
set_tests_properties(truetype_scripts_render PROPERTIES FIXTURES_SETUP truetype_scripts TIMEOUT 120
  ENVIRONMENT "TAVLEN_TT_PEER_DIR=${TAVLEN_TT_SCRIPTS_DIR};TAVLEN_TT_LINES=${CMAKE_SOURCE_DIR}/tests/e2e/e2e_truetype_tests/script_lines.tsv;${TAVLEN_FONT_TEST_ENV}")
if(NOT WIN32)
  add_test(NAME truetype_scripts_check COMMAND /usr/bin/python3
    ${CMAKE_SOURCE_DIR}/tests/e2e/e2e_truetype_tests/script_lines.py check ${TAVLEN_TT_SCRIPTS_DIR})
  set_tests_properties(truetype_scripts_check PROPERTIES FIXTURES_REQUIRED truetype_scripts TIMEOUT 120)
endif()

# Serial line tests: the core with the real backend on a pty pair whose other
# end plays the printer (Linux: a socat pair per test; under wine the
# session's COM1/COM2 pair, with the modem-line shim when the session has
# built it). They run the reader thread on a real port.
file(GLOB TAVLEN_SERIAL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/serial/*.cpp)
add_executable(serial_tests ${TAVLEN_SERIAL_TEST_SOURCES})
target_compile_options(serial_tests PRIVATE ${TAVLEN_WARNINGS})
target_link_libraries(serial_tests PRIVATE tavlen_core tavlen_backend tavlen_e2e_support GTest::gtest_main)
add_dependencies(tavlen_thread_tests serial_tests)
# Natively every test makes its own pair; under wine they share one.
set(TAVLEN_SERIAL_TEST_ENV "")
if(WIN32)
  set(TAVLEN_SERIAL_TEST_ENV RESOURCE_LOCK wine_com_pair)
  if(DEFINED ENV{TAVLEN_TEST_FAKEMODEM})
    list(APPEND TAVLEN_SERIAL_TEST_ENV ENVIRONMENT "LD_PRELOAD=$ENV{TAVLEN_TEST_FAKEMODEM}")
  endif()
endif()
tavlen_discover(serial_tests LABELS threads ${TAVLEN_SERIAL_TEST_ENV})
# The exported serial calls through the built library, on the same line.
tavlen_e2e(e2e_serial_tests ${TAVLEN_SERIAL_TEST_ENV})

# The real backend's timed port write against a printer end of the test's
# own that stops reading, reads slowly or goes away (Linux: a FIFO; under
# wine: a named pipe).
file(GLOB TAVLEN_PORT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/ports/*.cpp)
add_executable(port_tests ${TAVLEN_PORT_TEST_SOURCES})
target_compile_options(port_tests PRIVATE ${TAVLEN_WARNINGS})
target_link_libraries(port_tests PRIVATE tavlen_core tavlen_backend tavlen_e2e_support GTest::gtest_main)
tavlen_discover(port_tests)

# Status and tag read-back through the built library: a serial line whose
# other end answers like a printer, loopback printers the tests make, and
# USB printers (a sysfs directory of the test's own natively; the session's
# registered printers under wine, where only the failure paths run).
if(NOT WIN32)
  tavlen_e2e(e2e_readback_tests)
else()
  # Each suite holds the session's port it uses: the COM pair, the
  # registered USB printers. One lock per discovery, as a list of locks
  # does not survive the test discovery (it would keep only the first).
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/e2e_readback_tests/*.cpp)
  add_executable(e2e_readback_tests ${sources})
  target_link_libraries(e2e_readback_tests PRIVATE tavlen_e2e_support GTest::gtest_main ws2_32)
  target_compile_options(e2e_readback_tests PRIVATE ${TAVLEN_WARNINGS})
  add_dependencies(e2e_readback_tests tavlen)
  set(TAVLEN_READBACK_TEST_ENV "")
  if(DEFINED ENV{TAVLEN_TEST_FAKEMODEM})
    set(TAVLEN_READBACK_TEST_ENV ENVIRONMENT "LD_PRELOAD=$ENV{TAVLEN_TEST_FAKEMODEM}")
  endif()
  foreach(suite "SerialAnswers.*|wine_com_pair" "UsbAnswers.*|wine_usb" "-SerialAnswers.*:UsbAnswers.*|none")
    string(REPLACE "|" ";" suite "${suite}")
    list(GET suite 0 filter)
    list(GET suite 1 lock)
    set(lock_property RESOURCE_LOCK ${lock})
    if(lock STREQUAL "none")
      set(lock_property "")
    endif()
    gtest_discover_tests(e2e_readback_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "${filter}"
      PROPERTIES TIMEOUT 120 ${lock_property} ${TAVLEN_READBACK_TEST_ENV})
  endforeach()
endif()

# The built library exports exactly the calls the header declares: the
# shared object's dynamic symbols, or the DLL's export table, its .def and
# the import library TAVLEN.lib. The same check against a list with a name
# more and one with a name less must report the difference.
if(WIN32)
  set(TAVLEN_EXPORT_FILES --def ${TAVLEN_GENERATED_DIR}/TAVLEN.def --dll $<TARGET_FILE:tavlen>)
  if(TARGET tavlen_msvc_import_lib)
    list(APPEND TAVLEN_EXPORT_FILES --lib ${PROJECT_BINARY_DIR}/lib/TAVLEN.lib)
  endif()
else()
  set(TAVLEN_EXPORT_FILES --def ${TAVLEN_GENERATED_DIR}/TAVLEN.def --so $<TARGET_FILE:tavlen>)
endif()
set(TAVLEN_EXPORT_NAMES_LESS ${TAVLEN_EXPORT_NAMES})
list(POP_BACK TAVLEN_EXPORT_NAMES_LESS)
list(JOIN TAVLEN_EXPORT_NAMES_LESS "\n" TAVLEN_EXPORT_NAMES_LESS)
list(JOIN TAVLEN_EXPORT_NAMES "\n" TAVLEN_EXPORT_NAMES_MORE)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/exports-less.txt CONTENT "${TAVLEN_EXPORT_NAMES_LESS}\n" @ONLY)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/exports-more.txt CONTENT "${TAVLEN_EXPORT_NAMES_MORE}\nLBL_NotDeclared\n" @ONLY)
foreach(check match_header:${TAVLEN_GENERATED_DIR}/exports.txt
    check_sees_a_name_less:${PROJECT_BINARY_DIR}/exports-less.txt
    check_sees_a_name_more:${PROJECT_BINARY_DIR}/exports-more.txt)
  string(REPLACE ":" ";" check ${check})
  list(GET check 0 name)
  list(GET check 1 list)
  add_test(NAME exports_${name} COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/package/check_exports.py
    --list ${list} ${TAVLEN_EXPORT_FILES})
endforeach()
list(GET TAVLEN_EXPORT_NAMES -1 TAVLEN_LAST_EXPORT)
set_tests_properties(exports_check_sees_a_name_less PROPERTIES
  PASS_REGULAR_EXPRESSION "not declared in the header: ${TAVLEN_LAST_EXPORT}")
set_tests_properties(exports_check_sees_a_name_more PROPERTIES PASS_REGULAR_EXPRESSION "missing: LBL_NotDeclared")

# Codes in words: the error texts of every code of the table and the detail
# line after real failures. The test reads the table of codes itself.
tavlen_e2e(e2e_error_tests RESOURCE_LOCK wine_ports)
target_link_libraries(e2e_error_tests PRIVATE tavlen_base)

# The call reference docs/calls.md is made from the header's comments and the
# table of codes: the build makes it into docs/ of the build folder, and the
# test fails when the committed one is stale, an export has no comment block,
# a block's codes are not the table's, or a document names a code the table
# lacks (it names the command that makes the file again); the check itself
# must see planted faults.
set(TAVLEN_CALLS_DOC ${CMAKE_SOURCE_DIR}/tools/calls_doc.py)
if(EXISTS /usr/bin/python3)  # a hand build on a system without it still builds
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/docs/calls.md
    COMMAND /usr/bin/python3 ${TAVLEN_CALLS_DOC} --output ${CMAKE_BINARY_DIR}/docs/calls.md ${CMAKE_SOURCE_DIR}
    DEPENDS ${TAVLEN_CALLS_DOC} ${CMAKE_SOURCE_DIR}/include/tavlen.h ${CMAKE_SOURCE_DIR}/src/base/codes.h
    COMMENT "Making the call reference from include/tavlen.h and src/base/codes.h")
  add_custom_target(calls_doc ALL DEPENDS ${CMAKE_BINARY_DIR}/docs/calls.md)
endif()
add_test(NAME calls_doc_current COMMAND /usr/bin/python3 ${TAVLEN_CALLS_DOC} --check ${CMAKE_SOURCE_DIR})
add_test(NAME calls_doc_check_sees_faults COMMAND /usr/bin/python3 ${TAVLEN_CALLS_DOC} --self-test ${CMAKE_SOURCE_DIR})

# The include graph of src/: no cycle, no include that climbs a layer, no
# system header in the core; the check itself must see planted faults.
add_test(NAME include_graph COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/layout/include_graph.py
  ${CMAKE_SOURCE_DIR}/src)
add_test(NAME include_graph_check_sees_faults COMMAND /usr/bin/python3
  ${CMAKE_SOURCE_DIR}/tests/layout/include_graph.py --self-test ${CMAKE_SOURCE_DIR}/src)
# A function that X.h declares is defined in X.cpp, and each seam function in
# its group's file of both backends and the fake (whose group lists, and the
# README's, are the seam's); the check itself must see planted faults.
add_test(NAME definitions_beside_declarations COMMAND /usr/bin/python3
  ${CMAKE_SOURCE_DIR}/tests/layout/definitions.py ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests/fake
  ${CMAKE_SOURCE_DIR}/README.md)
add_test(NAME definitions_check_sees_faults COMMAND /usr/bin/python3
  ${CMAKE_SOURCE_DIR}/tests/layout/definitions.py --self-test ${CMAKE_SOURCE_DIR}/src
  ${CMAKE_SOURCE_DIR}/tests/fake ${CMAKE_SOURCE_DIR}/README.md)
# Every exported call takes its context's lock first; the check itself must
# see planted faults.
add_test(NAME export_locks COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/layout/export_locks.py
  ${CMAKE_SOURCE_DIR}/src)
add_test(NAME export_locks_check_sees_faults COMMAND /usr/bin/python3
  ${CMAKE_SOURCE_DIR}/tests/layout/export_locks.py --self-test ${CMAKE_SOURCE_DIR}/src)
# Thread-locals outside the POSIX backend are plain values (the Windows
# runtime frees a thread's storage before its thread-local destructors run);
# the check itself must see planted faults.
add_test(NAME thread_locals COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/layout/thread_locals.py
  ${CMAKE_SOURCE_DIR}/src)
add_test(NAME thread_locals_check_sees_faults COMMAND /usr/bin/python3
  ${CMAKE_SOURCE_DIR}/tests/layout/thread_locals.py --self-test ${CMAKE_SOURCE_DIR}/src)
# The C and C++ sources are as clang-format 14 leaves them with the tree's
# .clang-format (skipped where clang-format 14 is missing); the check itself
# must see a planted fault.
add_test(NAME source_format COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/layout/format.py
  ${CMAKE_SOURCE_DIR} bench cli include ipp src tests tools vprint)
add_test(NAME source_format_check_sees_faults COMMAND /usr/bin/python3
  ${CMAKE_SOURCE_DIR}/tests/layout/format.py --self-test ${CMAKE_SOURCE_DIR})
set_tests_properties(source_format source_format_check_sees_faults PROPERTIES SKIP_RETURN_CODE 77)

# Pictures as binary graphics: image_peer.py makes the pictures with Pillow
# and ImageMagick and computes the dots it expects; the library (under wine
# in the Windows build, with the Windows Imaging Component) decodes them.
tavlen_e2e(e2e_image_tests)
set(TAVLEN_IMAGE_PEER_DIR ${CMAKE_BINARY_DIR}/image-peer)
file(MAKE_DIRECTORY ${TAVLEN_IMAGE_PEER_DIR})
add_test(NAME image_peer_write COMMAND /usr/bin/python3
  ${CMAKE_SOURCE_DIR}/tests/e2e/e2e_image_tests/image_peer.py ${TAVLEN_IMAGE_PEER_DIR})
add_test(NAME image_peer_decode COMMAND e2e_image_tests --gtest_filter=ImagePeer.*)
set_tests_properties(image_peer_write PROPERTIES FIXTURES_SETUP image_peer)
set_tests_properties(image_peer_decode PROPERTIES FIXTURES_REQUIRED image_peer
  WORKING_DIRECTORY ${TAVLEN_IMAGE_PEER_DIR} ENVIRONMENT "TAVLEN_IMAGE_PEER=1" TIMEOUT 120)

# Host names, IPv6 and time limits against loopback peers. The SiteNamespace
# tests run again inside network and mount namespaces of their own, with the
# hosts file and resolver configuration beside the tests (skipped where
# namespaces cannot be made).
set(TAVLEN_SITE_DIR ${CMAKE_SOURCE_DIR}/tests/e2e/e2e_connect_tests)
tavlen_e2e(e2e_connect_tests)
if(WIN32)
  set(TAVLEN_SITE_RUN ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:e2e_connect_tests>)
else()
  set(TAVLEN_SITE_RUN $<TARGET_FILE:e2e_connect_tests>)
endif()
add_test(NAME site_namespace COMMAND ${TAVLEN_SITE_DIR}/in_namespace.sh ${TAVLEN_SITE_DIR}/hosts
  ${TAVLEN_SITE_DIR}/resolv.conf ${CMAKE_BINARY_DIR}/site-readonly ${TAVLEN_SITE_RUN} --gtest_filter=SiteNamespace.*)
set_tests_properties(site_namespace PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
add_test(NAME site_namespace_silent_dns COMMAND ${TAVLEN_SITE_DIR}/in_namespace.sh ${TAVLEN_SITE_DIR}/hosts
  ${TAVLEN_SITE_DIR}/resolv.conf ${CMAKE_BINARY_DIR}/site-readonly ${TAVLEN_SITE_RUN}
  --gtest_filter=SiteNamespace.TheDeadlineBoundsTheLookup:SiteNamespace.LookupsLeftBehindAreBounded)
set_tests_properties(site_namespace_silent_dns PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
  ENVIRONMENT "TAVLEN_TEST_SILENT_DNS=1")
if(WIN32)
  set(TAVLEN_TT_RUN ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:e2e_truetype_tests>)
else()
  set(TAVLEN_TT_RUN $<TARGET_FILE:e2e_truetype_tests>)
endif()
add_test(NAME truetype_readonly_namespace COMMAND ${TAVLEN_SITE_DIR}/in_namespace.sh ${TAVLEN_SITE_DIR}/hosts
  ${TAVLEN_SITE_DIR}/resolv.conf ${CMAKE_BINARY_DIR}/truetype-readonly ${TAVLEN_TT_RUN}
  --gtest_filter=ScratchFolder.TrueTypeTextWorksInAReadOnlyWorkingDirectory)
set_tests_properties(truetype_readonly_namespace PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
  ENVIRONMENT "${TAVLEN_FONT_TEST_ENV}")

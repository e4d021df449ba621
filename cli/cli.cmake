# The tavlen command-line tool: a program on top of the library's exported
# calls, with CLI11 (header-only) for its command line and nlohmann's JSON
# (header-only) for the batch templates.
#
# Their headers live in the build system's /usr/include, which the Windows
# cross build must not search as a whole: each is copied into a directory
# of its own in the build tree, used by both builds.
function(tavlen_header_copy var header folder package)
  find_path(TAVLEN_${var}_DIR ${header} PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
  if(NOT TAVLEN_${var}_DIR)
    message(FATAL_ERROR "${header} not found: install ${package} (tools/packages.sh)")
  endif()
  set(copy ${CMAKE_BINARY_DIR}/${folder}-include)
  file(COPY ${TAVLEN_${var}_DIR}/${folder} DESTINATION ${copy})
  set(TAVLEN_${var}_COPY ${copy} PARENT_SCOPE)
endfunction()
tavlen_header_copy(CLI11 CLI/CLI.hpp CLI libcli11-dev)
tavlen_header_copy(JSON nlohmann/json.hpp nlohmann nlohmann-json3-dev)

# What the subcommands share (text, ports, the progress line), and the batch
# printing of `tavlen batch` (cli/batch): static libraries of the tool, which
# its tests link too.
set(TAVLEN_TOOL_SUPPORT_SOURCES ${CMAKE_CURRENT_LIST_DIR}/tool.cpp ${CMAKE_CURRENT_LIST_DIR}/ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp ${CMAKE_CURRENT_LIST_DIR}/serve_http.cpp)
add_library(tavlen_tool_support STATIC ${TAVLEN_TOOL_SUPPORT_SOURCES})
target_include_directories(tavlen_tool_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# Its byte text for log lines, and the page's labels, are the virtual printer's.
target_link_libraries(tavlen_tool_support PUBLIC tavlen tavlen_vprint)
if(WIN32)
  target_link_libraries(tavlen_tool_support PUBLIC ws2_32)
endif()
target_compile_options(tavlen_tool_support PRIVATE ${TAVLEN_WARNINGS})

file(GLOB TAVLEN_BATCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/batch/*.cpp)
add_library(tavlen_batch STATIC ${TAVLEN_BATCH_SOURCES})
target_include_directories(tavlen_batch SYSTEM PUBLIC ${TAVLEN_JSON_COPY})
target_link_libraries(tavlen_batch PUBLIC tavlen_tool_support tavlen_vprint)
target_compile_options(tavlen_batch PRIVATE ${TAVLEN_WARNINGS})
# CSV is read with libcsv, which Debian ships for Linux only: the Windows
# build reads TSV and JSON Lines.
if(NOT WIN32)
  find_library(TAVLEN_CSV_LIBRARY csv)
  find_path(TAVLEN_CSV_INCLUDE csv.h)
  if(NOT TAVLEN_CSV_LIBRARY OR NOT TAVLEN_CSV_INCLUDE)
    message(FATAL_ERROR "libcsv not found: install libcsv-dev (tools/packages.sh)")
  endif()
  target_link_libraries(tavlen_batch PRIVATE ${TAVLEN_CSV_LIBRARY})
  target_compile_definitions(tavlen_batch PRIVATE TAVLEN_HAVE_CSV)
endif()

file(GLOB TAVLEN_CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(REMOVE_ITEM TAVLEN_CLI_SOURCES ${TAVLEN_TOOL_SUPPORT_SOURCES})
add_executable(tavlen_cli ${TAVLEN_CLI_SOURCES})
target_include_directories(tavlen_cli PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_include_directories(tavlen_cli SYSTEM PRIVATE ${TAVLEN_CLI11_COPY})
target_link_libraries(tavlen_cli PRIVATE tavlen tavlen_vprint tavlen_tool_support tavlen_batch)
target_compile_options(tavlen_cli PRIVATE ${TAVLEN_WARNINGS})
target_compile_definitions(tavlen_cli PRIVATE TAVLEN_TOOL_VERSION="${PROJECT_VERSION}")
if(WIN32)
  target_link_libraries(tavlen_cli PRIVATE shell32 ws2_32)
endif()
# `tavlen print` renders PDF pages with poppler-cpp. Poppler is GPL: only the
# tool's PDF module links it (the library and its packages stay MIT, see the
# tools package's LICENSE_NOTE); with TAVLEN_PDF=OFF, and in the Windows build
# (Debian ships no poppler for mingw), the tool reads no PDF files and says so.
# The module, libtavlen-pdf.so (cli/pdf_module.h), lies in the folder
# tavlen-tools beside the library, in the build tree as installed; the tool
# loads it with the first PDF file, so that poppler and its libraries are not
# loaded at every start of the tool.
if(WIN32)
  set(TAVLEN_PDF OFF)
else()
  option(TAVLEN_PDF "tavlen print reads PDF files with poppler-cpp (GPL; only the tool's PDF module links it)" ON)
endif()
if(TAVLEN_PDF)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(TAVLEN_POPPLER IMPORTED_TARGET poppler-cpp)
  if(NOT TAVLEN_POPPLER_FOUND)
    message(FATAL_ERROR "poppler-cpp not found: install libpoppler-cpp-dev (tools/packages.sh), or configure with "
      "-DTAVLEN_PDF=OFF for a tool that reads no PDF files")
  endif()
  add_library(tavlen_pdf MODULE ${CMAKE_CURRENT_LIST_DIR}/pdf/pdf_module.cpp)
  target_include_directories(tavlen_pdf PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(tavlen_pdf PRIVATE PkgConfig::TAVLEN_POPPLER)
  tavlen_module(tavlen_pdf tavlen-pdf $<TARGET_FILE_DIR:tavlen>/tavlen-tools TAVLEN_PDF_BUILD)
  target_compile_definitions(tavlen_cli PRIVATE TAVLEN_PDF_BUILD="${PROJECT_VERSION}"
    TAVLEN_PDF_MODULE="tavlen-tools/libtavlen-pdf.so")
  target_link_libraries(tavlen_cli PRIVATE ${CMAKE_DL_LIBS})
  # Whatever runs the tool finds its module built.
  add_dependencies(tavlen_cli tavlen_pdf)
endif()
set_target_properties(tavlen_cli PROPERTIES OUTPUT_NAME tavlen)
if(NOT WIN32)
  # Installed, the tool finds the library installed beside it in lib/.
  set_target_properties(tavlen_cli PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()
if(TAVLEN_INSTALL)
  # The tools component: the Debian package tavlen-tools; beside TAVLEN.dll
  # in the Windows zip's bin/.
  install(TARGETS tavlen_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  tavlen_install_split_debug(tavlen_cli ${CMAKE_INSTALL_BINDIR} tools DROP)
  if(TARGET tavlen_pdf)
    install(TARGETS tavlen_pdf LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tavlen-tools COMPONENT tools)
  endif()
endif()

# The tool run as a real process by its tests (under wine in the Windows
# build, where the test program starts tavlen.exe beside it).
if(TAVLEN_TESTS)
  file(GLOB TAVLEN_CLI_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/cli/*.cpp)
  add_executable(cli_tests ${TAVLEN_CLI_TEST_SOURCES})
  target_link_libraries(cli_tests PRIVATE tavlen_e2e_support tavlen_vprint tavlen_tool_support GTest::gtest_main)
  target_compile_options(cli_tests PRIVATE ${TAVLEN_WARNINGS})
  target_compile_definitions(cli_tests PRIVATE TAVLEN_TOOL_PATH="$<TARGET_FILE:tavlen_cli>" TAVLEN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAVLEN_PNG_PEER="${CMAKE_SOURCE_DIR}/tests/cli/png_peer.py" TAVLEN_TOOL_READS_PDF=$<BOOL:${TAVLEN_PDF}>)
  add_dependencies(cli_tests tavlen_cli)
  # The tool's TrueType text meets fontconfig's caches, which LeakSanitizer
  # reports; the library's own tests suppress them the same way.
  set(TAVLEN_CLI_TEST_ENV "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizer/lsan.supp:print_suppressions=0")
  if(WIN32)
    target_link_libraries(cli_tests PRIVATE ws2_32)
    if(DEFINED ENV{TAVLEN_TEST_FAKEMODEM})
      set(TAVLEN_CLI_TEST_ENV "LD_PRELOAD=$ENV{TAVLEN_TEST_FAKEMODEM}")
    endif()
  endif()
  # Under wine each suite holds the session's ports it uses: LPT1, the COM
  # pair, the registered USB printers (one lock each, so one suite each).
  foreach(suite "Cli.*:CliPreviewsForThePeer.*:CliPeer.*|wine_ports" "CliSerial.*|wine_com_pair" "CliUsb.*|wine_usb")
    string(REPLACE "|" ";" suite "${suite}")
    list(GET suite 0 filter)
    list(GET suite 1 lock)
    gtest_discover_tests(cli_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "${filter}"
      PROPERTIES TIMEOUT 120 RESOURCE_LOCK ${lock} ENVIRONMENT "${TAVLEN_CLI_TEST_ENV}")
  endforeach()
  # tavlen batch: its ports are files, FIFOs and loopback printers of its own.
  gtest_discover_tests(cli_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "Batch.*:ServePage.*"
    PROPERTIES TIMEOUT 300 ENVIRONMENT "${TAVLEN_CLI_TEST_ENV}")
endif()

# The batch templates' JSON Schema and `tavlen batch --check` agree on a
# table of templates (Python's jsonschema reads the schema).
if(TAVLEN_TESTS AND NOT WIN32)
  add_test(NAME batch_schema COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/cli/batch_schema.py
    $<TARGET_FILE:tavlen_cli> ${CMAKE_SOURCE_DIR}/docs/batch-template.schema.json)
  set_tests_properties(batch_schema PROPERTIES ENVIRONMENT "${TAVLEN_CLI_TEST_ENV}" TIMEOUT 120)
endif()

# tavlen print: pictures of every kind and PDF pages made by the test (Pillow,
# Cairo) against the placements it computes, and a shipping label whose codes
# zxing-cpp reads back from the virtual printer's picture.
if(TAVLEN_TESTS AND TAVLEN_PDF)
  add_test(NAME cli_print COMMAND /usr/bin/python3 -m pytest -q -p no:cacheprovider
    ${CMAKE_SOURCE_DIR}/tests/cli/print_test.py)
  set_tests_properties(cli_print PROPERTIES TIMEOUT 300
    ENVIRONMENT "TAVLEN_TOOL=$<TARGET_FILE:tavlen_cli>;${TAVLEN_CLI_TEST_ENV}")
endif()

# The page of `tavlen serve --http` in Debian's Chromium, headless, driven
# by playwright-core from npm (installed into the build folder once; it
# brings no browser of its own).
if(TAVLEN_TESTS AND NOT WIN32)
  find_program(TAVLEN_NODE node)
  find_program(TAVLEN_NPM npm)
  find_program(TAVLEN_CHROMIUM chromium PATHS /usr/bin NO_DEFAULT_PATH)
  if(TAVLEN_NODE AND TAVLEN_NPM AND TAVLEN_CHROMIUM)
    set(TAVLEN_NODE_DIR ${CMAKE_BINARY_DIR}/node)
    add_test(NAME serve_http_playwright COMMAND sh -c
      "test -f '${TAVLEN_NODE_DIR}/node_modules/playwright-core/index.mjs' || '${TAVLEN_NPM}' install --no-audit --no-fund --prefix '${TAVLEN_NODE_DIR}' playwright-core@1.66.1")
    add_test(NAME serve_http_page COMMAND ${TAVLEN_NODE} ${CMAKE_SOURCE_DIR}/tests/cli/serve_http_page.mjs
      $<TARGET_FILE:tavlen_cli> ${CMAKE_BINARY_DIR}/serve-http-page ${TAVLEN_NODE_DIR}/node_modules)
    set_tests_properties(serve_http_playwright PROPERTIES FIXTURES_SETUP playwright TIMEOUT 300)
    set_tests_properties(serve_http_page PROPERTIES FIXTURES_REQUIRED playwright TIMEOUT 180
      ENVIRONMENT "${TAVLEN_CLI_TEST_ENV}")
  else()
    message(WARNING "node, npm or /usr/bin/chromium missing: the page of tavlen serve --http is not tested")
  endif()
endif()

# The previews of this build read back on the host: the tool writes them
# (under wine in the Windows build), then Pillow and zxing-cpp check them.
if(TAVLEN_TESTS)
  set(TAVLEN_CLI_PEER_DIR ${CMAKE_BINARY_DIR}/cli-peer)
  file(MAKE_DIRECTORY ${TAVLEN_CLI_PEER_DIR})
  add_test(NAME cli_peer_previews COMMAND cli_tests --gtest_filter=CliPreviewsForThePeer.*)
  add_test(NAME cli_peer_read_back COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/cli/png_peer.py
    dir ${TAVLEN_CLI_PEER_DIR})
  set_tests_properties(cli_peer_previews PROPERTIES FIXTURES_SETUP cli_peer WORKING_DIRECTORY ${TAVLEN_CLI_PEER_DIR}
    ENVIRONMENT "TAVLEN_CLI_PEER=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizer/lsan.supp" TIMEOUT 120)
  set_tests_properties(cli_peer_read_back PROPERTIES FIXTURES_REQUIRED cli_peer)
endif()

# The manual pages and the shell completions, made with the tool that was
# just built (cli/manpages.cmake); not in cross builds, whose tool cannot
# run here. Without help2man there are no manual pages.
if(TAVLEN_INSTALL AND NOT CMAKE_CROSSCOMPILING)
  find_program(TAVLEN_HELP2MAN help2man)
  find_program(TAVLEN_GZIP gzip)
  if(NOT TAVLEN_HELP2MAN)
    message(STATUS "help2man not found (Debian package help2man): no manual pages")
  endif()
  set(TAVLEN_CLI_DOCS ${CMAKE_BINARY_DIR}/cli-docs)
  add_custom_command(OUTPUT ${TAVLEN_CLI_DOCS}/stamp
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:tavlen_cli> -DOUT=${TAVLEN_CLI_DOCS}/files
      -DVERSION=${PROJECT_VERSION} -DHELP2MAN=${TAVLEN_HELP2MAN} -DGZIP=${TAVLEN_GZIP}
      -P ${CMAKE_CURRENT_LIST_DIR}/manpages.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${TAVLEN_CLI_DOCS}/stamp
    DEPENDS tavlen_cli ${CMAKE_CURRENT_LIST_DIR}/manpages.cmake
    COMMENT "Making the manual pages and shell completions of tavlen")
  add_custom_target(tavlen_cli_docs ALL DEPENDS ${TAVLEN_CLI_DOCS}/stamp)
  if(TAVLEN_HELP2MAN)
    install(DIRECTORY ${TAVLEN_CLI_DOCS}/files/man/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools
      FILES_MATCHING PATTERN "*.1.gz")
  endif()
  install(FILES ${TAVLEN_CLI_DOCS}/files/completions/tavlen
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT tools)
  install(FILES ${TAVLEN_CLI_DOCS}/files/completions/_tavlen
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions COMPONENT tools)
  install(FILES ${TAVLEN_CLI_DOCS}/files/completions/tavlen.fish
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d COMPONENT tools)
endif()

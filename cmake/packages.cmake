# The packages, and which install component goes into which: the one list.
#
# Linux: cpack -G DEB makes one Debian package per tavlen_package() call below
# (plus its -dbgsym package with the split-off debug information), each with
# its copyright file and changelog. Windows: cpack -G ZIP makes one zip of
# every component listed for Windows, the same tree that cmake --install lays
# out.
#
# A new package is one more call:
#   tavlen_package(COMPONENT NAME SECTION MULTIARCH SUMMARY
#                  DESCRIPTION "extended text, lines joined by \n"
#                  [DEPENDS "dpkg dependency list"] [LICENSE_NOTE "text"])
# COMPONENT is the install component whose files the package holds (its
# install() rules name it); its files go into tests/package/installed-files.txt.
# Dependencies on shared libraries are read from the built files by
# dpkg-shlibdeps; DEPENDS adds the others (a package of this project, pinned
# to this version). LICENSE_NOTE is added to the package's copyright file
# (e.g. a program that links a GPL library).

# Who answers for the packages, and the project's home page: one place.
# The project has no public home page yet, so the packages carry no
# Homepage field until TAVLEN_HOMEPAGE names one.
set(TAVLEN_MAINTAINER "TAVLEN maintainers <maintainers@users.noreply.c-seed-0fe719f3.example>"
  CACHE STRING "The Maintainer of the Debian packages")
set(TAVLEN_HOMEPAGE "${PROJECT_HOMEPAGE_URL}" CACHE STRING "The project's home page (none: no Homepage field)")

set(TAVLEN_PACKAGES "")
set(TAVLEN_DEB_DIR ${PROJECT_BINARY_DIR}/deb)
find_program(TAVLEN_GZIP gzip)

function(tavlen_package component)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;SECTION;MULTIARCH;SUMMARY;DESCRIPTION;DEPENDS;LICENSE_NOTE" "")
  string(TOUPPER ${component} up)
  set(TAVLEN_PACKAGES ${TAVLEN_PACKAGES} ${component} PARENT_SCOPE)
  if(WIN32)
    return()
  endif()
  set(CPACK_DEBIAN_${up}_PACKAGE_NAME ${arg_NAME} PARENT_SCOPE)
  set(CPACK_DEBIAN_${up}_PACKAGE_SECTION ${arg_SECTION} PARENT_SCOPE)
  set(CPACK_DEBIAN_${up}_DESCRIPTION "${arg_SUMMARY}\n${arg_DESCRIPTION}" PARENT_SCOPE)
  if(arg_DEPENDS)
    set(CPACK_DEBIAN_${up}_PACKAGE_DEPENDS "${arg_DEPENDS}" PARENT_SCOPE)
  endif()
  set(CPACK_TAVLEN_MULTIARCH ${CPACK_TAVLEN_MULTIARCH} "${arg_NAME}=${arg_MULTIARCH}" PARENT_SCOPE)

  # /usr/share/doc/<package>/copyright and changelog.gz, in the package
  # only (EXCLUDE_FROM_ALL: a plain install has docs/ instead).
  set(doc ${TAVLEN_DEB_DIR}/${arg_NAME})
  set(note "")
  if(arg_LICENSE_NOTE)
    string(REPLACE "\n" "\n " note "${arg_LICENSE_NOTE}")
    set(note "Comment:\n ${note}\n")
  endif()
  file(CONFIGURE OUTPUT ${doc}/copyright CONTENT "${TAVLEN_DEB_COPYRIGHT_HEAD}${note}${TAVLEN_DEB_COPYRIGHT_LICENSE}")
  install(FILES ${doc}/copyright ${TAVLEN_DEB_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${arg_NAME} COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()

if(NOT WIN32)
  # The copyright file, in Debian's machine-readable form, from LICENSE.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${license}")
  set(holder "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" license "${license}")
  string(REGEX REPLACE "\n+$" "" license "${license}")
  string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " license "${license}")
  set(TAVLEN_DEB_COPYRIGHT_HEAD
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${TAVLEN_MAINTAINER}

Files: *
Copyright: ${holder}
License: Expat
")
  set(TAVLEN_DEB_COPYRIGHT_LICENSE "\nLicense: Expat\n ${license}\n")

  # The Debian changelog (a native package's changelog.gz), from
  # CHANGELOG.md: one entry per "## <version> - <YYYY-MM-DD>" section.
  include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
  tavlen_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_NAME} "${TAVLEN_MAINTAINER}"
    ${PROJECT_VERSION} ${TAVLEN_DEB_DIR}/changelog)
  if(NOT TAVLEN_GZIP)
    message(FATAL_ERROR "gzip is needed for the packages' changelog")
  endif()
  # Compressed as Debian compresses it: best, with no name or time stamp.
  execute_process(COMMAND ${TAVLEN_GZIP} -9nkf ${TAVLEN_DEB_DIR}/changelog COMMAND_ERROR_IS_FATAL ANY)
endif()

# ---- The list.
tavlen_package(runtime NAME libtavlen${PROJECT_VERSION_MAJOR} SECTION libs MULTIARCH same
  SUMMARY "host-side driver for thermal label printers (shared library)"
  DESCRIPTION "TAVLEN drives thermal label printers that speak a line-oriented text\ncommand language over the capture file, parallel, serial, USB and network\nports: one exported call per printer command, with binary graphics, PCX\npictures, host-drawn QR symbols and TrueType text.\n\nThis package holds the shared library.")
tavlen_package(dev NAME libtavlen-dev SECTION libdevel MULTIARCH same
  DEPENDS "libtavlen${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})"
  SUMMARY "host-side driver for thermal label printers (development files)"
  DESCRIPTION "TAVLEN drives thermal label printers that speak a line-oriented text\ncommand language.\n\nThis package holds what building against the library needs: the C header\nand the version header, the development link, the CMake package\n(find_package(tavlen)) and the pkg-config file.")
if(TAVLEN_CLI)
  # The tool renders PDF pages with poppler (GPL), which the library never
  # links; a tool built with TAVLEN_PDF=OFF links no GPL code.
  set(TAVLEN_TOOLS_LICENSE_NOTE "")
  if(TAVLEN_PDF)
    set(TAVLEN_TOOLS_LICENSE_NOTE "The PDF module of the tavlen program in this package (libtavlen-pdf.so,\nwhich the program loads to render PDF pages for tavlen print) links\nlibpoppler-cpp, which is licensed under the GNU General Public License\n(version 2 or 3). The program and its module as built and distributed in\nthis package are therefore covered by the terms of the GPL as well. Their own\nsource code, and the library in libtavlen${PROJECT_VERSION_MAJOR} and libtavlen-dev, which do not link poppler,\nremain under the Expat license below; a build configured with\n-DTAVLEN_PDF=OFF links no GPL code.")
  endif()
  tavlen_package(tools NAME tavlen-tools SECTION utils MULTIARCH foreign
    DEPENDS "libtavlen${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})"
    SUMMARY "command-line tool and virtual printer for thermal label printers"
    DESCRIPTION "The tavlen command prints pictures and PDF pages in one step (tavlen print),\nsends labels and files to thermal label printers, asks them for their\nstatus, lists their ports and USB printers, previews host graphics as PNG,\nand runs a virtual network printer (tavlen serve) and a reader of capture\nfiles (tavlen inspect) that draw each label.\n\nManual pages and bash, zsh and fish completions come with it."
    LICENSE_NOTE "${TAVLEN_TOOLS_LICENSE_NOTE}")
endif()
if(TAVLEN_IPP_BUILT)
  tavlen_package(ipp NAME tavlen-ipp SECTION net MULTIARCH foreign
    DEPENDS "libtavlen${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}), init-system-helpers (>= 1.54~)"
    SUMMARY "IPP Everywhere printer application for thermal label printers"
    DESCRIPTION "tavlen-ipp makes every printer the TAVLEN library drives (network, USB,\nserial, parallel, capture file) a driverless IPP Everywhere printer, so\nthat any program prints labels through the system's print service: CUPS\nqueues, the print dialogs of desktops and phones, lp on a server. Every\npage goes out through the library's calls.\n\nA systemd unit runs tavlen-ipp server with its log in syslog; printers are\nadded with tavlen-ipp add or on its web page.")
endif()
if(WIN32)
  list(APPEND TAVLEN_PACKAGES docs bindings)
endif()

# ---- CPack.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The TAVLEN developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TAVLEN_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TAVLEN_HOMEPAGE}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL ${TAVLEN_PACKAGES})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # One zip holding every component.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  # Each package's first description line is its own summary: CPack puts a
  # project-wide summary in front of every one unless that summary is its
  # default text.
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVLEN_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Dependencies on shared libraries, read from the built files; the tool's
  # libtavlen is found in the build tree (its package dependency is DEPENDS).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/bin)
  # Stripped files, their debug information in <package>-dbgsym (a .ddeb
  # file, as CPack names it).
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  # The library's package: its shlibs and symbols files (for dpkg-shlibdeps
  # of programs built against it) and the ldconfig trigger, with the
  # permissions dpkg expects of control files.
  set(TAVLEN_LIB_PACKAGE libtavlen${PROJECT_VERSION_MAJOR})
  file(CONFIGURE OUTPUT ${TAVLEN_DEB_DIR}/control/shlibs
    CONTENT "libtavlen ${PROJECT_VERSION_MAJOR} ${TAVLEN_LIB_PACKAGE} (>= ${TAVLEN_SYMBOLS_SINCE})\n")
  file(CONFIGURE OUTPUT ${TAVLEN_DEB_DIR}/control/triggers CONTENT "activate-noawait ldconfig\n")
  tavlen_write_symbols("${TAVLEN_EXPORT_NAMES}" ${TAVLEN_DEB_DIR}/control/symbols)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    ${TAVLEN_DEB_DIR}/control/shlibs ${TAVLEN_DEB_DIR}/control/symbols ${TAVLEN_DEB_DIR}/control/triggers)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The printer application's service: enabled and started on install,
  # stopped on removal, forgotten (with its spool) on purge.
  if(TAVLEN_IPP_BUILT)
    set(CPACK_DEBIAN_IPP_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/ipp/debian/postinst
      ${PROJECT_SOURCE_DIR}/ipp/debian/prerm ${PROJECT_SOURCE_DIR}/ipp/debian/postrm)
    set(CPACK_DEBIAN_IPP_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  endif()
  # After CPack: the Multi-Arch fields (CPack has no variable for them) and
  # the -dbgsym packages named .deb, as Debian names them.
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_finish.cmake)
endif()
include(CPack)

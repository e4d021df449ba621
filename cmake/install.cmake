# Install rules and packages.
#
# Two install components:
#   runtime  what a program that uses the library needs at run time
#            (Linux: libtavlen.so.1 and its real name; Windows: TAVLEN.dll)
#   dev      what building against it needs (the header, the development
#            link or import libraries, the CMake and pkg-config files)
# Programs built with the library install into "runtime" too, e.g.
#   install(TARGETS tavlen_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
# and so land in the Debian package libtavlen1 and in the Windows zip's bin/.
#
# Linux: cpack -G DEB makes libtavlen1 (runtime) and libtavlen-dev (dev).
# Windows: cpack -G ZIP makes tavlen-<version>-win64.zip, the same tree that
# cmake --install lays out.
include(CMakePackageConfigHelpers)

file(GLOB TAVLEN_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${TAVLEN_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

if(WIN32)
  install(TARGETS tavlen
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)

  # TAVLEN.lib: an import library in the format Microsoft's linker reads,
  # made from the module-definition file.
  find_program(TAVLEN_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14
    NO_CMAKE_FIND_ROOT_PATH)
  if(NOT TAVLEN_DLLTOOL)
    message(FATAL_ERROR "llvm-dlltool (Debian package llvm) is needed to make TAVLEN.lib")
  endif()
  set(TAVLEN_MSVC_IMPORT_LIB ${PROJECT_BINARY_DIR}/lib/TAVLEN.lib)
  add_custom_command(OUTPUT ${TAVLEN_MSVC_IMPORT_LIB}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/lib
    COMMAND ${TAVLEN_DLLTOOL} -m i386:x86-64 -d ${TAVLEN_GENERATED_DIR}/TAVLEN.def -l ${TAVLEN_MSVC_IMPORT_LIB}
    DEPENDS ${TAVLEN_GENERATED_DIR}/TAVLEN.def
    COMMENT "Making the import library TAVLEN.lib")
  add_custom_target(tavlen_msvc_import_lib ALL DEPENDS ${TAVLEN_MSVC_IMPORT_LIB})
  install(FILES ${TAVLEN_MSVC_IMPORT_LIB} ${TAVLEN_GENERATED_DIR}/TAVLEN.def
    DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT runtime)
else()
  install(TARGETS tavlen EXPORT tavlenTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

  # The CMake package: find_package(tavlen 1.0 CONFIG) gives tavlen::tavlen.
  set(TAVLEN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavlen)
  install(EXPORT tavlenTargets NAMESPACE tavlen:: DESTINATION ${TAVLEN_CMAKE_DIR} COMPONENT dev)
  configure_package_config_file(cmake/tavlenConfig.cmake.in ${PROJECT_BINARY_DIR}/tavlenConfig.cmake
    INSTALL_DESTINATION ${TAVLEN_CMAKE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/tavlenConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/tavlenConfig.cmake ${PROJECT_BINARY_DIR}/tavlenConfigVersion.cmake
    DESTINATION ${TAVLEN_CMAKE_DIR} COMPONENT dev)

  # pkg-config: relocatable, its prefix found from where the file lies.
  file(RELATIVE_PATH TAVLEN_PC_TO_PREFIX
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" TAVLEN_PC_TO_PREFIX "${TAVLEN_PC_TO_PREFIX}")
  configure_file(cmake/tavlen.pc.in ${PROJECT_BINARY_DIR}/tavlen.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tavlen.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endif()

# ---- Packages.
set(CPACK_PACKAGE_NAME tavlen)
set(CPACK_PACKAGE_VENDOR "The TAVLEN developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "The TAVLEN developers <tavlen@example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tavlen-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # One zip holding both components.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtavlen${PROJECT_VERSION_MAJOR})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${PROJECT_DESCRIPTION} (shared library)")
  # The run-time dependencies (FreeType, fontconfig, the C and C++ runtimes,
  # and whatever else the library comes to link) are read from the built
  # ELF files by dpkg-shlibdeps.
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
  # The shlibs file lets dpkg-shlibdeps of programs built against the
  # package find the dependency on libtavlen1; with it come the ldconfig
  # triggers.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtavlen-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_COMPONENT_DEV_DESCRIPTION "${PROJECT_DESCRIPTION} (development files)")
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libtavlen${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
endif()
include(CPack)

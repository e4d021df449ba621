# Install rules of the library. The packages that hold the installed files,
# and which install component goes into which, are listed in one place:
# cmake/packages.cmake.
#
# Install components:
#   runtime   what a program that uses the library needs at run time
#             (Linux: libtavlen.so.1 and its real name; Windows: TAVLEN.dll)
#   dev       what building against it needs (the headers, the development
#             link or import libraries, the CMake and pkg-config files)
#   tools     the tavlen command-line tool, its manual pages and shell
#             completions (cli/cli.cmake)
#   docs      README.md, LICENSE and CHANGELOG.md of a plain install (the
#             Debian packages carry their own copyright and changelog files
#             instead)
#   bindings  the Python, C# and Pascal bindings (Windows zip only)
include(CMakePackageConfigHelpers)

file(GLOB TAVLEN_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${TAVLEN_PUBLIC_HEADERS} ${TAVLEN_GENERATED_DIR}/tavlen_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# Installed programs and the library lose their debug information into a
# file of their own beside them, which the stripped file names by a debug
# link (Windows; the Debian packages do the same through their -dbgsym
# packages). tavlen_install_split_debug(TARGET DESTINATION COMPONENT [DROP]):
# with DROP the debug information is not kept (the tool's would be 50 MB,
# most of it the statically linked C++ library's).
function(tavlen_install_split_debug target destination component)
  if(NOT WIN32)
    return()
  endif()
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "objcopy is needed to split the debug information off ${target}")
  endif()
  set(file "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>")
  # objcopy stamps what it writes with the time it runs unless
  # SOURCE_DATE_EPOCH says otherwise: it gets the linker's own stamp (the PE
  # header's TimeDateStamp), so every install of a build is the same bytes.
  set(stamp "
    file(READ \"${file}\" at OFFSET 60 LIMIT 4 HEX)
    string(REGEX REPLACE \"(..)(..)(..)(..)\" \"\\\\4\\\\3\\\\2\\\\1\" at \"\${at}\")
    math(EXPR at \"0x\${at} + 8\")
    file(READ \"${file}\" time OFFSET \${at} LIMIT 4 HEX)
    string(REGEX REPLACE \"(..)(..)(..)(..)\" \"\\\\4\\\\3\\\\2\\\\1\" time \"\${time}\")
    math(EXPR time \"0x\${time}\")
    set(ENV{SOURCE_DATE_EPOCH} \${time})")
  if("DROP" IN_LIST ARGN)
    install(CODE "${stamp}
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug \"${file}\" COMMAND_ERROR_IS_FATAL ANY)"
      COMPONENT ${component})
    return()
  endif()
  install(CODE "${stamp}
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"${file}\" \"${file}.debug\" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --strip-debug \"--add-gnu-debuglink=${file}.debug\" \"${file}\"
      COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>.debug\")
    " COMPONENT ${component})
endfunction()

set(TAVLEN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tavlen)
if(WIN32)
  install(TARGETS tavlen EXPORT tavlenTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  tavlen_install_split_debug(tavlen ${CMAKE_INSTALL_BINDIR} runtime)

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
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DESTINATION . COMPONENT docs)

  # The bindings, as they are in the source tree: the Python package (its
  # loader finds TAVLEN.dll through TAVLEN_LIBRARY or the PATH), the C#
  # declarations and the Pascal unit, each with its sample.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python/ DESTINATION bindings/python COMPONENT bindings
    PATTERN tests EXCLUDE PATTERN __pycache__ EXCLUDE PATTERN "*.egg-info" EXCLUDE)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/dotnet/ DESTINATION bindings/dotnet COMPONENT bindings)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/pascal/ DESTINATION bindings/pascal COMPONENT bindings)
else()
  install(TARGETS tavlen EXPORT tavlenTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
  # The picture and font module, in the folder beside the library where the
  # library loads it from (src/platform/posix/media.h).
  install(TARGETS tavlen_media LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/${TAVLEN_MEDIA_FOLDER} COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)

  # pkg-config: relocatable, its prefix found from where the file lies.
  file(RELATIVE_PATH TAVLEN_PC_TO_PREFIX
    ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" TAVLEN_PC_TO_PREFIX "${TAVLEN_PC_TO_PREFIX}")
  configure_file(cmake/tavlen.pc.in ${PROJECT_BINARY_DIR}/tavlen.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/tavlen.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endif()

# The CMake package: find_package(tavlen 1.0 CONFIG) gives tavlen::tavlen,
# on Windows too (there the imported library is libtavlen.dll.a for GNU
# linkers and TAVLEN.lib for Microsoft's, chosen in tavlenConfig.cmake).
install(EXPORT tavlenTargets NAMESPACE tavlen:: DESTINATION ${TAVLEN_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/tavlenConfig.cmake.in ${PROJECT_BINARY_DIR}/tavlenConfig.cmake
  INSTALL_DESTINATION ${TAVLEN_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tavlenConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tavlenConfig.cmake ${PROJECT_BINARY_DIR}/tavlenConfigVersion.cmake
  DESTINATION ${TAVLEN_CMAKE_DIR} COMPONENT dev)

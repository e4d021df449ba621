# The exported calls have one source: the TAVLEN_API declarations of the
# public headers. From them come the module-definition file of the DLL
# (TAVLEN.def), the list the export checks compare the built libraries with
# (exports.txt), the linker version script that keeps every other symbol of
# libtavlen.so local (tavlen.map), and the X-macro list the end-to-end tests resolve by name
# (tavlen_exports.h).

# Sets OUT to the names declared with TAVLEN_API in the headers of DIR, in
# the order they are declared. A declaration starts a line with TAVLEN_API;
# the name is the identifier before its first "(".
function(tavlen_read_exports out dir)
  file(GLOB headers ${dir}/*.h)
  list(SORT headers)
  set(names "")
  foreach(header ${headers})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
    file(STRINGS ${header} lines REGEX "^TAVLEN_API[ \t]")
    foreach(line ${lines})
      if(NOT line MATCHES "^TAVLEN_API[ \t][^(]*[^A-Za-z0-9_(]([A-Za-z_][A-Za-z0-9_]*)[ \t]*\\(")
        message(FATAL_ERROR "${header}: cannot read the exported name in: ${line}")
      endif()
      set(name ${CMAKE_MATCH_1})
      if(name IN_LIST names)
        message(FATAL_ERROR "${header}: ${name} is declared TAVLEN_API twice")
      endif()
      list(APPEND names ${name})
    endforeach()
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "no TAVLEN_API declarations in ${dir}")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Writes TAVLEN.def, exports.txt, tavlen.map and tavlen_exports.h for NAMES into DIR.
# Files whose content is unchanged are left alone, so nothing rebuilds.
function(tavlen_write_export_files names dir)
  set(def "LIBRARY TAVLEN.dll\nEXPORTS\n")
  set(txt "")
  set(xmacro "")
  set(map "{\n  global:\n")
  foreach(name ${names})
    string(APPEND map "    ${name};\n")
    string(APPEND def "    ${name}\n")
    string(APPEND txt "${name}\n")
    string(APPEND xmacro " \\\n    X(${name})")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
  file(CONFIGURE OUTPUT ${dir}/tavlen.map CONTENT "${map}" @ONLY)
  file(CONFIGURE OUTPUT ${dir}/TAVLEN.def CONTENT "${def}" @ONLY)
  file(CONFIGURE OUTPUT ${dir}/exports.txt CONTENT "${txt}" @ONLY)
  file(CONFIGURE OUTPUT ${dir}/tavlen_exports.h CONTENT
"/* Made at configure time from the TAVLEN_API declarations of include/. */
#pragma once
/* X(name) once for every exported call. */
#define TAVLEN_EXPORTS(X)${xmacro}
" @ONLY)
endfunction()

# The version each export first came in, for the Debian symbols file (which
# lets dpkg-shlibdeps ask of a program's users only the version that has the
# calls it uses): every export of TAVLEN_SYMBOLS_SINCE, and those added later
# with theirs, as "name=version" items of TAVLEN_EXPORTS_ADDED. An export
# added in a new version gets its item here.
set(TAVLEN_SYMBOLS_SINCE 1.0.0)
set(TAVLEN_EXPORTS_ADDED "")

# Writes the symbols file of libtavlen.so.<major> for NAMES into OUT.
function(tavlen_write_symbols names out)
  set(package libtavlen${PROJECT_VERSION_MAJOR})
  set(text "libtavlen.so.${PROJECT_VERSION_MAJOR} ${package} #MINVER#\n* Build-Depends-Package: libtavlen-dev\n")
  foreach(name ${names})
    set(since ${TAVLEN_SYMBOLS_SINCE})
    foreach(added ${TAVLEN_EXPORTS_ADDED})
      if(added MATCHES "^${name}=(.*)$")
        set(since ${CMAKE_MATCH_1})
      endif()
    endforeach()
    string(APPEND text " ${name}@Base ${since}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT "${text}" @ONLY)
endfunction()

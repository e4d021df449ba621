# Run at build time (cmake -P) with the tool just built: its manual pages,
# made by help2man from the tool's own --help, one for tavlen and one for
# each subcommand its --help lists (tavlen-demo(1), ...), compressed as
# Debian compresses them, and its bash, zsh and fish completion scripts,
# which the tool writes from its own command tree. So neither can drift
# from the tool.
#   -DTOOL=<tavlen> -DOUT=<dir> -DVERSION=<x.y.z> [-DHELP2MAN=<help2man> -DGZIP=<gzip>]
set(ENV{ASAN_OPTIONS} detect_leaks=0)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/man ${OUT}/completions ${OUT}/wrappers)

foreach(shell bash zsh fish)
  execute_process(COMMAND ${TOOL} completion ${shell} OUTPUT_VARIABLE script COMMAND_ERROR_IS_FATAL ANY)
  set(name_bash tavlen)
  set(name_zsh _tavlen)
  set(name_fish tavlen.fish)
  file(WRITE ${OUT}/completions/${name_${shell}} "${script}")
endforeach()

if(NOT HELP2MAN)
  return()
endif()
execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
# The first line says what the tool is ("tavlen: ..."); the lines of the
# "Subcommands:" section name each subcommand and say what it does.
string(REGEX MATCH "^tavlen: ([^\n]*)" _ "${help}")
string(REGEX REPLACE "\\.$" "" summary "${CMAKE_MATCH_1}")
string(REGEX MATCH "\nSubcommands:\n(.*)" _ "${help}")
# (Semicolons, which would split the list of lines, travel as "@SEMI@".)
string(REPLACE ";" "@SEMI@" section "${CMAKE_MATCH_1}")
string(REPLACE "\n" ";" lines "${section}")
set(subcommands "")
foreach(line IN LISTS lines)
  if(line MATCHES "^  ([a-z0-9][a-z0-9-]*) +(.*)$")
    list(APPEND subcommands ${CMAKE_MATCH_1})
    set(sub ${CMAKE_MATCH_1})
    string(REPLACE "@SEMI@" ";" description "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "\\.$" "" description_${sub} "${description}")
  endif()
endforeach()
if(NOT subcommands)
  message(FATAL_ERROR "${TOOL} --help lists no subcommands")
endif()

# page NAME SUMMARY INCLUDE PROGRAM: NAME.1.gz from PROGRAM --help.
function(page name summary include program)
  execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 "--name=${summary}"
      "--version-string=${name} ${VERSION}" --include=${include} --output=${OUT}/man/${name}.1 ${program}
    COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${GZIP} -9nf ${OUT}/man/${name}.1 COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set(see_also "")
foreach(sub IN LISTS subcommands)
  string(APPEND see_also ".BR tavlen-${sub} (1)\n")
endforeach()
file(WRITE ${OUT}/tavlen.h2m "[SEE ALSO]\n${see_also}")
page(tavlen "${summary}" ${OUT}/tavlen.h2m ${TOOL})
file(WRITE ${OUT}/sub.h2m "[SEE ALSO]\n.BR tavlen (1)\n")
foreach(sub IN LISTS subcommands)
  # help2man runs "PROGRAM --help"; the program tavlen-<sub> runs tavlen <sub>.
  set(wrapper ${OUT}/wrappers/tavlen-${sub})
  file(WRITE ${wrapper} "#!/bin/sh\nexec '${TOOL}' ${sub} \"$@\"\n")
  file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  page(tavlen-${sub} "${description_${sub}}" ${OUT}/sub.h2m ${wrapper})
endforeach()

# The tool's start beside qrencode's: the benchmark runs the tool it was
# built with.
if(TARGET tavlen_cli)
  target_compile_definitions(${name} PRIVATE TAVLEN_TOOL="$<TARGET_FILE:tavlen_cli>")
  add_dependencies(${name} tavlen_cli)
else()
  target_compile_definitions(${name} PRIVATE TAVLEN_TOOL="tavlen")
endif()

# The virtual printer's rows run the tool as a user does: it is built with
# the benchmarks.
if(TARGET tavlen_cli)
  target_compile_definitions(vprint_bench PRIVATE TAVLEN_TOOL_PATH="$<TARGET_FILE:tavlen_cli>")
  add_dependencies(vprint_bench tavlen_cli)
else()
  set_target_properties(vprint_bench PROPERTIES EXCLUDE_FROM_ALL ON)
endif()

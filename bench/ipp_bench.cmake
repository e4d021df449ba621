# The printer application's benchmark: needs the tavlen-ipp program (built
# when PAPPL is found) and libcups for its IPP requests.
if(NOT TARGET tavlen_ipp)
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  return()
endif()

# libcups comes with PAPPL's own flags.
target_link_libraries(${name} PRIVATE PkgConfig::TAVLEN_PAPPL tavlen_ipp_parts)
target_compile_definitions(${name} PRIVATE TAVLEN_IPP_PATH="$<TARGET_FILE:tavlen_ipp>")
add_dependencies(${name} tavlen_ipp)

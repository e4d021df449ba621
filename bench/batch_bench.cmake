# The batch printing of `tavlen batch`, run in the benchmark's process.
if(TARGET tavlen_batch)
  target_link_libraries(batch_bench PRIVATE tavlen_batch)
else()
  set_target_properties(batch_bench PROPERTIES EXCLUDE_FROM_ALL ON)
endif()

# Benchmarks: one executable per bench/*.cpp, each linked with Google
# Benchmark and the library's core and Linux backend.
find_package(benchmark REQUIRED)
file(GLOB TAVLEN_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(source ${TAVLEN_BENCH_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE tavlen benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE ${TAVLEN_WARNINGS})
  if(EXISTS ${CMAKE_SOURCE_DIR}/bench/${name}.cmake)
    include(${CMAKE_SOURCE_DIR}/bench/${name}.cmake)
  endif()
endforeach()

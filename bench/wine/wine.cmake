# The timer of the small QR call that both builds make: bench/wine/run.sh
# runs the Linux one and the Windows one under wine side by side.
add_executable(qr_call_rounds ${CMAKE_SOURCE_DIR}/bench/wine/qr_call_rounds.cpp)
target_link_libraries(qr_call_rounds PRIVATE tavlen)
target_compile_options(qr_call_rounds PRIVATE ${TAVLEN_WARNINGS})

# Tests of the Python, C# and Pascal bindings against the built library
# (Linux only; the library must be built without sanitizers, since Python,
# Mono and the Pascal program load it as any application does).
find_program(TAVLEN_PYTHON /usr/bin/python3 NO_DEFAULT_PATH)
if(NOT TAVLEN_PYTHON)
  message(FATAL_ERROR "the binding tests need /usr/bin/python3")
endif()
set(TAVLEN_BINDING_ENV "TAVLEN_LIBRARY=$<TARGET_FILE:tavlen>")
# The Python package: raw and Pythonic layers, loopback TCP, installation.
add_test(NAME bindings_python
  COMMAND ${TAVLEN_PYTHON} -m pytest -q -p no:cacheprovider ${CMAKE_SOURCE_DIR}/bindings/python/tests)
# The C# and Pascal samples, and every binding's declarations against tavlen.h.
add_test(NAME bindings_dotnet_pascal
  COMMAND ${TAVLEN_PYTHON} -m pytest -q -p no:cacheprovider ${CMAKE_SOURCE_DIR}/bindings/tests)
set_tests_properties(bindings_python bindings_dotnet_pascal PROPERTIES
  ENVIRONMENT "${TAVLEN_BINDING_ENV}" TIMEOUT 600 LABELS bindings)

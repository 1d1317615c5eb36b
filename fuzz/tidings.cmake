# Events and field formats from outside: the structured-event decoder with every typed
# event, the DOM form of field formats and the binary packing of property values. The
# event library is instrumented for coverage so that libFuzzer can steer into it.
if(TARGET Tidings)
  target_compile_options(Tidings PRIVATE -fsanitize=fuzzer-no-link)
  tarvo_add_fuzz(tidings_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TidingsFuzz.cpp
            ${CMAKE_SOURCE_DIR}/Tidings/tests/TestBroker.cpp
    LIBS Tidings TarvoTesting)
  target_include_directories(tidings_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/Tidings/tests)
endif()

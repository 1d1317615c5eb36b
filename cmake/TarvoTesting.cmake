include(GoogleTest)

# tarvo_add_test(NAME SOURCES src... LIBS lib...)
# One GoogleTest executable; every test case becomes its own ctest test, so
# ctest -j runs them in parallel (each gets its own temporary directory and ports).
function(tarvo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} TarvoTesting GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${TARVO_TEST_COMPILE_OPTIONS})
  set_target_properties(${name} PROPERTIES TARVO_TEST ON)
  # A precompiled header pays for itself from a handful of sources on.
  list(LENGTH T_SOURCES count)
  if(count GREATER_EQUAL 4)
    tarvo_precompile(${name})
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30)
endfunction()

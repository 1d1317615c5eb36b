include(GoogleTest)

option(TARVO_UNITY_TESTS "Compile the sources of a test target together, a few to a unit" ON)
# Most of a test unit's time goes to the same gtest, boost and framework code that its
# neighbours compile too; compiled together, each batch compiles it once.
set(TARVO_TEST_UNITY_BATCH 16 CACHE STRING "Test sources compiled together in one unit")

# tarvo_add_test(NAME SOURCES src... LIBS lib...)
# One GoogleTest executable; every test case becomes its own ctest test, so
# ctest -j runs them in parallel (each gets its own temporary directory and ports).
function(tarvo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} TarvoTesting GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${TARVO_TEST_COMPILE_OPTIONS})
  set_target_properties(${name} PROPERTIES TARVO_TEST ON)
  if(TARVO_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${TARVO_TEST_UNITY_BATCH})
    # GCC takes a source included into the unit for a header, and a test fixture in an
    # anonymous namespace for one that every includer would define apart.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30)
endfunction()

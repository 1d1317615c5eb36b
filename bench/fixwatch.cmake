# The GPS listener's receive path; samples carry their sentences through the ORB.
tarvo_add_bench(fixwatch_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/FixwatchBench.cpp
          ${CMAKE_SOURCE_DIR}/Tidings/tests/TestBroker.cpp
  LIBS FixwatchLib TarvoTesting)
target_include_directories(fixwatch_bench PRIVATE ${CMAKE_SOURCE_DIR}/Tidings/tests)

# The GPS listener's receive path; samples carry their sentences through the ORB.
tarvo_add_bench(fixwatch_bench
  SOURCES ${CMAKE_SOURCE_DIR}/bench/FixwatchBench.cpp
  LIBS FixwatchLib TarvoTestingBroker)
